// The audio module's table for the players (qx_widget/qx_audio_module.h): the decoder and the outputs.
#include "qx_widget/qx_audio_module.h"

#include <QAudioDevice>
#include <QDebug>
#include <QElapsedTimer>
#include <QMediaDevices>

#include <chrono>
#include <thread>

// audio/qx_audio_decoder_ffmpeg.cpp
AudioDecoder *makeFfmpegDecoder(AudioDecoder::Events events);

// qx_audio_output.cpp
QAudioDevice chosenOutputDevice();

namespace {

AudioOutput *createOutput(AudioOutput::Events events)
{
    return AudioOutput::create(std::move(events)).release();
}

AudioOutput *createFallbackOutput(AudioOutput::Events events)
{
    return AudioOutput::createFallback(std::move(events)).release();
}

void prepareOutput()
{
    AudioOutput::prepare();
}

bool outputServerUp()
{
    return AudioOutput::serverUp();
}

bool hasOutputDevice()
{
    // A PulseAudio server always has a sink to play on (a null one at least): asked of the players' own connection,
    // up within moments of the first question; else Qt's list, which lags behind the sinks a server adds and drops
    QElapsedTimer clock;
    clock.start();
    do {
        if (AudioOutput::serverUp())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    } while (clock.elapsed() < 2000);
    return !chosenOutputDevice().isNull();
}

QStringList outputDevices()
{
    QStringList ids;
    for (const QAudioDevice &d : QMediaDevices::audioOutputs())
        ids << QString::fromUtf8(d.id());
    return ids;
}

const QX_AudioModule kModule{QX_AUDIO_MODULE_VERSION, &makeFfmpegDecoder, &createOutput,  &createFallbackOutput,
                             &prepareOutput,          &outputServerUp,    &hasOutputDevice, &outputDevices};

} // namespace

extern "C" Q_DECL_EXPORT const QX_AudioModule *lumoraAudioModule()
{
    return &kModule;
}
