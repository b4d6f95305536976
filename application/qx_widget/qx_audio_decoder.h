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
#include <QFile>
#include <QString>
#include <QtGlobal>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

class AudioDecoder
{
public:
    struct Events
    {
        // The file's format is known; its length in ms (exact false while it is reckoned from a growing file).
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

    explicit AudioDecoder(Events events);
    // Stops the thread (it never waits for a download).
    ~AudioDecoder();
    AudioDecoder(const AudioDecoder &) = delete;
    AudioDecoder &operator=(const AudioDecoder &) = delete;

    // A complete file.
    void start(const QString &path);
    // A file being written: `arrived` bytes of it are there so far; expectedSize is the whole (-1: unknown).
    void startGrowing(const QString &path, qint64 arrived, qint64 expectedSize);
    void arrived(qint64 bytes);
    // The download is complete (the open file stays valid where it was renamed to), or failed.
    void complete();
    void abort(const QString &error);

    // From now on the samples start at `frame` of the file and play at `rate`; the queue is emptied.
    void seek(qint64 frame, double rate);
    // Moves up to maxFrames frames of interleaved samples into `out` and tells what they are; 0 when none wait.
    qint64 take(qint16 *out, qint64 maxFrames, std::vector<Piece> &pieces);
    // Decoded to the end of the file, and everything was taken.
    bool drained() const;

    // The first sample after the end of the file, once the decoder got there (else -1).
    qint64 endFrame() const;

private:
    friend class AudioFileReader;
    struct Block
    {
        std::vector<qint16> samples;
        Piece piece;
        qint64 taken = 0; // frames
    };

    void run();
    void push(quint64 generation, std::vector<qint16> &&samples, Piece piece);
    void fail(const QString &error);

    Events m_events;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::thread m_thread;

    // the source: the file, growing and expected are set before the thread starts; the rest is guarded by m_mutex
    std::unique_ptr<QFile> m_file;
    bool m_growing = false;
    qint64 m_expected = -1;
    qint64 m_arrived = 0;
    bool m_complete = false;
    bool m_rescanDue = false;
    QString m_abortError;
    bool m_stop = false;

    // the output, guarded by m_mutex
    int m_channels = 1;
    int m_rate = 0;
    std::deque<Block> m_queue;
    qint64 m_queuedFrames = 0;
    quint64 m_generation = 0;
    qint64 m_seekTo = 0;
    double m_playRate = 1.0;
    bool m_seekAsked = false;
    bool m_atEnd = false; // the decoder reached the end of the file since the last seek
    qint64 m_endFrame = -1;
};
