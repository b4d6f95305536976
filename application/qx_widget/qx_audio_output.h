#pragma once
// AudioOutput: the sound output of one player (QX_AudioEngine), fed from its decoder. One stream while the player
// holds it (it plays, stands paused, or is among the few stopped players that keep theirs): it is opened paused when
// the file is ready (or at a press, once let go), a press starts it, pause pauses it, and a seek or a change of speed
// drops only what it still holds (the stream stays), so each is heard at once.
//
// Two kinds: a PulseAudio stream of our own (libpulse's threaded main loop, shared by all players of the program),
// and, where no PulseAudio server answers, Qt's QAudioSink on an output thread of its own (which can drop what it
// holds only by closing its stream, so there a seek opens a new one).
//
// Every call comes from the engine's thread (the GUI thread), and none waits for the sound server: a server that
// hangs (stopped) would hold the window. The output writes on its own thread and publishes where it stands.
//
// The outputs are part of the audio module App_Audio (qx_audio_module.h): App reaches create(), createFallback() and
// prepare() through the module's table, never directly.
#include <QString>
#include <QtGlobal>

#include <functional>
#include <memory>
#include <optional>

class AudioDecoder;

class AudioOutput
{
public:
    struct Standing
    {
        std::optional<qint64> fileFrame; // the file's sample being heard (nullopt before the first)
        bool ended = false;              // the file's last sample was heard
    };
    // Why a stream could not be opened.
    enum class Problem {
        None,
        NoServer,     // no sound server answers (none runs, or it refused the connection)
        NoPulseAudio, // the same, and none ever answered this program: Qt's output may have another way out
        ServerSilent, // a server took the connection but did not answer in time (stopped, hung)
        Failed,       // the server said no (a sink that is gone, too many streams ...)
    };
    struct Events
    {
        // The stream open() asked for is there (Problem::None) or not, and why: on the output's thread (or within
        // open()), with the serial given to open().
        std::function<void(Problem problem, const QString &error, quint64 serial)> opened;
        // The output failed while open: why, the serial given to open(), and whether the sound server itself went
        // away (restarted, ended): the player's next open connects anew. On the output's thread.
        std::function<void(const QString &error, quint64 serial, bool serverGone)> failed;
        // The sound server moved the stream to another device (the user chose it): on the output's thread.
        std::function<void(quint64 serial)> moved;
    };

    // A PulseAudio output (made without asking the server anything: its open() connects).
    static std::unique_ptr<AudioOutput> create(Events events);
    // Qt's QAudioSink, for where no PulseAudio server answers.
    static std::unique_ptr<AudioOutput> createFallback(Events events);
    // Starts connecting to the PulseAudio server ahead of the first player (any thread; never waits).
    static void prepare();
    // Whether a PulseAudio server answers now (the connection is up); one that failed is replaced by a new try, which
    // a later call sees come up. Any thread; never waits.
    static bool serverUp();

    virtual ~AudioOutput() = default;

    // Opens a stream for `decoder`'s samples (16-bit, `rate`, `channels`), paused, on the output device (the one
    // LUMORA_AUDIO_OUTPUT names by id or description, else the default). Never waits for the sound server: what
    // came of it is told through Events::opened, within a few seconds whatever the server does. A connection to the
    // sound server that died since the last open is replaced by a new one.
    virtual void open(int rate, int channels, AudioDecoder *decoder, quint64 serial) = 0;
    virtual bool isOpening() const = 0;
    virtual bool isOpen() const = 0;
    virtual void close() = 0;

    // Starts or resumes the stream; "" when it plays, else why not.
    virtual QString play() = 0;
    virtual void pause() = 0;
    // What the stream holds is dropped; `reposition` (the decoder's seek) runs where no sample is written meanwhile,
    // so that everything written afterwards is the decoder's new samples. The stream stays playing or paused.
    virtual void restart(const std::function<void()> &reposition) = 0;
    // While the source is still arriving: a stream that ran dry waits, paused, until a few seconds ahead (or the
    // rest of the file) are there, so a slow line is heard in long pieces, not in fragments. On a line known to be
    // slower than the file plays (`slowLine`), a seek waits so too; a press starts at once with what there is.
    virtual void setGrowing(bool growing, bool slowLine) = 0;

    // Any thread.
    virtual Standing standing() const = 0;

protected:
    AudioOutput() = default;
};
