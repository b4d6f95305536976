#pragma once
// Listening to what a player plays: the sound at the output, not the player's word for it.
//
// ListeningSink loads a PulseAudio null sink of the test's own (tests run side by side on one server), points the
// app's players at it (LUMORA_AUDIO_OUTPUT) and records its monitor (16 kHz mono). The sink is put in one of the
// states a user's sound server is found in (SinkState): how soon a new stream is heard depends on them, since the
// server renders a sink ahead by the lowest latency any of its clients asks for, up to two seconds when none asks.
// The recorder itself asks for a latency as large as the sink's, so that it leaves the sink as it found it.
//
// Each recorded sample gets a time on the test's clock (msNow()) from a mark: a click played into the sink at a
// known moment, with the sink's queue run dry first, and found in the recording. A sample cannot sound before it was
// played, so a sound after a press is never placed before the press (a time measured below zero is a fault of the
// clock, and is reported as one).
//
// SoundMatch compares the recording with the file as decoded here, the whole file at once (MP3 with libmpg123, any
// other format with the ffmpeg tool, apart from the players' own decoder):
// loudness envelopes of 10 ms, and for each stretch of the file the place in the recording where it sounds best
// alike (normalised cross-correlation). Spoken audio with its pauses makes the places sharp.
#include <QByteArray>
#include <QElapsedTimer>
#include <QMetaType>
#include <QPoint>
#include <QProcess>
#include <QString>
#include <QtGlobal>

#include <optional>
#include <vector>

// Who else holds the sink while a player plays into it.
enum class SinkState {
    NoOtherClient,   // the sound server renders the sink far ahead, as a user's idle one
    DefaultRecorder, // a recorder at its default latency (plain parec), which asks for none
    LowLatencyClient // a silent stream at 20 ms, which keeps the sink's queue short (a call, a game)
};
Q_DECLARE_METATYPE(SinkState)

// Every state, for benchmarks and data tables.
inline constexpr SinkState kSinkStates[] = {SinkState::NoOtherClient, SinkState::DefaultRecorder,
                                            SinkState::LowLatencyClient};
// The states the listening tests' tables run in: all three, or the low-latency client's alone with
// LUMORA_LISTEN_IDLE_SINKS=0 (a quick run).
std::vector<SinkState> testedSinkStates();
// A short name for a data table's row or a benchmark's line ("no other client", ...).
QString sinkStateName(SinkState state);
// Adds the column "sinkState" and a row per state (named by sinkStateName) to a test's data table.
void addSinkStateRows();
// A row of a table with columns of its own once per state: `row(tag, state)` adds it (QTest::newRow(tag) << ... <<
// state, the column "sinkState" last), the tag followed by the state's name.
template <typename Row> void forEachSinkState(const QString &tag, Row row)
{
    for (const SinkState state : testedSinkStates())
        row(qPrintable(tag + QStringLiteral(", ") + sinkStateName(state)), state);
}

class ListeningSink
{
public:
    explicit ListeningSink(SinkState state = SinkState::NoOtherClient);
    ~ListeningSink();
    ListeningSink(const ListeningSink &) = delete;
    ListeningSink &operator=(const ListeningSink &) = delete;

    // The sink is there in the state asked, Qt lists it, the recording runs and its clock is set; else why not.
    bool ok() const { return m_error.isEmpty(); }
    QString error() const { return m_error; }
    QString sinkName() const { return m_sink; }
    SinkState state() const { return m_state; }
    // The sink's latency as the sound server configured it once the state was set (ms).
    qint64 configuredLatencyMs() const { return m_configuredMs; }

    // The test's clock, in ms.
    static qint64 msNow();
    // The moment of a user's action (a press, a seek, a tap) on the test's clock, taken just after reading what the
    // sink has rendered ahead. A stream that lowers an idle sink's latency is not heard before that has played out:
    // a null sink does not take back what it rendered when its latency drops (a sound card's sink does), however
    // soon the player answers. listenBack() allows for it.
    qint64 actionMs();
    // What the sink had rendered ahead at an action timed by actionMs() (0 for any other moment).
    qint64 aheadAtMs(qint64 actionMs) const;

    // Plays a click into the sink and finds it in the recording, which sets the recording's clock. The constructor
    // makes one; a long run may make more (between plays: a player's sound must not drown the click). False when the
    // click was not heard.
    bool mark();

    // Everything recorded until now (16 kHz mono; it waits for the recording to catch up), and the time on
    // msNow()'s clock of its first sample, from the mark made nearest to `nearMs` (by default: the last).
    std::vector<qint16> samples();
    qint64 startMs(qint64 nearMs = -1) const;

private:
    void read();
    void fail(const QString &why);

    struct Mark
    {
        qint64 atMs;    // when the click was played
        qint64 startMs; // the recording's first sample on the test's clock, by that click
    };

    SinkState m_state;
    QString m_sink;
    QString m_module;
    QString m_error;
    QProcess m_recorder;
    QProcess m_other; // the other client of the state, if any
    QByteArray m_bytes;
    std::vector<Mark> m_marks;
    std::vector<std::pair<qint64, qint64>> m_actions; // (clock time, rendered ahead then), in ms
    qint64 m_configuredMs = -1;
};

// The samples of an audio file (MP3, AAC/M4A, Ogg, WAV of any sample format, ...) at 16 kHz mono, decoded whole;
// empty when it cannot be.
std::vector<qint16> decodeForListening(const QString &path);

struct HeardAt
{
    qint64 recordingMs = -1; // where in the recording the stretch sounds (ms from the recording's start)
    double likeness = 0;     // correlation of the loudness envelopes, 1 at best
};

class SoundMatch
{
public:
    SoundMatch(const std::vector<qint16> &file, const std::vector<qint16> &recording);

    // Where the file's stretch [fromMs, fromMs + lengthMs) sounds in the recording, searched in
    // [searchFromMs, searchToMs) of the recording; nullopt when the stretch is silent.
    std::optional<HeardAt> find(qint64 fromMs, qint64 lengthMs, qint64 searchFromMs, qint64 searchToMs) const;
    // The file's loudness at ms (10-ms envelope) and the recording's.
    double fileLoudness(qint64 ms) const;
    double recordingLoudness(qint64 ms) const;
    // The first time at or after `fromMs` where the file turns from quiet to speech.
    qint64 nextOnsetMs(qint64 fromMs) const;
    // The first time in the recording at or after `fromMs` with sound in it; -1 if none.
    qint64 firstSoundMs(qint64 fromMs) const;
    qint64 fileMs() const { return qint64(m_file.size()) * 10; }
    qint64 recordingMs() const { return qint64(m_recording.size()) * 10; }

    // Checks that the file's stretch [fromMs, toMs) was heard whole and in order, starting in the recording within
    // [searchFromMs, searchToMs): half-second pieces each found where the pieces before put them; short gaps of a
    // busy output are let pass, a stretch missing, skipped or heard twice is not. Returns "" when so, else what was
    // heard where, for the failure message. *startMs gets where the stretch starts in the recording.
    QString heardWhole(qint64 fromMs, qint64 toMs, qint64 searchFromMs, qint64 searchToMs,
                       qint64 *startMs = nullptr) const;

private:
    std::vector<double> m_file;
    std::vector<double> m_recording;
};

// What was heard of `file` after a press at clock time pressMs: its stretch [fromMs, toMs) (toMs -1: to the end)
// whole and in order, starting within `withinMs` of the press (and of what the sink had rendered ahead then, for a
// press timed by ListeningSink::actionMs()). failure is "" when so; latencyMs is the time from the press to where
// the stretch starts in the recording (a stretch placed before the press, beyond what the matching's resolution
// explains, is a failure: the recording's clock is wrong).
struct Heard
{
    QString failure;
    qint64 latencyMs = -1;
    qint64 sinkAheadMs = 0; // what the sink had rendered ahead at the press
    // Heard within `ms` of the press, beyond what the sink had rendered ahead then.
    bool within(qint64 ms) const { return failure.isEmpty() && latencyMs <= ms + sinkAheadMs; }
    QString latencyText() const;
};
Heard listenBack(ListeningSink &sink, const QString &file, qint64 pressMs, qint64 fromMs, qint64 toMs = -1,
                 qint64 withinMs = 5000);

class QX_AudioEngine;
class QSlider;

// The point of a seek bar's track that stands for `value` (0..1), as a user would click it.
QPoint seekBarPoint(QSlider *slider, double value);

// The positions a player shows, with the clock time of each, and when it completed.
class PositionWatch
{
public:
    explicit PositionWatch(QX_AudioEngine *player);
    ~PositionWatch();
    struct Shown
    {
        qint64 atMs;
        qint64 position;
    };
    const std::vector<Shown> &shown() const { return m_shown; }
    int completions() const { return m_completions; }
    // The longest time the shown position stood still between clock times fromMs and toMs.
    qint64 longestStill(qint64 fromMs, qint64 toMs) const;
    // The clock time of the first position past `positionMs` shown after clock time fromMs; -1 if none.
    qint64 firstPast(qint64 positionMs, qint64 fromMs) const;
    QString describe() const;

private:
    std::vector<Shown> m_shown;
    int m_completions = 0;
    QObject m_context;
};
