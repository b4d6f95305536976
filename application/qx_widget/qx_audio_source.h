#pragma once
// QX_AudioSource: gives a QMediaPlayer a remote audio file through the audio cache (OssFileCache), playable from its
// first bytes. A usable copy in the cache is set at once. Otherwise the player reads the download as it arrives (a
// stream: it cannot seek) while the file lands in the cache, and moves to the complete file when that costs nothing
// audible: at once if playback has not started (or was stopped), else when the stream has played out, or on a seek.
// A seek asked while the download still runs is made on the complete file. A download that fails (no connection, an
// error status, cut off) ends the stream and is reported; the cache keeps nothing of it.
//
// The player seeks a file only once it has loaded it, found it seekable and knows its length (it bounds each seek by
// the length); a file without a length header gives its length only after a moment of playback. Until then a seek is
// kept here, and the file plays muted from its start if it must, to learn its length: then it seeks, and its sound
// comes back once it runs on from there (if it was playing, or the stream played out meanwhile; else it stands paused
// there). An end that comes the moment a file starts, without a position, is taken as false and the file loads anew.
//
// Callers seek through seek(), never on the player itself, so that a seek on the stream is not lost.
#include <QMediaPlayer>
#include <QObject>
#include <QPointer>
#include <QSharedPointer>
#include <QString>
#include <optional>

class CacheDownload;
class DownloadStream;

class QX_AudioSource : public QObject
{
    Q_OBJECT
public:
    explicit QX_AudioSource(QMediaPlayer *player, QObject *parent = nullptr);
    ~QX_AudioSource() override;

    // Starts loading `url` (once); with filesize > 0 a shorter copy in the cache is fetched again.
    void load(const QString &url, qint64 filesize = 0);
    // Moves playback to `ms`.
    void seek(qint64 ms);

    // The player reads the download as it arrives.
    bool streaming() const { return m_onStream; }
    // The complete local copy once the player has it as its source; "" before.
    QString localFile() const { return m_fileSet ? m_file : QString(); }
    // A seek waits for the complete file or for the file to take it; the player may be playing muted meanwhile.
    bool seekKept() const { return m_kept.has_value(); }

signals:
    // The player has a source: the first bytes of the download, or the complete file.
    void playable();
    // The player has the complete local file as its source.
    void fileSet(const QString &path);
    // The playing time as read from the bytes: reckoned from the announced size and the bit rate while the file
    // downloads, then counted from its frames once it is complete.
    void lengthKnown(qint64 ms);
    // The file could not be fetched; the player has no source.
    void failed(const QString &error);

private:
    // A seek waiting to be made, and whether playback goes on after it.
    struct KeptSeek
    {
        qint64 at = 0;
        bool play = false;
    };

    void onGrew();
    void onFinished();
    void useFile(std::optional<KeptSeek> kept);
    void dropStream();
    void onStateChanged(QMediaPlayer::PlaybackState state);
    void restartAfterFalseEnd();
    void settleLater();
    void settle();
    void setMuted(bool muted);
    void drive(void (QMediaPlayer::*action)());

    QPointer<QMediaPlayer> m_player;
    QSharedPointer<CacheDownload> m_download;
    DownloadStream *m_stream = nullptr; // gone once it has handed over the last byte
    bool m_onStream = false;            // the player's source is the stream
    QString m_extension;
    QString m_file;
    bool m_fileSet = false;
    bool m_started = false;
    bool m_estimated = false;
    std::optional<KeptSeek> m_kept;
    bool m_fileLoaded = false; // the player has loaded the file it was given
    bool m_settleQueued = false;
    bool m_driving = false;              // the player's state changes at this object's own call
    bool m_progressed = false;           // the position has moved since playback last started
    int m_restarts = 0;                  // loads anew after an end without playing
    std::optional<qint64> m_unmuteAfter; // the sound comes back at a position past this one
    bool m_mutedHere = false;            // the sound is off while the file plays to learn its length
};
