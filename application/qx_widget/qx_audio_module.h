#pragma once
// The audio module App_Audio: everything that makes or takes sound, loaded on first use (qx_widget/audio/ with the
// outputs qx_audio_output*.cpp). The players' decoder (FFmpeg and SoundTouch, with the hundred-odd codec libraries
// FFmpeg brings), their output (libpulse, and Qt Multimedia's QAudioSink where no sound server answers) and the
// recorder's microphone (Qt Multimedia's QAudioSource, common/qx_microphone.h) are there, so that a run that neither
// plays nor records maps none of them: Qt Multimedia alone brings libpulse and a sound file library with its FLAC,
// Vorbis, Opus and MPEG decoders. App keeps the headers and calls into the module only through its tables.
//
// QX_AudioEngine::prepare() loads it on a worker when a page that holds players opens, and Microphone::prepare() when
// a recorder is made; the module's functions are called on the threads the engine and the recorder always used (the
// output's on the engine's, where none of them waits for the sound server).
#include "qx_widget/qx_audio_decoder.h"
#include "qx_widget/qx_audio_output.h"

#include <QString>
#include <QStringList>

// The players' table: its entry point QX_AUDIO_MODULE_ENTRY answers it.
#define QX_AUDIO_MODULE_VERSION 4
#define QX_AUDIO_MODULE_ENTRY "lumoraAudioModule"

struct QX_AudioModule
{
    int version; // QX_AUDIO_MODULE_VERSION of the build that made the module
    AudioDecoder *(*createDecoder)(AudioDecoder::Events events);
    // AudioOutput::create(), createFallback() and prepare()
    AudioOutput *(*createOutput)(AudioOutput::Events events);
    AudioOutput *(*createFallbackOutput)(AudioOutput::Events events);
    void (*prepareOutput)();
    // AudioOutput::serverUp()
    bool (*outputServerUp)();
    // Whether there is an output device to play on: a PulseAudio server answers (waiting up to 2 s for the first
    // connection), else Qt's device list has one (which may wait for a server). For the tests and tools.
    bool (*hasOutputDevice)();
    // The output devices' ids, as the sound server lists them now.
    QStringList (*outputDevices)();
};

namespace qx_audio {
// Loads the module (once; later calls answer at once, on any thread): its table, else null with why in *error.
const QX_AudioModule *module(QString *error = nullptr);
} // namespace qx_audio
