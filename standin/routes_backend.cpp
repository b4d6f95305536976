// Back-office routes of the stand-in ("/backend/..."): dealers, dashboard, device types, devices and production-test
// imports, end users, employees and dealer orders, all in memory (benefit packages, presets, roles and the price base
// are in routes_products.cpp). Paged lists answer pages of the requested size (the client asks for 50).
// The three large tables (100,000 devices, thousands of users and of dealer orders) are not held as rows: a row is
// made from its position when it is asked for, and only rows changed since are kept.
#include "standin.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>

namespace {

// toStdString encodes as UTF-8, the encoding Json strings have to be in, so the Chinese names and
// messages survive the conversion.
std::string str(const QString &s)
{
    return s.toStdString();
}

// Reads a whole-number parameter. An absent, empty or malformed value ("12x") gives the fallback,
// which is why handlers pass -1 for ids and dealers: it names no row by id and leaves a list
// unfiltered.
qint64 intParam(const HttpRequest &req, const char *name, qint64 fallback = 0)
{
    bool ok = false;
    const qint64 v = req.param(QString::fromLatin1(name)).toLongLong(&ok);
    return ok ? v : fallback;
}

// A chosen dealer of -1 ("No item") or -2 (none yet) sees every dealer's rows.
bool dealerMatches(qint64 chosen, const Json &rowDealer)
{
    // Every negative choice lets the row through. Otherwise the cell must hold an integer equal to
    // the choice; the type test comes first because get would throw on a text or null cell.
    return chosen < 0 || (rowDealer.is_number_integer() && rowDealer.get<qint64>() == chosen);
}

// Tests the row's text cells for the needle, case-sensitively. Numbers and booleans are passed
// over, so searching for "199" does not find an order by its price. An empty needle matches every
// row.
bool textLike(const Json &row, const QString &needle)
{
    if (needle.isEmpty())
        return true;
    for (const Json &cell : row)
        if (cell.is_string() && QString::fromStdString(cell.get<std::string>()).contains(needle))
            return true;
    return false;
}

// One page of rows (page counts from 1).
Json page(const Json &rows, qint64 pageNo, qint64 pageSize)
{
    // Cuts a page out of rows that are already filtered. Page 3 of 50 starts at index 100; a page
    // past the end comes back as an empty array, and page numbers below 1 give the first page.
    Json out = Json::array();
    if (pageSize <= 0)
        pageSize = 50;
    const qint64 start = std::max<qint64>(0, pageNo - 1) * pageSize;
    for (qint64 i = start; i < qint64(rows.size()) && i < start + pageSize; ++i)
        out.push_back(rows[size_t(i)]);
    return out;
}




// ---- the large tables, made on demand ----

constexpr qint64 kDevices = 100000;
// Together with kDevices this fixes who owns what: device i belongs to user i % kUsers, so each
// user stands at 100000 / 4000 = 25 device positions. The loops that step by kUsers rely on it.
constexpr qint64 kUsers = 4000;
constexpr qint64 kOrders = 6000;

// Every large table spreads its rows over the three seeded dealers in turn.
qint64 dealerAt(qint64 i)
{
    // Positions 0, 1, 2, 3 belong to dealers 1, 2, 3, 1. generatedPage inverts this rule by
    // arithmetic, so a change to the spread must be made there as well.
    return 1 + i % 3;
}

// Cells: [device id, name, type, owner's user id, dealer, online state, ICCID]. The id is "86" and
// the number padded to 13 digits, so position 5 gives "860100000000005". Every seventh device,
// from position 6 on, has an empty owner and counts as unbound. Type and dealer both follow i % 3,
// so all of dealer 3's devices are "SPOTTING" and those of dealers 1 and 2 are "KVD".
Json makeDevice(qint64 i)
{
    return Json::array({str(QStringLiteral("86%1").arg(100000000000 + i, 13, 10, QLatin1Char('0'))),
                        str(QStringLiteral("设备%1").arg(i + 1)), i % 3 == 2 ? "SPOTTING" : "KVD",
                        i % 7 == 6 ? std::string() : str(QStringLiteral("user%1").arg(i % kUsers)), dealerAt(i),
                        i % 4 == 0 ? "online" : "offline", str(QStringLiteral("8986%1").arg(1000000000000000LL + i))});
}

// Cells: [user id, nickname, joining time, dealer, developer flag]. The joining day repeats after
// 700 positions. The last cell is the one enabledeveloper rewrites.
Json makeUser(qint64 i)
{
    const QDate joined = QDate(2025, 1, 1).addDays(i % 700);
    return Json::array({str(QStringLiteral("user%1").arg(i)), str(QStringLiteral("用户%1").arg(i)),
                        str(joined.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 10:00:00")), dealerAt(i),
                        i % 5 == 0});
}

// Cells: [order number, user id, product, price, time, dealer]. Odd positions carry the package at
// 199 and even ones that at 99; odmOrderRow tells them apart by that price, and dashboardSummary
// repeats the same rule for its total. Orders from position 4000 on start again at user0.
Json makeOrder(qint64 i)
{
    const QDate day = QDate(2026, 1, 1).addDays(i % 340);
    return Json::array({str(QStringLiteral("ORD%1").arg(20260000 + i)), str(QStringLiteral("user%1").arg(i % kUsers)),
                        i % 2 ? "高级套餐" : "基础套餐", i % 2 ? 199 : 99,
                        str(day.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 12:00:00")), dealerAt(i)});
}

// The position a first cell names: the number after the prefix less the first number; -1 when it names none.
qint64 positionAfter(const QString &key, const QString &prefix, qint64 firstNumber)
{
    // Inverts the numbering of the make functions: "ORD20260007" less 20260000 is 7. A number
    // below the first one gives a negative result other than -1 ("ORD1" does), so callers must
    // test for >= 0 and not compare with -1. No upper limit is applied here either.
    if (!key.startsWith(prefix))
        return -1;
    bool ok = false;
    const qint64 n = key.mid(prefix.size()).toLongLong(&ok);
    return ok ? n - firstNumber : -1;
}

// The leading zero from the 13-digit padding does no harm: "0100000000005" is read in base 10 as
// 100000000005, which gives position 5. The production-test ids begin with "87" and so name no
// position here.
qint64 devicePosition(const QString &key)
{
    return positionAfter(key, QStringLiteral("86"), 100000000000);
}

qint64 userPosition(const QString &key)
{
    return positionAfter(key, QStringLiteral("user"), 0);
}

qint64 orderPosition(const QString &key)
{
    return positionAfter(key, QStringLiteral("ORD"), 20260000);
}

// Describes one large table. make and position must be inverses, position(make(i)[0]) == i for
// each i below size, and make must give the same row each time it is called, since unchanged rows
// are never stored.
struct GeneratedTable
{
    const char *changes; // the state key of the rows changed since: position (as text) -> row
    qint64 size;
    // Builds the unchanged row at a position; it knows nothing of later changes, so readers go
    // through rowAt.
    Json (*make)(qint64);
    qint64 (*position)(const QString &firstCell);
};

// Each table needs a state key of its own, because the changes are filed by position alone and
// position 5 exists in all three.
const GeneratedTable kDeviceTable{"backend_device_changes", kDevices, makeDevice, devicePosition};
const GeneratedTable kUserTable{"backend_user_changes", kUsers, makeUser, userPosition};
const GeneratedTable kOrderTable{"backend_order_changes", kOrders, makeOrder, orderPosition};

// Gives the row as it stands now: the changed one if there is one, else a freshly made one. The
// result is a copy, so editing it has no effect until it is handed to changeRow.
Json rowAt(Standin &s, const GeneratedTable &t, qint64 i)
{
    const Json &changes = s.state[t.changes];
    // Reading a key through operator[] creates it as null when nothing has been changed yet, and
    // find is only useful on an object, hence the test.
    if (changes.is_object()) {
        const auto it = changes.find(std::to_string(i));
        if (it != changes.end())
            return *it;
    }
    return t.make(i);
}

// Stores the whole row, not just the altered cell, so the caller starts from rowAt to keep earlier
// changes. The first change turns the null entry into an object. Dealer filters go by position, so
// a new dealer number written into a row would not move it to another dealer's list.
void changeRow(Standin &s, const GeneratedTable &t, qint64 i, const Json &row)
{
    s.state[t.changes][std::to_string(i)] = row;
}

// The position of the row whose first cell is `key`, or -1.
qint64 findRow(Standin &s, const GeneratedTable &t, const std::string &key)
{
    const qint64 i = t.position(QString::fromStdString(key));
    // The range is tested before the row is made. Comparing the first cell then rejects other
    // spellings of the same number: "user007" yields position 7, but the row there is called
    // "user7".
    return i >= 0 && i < t.size && rowAt(s, t, i)[0] == key ? i : -1;
}

// One page of the rows of a dealer (all dealers for a negative one) whose text cells contain `like`, and how many
// rows match. Without a text the page is found by arithmetic, so the last page costs what the first does.
Json generatedPage(Standin &s, const GeneratedTable &t, qint64 odm, const QString &like, qint64 pageNo, qint64 pageSize,
                   qint64 *count)
{
    if (pageSize <= 0)
        pageSize = 50;
    const qint64 start = std::max<qint64>(0, pageNo - 1) * pageSize;
    Json out = Json::array();
    if (like.isEmpty()) {
        qint64 matching = 0;
        qint64 step = 1;
        qint64 first = 0;
        // A chosen dealer becomes a first position and a step: dealer 2 has positions 1, 4, 7 and
        // so on. Dealer 0 and those added later with numbers above 3 own no generated rows, so
        // matching stays 0 and the page is empty.
        if (odm < 0) {
            matching = t.size;
        } else if (odm >= 1 && odm <= 3) {
            step = 3;
            first = odm - 1;
            // Rounds up the number of steps that fit. With 100000 devices dealer 1 gets (100000 +
            // 2) / 3 = 33334, while dealers 2 and 3 get 33333 each, which adds up to the full
            // table.
            matching = first < t.size ? (t.size - first + 2) / 3 : 0;
        }
        *count = matching;
        // k counts the dealer's own rows, not positions. For dealer 2, page 2 of 50 starts at k =
        // 50, which is position 1 + 50 * 3 = 151.
        for (qint64 k = start; k < matching && k < start + pageSize; ++k)
            out.push_back(rowAt(s, t, first + k * step));
        return out;
    }
    qint64 matching = 0;
    // A text search has to visit the whole table, since which rows match is known only once they
    // are made. The dealer test comes first because it needs no row and spares making two thirds
    // of them when one dealer is chosen.
    for (qint64 i = 0; i < t.size; ++i) {
        if (!dealerMatches(odm, dealerAt(i)))
            continue;
        const Json row = rowAt(s, t, i);
        if (!textLike(row, like))
            continue;
        if (matching >= start && matching < start + pageSize)
            out.push_back(row);
        // Counting goes on after the page is full, because the caller reports the total number of
        // matches along with the page.
        ++matching;
    }
    *count = matching;
    return out;
}

// ---- the rows of the console lists, as the service sends them ----

// The nickname of a user id ("user7" -> "用户7"); empty for none.
std::string nicknameOf(const std::string &user)
{
    // Works from the id's number alone, without reading the user's row. The empty owner of an
    // unbound device lacks the "user" prefix, gives a negative position and so ends as an empty
    // nickname.
    const qint64 i = userPosition(QString::fromStdString(user));
    return i >= 0 ? str(QStringLiteral("用户%1").arg(i)) : std::string();
}

// A binding day computed from the device's position, so the device list and a user's own device
// list show the same time for one device. Position 0 gives 2025-03-01, and the days repeat after
// 600 positions.
std::string bindDateAt(qint64 position)
{
    return str(QDate(2025, 3, 1).addDays(position % 600).toString(QStringLiteral("yyyy-MM-dd")) +
               QStringLiteral(" 09:30:00"));
}

// /backend/getdevicelist: [device id, ICCID, device type, owner's nickname, binding date, owner's user id].
Json deviceListRow(const Json &d)
{
    const std::string user = d[3].get<std::string>();
    // The position is recovered from the device id because generatedPage hands back rows without
    // their positions. It is used only for the binding date, which an unbound device leaves empty.
    const qint64 at = devicePosition(QString::fromStdString(d[0].get<std::string>()));
    return Json::array({d[0], d[6], d[2], nicknameOf(user), user.empty() ? std::string() : bindDateAt(at), user});
}

// /backend/getdevices: [row id, user, device name, device id, key, binding time, device type].
Json userDeviceRow(const Json &d, qint64 position)
{
    // Row ids count from 1, hence position + 1. The caller passes the position, as it already has
    // it from its loop.
    return Json::array({position + 1, d[3], d[1], d[0], "", bindDateAt(position), d[2]});
}

// /backend/getuserlist: [user id, nickname, AI beans available, AI beans used, bound devices].
Json consoleUserRow(Standin &s, const Json &u)
{
    const std::string user = u[0].get<std::string>();
    const qint64 i = userPosition(QString::fromStdString(user));
    qint64 devices = 0;
    // The user's devices lie at i, i + 4000, i + 8000 and so on. Ownership is still checked, since
    // some were never bound and others may have been unbound: user0 has 25 positions, of which
    // 8000, 36000, 64000 and 92000 start out unbound, leaving 21.
    for (qint64 p = i; p >= 0 && p < kDevices; p += kUsers)
        devices += rowAt(s, kDeviceTable, p)[3] == user ? 1 : 0;
    // The available figure is at least 5000, so the remainder taken by it below never divides by
    // zero and the used figure stays under it. For user100 that is 5000 + 3700 = 8700 available
    // and 13100 % 8700 = 4400 used.
    const qint64 all = 5000 + (i * 37) % 20000;
    return Json::array({user, u[1], all, (i * 131) % all, devices});
}

// /backend/getodmorderlist: [product, order number, time, price, received, device id, ICCID, user's nickname]; the
// packages at the higher price were bought for the user's first device.
Json odmOrderRow(Standin &s, const Json &o)
{
    const std::string user = o[1].get<std::string>();
    const bool forDevice = o[3] == 199;
    // The user's first device stands at the user's own position. It is looked up whether or not it
    // is still bound, so an order keeps its device id and ICCID after an unbinding.
    const Json d = forDevice ? rowAt(s, kDeviceTable, userPosition(QString::fromStdString(user))) : Json();
    const qint64 amount = o[3].get<qint64>();
    // The price and the received amount are equal for device packages; the others show 10 less, so
    // 99 becomes 89. The empty cells are wrapped in Json so that both branches of each choice have
    // one type.
    return Json::array({o[2], o[0], o[4], amount, forDevice ? amount : amount - 10, forDevice ? d[0] : Json(""),
                        forDevice ? d[6] : Json(""), nicknameOf(user)});
}

// /backend/getemployeelist: [id, login name, -, description, role name, permission text, dealer, -, WeChat union
// id, built-in flag]; the held rows are [id, login name, description, role name, permission text, dealer].
Json employeeRow(const Json &e)
{
    // The built-in mark is derived from the login name each time and is not stored, so an employee
    // renamed to or from "admin" gains or loses it.
    const bool builtIn = e[1] == "admin";
    return Json::array({e[0], e[1], "", e[2], e[3], e[4], e[5], "", builtIn ? "oWx-admin" : "", builtIn ? 1 : 0});
}

// The English date form of the production-test list: "Tue, 03 Jun 2025 10:22:33 GMT".
std::string httpDate(const QDateTime &t)
{
    // The locale is named outright so that day and month names stay English whatever the system
    // language is. "GMT" is appended as plain text: the time is written as given, with no zone
    // conversion.
    return str(QLocale(QLocale::English).toString(t, QStringLiteral("ddd, dd MMM yyyy HH:mm:ss")) +
               QStringLiteral(" GMT"));
}

// ---- the dashboard's summary ----

// A series of 30 days up to 2026-12-14 as the JSON text the service sends: [{"date", "number"}, ...].
std::string dailySeries(qint64 seed, qint64 base)
{
    // Each value is the base plus a rising index k and a wave between 0 and 16. For seed 0 and
    // base 33 the first day, 2026-11-15, has 33 and the second 33 + 7 + 1 = 41. The same arguments
    // always give the same series, so repeated requests agree.
    Json points = Json::array();
    const QDate last(2026, 12, 14);
    for (int d = 29; d >= 0; --d) {
        const qint64 k = 29 - d;
        const qint64 wave = (k * 7 + seed * 13) % 17;
        points.push_back(Json{{"date", str(last.addDays(-d).toString(Qt::ISODate))}, {"number", base + wave + k}});
    }
    return points.dump();
}

// The 17 items of /backend/getallsummarydata for a dealer (all dealers for a negative one).
Json dashboardSummary(qint64 odm)
{
    // The figures are counted with the rules of the make functions, not from the rows, so later
    // changes do not show here. For all dealers this gives 100000 devices with 25000 online, and
    // 6000 orders worth 3000 * 199 + 3000 * 99 = 894000.
    qint64 devices = 0, online = 0, users = 0, orders = 0, amount = 0;
    for (qint64 i = 0; i < kDevices; ++i)
        if (dealerMatches(odm, dealerAt(i))) {
            ++devices;
            online += i % 4 == 0 ? 1 : 0;
        }
    for (qint64 i = 0; i < kUsers; ++i)
        users += dealerMatches(odm, dealerAt(i)) ? 1 : 0;
    for (qint64 i = 0; i < kOrders; ++i)
        if (dealerMatches(odm, dealerAt(i))) {
            ++orders;
            amount += i % 2 ? 199 : 99;
        }
    // Gives each dealer slightly different curves; every negative choice shares the figures of
    // seed 0.
    const qint64 seed = odm < 0 ? 0 : odm;
    static const char *areas[] = {"广东", "浙江", "江苏", "上海", "北京", "四川",
                                  "湖北", "山东", "福建", "河南", "湖南", "陕西"};
    Json area = Json::array();
    // The divisor i + 2 makes the areas fall off in the order listed, and the remainder roughens
    // the numbers. For all dealers the first area gets 5000 / 2 + 0 = 2500 and the second 5000 / 3
    // + 37 = 1703.
    for (int i = 0; i < 12; ++i)
        area.push_back(Json{{"area", areas[i]}, {"number", (devices / 20) / (i + 2) + (i * 37 + seed * 11) % 50}});
    // The items carry no names, so their order is the contract with the reader. The series and the
    // areas are JSON text inside the JSON answer and have to be parsed a second time.
    return Json::array({devices, devices / 25, devices / 40, online, users, users / 12, users / 18, 3 + seed,
                        dailySeries(seed, devices / 3000), dailySeries(seed + 1, users / 200), amount, amount / 12,
                        amount / 15, 99 * (2 + seed), users / 7, dailySeries(seed + 2, users / 150), area.dump()});
}

void seed(Standin &s)
{
    // The dealer table stands for all seeded data: once it is present nothing below runs, so state
    // that already holds rows and counters is not overwritten.
    if (s.state.contains("odms"))
        return;
    Json &odms = s.table("odms");
    odms.push_back(
        Json::array({1, "星河科技", "张伟", "13800000001", "深圳市南山区科技园", "2025-01-10", "/img/odm1.png"}));
    odms.push_back(
        Json::array({2, "Blue & Co.", "Li Na", "13800000002", "上海市浦东新区", "2025-03-02", "/img/odm2.png"}));
    odms.push_back(Json::array({3, "晨光电子", "王强", "13800000003", "杭州市西湖区", "2025-06-18", "/img/odm3.png"}));
    // Counters begin one past the highest seeded id, here 3 dealers and so 4, to keep new rows
    // from sharing an id with seeded ones. The import and employee counters below follow the same
    // rule.
    s.state["_counters"]["odm"] = 4;

    s.table("devicetypes") = Json::parse(R"([[1,"KVD","录音笔"],[2,"SPOTTING","词典笔"]])");

    // production test: [row id, device id, ICCID, production date, device type, dealer]
    Json &ptest = s.table("productiontest");
    // The rows are 3671 seconds apart, so the second is dated 09:01:11. Type and dealer alternate
    // together: the 28 even rows are "KVD" of dealer 1, the 27 odd ones "SPOTTING" of dealer 2,
    // and dealer 3 starts with none.
    const QDateTime produced(QDate(2026, 10, 1), QTime(8, 0));
    for (int i = 0; i < 55; ++i)
        ptest.push_back(Json::array({i + 1, str(QStringLiteral("87%1").arg(200000000000 + i, 13, 10, QLatin1Char('0'))),
                                     str(QStringLiteral("8986%1").arg(2000000000000000LL + i)),
                                     httpDate(produced.addSecs(i * 3671)), i % 2 ? "SPOTTING" : "KVD", 1 + i % 2}));
    s.table("imports") = Json::parse(R"([{"id":1,"filename":"batch-2026-10.csv","devtype":"KVD","odmid":1,
        "count":30,"status":"导入完成","recordcount":30,"success_count":28,"fail_count":2,
        "createtime":"2026-10-01 08:00:00"}])");
    // One import is seeded, so the first upload is to be number 2.
    s.state["_counters"]["import"] = 2;

    s.table("employees") =
        Json::parse(R"([[1,"admin","管理员","管理员","[1,2,3]",1],[2,"operator","运营","运营","[1]",2]])");
    s.state["_counters"]["employee"] = 3;
    // Keyed by user id and separate from the generated order table, so get_all_orders and the
    // dealer order list do not show the same orders.
    s.state["userorders"] = Json::parse(R"({"user1":[{"order_number":"ORD1","product_name":"基础套餐",
        "order_amount":99,"order_time":"2026-10-05 12:00:00"}]})");
}

void registerBackendRoutes(Standin &s)
{
    // The tables are filled before any route exists, so the handlers can count on them. The
    // handlers hold s by reference, so it has to outlive the routes registered on it.
    seed(s);
    // GET routes under the token rule
    auto get = [&s](const char *path, Standin::Route handler) {
        s.signedRoute("GET", QStringLiteral("/backend/") + QLatin1String(path), std::move(handler));
    };

    // ---- dealers ----
    get("getodmlist", [&s](const HttpRequest &req, Responder r) {
        // With no dealer named the whole list is sent; otherwise the dealer's own id cell is
        // compared, giving one row or none.
        const qint64 chosen = intParam(req, "odmid", -1);
        Json list = Json::array();
        for (const Json &row : s.table("odms"))
            if (dealerMatches(chosen, row[0]))
                list.push_back(row);
        Standin::sendOk(r, Standin::body("list", list));
    });
    get("updateodm", [&s](const HttpRequest &req, Responder r) {
        const QString name = req.param(QStringLiteral("compname"));
        if (name.isEmpty()) {
            Standin::sendError(r, 1, QStringLiteral("公司名称不能为空"));
            return;
        }
        // An id of 0 or more means editing and must name a held dealer; a negative or absent one
        // means adding. An unknown id is refused before anything is written.
        const qint64 id = intParam(req, "id", -1);
        Json values = Json::array({str(name), str(req.param(QStringLiteral("contactname"))),
                                   str(req.param(QStringLiteral("contactphone"))),
                                   str(req.param(QStringLiteral("contactaddress")))});
        Json &odms = s.table("odms");
        Json *row = id >= 0 ? Standin::rowById(odms, id) : nullptr;
        if (id >= 0 && !row) {
            Standin::sendError(r, 1, QStringLiteral("没有这个经销商"));
            return;
        }
        if (!row) {
            // A new dealer starts with blank cells, a fixed date and a fixed picture, then goes
            // through the same filling step as an edited one. The pointer into the array stays
            // valid because nothing is added after it is taken.
            odms.push_back(Json::array({s.nextId("odm"), "", "", "", "", "2026-12-01", "/img/odm.png"}));
            row = &odms.back();
        }
        // Only cells 1 to 4 are replaced. The id in cell 0, the date and the picture path keep
        // their values through an edit.
        for (size_t i = 0; i < 4; ++i)
            (*row)[i + 1] = values[i];
        Standin::sendOk(r);
    });
    get("deleteodm", [&s](const HttpRequest &req, Responder r) {
        // Only the dealer's own row goes. Devices, users and orders carry their dealer number by
        // position and still appear under it.
        if (Standin::eraseRowById(s.table("odms"), intParam(req, "id", -1)))
            Standin::sendOk(r);
        else
            Standin::sendError(r, 1, QStringLiteral("没有这个经销商"));
    });
    get("getodmdevicesummary", [&s](const HttpRequest &req, Responder r) {
        const qint64 odm = intParam(req, "odmid", -1);
        Json data = Json::array();
        for (const Json &type : s.table("devicetypes")) {
            qint64 count = 0;
            qint64 bound = 0;
            // Fetched once per type so that the loop can ask for a change without making a row;
            // only changed devices are read in full.
            const Json &changes = s.state[kDeviceTable.changes];
            for (qint64 i = 0; i < kDevices; ++i) {
                // Repeats makeDevice's choice of type and must stay in step with it, as must the i
                // % 7 test for unchanged devices below. As type and dealer follow the same
                // remainder, a request for dealer 1 counts 0 "SPOTTING" devices.
                if ((i % 3 == 2 ? "SPOTTING" : "KVD") != type[1] || !dealerMatches(odm, dealerAt(i)))
                    continue;
                ++count;
                const bool changed = changes.is_object() && changes.contains(std::to_string(i));
                const bool isBound = changed ? !rowAt(s, kDeviceTable, i)[3].get<std::string>().empty() : i % 7 != 6;
                bound += isBound ? 1 : 0;
            }
            data.push_back(
                Json{{"device_type", type[1]}, {"type_name", type[2]}, {"count", count}, {"bindingcount", bound}});
        }
        Standin::sendOk(r, Standin::body("data", data));
    });

    // ---- dashboard: 17 figures (a test may put the items to answer in state "dashboard_summary") ----
    get("getallsummarydata", [&s](const HttpRequest &req, Responder r) {
        // Prepared items are answered as they are, whatever dealer is asked for.
        if (s.state.contains("dashboard_summary")) {
            Standin::sendOk(r, Standin::body("data", s.state["dashboard_summary"]));
            return;
        }
        Standin::sendOk(r, Standin::body("data", dashboardSummary(intParam(req, "odmid", -1))));
    });

    // ---- device types ----
    get("getdevicetype",
        [&s](const HttpRequest &, Responder r) { Standin::sendOk(r, Standin::body("data", s.table("devicetypes"))); });
    // ---- devices, production test, imports ----
    get("getdevicelist", [&s](const HttpRequest &req, Responder r) {
        const qint64 odm = intParam(req, "odmid", -1);
        qint64 count = 0;
        // The search runs on the stored cells, before the rows are turned into the list's form. A
        // device can thus be found by its name or its owner's user id, but not by the nickname or
        // binding date shown in the list.
        Json rows = generatedPage(s, kDeviceTable, odm, req.param(QStringLiteral("idlike")), intParam(req, "page", 1),
                                  intParam(req, "pagesize", 50), &count);
        for (Json &d : rows)
            d = deviceListRow(d);
        Json b = Standin::body("devicelist", rows);
        b["reccount"] = count;
        Standin::sendOk(r, b);
    });
    get("getdevdetail", [&s](const HttpRequest &req, Responder r) {
        const qint64 at = findRow(s, kDeviceTable, str(req.param(QStringLiteral("devid"))));
        if (at >= 0) {
            const Json d = rowAt(s, kDeviceTable, at);
            // The status is sent as JSON text within "data", not as a nested object, so the reader
            // parses it separately. The battery level is the same for every device.
            Json status = Json{{"devid", d[0]}, {"status", d[5]}, {"battery", 80}, {"iccid", d[6]}};
            Standin::sendOk(r, Standin::body("data", status.dump()));
            return;
        }
        Standin::sendError(r, 1, QStringLiteral("没有这个设备"));
    });
    get("unbinddevice", [&s](const HttpRequest &req, Responder r) {
        const std::string id = str(req.param(QStringLiteral("devid")));
        const std::string user = str(req.param(QStringLiteral("devuser")));
        const qint64 at = findRow(s, kDeviceTable, id);
        Json d = at >= 0 ? rowAt(s, kDeviceTable, at) : Json();
        // Unbinding needs the present owner's id. The empty user is ruled out because an unbound
        // device's owner cell is also empty and would match it. The position is tested first, as
        // the row is null when no device was found.
        if (at >= 0 && d[3] == user && !user.empty()) {
            d[3] = "";
            // From here on the device list, the per-type summary and the user's device count all
            // see the empty owner, since they read changed rows. A second unbinding of the same
            // device is refused.
            changeRow(s, kDeviceTable, at, d);
            Standin::sendOk(r);
            return;
        }
        Standin::sendError(r, 1, QStringLiteral("设备未绑定该用户"));
    });
    // a SIM card is stopped and started again by its ICCID
    const auto simCard = [](const HttpRequest &req, Responder r) {
        if (req.param(QStringLiteral("iccid")).isEmpty())
            Standin::sendError(r, 1, QStringLiteral("ICCID为空"));
        else
            Standin::sendOk(r);
    };
    get("refreshsim", simCard);
    get("disablesim", simCard);
    get("get_device_orders", [&s](const HttpRequest &req, Responder r) {
        const QString dev = req.param(QStringLiteral("deviceid"));
        Json orders = Json::array();
        // Any device id that is not empty gets the same two orders, those at positions 1 and 4001,
        // both at 199. An empty id stops the loop at once, and the answer is an empty list, not an
        // error.
        for (qint64 i = 1; i < kOrders && !dev.isEmpty(); i += kUsers) // the orders of user1
            if (const Json o = rowAt(s, kOrderTable, i); o[1] == "user1")
                orders.push_back(
                    Json{{"order_number", o[0]}, {"product_name", o[2]}, {"order_amount", o[3]}, {"order_time", o[4]}});
        Standin::sendOk(r, Standin::body("orders", orders));
    });
    get("getproductiontestdevicelist", [&s](const HttpRequest &req, Responder r) {
        const qint64 odm = intParam(req, "odmid", -1);
        const std::string type = str(req.param(QStringLiteral("devtype")));
        // These rows are really held, so they are filtered in full and then cut into a page; the
        // count is taken before the cut. An empty type lets both types through.
        Json rows = Json::array();
        for (const Json &d : s.table("productiontest"))
            if (dealerMatches(odm, d[5]) && (type.empty() || d[4] == type))
                rows.push_back(d);
        Json b = Standin::body("data", page(rows, intParam(req, "page", 1), intParam(req, "pagesize", 50)));
        b["count"] = rows.size();
        Standin::sendOk(r, b);
    });
    get("export_productiontest_device", [&s](const HttpRequest &req, Responder r) {
        Standin::sendOk(
            r, Standin::body("fileurl",
                    str(s.scheme() + QStringLiteral("://") + s.host() +
                        QStringLiteral("/export/productiontest-%1.csv").arg(req.param(QStringLiteral("devtype"))))));
    });
    get("importproductiontestdevice", [&s](const HttpRequest &req, Responder r) {
        // the dealer's produced devices of that type (seeded, or listed in its uploaded files) are assigned to it
        // and leave the production-test list
        const qint64 odm = intParam(req, "odmid", -1);
        const std::string type = str(req.param(QStringLiteral("devtype")));
        // The dealer must be one that is held, so the "all dealers" value -1 that lists accept
        // does not work here, and the comparison below is exact.
        if (!Standin::rowById(s.table("odms"), odm)) {
            Standin::sendError(r, 1, QStringLiteral("没有这个经销商"));
            return;
        }
        Json &ptest = s.table("productiontest");
        // The rows that stay are gathered in a new array, so nothing is removed while looping.
        // Equal sizes mean that nothing matched, which is answered as an error with the table
        // untouched. For the seeded rows, dealer 1 with "KVD" removes 28 of the 55.
        Json kept = Json::array();
        for (const Json &d : ptest)
            if (d[4] != type || d[5] != odm)
                kept.push_back(d);
        if (kept.size() == ptest.size()) {
            Standin::sendError(r, 1, QStringLiteral("没有待导入的设备"));
            return;
        }
        ptest = kept;
        Standin::sendOk(r);
    });
    get("getimportfilelist", [&s](const HttpRequest &req, Responder r) {
        const qint64 odm = intParam(req, "odmid", -1);
        Json rows = Json::array();
        for (const Json &f : s.table("imports"))
            if (dealerMatches(odm, f["odmid"]))
                rows.push_back(f);
        Standin::sendOk(r, Standin::body("data", rows));
    });
    // This route is registered directly and not through the helper for GET routes, so it has to
    // check the token itself before it reads the body.
    s.route("POST", QStringLiteral("/backend/importuploadfile"), [&s](const HttpRequest &req, Responder r) {
        if (!s.requireToken(req, r))
            return;
        // Parts with other names are skipped. The first one named "file" is handled and ends the
        // request, so further files in the same upload are ignored; the error after the loop is
        // reached only when there was none.
        for (const MultipartPart &part : parseMultipart(req.body, req.header("content-type"))) {
            if (part.name != QLatin1String("file"))
                continue;
            const qint64 id = s.nextId("import");
            // A file of a heading and 30 lines, each ended by a newline, has 31 newlines and so 30
            // records. The lower limit of 0 keeps an empty file from counting as -1.
            const qint64 records = std::max<qint64>(0, part.data.count('\n') - 1); // the first line names the columns
            Json entry = Json{{"id", id},
                              {"filename", str(part.filename)},
                              {"devtype", str(req.param(QStringLiteral("devtype")))},
                              {"odmid", intParam(req, "odmid", -1)},
                              {"count", part.data.count('\n')},
                              {"status", "导入完成"},
                              {"recordcount", records},
                              {"success_count", records},
                              {"fail_count", 0},
                              {"createtime", "2026-12-01 08:00:00"}};
            s.table("imports").push_back(entry);
            // the listed devices (first cell of each line after the column names) join the production-test list
            Json &ptest = s.table("productiontest");
            const QList<QByteArray> lines = part.data.split('\n');
            const QDateTime now(QDate(2026, 12, 1), QTime(8, 0));
            // Starts at 1 to leave out the column names and takes at most 1000 lines. Trimming
            // removes the carriage return of Windows line ends, and the empty piece after a final
            // newline is dropped by the test of the first cell.
            for (qsizetype i = 1; i < lines.size() && i <= 1000; ++i) {
                const QList<QByteArray> cells = lines[i].trimmed().split(',');
                if (cells.value(0).isEmpty())
                    continue;
                // value(1) gives an empty ICCID for a line with a single column, where indexing
                // would go out of range. The type and dealer come from the request and not from
                // the file, so one upload serves one dealer and type.
                ptest.push_back(Json::array({s.nextId("productiontest", 100), cells[0].toStdString(),
                                             cells.value(1).toStdString(), httpDate(now),
                                             str(req.param(QStringLiteral("devtype"))), intParam(req, "odmid", -1)}));
            }
            Json files = Json{{"file_name", str(part.filename)},
                              {"file_path", str(QStringLiteral("import/%1").arg(id))},
                              {"size", part.data.size()}};
            Standin::sendOk(r, Standin::body("files", files));
            return;
        }
        Standin::sendError(r, 1, QStringLiteral("no file"));
    });

    // ---- end users ----
    get("getuserlist", [&s](const HttpRequest &req, Responder r) {
        const qint64 odm = intParam(req, "odmid", -1);
        qint64 count = 0;
        Json rows = generatedPage(s, kUserTable, odm, req.param(QStringLiteral("idlike")), intParam(req, "page", 1),
                                  intParam(req, "pagesize", 50), &count);
        // Each user on the page is converted in place, which looks through that user's device
        // positions. Doing it after paging limits that work to the rows sent.
        for (Json &u : rows)
            u = consoleUserRow(s, u);
        Json b = Standin::body("userlist", rows);
        b["reccount"] = count;
        Standin::sendOk(r, b);
    });
    get("getdevices", [&s](const HttpRequest &req, Responder r) {
        const std::string user = str(req.param(QStringLiteral("user")));
        Json rows = Json::array();
        // a user's devices are those at the user's position and every kUsers-th after it
        for (qint64 i = userPosition(QString::fromStdString(user)); i >= 0 && i < kDevices; i += kUsers)
            if (const Json d = rowAt(s, kDeviceTable, i); d[3] == user)
                rows.push_back(userDeviceRow(d, i));
        Standin::sendOk(r, Standin::body("devices", rows));
    });
    get("get_all_orders", [&s](const HttpRequest &req, Responder r) {
        const std::string user = str(req.param(QStringLiteral("orderuser")));
        Json &orders = s.state["userorders"];
        // The test with contains comes first because operator[] would add a null entry for an
        // unknown user; such a user gets an empty list.
        Standin::sendOk(r, Standin::body("orders", orders.contains(user) ? orders[user] : Json::array()));
    });
    get("enabledeveloper", [&s](const HttpRequest &req, Responder r) {
        const std::string user = str(req.param(QStringLiteral("user")));
        if (const qint64 at = findRow(s, kUserTable, user); at >= 0) {
            Json u = rowAt(s, kUserTable, at);
            // Only the exact text "true" switches the flag on; any other value, or none, switches
            // it off. The answer has the same form either way.
            u[4] = req.param(QStringLiteral("enable")) == QLatin1String("true");
            changeRow(s, kUserTable, at, u);
            Standin::sendOk(r, Standin::body("data", Json{{"appid", "app-" + user}, {"appsecretkey", "generated"}}));
            return;
        }
        Standin::sendError(r, 1, QStringLiteral("没有这个用户"));
    });
    get("addusertokens", [&s](const HttpRequest &req, Responder r) {
        // Only the product is checked. No balance is kept, and the bean figures in the user list
        // are computed from the user's position, so they stay the same afterwards.
        if (!Standin::rowById(s.table("backend_benefits"), intParam(req, "productid", -1))) {
            Standin::sendError(r, 1, QStringLiteral("套餐不存在"));
            return;
        }
        Standin::sendOk(r);
    });

    // ---- employees ----
    get("getemployeelist", [&s](const HttpRequest &req, Responder r) {
        const qint64 odm = intParam(req, "odmid", -1);
        Json rows = Json::array();
        for (const Json &e : s.table("employees"))
            if (dealerMatches(odm, e[5]))
                rows.push_back(employeeRow(e));
        Standin::sendOk(r, Standin::body("data", rows));
    });
    get("updateemployee", [&s](const HttpRequest &req, Responder r) {
        const QString login = req.param(QStringLiteral("login_name"));
        if (login.isEmpty()) {
            Standin::sendError(r, 1, QStringLiteral("登录名不能为空"));
            return;
        }
        const qint64 id = intParam(req, "id", -1);
        Json &employees = s.table("employees");
        Json *row = id >= 0 ? Standin::rowById(employees, id) : nullptr;
        // The row is built whole, so a parameter left out of an edit empties its cell instead of
        // keeping the old value. A missing dealer becomes -1, and such an employee appears only in
        // lists for all dealers. The counter is used only when no id was given.
        const Json values =
            Json::array({id >= 0 ? id : s.nextId("employee"), str(login), str(req.param(QStringLiteral("desc"))),
                         str(req.param(QStringLiteral("user_group"))),
                         str(req.param(QStringLiteral("user_permission"))), intParam(req, "odmid", -1)});
        // Unlike the dealer route, an id without a held row is not refused: the employee is added
        // under that id.
        if (row)
            *row = values; // the password "gnfioylg!" keeps the stored one; the stand-in keeps none
        else
            employees.push_back(values);
        Standin::sendOk(r);
    });
    get("checkuserexists", [&s](const HttpRequest &req, Responder r) {
        const std::string name = str(req.param(QStringLiteral("username")));
        // Success means that the login name is taken and the error that it is free. The comparison
        // is exact, including case.
        for (const Json &e : s.table("employees"))
            if (e[1] == name) {
                Standin::sendOk(r);
                return;
            }
        Standin::sendError(r, 1, QStringLiteral("用户不存在"));
    });
    get("deleteemployee", [&s](const HttpRequest &req, Responder r) {
        if (Standin::eraseRowById(s.table("employees"), intParam(req, "id", -1)))
            Standin::sendOk(r);
        else
            Standin::sendError(r, 1, QStringLiteral("没有这个员工"));
    });
    get("employeechangepwd", [&s](const HttpRequest &req, Responder r) {
        const std::string name = str(req.param(QStringLiteral("employee")));
        if (req.param(QStringLiteral("password")).isEmpty()) {
            Standin::sendError(r, 1, QStringLiteral("密码不能为空"));
            return;
        }
        // The name is only looked up so that an unknown employee gets an error; the new password
        // is not stored.
        for (const Json &e : s.table("employees"))
            if (e[1] == name) {
                Standin::sendOk(r);
                return;
            }
        Standin::sendError(r, 1, QStringLiteral("没有这个员工"));
    });

    // ---- dealer orders ----
    get("getodmorderlist", [&s](const HttpRequest &req, Responder r) {
        const qint64 odm = intParam(req, "odmid", -1);
        qint64 count = 0;
        // The text is matched against the stored order: its number, user id, product or time. The
        // device id, ICCID and nickname are added by odmOrderRow afterwards and cannot be searched
        // for.
        Json rows = generatedPage(s, kOrderTable, odm, req.param(QStringLiteral("idlike")), intParam(req, "page", 1),
                                  intParam(req, "pagesize", 50), &count);
        for (Json &o : rows)
            o = odmOrderRow(s, o);
        Json b = Standin::body("data", rows);
        b["reccount"] = count;
        Standin::sendOk(r, b);
    });
}

} // namespace

// The function has internal linkage, so it can be named only within this file, and this line has
// to stand after its definition.
STANDIN_ROUTES(registerBackendRoutes);
