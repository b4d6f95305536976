#include "client/qx_network_cache.h"

#include "client/build_settings.h"
#include "client/qx_redact.h"

#include <QCoroFuture>
#include <QCoroNetworkReply>
#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPromise>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <memory>

namespace {

struct DownloadResult
{
    QString path;
    QString error;
};

// Downloads running now, by local path.
QHash<QString, QFuture<DownloadResult>> &running()
{
    static QHash<QString, QFuture<DownloadResult>> map;
    return map;
}

// Downloads url to path through a temporary file; the file appears only when complete.
QCoro::Task<DownloadResult> download(QString url, QString path)
{
    QNetworkAccessManager client; // a plain client: no cookies, no token
    // a download that stops sending is given up, so that it does not hold the file for every later caller
    client.setTransferTimeout(BuildSettings::requestTimeoutMs());
    QNetworkRequest request(QUrl::fromEncoded(url.toUtf8(), QUrl::TolerantMode));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        co_return DownloadResult{{}, QStringLiteral("cannot write the cache file: ") + file.errorString()};
    std::unique_ptr<QNetworkReply> reply(client.get(request));
    bool writeFailed = false;
    QObject::connect(reply.get(), &QNetworkReply::readyRead, reply.get(), [&]() {
        const QByteArray chunk = reply->readAll();
        if (!writeFailed && file.write(chunk) != chunk.size())
            writeFailed = true;
    });
    if (!reply->isFinished())
        co_await qCoro(reply.get()).waitForFinished(std::chrono::milliseconds(-1));
    const QByteArray rest = reply->readAll();
    if (!writeFailed && file.write(rest) != rest.size())
        writeFailed = true;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    QString error;
    if (reply->error() != QNetworkReply::NoError)
        error = redactUrl(reply->errorString()); // Qt's text repeats the signed address
    else if (status < 200 || status >= 300)
        error = QStringLiteral("status %1").arg(status);
    else if (writeFailed)
        error = QStringLiteral("cannot write the cache file: ") + file.errorString();
    if (!error.isEmpty()) {
        file.cancelWriting();
        // a short copy that was to be replaced goes too: no later caller is handed it as the file
        QFile::remove(path);
        co_return DownloadResult{{}, error};
    }
    // the rename replaces a short copy in one step
    if (!file.commit())
        co_return DownloadResult{{}, QStringLiteral("cannot store the cache file: ") + file.errorString()};
    co_return DownloadResult{path, {}};
}

} // namespace

QString OssFileCache::withoutQuery(const QString &url)
{
    const qsizetype q = url.indexOf(QLatin1Char('?'));
    return q < 0 ? url : url.left(q);
}

QString OssFileCache::cacheDir()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    if (base.isEmpty())
        return {};
    const QString dir = base + QStringLiteral("/audio");
    if (!QDir().mkpath(dir))
        return {};
    return dir;
}

QString OssFileCache::localPathFor(const QString &url)
{
    const QString dir = cacheDir();
    if (dir.isEmpty())
        return {};
    const QString address = withoutQuery(url);
    const QString hash =
        QString::fromLatin1(QCryptographicHash::hash(address.toUtf8(), QCryptographicHash::Sha256).toHex().left(40));
    // keep a plain extension so players recognise the format
    const QString name = address.section(QLatin1Char('/'), -1);
    static const QRegularExpression plainExtension(QStringLiteral("\\.([A-Za-z0-9]{1,8})$"));
    const auto match = plainExtension.match(name);
    return dir + QLatin1Char('/') + hash +
           (match.hasMatch() ? QLatin1Char('.') + match.captured(1).toLower() : QString());
}

QCoro::Task<QString> OssFileCache::getFile(QString url)
{
    co_return co_await getFile(std::move(url), 0, nullptr);
}

QCoro::Task<QString> OssFileCache::getFile(QString url, qint64 filesize, QString *error)
{
    const QString path = localPathFor(url);
    if (path.isEmpty()) {
        qWarning() << "audio cache: no cache folder";
        if (error)
            *error = QStringLiteral("no cache folder");
        co_return QString();
    }
    const QFileInfo existing(path);
    if (existing.exists()) {
        qInfo().noquote() << "load cache file:" + redactUrl(withoutQuery(url));
        if (filesize < 1 || existing.size() >= filesize)
            co_return path;
    }
    // a download of the same file that runs now is shared
    QFuture<DownloadResult> future;
    auto it = running().find(path);
    if (it != running().end()) {
        future = *it;
    } else {
        auto promise = std::make_shared<QPromise<DownloadResult>>();
        promise->start();
        future = promise->future();
        running().insert(path, future);
        [](QString url, QString path, std::shared_ptr<QPromise<DownloadResult>> promise) -> QCoro::Task<> {
            const DownloadResult result = co_await download(url, path);
            running().remove(path);
            promise->addResult(result);
            promise->finish();
        }(url, path, promise);
    }
    const DownloadResult result = co_await future;
    if (!result.error.isEmpty()) {
        qWarning().noquote() << "audio cache: download failed:" << redactUrl(withoutQuery(url)) << result.error;
        if (error)
            *error = result.error;
        co_return QString();
    }
    co_return result.path;
}
