// qx_other: file download and text fetch.
#include "client/bounded_body.h"
#include "client/build_settings.h"
#include "client/qx_api.h"
#include "client/qx_json.h"
#include "client/qx_redact.h"
#include "common/qx_file_picker.h"
#include "common/qx_other.h"

#include <QCoroNetworkReply>
#include <QDebug>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QSaveFile>
#include <QStandardPaths>
#include <chrono>
#include <memory>

namespace {
bool isWebUrl(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() &&
           (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

// Manual on both attributes keeps the request from sending stored cookies and from storing those
// in the reply.
QNetworkRequest plainRequest(const QUrl &url)
{
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    return request;
}

// A GET of a web address on a client of its own: no cookies, the client's receive time-out. nullopt (and a console
// line naming `who`) when the address is not http or https.
struct PlainGet
{
    // The manager must be declared before the reply. Members are destroyed in reverse order, so
    // the reply goes first; the other way round the manager would delete the reply as its child
    // and the second pointer would delete it again.
    std::unique_ptr<QNetworkAccessManager> nam;
    std::unique_ptr<QNetworkReply> reply;
};

std::optional<PlainGet> startPlainGet(const QString &url, const char *who)
{
    // Strict parsing makes a malformed address invalid, where the default mode would try to repair
    // it.
    const QUrl target(url, QUrl::StrictMode);
    if (!isWebUrl(target)) {
        qWarning().noquote() << who << "not a web address:" << redactUrl(url);
        return std::nullopt;
    }
    PlainGet get;
    get.nam = std::make_unique<QNetworkAccessManager>();
    get.nam->setCookieJar(nullptr);
    // a silent server ends the fetch after the client's receive time-out
    get.nam->setTransferTimeout(BuildSettings::requestTimeoutMs());
    get.reply.reset(get.nam->get(plainRequest(target)));
    return get;
}
} // namespace

// Works from the last path part inwards: "C:\docs\.a:b.txt" is cut to ".a:b.txt", loses its colon
// and then its leading dot, and gives "ab.txt". A proposal of "docs/.." loses both dots, is left
// empty and becomes "download".
QString safeDownloadName(const QString &proposed)
{
    QString name = proposed;
    // the last part of a path, whichever separator it uses
    const int cut = qMax(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
    if (cut >= 0)
        name = name.mid(cut + 1);
    QString clean;
    clean.reserve(name.size());
    for (const QChar ch : std::as_const(name)) {
        // A colon could mark a drive or a stream name on Windows, so it is dropped along with
        // control characters.
        if (ch.category() == QChar::Other_Control || ch == QLatin1Char(':') || ch == QChar(0x7F))
            continue;
        clean.append(ch);
    }
    clean = clean.trimmed();
    // no hidden or parent-folder names
    while (clean.startsWith(QLatin1Char('.')))
        clean.remove(0, 1);
    if (clean.isEmpty())
        clean = QStringLiteral("download");
    return clean;
}

// The address and path are checked before the file is opened. After that, a failure leaves the
// QSaveFile uncommitted, so a file already at that path keeps its old content.
QCoro::Task<bool> downloadFileTo(QString url, QString path)
{
    const QUrl target(url, QUrl::StrictMode);
    if (!isWebUrl(target)) {
        qWarning().noquote() << "downloadFile: refusing a non-web address" << redactUrl(url);
        co_return false;
    }
    if (path.isEmpty())
        co_return false;
    try {
        auto file = std::make_unique<QSaveFile>(path);
        if (!file->open(QIODevice::WriteOnly)) {
            qWarning().noquote() << "downloadFile: cannot write" << path << file->errorString();
            co_return false;
        }
        auto nam = std::make_unique<QNetworkAccessManager>();
        nam->setCookieJar(nullptr);
        QNetworkReply *reply = nam->get(plainRequest(target));
        // The lambdas below refer to these locals, which live in the coroutine's frame and so
        // outlast the wait for the reply.
        bool writeFailed = false;
        int lastPercent = -1;
        QSaveFile *out = file.get();
        // Each chunk goes to the file as it arrives, so the whole body is not held in memory. A
        // short write is only noted here, and the outcome is decided after the reply ends.
        QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, out, &writeFailed]() {
            const QByteArray chunk = reply->readAll();
            if (out->write(chunk) != chunk.size())
                writeFailed = true;
        });
        QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [&lastPercent](qint64 received, qint64 total) {
            // The total is -1 when the server gives no length, and 0 would divide by zero. A line
            // is printed only when the whole percentage changes: 421 of 1000 prints 42%, and 425
            // prints nothing more.
            if (total <= 0)
                return;
            const int percent = int(received * 100 / total);
            if (percent != lastPercent) {
                lastPercent = percent;
                qInfo().noquote() << QStringLiteral("%1%").arg(percent);
            }
        });
        co_await reply;
        // Bytes may still be waiting when the reply finishes, so the rest is written before
        // success is judged.
        const QByteArray rest = reply->readAll();
        if (!rest.isEmpty() && out->write(rest) != rest.size())
            writeFailed = true;
        // The status is 0 when no HTTP answer came, so a failed connection also fails the test for
        // 200.
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const auto error = reply->error();
        const QString errorText = reply->errorString();
        reply->deleteLater();
        if (status != 200 || writeFailed || (error != QNetworkReply::NoError)) {
            qWarning().noquote() << "downloadFile failed:" << status << redactUrl(errorText);
            file->cancelWriting();
            co_return false;
        }
        // The file appears under its final name only here; a failed rename gives false.
        co_return file->commit();
    } catch (const std::exception &e) {
        qWarning() << "downloadFile:" << e.what();
        co_return false;
    }
}

// The cleaned name is only a suggestion to the dialog. The path chosen there is used as it is, and
// an empty one means the user cancelled.
QCoro::Task<bool> downloadFile(QString url, QString defaultName)
{
    const QString title = QStringLiteral("Save");
    const QString suggested = safeDownloadName(defaultName);
    const QString path = co_await QX_FilePicker::saveFile(nullptr, title, suggested);
    if (path.isEmpty())
        co_return false;
    co_return co_await downloadFileTo(url, path);
}

QCoro::Task<std::optional<FetchedText>> fetchTextBody(QString url, qint64 maxBytes, bool *tooLarge, RequestFailure *why)
{
    // The outputs are reset first, so variables a caller uses again do not keep an earlier
    // failure.
    if (tooLarge)
        *tooLarge = false;
    RequestFailure ignored;
    // Binding to a throwaway object when no reason is wanted lets the code below assign it without
    // null checks.
    RequestFailure &failure = why ? *why : ignored;
    failure = {};
    std::optional<PlainGet> get = startPlainGet(url, "GetTextContent:");
    if (!get) {
        failure = RequestFailure{RequestFailure::Kind::NoAnswer, 0, 0, QStringLiteral("not a web address")};
        co_return std::nullopt;
    }
    // The manager and reply stay owned by get in the coroutine's frame, which keeps this pointer
    // valid across the wait.
    QNetworkReply *reply = get->reply.get();
    // a reply past the bound is given up
    if (maxBytes <= 0 || maxBytes > BuildSettings::maxReplyBytes())
        maxBytes = BuildSettings::maxReplyBytes();
    // By now maxBytes is positive and no larger than the client's bound: 0, a negative number or a
    // larger request has become that bound.
    BoundedBody bounded(reply, maxBytes);
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [&bounded]() { bounded.take(); });
    // The wait itself has no time limit (-1); a silent server is ended by the transfer time-out
    // set on the manager.
    if (!reply->isFinished())
        co_await qCoro(reply).waitForFinished(std::chrono::milliseconds(-1));
    // The lambda refers to bounded, which is destroyed before the reply, so it is cut off here.
    // The take() that follows collects what arrived after the last signal.
    reply->disconnect();
    bounded.take();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Tested before the reply's error, so a body past the bound is reported as too large even if
    // the reply also ended with an error.
    if (bounded.tooLarge()) {
        if (tooLarge)
            *tooLarge = true;
        failure = RequestFailure::of(RequestFailure::Kind::TooLarge);
        qWarning().noquote() << "GetTextContent: the reply is larger than" << maxBytes << "bytes:" << redactUrl(url);
        co_return std::nullopt;
    }
    if (reply->error() != QNetworkReply::NoError || status < 200 || status >= 300) {
        // the transport's text names the address: what is told keeps none of its query
        const QString said = redactUrl(reply->errorString());
        qWarning().noquote() << "GetTextContent failed:" << status << said;
        ApiReply raw;
        raw.error = reply->error();
        raw.errorText = said;
        raw.status = status;
        failure = RequestFailure::ofExchange(raw);
        co_return std::nullopt;
    }
    // A substring test on the lowered header also accepts types such as "application/problem+json;
    // charset=utf-8".
    const QByteArray type = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray().toLower();
    co_return FetchedText{bounded.body(), type.contains("json")};
}

// JSON is parsed and written out again, which turns { "a" : 1 } into {"a":1}. For other text,
// bytes that are not valid UTF-8 become replacement characters and do not count as a failure.
std::optional<QString> readFetchedText(const FetchedText &fetched)
{
    if (fetched.json) {
        const Json doc = parseJsonText(fetched.body);
        if (doc.is_discarded()) {
            qWarning() << "GetTextContent: the JSON reply does not parse";
            return std::nullopt;
        }
        return toQ(doc.dump());
    }
    return QString::fromUtf8(fetched.body);
}

QCoro::Task<std::optional<QString>> fetchTextContent(QString url, qint64 maxBytes, bool *tooLarge)
{
    const std::optional<FetchedText> fetched = co_await fetchTextBody(std::move(url), maxBytes, tooLarge);
    if (!fetched)
        co_return std::nullopt;
    co_return readFetchedText(*fetched);
}

// Shares the request set-up and the waiting order of fetchTextBody(), but running past maxBytes is
// a normal outcome here: with 1000 asked for, a body of 5000 gives its head with whole false, and
// one of 800 gives everything with whole true.
QCoro::Task<std::optional<TextHead>> fetchTextHead(QString url, qint64 maxBytes)
{
    std::optional<PlainGet> get = startPlainGet(url, "fetchTextHead:");
    if (!get)
        co_return std::nullopt;
    QNetworkReply *reply = get->reply.get();
    // the network layer keeps no more than we will read
    reply->setReadBufferSize(maxBytes);
    BoundedBody bounded(reply, maxBytes, BoundedBody::PastTheBound::KeepTheHead);
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [&bounded]() { bounded.take(); });
    if (!reply->isFinished())
        co_await qCoro(reply).waitForFinished(std::chrono::milliseconds(-1));
    reply->disconnect();
    bounded.take();
    // Tested before the reply's error, because a download stopped on purpose can end with one
    // although its head is what was wanted.
    if (bounded.cut())
        co_return TextHead{std::move(bounded.body()), false};
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError || status < 200 || status >= 300) {
        qWarning().noquote() << "fetchTextHead failed:" << status << redactUrl(reply->errorString());
        co_return std::nullopt;
    }
    co_return TextHead{std::move(bounded.body()), true};
}

// The optional is flattened at the end, so a failure and an empty body look the same to this
// caller.
QCoro::Task<QString> GetTextContent(QString url)
{
    QCoro::Task<std::optional<QString>> fetching = fetchTextContent(url);
    const std::optional<QString> text = co_await fetching;
    co_return text.value_or(QString());
}

void InitMapReturn()
{
    qInfo().noquote() << "not impl";
}
