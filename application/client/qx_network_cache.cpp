#include "client/qx_network_cache.h"

#include "client/build_settings.h"
#include "client/qx_redact.h"

#include <QCoroNetworkReply>
#include <QCoroSignal>
#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// Downloads running now, by local path.
QHash<QString, QWeakPointer<CacheDownload>> &running()
{
    static QHash<QString, QWeakPointer<CacheDownload>> map;
    return map;
}

// Qt's error text repeats the signed address: the console gets it without its query.
QString withoutAddressQuery(QString text, const QNetworkReply *reply)
{
    const QUrl asked = reply->request().url();
    text.replace(asked.toString(), asked.adjusted(QUrl::RemoveQuery).toString());
    text.replace(reply->url().toString(), reply->url().adjusted(QUrl::RemoveQuery).toString());
    return redactUrl(text);
}

} // namespace

// Runs one download: url to path through a temporary file in the cache folder that is renamed to path when
// complete; readers of the download follow the temporary file as it grows.
struct CacheDownloadRunner
{
    static QCoro::Task<> run(QString url, QString path, QSharedPointer<CacheDownload> into)
    {
        QString error = co_await fetch(url, path, into.data());
        if (into->m_cancelled)
            co_return; // clear() has ended it and removed its files
        forget(path, into.data());
        into->m_finished = true;
        if (error.isEmpty()) {
            into->m_path = path;
        } else {
            into->m_error = error;
            qWarning().noquote() << "audio cache: download failed:" << redactUrl(OssFileCache::withoutQuery(url))
                                 << error;
        }
        emit into->finished();
    }

    // Ends a download at once: its request is aborted, its temporary file removed, its holders told.
    static void cancel(CacheDownload *download)
    {
        if (download->m_finished)
            return;
        download->m_cancelled = true;
        download->m_finished = true;
        download->m_error = QStringLiteral("cancelled");
        if (!download->m_partialPath.isEmpty())
            QFile::remove(download->m_partialPath);
        // later: aborting now would end the request inside this call, under whoever called it
        if (download->m_reply)
            QMetaObject::invokeMethod(download->m_reply.data(), &QNetworkReply::abort, Qt::QueuedConnection);
        emit download->finished();
    }

private:
    // The download of path is no longer the running one (a later one may have taken its place after a clear()).
    static void forget(const QString &path, CacheDownload *download)
    {
        if (running().value(path).toStrongRef().data() == download)
            running().remove(path);
    }

    // "" when the file is complete at path, else the error.
    static QCoro::Task<QString> fetch(QString url, QString path, CacheDownload *into)
    {
        QNetworkAccessManager client; // a plain client: no cookies, no token
        // a download that stops sending is given up, so that it does not hold the file for every later caller
        client.setTransferTimeout(BuildSettings::requestTimeoutMs());
        QNetworkRequest request(QUrl::fromEncoded(url.toUtf8(), QUrl::TolerantMode));
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
        // a name of its own, so that a download that was cancelled never touches the file of a later one
        into->m_partialPath =
            path + QStringLiteral(".%1.part").arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
        QFile file(into->m_partialPath);
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
            co_return QStringLiteral("cannot write the cache file: ") + file.errorString();
        std::unique_ptr<QNetworkReply> reply(client.get(request));
        into->m_reply = reply.get();
        QString failure; // why the body was given up while it arrived
        const auto giveUp = [&](const QString &why) {
            failure = why;
            // not from inside the reply's own signal: the request ends in the next turn of the event loop
            QMetaObject::invokeMethod(reply.get(), &QNetworkReply::abort, Qt::QueuedConnection);
        };
        bool headed = false;
        const auto take = [&]() {
            if (into->m_cancelled || !failure.isEmpty())
                return;
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            if (!headed) {
                headed = true;
                const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
                if (length.isValid() && status >= 200 && status < 300)
                    into->m_expected = length.toLongLong();
            }
            const QByteArray chunk = reply->readAll();
            // only a success is the file: an error page is never played
            if (chunk.isEmpty() || status < 200 || status >= 300)
                return;
            if (file.write(chunk) != chunk.size()) {
                giveUp(QStringLiteral("cannot write the cache file: ") + file.errorString());
                return;
            }
            into->m_bytes += chunk.size();
            emit into->grew();
        };
        QObject::connect(reply.get(), &QNetworkReply::readyRead, reply.get(), take);
        if (!reply->isFinished())
            co_await qCoro(reply.get()).waitForFinished(std::chrono::milliseconds(-1));
        if (into->m_cancelled)
            co_return QStringLiteral("cancelled");
        take();
        file.close();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        QString error;
        if (!failure.isEmpty())
            error = failure;
        else if (reply->error() != QNetworkReply::NoError)
            error = withoutAddressQuery(reply->errorString(), reply.get());
        else if (status < 200 || status >= 300)
            error = QStringLiteral("status %1").arg(status);
        else if (into->m_expected >= 0 && into->m_bytes != into->m_expected)
            error =
                QStringLiteral("the download broke off after %1 of %2 bytes").arg(into->m_bytes).arg(into->m_expected);
        if (!error.isEmpty()) {
            QFile::remove(into->m_partialPath);
            // a short copy that was to be replaced goes too: no later caller is handed it as the file
            QFile::remove(path);
            co_return error;
        }
        // the rename replaces a short copy in one step; readers of the temporary file read on
        if (std::rename(QFile::encodeName(into->m_partialPath).constData(), QFile::encodeName(path).constData()) != 0) {
            const QString why = QString::fromLocal8Bit(std::strerror(errno));
            QFile::remove(into->m_partialPath);
            co_return QStringLiteral("cannot store the cache file: ") + why;
        }
        co_return QString();
    }
};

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

OssFileCache::Opened OssFileCache::open(const QString &url, qint64 filesize)
{
    const QString path = localPathFor(url);
    if (path.isEmpty()) {
        qWarning() << "audio cache: no cache folder";
        return {{}, {}, QStringLiteral("no cache folder")};
    }
    const QFileInfo existing(path);
    if (existing.exists()) {
        qInfo().noquote() << "load cache file:" + redactUrl(withoutQuery(url));
        if (filesize < 1 || existing.size() >= filesize)
            return {path, {}, {}};
    }
    // a download of the same file that runs now is shared
    if (QSharedPointer<CacheDownload> shared = running().value(path).toStrongRef())
        return {{}, shared, {}};
    QSharedPointer<CacheDownload> download(new CacheDownload);
    running().insert(path, download);
    CacheDownloadRunner::run(url, path, download); // not awaited: it holds the download until it ends
    return {{}, download, {}};
}

QCoro::Task<QString> OssFileCache::getFile(QString url, qint64 filesize, QString *error)
{
    const Opened opened = open(url, filesize);
    if (!opened.path.isEmpty() || !opened.download) {
        if (error)
            *error = opened.error;
        co_return opened.path;
    }
    const QSharedPointer<CacheDownload> download = opened.download;
    if (!download->isFinished())
        co_await qCoro(download.data(), &CacheDownload::finished);
    if (error)
        *error = download->error();
    co_return download->path();
}

void OssFileCache::clear()
{
    const auto downloads = running().values();
    running().clear();
    for (const QWeakPointer<CacheDownload> &weak : downloads)
        if (const QSharedPointer<CacheDownload> download = weak.toStrongRef())
            CacheDownloadRunner::cancel(download.data());
    const QString dir = cacheDir();
    if (dir.isEmpty())
        return;
    QDir folder(dir);
    for (const QString &name : folder.entryList(QDir::Files | QDir::Hidden | QDir::System))
        folder.remove(name);
}
