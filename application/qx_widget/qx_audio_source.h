#pragma once
// QX_AudioSource: gives a player (QX_AudioEngine) a remote audio file through the audio cache (OssFileCache),
// playable from its first bytes. A usable copy in the cache is set at once; otherwise the player reads the download's
// file as it is written (the decoder waits at the end of what has arrived) and goes on in the same file once it is
// complete. A download that fails (no connection, an error status, cut off) is reported; the cache keeps nothing of
// it.
#include <QObject>
#include <QPointer>
#include <QSharedPointer>
#include <QString>

class CacheDownload;
class QX_AudioEngine;

class QX_AudioSource : public QObject
{
    Q_OBJECT
public:
    explicit QX_AudioSource(QX_AudioEngine *player, QObject *parent = nullptr);
    ~QX_AudioSource() override;

    // Starts loading `url` (once); with filesize > 0 a shorter copy in the cache is fetched again.
    void load(const QString &url, qint64 filesize = 0);

    // The player reads the download as it arrives.
    bool streaming() const { return m_download && !m_fileSet; }
    // The complete local copy once the player has it; "" before.
    QString localFile() const { return m_fileSet ? m_file : QString(); }

signals:
    // The player has a source: the download's first bytes, or the complete file.
    void playable();
    // The player's source is the complete local file.
    void fileSet(const QString &path);
    // The file could not be fetched; the player has stopped.
    void failed(const QString &error);

private:
    void onGrew();
    void onFinished();

    QPointer<QX_AudioEngine> m_player;
    QSharedPointer<CacheDownload> m_download;
    bool m_started = false;
    bool m_streamSet = false;
    bool m_fileSet = false;
    QString m_file;
};
