// Back-office endpoints of Tovik_API (the "/backend/" family) and the look-ups in the console's lists.
#include "client/cell_rows.h"
#include "client/list_reply.h"
#include "client/qx_api.h"
#include "client/qx_json.h"
#include "client/qx_redact.h"

#include <QDebug>
#include <utility>

namespace {

using P = std::pair<QString, QString>;

// Rows of one page of the console's paged lists.
constexpr qint64 kConsolePageSize = 50;
// The identity of the dashboard's figures among the list downloads (they are handed to the dashboard, not kept here).
constexpr char kDashboardSummary = 0;
// The most back-office accounts a dealer's list keeps: the list comes whole, unpaged, and real ones hold a handful;
// a reply with more is cut here, with a console line.
constexpr qint64 kMaxEmployees = 5000;

P param(const char *name, const QString &value)
{
    return {QString::fromLatin1(name), value};
}
P param(const char *name, qint64 value)
{
    return {QString::fromLatin1(name), QString::number(value)};
}

// GET and the reply test.
QCoro::Task<bool> okRequest(Tovik_API *api, QString path, ApiParams params)
{
    const auto reply = co_await api->getObject(path, std::move(params));
    co_return reply &&Tovik_API::replyOk(*reply);
}

// The member `key` of a reply with code 0 when it is an array; nullopt otherwise.
// The array `key` of an accepted reply (code 0), or nullptr (with a console line when the reply has no such list).
const Json *acceptedList(const std::optional<Json> &reply, const char *key, bool quiet)
{
    if (!reply || !Tovik_API::replyOk(*reply))
        return nullptr;
    const Json *v = jFind(*reply, key);
    if (!v || !v->is_array()) {
        if (!quiet)
            qWarning().noquote() << "back office: the reply carries no list" << key;
        return nullptr;
    }
    return v;
}

std::optional<Json> okArray(const std::optional<Json> &reply, const char *key, bool quiet = false)
{
    const Json *list = acceptedList(reply, key, quiet);
    return list ? std::optional<Json>(*list) : std::nullopt;
}

// A cache loader: on code 0 the cache takes the reply's array `key`; else why it did not.
QCoro::Task<Loaded> loadCache(Tovik_API *api, QPointer<Tovik_API> self, QString path, ApiParams params, Json *cache,
                              const char *key, bool quiet = false)
{
    // of two loads of one cache, the newest asked for wins, whatever each asked for (see ListKey)
    const ListKey asked{cache};
    const quint64 turn = api->listClient()->begin(asked);
    QCoro::Task<ObjectReply> fetching = api->fetchObject(path, std::move(params), true, quiet);
    ObjectReply fetched = co_await fetching;
    if (!self)
        co_return Loaded::failed(RequestFailure::of(RequestFailure::Kind::NoAnswer));
    if (!api->listClient()->newest(asked, turn)) {
        QCoro::Task<RequestFailure> waiting = awaitNewest(self, asked);
        const RequestFailure newest = co_await waiting;
        co_return Loaded::of(newest);
    }
    std::optional<Json> list = okArray(fetched.reply, key, quiet);
    RequestFailure failure = fetched.failure;
    if (!list && !failure.failed())
        failure = RequestFailure::of(RequestFailure::Kind::Incomplete); // accepted, without its list
    api->listClient()->settle(asked, turn, failure);
    if (!list)
        co_return Loaded::failed(failure);
    *cache = std::move(*list);
    co_return Loaded::success();
}

// A list result: the reply's array `key` on code 0, else an empty list.
QCoro::Task<Json> listRequest(Tovik_API *api, QString path, ApiParams params, const char *key)
{
    const auto reply = co_await api->getObject(path, std::move(params));
    co_return okArray(reply, key).value_or(Json::array());
}

// A text result: the reply's text `key` on code 0, else the empty text.
QCoro::Task<QString> textRequest(Tovik_API *api, QString path, ApiParams params, const char *key, bool quiet = false)
{
    const auto reply = co_await api->getObject(path, std::move(params), true, quiet);
    if (!reply || !Tovik_API::replyOk(*reply))
        co_return QString();
    const Json *text = jFind(*reply, key);
    co_return text && text->is_string() ? toQ(text->get<std::string>()) : QString();
}

// The elements of the reply's "data" as JSON objects; one element of another kind empties the whole result.
QCoro::Task<Json> objectListRequest(Tovik_API *api, QString path, ApiParams params)
{
    const auto list = okArray(co_await api->getObject(path, std::move(params)), "data");
    Json out = Json::array();
    if (!list)
        co_return out;
    for (const Json &item : *list) {
        if (!item.is_object()) {
            qWarning().noquote() << "back office: an element of" << path << "is not an object";
            co_return Json::array();
        }
        out.push_back(item);
    }
    co_return out;
}

// The rows of `key` (lists of cells; anything else, nulls included, is left out with a console line), downloaded and
// read on the list client's threads, at most `limit` of them: rows past it are read past and dropped at once, with
// one console line, so that a reply of any length costs its body and one row at a time.
QCoro::Task<std::shared_ptr<ListReply>> limitedRows(Tovik_API *api, ListIdentity list, QString path, ApiParams params,
                                                    const char *key, qint64 limit)
{
    auto seen = std::make_shared<qint64>(0); // counted on the worker, read here once the list is done
    const RowConversion keep = [seen, limit](Json &row) -> std::optional<Json> {
        if (++*seen > limit)
            return std::nullopt;
        return std::move(row);
    };
    QCoro::Task<std::shared_ptr<ListReply>> reading = getRows(api, list, path, params, key, RowKind::Cells, keep);
    std::shared_ptr<ListReply> read = co_await reading;
    if (*seen > limit)
        qWarning().noquote() << "back office:" << path << "sent" << *seen << "rows; the first" << limit
                             << "are kept, the rest left out";
    co_return read;
}

// A paged list: the rows (at most the page asked for, limitedRows) and the count (an integer); the code is not
// tested, but a reply without its rows tells the service's refusal. Rows and count are stored together, only when
// the reply carries both; else why the list was not stored.
QCoro::Task<Loaded> pagedRequest(Tovik_API *api, QPointer<Tovik_API> self, QString path, ApiParams params,
                                 const char *rowsKey, const char *countKey, Json *rows, qint64 *count)
{
    QCoro::Task<std::shared_ptr<ListReply>> reading = limitedRows(api, rows, path, params, rowsKey, kConsolePageSize);
    const std::shared_ptr<ListReply> read = co_await reading;
    if (!self)
        co_return Loaded::failed(RequestFailure::of(RequestFailure::Kind::NoAnswer));
    if (read->superseded) // a newer download of the list was asked for: it holds the list now
        co_return Loaded::of(read->failure);

    const RequestFailure failure = read->failureOf(false);
    if (failure.failed()) {
        if (failure.kind == RequestFailure::Kind::Incomplete)
            qWarning().noquote() << "back office: the reply of" << path << "carries no" << rowsKey;
        co_return Loaded::failed(failure);
    }
    // the whole reply is checked before anything is stored: a reply without its count leaves rows and count as they
    // were
    const Json *c = jFind(*read->reply, countKey);
    if (!c || !c->is_number_integer()) {
        qWarning().noquote() << "back office: the reply of" << path << "carries no" << countKey;
        api->listClient()->amend(read->key, RequestFailure::of(RequestFailure::Kind::Incomplete));
        destroyInWorker(std::move(read->rows));
        co_return Loaded::failed(RequestFailure::of(RequestFailure::Kind::Incomplete));
    }
    destroyInWorker(std::exchange(*rows, std::move(read->rows)));
    *count = jIntegerOf(*c).value_or(0);
    co_return Loaded::success();
}

// Position `index` of a row as an integer (a numeric text counts); nullopt when it is neither.
std::optional<qint64> rowInt(const Json &row, size_t index)
{
    if (!row.is_array() || row.size() <= index)
        return std::nullopt;
    const Json &v = row[index];
    if (v.is_number_integer())
        return v.get<qint64>();
    if (v.is_string()) {
        bool ok = false;
        const qint64 n = toQ(v.get<std::string>()).toLongLong(&ok);
        if (ok)
            return n;
    }
    return std::nullopt;
}

bool rowTextIs(const Json &row, size_t index, const QString &text)
{
    return row.is_array() && row.size() > index && row[index].is_string() &&
           row[index].get<std::string>() == toStd(text);
}

// Position 0 of the first row whose position `nameIndex` is `name`; -1 when none.
qint64 idByName(const Json &list, size_t nameIndex, const QString &name)
{
    for (const Json &row : list)
        if (rowTextIs(row, nameIndex, name))
            return rowInt(row, 0).value_or(-1);
    return -1;
}

} // namespace

// ---- dealers -------------------------------------------------------------------------------------------------------

QString DealerRow::text(Text which) const
{
    const quint32 from = which == Name ? 0 : ends[size_t(which) - 1];
    return QString::fromUtf8(texts.constData() + from, qsizetype(ends[size_t(which)] - from));
}

DealerRow DealerRow::fromRow(const Json &row)
{
    static constexpr std::array<size_t, TextCount> kCells{1, 2, 3, 4, 6};
    DealerRow out;
    if (!row.is_array())
        return out;
    out.empty = row.empty();
    const std::optional<qint64> id = rowInt(row, 0);
    out.idRead = id.has_value();
    out.id = id.value_or(-1);
    out.nameIsText = row.size() > 1 && row[1].is_string();
    for (size_t i = 0; i < kCells.size(); ++i) {
        const size_t cell = kCells[i];
        if (row.size() > cell && !row[cell].is_null()) {
            const Json &v = row[cell];
            if (v.is_string())
                out.texts.append(v.get_ref<const std::string &>().data(),
                                 qsizetype(v.get_ref<const std::string &>().size()));
            else
                out.texts.append(QByteArray::fromStdString(v.dump()));
        }
        out.ends[i] = quint32(out.texts.size());
    }
    out.texts.squeeze();
    return out;
}

QCoro::Task<Loaded> Tovik_API::getodmlist()
{
    QPointer<Tovik_API> self(this);
    const ApiParams params{param("odmid", selectedOdmId)};
    // the list is read on a worker thread into the dealers kept (id and shown texts); rows that are not lists are
    // left out there with a console line
    auto dealers = std::make_shared<QList<DealerRow>>();
    const RowConversion keep = [dealers](Json &row) -> std::optional<Json> {
        dealers->push_back(DealerRow::fromRow(row));
        return std::nullopt; // kept above, not as JSON
    };
    QCoro::Task<std::shared_ptr<ListReply>> reading =
        getRows(this, &odmList, QStringLiteral("/backend/getodmlist"), params, "list", RowKind::Cells, keep);
    const std::shared_ptr<ListReply> read = co_await reading;
    if (!self)
        co_return Loaded::failed(RequestFailure::of(RequestFailure::Kind::NoAnswer));
    if (read->superseded) // a newer download of the list was asked for: it holds the list now
        co_return Loaded::of(read->failure);

    const RequestFailure failure = read->failureOf(true);
    if (!read->reply)
        co_return Loaded::failed(failure);
    if (!replyOk(*read->reply)) {
        odmList = {};
        co_return Loaded::failed(failure);
    }
    if (!read->usable("getodmlist:"))
        co_return Loaded::failed(failure);
    // the rows replaced are freed on a worker (a long list takes a while to free)
    destroyInWorker(std::exchange(odmList, std::move(*dealers)));
    co_return Loaded::success();
}

QCoro::Task<bool> Tovik_API::updateodm(qint64 id, QString compname, QString contactname, QString contactphone,
                                       QString contactaddress)
{
    QPointer<Tovik_API> self(this);
    const ApiParams params{param("id", id),
                           param("compname", compname),
                           param("contactname", contactname),
                           param("contactphone", contactphone),
                           param("contactaddress", contactaddress),
                           param("odmid", selectedOdmId)};
    const bool ok = co_await okRequest(this, QStringLiteral("/backend/updateodm"), params);
    if (!self || !ok)
        co_return false;
    // a new dealer: its card shows only after the list has been fetched again
    if (id < 0)
        co_await getodmlist();
    co_return true;
}

QCoro::Task<bool> Tovik_API::deleteodm(qint64 id)
{
    QPointer<Tovik_API> self(this);
    const ApiParams params{param("id", id), param("odmid", selectedOdmId)};
    const auto reply = co_await getObject(QStringLiteral("/backend/deleteodm"), params);
    if (!self)
        co_return false;
    if (!reply) {
        msg = QStringLiteral("发生异常");
        co_return false;
    }
    if (!replyOk(*reply)) {
        msg = jStr(*reply, "msg");
        co_return false;
    }
    co_await getodmlist();
    co_return true;
}

QCoro::Task<Json> Tovik_API::getmpdata(qint64 odmid)
{
    return objectListRequest(this, QStringLiteral("/backend/getmpdata"), {param("odmid", odmid)});
}

QCoro::Task<bool> Tovik_API::setmpdata(Json record)
{
    const auto reply = co_await postObject(QStringLiteral("/backend/setmpdata"), std::move(record));
    co_return reply &&replyOk(*reply);
}

QCoro::Task<Json> Tovik_API::getodmdevicesummary(qint64 odmid)
{
    return objectListRequest(this, QStringLiteral("/backend/getodmdevicesummary"), {param("odmid", odmid)});
}

QCoro::Task<ObjectReply> Tovik_API::getallsummary()
{
    // a failure answers null, so that the dashboard can tell it from figures the service sent
    QPointer<Tovik_API> self(this);
    const ApiParams query{param("odmid", selectedOdmId)};
    // years of daily points make a long reply: it is received and read off the GUI thread, each figure or series
    // in its place
    const RowConversion keep = [](Json &item) -> std::optional<Json> { return std::move(item); };
    QCoro::Task<std::shared_ptr<ListReply>> loading = getRows(
        this, &kDashboardSummary, QStringLiteral("/backend/getallsummarydata"), query, "data", RowKind::Values, keep);
    const std::shared_ptr<ListReply> read = co_await loading;
    ObjectReply out;
    if (!self || read->superseded) { // a newer load of the same figures answers for the dashboard
        out.failure = read->failure;
        co_return out;
    }
    keepMessage(read->reply);
    out.failure = read->failureOf(true);
    if (read->usable("getallsummary:"))
        out.reply = std::move(read->rows);
    co_return out;
}

// ---- device types, product types, presets and benefit packages ------------------------------------------------------

QCoro::Task<Loaded> Tovik_API::getDeviceType()
{
    return loadCache(this, this, QStringLiteral("/backend/getdevicetype"), {}, &deviceTypes, "data", true);
}

QCoro::Task<Loaded> Tovik_API::getProductType()
{
    return loadCache(this, this, QStringLiteral("/backend/getproducttype"), {}, &productTypes, "data");
}

QCoro::Task<Loaded> Tovik_API::getDevicePreset()
{
    return loadCache(this, this, QStringLiteral("/backend/getdevicetypepreset"), {param("odmid", selectedOdmId)},
                     &devicePresets, "data");
}

QCoro::Task<bool> Tovik_API::updateDevicePreset(qint64 id, qint64 device_type_id, qint64 product_id)
{
    return okRequest(this, QStringLiteral("/backend/updatedevicepreset"),
                     {param("id", id), param("device_type_id", device_type_id), param("product_id", product_id),
                      param("odmid", selectedOdmId)});
}

QCoro::Task<bool> Tovik_API::deleteDevicePreset(qint64 id)
{
    return okRequest(this, QStringLiteral("/backend/deletedevicepreset"),
                     {param("id", id), param("odmid", selectedOdmId)});
}

QCoro::Task<Loaded> Tovik_API::getBenefitsList()
{
    return loadCache(this, this, QStringLiteral("/backend/getbenefits"), {param("odmid", selectedOdmId)}, &benefitsList,
                     "data");
}

QCoro::Task<Json> Tovik_API::getBenefitsDetail(qint64 id)
{
    return listRequest(this, QStringLiteral("/backend/getbenefitsdetail"),
                       {param("odmid", selectedOdmId), param("id", id)}, "data");
}

QCoro::Task<bool> Tovik_API::updateBenifits(Json map)
{
    QPointer<Tovik_API> self(this);
    const ApiParams params{param("odm_id", selectedOdmId)};
    const auto reply =
        co_await postObject(QStringLiteral("/backend/updatebenifits"), std::move(map), params, true, true);
    if (!self)
        co_return false;
    keepMessage(reply);
    co_return reply &&replyOk(*reply);
}

QCoro::Task<bool> Tovik_API::deleteBenefits(qint64 id)
{
    return okRequest(this, QStringLiteral("/backend/deletebenifits"), {param("id", id)});
}

// ---- devices, production test and imports ---------------------------------------------------------------------------

QCoro::Task<Loaded> Tovik_API::getdevicelist(QString idlike, qint64 page)
{
    return pagedRequest(this, this, QStringLiteral("/backend/getdevicelist"),
                        {param("idlike", idlike), param("page", page), param("pagesize", kConsolePageSize),
                         param("odmid", selectedOdmId)},
                        "devicelist", "reccount", &deviceList, &deviceCount);
}

QCoro::Task<QString> Tovik_API::getDeviceStatus(QString devid)
{
    return textRequest(this, QStringLiteral("/backend/getdevdetail"), {param("devid", devid)}, "data", true);
}

QCoro::Task<bool> Tovik_API::backend_deletedevice(QString devid, QString devuser)
{
    return okRequest(this, QStringLiteral("/backend/unbinddevice"), {param("devid", devid), param("devuser", devuser)});
}

QCoro::Task<bool> Tovik_API::refreshSim(QString iccid)
{
    return okRequest(this, QStringLiteral("/backend/refreshsim"), {param("iccid", iccid)});
}

QCoro::Task<bool> Tovik_API::disableSim(QString iccid)
{
    return okRequest(this, QStringLiteral("/backend/disablesim"), {param("iccid", iccid)});
}

namespace {

// The order lists of a device or a user: a refusal empties Tovik_API.orders, a failed request leaves it.
QCoro::Task<bool> loadOrders(Tovik_API *api, QString path, ApiParams params)
{
    QPointer<Tovik_API> self(api);
    const auto reply = co_await api->getObject(path, std::move(params));
    if (!self || !reply)
        co_return false;
    if (!Tovik_API::replyOk(*reply)) {
        api->orders = Json::array();
        co_return false;
    }
    const auto list = okArray(reply, "orders");
    if (!list)
        co_return false;
    api->orders = *list;
    co_return true;
}

} // namespace

QCoro::Task<bool> Tovik_API::getdeviceorderlist(QString deviceid)
{
    return loadOrders(this, QStringLiteral("/backend/get_device_orders"), {param("deviceid", deviceid)});
}

QCoro::Task<Loaded> Tovik_API::getproductiontestlist(QString devtype, qint64 page)
{
    return pagedRequest(this, this, QStringLiteral("/backend/getproductiontestdevicelist"),
                        {param("devtype", devtype), param("page", page), param("pagesize", kConsolePageSize),
                         param("odmid", selectedOdmId)},
                        "data", "count", &productionTestList, &productionTestCount);
}

QCoro::Task<QString> Tovik_API::exportproductiontestdevice(QString devtype)
{
    return textRequest(this, QStringLiteral("/backend/export_productiontest_device"), {param("devtype", devtype)},
                       "fileurl");
}

QCoro::Task<bool> Tovik_API::importproductiontestdevice(QString devtype, qint64 odmid)
{
    return okRequest(this, QStringLiteral("/backend/importproductiontestdevice"),
                     {param("odmid", odmid), param("devtype", devtype)});
}

QCoro::Task<Json> Tovik_API::getimportfilelist(qint64 odmid)
{
    return listRequest(this, QStringLiteral("/backend/getimportfilelist"), {param("odmid", odmid)}, "data");
}

QCoro::Task<Json> Tovik_API::importuploadfile(QString filename, QByteArray bytes, qint64 odmid, QString devtype,
                                              UploadProgress onProgress)
{
    const QString url =
        buildUrl(QStringLiteral("/backend/importuploadfile"), {param("odmid", odmid), param("devtype", devtype)});
    const auto reply = co_await uploadFile(url, filename, bytes, std::move(onProgress));
    if (!reply || !replyOk(*reply))
        co_return Json::object();
    co_return jObject(*reply, "files");
}

// ---- end users ------------------------------------------------------------------------------------------------------

QCoro::Task<Loaded> Tovik_API::getuserlist(QString idlike, qint64 page)
{
    return pagedRequest(this, this, QStringLiteral("/backend/getuserlist"),
                        {param("idlike", idlike), param("page", page), param("pagesize", kConsolePageSize),
                         param("odmid", selectedOdmId)},
                        "userlist", "reccount", &userList, &userCount);
}

QCoro::Task<Json> Tovik_API::getuserdevices(QString user)
{
    return listRequest(this, QStringLiteral("/backend/getdevices"), {param("user", user)}, "devices");
}

QCoro::Task<bool> Tovik_API::getuserorderlist(QString orderuser)
{
    return loadOrders(this, QStringLiteral("/backend/get_all_orders"), {param("orderuser", orderuser)});
}

QCoro::Task<Json> Tovik_API::enabledeveloper(QString user)
{
    const ApiParams params{param("user", user), param("enable", QStringLiteral("true"))};
    const auto reply = co_await getObject(QStringLiteral("/backend/enabledeveloper"), params);
    if (!reply)
        co_return Json::object();
    co_return jObject(*reply, "data");
}

QCoro::Task<bool> Tovik_API::addusertokens(QString user, qint64 productid, QString devid)
{
    ApiParams params{param("odmid", selectedOdmId), param("user", user), param("productid", productid)};
    if (!devid.isEmpty())
        params.push_back(param("devid", devid));
    const auto reply = co_await getObject(QStringLiteral("/backend/addusertokens"), std::move(params));
    if (!reply)
        co_return false;
    if (!replyOk(*reply)) {
        qWarning().noquote() << "addusertokens:" << jStr(*reply, "msg");
        co_return false;
    }
    co_return true;
}

// ---- employees ------------------------------------------------------------------------------------------------------

namespace {

// For requests whose address carries a password: only the path is ever echoed, never the address.
QCoro::Task<bool> okRequestNoEcho(Tovik_API *api, QString path, ApiParams params)
{
    const ApiReply raw = co_await api->httpGet(api->buildUrl(path, params));
    const auto reply = Tovik_API::parseReply(raw, path);
    co_return reply && reply->is_object() && Tovik_API::replyOk(*reply);
}

} // namespace

QCoro::Task<Loaded> Tovik_API::getEmployeeList()
{
    // read off the GUI thread and bounded: the whole list comes in one reply
    QPointer<Tovik_API> self(this);
    const ApiParams params{param("odmid", selectedOdmId)};
    QCoro::Task<std::shared_ptr<ListReply>> reading =
        limitedRows(this, &employeeList, QStringLiteral("/backend/getemployeelist"), params, "data", kMaxEmployees);
    const std::shared_ptr<ListReply> read = co_await reading;
    if (!self)
        co_return Loaded::failed(RequestFailure::of(RequestFailure::Kind::NoAnswer));
    if (read->superseded) // a newer download of the list was asked for: it holds the list now
        co_return Loaded::of(read->failure);
    const RequestFailure failure = read->failureOf(true);
    if (failure.failed())
        co_return Loaded::failed(failure);
    destroyInWorker(std::exchange(employeeList, std::move(read->rows)));
    co_return Loaded::success();
}

QCoro::Task<bool> Tovik_API::updateEmployee(qint64 id, QString login_name, QString desc, QString password,
                                            QString user_group, QString user_permission)
{
    return okRequestNoEcho(this, QStringLiteral("/backend/updateemployee"),
                           {param("id", id), param("odmid", selectedOdmId), param("login_name", login_name),
                            param("desc", desc), param("password", password), param("user_group", user_group),
                            param("user_permission", user_permission)});
}

QCoro::Task<bool> Tovik_API::checkEmployeeExist(QString username)
{
    return okRequest(this, QStringLiteral("/backend/checkuserexists"), {param("username", username)});
}

QCoro::Task<bool> Tovik_API::deleteEmployee(qint64 id)
{
    return okRequest(this, QStringLiteral("/backend/deleteemployee"), {param("id", id), param("odmid", selectedOdmId)});
}

QCoro::Task<bool> Tovik_API::changeEmployeePassword(QString password, QString employee)
{
    return okRequestNoEcho(this, QStringLiteral("/backend/employeechangepwd"),
                           {param("password", password), param("employee", employee)});
}

// ---- roles and permissions ------------------------------------------------------------------------------------------

QCoro::Task<Loaded> Tovik_API::getuserrole()
{
    return loadCache(this, this, QStringLiteral("/backend/getuserrole"), {}, &roles, "roles");
}

QCoro::Task<bool> Tovik_API::updateUserRole(qint64 roleId, QString roleName, QString permissionList,
                                            QString displayText)
{
    QPointer<Tovik_API> self(this);
    const ApiParams params{param("role_id", roleId), param("role_name", roleName),
                           param("permissionlist", permissionList)};
    const auto reply = co_await getObject(QStringLiteral("/backend/updateuserrole"), params);
    if (!self || !reply || !replyOk(*reply))
        co_return false;
    if (roleId == -1) {
        const Json *id = jFind(*reply, "id");
        roles.push_back(
            Json::array({id ? *id : Json(nullptr), toStd(roleName), toStd(permissionList), toStd(displayText)}));
        co_return true;
    }
    for (Json &row : roles) {
        if (rowInt(row, 0) != roleId)
            continue;
        while (row.size() < 4)
            row.push_back(nullptr);
        row[1] = toStd(roleName);
        row[2] = toStd(permissionList);
        row[3] = toStd(displayText);
    }
    co_return true;
}

QCoro::Task<bool> Tovik_API::getpermissiontemplate()
{
    QPointer<Tovik_API> self(this);
    const auto reply = co_await getObject(QStringLiteral("/backend/getpermissiontemplate"));
    if (!self)
        co_return false;
    const auto groups = okArray(reply, "data");
    if (!groups)
        co_return false;
    permissionTemplate = Json::array();
    for (const Json &group : *groups) {
        const Json *permissions = jFind(group, "permissions");
        if (!permissions || !permissions->is_array()) {
            qWarning() << "getpermissiontemplate: a permission group has no permission list";
            co_return false;
        }
        Json copy = group;
        // every permission of the template arrives switched off
        for (Json &permission : copy["permissions"])
            if (permission.is_object())
                permission["value"] = false;
        permissionTemplate.push_back(std::move(copy));
    }
    co_return true;
}

// ---- supplier price list --------------------------------------------------------------------------------------------

QCoro::Task<Loaded> Tovik_API::getpricebaselist()
{
    return loadCache(this, this, QStringLiteral("/backend/getpricebaselist"), {}, &priceBaseList, "data");
}

QCoro::Task<bool> Tovik_API::updatepricebase(qint64 id, QString model, QString manufacturer, QString sales_unit,
                                             double manufacturer_price, double price_quantity)
{
    Json body = Json::object();
    body["id"] = id;
    body["model"] = toStd(model);
    body["manufacturer_price"] = manufacturer_price;
    body["manufacturer"] = toStd(manufacturer);
    body["sales_unit"] = toStd(sales_unit);
    body["price_quantity"] = price_quantity;
    // the service takes this one path with a doubled slash
    const auto reply = co_await postObject(QStringLiteral("//backend/updatepricebase"), body);
    co_return reply &&replyOk(*reply);
}

// ---- dealer orders --------------------------------------------------------------------------------------------------

QCoro::Task<Loaded> Tovik_API::getodmorders(QString idlike, qint64 page)
{
    return pagedRequest(this, this, QStringLiteral("/backend/getodmorderlist"),
                        {param("idlike", idlike), param("page", page), param("pagesize", kConsolePageSize),
                         param("odmid", selectedOdmId)},
                        "data", "reccount", &odmOrders, &odmOrderCount);
}

// ---- look-ups -------------------------------------------------------------------------------------------------------

QString Tovik_API::getodmname(qint64 id) const
{
    for (const DealerRow &row : odmList) {
        if (!row.idRead || row.id != id)
            continue;
        return row.nameIsText ? row.text(DealerRow::Name) : QString();
    }
    return {};
}

qint64 Tovik_API::getproductid(const QString &name) const
{
    return idByName(benefitsList, 1, name);
}

qint64 Tovik_API::getdevicetypeid(const QString &name) const
{
    return idByName(deviceTypes, 2, name);
}

qint64 Tovik_API::getproducttypeid(const QString &name) const
{
    return idByName(productTypes, 1, name);
}
