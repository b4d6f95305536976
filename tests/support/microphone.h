#pragma once
// The microphone of the test session (the PulseAudio null source of scripts/with-session-services).
#include "support/test_env.h"

#include <QAudioFormat>
#include <QAudioSource>
#include <QMediaDevices>

// Whether there is an audio input at all.
inline bool haveMicrophone()
{
    return !QMediaDevices::defaultAudioInput().isNull();
}

// The microphone here (a null source) hands a stream that opens the sound since it last delivered: seconds of it
// after an idle while. A stream of this function's own takes that sound, so that a recording started after it gets at
// most the sound from the moment this function began. False when the microphone delivers nothing.
inline bool drainMicrophone()
{
    if (!haveMicrophone())
        return false;
    QAudioFormat format;
    format.setSampleRate(16000);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);
    QAudioSource source(QMediaDevices::defaultAudioInput(), format);
    QIODevice *stream = source.start();
    if (!stream || !TestEnv::waitUntil([&] { return !stream->readAll().isEmpty(); }, 5000))
        return false;
    source.stop();
    return true;
}
