// Device, recording and summary endpoints of Tovik_API, with the summary stream and the dictionary-pen chat.
#include "client/build_settings.h"
#include "client/line_stream_reader.h"
#include "client/list_reply.h"
#include "client/qx_api.h"
#include "client/qx_json.h"
#include "client/qx_redact.h"
#include "client/session_cookies.h"

#include <QCoroNetworkReply>
#include <QDebug>
#include <QHttpMultiPart>
#include <algorithm>
#include <array>
#include <utility>

namespace {
// marks the summary connection that CancelSummary closed
constexpr char kCancelledByUser[] = "lumoraCancelledByUser";
const QString kSummaryCancelLine = QStringLiteral(R"({"code":-6,"msg":"Cancel"})");
const QString kSummaryFailLine = QStringLiteral(R"({"code":-5,"msg":"Exception"})");
const QString kSummaryTooLongLine = QStringLiteral(R"({"code":-7,"msg":"TooLong"})");

Json failureMap()
{
    Json m = Json::object();
    m["code"] = -999;
    m["msg"] = "Exception";
    return m;
}

// The text of a cell that must be a text; nullopt otherwise.
std::optional<Json> textCell(const Json &row, size_t index)
{
    if (!row.is_array() || index >= row.size() || !row[index].is_string())
        return std::nullopt;
    return row[index];
}
} // namespace

// ---- devices -----------------------------------------------------------------------------------------------------

DeviceRow DeviceRow::of(QByteArrayView id, QByteArrayView name, QByteArrayView devtype)
{
    DeviceRow device;
    device.texts.reserve(id.size() + name.size() + devtype.size());
    device.texts.append(id).append(name).append(devtype);
    device.idEnd = quint32(id.size());
    device.nameEnd = quint32(id.size() + name.size());
    return device;
}

std::optional<DeviceRow> DeviceRow::fromRow(const Json &row)
{
    const auto id = textCell(row, 3), key = textCell(row, 4), name = textCell(row, 2), type = textCell(row, 6);
    if (!id || !key || !name || !type)
        return std::nullopt;
    const auto bytes = [](const Json &text) { return QByteArrayView(text.get_ref<const std::string &>()); };
    DeviceRow device = of(bytes(*id), bytes(*name), bytes(*type));
    return device;
}

QCoro::Task<Loaded> Tovik_API::getdevices()
{
    QPointer<Tovik_API> self(this);
    // the list is read on a worker thread, each row made a device as soon as it is read; only the devices are kept
    auto read = std::make_shared<QList<DeviceRow>>();
    const RowConversion toDevice = [read](Json &row) -> std::optional<Json> {
        if (std::optional<DeviceRow> device = DeviceRow::fromRow(row))
            read->push_back(std::move(*device));
        else // one bad row never hides the others
            qWarning() << "getdevices: a device row cannot be read; it is left out";
        return std::nullopt; // kept above, not as JSON
    };
    QCoro::Task<std::shared_ptr<ListReply>> reading =
        getRows(this, &devices, QStringLiteral("/getdevices"), ApiParams{}, "devices", RowKind::Cells, toDevice);
    const std::shared_ptr<ListReply> reply = co_await reading;
    if (!self)
        co_return Loaded::failed(RequestFailure::of(RequestFailure::Kind::NoAnswer));
    if (reply->superseded) // a newer download of the list was asked for: it holds the list now
        co_return Loaded::of(reply->failure);
    // an accepted reply without its list: the devices stay as they were
    if (!reply->usable("getdevices:"))
        co_return Loaded::failed(reply->failureOf(true));
    // the devices replaced are freed on a worker (a long list takes a while to free)
    destroyInWorker(std::exchange(devices, std::move(*read)));
    // the keys are not kept, so they never reach the console
    Json shown = Json::array();
    for (qsizetype i = 0; i < devices.size() && i < 20; ++i)
        shown.push_back(Json::object({{"id", devices.at(i).id().toStdString()},
                                      {"name", devices.at(i).name().toStdString()},
                                      {"devtype", devices.at(i).devtype().toStdString()}}));
    QString line = consoleJson(shown);
    if (devices.size() > 20)
        line += QStringLiteral(" (%1 rows in all)").arg(devices.size());
    qInfo().noquote() << "devices:" << line;
    co_return Loaded::success();
}

QCoro::Task<Json> Tovik_API::getdevinfo(QString devid)
{
    Json info = Json::object();
    info["status"] = "offline";
    info["battery"] = "unknown";
    const ApiParams query = ApiParams{{QStringLiteral("access_token"), accessToken}, {QStringLiteral("devid"), devid}};
    // the token stands first here
    const auto reply = co_await getObject(QStringLiteral("/checkdevicestatus"), query, false);
    if (!reply || !replyOk(*reply))
        co_return info;
    const Json state = jObject(*reply, "msg");
    const Json *status = jFind(state, "status");
    if (!status || !status->is_string())
        co_return info;
    info["status"] = *status;
    const Json *battery = jFind(state, "battery");
    if (battery && battery->is_string())
        info["battery"] = *battery;
    else if (battery && battery->is_number())
        info["battery"] = toStd(jStr(state, "battery"));
    co_return info;
}

QCoro::Task<Json> Tovik_API::addDevice(QString devid, QString devdesc, QString devtype)
{
    const ApiParams query = ApiParams{
        {QStringLiteral("devid"), devid}, {QStringLiteral("devdesc"), devdesc}, {QStringLiteral("devtype"), devtype}};
    const auto reply = co_await getObject(QStringLiteral("/adddevice"), query);
    co_return reply ? *reply : failureMap();
}

QCoro::Task<Json> Tovik_API::delDevice(QString devid)
{
    const ApiParams query = ApiParams{{QStringLiteral("devid"), devid}};
    const auto reply = co_await getObject(QStringLiteral("/deldevice"), query);
    co_return reply ? *reply : failureMap();
}

QCoro::Task<QString> Tovik_API::checkFota(QString devid, QString devtype)
{
    const ApiParams query = ApiParams{{QStringLiteral("devid"), devid}, {QStringLiteral("devtype"), devtype}};
    const auto reply = co_await getObject(QStringLiteral("/checkfota"), query);
    if (!reply || !replyOk(*reply))
        co_return QString();
    co_return jStr(*reply, "data");
}

QCoro::Task<bool> Tovik_API::requestFota(QString devid, QString otapath)
{
    const ApiParams query = ApiParams{{QStringLiteral("devid"), devid}, {QStringLiteral("otapath"), otapath}};
    co_return co_await getOk(QStringLiteral("/devfotarequest"), query);
}

QCoro::Task<Loaded> Tovik_API::getDeviceFlow(QString devtype)
{
    QPointer<Tovik_API> self(this);
    const ApiParams query = ApiParams{{QStringLiteral("devtype"), devtype}};
    // the catalogue is read on a worker thread; rows that are not objects are left out there with a console line
    const RowConversion keep = [](Json &row) -> std::optional<Json> { return std::move(row); };
    QCoro::Task<std::shared_ptr<ListReply>> loading =
        getRows(this, &deviceFlows, QStringLiteral("/getdevflow"), query, "data", RowKind::Objects, keep);
    const std::shared_ptr<ListReply> read = co_await loading;
    if (!self)
        co_return Loaded::failed(RequestFailure::of(RequestFailure::Kind::NoAnswer));
    if (read->superseded) // a newer download of the list was asked for: it holds the list now
        co_return Loaded::of(read->failure);
    const RequestFailure failure = read->failureOf(true);
    if (!read->reply)
        co_return Loaded::failed(failure);
    if (!replyOk(*read->reply)) {
        deviceFlows = Json::array();
        co_return Loaded::failed(failure);
    }
    if (!read->listFound)
        co_return Loaded::failed(failure);
    destroyInWorker(std::exchange(deviceFlows, std::move(read->rows)));
    co_return Loaded::success();
}

// ---- recordings --------------------------------------------------------------------------------------------------

ServiceFile::ServiceFile(const QString &file, QByteArrayView url, qint64 size_) : size(size_)
{
    const QByteArray path = file.toUtf8();
    m_texts.reserve(path.size() + url.size());
    m_texts.append(path);
    m_texts.append(url);
    m_fileEnd = path.size();
}

ServiceFile ServiceFile::fromRow(const Json &row)
{
    // the address's bytes as they came: a conversion through QString would keep room for three times their length
    const Json *url = jFind(row, "url");
    if (url && url->is_string())
        return ServiceFile{jStr(row, "file"), QByteArrayView(url->get_ref<const std::string &>()),
                           jInt(row, "size", 0)};
    return ServiceFile{jStr(row, "file"), jStr(row, "url").toUtf8(), jInt(row, "size", 0)};
}

namespace {
// Two UTF-8 texts in the order of their UTF-16 code units (as QString compares them): byte by byte while both are
// ASCII, the rest as text from the first other byte.
int compareAsText(QByteArrayView a, QByteArrayView b)
{
    const qsizetype common = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < common; ++i) {
        const auto x = uchar(a[i]);
        const auto y = uchar(b[i]);
        if (x >= 0x80 || y >= 0x80)
            return QString::fromUtf8(a.sliced(i)).compare(QString::fromUtf8(b.sliced(i)), Qt::CaseSensitive);
        if (x != y)
            return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}
} // namespace

bool Tovik_API::sortFileList(QList<ServiceFile> &list)
{
    // the second and third "/"-parts of a path, as views into it
    struct Keyed
    {
        QByteArrayView second;
        QByteArrayView third;
        qsizetype index;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(size_t(list.size()));
    for (qsizetype i = 0; i < list.size(); ++i) {
        const QByteArrayView path = list.at(i).fileBytes();
        const qsizetype first = path.indexOf('/');
        const qsizetype second = first < 0 ? -1 : path.indexOf('/', first + 1);
        if (second < 0) {
            // one bad row never hides the others
            qWarning().noquote() << "getfilelist: a file name has fewer than three parts; it is left out:"
                                 << consoleLine(QString::fromUtf8(path), 200);
            continue;
        }
        const qsizetype third = path.indexOf('/', second + 1);
        keyed.push_back({path.sliced(first + 1, second - first - 1),
                         third < 0 ? path.sliced(second + 1) : path.sliced(second + 1, third - second - 1), i});
    }
    // code unit order; a shorter text sorts before a longer one that begins with it
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed &a, const Keyed &b) {
        const int c = compareAsText(a.second, b.second);
        return c != 0 ? c < 0 : compareAsText(a.third, b.third) < 0;
    });
    QList<ServiceFile> sorted;
    sorted.reserve(qsizetype(keyed.size()));
    for (const Keyed &k : keyed)
        sorted.push_back(std::move(list[k.index]));
    list = std::move(sorted);
    return true;
}

QCoro::Task<Loaded> Tovik_API::getfilelist(QString devid, QString startfile, int filecount, const QObject *caller)
{
    QPointer<Tovik_API> self(this);
    const ApiParams query = ApiParams{{QStringLiteral("devid"), devid},
                                      {QStringLiteral("startfile"), startfile},
                                      {QStringLiteral("filecount"), QString::number(filecount)}};
    // read off the GUI thread row by row into the files kept (path, address, size); a row without a file name is
    // left out
    auto files = std::make_shared<QList<ServiceFile>>();
    const RowConversion toFile = [files](Json &item) -> std::optional<Json> {
        const Json *file = jFind(item, "file");
        if (!file || !file->is_string() || file->get_ref<const std::string &>().empty())
            qWarning() << "getfilelist: a row without a file name is left out";
        else
            files->push_back(ServiceFile::fromRow(item));
        return std::nullopt; // kept above, not as JSON
    };
    // the recordings of all devices come in order, sorted on the worker (a long list takes a while)
    std::function<void()> sorting;
    if (devid.isEmpty())
        sorting = [files]() { sortFileList(*files); };
    QCoro::Task<std::shared_ptr<ListReply>> loading =
        getRows(this, ListKey(&fileList, caller), QStringLiteral("/getdevrecordex"), query, "list", RowKind::Objects,
                toFile, sorting);
    const std::shared_ptr<ListReply> read = co_await loading;
    if (!self)
        co_return Loaded::failed(RequestFailure::of(RequestFailure::Kind::NoAnswer));
    if (read->superseded) // a newer download of the caller was asked for: it holds the list now
        co_return Loaded::of(read->failure);
    keepMessage(read->reply);
    if (!read->usable("getfilelist:")) {
        if (read->reply && replyOk(*read->reply))
            msg = QStringLiteral("Exception");
        co_return Loaded::failed(read->failureOf(true));
    }
    // the rows replaced are freed on a worker (a long list takes a while to free)
    destroyInWorker(std::exchange(fileList, std::move(*files)));
    co_return Loaded::success();
}

QCoro::Task<int> Tovik_API::recognition_audio(QString filename, bool recover)
{
    QPointer<Tovik_API> self(this);
    const ApiParams query =
        ApiParams{{QStringLiteral("filename"), filename}, {QStringLiteral("recover"), boolText(recover)}};
    const auto reply = co_await getObject(QStringLiteral("/recognitionaudiofile"), query);
    if (!self || !reply)
        co_return -2;
    const Json *code = jFind(*reply, "code");
    if (!code || !code->is_number_integer())
        co_return -1;
    if (code->get<long long>() == 0)
        co_return 0;
    if (code->get<long long>() == 1) {
        msg = jStr(*reply, "msg");
        co_return 1;
    }
    co_return -1;
}

QCoro::Task<bool> Tovik_API::delrecordfiles(QStringList names)
{
    Json body = Json::array();
    for (const QString &name : names)
        body.push_back(toStd(name));
    co_return co_await postOk(QStringLiteral("/deleteaudiofiles"), body);
}

QCoro::Task<bool> Tovik_API::setaudiotitle(QString audiofilename, QString title)
{
    QPointer<Tovik_API> self(this);
    Json body = Json::object();
    body["audiofilename"] = toStd(audiofilename);
    body["title"] = toStd(title);
    const auto reply = co_await postObject(QStringLiteral("/setaudiofiletitle"), body);
    if (!self)
        co_return false;
    if (!reply)
        msg = QStringLiteral("Exception");
    co_return reply &&replyOk(*reply);
}

// ---- summaries and translations ------------------------------------------------------------------------------------

QCoro::Task<bool> Tovik_API::SummaryText(QString texttosummary, QString audiofilename, QString flowname,
                                         QString recover, StreamLineHandler onLine, std::optional<QString> lang,
                                         std::optional<QString> summaryname)
{
    QPointer<Tovik_API> self(this);
    // 1. this call's completion and its own HTTP client (an earlier one is dropped once its own call has ended)
    if (summaryClient && summaryDone && *summaryDone)
        summaryClient->deleteLater();
    auto done = std::make_shared<bool>(false);
    summaryDone = done;
    QPointer<QNetworkAccessManager> client = new QNetworkAccessManager(this);
    client->setCookieJar(new SessionCookieJar(client));
    summaryClient = client;
    // the lines of a summary whose session ends while it runs go nowhere, the failure lines included
    const quint64 session = m_session;
    const auto hand = [&](const QString &line) {
        if (onLine && self && session == m_session)
            onLine(line);
    };

    // 2. the request
    Json body = Json::object();
    body["texttosummary"] = toStd(texttosummary);
    body["audiofilename"] = toStd(audiofilename);
    body["flowname"] = toStd(flowname);
    body["recover"] = toStd(recover);
    if (lang)
        body["lang"] = toStd(*lang);
    if (summaryname)
        body["summaryname"] = toStd(*summaryname);
    const QString url = buildUrl(QStringLiteral("/summary"));
    QNetworkRequest request(QUrl::fromEncoded(url.toUtf8()));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json; charset=utf-8"));
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    QNetworkReply *reply = client->post(request, QByteArray::fromStdString(body.dump()));
    summaryRequest = reply;

    // 3-4. whole lines in order; a body that comes with a status outside 200-299 is not read as lines
    bool begun = false;
    bool statusOk = true;
    LineStreamReader reader(hand, BuildSettings::maxStreamLineBytes());
    const qint64 maxBytes = BuildSettings::maxReplyBytes();
    bool tooLong = false;
    auto checkStatus = [&]() {
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (status.isValid()) {
            begun = true;
            statusOk = status.toInt() >= 200 && status.toInt() < 300;
        }
    };
    connect(reply, &QNetworkReply::metaDataChanged, reply, checkStatus);
    connect(reply, &QNetworkReply::readyRead, reply, [&]() {
        checkStatus();
        if (!statusOk || reader.overflowed())
            return;
        QByteArray chunk = reply->readAll();
        // no more than the bound is read: the lines past it are never handed on
        const qint64 room = kMaxSummaryStreamBytes - reader.bytesSeen();
        if (chunk.size() > room) {
            chunk.truncate(qMax<qint64>(0, room));
            tooLong = true;
        }
        reader.feed(chunk);
        if (tooLong || (maxBytes > 0 && reader.bytesSeen() > maxBytes))
            reader.overflow();
        if (reader.overflowed())
            reply->abort(); // ends as a broken stream: the -5 line, the kept bytes freed
    });
    if (!reply->isFinished())
        co_await qCoro(reply).waitForFinished(std::chrono::milliseconds(-1));
    checkStatus();
    const QNetworkReply::NetworkError error = reply->error();
    const bool cancelledByUser = reply->property(kCancelledByUser).toBool();
    const QString errorText = redactUrl(reply->errorString());
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (error == QNetworkReply::NoError && statusOk)
        reader.feed(reply->readAll());
    if (reader.overflowed())
        qWarning().noquote() << "summary given up, a line or the reply passed its bound";
    reply->disconnect();
    reply->deleteLater();

    bool ok = false;
    if (error == QNetworkReply::NoError && statusOk && !reader.overflowed()) {
        // 5. a normal end
        reader.finish();
        ok = true;
    } else {
        reader.discardPending();
        if (!begun) {
            // 7. nothing came back: one -5 line
            qWarning().noquote() << "summary failed before the reply:" << redactUrl(url) << errorText;
        } else if (!statusOk) {
            qWarning().noquote() << "summary refused with status" << status;
        } else {
            // 6. the reply broke while it was read: the user's cancel gives the -6 line; a connection the network or
            // the service dropped is a failure like any other (-5), not a cancel; then the failure line
            const bool closed = !reader.overflowed() && cancelledByUser;
            if (tooLong) {
                qWarning().noquote() << "summary stopped: longer than" << kMaxSummaryStreamBytes << "bytes";
                hand(kSummaryTooLongLine);
            } else {
                qWarning().noquote() << "summary reply broke:" << errorText;
                hand(closed ? kSummaryCancelLine : kSummaryFailLine);
            }
        }
        hand(kSummaryFailLine);
    }
    *done = true;
    if (self && client && summaryClient != client)
        client->deleteLater();
    co_return ok;
}

void Tovik_API::CancelSummary()
{
    if (summaryRequest) {
        summaryRequest->setProperty(kCancelledByUser, true);
        summaryRequest->abort();
    }
}

QCoro::Task<Json> Tovik_API::getsummarylist(QString audiofilename)
{
    QPointer<Tovik_API> self(this);
    Json body = Json::object();
    body["audiofilename"] = toStd(audiofilename);
    const auto reply = co_await postObject(QStringLiteral("/getallsummary"), body);
    if (!self)
        co_return Json::array();
    keepMessage(reply);
    if (!reply || !replyOk(*reply))
        co_return Json::array();
    co_return jArray(*reply, "data");
}

QCoro::Task<QString> Tovik_API::fetchSummaryFile(QString path, QString audiofilename, QString flowname)
{
    QPointer<Tovik_API> self(this);
    Json body = Json::object();
    body["audiofilename"] = toStd(audiofilename);
    body["flowname"] = toStd(flowname);
    const auto reply = co_await postObject(path, body);
    if (!self)
        co_return QString();
    keepMessage(reply);
    if (!reply || !replyOk(*reply))
        co_return QString();
    co_return jStr(*reply, "filecontent");
}

QCoro::Task<QString> Tovik_API::getsummary(QString audiofilename, QString flowname)
{
    co_return co_await fetchSummaryFile(QStringLiteral("/getsummary"), audiofilename, flowname);
}

QCoro::Task<QString> Tovik_API::gettranslate(QString audiofilename, QString flowname)
{
    co_return co_await fetchSummaryFile(QStringLiteral("/gettranslate"), audiofilename, flowname);
}

QCoro::Task<bool> Tovik_API::deletesummary(QString audiofilename, QString flowname)
{
    QPointer<Tovik_API> self(this);
    Json body = Json::object();
    body["audiofilename"] = toStd(audiofilename);
    body["flowname"] = toStd(flowname);
    const auto reply = co_await postObject(QStringLiteral("/deletesummary"), body);
    if (!self)
        co_return false;
    if (!reply)
        msg = QStringLiteral("Exception");
    co_return reply &&replyOk(*reply);
}

// ---- dictionary-pen chat -------------------------------------------------------------------------------------------

QCoro::Task<Json> Tovik_API::getMicroChatMessage(QString devid, bool last)
{
    const ApiParams query = ApiParams{{QStringLiteral("devid"), devid}, {QStringLiteral("last"), boolText(last)}};
    const auto reply = co_await getObject(QStringLiteral("/getmicrochat"), query);
    if (!reply || !replyOk(*reply))
        co_return Json::array();
    co_return jArray(*reply, "messages");
}

QCoro::Task<bool> Tovik_API::sendMicroChatMessage(QString targetimei, QString content, QString type, QByteArray bytes)
{
    QString path = QStringLiteral("/sendImage");
    if (type == QLatin1String("TEXT"))
        path = QStringLiteral("/sendText");
    else if (type == QLatin1String("AUDIO"))
        path = QStringLiteral("/sendAudio");
    auto *multipart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    auto field = [multipart](const QString &name, const QByteArray &value) {
        QHttpPart part;
        part.setHeader(QNetworkRequest::ContentDispositionHeader, QStringLiteral("form-data; name=\"%1\"").arg(name));
        part.setBody(value);
        multipart->append(part);
    };
    field(QStringLiteral("imei"), "APP");
    field(QStringLiteral("ppfriend"), "1");
    field(QStringLiteral("targetimei"), targetimei.toUtf8());
    field(QStringLiteral("token"), accessToken.toUtf8()); // the form carries the token itself
    if (type == QLatin1String("TEXT")) {
        field(QStringLiteral("content"), content.toUtf8());
    } else {
        QString fileName = withoutLineBreaks(content); // a line break would end the part's header
        fileName.replace(QLatin1Char('"'), QLatin1Char('_'));
        QHttpPart part;
        part.setHeader(QNetworkRequest::ContentDispositionHeader,
                       QStringLiteral("form-data; name=\"content\"; filename=\"%1\"").arg(fileName));
        part.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/octet-stream"));
        part.setBody(bytes);
        multipart->append(part);
    }
    const QString url = buildUrl(path, {}, false);
    const ApiReply reply = co_await httpPostMultipart(url, multipart);
    if (!reply.transportOk()) {
        qWarning().noquote() << "pen chat send failed:" << redactUrl(url) << reply.status << reply.errorText;
        co_return false;
    }
    if (reply.body == "success")
        co_return true;
    const Json parsed = parseJsonText(reply.body);
    if (parsed.is_object())
        qWarning().noquote() << "pen chat send refused:" << jStr(parsed, "msg");
    else
        qWarning().noquote() << "pen chat send: unexpected reply";
    co_return false;
}

// ---- live audio socket handlers ------------------------------------------------------------------------------------

void Tovik_API::connectcallback(bool connected)
{
    if (onAudioConnect)
        onAudioConnect(connected);
}

void Tovik_API::errorcallback(const QString &error)
{
    if (onAudioError)
        onAudioError(error);
}

void Tovik_API::closecallback()
{
    if (onAudioClose)
        onAudioClose();
    audioLoggedIn = false;
}

void Tovik_API::datacallback(int type, int flags, const QByteArray &payload)
{
    if (type == 1) {
        const Json reply = parseJsonText(payload);
        if (!reply.is_object()) {
            qWarning() << "audio server: the login reply cannot be read";
            return;
        }
        if (replyOk(reply))
            audioLoggedIn = true;
        else
            qWarning().noquote() << "login fail ----- " + jStr(reply, "msg");
    }
    if (onAudioData)
        onAudioData(type, flags, payload);
}
