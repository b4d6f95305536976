// Account, session and payment endpoints of Tovik_API.
#include "client/build_settings.h"
#include "client/credential_store.h"
#include "client/list_replaced.h"
#include "client/list_reply.h"
#include "client/qx_api.h"
#include "client/qx_audio_server.h"
#include "client/qx_common_crypto.h"
#include "client/qx_json.h"
#include "client/qx_network_cache.h"
#include "client/qx_redact.h"
#include "client/request_failure.h"
#include "client/session_cookies.h"
#include "client/session_end.h"

#include <QDebug>
#include <algorithm>
#include <chrono>

// Preference set by a log-out and cleared by the next sign-in: while it is set, a stored token is not used.
const QString Tovik_API::kSignedOutKey = QStringLiteral("signedOut");

void Tovik_API::saveSession()
{
    // not awaited: the writes complete on their own (a failed write is printed by the store)
    CredentialStore::write(QStringLiteral("accessToken"), accessToken);
    if (prefs) {
        prefs->remove(kSignedOutKey); // a new sign-in: the stored token counts again
        prefs->setValue(QStringLiteral("domain"), host);
        prefs->setValue(QStringLiteral("protocol"), scheme);
    }
}

QCoro::Task<bool> Tovik_API::checkuser()
{
    QPointer<Tovik_API> self(this);
    const auto reply = co_await getObject(QStringLiteral("/user"));
    if (!self || !reply)
        co_return false;
    userRecord = *reply;
    avatarUrl = scheme + QStringLiteral("://") + host + jStr(*reply, "userimg");
    const Json *token = jFind(*reply, "access_token");
    if (!token || !token->is_string()) {
        qInfo().noquote() << "checkuser: not signed in -" << jStr(*reply, "msg");
        co_return false;
    }
    accessToken = toQ(token->get<std::string>());
    saveSession();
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
    if (!data || !data->is_object()) {
        qWarning() << "getuseroption: the reply carries no options";
        co_return;
    }
    userOptions = *data;
    qInfo().noquote() << "user options:" << toQ(userOptions.dump());
    if (!userOptions.contains("recognitionwithspeaker"))
        userOptions["recognitionwithspeaker"] = false;
}

QCoro::Task<QString> Tovik_API::getAccessTokenfromCode(QString code, QString state, bool app)
{
    QPointer<Tovik_API> self(this);
    const QString path = app ? QStringLiteral("/login_app_code") : QStringLiteral("/login_page_code");
    const ApiParams params{{QStringLiteral("code"), code}, {QStringLiteral("state"), state}};
    const auto reply = co_await getObject(path, params, false);
    if (!self || !reply || !replyOk(*reply))
        co_return QString();
    const Json *token = jFind(*reply, "access_token");
    if (!token || !token->is_string() || token->get<std::string>().empty()) {
        qWarning() << "login: the reply carries no access token";
        co_return QString();
    }
    accessToken = toQ(token->get<std::string>());
    saveSession();
    co_return QString(accessToken); // a copy: QCoro's return_value moves from lvalues
}

void Tovik_API::endSession()
{
    // the count first: whatever of the ended session completes from here on, even while the rest is emptied below,
    // is dropped
    ++m_session;
    // what the user left in memory (the privacy answer stays: it belongs to the computer)
    accessToken.clear();
    msg.clear();
    avatarUrl = defaultAvatarUrl(scheme, host);
    userRecord = nullptr;
    userOptions = defaultUserOptions();
    for (Json *list : {&groupList,        &orders,
                       &qaResults,        &pluginList,
                       &sharedPluginList, &botList,
                       &sharedBotList,    &models,
                       &topOdmList,       &roles,
                       &priceBaseList,    &employeeList,
                       &benefitsList,     &permissionTemplate,
                       &productTypes,     &deviceTypes,
                       &devicePresets,    &deviceFlows,
                       &chatMessages,     &userList,
                       &deviceList,       &productionTestList,
                       &odmOrders,        &permittedMenus})
        *list = Json::array();
    fileList = {};
    devices = {};
    odmList = {};
    qaList = {};
    flowList = {};
    sharedFlowList = {};
    chatList = {};
    userCount = deviceCount = productionTestCount = odmOrderCount = 0;
    topOdmLoaded = false;
    isBackendUser = false;
    isBackendMode = false;
    selectedOdm = Json::object();
    selectedOdmId = -2;
    listReplaced::notify(&topOdmList);
    audioLoggedIn = false;
    if (audioServer)
        audioServer->Disconnect();
    SessionCookieJar::clear();
    // the user's recordings leave the disk, and downloads still running stop
    OssFileCache::clear();
    // what still runs for the ended session is stopped (on the shared client, the summary streams' clients and the
    // list downloads); its replies come back as failures and are dropped
    if (m_listClient)
        m_listClient->abortAll();
    const auto clients = findChildren<QNetworkAccessManager *>(Qt::FindDirectChildrenOnly);
    for (QNetworkAccessManager *client : clients) {
        const auto running = client->findChildren<QNetworkReply *>(Qt::FindDirectChildrenOnly);
        for (QNetworkReply *reply : running)
            if (!reply->property(kOutsideSessions).toBool())
                reply->abort();
    }
    // the pages of the user who left close now, not once the stored tokens are removed
    sessionEnd::notify(this);
}

QCoro::Task<bool> Tovik_API::logout(QString pushtoken, QString pushplatform)
{
    QPointer<Tovik_API> self(this);
    std::optional<Json> reply;
    if (pushtoken.isEmpty()) {
        reply = co_await getObject(QStringLiteral("/logout"));
    } else {
        const ApiParams params{{QStringLiteral("pushtoken"), pushtoken},
                               {QStringLiteral("pushplatform"), pushplatform}};
        reply = co_await getObject(QStringLiteral("/setpushtoken"), params);
    }
    if (!self || !reply || !replyOk(*reply))
        co_return false;
    // Signed out for good: the session ends (nothing of it stays in memory, in a cookie or in the file cache) and
    // both stored tokens (the user's and the console's) are removed. The mark is written first, so that even a
    // removal that fails never signs this user in at the next start; the removal is awaited and its failure kept
    // for the page to tell. The pages leave the user's view at the end of the session, before these awaits.
    endSession();
    if (prefs) {
        prefs->setValue(kSignedOutKey, true);
        prefs->remove(QStringLiteral("domain"));
        prefs->sync();
    }
    const bool userRemoved = co_await CredentialStore::remove(QStringLiteral("accessToken"));
    const bool consoleRemoved = co_await CredentialStore::remove(QStringLiteral("backend_accessToken"));
    if (!self)
        co_return true;
    storedTokenRemovalFailed = !(userRemoved && consoleRemoved);
    if (storedTokenRemovalFailed)
        qWarning().noquote() << "logout: the stored sign-in could not be removed from the credential store";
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
    if (reply && !reply->is_object())
        reply.reset();
    keepMessage(reply);
    if (!reply || !replyOk(*reply))
        co_return false;
    userRecord = *reply;
    avatarUrl = scheme + QStringLiteral("://") + host + jStr(*reply, "userimg");
    const Json *token = jFind(*reply, "access_token");
    if (!token || !token->is_string()) {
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
    if (!prefs)
        return;
    qInfo().noquote() << QStringLiteral("set privacy ----------------------------------------------------") +
                             (value ? QStringLiteral("true") : QStringLiteral("false"));
    prefs->setValue(QStringLiteral("agreePrivacy"), value);
}

QCoro::Task<bool> Tovik_API::updatePushToken(QString token, QString devicetype, bool isnew)
{
    Json body = Json::object();
    body["token"] = toStd(token);
    body["devicetype"] = toStd(devicetype);
    body["isnew"] = isnew;
    const auto reply = co_await postObject(QStringLiteral("/updatephonetoken"), body);
    co_return reply &&replyOk(*reply);
}

// ---- record helpers shared by the endpoint families ----------------------------------------------------------

QCoro::Task<std::optional<Json>> Tovik_API::getValue(QString path, ApiParams params, bool withToken)
{
    const QString url = buildUrl(path, params, withToken);
    const ApiReply reply = co_await httpGet(url);
    co_return parseReply(reply, redactUrl(url));
}

QCoro::Task<bool> Tovik_API::getOk(QString path, ApiParams params, bool withToken)
{
    const auto reply = co_await getObject(path, std::move(params), withToken);
    co_return reply &&replyOk(*reply);
}

QCoro::Task<bool> Tovik_API::postOk(QString path, Json body, ApiParams params, bool withToken)
{
    const auto reply = co_await postObject(path, std::move(body), std::move(params), withToken);
    co_return reply &&replyOk(*reply);
}

// ---- options, registration and account removal -----------------------------------------------------------------

QCoro::Task<bool> Tovik_API::setuseroption()
{
    co_return co_await postOk(QStringLiteral("/setuseroption"), userOptions);
}

QCoro::Task<bool> Tovik_API::registerUser(QString email, QString nickname, QString password, QString code)
{
    QPointer<Tovik_API> self(this);
    const ApiParams params{{QStringLiteral("email"), email},
                           {QStringLiteral("nickname"), nickname},
                           {QStringLiteral("password"), password},
                           {QStringLiteral("code"), code}};
    const auto reply = co_await getObject(QStringLiteral("/registeruser"), params, false);
    if (!self)
        co_return false;
    if (reply && !replyOk(*reply))
        msg = jStr(*reply, "msg");
    co_return reply &&replyOk(*reply);
}

QCoro::Task<bool> Tovik_API::sendEmailCode(QString email)
{
    // the tick: microseconds since the Unix epoch (16 digits for present dates)
    const QString tick = QString::number(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
    const QString sign = encrypt(BuildSettings::emailSignText() + tick, email);
    if (sign.isEmpty()) {
        qWarning() << "sendEmailCode: the request could not be signed";
        co_return false;
    }
    const ApiParams params{
        {QStringLiteral("email"), email}, {QStringLiteral("tick"), tick}, {QStringLiteral("sign"), sign}};
    co_return co_await getOk(QStringLiteral("/sendemailcode"), params, false);
}

QCoro::Task<bool> Tovik_API::CheckUserRegExists(QString email)
{
    const ApiParams query = ApiParams{{QStringLiteral("email"), email}};
    co_return co_await getOk(QStringLiteral("/checkreguserexists"), query, false);
}

QCoro::Task<bool> Tovik_API::deleteuserclouddata()
{
    co_return co_await getOk(QStringLiteral("/deleteuser_clouddata"));
}

QCoro::Task<bool> Tovik_API::deleteuserdbdata()
{
    co_return co_await getOk(QStringLiteral("/deleteuser_dbdata"));
}

// ---- back office switch and dealer list ------------------------------------------------------------------------

QCoro::Task<> Tovik_API::checkbackenduser()
{
    QPointer<Tovik_API> self(this);
    const auto reply = co_await getObject(QStringLiteral("/checkbackenduser"));
    if (!self || !reply)
        co_return;
    isBackendUser = replyOk(*reply);
    selectedOdmId = -1;
    if (isBackendMode)
        co_await gettoplevelodmlist();
}

namespace {

// A token longer than this would be carried on every request; no service token comes near it.
constexpr size_t kMaxTokenBytes = 4096;
// The message a refused token leaves in Tovik_API::msg (the "My" page words it for the user).
const QString kTokenRefused = QStringLiteral("token refused");

// Whether a token from the service may be carried on requests: not empty, at most kMaxTokenBytes, printable ASCII
// without blanks.
bool plausibleToken(const std::string &token)
{
    if (token.empty() || token.size() > kMaxTokenBytes)
        return false;
    // printable ASCII without blanks: what goes into a query parameter as it is
    return std::all_of(token.begin(), token.end(), [](char c) { return c > 0x20 && c < 0x7f; });
}

} // namespace

QCoro::Task<Loaded> Tovik_API::switchtobackend()
{
    QPointer<Tovik_API> self(this);
    QCoro::Task<ObjectReply> asking = fetchObject(QStringLiteral("/backend/switchtobackend"));
    const ObjectReply fetched = co_await asking;
    if (!self)
        co_return Loaded::failed(RequestFailure::of(RequestFailure::Kind::NoAnswer));
    const std::optional<Json> &reply = fetched.reply;
    keepMessage(reply);
    if (fetched.failure.failed())
        co_return Loaded::failed(fetched.failure);
    const Json *token = jFind(*reply, "access_token");
    if (!token || !token->is_string() || token->get<std::string>().empty()) {
        msg = QStringLiteral("Exception");
        co_return Loaded::failed(RequestFailure::of(RequestFailure::Kind::Incomplete));
    }
    if (!plausibleToken(token->get<std::string>())) {
        // it would go out with every console request: refused, the normal token stays in use
        qWarning() << "switchtobackend: the back-office token is refused, it is" << token->get<std::string>().size()
                   << "bytes long or has characters no token has";
        msg = kTokenRefused;
        co_return Loaded::failed(RequestFailure{RequestFailure::Kind::Incomplete, 0, 0, kTokenRefused});
    }
    accessToken = toQ(token->get<std::string>()); // not saved: the normal token stays stored
    co_return Loaded::success();
}

QCoro::Task<bool> Tovik_API::swithtonormaluser(QString token)
{
    QPointer<Tovik_API> self(this);
    accessToken = token;
    const auto reply = co_await getObject(QStringLiteral("/swithtonormaluser"));
    if (!self)
        co_return false;
    keepMessage(reply);
    if (!reply || !replyOk(*reply))
        co_return false;
    const Json *fresh = jFind(*reply, "access_token");
    if (!fresh || !fresh->is_string() || fresh->get<std::string>().empty()) {
        msg = QStringLiteral("Exception");
        co_return false;
    }
    if (!plausibleToken(fresh->get<std::string>())) {
        qWarning() << "swithtonormaluser: the returned token is refused, it is" << fresh->get<std::string>().size()
                   << "bytes long or has characters no token has";
        msg = kTokenRefused;
        co_return false;
    }
    accessToken = toQ(fresh->get<std::string>());
    co_return true;
}

QCoro::Task<Loaded> Tovik_API::gettoplevelodmlist()
{
    if (topOdmLoaded)
        co_return Loaded::success();
    QPointer<Tovik_API> self(this);
    const ApiParams query = ApiParams{{QStringLiteral("odmid"), QStringLiteral("-1")}};
    // The list is read on a worker, row by row, into the drop-down's items (id and name): a long dealer list never
    // lands whole, as one JSON tree, on the GUI thread. A row that cannot be read refuses the whole list, as before.
    auto unreadable = std::make_shared<bool>(false); // written by the one worker that reads the rows
    const RowConversion keep = [unreadable](Json &row) -> std::optional<Json> {
        if (row.size() < 2 || !row[0].is_number_integer()) {
            *unreadable = true;
            return std::nullopt;
        }
        Json item = Json::object();
        item["id"] = row[0];
        item["name"] = row[1].is_string() ? std::move(row[1]) : Json(row[1].dump());
        return item;
    };
    QCoro::Task<std::shared_ptr<ListReply>> reading =
        getRows(this, &topOdmList, QStringLiteral("/backend/getodmlist"), query, "list", RowKind::Cells, keep);
    const std::shared_ptr<ListReply> read = co_await reading;
    if (!self)
        co_return Loaded::failed(RequestFailure::of(RequestFailure::Kind::NoAnswer));
    if (read->superseded) // a newer download of the list was asked for: it holds the list now
        co_return Loaded::of(read->failure);
    // an accepted reply without its list is no empty list: the dealers stay as they were
    if (!read->usable("gettoplevelodmlist:"))
        co_return Loaded::failed(read->failureOf(true));
    if (*unreadable || read->skipped > 0) {
        qWarning() << "gettoplevelodmlist: a dealer row cannot be read";
        listClient()->amend(read->key, RequestFailure::of(RequestFailure::Kind::Incomplete));
        co_return Loaded::failed(RequestFailure::of(RequestFailure::Kind::Incomplete));
    }
    Json none = Json::object();
    none["id"] = -1;
    none["name"] = "No item";
    Json items = std::move(read->rows);
    items.insert(items.begin(), std::move(none));
    destroyInWorker(std::exchange(topOdmList, std::move(items)));
    if (selectedOdm.empty())
        selectedOdm = topOdmList[0];
    topOdmLoaded = true;
    listReplaced::notify(&topOdmList);
    co_return Loaded::success();
}

// ---- benefits, payment and orders --------------------------------------------------------------------------------

QCoro::Task<Json> Tovik_API::getallbenefits(QString user)
{
    ApiParams params;
    if (user != QLatin1String("null"))
        params.push_back({QStringLiteral("user"), user});
    const auto reply = co_await getObject(QStringLiteral("/getallbenefits"), params);
    if (!reply || !replyOk(*reply))
        co_return Json::array();
    const Json *data = jFind(*reply, "data");
    qInfo().noquote() << "benefits:" << (data ? data->type_name() : "absent");
    if (!data || data->is_null() || (data->is_array() && data->empty()))
        co_return Json::array();
    if (!data->is_array()) {
        qWarning() << "getallbenefits: the packages are not a list";
        co_return Json::array();
    }
    for (const Json &item : *data) {
        if (!item.is_object()) {
            qWarning() << "getallbenefits: a package is not a map";
            co_return Json::array();
        }
    }
    co_return *data;
}

QCoro::Task<bool> Tovik_API::getorderlist()
{
    QPointer<Tovik_API> self(this);
    const auto reply = co_await getObject(QStringLiteral("/get_all_orders"));
    if (!self || !reply || !replyOk(*reply))
        co_return false;
    const Json *list = jFind(*reply, "orders");
    if (!list || !list->is_array()) {
        qWarning() << "getorderlist: the reply carries no order list";
        co_return false;
    }
    orders = *list;
    co_return true;
}

QCoro::Task<Json> Tovik_API::get_pay_info(qint64 productid, QString devid)
{
    ApiParams params{{QStringLiteral("productid"), QString::number(productid)},
                     {QStringLiteral("page"), QStringLiteral("PC")}};
    if (!devid.isEmpty())
        params.push_back({QStringLiteral("devid"), devid});
    const auto reply = co_await getObject(QStringLiteral("/new_get_pay_info"), params);
    co_return reply ? *reply : Json::object();
}

QCoro::Task<Json> Tovik_API::wechat_pay(Json payInfo)
{
    const ApiParams query = ApiParams{{QStringLiteral("page"), QStringLiteral("PC")}};
    const auto reply = co_await postObject(QStringLiteral("/wechat_pay"), std::move(payInfo), query, false);
    co_return reply ? *reply : Json::object();
}

QCoro::Task<bool> Tovik_API::checkorders(QString order_number)
{
    const ApiParams query = ApiParams{{QStringLiteral("order_number"), order_number}};
    co_return co_await getOk(QStringLiteral("/checkorders"), query, false);
}
