// The module's side of the recorder's microphone (common/qx_microphone.h): Qt Multimedia's QAudioSource.
#include "common/qx_microphone.h"

#include <QAudioFormat>
#include <QAudioSource>
#include <QDebug>
#include <QMediaDevices>

namespace {

// Holds a source that is already running. The stream pointer belongs to that source, so it is
// valid only as long as this object lives.
class SourceMicrophone final : public Microphone
{
public:
    SourceMicrophone(std::unique_ptr<QAudioSource> source, QIODevice *stream)
        : m_source(std::move(source)), m_stream(stream)
    {
        QAudioSource *s = m_source.get();
        // The source is also the connection's context object, so the handler and its raw pointer
        // go when the source does. An ordinary stop carries NoError and logs nothing.
        QObject::connect(s, &QAudioSource::stateChanged, s, [s](QAudio::State state) {
            if (state == QAudio::StoppedState && s->error() != QAudio::NoError)
                qInfo() << "recorder stopped with an error:" << s->error();
        });
    }
    ~SourceMicrophone() override
    {
        // Disconnected first, because stop() changes the state and would otherwise call the
        // handler during destruction.
        QObject::disconnect(m_source.get(), nullptr, nullptr, nullptr);
        m_source->stop();
    }

    QIODevice *stream() const override { return m_stream; }

private:
    std::unique_ptr<QAudioSource> m_source;
    QIODevice *m_stream; // the source's own
};

QAudioDevice inputNamed(const QString &name)
{
    if (name.isEmpty())
        return QMediaDevices::defaultAudioInput();
    // The first match by id or description wins, so of two devices with the same description the
    // one listed first is taken. An unknown name gives a null device, not the default one, and
    // openMicrophone() then reports NoDevice.
    for (const QAudioDevice &d : QMediaDevices::audioInputs())
        if (QString::fromUtf8(d.id()) == name || d.description() == name)
            return d;
    return {};
}

Microphone *openMicrophone(const QString &name, Microphone::Opened *result)
{
    // a desktop grants the microphone without asking; what matters is that there is one
    QAudioFormat format;
    // One channel of 2-byte samples at 16000 a second makes 32000 bytes per second for the reader.
    format.setSampleRate(16000);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);
    const QAudioDevice device = inputNamed(name);
    // Only logged: an unsupported format does not end the attempt here, start() decides.
    qInfo() << "Supports 16-bit PCM:" << (!device.isNull() && device.isFormatSupported(format));
    for (const QAudioDevice &input : QMediaDevices::audioInputs())
        qInfo().noquote() << "Input device:" << input.description();
    if (device.isNull()) {
        qInfo() << "recorder: no microphone";
        *result = Microphone::Opened::NoDevice;
        return nullptr;
    }
    auto source = std::make_unique<QAudioSource>(device, format);
    // Without an argument, start() returns a device the caller reads the samples from.
    QIODevice *stream = source->start();
    if (!stream || source->error() != QAudio::NoError) {
        qInfo() << "recorder: the microphone could not be opened:" << source->error();
        source->stop();
        *result = Microphone::Opened::DeviceError;
        return nullptr;
    }
    *result = Microphone::Opened::Started;
    // Ownership passes to the caller as a raw pointer.
    return new SourceMicrophone(std::move(source), stream);
}

const QX_MicrophoneModule kMicrophoneModule{QX_MICROPHONE_MODULE_VERSION, &openMicrophone};

} // namespace

extern "C" Q_DECL_EXPORT const QX_MicrophoneModule *lumoraMicrophoneModule()
{
    return &kMicrophoneModule;
}
