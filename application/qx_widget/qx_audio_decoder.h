#pragma once
// AudioDecoder: turns an audio file into 16-bit PCM on a thread of its own, free of widgets. Every common format
// (MP3, AAC in MP4/M4A, ADTS or MPEG-TS, Ogg Vorbis and Opus, FLAC, WAV of any sample format) is read with FFmpeg;
// a file that is not audio fails with a message.
//
// The file may be complete, or still being written by a download (startGrowing): the decoder reads what has arrived
// and waits, never ends, at the end of it while the download runs; a seek past it waits for those bytes. The length
// is exact for a complete file (its packets counted, without keeping the file in memory), the header's or the bit
// rate's guess while the file grows, then exact once it is complete.
//
// The decoded samples wait in a queue of about a second for the player, who takes them on its own thread (take()).
// Every piece taken says which sample of the file it starts at and at what rate it plays, so the player can tell the
// file's time from the samples its output has played. A playback rate other than 1 goes through SoundTouch, which
// changes the tempo and keeps the pitch. seek() empties the queue: what is taken after it starts at the target.
//
// The callbacks in Events run on the decoder's thread; the owner passes them on to its own thread.
//
// The decoder is part of the audio module App_Audio (FFmpeg and SoundTouch, qx_widget/audio/; see qx_audio_module.h),
// loaded when the first player is made: FFmpeg's libraries bring about a hundred codec libraries with them, which a
// run that plays no sound should neither load nor relocate.
#include <QString>
#include <QtGlobal>

#include <functional>
#include <memory>
#include <vector>

class AudioDecoder
{
public:
    struct Events
    {
        // The file's format is known; its length in ms (exact false while it is reckoned from a growing file).
        // The rate and channels are those of every sample taken, whatever the file does later.
        std::function<void(int rate, int channels, qint64 lengthMs, bool exact)> opened;
        // The exact length of a file that has finished growing.
        std::function<void(qint64 lengthMs)> lengthKnown;
        // Samples are waiting after the queue ran dry.
        std::function<void()> dataReady;
        // The file cannot be decoded (or its download failed); nothing more comes.
        std::function<void(const QString &error)> failed;
    };

    // A stretch of samples handed to the player: where they start in the file (in samples) and how fast they play.
    struct Piece
    {
        qint64 fileFrame = 0;
        double rate = 1.0;
        qint64 frames = 0;
    };

    // Loads the module (once; later calls answer at once): whether it is there, else why not in *error.
    static bool load(QString *error = nullptr);
    // A decoder from the module; null when the module cannot be loaded, with the reason in *error.
    static std::unique_ptr<AudioDecoder> create(Events events, QString *error = nullptr);

    // Stops the thread (it never waits for a download).
    virtual ~AudioDecoder() = default;
    AudioDecoder(const AudioDecoder &) = delete;
    AudioDecoder &operator=(const AudioDecoder &) = delete;

    // A complete file.
    virtual void start(const QString &path) = 0;
    // A file being written: `arrived` bytes of it are there so far; expectedSize is the whole (-1: unknown).
    virtual void startGrowing(const QString &path, qint64 arrived, qint64 expectedSize) = 0;
    virtual void arrived(qint64 bytes) = 0;
    // The download is complete (the open file stays valid where it was renamed to), or failed.
    virtual void complete() = 0;
    virtual void abort(const QString &error) = 0;

    // From now on the samples start at `frame` of the file and play at `rate`; the queue is emptied.
    virtual void seek(qint64 frame, double rate) = 0;
    // Moves up to maxFrames frames of interleaved samples into `out` and tells what they are; 0 when none wait.
    virtual qint64 take(qint16 *out, qint64 maxFrames, std::vector<Piece> &pieces) = 0;
    // Decoded to the end of the file, and everything was taken.
    virtual bool drained() const = 0;

    // The first sample after the end of the file, once the decoder got there (else -1).
    virtual qint64 endFrame() const = 0;

protected:
    AudioDecoder() = default;
};
