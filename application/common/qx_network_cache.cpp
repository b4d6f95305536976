/*
 * Turns a web address into the path of a local copy, fetching it on the first request. The address
 * is checked, then reduced to a hashed file name; a non-empty file of that name is returned
 * without network traffic. Otherwise the coroutine waits for the download and stores the body
 * under that name. Failures are logged and give an empty string.
 */
#include "common/qx_network_cache.h"

#include "common/qx_redact.h"

#include <QCoroNetworkReply>
#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSaveFile>
#include <QStandardPaths>
#include <QRegularExpression>
#include <QUrl>
#include <memory>

QCoro::Task<QString> OssFileCache::getFile(QString url)
{
    const QUrl source(url, QUrl::StrictMode);
    const QString scheme = source.scheme().toLower();
    if (!source.isValid() || source.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        qWarning().noquote() << "OssFileCache: not a web address:" << redactUrl(url);
        co_return QString();
    }
    // The name is derived from the address without its query (signed addresses change their query), never taken
    // from the service's text.
    const QString key = source.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment).toString();
    // Hashing gives a fixed-length name of hex digits, so no character of the address can act as a
    // path separator.
    const QString hash = QString::fromLatin1(QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha1).toHex());
    QString suffix = QFileInfo(source.path()).suffix().toLower();
    static const QRegularExpression plain(QStringLiteral("^[a-z0-9]{1,8}$"));
    // "/a/Clip.MP3" keeps "mp3"; a suffix that is longer than eight characters or has other
    // characters is dropped, and the file is named by the hash alone.
    if (!plain.match(suffix).hasMatch())
        suffix.clear();
    const QString folder =
        QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/audio_cache");
    QDir().mkpath(folder);
    const QString path = folder + QLatin1Char('/') + hash + (suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix);
    // An empty file does not count as a copy and is fetched again.
    if (QFileInfo(path).isFile() && QFileInfo(path).size() > 0)
        co_return path;

    // Lives in the coroutine frame across the wait and owns the reply, which is freed with it on
    // every return.
    auto nam = std::make_unique<QNetworkAccessManager>();
    QNetworkReply *reply = nam->get(QNetworkRequest(source));
    co_await reply;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError || status != 200) {
        qWarning().noquote() << "OssFileCache: download failed" << status << redactUrl(reply->errorString());
        co_return QString();
    }
    // QSaveFile writes to a temporary file and renames it on commit, so an interrupted write
    // leaves no partial file for the check above to accept.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(reply->readAll()) < 0 || !file.commit()) {
        qWarning().noquote() << "OssFileCache: cannot write the cache file";
        co_return QString();
    }
    co_return path;
}
