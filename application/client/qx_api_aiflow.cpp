// AI Flow endpoints of Tovik_API: flows and their runs, component definitions, models, bots, API plugins and
// knowledge bases.
#include "client/cell_rows.h"
#include "client/knowledge_documents.h"
#include "client/list_reply.h"
#include "client/qx_api.h"
#include "client/qx_api_upload.h"
#include "client/qx_json.h"
#include "client/qx_parameter_record.h"
#include "client/qx_redact.h"

#include <QDebug>
#include <QFile>
#include <QHttpMultiPart>
#include <array>
#include <utility>

namespace {

// The members of a flow row, in the order of FlowRow::Member
constexpr std::array<const char *, FlowRow::MemberCount> kFlowKeys{"id",    "name", "callid",     "content",
                                                                   "alias", "type", "description"};

// The comparison is exact and case-sensitive, so "shared" or an empty kind counts as not shared
// and leads to the own list.
bool isShared(const QString &type)
{
    return type == QLatin1String("SHARED");
}

// Bots and plugins: GET `path` with the kind through the list downloads; on code 0 the shared list (kind "SHARED") or
// the own list takes the objects of `data` as they came, read on a worker (a row that is no object is left out with a
// console line). The list replaced is freed on a worker.
QCoro::Task<Loaded> loadKindList(Tovik_API *api, const char *caller, QString path, QString kindName, QString kind,
                                 Json *shared, Json *own)
{
    // The object can be destroyed while the download is awaited. `list` points into it, so nothing
    // may be written through `list` until `self` has been tested.
    QPointer<Tovik_API> self(api);
    const ApiParams params{{kindName, kind}};
    const RowConversion keep = [](Json &row) -> std::optional<Json> { return std::move(row); };
    Json *list = isShared(kind) ? shared : own;
    QCoro::Task<std::shared_ptr<ListReply>> loading = getRows(api, list, path, params, "data", RowKind::Objects, keep);
    const std::shared_ptr<ListReply> read = co_await loading;
    if (!self)
        co_return Loaded::failed(RequestFailure::of(RequestFailure::Kind::NoAnswer));
    if (read->superseded) // a newer download of the list was asked for: it holds the list now
        co_return Loaded::of(read->failure);
    // A failed download returns before the exchange below, so the list keeps the rows it had.
    if (!read->usable(caller))
        co_return Loaded::failed(read->failureOf(true));
    destroyInWorker(std::exchange(*list, std::move(read->rows)));
    co_return Loaded::success();
}

// The value as jStr reads a member holding it.
QString valueText(const Json &value)
{
    const Json holder = Json::object({{"v", value}});
    return jStr(holder, "v");
}

} // namespace

// ---- compact rows --------------------------------------------------------------------------------------------------

quint32 PackedValues::append(QByteArray &texts, const Json &value)
{
    // Text is stored as its bare bytes, without quotes or escapes, and any other value that is not
    // null as its JSON text. Null adds no bytes, so only the kind tells it from an empty text.
    Kind kind = Null;
    if (value.is_string()) {
        const std::string &text = value.get_ref<const std::string &>();
        texts.append(text.data(), qsizetype(text.size()));
        kind = Text;
    } else if (!value.is_null()) {
        texts.append(QByteArray::fromStdString(value.dump()));
        kind = Other;
    }
    // The low 30 bits hold where the value ends in `texts`, the top two its kind, so a row's texts
    // must stay below 2^30 bytes. Appending "abc" to empty texts gives end 3 with kind Text;
    // appending the number 12 next gives end 5 with kind Other.
    return quint32(texts.size()) | (quint32(kind) << 30);
}

// `from` is the packed end of the value before and gives only an offset; the kind comes from `to`,
// because append() stores it with the value's own end. With ends 3 and 5 of kind Other, the bytes
// 3 to 5 are parsed, and "12" becomes the number 12 again.
Json PackedValues::value(const QByteArray &texts, quint32 from, quint32 to)
{
    const char *begin = texts.constData() + offset(from);
    const size_t size = offset(to) - offset(from);
    switch (kind(to)) {
    case Text:
        return Json(std::string(begin, size));
    case Other:
        // Parsing is told not to throw: bytes that are no JSON would give a discarded value
        // instead of an exception.
        return Json::parse(begin, begin + size, nullptr, false);
    case Null:
        break;
    }
    return Json(nullptr);
}

// Text is decoded straight from the bytes. A value of kind Other is parsed first and read through
// jStr, so it comes out as it would from an unpacked row; null gives a null string.
QString PackedValues::text(const QByteArray &texts, quint32 from, quint32 to)
{
    if (kind(to) == Text)
        return QString::fromUtf8(texts.constData() + offset(from), qsizetype(offset(to) - offset(from)));
    return kind(to) == Other ? valueText(value(texts, from, to)) : QString();
}

// Gives the stored bytes as they are: text without quotes, other values as JSON text. Unlike
// text(), it writes null out as "null", so a null and the text "null" look alike here.
QString PackedValues::shown(const QByteArray &texts, quint32 from, quint32 to)
{
    if (kind(to) == Null)
        return QStringLiteral("null");
    return QString::fromUtf8(texts.constData() + offset(from), qsizetype(offset(to) - offset(from)));
}

namespace {

// Where a member of a flow row starts: the end of the one before it.
quint32 startOf(const FlowRow &row, FlowRow::Member which)
{
    // The result may still carry the kind bits of the member before, so it must go through
    // PackedValues::offset() before it is used as a position.
    return which == FlowRow::Id ? 0 : row.ends[size_t(which) - 1];
}

// The rows made of the objects of a JSON list (other values are left out).
template <typename Row> QList<Row> objectRows(const Json &rows, Row (*make)(const Json &))
{
    // A list of an object, the number 3 and another object gives two rows, so positions in the
    // result can differ from those in the JSON. A value that is no array gives an empty list.
    QList<Row> out;
    if (rows.is_array())
        for (const Json &row : rows)
            if (row.is_object())
                out.push_back(make(row));
    return out;
}

} // namespace

Json FlowRow::value(Member which) const
{
    return PackedValues::value(texts, startOf(*this, which), ends[size_t(which)]);
}

QString FlowRow::text(Member which) const
{
    return PackedValues::text(texts, startOf(*this, which), ends[size_t(which)]);
}

// The view points into this row's own texts and is valid only while they are unchanged. It says
// nothing of the kind: the text "12" and the number 12 give the same bytes, and null gives none,
// so a caller that cares must check the kind first.
QByteArrayView FlowRow::bytes(Member which) const
{
    const quint32 from = PackedValues::offset(startOf(*this, which));
    return QByteArrayView(texts).sliced(from, PackedValues::offset(ends[size_t(which)]) - from);
}

QString FlowRow::shown(Member which) const
{
    return PackedValues::shown(texts, startOf(*this, which), ends[size_t(which)]);
}

// Unpacks the row into an object that fromRow() can pack again. All the keys are present, with
// null for a member that the original row lacked.
Json FlowRow::record() const
{
    Json out = Json::object();
    for (size_t i = 0; i < kFlowKeys.size(); ++i)
        out[kFlowKeys[i]] = value(Member(i));
    return out;
}

// Members are appended in the order of kFlowKeys because the end of one is the start of the next.
// For id 7, name "abc" and no callid, the texts begin "7abc" and the first three offsets are 1, 4
// and 4. Members with other keys are dropped.
FlowRow FlowRow::fromRow(const Json &row)
{
    FlowRow out;
    for (size_t i = 0; i < kFlowKeys.size(); ++i) {
        const Json *member = jFind(row, kFlowKeys[i]);
        out.ends[i] = PackedValues::append(out.texts, member ? *member : Json(nullptr));
    }
    // Gives back the spare capacity left by the appends, which would otherwise be held for each
    // row of a long list.
    out.texts.squeeze();
    return out;
}

QList<FlowRow> FlowRow::listOf(const Json &rows)
{
    return objectRows(rows, &FlowRow::fromRow);
}

// ends[0] closes the id, ends[1] the title, and each later entry one document name. A row that was
// default-constructed may have no ends at all, hence the size checks in these readers.
Json KnowledgeBaseRow::id() const
{
    return ends.empty() ? Json(nullptr) : PackedValues::value(texts, 0, ends[0]);
}

// The id is wrapped in an object because jInt reads a member by key; `fallback` is handed on to
// it.
qint64 KnowledgeBaseRow::idNumber(qint64 fallback) const
{
    const Json holder = Json::object({{"id", id()}});
    return jInt(holder, "id", fallback);
}

QString KnowledgeBaseRow::title() const
{
    return ends.size() < 2 ? QString() : PackedValues::text(texts, ends[0], ends[1]);
}

QString KnowledgeBaseRow::documentName(qsizetype i) const
{
    // The check has to come before the casts, since a negative index would turn into a huge
    // unsigned one. Document 0 lies between ends[1] and ends[2], document 1 between ends[2] and
    // ends[3].
    if (i < 0 || i >= documentCount())
        return {};
    return PackedValues::shown(texts, ends[size_t(i) + 1], ends[size_t(i) + 2]);
}

Json KnowledgeBaseRow::documents() const
{
    Json out = Json::array();
    // Starts at 2 to pass over the id and the title; a row with fewer than three ends gives an
    // empty array.
    for (size_t i = 2; i < ends.size(); ++i)
        out.push_back(PackedValues::value(texts, ends[i - 1], ends[i]));
    return out;
}

Json KnowledgeBaseRow::record() const
{
    Json out = Json::object();
    out["id"] = id();
    out["qatitle"] = ends.size() < 2 ? Json(nullptr) : PackedValues::value(texts, ends[0], ends[1]);
    out["filelist"] = documents();
    return out;
}

// For id 4, title "Laws" and the files "a.txt" and "b.txt", the texts are "4Lawsa.txtb.txt" and
// the end offsets 1, 5, 10 and 15; documentName(1) then reads the bytes 10 to 15.
KnowledgeBaseRow KnowledgeBaseRow::fromRecord(const Json &record)
{
    KnowledgeBaseRow out;
    const Json *files = jFind(record, "filelist");
    out.ends.reserve(2 + (files && files->is_array() ? files->size() : 0));
    // Both ends are pushed even when a member is missing, as null, so that the documents begin at
    // index 2 in every packed record.
    for (const char *key : {"id", "qatitle"}) {
        const Json *member = jFind(record, key);
        out.ends.push_back(PackedValues::append(out.texts, member ? *member : Json(nullptr)));
    }
    if (files && files->is_array())
        for (const Json &file : *files)
            out.ends.push_back(PackedValues::append(out.texts, file));
    out.texts.squeeze();
    return out;
}

QList<KnowledgeBaseRow> KnowledgeBaseRow::listOf(const Json &records)
{
    return objectRows(records, &KnowledgeBaseRow::fromRecord);
}

QCoro::Task<std::optional<Json>> Tovik_API::uploadFile(QString url, QString filename, QByteArray bytes,
                                                       UploadProgress onProgress)
{
    auto *multipart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    QHttpPart part = uploadFilePart(filename);
    // The whole file is in memory here, unlike in botuploadfile, which reads from disk.
    part.setBody(bytes);
    multipart->append(part);
    co_return co_await postUploadForm(this, url, multipart, std::move(onProgress));
}

// ---- flows ---------------------------------------------------------------------------------------------------------

FlowList &Tovik_API::flowlist(const QString &flowtype)
{
    // Returns the member list itself, not a copy, so callers can replace it or change its rows in
    // place.
    return isShared(flowtype) ? sharedFlowList : flowList;
}

QCoro::Task<Loaded> Tovik_API::getflowlist(QString flowtype)
{
    QPointer<Tovik_API> self(this);
    const ApiParams params{{QStringLiteral("flowtype"), flowtype}};
    // each row becomes the flow's seven members, packed, on the worker as it is read: no row is kept as JSON
    auto flows = std::make_shared<FlowList>();
    // Returning nullopt tells getRows to keep no JSON for the row; the result gathers in `flows`
    // instead. The lambda shares ownership of that list, so the worker can still fill it if this
    // object is gone.
    const RowConversion keep = [flows](Json &item) -> std::optional<Json> {
        flows->push_back(FlowRow::fromRow(item));
        return std::nullopt;
    };
    QCoro::Task<std::shared_ptr<ListReply>> loading =
        getRows(this, &flowlist(flowtype), QStringLiteral("/flowlist"), params, "data", RowKind::Objects, keep);
    const std::shared_ptr<ListReply> read = co_await loading;
    if (!self)
        co_return Loaded::failed(RequestFailure::of(RequestFailure::Kind::NoAnswer));
    // This test must come before the exchange: storing these rows would overwrite those of the
    // newer download.
    if (read->superseded) // a newer download of the list was asked for: it holds the list now
        co_return Loaded::of(read->failure);
    if (!read->usable("getflowlist:"))
        co_return Loaded::failed(read->failureOf(true));
    // the rows replaced are freed on a worker (a long list takes a while to free)
    destroyInWorker(std::exchange(flowlist(flowtype), std::move(*flows)));
    // the console shows the first rows, as it shows other lists
    constexpr qsizetype kShown = 20;
    Json head = Json::array();
    for (qsizetype i = 0; i < flowList.size() && i < kShown; ++i)
        head.push_back(flowList[i].record());
    const QString more =
        flowList.size() > kShown ? QStringLiteral(" (%1 rows in all)").arg(flowList.size()) : QString();
    qInfo().noquote() << "flow list:" << consoleRows(head) + more;
    co_return Loaded::success();
}

// Searches only the list already in memory and sends no request, so the answer is as fresh as the
// last getflowlist for that type. The name is converted to UTF-8 once and compared as bytes, which
// avoids decoding a string for each row.
bool Tovik_API::checkFlowExists(const QString &name, const QString &flowtype)
{
    const QByteArray wanted = name.toUtf8();
    // The kind test keeps a name stored as the number 12 from matching the text "12", since their
    // bytes are equal.
    for (const FlowRow &record : flowlist(flowtype))
        if (PackedValues::kind(record.ends[FlowRow::Name]) == PackedValues::Text &&
            record.bytes(FlowRow::Name) == wanted)
            return true;
    return false;
}

// Once the service has accepted the change, the row in memory is changed to match, so the list
// need not be downloaded again. A failed or refused request leaves the list alone.
QCoro::Task<bool> Tovik_API::updateflow(QString callid, QString name, QString content, QString alias,
                                        QString description, QString flowtype)
{
    QPointer<Tovik_API> self(this);
    Json body = Json::object();
    body["callid"] = toStd(callid);
    body["name"] = toStd(name);
    body["content"] = toStd(content);
    body["flowtype"] = toStd(flowtype);
    body["alias"] = toStd(alias);
    body["description"] = toStd(description);
    const auto reply = co_await postObject(QStringLiteral("/updateflow"), body);
    if (!self || !reply || !replyOk(*reply))
        co_return false;
    // The loop does not stop at the first match: each row with this callid is updated. If there is
    // none, the call still returns true, because the service accepted the change.
    for (FlowRow &record : flowlist(flowtype)) {
        if (PackedValues::kind(record.ends[FlowRow::CallId]) != PackedValues::Text ||
            record.text(FlowRow::CallId) != callid)
            continue;
        // A packed member cannot be overwritten in place, as a new length would shift the ends of
        // those after it. The row is therefore unpacked, changed and packed again; its id and
        // callid are carried over.
        Json changed = record.record();
        changed["name"] = body["name"];
        changed["content"] = body["content"];
        changed["alias"] = body["alias"];
        changed["type"] = body["flowtype"];
        changed["description"] = body["description"];
        record = FlowRow::fromRow(changed);
    }
    co_return true;
}

// Only the service is told. The lists in memory keep the row until getflowlist replaces them.
QCoro::Task<bool> Tovik_API::deleteflow(QString callid)
{
    const ApiParams params{{QStringLiteral("callid"), callid}};
    const auto reply = co_await getObject(QStringLiteral("/deleteflow"), params);
    co_return reply &&replyOk(*reply);
}

// Asks the service, whereas checkFlowExists searches the list in memory. False also stands for a
// request that failed, so it does not prove that the alias is free.
QCoro::Task<bool> Tovik_API::checkFlowAliasExists(QString alias)
{
    const ApiParams params{{QStringLiteral("alias"), alias}};
    const auto reply = co_await getObject(QStringLiteral("/checkflowexists"), params, false);
    co_return reply &&replyOk(*reply);
}

namespace {

// A flow run may take minutes before (and between) the pieces of its answer.
constexpr int kFlowRunTimeoutMs = 300 * 1000;

// The address of a flow run: "/flow/<callid>?debug=..", for GET the parameters' query, then the token.
struct FlowRun
{
    // Contains the access token, so it must pass through redactUrl before it goes into a message,
    // as callflow does.
    QString url;
    bool get = false;
};

} // namespace

static FlowRun flowRunUrl(const Tovik_API &api, const QString &callid, const QString &method, const Json &parameters,
                          bool debug)
{
    FlowRun run;
    // The test is exact: anything but "GET" in capitals, even "get", makes the run a POST with a
    // JSON body.
    run.get = method == QLatin1String("GET");
    run.url = api.buildUrl(QStringLiteral("/flow/") + Tovik_API::encodeComponent(callid),
                           {{QStringLiteral("debug"), Tovik_API::boolText(debug)}}, false);
    if (run.get) {
        // The query is logged by itself, before the token is appended to the address, so this line
        // does not print the token added below.
        const QString query = GetParameterGen(parameters);
        qInfo().noquote() << "flow parameters:" << query;
        run.url += query;
    }
    run.url += QStringLiteral("&access_token=") + Tovik_API::encodeComponent(api.accessToken);
    return run;
}

// Gives the reply's `data` object. A failed request, a refusal and a reply without such an object
// all give an empty object, so the caller cannot tell them apart, nor from a run whose data is
// empty.
QCoro::Task<Json> Tovik_API::callflow(QString callid, QString method, Json parameters)
{
    QPointer<Tovik_API> self(this);
    const FlowRun run = flowRunUrl(*this, callid, method, parameters, false);
    QNetworkRequest request = makeRequest(run.url);
    // a run may think for minutes; other requests keep the client's own time-out
    request.setTransferTimeout(kFlowRunTimeoutMs);
    QNetworkReply *sent = nullptr;
    // The parameters travel only once: a GET already has them in the address from flowRunUrl, a
    // POST sends them as its body.
    if (run.get) {
        sent = dio->get(request);
    } else {
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
        sent = dio->post(request, QByteArray::fromStdString(parameters.dump()));
    }
    QCoro::Task<ApiReply> answering = finish(sent);
    const ApiReply raw = co_await answering;
    if (!self)
        co_return Json::object();
    const auto reply = parseReply(raw, redactUrl(run.url));
    if (!reply || !replyOk(*reply))
        co_return Json::object();
    const Json *data = jFind(*reply, "data");
    if (!data || !data->is_object()) {
        qWarning() << "callflow: the reply carries no data object";
        co_return Json::object();
    }
    co_return *data;
}

// The streaming counterpart of callflow: the address is built the same way but with debug on, and
// the output goes to `onLine` line by line instead of being returned as one object.
QCoro::Task<> Tovik_API::callflowwithdebug(QString callid, QString method, Json parameters, StreamLineHandler onLine)
{
    const FlowRun run = flowRunUrl(*this, callid, method, parameters, true);
    // The address is already percent-encoded, so it is parsed as such and its escapes are not
    // encoded a second time. TolerantMode repairs slips such as a stray percent sign instead of
    // rejecting the address.
    QNetworkRequest request(QUrl::fromEncoded(run.url.toUtf8(), QUrl::TolerantMode));
    request.setTransferTimeout(kFlowRunTimeoutMs);
    QByteArray body;
    QByteArray verb("GET");
    if (!run.get) {
        verb = "POST";
        body = QByteArray::fromStdString(parameters.dump());
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
    }
    // completes once the stream is being read (as a chat answer does); the lines follow
    const QString failLine = QStringLiteral("{\"code\":-5,\"data\":\"组件调用失败\"}");
    co_await startStream(std::move(request), std::move(verb), std::move(body), std::move(onLine), failLine);
}

// A failed request and a refusal both give an empty array, so the caller can loop over the result
// without a check.
QCoro::Task<Json> Tovik_API::getcomponentdef()
{
    const auto reply = co_await getObject(QStringLiteral("/getcomponentdef"));
    if (!reply || !replyOk(*reply))
        co_return Json::array();
    co_return jArray(*reply, "data");
}

QCoro::Task<> Tovik_API::getmodels()
{
    QPointer<Tovik_API> self(this);
    const auto reply = co_await getObject(QStringLiteral("/v1/models"));
    if (!self || !reply)
        co_return;
    // The reply's code is not consulted here: an array under `data` is what counts. Without one,
    // `models` keeps its former value.
    const Json *data = jFind(*reply, "data");
    if (data && data->is_array())
        models = *data;
}

// ---- bots ----------------------------------------------------------------------------------------------------------

QCoro::Task<Loaded> Tovik_API::getbotlist(QString bottype)
{
    // Both lists are passed, and loadKindList picks one by the kind. This method is no coroutine
    // itself; it hands on the task of that call.
    return loadKindList(this, "getbotlist:", QStringLiteral("/botlist"), QStringLiteral("bottype"), bottype,
                        &sharedBotList, &botList);
}

// The result has three forms: an empty object when there was no usable reply, `result` false when
// the service refused, and `result` true when it accepted. In the last two `id` is present too,
// null if the reply had none.
QCoro::Task<Json> Tovik_API::updatebot(Json bot)
{
    const auto reply = co_await postObject(QStringLiteral("/updatebot"), std::move(bot));
    if (!reply)
        co_return Json::object();
    Json out = Json::object();
    out["result"] = replyOk(*reply);
    const Json *id = jFind(*reply, "id");
    out["id"] = id ? *id : Json(nullptr);
    co_return out;
}

// As with deleteflow, the lists in memory are not touched; getbotlist has to be called for the row
// to go.
QCoro::Task<bool> Tovik_API::deletebot(qint64 botid)
{
    const ApiParams params{{QStringLiteral("botid"), QString::number(botid)}};
    const auto reply = co_await getObject(QStringLiteral("/deletebot"), params);
    co_return reply &&replyOk(*reply);
}

QCoro::Task<Json> Tovik_API::botuploadfile(QString filename, QString path, UploadProgress onProgress)
{
    // streamed from disk: the file is never held whole, and a FIFO or a device is refused without a wait
    const QString url = buildUrl(QStringLiteral("/botuploadfile"), {{QStringLiteral("oss"), boolText(false)}});
    const auto reply = co_await uploadFileFromDisk(this, url, filename, path, std::move(onProgress));
    if (!reply || !replyOk(*reply))
        co_return Json::object();
    co_return jObject(*reply, "files");
}

// ---- plugins -------------------------------------------------------------------------------------------------------

QCoro::Task<Loaded> Tovik_API::getpluginlist(QString plugintype)
{
    return loadKindList(this, "getpluginlist:", QStringLiteral("/pluginlist"), QStringLiteral("plugintype"), plugintype,
                        &sharedPluginList, &pluginList);
}

QCoro::Task<bool> Tovik_API::updateplugin(Json plugin)
{
    QPointer<Tovik_API> self(this);
    const auto reply = co_await postObject(QStringLiteral("/updateplugin"), std::move(plugin));
    // `msg` belongs to this object, so it may be written only after this test.
    if (!self)
        co_return false;
    // only a failed request keeps a message; a refusal leaves it as it was
    if (!reply)
        msg = QStringLiteral("Exception");
    co_return reply &&replyOk(*reply);
}

QCoro::Task<bool> Tovik_API::deleteplugin(qint64 id)
{
    const ApiParams params{{QStringLiteral("id"), QString::number(id)}};
    const auto reply = co_await getObject(QStringLiteral("/deleteplugin"), params);
    co_return reply &&replyOk(*reply);
}

// ---- knowledge bases -----------------------------------------------------------------------------------------------

QCoro::Task<Loaded> Tovik_API::getqalist()
{
    QPointer<Tovik_API> self(this);
    // A row whose document list cannot be read ends the list there: the rows before it are kept, and the load fails.
    // Each row is packed on the worker as it is read (KnowledgeBaseRow): no row is kept as JSON.
    auto unreadable = std::make_shared<QString>();
    auto bases = std::make_shared<KnowledgeBaseList>();
    const RowConversion toRecord = [unreadable, bases](Json &item) -> std::optional<Json> {
        // Once a row has failed, the later ones are skipped, which is what makes the list end
        // there. This relies on the rows being converted in order.
        if (!unreadable->isNull())
            return std::nullopt;
        Json record = Json::object();
        // The members are moved out of `item`, which is fine because the row is not kept after the
        // conversion.
        auto found = item.find("id");
        record["id"] = found != item.end() ? std::move(*found) : Json(nullptr);
        found = item.find("qatitle");
        record["qatitle"] = found != item.end() ? std::move(*found) : Json(nullptr);
        // the service sends the document names as the JSON text of a list
        const Json *files = jFind(item, "filelist");
        // The text "[\"a.txt\"]" is parsed into a list and a real array is moved over. A missing
        // member, null or a number becomes a discarded value, which fails the array test below
        // just as text holding some other JSON does.
        Json decoded = files && files->is_string()  ? parseJsonText(files->get_ref<const std::string &>())
                       : files && files->is_array() ? std::move(item["filelist"])
                                                    : Json(Json::value_t::discarded);
        if (!decoded.is_array()) {
            *unreadable = jStr(record, "qatitle");
            return std::nullopt;
        }
        record["filelist"] = std::move(decoded);
        bases->push_back(KnowledgeBaseRow::fromRecord(record));
        return std::nullopt;
    };
    QCoro::Task<std::shared_ptr<ListReply>> loading =
        getRows(this, &qaList, QStringLiteral("/qalist"), ApiParams{}, "qa_list", RowKind::Objects, toRecord);
    const std::shared_ptr<ListReply> read = co_await loading;
    if (!self)
        co_return Loaded::failed(RequestFailure::of(RequestFailure::Kind::NoAnswer));
    if (read->superseded) // a newer download of the list was asked for: it holds the list now
        co_return Loaded::of(read->failure);
    if (!read->usable("getqalist:"))
        co_return Loaded::failed(read->failureOf(true));
    // The swap comes before the check for an unreadable row, so the rows read up to that point are
    // shown even though the load is reported as failed.
    destroyInWorker(std::exchange(qaList, std::move(*bases)));
    if (!unreadable->isNull()) {
        qWarning().noquote() << "getqalist: the document list of" << *unreadable << "cannot be read";
        // The download itself passed usable(), so the list client has no way to know that a row
        // was unreadable. It is told here under the download's key, with the same failure that the
        // caller gets.
        listClient()->amend(read->key, RequestFailure::of(RequestFailure::Kind::Incomplete));
        co_return Loaded::failed(RequestFailure::of(RequestFailure::Kind::Incomplete));
    }
    co_return Loaded::success();
}

// Gives the documents to the caller and keeps none in this object, which is why getRows is passed
// no list. A failed request gives an empty result, the same as a knowledge base without documents.
QCoro::Task<KnowledgeDocuments> Tovik_API::getqafilelist(qint64 qa_id)
{
    QPointer<Tovik_API> self(this);
    const ApiParams params{{QStringLiteral("qa_id"), QString::number(qa_id)}};
    // each row becomes its cells as it is read, on the worker: no row is kept as a parsed object
    auto documents = std::make_shared<KnowledgeDocuments>();
    const RowConversion toCells = [documents](Json &item) -> std::optional<Json> {
        documents->emplace_back(item);
        return std::nullopt;
    };
    QCoro::Task<std::shared_ptr<ListReply>> loading =
        getRows(this, nullptr, QStringLiteral("/qafilelist"), params, "data", RowKind::Objects, toCells);
    const std::shared_ptr<ListReply> read = co_await loading;
    if (!self || !read->usable("getqafilelist:"))
        co_return KnowledgeDocuments();
    // The conversions are over by now, so the rows can be moved out of the shared list instead of
    // copied.
    co_return std::move(*documents);
}

QCoro::Task<qint64> Tovik_API::createqa(QString qalibrary, QString filename, UploadProgress onProgress,
                                        QByteArray bytes)
{
    const QString url = buildUrl(QStringLiteral("/newcreateqa"), {{QStringLiteral("qalibrary"), qalibrary}});
    const auto reply = co_await uploadFile(url, filename, bytes, std::move(onProgress));
    // The reply is passed on unchecked, so createdQaId also decides what is returned when it is
    // missing or a refusal.
    co_return createdQaId(reply);
}

// qaList keeps the row until getqalist is called again.
QCoro::Task<bool> Tovik_API::deleteqa(QString qalibrary)
{
    const ApiParams params{{QStringLiteral("qalibrary"), qalibrary}};
    const auto reply = co_await getObject(QStringLiteral("/deleteqa"), params);
    co_return reply &&replyOk(*reply);
}

// Looks for an exact, case-sensitive title among the rows that getqalist last stored, without a
// request. The size test must come first, since ends[1] does not exist in an empty row; the kind
// test keeps a numeric title 12, which title() could read as text, from matching "12".
bool Tovik_API::checkQAExists(const QString &qatitle) const
{
    for (const KnowledgeBaseRow &record : qaList)
        if (record.ends.size() >= 2 && PackedValues::kind(record.ends[1]) == PackedValues::Text &&
            record.title() == qatitle)
            return true;
    return false;
}

// The hits are left in `qaResults` and the return value only says whether they are new. On false
// the hits of the previous query are still there.
QCoro::Task<bool> Tovik_API::qaquery(QString query, QString qalibrary)
{
    QPointer<Tovik_API> self(this);
    const ApiParams params{{QStringLiteral("qalibrary"), qalibrary}, {QStringLiteral("query"), query}};
    const auto reply = co_await getObject(QStringLiteral("/qaquery"), params);
    if (!self || !reply || !replyOk(*reply))
        co_return false;
    const Json *results = jFind(*reply, "results");
    if (!results || !results->is_array()) {
        qWarning() << "qaquery: the reply carries no results";
        co_return false;
    }
    // Cleared only after the reply has been checked, so a bad reply does not wipe the earlier
    // hits. A reply with an empty list does clear them and counts as success.
    qaResults = Json::array();
    for (const Json &item : *results) {
        const Json metadata = jObject(item, "metadata");
        const QString source = jStr(metadata, "source");
        Json hit = Json::object();
        const Json *content = jFind(item, "page_content");
        hit["page_content"] = content ? *content : Json(nullptr);
        // Keeps what follows the last slash: "docs/a/b.txt" has it at 6, so the name starts at 7
        // and is "b.txt". Without a slash lastIndexOf gives -1, the start is 0 and the whole
        // source is kept.
        hit["filename"] = toStd(source.mid(source.lastIndexOf(QLatin1Char('/')) + 1));
        const Json *score = jFind(metadata, "score");
        hit["score"] = score ? *score : Json(nullptr);
        qaResults.push_back(std::move(hit));
    }
    co_return true;
}
