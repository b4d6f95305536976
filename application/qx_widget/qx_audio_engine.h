#pragma once
// QX_AudioEngine: the app's audio player object. It plays one local audio file (any common format), or a file that a
// download is still writing, through a PulseAudio stream of its own (AudioOutput), with the samples decoded on a thread
// of its own (AudioDecoder: FFmpeg, SoundTouch for the speeds). Both are the audio module, loaded on a worker:
// prepare().
//
// State: stopped, playing or paused; playing to the end completes (playbackCompleted) and returns to stopped at the
// start. The position is the file's time of the samples the output has actually played (what the sink has played,
// mapped back through the speed), reported about every 40 ms while playing; a seek is exact and heard at once (the
// player's one output stream drops what it holds and goes on from the target), and so is a change of speed, which
// keeps the pitch. A file still arriving that runs dry waits, the position held, until a few seconds are there.
//
// The output is the system's default, or the device named (by id or description) in the environment variable
// LUMORA_AUDIO_OUTPUT: the tests give each player a sink of its own to listen to. When the output fails (no device,
// the device gone, no sound server answers) playback stops with a console line and errorOccurred.
//
// A player holds an output stream at the sound server while it plays or stands paused, and a few players that stand
// stopped keep theirs (kIdleStreams, app-wide; the one stopped longest lets its stream go first): a server takes a
// few hundred streams across all programs, and a conversation may hold a player per message. A press on a player
// without a stream opens one; the idle streams kept hold the sink at a low latency, so that it is heard at once.
// When the sound server goes away (restarted), a player that played stands paused where it was, and its next press
// connects anew. No call waits for the sound server: a press on a player without a stream opens one on the output's
// own thread and plays once it is up (isStarting() meanwhile); a press that finds no output (no server answers, or
// one that does not answer within a few seconds) fails with outputUnavailable, which is not the file's failure: the
// player stays as it was and the next press tries again, on the sound server when one answers by then.
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class AudioDecoder;
class AudioOutput;
class QTimer;

class QX_AudioEngine : public QObject
{
    Q_OBJECT
public:
    enum class State { Stopped, Playing, Paused };
    Q_ENUM(State)

    explicit QX_AudioEngine(QObject *parent = nullptr);
    ~QX_AudioEngine() override;

    // A complete local file.
    void setSource(const QString &path);
    // A file a download is writing: `arrived` bytes are there, expectedSize in all (-1: unknown). The download
    // tells what comes next through sourceGrew, sourceComplete (the file renamed to `path`) or sourceFailed.
    void setGrowingSource(const QString &partialPath, qint64 arrived, qint64 expectedSize);
    void sourceGrew(qint64 arrived);
    void sourceComplete(const QString &path);
    void sourceFailed(const QString &error);
    QString source() const { return m_source; }

    // The file's format and length are known: the player can be shown and played.
    bool isReady() const { return m_ready; }
    State state() const { return m_state; }
    // Milliseconds; the duration is -1 until known.
    qint64 duration() const { return m_duration; }
    qint64 position() const { return m_position; }
    double playbackRate() const { return m_rate; }
    QString errorString() const { return m_error; }
    // A press waits for its output stream to open.
    bool isStarting() const { return m_pressPending; }
    // Why the output could not be had, for the last press that found none (None since the next press).
    enum class OutputProblem { None, NoServer, ServerSilent, Failed };
    Q_ENUM(OutputProblem)
    OutputProblem outputProblem() const { return m_outputProblem; }

    // Play from where it stands (the start after completion); pressed before the file is ready, it plays once ready.
    void play();
    void pause();
    void stop();
    void setPosition(qint64 ms);
    void setPlaybackRate(double rate);

    // Whether there is an output device to play on (a sound server answers, within 2 s). It loads the audio module
    // on the calling thread when prepare() has not. It may wait: for the tests and tools, never a page.
    static bool hasOutputDevice();
    // The output devices' ids (what LUMORA_AUDIO_OUTPUT may name), as the sound server lists them now; loads the
    // module as hasOutputDevice() does.
    static QStringList outputDevices();

    // Loads the audio module and connects to the sound server on a worker thread, once (later calls return at
    // once): a page that holds players calls it when it opens, so that the first press need not wait. A player made
    // or pressed before it is done waits for it without holding up the GUI thread.
    static void prepare();
    static bool isPrepared();

signals:
    void ready();
    void durationChanged(qint64 ms);
    void positionChanged(qint64 ms);
    void playbackCompleted();
    void stateChanged(QX_AudioEngine::State state);
    void errorOccurred(const QString &error);
    void startingChanged(bool starting);
    // A press found no output (the file is fine: the next press tries again); `error` is the console's English words.
    void outputUnavailable(QX_AudioEngine::OutputProblem problem, const QString &error);

private:
    void newSource(const QString &path, bool growing, qint64 arrived, qint64 expectedSize);
    void startDecoder();
    void onOpened(int rate, int channels, qint64 lengthMs);
    void setDuration(qint64 ms);
    bool outputOpen() const;
    bool outputOpening() const;
    // Starts opening the output stream (paused) unless it is open or opening: on the sound server when one answers,
    // else (`fallback`) on Qt's output. What came of it comes to outputOpened.
    void openOutput(bool fallback = false);
    void outputOpened(int problem, const QString &error);
    // The stream closes (the sound server went away, or the idle streams are too many); the next press opens one.
    void closeOutput();
    void outputFailed(const QString &error, bool serverGone);
    // A press waiting for the output: it plays now, or fails for want of an output.
    void startOutput();
    void pressFailed(OutputProblem problem, const QString &error);
    void setStarting(bool starting);
    // Joins or leaves the idle players that keep their streams, as its state and stream say.
    void updateIdle();
    void startPlaying();
    bool slowLine() const;
    void restartAt(qint64 ms);
    void tick();
    void complete();
    void fail(const QString &error);
    void setState(State state);
    qint64 frameOf(qint64 ms) const;
    // The sound server went away, or did not answer this player: once one answers again, the player opens its stream
    // anew (a paused one, and a stopped one among the last few, as they would hold theirs), so that the sink is held
    // at a low latency again before the next press.
    void awaitServer();
    static void serverWatchTick();
    // Runs `then` on the GUI thread once prepare() is done (at once when it is).
    static void whenPrepared(std::function<void()> then);

    std::unique_ptr<AudioDecoder> m_decoder;
    quint64 m_serial = 0; // the decoder's events carry it: late ones of a replaced decoder are dropped
    QString m_source;
    bool m_growing = false; // a download still writes the source
    qint64 m_arrived = 0;
    qint64 m_arrivedAtStart = 0;
    qint64 m_expectedSize = -1;
    QElapsedTimer m_growClock; // since the growing source was set
    bool m_slowLine = false;   // it arrives slower than it plays
    bool m_ready = false;
    int m_sampleRate = 0;
    int m_channels = 0;
    State m_state = State::Stopped;
    bool m_playWhenReady = false;
    qint64 m_duration = -1;
    qint64 m_position = 0;
    double m_rate = 1.0;
    QString m_error;

    // The output stream, opened (paused) when the file is ready; kept while the player plays or is paused, and while
    // it stands stopped among the players that used theirs last.
    std::unique_ptr<AudioOutput> m_output;
    bool m_outputFallback = false; // m_output is Qt's (no sound server answered its open)
    bool m_decoderTaken = false;   // an output has taken samples of this decoder: a new one starts at the position
    quint64 m_outputSerial = 0;    // what comes of a stream that was replaced is dropped
    bool m_pressPending = false;   // a press waits for the output to open
    State m_stateBeforePress = State::Stopped; // where a press that finds no output leaves the player
    OutputProblem m_outputProblem = OutputProblem::None;
    QTimer *m_ticker = nullptr;
};
