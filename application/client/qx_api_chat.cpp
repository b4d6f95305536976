// Chat endpoints of Tovik_API: chats, groups, streamed answers, bot calls and chat completions.
#include "client/list_reply.h"
#include "client/qx_api.h"
#include "client/qx_json.h"
#include "client/qx_redact.h"
#include "client/request_failure.h"

#include <QCoroFuture>
#include <QDebug>
#include <QHttpMultiPart>
#include <QLocale>
#include <QPromise>

namespace {
const QString kChatFailLine = QStringLiteral(R"({"code":-5,"msg":"Exception"})");
const QString kBotFailLine = QStringLiteral(R"({"code":-5,"msg":"Call fail"})");

// The reply's `errcode` is the integer 0 (the two replies that carry errcode in place of code).
bool errcodeOk(const std::optional<Json> &reply)
{
    const Json *code = reply ? jFind(*reply, "errcode") : nullptr;
    return code && code->is_number_integer() && code->get<long long>() == 0;
}
} // namespace

// ---- streams ---------------------------------------------------------------------------------------------------

QCoro::Task<> Tovik_API::startStream(QNetworkRequest request, QByteArray verb, QByteArray body,
                                     StreamLineHandler onLine, QString failLine, StreamHandlePtr handle)
{
    if (!handle)
        handle = std::make_shared<StreamHandle>();
    auto started = std::make_shared<QPromise<void>>();
    started->start();
    handle->onStarted = [started]() { started->finish(); };
    // runs on by itself; it ends with the reply
    streamRequest(std::move(request), std::move(verb), std::move(body), std::move(onLine), std::move(failLine), handle);
    co_await started->future();
}

// Not a coroutine: it hands back startStream's task, whose frame keeps its own copies of every value.
QCoro::Task<> Tovik_API::startJsonStream(const QString &path, const ApiParams &query, const Json &body,
                                         StreamLineHandler onLine, const QString &failLine, StreamHandlePtr handle)
{
    QNetworkRequest request(QUrl::fromEncoded(buildUrl(path, query).toUtf8()));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
    return startStream(std::move(request), QByteArray("POST"), QByteArray::fromStdString(body.dump()),
                       std::move(onLine), failLine, std::move(handle));
}

void Tovik_API::reportUploadProgress(qint64 sent, qint64 total, const std::function<void(double)> &onProgress)
{
    if (total <= 0)
        return;
    const double share = static_cast<double>(sent) / static_cast<double>(total);
    if (onProgress)
        onProgress(share);
    qInfo().noquote() << QStringLiteral("Upload progress: ") + shareText(share) + QStringLiteral("%");
}

QString Tovik_API::shareText(double share)
{
    // the shortest text that reads back as the number, with a decimal point always (1.0, 0.5, 0.25)
    QString text = QString::number(share, 'g', QLocale::FloatingPointShortest);
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
        text += QStringLiteral(".0");
    return text;
}

// ---- chats and groups --------------------------------------------------------------------------------------------

ChatRow ChatRow::fromRow(const Json &row)
{
    ChatRow out;
    out.id = jInt(row, "id", -1);
    out.groupId = jInt(row, "group_id", -1);
    out.name = jStr(row, "chatname");
    return out;
}

QCoro::Task<bool> Tovik_API::getchatlist()
{
    QPointer<Tovik_API> self(this);
    // read off the GUI thread, each row kept as the conversation the chat page files (id, name, group)
    auto chats = std::make_shared<QList<ChatRow>>();
    const RowConversion keep = [chats](Json &item) -> std::optional<Json> {
        chats->push_back(ChatRow::fromRow(item));
        return std::nullopt; // kept above, not as JSON
    };
    QCoro::Task<std::shared_ptr<ListReply>> loading =
        getRows(this, &chatList, QStringLiteral("/chatlist"), ApiParams{}, nullptr, RowKind::Objects, keep);
    const std::shared_ptr<ListReply> read = co_await loading;
    if (!self)
        co_return false;
    if (read->superseded) // a newer download of the list was asked for: it holds the list now
        co_return !read->failure.failed();
    if (!read->reply || !read->listFound)
        co_return false;
    // the list grew in place row by row (its rows are relocatable); the room it has not used costs no memory until
    // it is written, and squeezing would copy the whole list once more on this thread
    // the rows replaced are freed on a worker (a long list takes a while to free)
    destroyInWorker(std::exchange(chatList, std::move(*chats)));
    co_return true;
}

QCoro::Task<bool> Tovik_API::getgrouplist()
{
    QPointer<Tovik_API> self(this);
    const auto reply = co_await getObject(QStringLiteral("/grouplist"));
    if (!self || !reply)
        co_return false;
    if (!replyOk(*reply)) {
        groupList = Json::array();
        co_return true;
    }
    // an accepted reply without its list is no list: the folders stay as they were
    const Json *list = jFind(*reply, "grouplist");
    if (!list || !list->is_array())
        co_return false;
    groupList = *list;
    co_return true;
}

QCoro::Task<Loaded> Tovik_API::getchat(qint64 chatid)
{
    QPointer<Tovik_API> self(this);
    const ApiParams query = ApiParams{{QStringLiteral("chatid"), QString::number(chatid)}};
    const QString url = buildUrl(QStringLiteral("/chat"), query);
    const ApiReply raw = co_await httpGet(url);
    if (!self)
        co_return Loaded::failed(RequestFailure::of(RequestFailure::Kind::NoAnswer));
    const std::optional<Json> reply = parseReply(raw, redactUrl(url));
    if (!reply || !reply->is_array()) {
        // the chat comes as a bare list; an object in its place is the service's refusal. Why it failed goes to the
        // page's failure line; the service's last message (msg) is left as it was, like every chat routine's
        RequestFailure failure = RequestFailure::ofExchange(raw);
        if (!failure.failed() && !reply)
            failure = RequestFailure::of(RequestFailure::Kind::NotJson);
        else if (!failure.failed() && reply->is_object() && !replyOk(*reply))
            failure = RequestFailure::ofReply(*reply);
        else if (!failure.failed())
            failure = RequestFailure::of(RequestFailure::Kind::Incomplete);
        co_return Loaded::failed(failure);
    }
    chatMessages = *reply;
    co_return Loaded::success();
}

QCoro::Task<> Tovik_API::sendmessage(QString content, qint64 chatid, QString model, StreamLineHandler onLine,
                                     StreamHandlePtr handle)
{
    Json body = Json::object();
    body["content"] = toStd(content);
    body["chatid"] = chatid;
    body["template_id"] = 0;
    body["role_id"] = 0;
    body["keydata"] = nullptr;
    body["model"] = toStd(model);
    body["qalibrary"] = "";
    if (!handle)
        handle = std::make_shared<StreamHandle>();
    handle->quiet = true; // a failed answer is shown by the page, not printed
    return startJsonStream(QStringLiteral("/chat"), {}, body, std::move(onLine), kChatFailLine, std::move(handle));
}

QCoro::Task<bool> Tovik_API::stopchat(qint64 respid)
{
    const ApiParams query = ApiParams{{QStringLiteral("respid"), QString::number(respid)}};
    const auto reply = co_await getObject(QStringLiteral("/stopchat"), query);
    co_return errcodeOk(reply);
}

QCoro::Task<bool> Tovik_API::delmsg(qint64 msgid)
{
    const ApiParams query = ApiParams{{QStringLiteral("msgid"), QString::number(msgid)}};
    const auto reply = co_await getObject(QStringLiteral("/delmsg"), query);
    co_return errcodeOk(reply);
}

QCoro::Task<bool> Tovik_API::renmaechat(qint64 chatid, QString chatname)
{
    const ApiParams query =
        ApiParams{{QStringLiteral("chatid"), QString::number(chatid)}, {QStringLiteral("chatname"), chatname}};
    co_return co_await getOk(QStringLiteral("/updatechat"), query);
}

QCoro::Task<bool> Tovik_API::delchat(qint64 chatid)
{
    const ApiParams query = ApiParams{{QStringLiteral("chatid"), QString::number(chatid)}};
    co_return co_await getOk(QStringLiteral("/delchat"), query);
}

QCoro::Task<qint64> Tovik_API::addormodifygroup(qint64 group_id, qint64 parent_id, QString group_name)
{
    Json body = Json::object();
    body["group_id"] = group_id;
    body["parent_id"] = parent_id;
    body["group_name"] = toStd(group_name);
    const auto reply = co_await postObject(QStringLiteral("/addgroup"), body);
    if (!reply || !replyOk(*reply))
        co_return -1;
    const Json *id = jFind(*reply, "group_id");
    if (!id || !id->is_number_integer()) {
        qWarning() << "addormodifygroup: the reply carries no group id";
        co_return -1;
    }
    co_return id->get<qint64>();
}

QCoro::Task<bool> Tovik_API::delgroup(qint64 group_id)
{
    const ApiParams query = ApiParams{{QStringLiteral("group_id"), QString::number(group_id)}};
    co_return co_await getOk(QStringLiteral("/delgroup"), query);
}

QCoro::Task<bool> Tovik_API::addchattogroup(qint64 chat_id, qint64 group_id)
{
    const ApiParams query = ApiParams{{QStringLiteral("chat_id"), QString::number(chat_id)},
                                      {QStringLiteral("group_id"), QString::number(group_id)}};
    co_return co_await getOk(QStringLiteral("/addtogroup"), query);
}

QCoro::Task<bool> Tovik_API::addchatlisttogroup(QString chatlist, qint64 group_id)
{
    const ApiParams query =
        ApiParams{{QStringLiteral("chatlist"), chatlist}, {QStringLiteral("group_id"), QString::number(group_id)}};
    co_return co_await getOk(QStringLiteral("/addlisttogroup"), query);
}

// ---- bots and chat completions -----------------------------------------------------------------------------------

QCoro::Task<bool> Tovik_API::clearbotmessages()
{
    co_return co_await getOk(QStringLiteral("/clearbotmessages"));
}

QCoro::Task<> Tovik_API::callbot(qint64 botid, Json body, StreamLineHandler onLine, StreamHandlePtr handle)
{
    raiseReceiveTimeout();
    const ApiParams query{{QStringLiteral("botid"), QString::number(botid)}};
    return startJsonStream(QStringLiteral("/bot"), query, body, std::move(onLine), kBotFailLine, std::move(handle));
}

QCoro::Task<Json> Tovik_API::botuploadfiledata(QString filename, QByteArray bytes,
                                               std::function<void(double)> onProgress)
{
    auto *multipart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    QHttpPart part;
    QString safeName = withoutLineBreaks(filename); // a line break would end the part's header
    safeName.replace(QLatin1Char('"'), QLatin1Char('_'));
    part.setHeader(QNetworkRequest::ContentDispositionHeader,
                   QStringLiteral("form-data; name=\"file\"; filename=\"%1\"").arg(safeName));
    part.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/octet-stream"));
    part.setBody(bytes);
    multipart->append(part);
    const ApiParams query = ApiParams{{QStringLiteral("oss"), QStringLiteral("true")}};
    const QString url = buildUrl(QStringLiteral("/botuploadfile"), query);
    // (named values only: GCC 12 mishandles temporaries made inside a co_await expression; a closure made there,
    // holding a copy of onProgress, would be destroyed twice)
    const std::function<void(qint64, qint64)> progress = [onProgress](qint64 sent, qint64 total) {
        reportUploadProgress(sent, total, onProgress);
    };
    const ApiReply raw = co_await httpPostMultipart(url, multipart, progress);
    const auto reply = parseReply(raw, redactUrl(url));
    if (!reply || !replyOk(*reply))
        co_return Json::object();
    co_return jObject(*reply, "files");
}

QCoro::Task<> Tovik_API::sendmessagetoServer(Json messages, Json meta, StreamLineHandler onLine)
{
    Json body = Json::object();
    body["model"] = "qwen72b";
    body["messages"] = messages.is_array() ? messages : Json::array();
    body["temperature"] = 0.8;
    body["max_tokens"] = 1500;
    body["frequency_penalty"] = 0;
    body["presence_penalty"] = 0;
    if (meta.is_object() && !meta.empty())
        body["meta"] = meta;
    return startJsonStream(QStringLiteral("/v1/chat/completions"), {}, body, std::move(onLine), kChatFailLine);
}
