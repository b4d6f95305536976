#pragma once
// OssFileCache: makes a remote audio file available as a local file before it is played. One copy per address is
// kept in the application's cache folder, named by a hash of the address without its query (the extension kept), so
// a name from the service never becomes a path. A copy shorter than the expected size is fetched again. Downloads
// stream into a temporary file in the cache folder that is renamed to the copy's name only when complete, so no
// caller is handed a partly written file as the copy; calls for the same address while its download runs share that
// download.
//
// A player that should not wait for the whole file opens it instead (open()): it gets the complete copy, or the
// running download (CacheDownload), whose temporary file it may read as the bytes arrive.
#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QSharedPointer>
#include <QString>

class QNetworkReply;

// One download into the cache, shared by everyone who asked for the file while it runs. Its bytes go to a temporary
// file (partialPath()) as they arrive; nothing of the body is kept in memory.
class CacheDownload : public QObject
{
    Q_OBJECT
public:
    // The temporary file being written: it exists while the download runs. On success it is renamed to path() (a
    // file opened on it stays valid across the rename); on failure it is removed.
    QString partialPath() const { return m_partialPath; }
    // The bytes written to the temporary file so far, readable there through another handle.
    qint64 bytesReceived() const { return m_bytes; }
    // The whole length the server announced; -1 when it did not say.
    qint64 expectedSize() const { return m_expected; }
    bool isFinished() const { return m_finished; }
    // Once finished: the local file when the download succeeded, else "" and the error.
    QString path() const { return m_path; }
    QString error() const { return m_error; }

signals:
    // More bytes arrived (the first time also when only the head did).
    void grew();
    // The download ended: path() is the complete local copy, or error() says why not.
    void finished();

private:
    friend class OssFileCache;
    friend struct CacheDownloadRunner;
    QString m_partialPath;
    qint64 m_bytes = 0;
    qint64 m_expected = -1;
    bool m_finished = false;
    bool m_cancelled = false;
    QPointer<QNetworkReply> m_reply; // the request running for it now
    QString m_path;
    QString m_error;
};

class OssFileCache
{
public:
    // The local path of the file at `url`, downloaded when no usable copy is there; "" on failure.
    static QCoro::Task<QString> getFile(QString url);
    // As above; with filesize > 0 a copy shorter than filesize bytes is fetched again. The error of a failed
    // download is put in *error when given.
    static QCoro::Task<QString> getFile(QString url, qint64 filesize, QString *error = nullptr);

    // What open() gives: the usable local copy (path), or the download that makes it (download), or neither and the
    // error (no cache folder).
    struct Opened
    {
        QString path;
        QSharedPointer<CacheDownload> download;
        QString error;
    };
    // The local copy when a usable one is there, else the download of it (one that runs already is shared). The
    // same rules as getFile.
    static Opened open(const QString &url, qint64 filesize = 0);

    // Ends every running download (its holders get finished() with the error "cancelled") and removes every file of
    // the cache folder, temporary ones included. Later calls start afresh.
    static void clear();

    // The cache folder (created on demand).
    static QString cacheDir();
    // The local path for an address (the folder and the hashed name); "" without a cache folder.
    static QString localPathFor(const QString &url);
    // The address without its query ("?" and what follows).
    static QString withoutQuery(const QString &url);
};
