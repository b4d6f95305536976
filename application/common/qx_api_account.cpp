// Account, session and payment endpoints of Tovik_API.
#include "common/credential_store.h"
#include "common/qx_api.h"
#include "common/qx_json.h"
#include "common/qx_redact.h"

#include <QDebug>

// Callers set accessToken first, as this stores the members as they stand. Host and scheme go to
// the preferences, the token to the credential store.
void Tovik_API::saveSession()
{
    // not awaited: the writes complete on their own
    CredentialStore::write(QStringLiteral("accessToken"), accessToken);
    if (prefs) {
        prefs->setValue(QStringLiteral("domain"), host);
        prefs->setValue(QStringLiteral("protocol"), scheme);
    }
}

QCoro::Task<bool> Tovik_API::checkuser()
{
    // The client may be destroyed during the request; self is then null, and the coroutine must
    // end without touching a member.
    QPointer<Tovik_API> self(this);
    const auto reply = co_await getObject(QStringLiteral("/user"));
    if (!self || !reply)
        co_return false;
    // The whole reply becomes the user record even when it carries no token, so a record that is
    // not null does not by itself mean that someone is signed in.
    userRecord = *reply;
    avatarUrl = scheme + QStringLiteral("://") + host + jStr(*reply, "userimg");
    const Json *token = jFind(*reply, "access_token");
    if (!token || !token->is_string()) {
        qInfo().noquote() << "checkuser: not signed in -" << jStr(*reply, "msg");
        co_return false;
    }
    accessToken = toQ(token->get<std::string>());
    saveSession();
    // The new token is in place before this request, which sends it. After the wait only the local
    // reply is read, so no second check of self is needed.
    co_await getuseroption();
    co_return replyOk(*reply);
}

QCoro::Task<> Tovik_API::getuseroption()
{
    QPointer<Tovik_API> self(this);
    const auto reply = co_await getObject(QStringLiteral("/getuseroption"));
    if (!self || !reply || !replyOk(*reply))
        co_return;
    const Json *data = jFind(*reply, "data");
    // On any failure the options held so far stay as they are; they are replaced only by an
    // object.
    if (!data || !data->is_object()) {
        qWarning() << "getuseroption: the reply carries no options";
        co_return;
    }
    userOptions = *data;
    qInfo().noquote() << "user options:" << toQ(userOptions.dump());
    // Fills in the option only when the service left it out; a value it sent is kept.
    if (!userOptions.contains("recognitionwithspeaker"))
        userOptions["recognitionwithspeaker"] = false;
}

QCoro::Task<QString> Tovik_API::getAccessTokenfromCode(QString code, QString state, bool app)
{
    QPointer<Tovik_API> self(this);
    const QString path = app ? QStringLiteral("/login_app_code") : QStringLiteral("/login_page_code");
    const ApiParams params{{QStringLiteral("code"), code}, {QStringLiteral("state"), state}};
    // Sent without an access token, as this call is what obtains one.
    const auto reply = co_await getObject(path, params, false);
    if (!self || !reply || !replyOk(*reply))
        co_return QString();
    const Json *token = jFind(*reply, "access_token");
    // An empty token counts as a failure, because the empty string is what callers receive when
    // the login did not succeed.
    if (!token || !token->is_string() || token->get<std::string>().empty()) {
        qWarning() << "login: the reply carries no access token";
        co_return QString();
    }
    accessToken = toQ(token->get<std::string>());
    saveSession();
    co_return QString(accessToken); // a copy: QCoro's return_value moves from lvalues
}

QCoro::Task<bool> Tovik_API::logout(QString pushtoken, QString pushplatform)
{
    QPointer<Tovik_API> self(this);
    std::optional<Json> reply;
    // One request is made either way: with a push token, /setpushtoken carries it and its platform
    // in place of the call to /logout.
    if (pushtoken.isEmpty()) {
        reply = co_await getObject(QStringLiteral("/logout"));
    } else {
        const ApiParams params{{QStringLiteral("pushtoken"), pushtoken}, {QStringLiteral("pushplatform"), pushplatform}};
        reply = co_await getObject(QStringLiteral("/setpushtoken"), params);
    }
    // A refused or failed request leaves the stored token and host untouched.
    if (!self || !reply || !replyOk(*reply))
        co_return false;
    // the token in memory stays; only the stored one is emptied
    CredentialStore::remove(isBackendMode ? QStringLiteral("backend_accessToken") : QStringLiteral("accessToken"));
    if (prefs)
        prefs->remove(QStringLiteral("domain"));
    co_return true;
}

QCoro::Task<bool> Tovik_API::userlogin(QString username, QString password, QString captcha_key, QString captcha_text)
{
    QPointer<Tovik_API> self(this);
    Json body = Json::object();
    body["username"] = toStd(username);
    body["password"] = toStd(password);
    body["captcha_key"] = toStd(captcha_key);
    body["captcha_text"] = toStd(captcha_text);
    const QString url = buildUrl(QStringLiteral("/login"), {}, false);
    qInfo().noquote() << "login:" << redactUrl(url);
    const ApiReply raw = co_await httpPostJson(url, body);
    if (!self)
        co_return false;
    auto reply = parseReply(raw, redactUrl(url));
    // Valid JSON that is no object, such as an array, is dropped here, so that keepMessage()
    // treats it like a failed request.
    if (reply && !reply->is_object())
        reply.reset();
    // Runs before the test below, so that the reason for a refused login is already in msg when
    // the caller sees false.
    keepMessage(reply);
    if (!reply || !replyOk(*reply))
        co_return false;
    userRecord = *reply;
    avatarUrl = scheme + QStringLiteral("://") + host + jStr(*reply, "userimg");
    const Json *token = jFind(*reply, "access_token");
    if (!token || !token->is_string()) {
        // The reply had code 0 but no usable token, so msg is given the same word as for a failed
        // request.
        msg = QStringLiteral("Exception");
        co_return false;
    }
    accessToken = toQ(token->get<std::string>());
    saveSession();
    co_return true;
}

QCoro::Task<bool> Tovik_API::AppleSignCall(Json map)
{
    QPointer<Tovik_API> self(this);
    // The map is sent as the request body without an access token, since the reply is expected to
    // bring one.
    const auto reply = co_await postObject(QStringLiteral("/applesign?"), std::move(map), {}, false);
    if (!self || !reply || !replyOk(*reply))
        co_return false;
    const Json *token = jFind(*reply, "access_token");
    if (!token || !token->is_string())
        co_return false;
    accessToken = toQ(token->get<std::string>());
    co_return true;
}

void Tovik_API::doAgreePrivacy(bool value)
{
    // Without preferences there is nowhere to keep the answer, and the call does nothing.
    if (!prefs)
        return;
    qInfo().noquote() << "set privacy ----------------------------------------------------" << (value ? "true" : "false");
    prefs->setValue(QStringLiteral("agreePrivacy"), value);
}

QCoro::Task<bool> Tovik_API::updatePushToken(QString token, QString devicetype, bool isnew)
{
    Json body = Json::object();
    body["token"] = toStd(token);
    body["devicetype"] = toStd(devicetype);
    body["isnew"] = isnew;
    // Only the local reply is used after this wait, so the client need not be checked for still
    // existing.
    const auto reply = co_await postObject(QStringLiteral("/updatephonetoken"), body);
    co_return reply && replyOk(*reply);
}
