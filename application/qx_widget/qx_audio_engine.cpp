#include "qx_widget/qx_audio_engine.h"

#include "qx_widget/qx_audio_decoder.h"

#include <QAudioFormat>
#include <QAudioSink>
#include <QDebug>
#include <QIODevice>
#include <QMediaDevices>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace {
// The output's latency as asked (the sound server keeps about half of it in the stream's buffer, the rest in the
// device): small, so that pause (the stream is corked), a seek and a change of speed (the output starts anew) are
// heard at once. A thread of its own feeds it, so a busy GUI thread does not starve it.
constexpr int kOutputBufferMs = 300;
// the feeding thread tops the output up this often
constexpr int kFeedMs = 10;
// the position is told this often while playing
constexpr int kTickMs = 40;
} // namespace

// What the output is given (on the output thread): the decoder's samples, then silence after the end. It remembers
// which samples of the file it wrote at which count of output frames, so that the output's played time can be told
// in the file's time.
class PcmFeed
{
public:
    PcmFeed(AudioDecoder *decoder, int channels) : m_decoder(decoder), m_channels(channels) {}

    // Writes what the output has room for and the decoder has ready.
    void pump(QIODevice *out, qint64 bytesFree)
    {
        const qint64 frameBytes = 2 * m_channels;
        const qint64 frames = bytesFree / frameBytes;
        if (frames <= 0)
            return;
        m_buffer.resize(size_t(frames * m_channels));
        m_pieces.clear();
        qint64 n = m_decoder->take(m_buffer.data(), frames, m_pieces);
        for (const AudioDecoder::Piece &p : m_pieces) {
            m_marks.push_back(Mark{m_written, p});
            m_written += p.frames;
        }
        if (n == 0 && m_decoder->drained()) {
            // silence after the end, until the output is dropped: it starts only with a full buffer (a file shorter
            // than that would never start) and plays the last samples out; and it does not run dry (see
            // AudioOutput::start)
            if (m_endOutFrame < 0)
                m_endOutFrame = m_written;
            n = frames;
            std::fill_n(m_buffer.begin(), n * m_channels, qint16(0));
            m_written += n;
        }
        if (n > 0)
            out->write(reinterpret_cast<const char *>(m_buffer.data()), n * frameBytes);
    }

    // The file's sample played at output frame `frame`; nullopt before the first sample.
    std::optional<qint64> fileFrameAt(qint64 frame)
    {
        // what has been played is gone for good
        while (m_marks.size() > 1 && m_marks[1].outFrame <= frame)
            m_marks.erase(m_marks.begin());
        if (m_marks.empty())
            return std::nullopt;
        const Mark &m = m_marks.front();
        const qint64 into = qBound<qint64>(0, frame - m.outFrame, m.piece.frames);
        return m.piece.fileFrame + qint64(std::llround(double(into) * m.piece.rate));
    }
    // The output frame after the file's last sample, once it was written (else -1).
    qint64 endOutFrame() const { return m_endOutFrame; }
    qint64 written() const { return m_written; }

private:
    struct Mark
    {
        qint64 outFrame;
        AudioDecoder::Piece piece;
    };

    AudioDecoder *m_decoder;
    int m_channels;
    qint64 m_written = 0;
    qint64 m_endOutFrame = -1;
    std::vector<Mark> m_marks;
    std::vector<AudioDecoder::Piece> m_pieces;
    std::vector<qint16> m_buffer;
};

// The sound output and everything that touches it, on a thread of its own (the output thread, with its own event
// loop): the sink is created, written, suspended, stopped and deleted there only, as Qt's audio output wants. The
// engine asks it through blocking calls (the output thread never waits for the GUI thread, so they cannot lock each
// other out); the decoder's "samples ready" and a timer make it top the sink up. What the engine reads back (where
// the output stands) is published under a mutex after every top-up.
class AudioOutput : public QObject
{
public:
    struct Standing
    {
        std::optional<qint64> fileFrame; // the file's sample being heard (nullopt before the first)
        bool ended = false;              // the file's last sample was heard
    };

    // failed: the output failed while it played (told on the output thread, with the serial of its start).
    explicit AudioOutput(std::function<void(const QString &, quint64)> failed) : m_failed(std::move(failed))
    {
        m_timer = new QTimer(this);
        m_timer->setTimerType(Qt::PreciseTimer);
        m_timer->setInterval(kFeedMs);
        connect(m_timer, &QTimer::timeout, this, &AudioOutput::pump);
    }
    ~AudioOutput() override
    {
        drop();
        delete std::exchange(m_sink, nullptr);
    }

    // On the output thread: a new stream for `decoder`'s samples; "" when it plays, else why not.
    //
    // The sink is kept from one stream to the next (a new one only for another device or format), and deleted
    // with this object: Qt 6.4's PulseAudio sink answers a stream that ran dry (a busy machine's feed, a play's
    // end) by asking the sound server to drain it, with the sink's own address for the answer, which stopping the
    // sink does not take back; a sink deleted before that answer came was called after it was gone (a crash in its
    // stateChanged on the sound server's thread). A late answer to a kept sink only marks it idle.
    QString start(const QAudioDevice &device, const QAudioFormat &format, AudioDecoder *decoder, quint64 serial)
    {
        drop();
        m_serial = serial;
        m_channels = format.channelCount();
        if (m_sink && (m_sinkDevice != device || m_sink->format() != format))
            delete std::exchange(m_sink, nullptr);
        if (!m_sink) {
            m_sink = new QAudioSink(device, format, this);
            m_sinkDevice = device;
            // queued: the sink may report from inside its own calls
            connect(
                m_sink, &QAudioSink::stateChanged, this,
                [this](QAudio::State s) {
                    if (!m_sink || !m_feed || s != QAudio::StoppedState)
                        return;
                    const QAudio::Error e = m_sink->error();
                    if (e == QAudio::OpenError || e == QAudio::IOError || e == QAudio::FatalError)
                        m_failed(QStringLiteral("the audio output stopped (error %1)").arg(int(e)), m_serial);
                },
                Qt::QueuedConnection);
        }
        m_sink->setBufferSize(qsizetype(format.sampleRate()) * m_channels * 2 * kOutputBufferMs / 1000);
        m_out = m_sink->start();
        if (!m_out || m_sink->state() == QAudio::StoppedState) {
            const QString error =
                QStringLiteral("the audio output could not be opened (error %1)").arg(int(m_sink->error()));
            drop();
            delete std::exchange(m_sink, nullptr); // the next start makes a new one
            return error;
        }
        m_feed = std::make_unique<PcmFeed>(decoder, m_channels);
        pump();
        m_timer->start();
        return {};
    }

    // Stops the stream (the sink is kept, see start()).
    void drop()
    {
        m_timer->stop();
        if (m_feed && m_sink)
            m_sink->stop();
        m_out = nullptr; // the sink's own
        m_feed.reset();
        std::lock_guard lock(m_mutex);
        m_standing = {};
    }

    void suspend()
    {
        m_timer->stop();
        if (m_sink && m_feed)
            m_sink->suspend();
    }
    void resume()
    {
        if (!m_sink || !m_feed)
            return;
        m_sink->resume();
        m_timer->start();
    }

    // Writes what the sink has room for and the decoder has ready, and tells where the output stands.
    void pump()
    {
        if (!m_sink || !m_feed)
            return;
        m_feed->pump(m_out, m_sink->bytesFree());
        // played: what was written less what the output still holds
        const qint64 held = qMax<qint64>(0, m_sink->bufferSize() - m_sink->bytesFree()) / (2 * m_channels);
        const qint64 played = m_feed->written() - held;
        const qint64 end = m_feed->endOutFrame();
        Standing now;
        now.ended = end >= 0 && played >= end;
        if (!now.ended)
            now.fileFrame = m_feed->fileFrameAt(played);
        std::lock_guard lock(m_mutex);
        m_standing = now;
    }

    // Any thread.
    Standing standing() const
    {
        std::lock_guard lock(m_mutex);
        return m_standing;
    }

private:
    std::function<void(const QString &, quint64)> m_failed;
    quint64 m_serial = 0;
    QTimer *m_timer = nullptr;
    QAudioSink *m_sink = nullptr;
    QAudioDevice m_sinkDevice; // the device m_sink was made for
    QIODevice *m_out = nullptr;
    std::unique_ptr<PcmFeed> m_feed;
    int m_channels = 1;
    mutable std::mutex m_mutex;
    Standing m_standing;
};

QX_AudioEngine::QX_AudioEngine(QObject *parent) : QObject(parent)
{
    // the decoder's module (FFmpeg) is loaded with the first player, not at the program's start; a module that
    // cannot be loaded is told when a file is set
    AudioDecoder::load();
    m_ticker = new QTimer(this);
    m_ticker->setTimerType(Qt::PreciseTimer);
    m_ticker->setInterval(kTickMs);
    connect(m_ticker, &QTimer::timeout, this, &QX_AudioEngine::tick);
}

QX_AudioEngine::~QX_AudioEngine()
{
    dropOutput();
    m_decoder.reset(); // its thread ends (and with it its calls to the output) before the output goes
    if (m_output) {
        AudioOutput *output = m_output;
        m_output = nullptr;
        QMetaObject::invokeMethod(
            output, [output] { delete output; }, Qt::BlockingQueuedConnection);
        m_outputThread->quit();
        m_outputThread->wait();
        delete m_outputThread;
    }
}

QAudioDevice QX_AudioEngine::outputDevice()
{
    const QString wanted = qEnvironmentVariable("LUMORA_AUDIO_OUTPUT");
    if (!wanted.isEmpty()) {
        for (const QAudioDevice &d : QMediaDevices::audioOutputs())
            if (QString::fromUtf8(d.id()) == wanted || d.description() == wanted)
                return d;
        qWarning().noquote() << "audio: no output named" << wanted << "- the default output plays";
    }
    return QMediaDevices::defaultAudioOutput();
}
// ---- the source ------------------------------------------------------------------------------------------------

void QX_AudioEngine::newDecoder()
{
    dropOutput();
    m_decoder.reset();
    ++m_serial;
    m_ready = false;
    m_playWhenReady = false;
    m_duration = -1;
    m_position = 0;
    m_error.clear();
    setState(State::Stopped);
    const quint64 serial = m_serial;
    QPointer<QX_AudioEngine> self(this);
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
    // samples after a dry spell go out at once (the output, once made, lives as long as this object)
    events.dataReady = [this]() {
        if (AudioOutput *output = m_output.load())
            QMetaObject::invokeMethod(
                output, [output] { output->pump(); }, Qt::QueuedConnection);
    };
    events.failed = [here](const QString &error) { here([=](QX_AudioEngine *e) { e->fail(error); }); };
    QString error;
    m_decoder = AudioDecoder::create(std::move(events), &error);
    if (!m_decoder) // told as a file that cannot be read is: after the caller has connected to the errors
        here([error](QX_AudioEngine *e) { e->fail(error); });
}

void QX_AudioEngine::setSource(const QString &path)
{
    newDecoder();
    m_source = path;
    if (m_decoder)
        m_decoder->start(path);
}

void QX_AudioEngine::setGrowingSource(const QString &partialPath, qint64 arrived, qint64 expectedSize)
{
    newDecoder();
    m_source = partialPath;
    if (m_decoder)
        m_decoder->startGrowing(partialPath, qMax<qint64>(0, arrived), expectedSize);
}

void QX_AudioEngine::sourceGrew(qint64 arrived)
{
    if (m_decoder)
        m_decoder->arrived(arrived);
}

void QX_AudioEngine::sourceComplete(const QString &path)
{
    m_source = path;
    if (m_decoder)
        m_decoder->complete();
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
    emit ready();
    emit positionChanged(m_position);
    if (std::exchange(m_playWhenReady, false))
        startOutput();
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

void QX_AudioEngine::play()
{
    if (!m_decoder || m_state == State::Playing || (!m_ready && !m_error.isEmpty()))
        return; // nothing to play, or a file that cannot be played
    if (!m_ready) {
        m_playWhenReady = true;
        setState(State::Playing);
        return;
    }
    if (m_state == State::Paused && m_outputOn) {
        onOutput([](AudioOutput *o) { o->resume(); });
        setState(State::Playing);
        m_ticker->start();
        return;
    }
    startOutput();
}

void QX_AudioEngine::pause()
{
    if (m_state != State::Playing)
        return;
    m_playWhenReady = false;
    if (m_outputOn)
        tick(); // the position where it stops (it may be the end)
    if (m_state != State::Playing)
        return; // it was the end: the play completed and stands stopped at the start
    if (m_outputOn)
        onOutput([](AudioOutput *o) { o->suspend(); });
    m_ticker->stop();
    setState(State::Paused);
}

void QX_AudioEngine::stop()
{
    m_playWhenReady = false;
    const bool moved = m_position != 0;
    if (m_outputOn || moved)
        restartAt(0);
    dropOutput();
    setState(State::Stopped);
    if (moved)
        emit positionChanged(0);
}

void QX_AudioEngine::setPosition(qint64 ms)
{
    if (!m_decoder)
        return;
    ms = qMax<qint64>(0, m_duration > 0 ? qMin(ms, m_duration) : ms);
    m_position = ms;
    if (m_ready) {
        const bool playing = m_state == State::Playing && m_outputOn;
        restartAt(ms);
        if (playing)
            startOutput();
    }
    emit positionChanged(ms);
}

void QX_AudioEngine::setPlaybackRate(double rate)
{
    if (rate <= 0 || rate == m_rate)
        return;
    if (m_outputOn && m_state == State::Playing)
        tick();
    m_rate = rate;
    if (!m_ready || !m_decoder)
        return;
    const bool playing = m_state == State::Playing && m_outputOn;
    restartAt(m_position);
    if (playing)
        startOutput();
}

void QX_AudioEngine::restartAt(qint64 ms)
{
    // what the output holds is dropped; the decoder starts again at `ms` at the present speed
    dropOutput();
    m_position = ms;
    if (m_ready && m_decoder)
        m_decoder->seek(frameOf(ms), m_rate);
}

void QX_AudioEngine::onOutput(const std::function<void(AudioOutput *)> &f)
{
    AudioOutput *output = m_output.load();
    QMetaObject::invokeMethod(
        output, [output, &f] { f(output); }, Qt::BlockingQueuedConnection);
}

void QX_AudioEngine::startOutput()
{
    dropOutput();
    const QAudioDevice device = outputDevice();
    if (device.isNull()) {
        fail(QStringLiteral("no audio output device"));
        return;
    }
    if (!m_output) {
        m_outputThread = new QThread;
        m_outputThread->setObjectName(QStringLiteral("audio output"));
        const QPointer<QX_AudioEngine> self(this);
        auto *output = new AudioOutput([self](const QString &error, quint64 serial) {
            // from the output thread; the engine hears it on its own, unless the output was replaced meanwhile
            QMetaObject::invokeMethod(
                self.data(),
                [self, error, serial]() {
                    if (self && self->m_outputOn && self->m_outputSerial == serial)
                        self->fail(error);
                },
                Qt::QueuedConnection);
        });
        output->moveToThread(m_outputThread);
        m_outputThread->start();
        m_output = output;
    }
    QAudioFormat format;
    format.setSampleRate(m_sampleRate);
    format.setChannelCount(m_channels);
    format.setSampleFormat(QAudioFormat::Int16);
    const quint64 serial = ++m_outputSerial;
    QString error;
    AudioDecoder *decoder = m_decoder.get();
    onOutput([&](AudioOutput *o) { error = o->start(device, format, decoder, serial); });
    if (!error.isEmpty()) {
        fail(error);
        return;
    }
    m_outputOn = true;
    setState(State::Playing);
    m_ticker->start();
}

void QX_AudioEngine::dropOutput()
{
    m_ticker->stop();
    if (!m_outputOn)
        return;
    m_outputOn = false;
    onOutput([](AudioOutput *o) { o->drop(); });
}

void QX_AudioEngine::tick()
{
    if (!m_outputOn)
        return;
    const AudioOutput::Standing standing = m_output.load()->standing();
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
    dropOutput();
    setState(State::Stopped);
    emit errorOccurred(error);
}

void QX_AudioEngine::setState(State state)
{
    if (m_state == state)
        return;
    m_state = state;
    emit stateChanged(state);
}
