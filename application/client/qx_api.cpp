/*
 * Starts the client and carries its HTTP traffic to the cloud service. A request goes from
 * buildUrl through makeRequest to the shared network manager, then either to finish, which
 * collects a bounded body that parseReply turns into JSON, or to streamRequest, which hands lines
 * on as they arrive. Both take the session count before they wait and compare it afterwards, so a
 * reply that outlives its session is dropped. Code that resumes after a wait checks a QPointer
 * before it touches the client, because the client may have been destroyed meanwhile.
 */
#include "client/qx_api.h"

#include "client/bounded_body.h"
#include "client/build_settings.h"
#include "client/credential_store.h"
#include "client/line_stream_reader.h"
#include "client/precise_sleep.h"
#include "client/qx_audio_server.h"
#include "client/qx_json.h"
#include "client/qx_redact.h"
#include "client/request_failure.h"
#include "client/session_cookies.h"

#include <QCoroNetworkReply>
#include <QCoroSignal>
#include <QCoroTimer>
#include <QDebug>
#include <QHttpMultiPart>
#include <QTimer>

void StreamHandle::markStarted()
{
    if (m_started)
        return;
    // Set before the callback runs, so that a call to markStarted from inside onStarted does
    // nothing.
    m_started = true;
    if (onStarted)
        onStarted();
}

void StreamHandle::cancel()
{
    // The flag goes first: abort() ends the reply, and the streamRequest waiting on it must
    // already see the cancellation, or it would hand on the failure line.
    m_cancelled = true;
    if (m_reply)
        m_reply->abort();
}

// The order matters. init() runs inside this constructor up to its first wait, which includes
// reading the saved protocol, so the avatar address is built after it, from the scheme that will
// be used. initFinished is also emitted in that stretch, before a caller can connect to it;
// initialized() therefore looks at a flag first.
Tovik_API::Tovik_API(const QString &hostArg, QObject *parent) : QObject(parent)
{
    // 1. start values
    dio = new QNetworkAccessManager(this);
    // no request waits forever on a silent service; bot calls raise this for the client's life, flow runs have 300 s
    // of their own
    m_receiveTimeoutMs = BuildSettings::requestTimeoutMs();
    dio->setTransferTimeout(m_receiveTimeoutMs);
    userRecord = nullptr;
    userOptions = defaultUserOptions();
    audioServer = new AudioServer(this);
    // 2.
    host = hostArg;
    // 3. the asynchronous start; its first step (the cookie jar) runs before the constructor goes on
    init();
    // 4.
    isBackendMode = false;
    // 5.
    avatarUrl = defaultAvatarUrl(scheme, host);
    // 6. the live audio socket reports through the client's own handlers
    audioServer->onError = [this](const QString &error) { errorcallback(error); };
    audioServer->onClose = [this]() { closecallback(); };
    audioServer->onData = [this](int type, int flags, const QByteArray &payload) {
        datacallback(type, flags, payload);
    };
    audioServer->onConnect = [this](bool connected) { connectcallback(connected); };
}

Tovik_API::~Tovik_API() = default;

QString Tovik_API::defaultAvatarUrl(const QString &scheme, const QString &host)
{
    return scheme + QStringLiteral("://") + host + QStringLiteral("/img/user.png");
}

Json Tovik_API::defaultUserOptions()
{
    Json o = Json::object();
    o["realtimeregnition"] = false;
    o["realtimetranslate"] = false;
    o["cloudregnition"] = true;
    o["recognitionwithspeaker"] = false;
    return o;
}

QCoro::Task<> Tovik_API::init()
{
    QPointer<Tovik_API> self(this);
    // 1. in-memory cookies, those of the session (shared with the client's other network clients)
    dio->setCookieJar(new SessionCookieJar(dio));
    // 2. the preferences store
    prefs = new QSettings(QStringLiteral("Lumora"), QStringLiteral("Lumora"), this);
    // 3. the saved token: asked of the credential store without waiting for it (an unlock prompt may take as long as
    // the user types), so that the preferences and the terms are read meanwhile; taken when the store answers
    restoreSavedSignIn();
    // 4.
    if (prefs->contains(QStringLiteral("protocol")))
        scheme = prefs->value(QStringLiteral("protocol")).toString();
    // 5.
    agreePrivacy = prefs->value(QStringLiteral("agreePrivacy"), false).toBool();
    qInfo().noquote() << QStringLiteral(
                             "read privacy---------------------------------------------------------------------") +
                             (agreePrivacy ? QStringLiteral("true") : QStringLiteral("false"));
    m_initialized = true;
    emit initFinished();
    // 6. the privacy terms, from the maker's web host
    const QString url =
        scheme + QStringLiteral("://") + BuildSettings::privacyTermsHost() + QStringLiteral("/privacy.md");
    // finish() reads the property before it waits, so it has to be set between get() and that
    // call.
    QNetworkReply *fetching = dio->get(makeRequest(url));
    // the terms belong to no user: a log-out neither stops nor drops them
    fetching->setProperty(kOutsideSessions, true);
    const ApiReply reply = co_await finish(fetching);
    if (!self)
        co_return;
    if (reply.transportOk())
        privacyText = QString::fromUtf8(reply.body);
    else
        qWarning().noquote() << "privacy terms could not be fetched:" << reply.errorText;
}

QCoro::Task<> Tovik_API::restoreSavedSignIn()
{
    QPointer<Tovik_API> self(this);
    const QString saved = co_await CredentialStore::read(QStringLiteral("accessToken"));
    if (!self)
        co_return;
    bool restored = false;
    if (prefs->value(kSignedOutKey, false).toBool()) {
        // the user signed out: a token the store still holds is not used, and its removal is tried again
        if (!saved.isEmpty())
            CredentialStore::remove(QStringLiteral("accessToken"));
    } else if (!saved.isEmpty() && accessToken.isEmpty()) {
        // a sign-in made while the store was asked is newer than the saved one and stays
        accessToken = saved;
        restored = true;
    }
    // Set whether or not a token was restored, and before the signal, so that a later
    // savedSignInRead() returns at once instead of waiting for a signal that has already gone out.
    m_savedSignInRead = true;
    emit savedSignInAnswered(restored);
}

QCoro::Task<> Tovik_API::savedSignInRead()
{
    if (!m_savedSignInRead)
        co_await qCoro(this, &Tovik_API::savedSignInAnswered);
}

QCoro::Task<> Tovik_API::initialized()
{
    // The signal comes once. Waiting for it after the flag is set would never end.
    if (!m_initialized)
        co_await qCoro(this, &Tovik_API::initFinished);
}

QCoro::Task<> Tovik_API::DoInit()
{
    QPointer<Tovik_API> self(this);
    co_await preciseSleep(std::chrono::seconds(1));
    if (self && onInit)
        onInit();
}

// ---- request form ------------------------------------------------------------------------------------------------

QString Tovik_API::encodeComponent(const QString &value)
{
    // Encodes the UTF-8 bytes of everything but letters, digits and "-._~", so a value cannot
    // break the query apart: "a b&c" becomes "a%20b%26c". The result is plain ASCII, which is why
    // Latin-1 is enough to read it back.
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

// Only values are encoded; names and the path go in as given. The token is added even when it is
// empty, as "access_token=". Since the address can carry the token, it must pass through redactUrl
// before it is printed.
QString Tovik_API::buildUrl(const QString &path, const ApiParams &params, bool withToken) const
{
    QString url = scheme + QStringLiteral("://") + host + path;
    QStringList pairs;
    for (const auto &[name, value] : params)
        pairs << name + QLatin1Char('=') + encodeComponent(value);
    if (withToken)
        pairs << QStringLiteral("access_token=") + encodeComponent(accessToken);
    // With the single pair q=2, "/x" gives "/x?q=2", "/x?" gives "/x?q=2" and "/x?y=1" gives
    // "/x?y=1&q=2". Without pairs the path stays as it is.
    if (!pairs.isEmpty()) {
        // a path may already carry "?" (and parameters of its own)
        QString joiner = QStringLiteral("?");
        if (path.contains(QLatin1Char('?')))
            joiner =
                path.endsWith(QLatin1Char('?')) || path.endsWith(QLatin1Char('&')) ? QString() : QStringLiteral("&");
        url += joiner + pairs.join(QLatin1Char('&'));
    }
    return url;
}

QNetworkRequest Tovik_API::makeRequest(const QString &url)
{
    // The text is already percent-encoded, so it is read as such; a "%26" inside a value stays
    // encoded and does not turn into a separator.
    QNetworkRequest request(QUrl::fromEncoded(url.toUtf8(), QUrl::TolerantMode));
    allowHttp2(request);
    return request;
}

void Tovik_API::allowHttp2(QNetworkRequest &request)
{
    // HTTP/2 where the service offers it: negotiated over TLS, so many streams share one connection and a few
    // stalled answers cannot use up the connections of the host; plain HTTP stays on 1.1 (no upgrade attempts)
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute,
                         request.url().scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0);
}

// Takes over the reply and deletes it on every way out. The session count and the property are
// read before the wait, because they describe the moment the request started.
QCoro::Task<ApiReply> Tovik_API::finish(QNetworkReply *reply)
{
    QPointer<Tovik_API> self(this);
    const quint64 session = m_session;
    const bool outsideSessions = reply->property(kOutsideSessions).toBool();
    // Disconnecting comes before the delayed deletion: the readyRead handler refers to a local of
    // this coroutine and must not run once the coroutine has ended.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> owner(reply, [](QNetworkReply *r) {
        r->disconnect();
        r->deleteLater();
    });
    // the body is taken as it arrives, so that a reply past the bound is given up before it fills the memory
    const qint64 maxBytes = BuildSettings::maxReplyBytes();
    BoundedBody bounded(reply, maxBytes);
    connect(reply, &QNetworkReply::readyRead, reply, [&bounded]() { bounded.take(); });
    // A reply that has already finished sends no second signal, so it is not waited for. The wait
    // has no limit of its own; the manager's transfer time-out is what ends a silent request.
    if (!reply->isFinished())
        co_await qCoro(reply).waitForFinished(std::chrono::milliseconds(-1));
    if (!self || (session != m_session && !outsideSessions))
        co_return endedSessionReply();
    // Takes what is still unread. For a reply that was finished on entry, no readyRead handler has
    // run here, so this is the call that reads the body.
    bounded.take();
    co_return bounded.finished();
}

ApiReply Tovik_API::endedSessionReply()
{
    // The status stays 0 and an error is set, so transportOk() is false and parseReply gives
    // nullopt, as for a broken connection.
    ApiReply dropped;
    dropped.error = QNetworkReply::OperationCanceledError;
    dropped.errorText = QStringLiteral("the session ended");
    return dropped;
}

QCoro::Task<ApiReply> Tovik_API::httpGet(QString url)
{
    co_return co_await finish(dio->get(makeRequest(url)));
}

QCoro::Task<ApiReply> Tovik_API::httpPost(QString url, QByteArray body, QByteArray contentType)
{
    QNetworkRequest request = makeRequest(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    co_return co_await finish(dio->post(request, body));
}

QCoro::Task<ApiReply> Tovik_API::httpPostJson(QString url, Json body)
{
    // (named values only: GCC 12 mishandles temporaries made inside a co_await expression)
    const QByteArray payload = QByteArray::fromStdString(body.dump());
    const QByteArray contentType("application/json");
    co_return co_await httpPost(url, payload, contentType);
}

QCoro::Task<ApiReply> Tovik_API::httpPostMultipart(QString url, QHttpMultiPart *multipart,
                                                   std::function<void(qint64, qint64)> onProgress)
{
    QNetworkReply *reply = dio->post(makeRequest(url), multipart);
    // The reply now owns the multipart, which must live as long as the upload reads from it. The
    // caller must not delete it.
    multipart->setParent(reply);
    // Qt's numbers are passed on as they come; the total is -1 when the size is not known.
    if (onProgress)
        connect(reply, &QNetworkReply::uploadProgress, reply,
                [onProgress](qint64 sent, qint64 total) { onProgress(sent, total); });
    co_return co_await finish(reply);
}

// Ends in one of three ways: a normal end returns true; a failure or a passed bound hands on
// failLine after whatever lines were already delivered and returns false; a dropped stream hands
// on nothing more and returns false. Each of these paths calls markStarted(), so that whoever
// waits for the start is released even when no headers came.
QCoro::Task<bool> Tovik_API::streamRequest(QNetworkRequest request, QByteArray verb, QByteArray body,
                                           StreamLineHandler onLine, QString failLine, StreamHandlePtr handle)
{
    if (!handle)
        handle = std::make_shared<StreamHandle>();
    QPointer<Tovik_API> self(this);
    const quint64 session = m_session;
    // a stream of a session that has ended hands on nothing more, as if cancelled
    const auto dropped = [&]() { return handle->cancelled() || !self || session != m_session; };
    allowHttp2(request);
    // JSON is assumed only for a request that has a body and whose caller set no content type.
    if (!body.isEmpty() && !request.header(QNetworkRequest::ContentTypeHeader).isValid())
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
    QNetworkReply *reply = dio->sendCustomRequest(request, verb, body);
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> owner(reply, [](QNetworkReply *r) {
        r->disconnect();
        r->deleteLater();
    });
    handle->attach(reply);

    LineStreamReader reader(
        [&](const QString &line) {
            if (!dropped())
                onLine(line);
        },
        BuildSettings::maxStreamLineBytes());
    const qint64 maxBytes = BuildSettings::maxReplyBytes();
    bool tooLarge = false;
    bool statusOk = true;
    // A reply without a status yet counts as fine, so that a missing status is not taken for a
    // refusal; the network error decides in that case.
    auto statusIsOk = [reply]() {
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        return !status.isValid() || (status.toInt() >= 200 && status.toInt() < 300);
    };
    connect(reply, &QNetworkReply::metaDataChanged, reply, [handle]() { handle->markStarted(); });
    connect(reply, &QNetworkReply::readyRead, reply, [&]() {
        // The body of a refused request is left unread, so an error page never reaches onLine as
        // if it were lines of the answer.
        if (!statusIsOk()) {
            statusOk = false;
            return;
        }
        if (dropped() || tooLarge)
            return;
        reader.feed(reply->readAll());
        // A bound of 0 or less means the whole reply is not limited. Passing the bound is turned
        // into the reader's overflow, so that an overlong reply and an overlong line share the
        // handling below.
        if (maxBytes > 0 && reader.bytesSeen() > maxBytes)
            reader.overflow();
        if (reader.overflowed()) {
            // an endless line or reply: stop reading it and free what was kept
            tooLarge = true;
            // tooLarge is set before this call because abort() can finish the reply at once, and
            // the code after the wait reads the flag.
            reply->abort();
        }
    });
    if (!reply->isFinished())
        co_await qCoro(reply).waitForFinished(std::chrono::milliseconds(-1));
    if (dropped()) {
        handle->markStarted();
        co_return false;
    }
    // Asked again here because a refusal with an empty body, such as a bare 404, may bring no
    // readyRead to notice it.
    statusOk = statusOk && statusIsOk();
    // Tested before the reply's error: the abort above leaves an error too, and the log would then
    // report an ordinary failure.
    if (tooLarge) {
        qWarning().noquote() << "stream given up, a line or the reply passed its bound:"
                             << redactUrl(request.url().toString());
        onLine(failLine);
        handle->markStarted();
        co_return false;
    }
    if (reply->error() == QNetworkReply::NoError && statusOk) {
        // Bytes left unread at the end can still pass the line bound, so the overflow is tested
        // once more before finish() is called.
        reader.feed(reply->readAll());
        if (reader.overflowed()) {
            qWarning().noquote() << "stream given up, a line passed its bound:" << redactUrl(request.url().toString());
            onLine(failLine);
            handle->markStarted();
            co_return false;
        }
        reader.finish();
        handle->markStarted();
        co_return true;
    }
    // quiet silences the console only; failLine is still handed on. The error text is redacted as
    // well, since Qt's messages can quote the full address.
    if (!handle->quiet)
        qWarning().noquote() << "stream failed:" << redactUrl(request.url().toString())
                             << redactUrl(reply->errorString());
    // What the reader still holds is part of a broken stream, so it is dropped here rather than
    // finished, and failLine is the last thing onLine receives.
    reader.discardPending();
    onLine(failLine);
    handle->markStarted();
    co_return false;
}

// ---- replies -----------------------------------------------------------------------------------------------------

bool Tovik_API::replyIsJson(const ApiReply &reply, const QString &what, bool quiet)
{
    if (!reply.transportOk()) {
        if (!quiet)
            qWarning().noquote() << "request failed:" << what << "status" << reply.status << reply.errorText;
        return false;
    }
    // Looks for "json" anywhere in the type, in either case, so "Application/JSON; charset=utf-8"
    // and "application/problem+json" pass, while a missing type is refused.
    if (!reply.contentType.toLower().contains("json")) {
        if (!quiet)
            qWarning().noquote() << "reply is not JSON:" << what;
        return false;
    }
    return true;
}

std::optional<Json> Tovik_API::parseReply(const ApiReply &reply, const QString &what, bool quiet)
{
    if (!replyIsJson(reply, what, quiet))
        return std::nullopt;
    Json parsed = parseJsonText(reply.body);
    // A body that is no JSON comes back as a discarded value. The JSON text "null" is valid and is
    // returned as a null value, which differs from nullopt.
    if (parsed.is_discarded()) {
        if (!quiet)
            qWarning().noquote() << "reply could not be decoded:" << what;
        return std::nullopt;
    }
    return parsed;
}

bool Tovik_API::replyOk(const Json &reply)
{
    const Json *code = jFind(reply, "code");
    // Strict about the type: a code of "0" as text, 0.0 or a missing code is not a success.
    return code && code->is_number_integer() && code->get<long long>() == 0;
}

// A refusal still returns its object: with a code of 5, for instance, the reply is kept so that
// the caller can read its message. Having a reply is therefore no proof of success; replyOk or the
// failure tells.
QCoro::Task<ObjectReply> Tovik_API::fetchObject(QString path, ApiParams params, bool withToken, bool quiet)
{
    const QString url = buildUrl(path, params, withToken);
    const ApiReply raw = co_await httpGet(url);
    ObjectReply out;
    out.reply = parseReply(raw, redactUrl(url), quiet);
    if (out.reply && !out.reply->is_object()) {
        if (!quiet)
            qWarning().noquote() << "reply is not an object:" << redactUrl(url);
        out.reply.reset();
    }
    // Worked out after the object test, so a reply such as a bare list, already reset above, is
    // judged as having no object.
    out.failure = RequestFailure::ofObject(raw, out.reply);
    co_return out;
}

QCoro::Task<std::optional<Json>> Tovik_API::getObject(QString path, ApiParams params, bool withToken, bool quiet)
{
    // The task gets a name before it is awaited for the compiler reason given in httpPostJson.
    QCoro::Task<ObjectReply> fetching = fetchObject(std::move(path), std::move(params), withToken, quiet);
    ObjectReply fetched = co_await fetching;
    co_return std::move(fetched.reply);
}

QCoro::Task<std::optional<Json>> Tovik_API::postObject(QString path, Json body, ApiParams params, bool withToken,
                                                       bool quiet)
{
    const QString url = buildUrl(path, params, withToken);
    const ApiReply reply = co_await httpPostJson(url, std::move(body));
    auto parsed = parseReply(reply, redactUrl(url), quiet);
    if (parsed && !parsed->is_object()) {
        if (!quiet)
            qWarning().noquote() << "reply is not an object:" << redactUrl(url);
        parsed.reset();
    }
    co_return parsed;
}

// A successful reply leaves msg alone, so an older message stays there. Read it only after a
// failure.
void Tovik_API::keepMessage(const std::optional<Json> &reply)
{
    if (!reply)
        msg = QStringLiteral("Exception");
    else if (!replyOk(*reply))
        msg = jStr(*reply, "msg");
}

void Tovik_API::raiseReceiveTimeout()
{
    setReceiveTimeoutMs(300 * 1000);
}

void Tovik_API::setReceiveTimeoutMs(int ms)
{
    // The value is kept beside the manager's so that receiveTimeoutMs() can report it. Requests
    // already running keep the time-out they started with.
    m_receiveTimeoutMs = ms;
    dio->setTransferTimeout(m_receiveTimeoutMs);
}
