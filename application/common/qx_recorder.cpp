// The hold-to-talk recorder: microphone -> Mp3Encoder -> MP3 bytes.
#include "common/qx_recorder.h"

#include "common/qx_microphone.h"
#include "common/qx_mp3_encoder.h"

#include <QDebug>
#include <QPointer>

namespace {
QString &audioInputName()
{
    static QString name;
    return name;
}
} // namespace

void QX_HoldToTalkRecorder::setAudioInput(const QString &name)
{
    audioInputName() = name;
}

QX_HoldToTalkRecorder::QX_HoldToTalkRecorder(QObject *parent) : QObject(parent)
{
    // the microphone's side of Qt Multimedia is loaded on a worker now, so that the first press does not wait for it
    Microphone::prepare();
}

QX_HoldToTalkRecorder::~QX_HoldToTalkRecorder()
{
    // the recording ends with the recorder; its samples go nowhere. No signal: the owner may be half destroyed.
    closeSource();
    m_recording = false;
    ++m_take;
    // the encoder waits for its worker before it goes
}

QX_HoldToTalkRecorder::StartResult QX_HoldToTalkRecorder::start()
{
    if (m_recording || m_finishing)
        return Busy;
    Microphone::Opened opened = Microphone::Opened::DeviceError;
    std::unique_ptr<Microphone> microphone = Microphone::open(audioInputName(), &opened);
    if (!microphone)
        return opened == Microphone::Opened::NoDevice ? NoDevice : DeviceError;
    if (!m_encoder)
        m_encoder = std::make_unique<Mp3Encoder>();
    ++m_take;
    m_mp3.clear();
    m_carry.clear();
    m_pendingBlocks.clear();
    m_microphone = std::move(microphone);
    m_stream = m_microphone->stream();
    connect(m_stream, &QIODevice::readyRead, this, &QX_HoldToTalkRecorder::onData);
    m_recording = true;
    emit recordingChanged(true);
    return Started;
}

void QX_HoldToTalkRecorder::onData()
{
    if (!m_stream)
        return;
    QByteArray pcm = m_carry + m_stream->readAll();
    m_carry.clear();
    if (!m_recording || pcm.isEmpty())
        return;
    // whole samples only: an odd byte waits for its other half
    if (pcm.size() % 2) {
        m_carry = pcm.right(1);
        pcm.chop(1);
    }
    if (pcm.isEmpty())
        return;
    // drop blocks whose encoding has ended, keep the rest for the end of the recording
    std::erase_if(m_pendingBlocks, [](const QCoro::Task<> &t) { return t.isReady(); });
    QPointer<QX_HoldToTalkRecorder> self(this);
    const quint64 take = m_take;
    m_pendingBlocks.push_back(m_encoder->encode(pcm, [self, take](QByteArray mp3) {
        if (self && self->m_take == take)
            self->m_mp3 += mp3;
    }));
}

QCoro::Task<QByteArray> QX_HoldToTalkRecorder::stop()
{
    if (!m_recording)
        co_return QByteArray();
    // take what the microphone still holds, close it, wait for the encoder
    onData();
    closeSource();
    m_recording = false;
    m_finishing = true;
    const quint64 take = m_take;
    qInfo() << "End of stream";
    QPointer<QX_HoldToTalkRecorder> self(this);
    emit recordingChanged(false);
    if (!self)
        co_return QByteArray();
    std::vector<QCoro::Task<>> pending = std::move(m_pendingBlocks);
    m_pendingBlocks.clear();
    for (QCoro::Task<> &block : pending) {
        co_await block;
        if (!self)
            co_return QByteArray();
    }
    QCoro::Task<QByteArray> flushing = m_encoder->flush();
    const QByteArray tail = co_await flushing;
    if (!self)
        co_return QByteArray();
    m_finishing = false;
    if (m_take != take)
        co_return QByteArray(); // cancelled meanwhile
    const QByteArray recording = m_mp3 + tail;
    m_mp3.clear();
    co_return recording;
}

void QX_HoldToTalkRecorder::cancel()
{
    const bool wasRecording = m_recording;
    closeSource();
    m_recording = false;
    ++m_take;
    m_mp3.clear();
    m_carry.clear();
    if (!wasRecording)
        return;
    // LAME still holds the dropped take's last samples: flush them away before the next take (the worker runs one
    // job after the other, so the next take's blocks come after this)
    m_pendingBlocks.clear();
    if (m_encoder)
        m_encoder->flush();
    emit recordingChanged(false);
}

void QX_HoldToTalkRecorder::closeSource()
{
    if (m_stream)
        disconnect(m_stream, nullptr, this, nullptr);
    m_stream = nullptr;
    m_microphone.reset();
}
