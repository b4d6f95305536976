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
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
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

// Runs one download: url to path through a temporary file that appears only when complete; the bytes are also kept
// in the download for readers that start early.
struct CacheDownloadRunner
{
    static QCoro::Task<> run(QString url, QString path, QSharedPointer<CacheDownload> into)
    {
        QString error = co_await fetch(url, path, into.data());
        running().remove(path);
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

    // "" when the file is complete at path, else the error.
    static QCoro::Task<QString> fetch(QString url, QString path, CacheDownload *into)
    {
        QNetworkAccessManager client; // a plain client: no cookies, no token
        // a download that stops sending is given up, so that it does not hold the file for every later caller
        client.setTransferTimeout(BuildSettings::requestTimeoutMs());
        QNetworkRequest request(QUrl::fromEncoded(url.toUtf8(), QUrl::TolerantMode));
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            co_return QStringLiteral("cannot write the cache file: ") + file.errorString();
        std::unique_ptr<QNetworkReply> reply(client.get(request));
        bool writeFailed = false;
        bool headed = false;
        const auto take = [&]() {
            if (!headed) {
                headed = true;
                const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
                const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
                if (length.isValid() && status >= 200 && status < 300)
                    into->m_expected = length.toLongLong();
            }
            const QByteArray chunk = reply->readAll();
            if (!writeFailed && file.write(chunk) != chunk.size())
                writeFailed = true;
            if (chunk.isEmpty())
                return;
            // only a success is the file: an error page is never played
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            if (status >= 200 && status < 300) {
                into->m_received += chunk;
                emit into->grew();
            }
        };
        QObject::connect(reply.get(), &QNetworkReply::readyRead, reply.get(), take);
        if (!reply->isFinished())
            co_await qCoro(reply.get()).waitForFinished(std::chrono::milliseconds(-1));
        take();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        QString error;
        if (reply->error() != QNetworkReply::NoError)
            error = withoutAddressQuery(reply->errorString(), reply.get());
        else if (status < 200 || status >= 300)
            error = QStringLiteral("status %1").arg(status);
        else if (into->m_expected >= 0 && into->m_received.size() != into->m_expected)
            error = QStringLiteral("the download broke off after %1 of %2 bytes")
                        .arg(into->m_received.size())
                        .arg(into->m_expected);
        else if (writeFailed)
            error = QStringLiteral("cannot write the cache file: ") + file.errorString();
        if (!error.isEmpty()) {
            file.cancelWriting();
            // a short copy that was to be replaced goes too: no later caller is handed it as the file
            QFile::remove(path);
            co_return error;
        }
        // the rename replaces a short copy in one step
        if (!file.commit())
            co_return QStringLiteral("cannot store the cache file: ") + file.errorString();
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
