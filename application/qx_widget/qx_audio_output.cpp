#include "qx_widget/qx_audio_output.h"

#include "qx_widget/qx_audio_decoder.h"
#include "qx_widget/qx_audio_output_feed.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QDebug>
#include <QIODevice>
#include <QMediaDevices>
#include <QThread>
#include <QTimer>

#include <mutex>
#include <utility>

namespace {
// The QAudioSink's latency as asked (the sound server keeps about half of it in the stream's buffer)
constexpr int kSinkBufferMs = 300;
// the feeding thread tops the sink up this often
constexpr int kSinkFeedMs = 10;
} // namespace

// ---- the QAudioSink output (no PulseAudio server) ------------------------------------------------------------------

// LUMORA_AUDIO_OUTPUT's device when it names one (by id or description), else the default (null when there is none).
// Qt's device list: on the thread of a QAudioSink output, or of a test's question, never the GUI thread of a player.
QAudioDevice chosenOutputDevice()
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

// The QAudioSink and everything that touches it, on a thread of its own (with its own event loop): Qt's audio output is
// not made to be written from one thread and deleted from another. A 10-ms timer tops it up.
class SinkWorker : public QObject
{
public:
    explicit SinkWorker(AudioOutput::Events events) : m_events(std::move(events))
    {
        m_timer = new QTimer(this);
        m_timer->setTimerType(Qt::PreciseTimer);
        m_timer->setInterval(kSinkFeedMs);
        connect(m_timer, &QTimer::timeout, this, &SinkWorker::pump);
    }
    ~SinkWorker() override
    {
        drop();
        delete std::exchange(m_sink, nullptr);
    }

    // A new stream for `decoder`'s samples; "" when it plays, else why not.
    //
    // The sink is kept from one stream to the next (a new one only for another device or format), and deleted with
    // this object: Qt 6.4's PulseAudio sink answers a stream that ran dry by asking the sound server to drain it, with
    // the sink's own address for the answer, which stopping the sink does not take back; a sink deleted before that
    // answer came was called after it was gone. A late answer to a kept sink only marks it idle.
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
                        m_events.failed(QStringLiteral("the audio output stopped (error %1)").arg(int(e)), m_serial,
                                        false);
                },
                Qt::QueuedConnection);
        }
        m_sink->setBufferSize(qsizetype(format.sampleRate()) * m_channels * 2 * kSinkBufferMs / 1000);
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
        const qint64 frames = m_sink->bytesFree() / (2 * m_channels);
        if (frames > 0) {
            m_buffer.resize(size_t(frames * m_channels));
            if (const qint64 n = m_feed->produce(m_buffer.data(), frames); n > 0)
                m_out->write(reinterpret_cast<const char *>(m_buffer.data()), n * 2 * m_channels);
        }
        // played: what was written less what the sink still holds
        const qint64 held = qMax<qint64>(0, m_sink->bufferSize() - m_sink->bytesFree()) / (2 * m_channels);
        const AudioOutput::Standing now = m_feed->standingAt(m_feed->written() - held);
        std::lock_guard lock(m_mutex);
        m_standing = now;
    }

    AudioOutput::Standing standing() const
    {
        std::lock_guard lock(m_mutex);
        return m_standing;
    }

private:
    AudioOutput::Events m_events;
    quint64 m_serial = 0;
    QTimer *m_timer = nullptr;
    QAudioSink *m_sink = nullptr;
    QAudioDevice m_sinkDevice; // the device m_sink was made for
    QIODevice *m_out = nullptr;
    std::unique_ptr<PcmFeed> m_feed;
    std::vector<qint16> m_buffer;
    int m_channels = 1;
    mutable std::mutex m_mutex;
    AudioOutput::Standing m_standing;
};

// The output through QAudioSink: the worker is asked with blocking calls (the output thread never waits for the
// engine's). It is made only where no PulseAudio server answered the open, so nothing it asks of Qt waits for a server
// that hangs. A stream is started at the first play; a seek stops it and starts a new one (QAudioSink can drop what
// it holds only so).
class SinkOutput : public AudioOutput
{
public:
    explicit SinkOutput(Events events) : m_events(std::move(events)) {}
    ~SinkOutput() override
    {
        if (!m_thread)
            return;
        SinkWorker *worker = m_worker;
        QMetaObject::invokeMethod(
            worker, [worker] { delete worker; }, Qt::BlockingQueuedConnection);
        m_thread->quit();
        m_thread->wait();
        delete m_thread;
    }

    void open(int rate, int channels, AudioDecoder *decoder, quint64 serial) override
    {
        close();
        if (!m_thread) {
            m_thread = new QThread;
            m_thread->setObjectName(QStringLiteral("audio output"));
            m_worker = new SinkWorker(m_events);
            m_worker->moveToThread(m_thread);
            m_thread->start();
        }
        onWorker([this](SinkWorker *) { m_device = chosenOutputDevice(); });
        if (m_device.isNull()) {
            if (m_events.opened)
                m_events.opened(Problem::NoServer,
                                QStringLiteral("the audio output could not be opened (no sound server answers)"),
                                serial);
            return;
        }
        m_format.setSampleRate(rate);
        m_format.setChannelCount(channels);
        m_format.setSampleFormat(QAudioFormat::Int16);
        m_decoder = decoder;
        m_serial = serial;
        m_open = true;
        if (m_events.opened)
            m_events.opened(Problem::None, {}, serial);
    }
    bool isOpening() const override { return false; }
    bool isOpen() const override { return m_open; }
    void close() override
    {
        if (m_started)
            onWorker([](SinkWorker *w) { w->drop(); });
        m_started = false;
        m_playing = false;
        m_open = false;
    }

    QString play() override
    {
        if (m_started) {
            onWorker([](SinkWorker *w) { w->resume(); });
        } else {
            QString error;
            onWorker([&](SinkWorker *w) { error = w->start(m_device, m_format, m_decoder, m_serial); });
            if (!error.isEmpty())
                return error;
            m_started = true;
        }
        m_playing = true;
        return {};
    }
    void pause() override
    {
        m_playing = false;
        if (m_started)
            onWorker([](SinkWorker *w) { w->suspend(); });
    }
    void restart(const std::function<void()> &reposition) override
    {
        if (m_started)
            onWorker([](SinkWorker *w) { w->drop(); });
        m_started = false;
        reposition();
        if (m_playing && !play().isEmpty())
            m_playing = false; // told by the engine's next play
    }
    void setGrowing(bool, bool) override {}

    Standing standing() const override { return m_started ? m_worker->standing() : Standing{}; }

private:
    void onWorker(const std::function<void(SinkWorker *)> &f)
    {
        SinkWorker *worker = m_worker;
        QMetaObject::invokeMethod(
            worker, [worker, &f] { f(worker); }, Qt::BlockingQueuedConnection);
    }

    Events m_events;
    QThread *m_thread = nullptr;
    SinkWorker *m_worker = nullptr;
    QAudioDevice m_device;
    QAudioFormat m_format;
    AudioDecoder *m_decoder = nullptr;
    quint64 m_serial = 0;
    bool m_open = false;
    bool m_started = false;
    bool m_playing = false;
};

std::unique_ptr<AudioOutput> AudioOutput::createFallback(Events events)
{
    return std::make_unique<SinkOutput>(std::move(events));
}
