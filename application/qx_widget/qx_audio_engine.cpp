#include "qx_widget/qx_audio_engine.h"

#include "qx_widget/qx_audio_module.h"

#include <QCoreApplication>
#include <QDebug>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace {
// the position is told this often while playing
constexpr int kTickMs = 40;

// The stopped players that keep their output streams, the one stopped longest first (the GUI thread's, as every
// player is). More than this many let theirs go: a sound server takes a few hundred streams across all programs
// (PulseAudio 256 a sink), and a page may hold a player per message. A few are kept: their streams hold the sink at
// a low latency, so a stream opened on a press is not heard behind seconds the sink rendered ahead.
constexpr size_t kIdleStreams = 4;
std::deque<QX_AudioEngine *> &idlePlayers()
{
    static auto *players = new std::deque<QX_AudioEngine *>;
    return *players;
}

// The players whose streams went with their sound server (or never came, none answering), waiting for one to answer:
// a timer on the GUI thread asks the output, which tries a new connection meanwhile (never waiting for it).
constexpr int kServerWatchMs = 500;
// after this many asks in vain (10 s) it asks less often: each try of a server that is not there starts a connection
constexpr int kServerWatchQuickTries = 20;
constexpr int kServerWatchSlowMs = 5000;
struct ServerWatch
{
    std::vector<QPointer<QX_AudioEngine>> waiting;
    QTimer *timer = nullptr;
    int tries = 0; // asks in vain since the watch began
};
ServerWatch &serverWatch()
{
    static auto *w = new ServerWatch;
    return *w;
}

// The early start of the players' heavy parts (the decoder's module, the sound server's connection) on a worker, and
// who waits for it. Made once and never freed (nothing of ours relies on a global destructor).
struct Preparation
{
    std::mutex mutex;
    bool started = false;
    bool done = false;
    std::vector<std::function<void()>> waiting; // run on the GUI thread once done
};

Preparation &preparation()
{
    static auto *p = new Preparation;
    return *p;
}

// Runs f(engine) on the engine's thread (from the decoder's or the output's), unless the engine is gone or `current`
// says that what told it was replaced meanwhile.
template <typename Current, typename F> void onEngineThread(const QPointer<QX_AudioEngine> &self, Current current, F f)
{
    QMetaObject::invokeMethod(
        self.data(),
        [self, current, f]() {
            if (self && current(self.data()))
                f(self.data());
        },
        Qt::QueuedConnection);
}

} // namespace

void QX_AudioEngine::prepare()
{
    Preparation &p = preparation();
    {
        std::lock_guard lock(p.mutex);
        if (std::exchange(p.started, true))
            return;
    }
    std::thread([] {
        // FFmpeg's hundred-odd libraries, Qt Multimedia and the sound server's: a tenth of a second and more
        if (const QX_AudioModule *audio = qx_audio::module())
            audio->prepareOutput();
        Preparation &p = preparation();
        std::vector<std::function<void()>> waiting;
        {
            std::lock_guard lock(p.mutex);
            p.done = true;
            waiting.swap(p.waiting);
        }
        if (QCoreApplication *app = QCoreApplication::instance())
            for (std::function<void()> &f : waiting)
                QMetaObject::invokeMethod(app, std::move(f), Qt::QueuedConnection);
    }).detach();
}

bool QX_AudioEngine::isPrepared()
{
    Preparation &p = preparation();
    std::lock_guard lock(p.mutex);
    return p.done;
}

void QX_AudioEngine::whenPrepared(std::function<void()> then)
{
    prepare();
    Preparation &p = preparation();
    {
        std::lock_guard lock(p.mutex);
        if (!p.done) {
            p.waiting.push_back(std::move(then));
            return;
        }
    }
    then();
}

QX_AudioEngine::QX_AudioEngine(QObject *parent) : QObject(parent)
{
    // the decoder's module is loaded on a worker (usually started already by the page that holds the player), not at
    // the program's start and never on this thread; a source set before it is there waits for it
    prepare();
    m_ticker = new QTimer(this);
    m_ticker->setTimerType(Qt::PreciseTimer);
    m_ticker->setInterval(kTickMs);
    connect(m_ticker, &QTimer::timeout, this, &QX_AudioEngine::tick);
}

QX_AudioEngine::~QX_AudioEngine()
{
    std::erase(idlePlayers(), this);
    m_output.reset(); // the stream goes before the decoder it reads
    m_decoder.reset();
}

bool QX_AudioEngine::hasOutputDevice()
{
    const QX_AudioModule *audio = qx_audio::module();
    return audio && audio->hasOutputDevice();
}

QStringList QX_AudioEngine::outputDevices()
{
    const QX_AudioModule *audio = qx_audio::module();
    return audio ? audio->outputDevices() : QStringList();
}

// ---- the source ------------------------------------------------------------------------------------------------

void QX_AudioEngine::newSource(const QString &path, bool growing, qint64 arrived, qint64 expectedSize)
{
    if (m_output)
        m_output->close();
    ++m_outputSerial; // what the old stream's open still tells is dropped
    m_decoder.reset();
    m_decoderTaken = false;
    ++m_serial;
    m_source = path;
    m_growing = growing;
    m_arrived = qMax<qint64>(0, arrived);
    m_arrivedAtStart = m_arrived;
    m_expectedSize = expectedSize;
    m_slowLine = false;
    if (growing)
        m_growClock.start();
    else
        m_growClock.invalidate();
    m_ready = false;
    m_playWhenReady = false;
    setStarting(false);
    m_duration = -1;
    m_position = 0;
    m_error.clear();
    setState(State::Stopped);
    updateIdle();
    startDecoder();
}

void QX_AudioEngine::startDecoder()
{
    const quint64 serial = m_serial;
    QPointer<QX_AudioEngine> self(this);
    if (!isPrepared()) {
        // the module is still loading: the source (and a press meanwhile) wait for it, this thread does not
        whenPrepared([self, serial] {
            if (self && self->m_serial == serial && !self->m_decoder && self->m_error.isEmpty())
                self->startDecoder();
        });
        return;
    }
    // the events come on the decoder's thread: each runs here on this object's, unless the decoder was replaced
    auto here = [self, serial](auto f) {
        onEngineThread(self, [serial](QX_AudioEngine *e) { return e->m_serial == serial; }, f);
    };
    AudioDecoder::Events events;
    events.opened = [here](int rate, int channels, qint64 lengthMs, bool) {
        here([=](QX_AudioEngine *e) { e->onOpened(rate, channels, lengthMs); });
    };
    events.lengthKnown = [here](qint64 ms) { here([=](QX_AudioEngine *e) { e->setDuration(ms); }); };
    events.failed = [here](const QString &error) { here([=](QX_AudioEngine *e) { e->fail(error); }); };
    QString error;
    m_decoder = AudioDecoder::create(std::move(events), &error);
    if (!m_decoder) { // told as a file that cannot be read is: after the caller has connected to the errors
        here([error](QX_AudioEngine *e) { e->fail(error); });
        return;
    }
    if (m_growing)
        m_decoder->startGrowing(m_source, m_arrived, m_expectedSize);
    else
        m_decoder->start(m_source);
}

void QX_AudioEngine::setSource(const QString &path)
{
    newSource(path, false, 0, -1);
}

void QX_AudioEngine::setGrowingSource(const QString &partialPath, qint64 arrived, qint64 expectedSize)
{
    newSource(partialPath, true, arrived, expectedSize);
}

void QX_AudioEngine::sourceGrew(qint64 arrived)
{
    m_arrived = arrived;
    if (m_decoder)
        m_decoder->arrived(arrived);
    // a line slower than the file plays: the output waits for a few seconds ahead before it starts
    const bool slow = slowLine();
    if (slow != m_slowLine) {
        m_slowLine = slow;
        if (outputOpen())
            m_output->setGrowing(m_growing, m_slowLine);
    }
}

bool QX_AudioEngine::slowLine() const
{
    // the file's bytes per second of sound (its size over its length) against those that arrived per second since it
    // was set; told after a second of the download, with a margin, and never for a file of unknown size or length
    const qint64 elapsed = m_growClock.isValid() ? m_growClock.elapsed() : 0;
    if (!m_growing || elapsed < 1000 || m_expectedSize <= 0 || m_duration <= 0)
        return false;
    const double fileRate = double(m_expectedSize) * 1000 / double(m_duration);
    const double lineRate = double(m_arrived - m_arrivedAtStart) * 1000 / double(elapsed);
    return lineRate < 1.1 * fileRate;
}

void QX_AudioEngine::sourceComplete(const QString &path)
{
    m_source = path;
    if (!m_decoder) { // still waiting for the module: it starts on the complete file
        m_growing = false;
        return;
    }
    m_decoder->complete();
    m_growing = false;
    m_slowLine = false;
    if (m_output)
        m_output->setGrowing(false, false);
}

void QX_AudioEngine::sourceFailed(const QString &error)
{
    if (m_decoder)
        m_decoder->abort(error);
    fail(error);
}

void QX_AudioEngine::onOpened(int rate, int channels, qint64 lengthMs)
{
    m_sampleRate = rate;
    m_channels = channels;
    m_ready = true;
    if (lengthMs > 0)
        setDuration(lengthMs);
    if (m_position > 0) // a seek asked before the file was ready
        m_decoder->seek(frameOf(m_position), m_rate);
    else if (m_rate != 1.0)
        m_decoder->seek(0, m_rate);
    // the stream is opened now, paused, so that a press only starts it: a sink asked for a low latency only when the
    // press came had rendered up to two seconds ahead, which the first sound waited for. No output yet is no fault
    // until the user presses play.
    openOutput();
    emit ready();
    emit positionChanged(m_position);
    if (std::exchange(m_playWhenReady, false))
        startPlaying();
}

void QX_AudioEngine::setDuration(qint64 ms)
{
    if (ms <= 0 || ms == m_duration)
        return;
    m_duration = ms;
    emit durationChanged(ms);
}

qint64 QX_AudioEngine::frameOf(qint64 ms) const
{
    return ms * m_sampleRate / 1000;
}

// ---- playback --------------------------------------------------------------------------------------------------

bool QX_AudioEngine::outputOpen() const
{
    return m_output && m_output->isOpen();
}

bool QX_AudioEngine::outputOpening() const
{
    return m_output && m_output->isOpening();
}

void QX_AudioEngine::openOutput(bool fallback)
{
    if (outputOpen() || outputOpening())
        return;
    QString error;
    const QX_AudioModule *audio = qx_audio::module(&error);
    if (!audio) {
        fail(error);
        return;
    }
    // each open takes the sound server when one answers: Qt's output, made while none did, goes
    if (!m_output || m_outputFallback != fallback) {
        const QPointer<QX_AudioEngine> self(this);
        // from the output's thread; the engine hears it on its own, unless the stream was replaced meanwhile
        const auto here = [self](quint64 serial, auto f) {
            onEngineThread(self, [serial](QX_AudioEngine *e) { return e->m_outputSerial == serial; }, f);
        };
        AudioOutput::Events events;
        events.opened = [here](AudioOutput::Problem problem, const QString &error, quint64 serial) {
            here(serial, [problem, error](QX_AudioEngine *e) { e->outputOpened(int(problem), error); });
        };
        events.moved = [here](quint64 serial) {
            here(serial, [](QX_AudioEngine *e) {
                // what a held stream had taken ahead was partly lost with the move (it was heard with its first
                // quarter second missing): it takes it again from where the player stands
                if (e->outputOpen() && e->m_state != State::Playing)
                    e->restartAt(e->m_position);
            });
        };
        events.failed = [here](const QString &error, quint64 serial, bool serverGone) {
            here(serial, [error, serverGone](QX_AudioEngine *e) { e->outputFailed(error, serverGone); });
        };
        m_output.reset();
        m_output.reset(fallback ? audio->createFallbackOutput(std::move(events))
                                : audio->createOutput(std::move(events)));
        m_outputFallback = fallback;
    }
    // the stream that went had taken samples ahead of what was heard: the new one starts where the player stands
    if (m_decoderTaken)
        m_decoder->seek(frameOf(m_position), m_rate);
    m_output->setGrowing(m_growing, m_slowLine); // known before the stream takes its first samples
    m_output->open(m_sampleRate, m_channels, m_decoder.get(), ++m_outputSerial);
    updateIdle();
}

void QX_AudioEngine::outputOpened(int problem, const QString &error)
{
    const auto what = AudioOutput::Problem(problem);
    if (what == AudioOutput::Problem::None) {
        m_decoderTaken = true;
        m_output->setGrowing(m_growing, m_slowLine);
        updateIdle();
        if (m_pressPending)
            startOutput();
        return;
    }
    m_output->close(); // it lets go of a connection that failed
    if (what == AudioOutput::Problem::NoPulseAudio && !m_outputFallback) {
        // no PulseAudio server has answered this program: Qt's output may have another way out (ALSA)
        openOutput(true);
        return;
    }
    updateIdle();
    if (what != AudioOutput::Problem::Failed)
        awaitServer(); // its stream opens when a server answers
    if (!m_pressPending) {
        // opened when the file got ready: no fault until the user presses play
        qInfo().noquote() << "audio: no output stream yet:" << error;
        return;
    }
    pressFailed(what == AudioOutput::Problem::NoServer || what == AudioOutput::Problem::NoPulseAudio
                    ? OutputProblem::NoServer
                : what == AudioOutput::Problem::ServerSilent ? OutputProblem::ServerSilent
                                                             : OutputProblem::Failed,
                error);
}

void QX_AudioEngine::startOutput()
{
    setStarting(false);
    if (const QString error = m_output->play(); !error.isEmpty()) {
        pressFailed(OutputProblem::Failed, error);
        return;
    }
    setState(State::Playing);
    m_ticker->start();
}

void QX_AudioEngine::pressFailed(OutputProblem problem, const QString &error)
{
    // not the file's failure: the player stands as it stood before the press, and the next press tries again
    qWarning().noquote() << "audio:" << error;
    setStarting(false);
    m_ticker->stop();
    m_outputProblem = problem;
    setState(m_stateBeforePress);
    emit outputUnavailable(problem, error);
}

void QX_AudioEngine::setStarting(bool starting)
{
    if (m_pressPending == starting)
        return;
    m_pressPending = starting;
    emit startingChanged(starting);
}

void QX_AudioEngine::awaitServer()
{
    ServerWatch &w = serverWatch();
    if (std::find(w.waiting.begin(), w.waiting.end(), this) == w.waiting.end())
        w.waiting.push_back(this);
    if (!w.timer) {
        w.timer = new QTimer(QCoreApplication::instance());
        QObject::connect(w.timer, &QTimer::timeout, &QX_AudioEngine::serverWatchTick);
    }
    if (!w.timer->isActive()) {
        w.tries = 0;
        w.timer->start(kServerWatchMs);
    }
}

void QX_AudioEngine::serverWatchTick()
{
    ServerWatch &w = serverWatch();
    std::erase_if(w.waiting, [](const QPointer<QX_AudioEngine> &e) { return !e; });
    const QX_AudioModule *audio = qx_audio::module();
    if (w.waiting.empty() || !audio) {
        w.timer->stop();
        return;
    }
    if (!audio->outputServerUp()) {
        if (++w.tries == kServerWatchQuickTries)
            w.timer->setInterval(kServerWatchSlowMs);
        return;
    }
    w.timer->stop();
    // the paused players and the last few stopped ones open their streams again (held, not played)
    std::vector<QX_AudioEngine *> stopped;
    for (const QPointer<QX_AudioEngine> &e : std::exchange(w.waiting, {})) {
        if (!e->m_ready || !e->m_error.isEmpty() || e->outputOpen() || e->outputOpening() || e->m_pressPending)
            continue;
        if (e->m_state == State::Paused)
            e->openOutput();
        else if (e->m_state == State::Stopped)
            stopped.push_back(e.data());
    }
    for (size_t i = stopped.size() > kIdleStreams ? stopped.size() - kIdleStreams : 0; i < stopped.size(); ++i)
        stopped[i]->openOutput();
}

void QX_AudioEngine::closeOutput()
{
    if (m_output)
        m_output->close();
    updateIdle();
}

void QX_AudioEngine::outputFailed(const QString &error, bool serverGone)
{
    // the output failed while it played or stood ready (the sound server restarted, as a user does when a headset
    // misbehaves; its sink went away): not the file's failure. The player stands where it was, paused if it played,
    // and its next press opens a stream anew (connecting anew); a press when no output is to be had says why.
    qWarning().noquote() << "audio:" << error
                         << (serverGone ? "- the sound server went away; the next press connects anew"
                                        : "- the next press opens the output anew");
    if (m_state == State::Playing) {
        tick();
        m_ticker->stop();
        m_playWhenReady = false;
        if (m_state == State::Playing)
            setState(State::Paused);
    }
    closeOutput();
    if (serverGone)
        awaitServer();
    if (!serverGone) {
        m_outputProblem = OutputProblem::Failed;
        emit outputUnavailable(m_outputProblem, error);
    }
}

void QX_AudioEngine::updateIdle()
{
    std::deque<QX_AudioEngine *> &idle = idlePlayers();
    const auto at = std::find(idle.begin(), idle.end(), this);
    // a stream being opened counts: 300 players made ready at once open no more than the few kept
    const bool isIdle = (outputOpen() || outputOpening()) && m_state == State::Stopped && !m_pressPending;
    if (!isIdle) {
        if (at != idle.end())
            idle.erase(at);
        return;
    }
    if (at != idle.end())
        return;
    idle.push_back(this);
    while (idle.size() > kIdleStreams) {
        QX_AudioEngine *oldest = idle.front();
        idle.pop_front();
        oldest->m_output->close();
    }
}

void QX_AudioEngine::play()
{
    if (m_source.isEmpty() || m_state == State::Playing || (!m_ready && !m_error.isEmpty()))
        return; // nothing to play, or a file that cannot be played
    m_stateBeforePress = m_state;
    m_outputProblem = OutputProblem::None;
    if (!m_ready) {
        m_playWhenReady = true;
        setState(State::Playing);
        return;
    }
    startPlaying();
}

void QX_AudioEngine::startPlaying()
{
    // a press on Qt's output (made while no sound server answered) takes the server when one answers now
    if (m_outputFallback && outputOpen())
        m_output->close();
    if (outputOpen()) {
        startOutput();
        return;
    }
    // the stream is opened on the output's thread; the press plays once it is up, or fails in bound
    setStarting(true);
    setState(State::Playing);
    openOutput();
}

void QX_AudioEngine::pause()
{
    if (m_state != State::Playing)
        return;
    m_playWhenReady = false;
    setStarting(false); // a press still waiting for its output: the stream opened stays paused
    tick(); // the position where it stops (it may be the end)
    if (m_state != State::Playing)
        return; // it was the end: the play completed and stands stopped at the start
    if (outputOpen())
        m_output->pause();
    m_ticker->stop();
    setState(State::Paused);
}

void QX_AudioEngine::stop()
{
    m_playWhenReady = false;
    setStarting(false);
    m_ticker->stop();
    if (outputOpen())
        m_output->pause();
    const bool moved = m_position != 0;
    if (moved || m_state != State::Stopped)
        restartAt(0);
    setState(State::Stopped);
    if (moved)
        emit positionChanged(0);
}

void QX_AudioEngine::setPosition(qint64 ms)
{
    if (m_source.isEmpty())
        return;
    ms = qMax<qint64>(0, m_duration > 0 ? qMin(ms, m_duration) : ms);
    restartAt(ms);
    emit positionChanged(ms);
}

void QX_AudioEngine::setPlaybackRate(double rate)
{
    if (rate <= 0 || rate == m_rate)
        return;
    if (m_state == State::Playing)
        tick();
    m_rate = rate;
    restartAt(m_position);
}

void QX_AudioEngine::restartAt(qint64 ms)
{
    // the decoder starts again at `ms` at the present speed; the stream drops what it holds and stays
    m_position = ms;
    if (!m_ready || !m_decoder)
        return;
    const auto reposition = [this, ms] { m_decoder->seek(frameOf(ms), m_rate); };
    if (outputOpen() || outputOpening())
        m_output->restart(reposition);
    else
        reposition();
}

void QX_AudioEngine::tick()
{
    if (!outputOpen())
        return;
    const AudioOutput::Standing standing = m_output->standing();
    if (standing.ended) {
        complete();
        return;
    }
    if (!standing.fileFrame)
        return;
    qint64 ms = *standing.fileFrame * 1000 / m_sampleRate;
    if (m_duration > 0)
        ms = qMin(ms, m_duration);
    if (ms == m_position)
        return;
    m_position = ms;
    emit positionChanged(ms);
}

void QX_AudioEngine::complete()
{
    m_ticker->stop();
    m_output->pause();
    restartAt(0); // ready for the next play, from the start
    setState(State::Stopped);
    emit positionChanged(0);
    emit playbackCompleted();
}

void QX_AudioEngine::fail(const QString &error)
{
    qWarning().noquote() << "audio:" << error;
    m_error = error;
    m_playWhenReady = false;
    setStarting(false);
    m_ticker->stop();
    if (m_output)
        m_output->close();
    setState(State::Stopped);
    updateIdle();
    emit errorOccurred(error);
}

void QX_AudioEngine::setState(State state)
{
    if (m_state == state)
        return;
    m_state = state;
    updateIdle();
    emit stateChanged(state);
}
