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
        QMetaObject::invokeMethod(
            self.data(),
            [self, serial, f]() {
                if (self && self->m_serial == serial)
                    f(self.data());
            },
            Qt::QueuedConnection);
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
    openOutput(false);
    updateIdle();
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

bool QX_AudioEngine::openOutput(bool failing)
{
    if (outputOpen())
        return true;
    QString error;
    const QX_AudioModule *audio = qx_audio::module(&error);
    if (audio) {
        if (!m_output) {
            const QPointer<QX_AudioEngine> self(this);
            m_output.reset(audio->createOutput([self](const QString &error, quint64 serial, bool serverGone) {
                // from the output's thread; the engine hears it on its own, unless the stream was replaced meanwhile
                QMetaObject::invokeMethod(
                    self.data(),
                    [self, error, serial, serverGone]() {
                        if (self && self->outputOpen() && self->m_outputSerial == serial)
                            self->outputFailed(error, serverGone);
                    },
                    Qt::QueuedConnection);
            }));
        }
        // the stream that went had taken samples ahead of what was heard: the new one starts where the player stands
        if (m_decoderTaken)
            m_decoder->seek(frameOf(m_position), m_rate);
        error = audio->openOutput(*m_output, m_sampleRate, m_channels, m_decoder.get(), ++m_outputSerial);
    }
    if (!error.isEmpty()) {
        if (failing)
            fail(error);
        return false;
    }
    m_decoderTaken = true;
    m_output->setGrowing(m_growing, m_slowLine);
    return true;
}

void QX_AudioEngine::closeOutput()
{
    if (m_output)
        m_output->close();
    updateIdle();
}

void QX_AudioEngine::outputFailed(const QString &error, bool serverGone)
{
    if (!serverGone) {
        fail(error);
        return;
    }
    // a sound server restarted (as a user does when a headset misbehaves): the player stands where it was, paused
    // if it played, and its next press connects anew; a press when no server answers fails it with the reason
    qWarning().noquote() << "audio:" << error << "- the sound server went away; the next press connects anew";
    if (m_state == State::Playing) {
        tick();
        m_ticker->stop();
        m_playWhenReady = false;
        if (m_state == State::Playing)
            setState(State::Paused);
    }
    closeOutput();
}

void QX_AudioEngine::updateIdle()
{
    std::deque<QX_AudioEngine *> &idle = idlePlayers();
    const auto at = std::find(idle.begin(), idle.end(), this);
    const bool isIdle = outputOpen() && m_state == State::Stopped;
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
    if (!m_ready) {
        m_playWhenReady = true;
        setState(State::Playing);
        return;
    }
    startPlaying();
}

void QX_AudioEngine::startPlaying()
{
    if (!openOutput(true))
        return;
    if (const QString error = m_output->play(); !error.isEmpty()) {
        fail(error);
        return;
    }
    setState(State::Playing);
    m_ticker->start();
}

void QX_AudioEngine::pause()
{
    if (m_state != State::Playing)
        return;
    m_playWhenReady = false;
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
    if (outputOpen())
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
