#pragma once
// OssFileCache: makes a remote audio file available as a local file before it is played. One copy per address is
// kept in the application's cache folder, named by a hash of the address without its query (the extension kept), so
// a name from the service never becomes a path. A copy shorter than the expected size is fetched again. Downloads
// go through a temporary file that is renamed when complete, so no caller is handed a partly written file; calls
// for the same address while its download runs wait for that download.
#include <QCoroTask>
#include <QString>

class OssFileCache
{
public:
    // The local path of the file at `url`, downloaded when no usable copy is there; "" on failure.
    static QCoro::Task<QString> getFile(QString url);
    // As above; with filesize > 0 a copy shorter than filesize bytes is fetched again. The error of a failed
    // download is put in *error when given.
    static QCoro::Task<QString> getFile(QString url, qint64 filesize, QString *error = nullptr);

    // The cache folder (created on demand).
    static QString cacheDir();
    // The local path for an address (the folder and the hashed name); "" without a cache folder.
    static QString localPathFor(const QString &url);
    // The address without its query ("?" and what follows).
    static QString withoutQuery(const QString &url);
};
