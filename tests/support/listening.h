#pragma once
// Listening to what a player plays: the sound at the output, not the player's word for it.
//
// ListeningSink loads a PulseAudio null sink of the test's own (tests run side by side on one server), points the
// app's players at it (LUMORA_AUDIO_OUTPUT) and records its monitor with parec (16 kHz mono). Each recorded sample
// gets a time on the test's clock (msNow()), so a test can say when a sound was heard after a press.
//
// SoundMatch compares the recording with the file as decoded here, the whole file at once (MP3 with libmpg123, any
// other format with the ffmpeg tool, apart from the players' own decoder):
// loudness envelopes of 10 ms, and for each stretch of the file the place in the recording where it sounds best
// alike (normalised cross-correlation). Spoken audio with its pauses makes the places sharp.
#include <QByteArray>
#include <QElapsedTimer>
#include <QPoint>
#include <QProcess>
#include <QString>
#include <QtGlobal>

#include <optional>
#include <vector>

class ListeningSink
{
public:
    ListeningSink();
    ~ListeningSink();
    ListeningSink(const ListeningSink &) = delete;
    ListeningSink &operator=(const ListeningSink &) = delete;

    // The sink is there, Qt lists it and the recording runs; else why not.
    bool ok() const { return m_error.isEmpty(); }
    QString error() const { return m_error; }
    QString sinkName() const { return m_sink; }

    // The test's clock, in ms.
    static qint64 msNow();

    // Everything recorded until now (16 kHz mono; it waits for the recording to catch up), and the time on
    // msNow()'s clock of its first sample. The sink's clock and the test's drift apart slowly: the time is reckoned
    // from the bytes that arrived within a few seconds of `nearMs` (by default: the whole recording).
    std::vector<qint16> samples();
    qint64 startMs(qint64 nearMs = -1) const;

private:
    void read();

    QString m_sink;
    QString m_module;
    QString m_error;
    QProcess m_recorder;
    QByteArray m_bytes;
    qint64 m_startMs = 0;
    bool m_started = false;
    // when each piece arrived and the recording's length then
    std::vector<std::pair<qint64, qint64>> m_arrivals;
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
// whole and in order, starting within `withinMs` of the press. failure is "" when so; latencyMs is the time from
// the press to where the stretch starts in the recording.
struct Heard
{
    QString failure;
    qint64 latencyMs = -1;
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
