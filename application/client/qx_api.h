#pragma once
// Tovik_API: the one client of the cloud service and the holder of the state that pages share (token, scheme and
// host, the user's record and options, the last message from the service, caches of lists, the console's dealer
// choice and flags, and the listener slots through which the home page and the console are called back).
//
// Every request routine is a QCoro task that never throws: it catches everything, prints a diagnostic (with secrets
// redacted) and completes with its failure value. The routines are split by endpoint family over qx_api_*.cpp.
#include "client/request_failure.h"

#include <QCoroTask>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QSettings>
#include <array>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>
#include <vector>

using Json = nlohmann::ordered_json;

class AudioServer;
class ListClient;
class QHttpMultiPart;
class QWidget;

// Ordered request parameters: name and (not yet encoded) value.
using ApiParams = std::vector<std::pair<QString, QString>>;

// A reply read as a JSON object (or the value a routine takes from it), and why none could be read or the service
// refused it (None when it was accepted).
struct ObjectReply
{
    std::optional<Json> reply;
    RequestFailure failure;
};

// One file of a recordings listing ("/getdevrecordex") as the recording pages keep it: its path and its address, one
// after the other in one UTF-8 buffer (the address as it came), and its size; nothing else of the reply's row is kept.
struct ServiceFile
{
    ServiceFile() = default;
    ServiceFile(const QString &file, QByteArrayView url, qint64 size);

    QString file() const { return QString::fromUtf8(fileBytes()); }
    QByteArrayView fileBytes() const { return QByteArrayView(m_texts.constData(), m_fileEnd); }
    QByteArrayView url() const { return QByteArrayView(m_texts).sliced(m_fileEnd); }
    QString urlText() const { return QString::fromUtf8(url()); }
    qint64 size = 0;

    // A row read as the pages have always read it: `file` and `url` as their text (a number as its digits, anything
    // else empty), `size` as a whole number (a number in a text read, anything else 0).
    static ServiceFile fromRow(const Json &row);

private:
    QByteArray m_texts; // the path, then the address
    qsizetype m_fileEnd = 0;
};
Q_DECLARE_TYPEINFO(ServiceFile, Q_RELOCATABLE_TYPE); // a long list grows in place

// One device of the device list ("/getdevices", rows of cells) as the pages keep it: its number, name and type as
// they came (UTF-8, one after another in one buffer), and its status and battery as last read; nothing else of the
// row is kept (not its key).
struct DeviceRow
{
    QByteArray texts;    // the number, the name and the type one after another
    quint32 idEnd = 0;   // where the number ends in `texts`
    quint32 nameEnd = 0; // where the name ends; the type follows it
    QString status = QStringLiteral("offline");
    QString battery;

    QString id() const { return QString::fromUtf8(texts.constData(), idEnd); }
    QString name() const { return QString::fromUtf8(texts.constData() + idEnd, nameEnd - idEnd); }
    QString devtype() const { return QString::fromUtf8(texts.constData() + nameEnd, texts.size() - nameEnd); }
    // A device of the number, name and type given (status offline, battery unknown).
    static DeviceRow of(QByteArrayView id, QByteArrayView name, QByteArrayView devtype);
    // The device of a row of cells: nullopt when its number, key, name or type is not a text (the row is left out).
    static std::optional<DeviceRow> fromRow(const Json &row);
};
Q_DECLARE_TYPEINFO(DeviceRow, Q_RELOCATABLE_TYPE);

// One conversation of the chat list ("/chatlist") as the chat page keeps it: its id, its name and its group, read as
// the page has always read them (a missing or mistyped id or group as -1, a name that is no text as empty); nothing
// else of the row is kept.
struct ChatRow
{
    qint64 id = -1;
    qint64 groupId = -1;
    QString name;

    static ChatRow fromRow(const Json &row);
};
// a long list grows in place (its text moves with it)
Q_DECLARE_TYPEINFO(ChatRow, Q_RELOCATABLE_TYPE);

// One dealer of the dealer list ("/backend/getodmlist", rows of cells) as the dealer pages keep it: its id and the
// texts its card and detail page show, packed one after another in one UTF-8 buffer; nothing else of the row is kept.
struct DealerRow
{
    // The texts kept, from the cells 1, 2, 3, 4 and 6 of the row.
    enum Text { Name, ContactName, ContactPhone, ContactAddress, Image, TextCount };

    QByteArray texts;                      // the texts one after another
    std::array<quint32, TextCount> ends{}; // where each text ends in `texts`
    qint64 id = -1;                        // cell 0 as a whole number (a number in a text read), else -1
    bool idRead = false;                   // cell 0 was such a number
    bool nameIsText = false;               // cell 1 is a JSON text (not a number shown as its digits)
    bool empty = true;                     // the row has no cells

    // A text as the pages have always shown it: a JSON text as it is, another value as its JSON, nothing for a null
    // or a missing cell.
    QString text(Text which) const;
    static DealerRow fromRow(const Json &row);
};

// A row of a long list kept compact: its values packed one after another in one UTF-8 buffer, a text as it came and
// another value as its JSON. Each end in `ends` carries the value's kind in its two top bits (a reply is far below
// the 1 GB that leaves for the offsets).
struct PackedValues
{
    enum Kind : quint32 { Null = 0, Text = 1, Other = 2 };

    // Appends `value` to `texts` and gives the end to keep for it.
    static quint32 append(QByteArray &texts, const Json &value);
    static Kind kind(quint32 end) { return Kind(end >> 30); }
    static quint32 offset(quint32 end) { return end & 0x3fffffffu; }
    // The value between the ends `from` (0 for the first) and `to`: as it came, as the pages have always read it
    // (a text as it is, a number or a truth value as its text, anything else empty), or as shown on a card (a text
    // as it is, another value as its JSON, "null" for a null).
    static Json value(const QByteArray &texts, quint32 from, quint32 to);
    static QString text(const QByteArray &texts, quint32 from, quint32 to);
    static QString shown(const QByteArray &texts, quint32 from, quint32 to);
};

// One flow of a flow list ("/flowlist") as the flow pages keep it: its seven members packed in one buffer (see
// PackedValues); nothing else of the row is kept.
struct FlowRow
{
    enum Member { Id, Name, CallId, Content, Alias, Type, Description, MemberCount };

    QByteArray texts;
    std::array<quint32, MemberCount> ends{};

    Json value(Member which) const;
    QString text(Member which) const;         // as jStr reads the member
    QString shown(Member which) const;        // a text as it is, another value as its JSON
    QByteArrayView bytes(Member which) const; // the packed bytes (a text's UTF-8, another value's JSON)
    // The row as the object it stood for: the seven members in this order, a missing one as null.
    Json record() const;
    static FlowRow fromRow(const Json &row);
    static QList<FlowRow> listOf(const Json &rows); // the object rows of a JSON list
};
using FlowList = QList<FlowRow>;

// One knowledge base of the list ("/qalist") as its pages keep it: its id, its title and its document names packed in
// one buffer (see PackedValues); nothing else of the row is kept.
struct KnowledgeBaseRow
{
    QByteArray texts;
    std::vector<quint32> ends; // id, title, then one per document

    Json id() const;
    qint64 idNumber(qint64 fallback = -1) const; // as jInt reads it
    QString title() const;                       // as jStr reads it
    qsizetype documentCount() const { return ends.size() > 2 ? qsizetype(ends.size() - 2) : 0; }
    QString documentName(qsizetype i) const; // a text as it is, another value as its JSON
    Json documents() const;
    // The row as the object it stood for: id, qatitle and filelist (the decoded list).
    Json record() const;
    // From an object with those members (`filelist` already a list; a missing member as null, another as empty).
    static KnowledgeBaseRow fromRecord(const Json &record);
    static QList<KnowledgeBaseRow> listOf(const Json &records);
};
using KnowledgeBaseList = QList<KnowledgeBaseRow>;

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
    // A failure is handed on as the failure line without a console line (chat answers).
    bool quiet = false;
    // Called once, when the reply's headers have arrived or the request has ended, whichever comes first.
    std::function<void()> onStarted;
    void markStarted();

private:
    bool m_cancelled = false;
    bool m_started = false;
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
    Json userRecord;                // null while absent
    Json groupList = Json::array(); // ChatGroupRecord rows
    QList<ChatRow> chatList;        // shared, never copied: a page may hold it while a worker reads it
    Json orders = Json::array();    // OrderRecord rows
    KnowledgeBaseList qaList;       // shared, never copied while a worker reads it
    Json qaResults = Json::array();
    FlowList flowList;
    FlowList sharedFlowList;
    Json pluginList = Json::array();
    Json sharedPluginList = Json::array();
    Json botList = Json::array();
    Json sharedBotList = Json::array();
    Json models = Json::array();
    QList<DealerRow> odmList; // shared, never copied: a page may hold it while a worker reads it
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
    QList<ServiceFile> fileList; // shared, never copied: a page may hold it while a worker reads it
    QList<DeviceRow> devices;    // shared, never copied: a page reads it where it stands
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
    // Completes once init() has read the preferences (tests and pages that must not race the start). The saved
    // sign-in is not part of it: the credential store is asked alongside and may take as long as its unlock prompt.
    QCoro::Task<> initialized();
    bool isInitialized() const { return m_initialized; }
    // Completes once the credential store answered for the saved sign-in (or went away); never while it does not
    // answer.
    QCoro::Task<> savedSignInRead();
    bool isSavedSignInRead() const { return m_savedSignInRead; }

    // ---- the session ----------------------------------------------------------------------------------------------
    // Sessions are counted: log-out (account cancellation ends with one) ends the session, and with it everything
    // still running for it. A request takes the count when it starts; a reply that comes back after its session
    // ended is dropped: the routine completes with its failure value, so nothing of it is written into the client's
    // lists, handed to a listener or a stream's handler, shown or cached.
    quint64 session() const { return m_session; }
    bool isCurrentSession(quint64 session) const { return session == m_session; }
    // Ends the session of the signed-in user, first the count, then what it held: the token and the user's record
    // and options, every list, the console's state and dealer choice, the live audio connection, a running summary,
    // the session's cookies (every client's) and the audio file cache with its downloads; then every request still
    // running for it is aborted. The stored tokens are logout's to remove.
    void endSession();
    // A reply property: the request belongs to no session (the privacy terms), so the end of one leaves it running.
    static constexpr char kOutsideSessions[] = "lumoraOutsideSessions";

    // ---- request conventions ---------------------------------------------------------------------------------
    // scheme://host + path + "?" + encoded parameters [+ "&access_token=" + token].
    QString buildUrl(const QString &path, const ApiParams &params = {}, bool withToken = true) const;
    static QString encodeComponent(const QString &value);
    static QString boolText(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

    // HTTP/2 allowed where it is negotiated (https).
    static void allowHttp2(QNetworkRequest &request);
    // The request for `url` as every request of the client is made.
    static QNetworkRequest makeRequest(const QString &url);
    QCoro::Task<ApiReply> httpGet(QString url);
    QCoro::Task<ApiReply> httpPost(QString url, QByteArray body, QByteArray contentType = "application/json");
    QCoro::Task<ApiReply> httpPostJson(QString url, Json body);
    // Multipart upload; progress reports sent and total bytes.
    QCoro::Task<ApiReply> httpPostMultipart(QString url, QHttpMultiPart *multipart,
                                            std::function<void(qint64, qint64)> onProgress = {});

    // Reads a reply as a stream of lines and hands each to onLine in order. A failure before the first byte, a
    // status outside 200-299, or a break after the stream began hands on failLine once. Returns true when the
    // stream ended normally. A cancelled stream hands on nothing more and returns false.
    QCoro::Task<bool> streamRequest(QNetworkRequest request, QByteArray verb, QByteArray body, StreamLineHandler onLine,
                                    QString failLine, StreamHandlePtr handle = {});

    // The reply arrived (no transport failure, a status of 200-299) and says it is JSON; else false with a console
    // line naming `what` (none when `quiet`).
    static bool replyIsJson(const ApiReply &reply, const QString &what, bool quiet = false);
    // Parses a reply as a JSON value; nullopt (with a diagnostic) when it failed in transport or is not JSON.
    // `quiet`: no console line (the routines that fail quietly).
    static std::optional<Json> parseReply(const ApiReply &reply, const QString &what, bool quiet = false);
    // The client that downloads long lists on a thread of its own (client/list_reply.h); made at first use.
    ListClient *listClient();
    // The reply test: a JSON object whose `code` is the integer 0.
    static bool replyOk(const Json &reply);
    // GET and parse to an object, with why none could be read or the service refused (RequestFailure::ofObject).
    QCoro::Task<ObjectReply> fetchObject(QString path, ApiParams params = {}, bool withToken = true,
                                         bool quiet = false);
    // GET/POST and parse to an object; nullopt on any failure (network, status, not a JSON object).
    QCoro::Task<std::optional<Json>> getObject(QString path, ApiParams params = {}, bool withToken = true,
                                               bool quiet = false);
    QCoro::Task<std::optional<Json>> postObject(QString path, Json body, ApiParams params = {}, bool withToken = true,
                                                bool quiet = false);
    // The message rule: keep the reply's `msg` on a refusal, "Exception" when the request failed.
    void keepMessage(const std::optional<Json> &reply);

    // Raises the receive time-out of the shared client to 300 s (bot calls; flow runs set their own 300 s).
    void raiseReceiveTimeout();
    // The receive time-out of the requests made from now on (ms).
    void setReceiveTimeoutMs(int ms);
    int receiveTimeoutMs() const { return m_receiveTimeoutMs; }

    // ---- account, session and payment (qx_api_account.cpp) -----------------------------------------------------
    QCoro::Task<bool> checkuser();
    QCoro::Task<> getuseroption();
    QCoro::Task<QString> getAccessTokenfromCode(QString code, QString state, bool app);
    // After the service agreed: the session ends (endSession) and the stored tokens are removed (awaited); true when
    // the service agreed. storedTokenRemovalFailed tells whether the credential store kept a token.
    QCoro::Task<bool> logout(QString pushtoken = {}, QString pushplatform = {});
    bool storedTokenRemovalFailed = false;
    static const QString kSignedOutKey;
    QCoro::Task<bool> userlogin(QString username, QString password, QString captcha_key, QString captcha_text);
    QCoro::Task<bool> AppleSignCall(Json map);
    void doAgreePrivacy(bool value);
    QCoro::Task<bool> updatePushToken(QString token, QString devicetype, bool isnew);

    // Credential store and preference writes shared by the sign-in routines (not awaited by them).
    void saveSession();
    static QString defaultAvatarUrl(const QString &scheme, const QString &host);
    static Json defaultUserOptions();

    // ---- account, session and payment, continued (qx_api_account.cpp) ----------------------------------------
    QCoro::Task<bool> setuseroption();
    QCoro::Task<bool> registerUser(QString email, QString nickname, QString password, QString code);
    QCoro::Task<bool> sendEmailCode(QString email);
    QCoro::Task<bool> CheckUserRegExists(QString email);
    QCoro::Task<bool> deleteuserclouddata();
    QCoro::Task<bool> deleteuserdbdata();
    QCoro::Task<> checkbackenduser();
    QCoro::Task<Loaded> switchtobackend();
    QCoro::Task<bool> swithtonormaluser(QString token);
    QCoro::Task<Loaded> gettoplevelodmlist();
    // `user` "null" leaves the parameter out.
    QCoro::Task<Json> getallbenefits(QString user);
    QCoro::Task<bool> getorderlist();
    QCoro::Task<Json> get_pay_info(qint64 productid, QString devid);
    QCoro::Task<Json> wechat_pay(Json payInfo);
    QCoro::Task<bool> checkorders(QString order_number);

    // Record helpers shared by the endpoint families: any JSON value (objects and bare lists), and the reply test
    // of a GET or a JSON POST (false on any failure).
    QCoro::Task<std::optional<Json>> getValue(QString path, ApiParams params = {}, bool withToken = true);
    QCoro::Task<bool> getOk(QString path, ApiParams params = {}, bool withToken = true);
    QCoro::Task<bool> postOk(QString path, Json body, ApiParams params = {}, bool withToken = true);

    // ---- chat and streamed replies (qx_api_chat.cpp) ----------------------------------------------------------
    QCoro::Task<bool> getchatlist();
    QCoro::Task<bool> getgrouplist();
    QCoro::Task<Loaded> getchat(qint64 chatid);
    // Completes once the answer is being read; its lines reach onLine afterwards, in order. `handle` (optional)
    // lets the caller abort the reading (Stop, leaving the page).
    QCoro::Task<> sendmessage(QString content, qint64 chatid, QString model, StreamLineHandler onLine,
                              StreamHandlePtr handle = {});
    QCoro::Task<bool> stopchat(qint64 respid);
    QCoro::Task<bool> delmsg(qint64 msgid);
    QCoro::Task<bool> renmaechat(qint64 chatid, QString chatname);
    QCoro::Task<bool> delchat(qint64 chatid);
    QCoro::Task<qint64> addormodifygroup(qint64 group_id, qint64 parent_id, QString group_name);
    QCoro::Task<bool> delgroup(qint64 group_id);
    QCoro::Task<bool> addchattogroup(qint64 chat_id, qint64 group_id);
    QCoro::Task<bool> addchatlisttogroup(QString chatlist, qint64 group_id);
    QCoro::Task<bool> clearbotmessages();
    QCoro::Task<> callbot(qint64 botid, Json body, StreamLineHandler onLine, StreamHandlePtr handle = {});
    QCoro::Task<Json> botuploadfiledata(QString filename, QByteArray bytes, std::function<void(double)> onProgress);
    QCoro::Task<> sendmessagetoServer(Json messages, Json meta, StreamLineHandler onLine);
    // Starts a streamed request without waiting for its end; completes once the reply's headers have arrived
    // (or the request has failed, in which case failLine has reached onLine).
    QCoro::Task<> startStream(QNetworkRequest request, QByteArray verb, QByteArray body, StreamLineHandler onLine,
                              QString failLine, StreamHandlePtr handle = {});
    // startStream for a POST of `body` as JSON to `path` with the query `query` (the token added).
    QCoro::Task<> startJsonStream(const QString &path, const ApiParams &query, const Json &body,
                                  StreamLineHandler onLine, const QString &failLine, StreamHandlePtr handle = {});
    // Progress printing shared by the uploads: hands the share sent to onProgress and prints it.
    static void reportUploadProgress(qint64 sent, qint64 total, const std::function<void(double)> &onProgress);
    // A file name for a multipart header: carriage returns and line feeds dropped.
    static QString withoutLineBreaks(QString name)
    {
        name.remove(QLatin1Char('\r'));
        name.remove(QLatin1Char('\n'));
        return name;
    }
    // A share as the progress line writes it: "1.0", "0.5".
    static QString shareText(double share);

    // ---- devices, recordings and summaries (qx_api_device.cpp) ------------------------------------------------
    QCoro::Task<Loaded> getdevices();
    QCoro::Task<Json> getdevinfo(QString devid);
    QCoro::Task<Json> addDevice(QString devid, QString devdesc, QString devtype);
    QCoro::Task<Json> delDevice(QString devid);
    QCoro::Task<QString> checkFota(QString devid, QString devtype);
    QCoro::Task<bool> requestFota(QString devid, QString otapath);
    QCoro::Task<Loaded> getDeviceFlow(QString devtype);
    // A page that shows fileList beside another one (the recordings tab, a pen's study history) names itself as
    // `caller`: its newer load replaces its own older ones only, and each finds its own rows (see ListKey).
    QCoro::Task<Loaded> getfilelist(QString devid, QString startfile = {}, int filecount = 100,
                                    const QObject *caller = nullptr);
    QCoro::Task<int> recognition_audio(QString filename, bool recover = false);
    QCoro::Task<bool> delrecordfiles(QStringList names);
    QCoro::Task<bool> setaudiotitle(QString audiofilename, QString title);
    // Streams a summary or translation over a client of its own. True when the reply ended normally; on a failure
    // the -6 "Cancel" (closed connection) or -5 "Exception" line reaches onLine, then one -5 line, and it is false.
    // A stream longer than kMaxSummaryStreamBytes is stopped there: the kSummaryTooLongCode line, then the -5 line.
    // A summary or translation is text people read: far below this. A stream past it is hostile or broken, and would
    // make the page hold and lay out all of it.
    static constexpr qint64 kMaxSummaryStreamBytes = 1024 * 1024;
    static constexpr int kSummaryTooLongCode = -7;
    QCoro::Task<bool> SummaryText(QString texttosummary, QString audiofilename, QString flowname, QString recover,
                                  StreamLineHandler onLine, std::optional<QString> lang = std::nullopt,
                                  std::optional<QString> summaryname = std::nullopt);
    void CancelSummary();
    QCoro::Task<Json> getsummarylist(QString audiofilename);
    QCoro::Task<QString> getsummary(QString audiofilename, QString flowname);
    QCoro::Task<QString> gettranslate(QString audiofilename, QString flowname);
    QCoro::Task<bool> deletesummary(QString audiofilename, QString flowname);
    QCoro::Task<Json> getMicroChatMessage(QString devid, bool last);
    QCoro::Task<bool> sendMicroChatMessage(QString targetimei, QString content, QString type, QByteArray bytes = {});
    // The order of the recordings of all devices: by the second, then the third "/"-part of `file`; a `file` with
    // fewer than three parts is left out with a console line.
    static bool sortFileList(QList<ServiceFile> &list);
    // "/getsummary" and "/gettranslate": the saved text of a file and flow (message rule applies).
    QCoro::Task<QString> fetchSummaryFile(QString path, QString audiofilename, QString flowname);

    QPointer<QNetworkAccessManager> summaryClient;
    QPointer<QNetworkReply> summaryRequest;
    std::shared_ptr<bool> summaryDone; // set to true when the summary started last has completed

    // ---- live audio socket (qx_audio_server.cpp) --------------------------------------------------------------
    AudioServer *audioServer = nullptr;
    std::function<void(int type, int flags, const QByteArray &payload)> onAudioData;
    std::function<void(bool connected)> onAudioConnect;
    std::function<void(const QString &error)> onAudioError;
    std::function<void()> onAudioClose;
    void connectcallback(bool connected);
    void errorcallback(const QString &error);
    void closecallback();
    void datacallback(int type, int flags, const QByteArray &payload);
    // ---- AI Flow: flows, components, models, bots, plugins, knowledge bases (qx_api_aiflow.cpp) ---------------
    // Progress of an upload: the share sent so far, 0.0 to 1.0.
    using UploadProgress = std::function<void(double)>;
    QCoro::Task<Loaded> getflowlist(QString flowtype = {});
    // The held flow list of a type: the shared templates for "SHARED", the own flows for any other type.
    FlowList &flowlist(const QString &flowtype);
    bool checkFlowExists(const QString &name, const QString &flowtype);
    QCoro::Task<bool> updateflow(QString callid, QString name, QString content, QString alias, QString description,
                                 QString flowtype);
    QCoro::Task<bool> deleteflow(QString callid);
    QCoro::Task<bool> checkFlowAliasExists(QString alias);
    QCoro::Task<Json> callflow(QString callid, QString method, Json parameters);
    // Streams the debug run's lines to onLine; on a failed request onLine receives {"code":-5,"data":"组件调用失败"}.
    QCoro::Task<> callflowwithdebug(QString callid, QString method, Json parameters, StreamLineHandler onLine);
    QCoro::Task<Json> getcomponentdef();
    QCoro::Task<> getmodels();
    QCoro::Task<Loaded> getbotlist(QString bottype = {});
    QCoro::Task<Json> updatebot(Json bot);
    QCoro::Task<bool> deletebot(qint64 botid);
    QCoro::Task<Json> botuploadfile(QString filename, QString path, UploadProgress onProgress = {});
    QCoro::Task<Loaded> getpluginlist(QString plugintype = {});
    QCoro::Task<bool> updateplugin(Json plugin);
    QCoro::Task<bool> deleteplugin(qint64 id);
    QCoro::Task<Loaded> getqalist();
    // A base's documents, read off the GUI thread into the cells the page shows (client/knowledge_documents.h); none
    // when the request failed or was refused.
    QCoro::Task<std::vector<class KnowledgeDocument>> getqafilelist(qint64 qa_id);
    QCoro::Task<qint64> createqa(QString qalibrary, QString filename, UploadProgress onProgress, QByteArray bytes);
    QCoro::Task<bool> deleteqa(QString qalibrary);
    bool checkQAExists(const QString &qatitle) const;
    QCoro::Task<bool> qaquery(QString query, QString qalibrary);

    // A multipart upload of one file part "file" holding `bytes` under `filename`; progress goes to onProgress and
    // the console. Parses the reply to an object; nullopt on any failure.
    QCoro::Task<std::optional<Json>> uploadFile(QString url, QString filename, QByteArray bytes,
                                                UploadProgress onProgress);

    // ---- back office (qx_api_backend.cpp) ------------------------------------------------------------------------
    QCoro::Task<Loaded> getodmlist();
    QCoro::Task<bool> updateodm(qint64 id, QString compname, QString contactname, QString contactphone,
                                QString contactaddress);
    QCoro::Task<bool> deleteodm(qint64 id);
    QCoro::Task<Json> getmpdata(qint64 odmid);
    QCoro::Task<bool> setmpdata(Json record);
    QCoro::Task<Json> getodmdevicesummary(qint64 odmid);
    // The dashboard's figures (the reply's data, each figure or series in its place), or null and why not.
    QCoro::Task<ObjectReply> getallsummary();
    QCoro::Task<Loaded> getDeviceType();
    QCoro::Task<Loaded> getProductType();
    QCoro::Task<Loaded> getDevicePreset();
    QCoro::Task<bool> updateDevicePreset(qint64 id, qint64 device_type_id, qint64 product_id);
    QCoro::Task<bool> deleteDevicePreset(qint64 id);
    QCoro::Task<Loaded> getBenefitsList();
    QCoro::Task<Json> getBenefitsDetail(qint64 id);
    QCoro::Task<bool> updateBenifits(Json map);
    QCoro::Task<bool> deleteBenefits(qint64 id);
    QCoro::Task<Loaded> getdevicelist(QString idlike, qint64 page);
    QCoro::Task<QString> getDeviceStatus(QString devid);
    QCoro::Task<bool> backend_deletedevice(QString devid, QString devuser);
    QCoro::Task<bool> refreshSim(QString iccid);
    // Stops the SIM card of an ICCID (a refresh starts it again): GET /backend/disablesim?iccid=.
    QCoro::Task<bool> disableSim(QString iccid);
    QCoro::Task<bool> getdeviceorderlist(QString deviceid);
    QCoro::Task<Loaded> getproductiontestlist(QString devtype, qint64 page);
    QCoro::Task<QString> exportproductiontestdevice(QString devtype);
    QCoro::Task<bool> importproductiontestdevice(QString devtype, qint64 odmid);
    QCoro::Task<Json> getimportfilelist(qint64 odmid);
    QCoro::Task<Json> importuploadfile(QString filename, QByteArray bytes, qint64 odmid, QString devtype,
                                       UploadProgress onProgress = {});
    QCoro::Task<Loaded> getuserlist(QString idlike, qint64 page);
    QCoro::Task<Json> getuserdevices(QString user);
    QCoro::Task<bool> getuserorderlist(QString orderuser);
    QCoro::Task<Json> enabledeveloper(QString user);
    QCoro::Task<bool> addusertokens(QString user, qint64 productid, QString devid);
    QCoro::Task<Loaded> getEmployeeList();
    QCoro::Task<bool> updateEmployee(qint64 id, QString login_name, QString desc, QString password, QString user_group,
                                     QString user_permission);
    QCoro::Task<bool> checkEmployeeExist(QString username);
    QCoro::Task<bool> deleteEmployee(qint64 id);
    QCoro::Task<bool> changeEmployeePassword(QString password, QString employee);
    QCoro::Task<Loaded> getuserrole();
    QCoro::Task<bool> updateUserRole(qint64 roleId, QString roleName, QString permissionList, QString displayText);
    QCoro::Task<bool> getpermissiontemplate();
    QCoro::Task<Loaded> getpricebaselist();
    QCoro::Task<bool> updatepricebase(qint64 id, QString model, QString manufacturer, QString sales_unit,
                                      double manufacturer_price, double price_quantity);
    QCoro::Task<Loaded> getodmorders(QString idlike, qint64 page);
    // Look-ups in the lists as last received; no request.
    QString getodmname(qint64 id) const;
    qint64 getproductid(const QString &name) const;
    qint64 getdevicetypeid(const QString &name) const;
    qint64 getproducttypeid(const QString &name) const;

    // ---- app-bar user menu (qx_api_usermenu.cpp) -----------------------------------------------------------------
    // The row at the right of an app bar: the dealer drop-down (console mode, back-office user), the avatar with its
    // menu (showUser) and the light/dark button. Built anew at every build of the page that shows it.
    QWidget *getUserMenu(std::function<void()> onDarkLight, bool showUser, QWidget *parent = nullptr);

signals:
    void initFinished();
    // The credential store answered for the saved sign-in: `restored` when its token is now the client's (nobody
    // signed in meanwhile and the user had not signed out).
    void savedSignInAnswered(bool restored);

private:
    QCoro::Task<ApiReply> finish(QNetworkReply *reply);
    // What a request whose session ended while it ran comes back as: a failure, its body dropped.
    static ApiReply endedSessionReply();

    ListClient *m_listClient = nullptr;
    // Asks the credential store for the saved token; its answer is taken when it comes (init step 3).
    QCoro::Task<> restoreSavedSignIn();

    bool m_initialized = false;
    bool m_savedSignInRead = false;
    int m_receiveTimeoutMs = 0;
    quint64 m_session = 0;
};
