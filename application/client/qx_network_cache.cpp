#include "client/qx_network_cache.h"

#include "client/build_settings.h"
#include "client/qx_address_check.h"
#include "client/qx_audio_check.h"
#include "client/qx_hls_playlist.h"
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
#include <QTimer>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace {

// Downloads running now, by local path.
QHash<QString, QWeakPointer<CacheDownload>> &running()
{
    static QHash<QString, QWeakPointer<CacheDownload>> map;
    return map;
}

// Qt's error text repeats the signed address (as asked: by name, or at the address judged): the console gets it
// without its query.
QString withoutAddressQuery(QString text, const QNetworkReply *reply, const QUrl &named)
{
    for (const QUrl &asked : {reply->request().url(), reply->url(), named})
        text.replace(asked.toString(), asked.adjusted(QUrl::RemoveQuery).toString());
    return redactUrl(text);
}

} // namespace

// What one download does: its requests (the file, or a playlist and its segments) on one plain client, and the
// temporary file its checked bytes go to. Everything it receives counts against the size bound, whether it was
// written or not (tags passed over, error pages, playlists), and redirects are followed only where the address
// rule lets them go (client/qx_address_check.h).
struct CacheDownloadJob
{
    // The most a playlist's text may take (it is held in memory while it is read).
    static constexpr qint64 kMaxPlaylistBytes = 1024 * 1024;

    explicit CacheDownloadJob(CacheDownload *download) : into(download), file(download->m_partialPath)
    {
        // a download that stops sending is given up, so that it does not hold the file for every later caller
        client.setTransferTimeout(BuildSettings::requestTimeoutMs());
        // one that sends a byte now and then is given up too: every window must bring its share
        const qint64 window = qMax<qint64>(1, BuildSettings::cacheRateWindowSeconds());
        const qint64 least = BuildSettings::cacheMinBytesPerSecond() * window;
        rateWindow.setInterval(std::chrono::seconds(window));
        QObject::connect(&rateWindow, &QTimer::timeout, &rateWindow, [this, window, least]() {
            const qint64 got = receivedAll - receivedAtWindowStart;
            receivedAtWindowStart = receivedAll;
            if (got >= least || !tooSlow.isEmpty())
                return;
            tooSlow = QStringLiteral("the download is too slow: %1 bytes in %2 s, at least %3 expected")
                          .arg(got)
                          .arg(window)
                          .arg(least);
            if (into->m_reply)
                QMetaObject::invokeMethod(into->m_reply.data(), &QNetworkReply::abort, Qt::QueuedConnection);
        });
        rateWindow.start();
    }

    CacheDownload *into;
    QNetworkAccessManager client; // a plain client: no cookies, no token
    QFile file;
    qint64 written = 0;
    qint64 receivedAll = 0; // every byte of every reply of this download
    const qint64 bound = BuildSettings::cacheFileMaxBytes();
    QTimer rateWindow;                // each tick closes a window of the least rate
    qint64 receivedAtWindowStart = 0; // receivedAll when the window began
    QString tooSlow;                  // why the download was given up for its rate

    QString tooLarge() const
    {
        const qint64 mib = 1024 * 1024;
        return QStringLiteral("the file is larger than the cache takes (%1)")
            .arg(bound >= mib ? QStringLiteral("%1 MiB").arg(bound / mib) : QStringLiteral("%1 bytes").arg(bound));
    }

    // Appends bytes to the temporary file; `announce` hands everything written so far to the readers.
    QString write(const QByteArray &bytes, bool announce)
    {
        if (written + bytes.size() > bound)
            return tooLarge();
        if (!bytes.isEmpty() && file.write(bytes) != bytes.size())
            return QStringLiteral("cannot write the cache file: ") + file.errorString();
        written += bytes.size();
        if (announce && written > into->m_bytes) {
            into->m_bytes = written;
            emit into->grew();
        }
        return {};
    }

    // Takes a piece of a success body: "" to go on, else why the body is given up.
    using Taker = std::function<QString(const QNetworkReply &reply, const QByteArray &piece)>;

    // The most redirects one address may take before it is given up as a loop.
    static constexpr int kMaxRedirects = 5;

    // Fetches one address, handing each piece of a success body to take. "" when the body came whole, else the
    // error. `headLength` receives the announced length as soon as the head is there; `finalUrl` the address the
    // body came from, after redirects. `namedBy` is the address whose body named this one (a playlist), empty for
    // the address the caller gave. Redirects are followed here, one request at a time, each target judged by the
    // address rule and connected to at the address judged (client/qx_address_check.h): no step from https to http,
    // none from a public host into the machine itself or a private network.
    QCoro::Task<QString> get(QUrl url, Taker take, QUrl *finalUrl = nullptr, qint64 *headLength = nullptr,
                             QUrl namedBy = {})
    {
        QUrl current = url;
        QUrl judgedFrom = namedBy; // what named `current`; the caller's own address is not judged
        for (int redirects = 0;; ++redirects) {
            QHostAddress connectTo;
            if (judgedFrom.isValid()) {
                const AddressVerdict verdict = co_await judgeAddress(judgedFrom, current);
                if (into->m_cancelled)
                    co_return QStringLiteral("cancelled");
                if (!verdict.why.isEmpty())
                    co_return (redirects > 0 ? QStringLiteral("a redirect is refused: ")
                                             : QStringLiteral("the address is refused: ")) +
                        verdict.why;
                connectTo = verdict.connectTo;
            }
            if (!tooSlow.isEmpty())
                co_return tooSlow;
            QUrl redirect;
            const QString error = co_await getOnce(current, connectTo, take, headLength, &redirect);
            if (!error.isEmpty() || redirect.isEmpty()) {
                if (finalUrl)
                    *finalUrl = current;
                co_return error;
            }
            const QString scheme = redirect.scheme().toLower();
            if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
                co_return QStringLiteral("a redirect is refused: it is not to an http or https address");
            if (current.scheme().toLower() == QLatin1String("https") && scheme == QLatin1String("http"))
                co_return QStringLiteral("a redirect is refused: it goes from https to http");
            if (redirects >= kMaxRedirects)
                co_return QStringLiteral("too many redirects (more than %1): the address redirects in a loop")
                    .arg(kMaxRedirects);
            judgedFrom = current;
            current = redirect;
        }
    }

    // One request of get(): `url`, sent to `connectTo` when the rule judged an address for it. A redirect's target
    // (resolved against url) goes to *redirect and ends the request with "".
    QCoro::Task<QString> getOnce(QUrl url, QHostAddress connectTo, Taker take, qint64 *headLength, QUrl *redirect)
    {
        QNetworkRequest request = requestTo(url, connectTo);
        // redirects are followed by get(), which judges each target before it is asked for
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        // HTTP/1.1 only: over HTTP/2 Qt grants the server more window as soon as bytes arrive, whatever the reply's
        // read buffer, so a host that speaks it could fill this process however small that buffer is
        request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
        std::unique_ptr<QNetworkReply> reply(client.get(request));
        // the network thread reads ahead only this far: a body refused at its bound stops arriving there, however
        // busy this thread is, instead of piling up until the abort is seen (past it the sender waits on the
        // sockets' own buffers)
        reply->setReadBufferSize(256 * 1024);
        into->m_reply = reply.get();
        QString failure; // why the body was given up while it arrived
        qint64 received = 0;
        qint64 expected = -1;
        bool headed = false;
        const auto onData = [&]() {
            if (into->m_cancelled || !failure.isEmpty())
                return;
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            const bool success = status >= 200 && status < 300;
            if (!headed) {
                headed = true;
                const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
                if (length.isValid() && success) {
                    expected = length.toLongLong();
                    if (headLength)
                        *headLength = expected;
                    if (expected > bound)
                        failure = tooLarge();
                }
            }
            // only a success is the file: an error page or a redirect's body is never played
            const QByteArray piece = reply->isOpen() ? reply->readAll() : QByteArray();
            // what arrives is bounded, kept or not
            receivedAll += piece.size();
            if (failure.isEmpty() && receivedAll > bound)
                failure = tooLarge();
            if (failure.isEmpty() && success && !piece.isEmpty()) {
                received += piece.size();
                failure = take(*reply, piece);
            }
            // not from inside the reply's own signal: the request ends in the next turn of the event loop
            if (!failure.isEmpty())
                QMetaObject::invokeMethod(reply.get(), &QNetworkReply::abort, Qt::QueuedConnection);
        };
        QObject::connect(reply.get(), &QNetworkReply::readyRead, reply.get(), onData);
        if (!reply->isFinished())
            co_await qCoro(reply.get()).waitForFinished(std::chrono::milliseconds(-1));
        if (into->m_cancelled)
            co_return QStringLiteral("cancelled");
        onData();
        into->m_reply = nullptr;
        if (!tooSlow.isEmpty())
            co_return tooSlow;
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (!failure.isEmpty())
            co_return failure;
        const QUrl target = reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
        if (status >= 300 && status < 400 && target.isValid() && !target.isEmpty()) {
            *redirect = url.resolved(target);
            co_return QString();
        }
        const bool cutShort = expected >= 0 && received < expected;
        if (reply->error() != QNetworkReply::NoError &&
            !(cutShort && reply->error() == QNetworkReply::RemoteHostClosedError))
            co_return withoutAddressQuery(reply->errorString(), reply.get(), url);
        if (status < 200 || status >= 300)
            co_return QStringLiteral("status %1").arg(status);
        if (expected >= 0 && received != expected)
            co_return QStringLiteral("the download broke off after %1 of %2 bytes").arg(received).arg(expected);
        co_return QString();
    }

    // The file is the user's own as often as the service's (an attachment): the words name what came, not who sent it.
    static QString notTheFile(const AudioBodyCheck &check)
    {
        return QStringLiteral("not audio: %1").arg(check.reason());
    }

    // The file at url into the temporary file: checked from its first bytes, or made from the playlist it is.
    QCoro::Task<QString> fetchFile(QUrl url)
    {
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
            co_return QStringLiteral("cannot write the cache file: ") + file.errorString();
        std::optional<AudioBodyCheck> check;
        QByteArray held; // the first bytes, while they may still be a playlist
        QByteArray playlist;
        bool isPlaylist = false;
        const auto take = [&](const QNetworkReply &reply, const QByteArray &piece) -> QString {
            if (!check)
                check.emplace(reply.rawHeader("Content-Type"));
            const AudioBodyCheck::Kind kind = check->feed(piece);
            if (kind == AudioBodyCheck::Kind::NotAudio)
                return notTheFile(*check);
            if (kind == AudioBodyCheck::Kind::Playlist) {
                if (!isPlaylist) {
                    isPlaylist = true;
                    into->m_expected = -1; // the file made from it has no announced length
                    playlist = std::exchange(held, {});
                }
                playlist += piece;
                return playlist.size() > kMaxPlaylistBytes ? QStringLiteral("the playlist is larger than 1 MiB")
                                                           : QString();
            }
            held += piece;
            if (check->mayBePlaylist())
                return {};
            return write(std::exchange(held, {}), kind != AudioBodyCheck::Kind::Undecided);
        };
        QUrl finalUrl = url;
        QString error = co_await get(url, take, &finalUrl, &into->m_expected);
        if (!error.isEmpty() || into->m_cancelled)
            co_return error;
        if (!check)
            check.emplace(); // an empty body
        const AudioBodyCheck::Kind kind = check->end();
        if (kind == AudioBodyCheck::Kind::Playlist) {
            into->m_expected = -1;
            co_return co_await fromPlaylist(isPlaylist ? playlist : held, finalUrl, 0);
        }
        if (kind == AudioBodyCheck::Kind::NotAudio)
            co_return notTheFile(*check);
        co_return write(held, true);
    }

    // The segments of a playlist (text, fetched from base) one after the other into the temporary file: MP3 frames,
    // AAC (ADTS) frames or MPEG-TS packets, all of one kind. Each segment's ID3 tags and an MP3 encoder summary frame
    // are left out, so that the whole reads as one file of that kind.
    QCoro::Task<QString> fromPlaylist(QByteArray text, QUrl base, int depth)
    {
        const HlsPlaylist list = parseHlsPlaylist(text, base);
        if (!list.error.isEmpty())
            co_return list.error;
        if (list.isMaster()) {
            if (depth > 0)
                co_return QStringLiteral("this kind of playlist cannot be played here: its variant is a master "
                                         "playlist too");
            QByteArray variant;
            const auto collect = [&variant](const QNetworkReply &, const QByteArray &piece) -> QString {
                variant += piece;
                return variant.size() > kMaxPlaylistBytes ? QStringLiteral("the playlist is larger than 1 MiB")
                                                          : QString();
            };
            QUrl variantUrl = list.variant;
            const QString error = co_await get(list.variant, collect, &variantUrl, nullptr, base);
            if (!error.isEmpty() || into->m_cancelled)
                co_return QStringLiteral("the playlist's variant: ") + error;
            co_return co_await fromPlaylist(variant, variantUrl, depth + 1);
        }
        AudioBodyCheck::Kind kind = AudioBodyCheck::Kind::Undecided; // the kind of the first segment
        for (qsizetype i = 0; i < list.segments.size(); ++i) {
            const QString error = co_await appendSegment(list.segments[i], kind, base);
            if (into->m_cancelled)
                co_return QStringLiteral("cancelled");
            if (!error.isEmpty())
                co_return QStringLiteral("segment %1 of %2: %3").arg(i + 1).arg(list.segments.size()).arg(error);
        }
        co_return QString();
    }

    // One segment's audio onto the end of the temporary file; `kind` is that of the segments before (Undecided for
    // the first), which this one must be too. `namedBy` is the playlist's address.
    QCoro::Task<QString> appendSegment(QUrl url, AudioBodyCheck::Kind &kind, QUrl namedBy)
    {
        AudioBodyCheck check({}, AudioBodyCheck::Accept::Segment);
        QByteArray held;      // the segment's first bytes while undecided, from heldStart on
        qint64 heldStart = 0; // the segment offset of held's first byte
        const auto cannot = [&check, &kind]() {
            const QString what = check.kind() == AudioBodyCheck::Kind::NotAudio
                                     ? check.reason()
                                     : AudioBodyCheck::describe(check.kind()) + QStringLiteral(" after segments of ") +
                                           AudioBodyCheck::describe(kind);
            return QStringLiteral("%1: this kind of playlist cannot be played here").arg(what);
        };
        // the segment's audio from its first frame on (past its tags and an encoder summary frame)
        const auto audio = [&check, &held, &heldStart]() {
            return held.mid(qMax<qint64>(0, check.framesStart() + check.summaryFrameLength() - heldStart));
        };
        const auto decided = [&]() -> QString {
            if (kind == AudioBodyCheck::Kind::Undecided)
                kind = check.kind();
            if (check.kind() != kind)
                return cannot();
            return write(audio(), true);
        };
        const auto take = [&](const QNetworkReply &, const QByteArray &piece) -> QString {
            if (AudioBodyCheck::isAudio(check.kind()))
                return write(piece, true);
            const AudioBodyCheck::Kind now = check.feed(piece);
            if (now == AudioBodyCheck::Kind::NotAudio)
                return cannot();
            held += piece;
            // tags passed over need not be kept
            const qint64 drop = qBound<qint64>(0, check.skippedBefore() - heldStart, held.size());
            held.remove(0, drop);
            heldStart += drop;
            if (now == AudioBodyCheck::Kind::Undecided)
                return {};
            return decided();
        };
        const QString error = co_await get(url, take, nullptr, nullptr, namedBy);
        if (!error.isEmpty() || AudioBodyCheck::isAudio(check.kind()))
            co_return error;
        if (!AudioBodyCheck::isAudio(check.end()))
            co_return cannot();
        co_return decided();
    }
};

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

    // Ends a download at once: its request is aborted and its temporary file removed; its holders are told by
    // tellEnded() (after the caller has done its work, so that one who opens the file again starts afresh).
    static bool cancel(CacheDownload *download)
    {
        if (download->m_finished)
            return false;
        download->m_cancelled = true;
        download->m_finished = true;
        download->m_error = QStringLiteral("cancelled");
        if (!download->m_partialPath.isEmpty())
            QFile::remove(download->m_partialPath);
        // later: aborting now would end the request inside this call, under whoever called it
        if (download->m_reply)
            QMetaObject::invokeMethod(download->m_reply.data(), &QNetworkReply::abort, Qt::QueuedConnection);
        return true;
    }
    static void tellEnded(CacheDownload *download) { emit download->finished(); }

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
        // a name of its own, so that a download that was cancelled never touches the file of a later one
        into->m_partialPath =
            path + QStringLiteral(".%1.part").arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
        CacheDownloadJob job(into);
        QString error = co_await job.fetchFile(QUrl::fromEncoded(url.toUtf8(), QUrl::TolerantMode));
        if (into->m_cancelled)
            co_return QStringLiteral("cancelled");
        job.file.close();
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
    QString extension = match.hasMatch() ? match.captured(1).toLower() : QString();
    // a playlist is kept as the one MP3 made of its segments
    if (extension == QLatin1String("m3u8") || extension == QLatin1String("m3u"))
        extension = QStringLiteral("mp3");
    return dir + QLatin1Char('/') + hash + (extension.isEmpty() ? QString() : QLatin1Char('.') + extension);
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
        if (filesize < 1 || existing.size() >= filesize) {
            // a copy kept before the cache checked what it keeps may be an error page: it is fetched again
            if (AudioBodyCheck::isAudio(AudioBodyCheck::checkFile(path)))
                return {path, {}, {}};
            qWarning().noquote() << "audio cache: the kept copy is not audio, fetching it again:" +
                                        redactUrl(withoutQuery(url));
        }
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
    QList<QSharedPointer<CacheDownload>> ended;
    for (const QWeakPointer<CacheDownload> &weak : std::exchange(running(), {}))
        if (const QSharedPointer<CacheDownload> download = weak.toStrongRef())
            if (CacheDownloadRunner::cancel(download.data()))
                ended << download;
    if (const QString dir = cacheDir(); !dir.isEmpty()) {
        QDir folder(dir);
        for (const QString &name : folder.entryList(QDir::Files | QDir::Hidden | QDir::System))
            folder.remove(name);
    }
    for (const QSharedPointer<CacheDownload> &download : ended)
        CacheDownloadRunner::tellEnded(download.data());
}
