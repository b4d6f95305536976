#pragma once
// Microphone: the hold-to-talk recorder's sound input (16 kHz, mono, 16-bit samples), open from open() until it is
// destroyed. Made and used on the GUI thread.
//
// Its side of Qt Multimedia (QAudioSource) is part of the audio module App_Audio (qx_widget/qx_audio_module.h), loaded
// on first use: a run that never records or plays maps neither Qt Multimedia nor the sound server's libraries.
// prepare() loads it on a worker, so that the first press of a recorder finds it there; open() loads it itself when
// it is not (once, on the calling thread).
#include <QString>

#include <memory>

class QIODevice;

class Microphone
{
public:
    enum class Opened {
        Started,
        NoDevice,    // there is no microphone (none named so)
        DeviceError, // it could not be opened; or the audio module is missing
    };

    // Opens the input named `name` (its id or description; empty: the system's default input).
    static std::unique_ptr<Microphone> open(const QString &name, Opened *result);
    // Loads the module on a worker thread, once; later calls return at once.
    static void prepare();

    // Stops the input.
    virtual ~Microphone() = default;
    Microphone(const Microphone &) = delete;
    Microphone &operator=(const Microphone &) = delete;

    // The samples as they come (readyRead); the microphone's own.
    virtual QIODevice *stream() const = 0;

protected:
    Microphone() = default;
};

// The module's table for the microphone: its entry point QX_MICROPHONE_MODULE_ENTRY answers it.
#define QX_MICROPHONE_MODULE_VERSION 1
#define QX_MICROPHONE_MODULE_ENTRY "lumoraMicrophoneModule"

struct QX_MicrophoneModule
{
    int version; // QX_MICROPHONE_MODULE_VERSION of the build that made the module
    Microphone *(*open)(const QString &name, Microphone::Opened *result);
};
