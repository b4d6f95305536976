#pragma once
// Tovik_API: the one client of the cloud service and the holder of the state that pages share (token, scheme and
// host, the user's record and options, the last message from the service, caches of lists, the console's dealer
// choice and flags, and the listener slots through which the home page and the console are called back).
//
// Every request routine is a QCoro task that never throws: it catches everything, prints a diagnostic (with secrets
// redacted) and completes with its failure value. The routines are split by endpoint family over qx_api_*.cpp.
#include <QCoroTask>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QSettings>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>
#include <vector>

using Json = nlohmann::ordered_json;

class QHttpMultiPart;
class QWidget;

// Ordered request parameters: name and (not yet encoded) value.
using ApiParams = std::vector<std::pair<QString, QString>>;

// One finished HTTP exchange.
struct ApiReply
{
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QString errorText;
    int status = 0;
    QByteArray contentType;
    QByteArray body;
    bool transportOk() const { return error == QNetworkReply::NoError && status >= 200 && status < 300; }
};

// Handle on a running stream: cancel() stops the reading at once; no further line is handed on.
class StreamHandle
{
public:
    void cancel();
    bool cancelled() const { return m_cancelled; }
    void attach(QNetworkReply *reply) { m_reply = reply; }

private:
    bool m_cancelled = false;
    QPointer<QNetworkReply> m_reply;
};
using StreamHandlePtr = std::shared_ptr<StreamHandle>;
using StreamLineHandler = std::function<void(const QString &line)>;

class Tovik_API : public QObject
{
    Q_OBJECT
public:
    explicit Tovik_API(const QString &host, QObject *parent = nullptr);
    ~Tovik_API() override;

    // ---- shared state ----------------------------------------------------------------------------------------
    QNetworkAccessManager *dio = nullptr;
    QString accessToken;
    QString privacyText;
    QString msg;
    QSettings *prefs = nullptr;
    std::function<void()> onInit;
    std::function<void()> onODMChange;
    std::function<void()> onOdmRefresh;
    std::function<void(bool ask)> onLogout;
    QString scheme = QStringLiteral("https");
    QString host;
    QString avatarUrl;
    Json userRecord;                    // null while absent
    Json groupList = Json::array();     // ChatGroupRecord rows
    Json chatList = Json::array();      // ChatListEntry rows
    Json orders = Json::array();        // OrderRecord rows
    Json qaList = Json::array();
    Json qaResults = Json::array();
    Json flowList = Json::array();
    Json sharedFlowList = Json::array();
    Json pluginList = Json::array();
    Json sharedPluginList = Json::array();
    Json botList = Json::array();
    Json sharedBotList = Json::array();
    Json models = Json::array();
    Json odmList = Json::array();
    Json topOdmList = Json::array();
    Json roles = Json::array();
    Json priceBaseList = Json::array();
    Json employeeList = Json::array();
    Json benefitsList = Json::array();
    Json permissionTemplate = Json::array();
    Json productTypes = Json::array();
    Json deviceTypes = Json::array();
    Json devicePresets = Json::array();
    Json deviceFlows = Json::array();
    bool agreePrivacy = false;
    Json userOptions;
    Json chatMessages = Json::array();
    Json userList = Json::array();
    qint64 userCount = 0;
    Json deviceList = Json::array();
    qint64 deviceCount = 0;
    Json productionTestList = Json::array();
    qint64 productionTestCount = 0;
    Json odmOrders = Json::array();
    qint64 odmOrderCount = 0;
    Json fileList = Json::array();
    Json devices = Json::array();
    bool topOdmLoaded = false;
    bool isBackendUser = false;
    bool audioLoggedIn = false;
    bool isBackendMode = false;
    Json selectedOdm = Json::object();
    qint64 selectedOdmId = -2;
    Json permittedMenus = Json::array();

    // ---- start ---------------------------------------------------------------------------------------------------
    // The asynchronous start, begun (not awaited) by the constructor.
    QCoro::Task<> init();
    // Waits one second, then calls onInit.
    QCoro::Task<> DoInit();
    // Completes once init() has read the stored values (tests and pages that must not race the start).
    QCoro::Task<> initialized();
    bool isInitialized() const { return m_initialized; }

    // ---- request conventions ---------------------------------------------------------------------------------
    // scheme://host + path + "?" + encoded parameters [+ "&access_token=" + token].
    QString buildUrl(const QString &path, const ApiParams &params = {}, bool withToken = true) const;
    static QString encodeComponent(const QString &value);
    static QString boolText(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

    QCoro::Task<ApiReply> httpGet(QString url);
    QCoro::Task<ApiReply> httpPost(QString url, QByteArray body, QByteArray contentType = "application/json");
    QCoro::Task<ApiReply> httpPostJson(QString url, Json body);
    // Multipart upload; progress reports sent and total bytes.
    QCoro::Task<ApiReply> httpPostMultipart(QString url, QHttpMultiPart *multipart,
                                            std::function<void(qint64, qint64)> onProgress = {});

    // Reads a reply as a stream of lines and hands each to onLine in order. A failure before the first byte, a
    // status outside 200-299, or a break after the stream began hands on failLine once. Returns true when the
    // stream ended normally. A cancelled stream hands on nothing more and returns false.
    QCoro::Task<bool> streamRequest(QNetworkRequest request, QByteArray verb, QByteArray body,
                                    StreamLineHandler onLine, QString failLine, StreamHandlePtr handle = {});

    // Parses a reply as a JSON value; nullopt (with a diagnostic) when it failed in transport or is not JSON.
    static std::optional<Json> parseReply(const ApiReply &reply, const QString &what);
    // The reply test: a JSON object whose `code` is the integer 0.
    static bool replyOk(const Json &reply);
    // GET/POST and parse to an object; nullopt on any failure (network, status, not a JSON object).
    QCoro::Task<std::optional<Json>> getObject(QString path, ApiParams params = {}, bool withToken = true);
    QCoro::Task<std::optional<Json>> postObject(QString path, Json body, ApiParams params = {}, bool withToken = true);
    // The message rule: keep the reply's `msg` on a refusal, "Exception" when the request failed.
    void keepMessage(const std::optional<Json> &reply);

    // Raises the receive time-out of the shared client to 300 s (bot calls and flow runs).
    void raiseReceiveTimeout();
    int receiveTimeoutMs() const { return m_receiveTimeoutMs; }

    // ---- account, session and payment (qx_api_account.cpp) -----------------------------------------------------
    QCoro::Task<bool> checkuser();
    QCoro::Task<> getuseroption();
    QCoro::Task<QString> getAccessTokenfromCode(QString code, QString state, bool app);
    QCoro::Task<bool> logout(QString pushtoken = {}, QString pushplatform = {});
    QCoro::Task<bool> userlogin(QString username, QString password, QString captcha_key, QString captcha_text);
    QCoro::Task<bool> AppleSignCall(Json map);
    void doAgreePrivacy(bool value);
    QCoro::Task<bool> updatePushToken(QString token, QString devicetype, bool isnew);

    // Credential store and preference writes shared by the sign-in routines (not awaited by them).
    void saveSession();
    static QString defaultAvatarUrl(const QString &scheme, const QString &host);
    static Json defaultUserOptions();

signals:
    void initFinished();

private:
    QCoro::Task<ApiReply> finish(QNetworkReply *reply);
    QNetworkRequest makeRequest(const QString &url) const;

    bool m_initialized = false;
    int m_receiveTimeoutMs = 0;
};
