#include "qx_widget/qx_audio_engine.h"

#include "qx_widget/qx_audio_decoder.h"

#include <QAudioFormat>
#include <QAudioSink>
#include <QDebug>
#include <QIODevice>
#include <QMediaDevices>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace {
// The output's latency as asked (the sound server keeps about half of it in the stream's buffer, the rest in the
// device): small, so that pause (the stream is corked), a seek and a change of speed (the output starts anew) are
// heard at once. A thread of its own feeds it, so a busy GUI thread does not starve it.
constexpr int kOutputBufferMs = 300;
// Silence after the last sample, beyond a buffer's worth: the output starts playing only once its first buffer is
// full (a file shorter than that would never start), and plays the last samples out before the end is told.
constexpr int kTailMs = 100;
// the feeding thread tops the output up this often
constexpr int kFeedMs = 10;
// the position is told this often while playing
constexpr int kTickMs = 40;
} // namespace

// What the output is given (on the feeding thread): the decoder's samples, then silence after the end. It remembers
// which samples of the file it wrote at which count of output frames, so that the output's played time can be told
// in the file's time.
class PcmFeed
{
public:
    PcmFeed(AudioDecoder *decoder, int channels, qint64 tailFrames)
        : m_decoder(decoder), m_channels(channels), m_tailLeft(tailFrames)
    {
    }

    // Writes what the output has room for and the decoder has ready.
    void pump(QIODevice *out, qint64 bytesFree)
    {
        const qint64 frameBytes = 2 * m_channels;
        const qint64 frames = bytesFree / frameBytes;
        if (frames <= 0 || m_tailLeft <= 0)
            return;
        m_buffer.resize(size_t(frames * m_channels));
        m_pieces.clear();
        qint64 n = m_decoder->take(m_buffer.data(), frames, m_pieces);
        for (const AudioDecoder::Piece &p : m_pieces) {
            m_marks.push_back(Mark{m_written, p});
            m_written += p.frames;
        }
        if (n == 0 && m_decoder->drained()) {
            // silence after the end: the output starts only with a full buffer, and plays the last samples out
            if (m_endOutFrame < 0)
                m_endOutFrame = m_written;
            n = qMin(frames, m_tailLeft);
            std::fill_n(m_buffer.begin(), n * m_channels, qint16(0));
            m_tailLeft -= n;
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
    qint64 m_tailLeft;
    qint64 m_written = 0;
    qint64 m_endOutFrame = -1;
    std::vector<Mark> m_marks;
    std::vector<AudioDecoder::Piece> m_pieces;
    std::vector<qint16> m_buffer;
};

QX_AudioEngine::QX_AudioEngine(QObject *parent) : QObject(parent)
{
    m_ticker = new QTimer(this);
    m_ticker->setTimerType(Qt::PreciseTimer);
    m_ticker->setInterval(kTickMs);
    connect(m_ticker, &QTimer::timeout, this, &QX_AudioEngine::tick);
}

QX_AudioEngine::~QX_AudioEngine()
{
    dropOutput();
    m_decoder.reset(); // its thread ends before the feed and this object go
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
    events.dataReady = [this]() { m_feederWake.notify_all(); }; // samples after a dry spell go out at once
    events.failed = [here](const QString &error) { here([=](QX_AudioEngine *e) { e->fail(error); }); };
    m_decoder = std::make_unique<AudioDecoder>(std::move(events));
}

void QX_AudioEngine::setSource(const QString &path)
{
    newDecoder();
    m_source = path;
    m_decoder->start(path);
}

void QX_AudioEngine::setGrowingSource(const QString &partialPath, qint64 arrived, qint64 expectedSize)
{
    newDecoder();
    m_source = partialPath;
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
    if (m_state == State::Paused && m_sink) {
        {
            std::lock_guard lock(m_outMutex);
            m_sink->resume();
        }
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
    if (m_sink)
        tick(); // the position where it stops (it may be the end)
    if (m_sink) {
        std::lock_guard lock(m_outMutex);
        m_sink->suspend();
    }
    m_ticker->stop();
    setState(State::Paused);
}

void QX_AudioEngine::stop()
{
    m_playWhenReady = false;
    const bool moved = m_position != 0;
    if (m_sink || moved)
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
        const bool playing = m_state == State::Playing && m_sink;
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
    if (m_sink && m_state == State::Playing)
        tick();
    m_rate = rate;
    if (!m_ready || !m_decoder)
        return;
    const bool playing = m_state == State::Playing && m_sink;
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

void QX_AudioEngine::startOutput()
{
    dropOutput();
    const QAudioDevice device = outputDevice();
    if (device.isNull()) {
        fail(QStringLiteral("no audio output device"));
        return;
    }
    QAudioFormat format;
    format.setSampleRate(m_sampleRate);
    format.setChannelCount(m_channels);
    format.setSampleFormat(QAudioFormat::Int16);
    m_sink = new QAudioSink(device, format, this);
    m_sink->setBufferSize(qsizetype(m_sampleRate) * m_channels * 2 * kOutputBufferMs / 1000);
    // queued: the sink may report from inside its own calls, and from the sound server's thread
    const quint64 output = ++m_outputSerial;
    connect(
        m_sink, &QAudioSink::stateChanged, this,
        [this, output](QAudio::State s) {
            if (output != m_outputSerial || !m_sink || s != QAudio::StoppedState)
                return;
            const QAudio::Error e = m_sink->error();
            if (e == QAudio::OpenError || e == QAudio::IOError || e == QAudio::FatalError)
                fail(QStringLiteral("the audio output stopped (error %1)").arg(int(e)));
        },
        Qt::QueuedConnection);
    m_out = m_sink->start();
    const qint64 frameBytes = 2 * m_channels;
    m_feed = std::make_unique<PcmFeed>(m_decoder.get(), m_channels,
                                       m_sink->bufferSize() / frameBytes + qint64(m_sampleRate) * kTailMs / 1000);
    if (!m_out || m_sink->state() == QAudio::StoppedState) {
        fail(QStringLiteral("the audio output could not be opened (error %1)").arg(int(m_sink->error())));
        return;
    }
    m_feed->pump(m_out, m_sink->bytesFree());
    // From here on the sink is touched under m_outMutex only: the feeding thread writes to it.
    m_feeding = true;
    m_feeder = std::thread([this] { feed(); });
    setState(State::Playing);
    m_ticker->start();
}

void QX_AudioEngine::feed()
{
    std::unique_lock lock(m_outMutex);
    while (m_feeding) {
        m_feed->pump(m_out, m_sink->bytesFree());
        m_feederWake.wait_for(lock, std::chrono::milliseconds(kFeedMs));
    }
}

void QX_AudioEngine::dropOutput()
{
    m_ticker->stop();
    if (m_feeder.joinable()) {
        {
            std::lock_guard lock(m_outMutex);
            m_feeding = false;
        }
        m_feederWake.notify_all();
        m_feeder.join();
    }
    if (m_sink) {
        QAudioSink *sink = m_sink;
        m_sink = nullptr;
        sink->disconnect(this);
        sink->stop();
        delete sink;
    }
    m_out = nullptr; // the sink's own
    m_feed.reset();
}

void QX_AudioEngine::tick()
{
    if (!m_sink || !m_feed)
        return;
    std::optional<qint64> frame;
    bool ended = false;
    {
        std::lock_guard lock(m_outMutex);
        // played: what was written less what the output still holds
        const qint64 held = qMax<qint64>(0, m_sink->bufferSize() - m_sink->bytesFree()) / (2 * m_channels);
        const qint64 played = m_feed->written() - held;
        const qint64 end = m_feed->endOutFrame();
        ended = end >= 0 && played >= end;
        if (!ended)
            frame = m_feed->fileFrameAt(played);
    }
    if (ended) {
        complete();
        return;
    }
    if (!frame)
        return;
    qint64 ms = *frame * 1000 / m_sampleRate;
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
