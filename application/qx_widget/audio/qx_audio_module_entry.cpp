// The audio module's table for the players (qx_widget/qx_audio_module.h): the decoder, the outputs, and the choice
// of output device.
#include "qx_widget/qx_audio_module.h"

#include <QDebug>
#include <QMediaDevices>

// audio/qx_audio_decoder_ffmpeg.cpp
AudioDecoder *makeFfmpegDecoder(AudioDecoder::Events events);

namespace {

// LUMORA_AUDIO_OUTPUT's device when it names one (by id or description), else the default (null when there is none)
QAudioDevice outputDevice()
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

AudioOutput *createOutput(AudioOutput::Failed failed)
{
    return AudioOutput::create(std::move(failed)).release();
}

void prepareOutput()
{
    AudioOutput::prepare();
}

QString openOutput(AudioOutput &output, int rate, int channels, AudioDecoder *decoder, quint64 serial)
{
    const QAudioDevice device = outputDevice();
    if (device.isNull())
        return QStringLiteral("no audio output device");
    return output.open(device, rate, channels, decoder, serial);
}

bool hasOutputDevice()
{
    return !outputDevice().isNull();
}

QStringList outputDevices()
{
    QStringList ids;
    for (const QAudioDevice &d : QMediaDevices::audioOutputs())
        ids << QString::fromUtf8(d.id());
    return ids;
}

const QX_AudioModule kModule{QX_AUDIO_MODULE_VERSION, &makeFfmpegDecoder, &createOutput, &prepareOutput, &openOutput,
                             &hasOutputDevice,        &outputDevices};

} // namespace

extern "C" Q_DECL_EXPORT const QX_AudioModule *lumoraAudioModule()
{
    return &kModule;
}
