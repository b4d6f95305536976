// Long lists under load: many downloads at once and one after another (the recordings, the dealer cards, the
// console's dealer drop-down, the chat list and a plain list), of random lengths, some cut off, malformed or refused,
// delivered whole or in pieces at random paces, while the session ends, the client is deleted or the page that
// asked goes away at random moments. Every list that comes back must be exactly what the service sent (in order,
// the kept texts byte for byte), a load that fails must leave the list as it was, and nothing of an ended session
// may stay. The rounds are seeded: LUMORA_STRESS_SEED=<n> replays a failing run (the seed is in every failure), and
// LUMORA_STRESS_ROUNDS sets their number. Built once more with AddressSanitizer (tst_list_stress_asan), which also
// sees the rows made on the workers and read here.
#include "client/list_reply.h"
#include "client/qx_api.h"
#include "client/qx_json.h"
#include "support/standin_fixture.h"
#include "support/test_env.h"

#include <QPointer>
#include <QRandomGenerator>
#include <QSet>
#include <QThreadPool>
#include <QTimer>
#include <QtTest>
#include <deque>
#include <map>
#include <random>

namespace {

enum class Kind { Files, Dealers, TopDealers, Chats, Plain };
constexpr Kind kKinds[] = {Kind::Files, Kind::Dealers, Kind::TopDealers, Kind::Chats, Kind::Plain};

const char *kindName(Kind kind)
{
    switch (kind) {
    case Kind::Files:
        return "recordings";
    case Kind::Dealers:
        return "dealers";
    case Kind::TopDealers:
        return "drop-down dealers";
    case Kind::Chats:
        return "chats";
    case Kind::Plain:
        return "plain list";
    }
    return "?";
}

// How the service answers one request.
enum class Shape {
    Rows,      // a readable list (whole, or in pieces at a pace)
    Refused,   // code 1 "refused", with a list
    CutOff,    // the head gives the whole length, a part of the body comes, the connection is cut
    Truncated, // a complete 200 reply whose JSON ends halfway
    NotAList,  // a 200 reply of JSON that holds no list where one belongs
    Status500, // a server error
};

// A length-prefixed piece of a fingerprint, so that texts holding any bytes (a NUL, a separator) never run together.
void put(QByteArray &out, QByteArrayView bytes)
{
    out += QByteArray::number(bytes.size());
    out += ':';
    out += bytes;
}
void put(QByteArray &out, qint64 n)
{
    put(out, QByteArray::number(n));
}

// Fingerprints of the lists the client keeps: equal exactly when the rows are equal, in order, byte for byte.
QByteArray fingerprint(const QList<ServiceFile> &files)
{
    QByteArray out;
    for (const ServiceFile &f : files) {
        put(out, f.fileBytes());
        put(out, f.url());
        put(out, f.size);
    }
    return out;
}
QByteArray fingerprint(const QList<DealerRow> &dealers)
{
    QByteArray out;
    for (const DealerRow &d : dealers) {
        put(out, d.id);
        put(out, (d.idRead ? 1 : 0) + (d.nameIsText ? 2 : 0) + (d.empty ? 4 : 0));
        put(out, d.texts);
        for (quint32 end : d.ends)
            put(out, end);
    }
    return out;
}
QByteArray fingerprint(const QList<ChatRow> &chats)
{
    QByteArray out;
    for (const ChatRow &c : chats) {
        put(out, c.id);
        put(out, c.groupId);
        put(out, c.name.toUtf8());
    }
    return out;
}
QByteArray fingerprint(const Json &rows)
{
    return QByteArray::fromStdString(rows.dump());
}

// The fingerprint of the client's list of `kind` as it stands.
QByteArray listOf(Tovik_API *api, Kind kind)
{
    switch (kind) {
    case Kind::Files:
        return fingerprint(api->fileList);
    case Kind::Dealers:
        return fingerprint(api->odmList);
    case Kind::TopDealers:
        return fingerprint(api->topOdmList);
    case Kind::Chats:
        return fingerprint(api->chatList);
    case Kind::Plain:
        return {};
    }
    return {};
}

// What an ended session leaves of each list.
QByteArray emptyList(Kind kind)
{
    return kind == Kind::TopDealers ? fingerprint(Json::array()) : QByteArray();
}

// One answer of the service and what the client must make of it.
struct Plan
{
    Kind kind = Kind::Plain;
    Shape shape = Shape::Rows;
    QByteArray body;
    bool ok = false;      // the load must succeed (when nothing ends it)
    QByteArray expected;  // the fingerprint of the list the client must then keep
    Json plainRows;       // Plain: the rows the reader must hand over
    int plainSkipped = 0; // Plain: the rows it must leave out
    int piece = 0;        // > 0: the body goes out in pieces of about this size
    int paceMs = 0;       // between the pieces
    int served = 0;       // requests the stand-in answered with it
};

// Makes random lists as the service sends them, good rows and bad ones, and what the client must keep of them.
class Lists
{
public:
    explicit Lists(quint32 seed) : m_rng(seed) {}

    int below(int n) { return int(m_rng() % quint32(n)); }
    bool chance(int percent) { return below(100) < percent; }

    // A length: often none or one, mostly some, now and then thousands.
    int length()
    {
        const int r = below(100);
        if (r < 12)
            return 0;
        if (r < 24)
            return 1;
        if (r < 88)
            return 2 + below(60);
        return 1000 + below(3000);
    }

    // A text of pieces that ask much of a reader: several scripts, escapes, a NUL, a four-byte character.
    std::string text()
    {
        static const char *const pieces[] = {"a", "Zz", "录音", "经销商", "😀", "\"", "\\", "\n",
                                             "/", " ",  "é",    "\t",     "0", "{",  "]",  "\u00a0"};
        std::string out;
        const int n = below(7);
        for (int i = 0; i < n; ++i)
            out += pieces[below(int(std::size(pieces)))];
        if (chance(3))
            out.push_back('\0');
        return out;
    }

    Plan make(Kind kind)
    {
        Plan plan;
        plan.kind = kind;
        const int r = below(100);
        plan.shape = r < 62   ? Shape::Rows
                     : r < 70 ? Shape::Refused
                     : r < 79 ? Shape::CutOff
                     : r < 87 ? Shape::Truncated
                     : r < 93 ? Shape::NotAList
                              : Shape::Status500;
        Json reply;
        switch (kind) {
        case Kind::Files:
            reply = files(plan);
            break;
        case Kind::Dealers:
            reply = dealers(plan);
            break;
        case Kind::TopDealers:
            reply = topDealers(plan);
            break;
        case Kind::Chats:
            reply = chats(plan);
            break;
        case Kind::Plain:
            reply = plain(plan);
            break;
        }
        if (plan.shape == Shape::Refused && kind != Kind::Chats) {
            reply["code"] = 1;
            reply["msg"] = "refused";
        } else if (plan.shape == Shape::Refused) {
            reply = Json::object({{"code", 1}, {"msg", "refused"}});
        } else if (plan.shape == Shape::NotAList) {
            // the list's place holds something else, or the reply is no object at all
            reply = chance(50) ? Json::object({{"code", 0}, {"list", "rows"}}) : Json("a text");
        }
        plan.body = QByteArray::fromStdString(reply.dump());
        if (plan.shape != Shape::Rows)
            plan.ok = false;
        if (chance(45)) {
            // at most about 150 pieces, so that a long list still comes within a second
            plan.piece = int(qMax<qsizetype>(1 + below(chance(50) ? 64 : 16 * 1024), plan.body.size() / 150));
            plan.paceMs = below(4);
        }
        return plan;
    }

private:
    // A row that is no object and no list, or of the other of the two.
    Json strayRow(bool objectsWanted)
    {
        switch (below(5)) {
        case 0:
            return 5;
        case 1:
            return text();
        case 2:
            return nullptr;
        case 3:
            return true;
        default:
            return objectsWanted ? Json::array({1, "x"}) : Json::object({{"id", 1}});
        }
    }

    Json files(Plan &plan)
    {
        Json rows = Json::array();
        QList<ServiceFile> kept;
        const int n = length();
        for (int i = 0; i < n; ++i) {
            if (chance(4)) {
                rows.push_back(strayRow(true));
                continue;
            }
            Json row = Json::object();
            if (chance(4)) { // no usable file name: left out
                const int bad = below(3);
                if (bad == 1)
                    row["file"] = "";
                else if (bad == 2)
                    row["file"] = 7;
                row["url"] = "http://x/" + text();
                rows.push_back(row);
                continue;
            }
            const std::string file = "APP/" + std::to_string(i) + "/" + text() + ".mp3";
            row["file"] = file;
            QByteArray url;
            if (chance(80)) {
                const std::string u = "https://oss.example/" + text();
                row["url"] = u;
                url = QByteArray::fromStdString(u);
            } else if (chance(50)) {
                row["url"] = 12345 + i;
                url = QByteArray::number(12345 + i);
            } // else no address: empty
            qint64 size = 0;
            switch (below(6)) {
            case 0:
                size = 1000 + i;
                row["size"] = size;
                break;
            case 1:
                size = 77 + i;
                row["size"] = std::to_string(size);
                break;
            case 2:
                row["size"] = 12.75;
                size = 12;
                break;
            case 3:
                row["size"] = nullptr;
                break;
            case 4:
                row["size"] = "many";
                break;
            default:
                break;
            }
            if (chance(20))
                row["extra"] = Json::object({{"nested", Json::array({1, text()})}});
            rows.push_back(row);
            kept.push_back(ServiceFile(QString::fromStdString(file), QByteArrayView(url), size));
        }
        plan.ok = true;
        m_keptFiles = kept;
        plan.expected = fingerprint(kept);
        return Json::object({{"code", 0}, {"msg", "ok"}, {"list", rows}});
    }

    // A cell of a dealer's text: a text, a number (kept as its JSON), a null or nothing kept.
    Json dealerCell(QByteArray &texts)
    {
        const int r = below(10);
        if (r < 7) {
            const std::string t = text();
            texts += QByteArray::fromStdString(t);
            return t;
        }
        if (r < 9) {
            const int n = below(100000) - 500;
            texts += QByteArray::number(n);
            return n;
        }
        return nullptr;
    }

    Json dealers(Plan &plan)
    {
        Json rows = Json::array();
        QList<DealerRow> kept;
        const int n = length();
        for (int i = 0; i < n; ++i) {
            if (chance(4)) {
                rows.push_back(strayRow(false));
                continue;
            }
            DealerRow d;
            Json row = Json::array();
            const int cells = chance(8) ? below(3) : 7;
            d.empty = cells == 0;
            if (cells > 0) {
                const int idKind = below(10);
                if (idKind < 7) {
                    d.id = 100 + i;
                    d.idRead = true;
                    row.push_back(d.id);
                } else if (idKind < 9) {
                    d.id = 200 + i;
                    d.idRead = true;
                    row.push_back(std::to_string(d.id));
                } else {
                    row.push_back("no id");
                }
            }
            // cells 1 to 6; cell 5 is not kept
            static constexpr int kKept[] = {1, 2, 3, 4, -1, 6};
            int end = 0;
            for (int cell = 1; cell < 7; ++cell) {
                const bool present = cell < cells;
                if (kKept[cell - 1] < 0) {
                    if (present)
                        row.push_back(text());
                    continue;
                }
                if (present) {
                    row.push_back(dealerCell(d.texts));
                    if (cell == 1)
                        d.nameIsText = row.back().is_string();
                }
                d.ends[size_t(end++)] = quint32(d.texts.size());
            }
            rows.push_back(row);
            kept.push_back(d);
        }
        plan.ok = true;
        plan.expected = fingerprint(kept);
        return Json::object({{"code", 0}, {"list", rows}});
    }

    Json topDealers(Plan &plan)
    {
        Json rows = Json::array();
        Json items = Json::array({Json::object({{"id", -1}, {"name", "No item"}})});
        bool readable = true;
        const int n = length();
        for (int i = 0; i < n; ++i) {
            if (chance(2)) { // a row that cannot be read refuses the whole list
                readable = false;
                rows.push_back(chance(50) ? Json::array({"x", "name"}) : strayRow(false));
                continue;
            }
            const Json name = chance(85) ? Json(text()) : Json(i * 3);
            rows.push_back(Json::array({5000 + i, name, text()}));
            items.push_back(Json::object({{"id", 5000 + i}, {"name", name.is_string() ? name : Json(name.dump())}}));
        }
        plan.ok = readable;
        plan.expected = fingerprint(items);
        return Json::object({{"code", 0}, {"list", rows}});
    }

    Json chats(Plan &plan)
    {
        Json rows = Json::array();
        QList<ChatRow> kept;
        const int n = length();
        for (int i = 0; i < n; ++i) {
            if (chance(4)) {
                rows.push_back(strayRow(true));
                continue;
            }
            Json row = Json::object();
            ChatRow c;
            switch (below(4)) {
            case 0:
                c.id = 40 + i;
                row["id"] = std::to_string(c.id);
                break;
            case 1:
                row["id"] = nullptr;
                break;
            default:
                c.id = 30 + i;
                row["id"] = c.id;
                break;
            }
            if (chance(70)) {
                c.groupId = below(5);
                row["group_id"] = c.groupId;
            }
            const int nameKind = below(10);
            if (nameKind < 8) {
                const std::string t = text();
                row["chatname"] = t;
                c.name = QString::fromStdString(t);
            } else if (nameKind < 9) {
                row["chatname"] = i;
                c.name = QString::number(i);
            } else {
                row["chatname"] = Json::array({"no", "text"});
            }
            rows.push_back(row);
            kept.push_back(c);
        }
        plan.ok = true;
        plan.expected = fingerprint(kept);
        return rows;
    }

    Json plain(Plan &plan)
    {
        Json rows = Json::array();
        plan.plainRows = Json::array();
        const int n = length();
        for (int i = 0; i < n; ++i) {
            if (chance(5)) {
                rows.push_back(strayRow(true));
                ++plan.plainSkipped;
                continue;
            }
            Json row = Json::object({{"n", i}, {"t", text()}, {"v", Json::array({text(), nullptr, 2.5})}});
            rows.push_back(row);
            plan.plainRows.push_back(row);
        }
        plan.ok = true;
        return Json::object({{"code", 0}, {"list", rows}, {"total", n}});
    }

    std::mt19937 m_rng;

public:
    QList<ServiceFile> m_keptFiles; // the files of the last recordings list made, in the order sent
};

// A page that asked for a list and may be closed before it comes: it holds itself only by a guarded pointer.
class Requester : public QObject
{
public:
    int completed = 0;
    QCoro::Task<> await(QCoro::Task<Loaded> load, std::function<void(bool)> done)
    {
        QPointer<Requester> self(this);
        const bool ok = co_await std::move(load);
        done(ok); // checked at once, before anything else can change the list
        if (self)
            ++completed;
    }
};

} // namespace

class TestListStress : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void manyLoadsWhileThingsGoAway();
    void aReplyWithoutItsListKeepsTheList_data();
    void aReplyWithoutItsListKeepsTheList();

private:
    struct Load
    {
        int id = 0;
        Kind kind = Kind::Plain;
        QString tag;             // how the stand-in knows the plan (empty: the next queued one)
        quint64 session = 0;     // the client's session when it started
        QPointer<Tovik_API> api; // the client it asked
        std::shared_ptr<Plan> plan;
        // the page that asked; a recordings load may name it (its own key, beside the list's owner's)
        QPointer<Requester> requester;
        bool ownKey = false;
        bool done = false;
        bool ok = false;
    };
    // The last load of a list started by its owner (no page named): of two such loads, the newest asked for wins,
    // whatever each asked for.
    struct Newest
    {
        int id = 0;
        QPointer<Tovik_API> api;
        quint64 session = 0;
    };

    void serve(const Plan &plan, const Responder &r);
    void routeLists();
    void newClient();
    // `shape`, when given, sets the plan's answer
    void startLoad(Load &load, const std::function<void(Plan &)> &shape = {});
    void finished(Load &load, bool ok);
    void disrupt();
    QString where(const Load *load = nullptr) const;

    std::unique_ptr<StandinFixture> fx;
    QPointer<Tovik_API> api;
    quint32 seed = 0;
    std::unique_ptr<Lists> lists;
    int round = 0;
    std::map<QString, std::shared_ptr<Plan>> tagged; // plans by tag
    QSet<QString> issuedTags; // every tag of every round: one of an earlier round may still arrive
    std::map<Kind, std::deque<std::shared_ptr<Plan>>> queued; // plans of lists asked for without a tag, in order
    std::map<Kind, QList<QByteArray>> servedOk;               // the readable lists served this round, by kind
    std::map<Kind, QByteArray> lastKnown;                     // what the client's lists must hold now
    std::map<Kind, Newest> newest;                            // the last load of each list started
    std::deque<Load> loads;
    QList<QPointer<Requester>> requesters;
    QStringList faults;
    bool disrupted = false;
};

QString TestListStress::where(const Load *load) const
{
    QString out = QStringLiteral("seed %1, round %2").arg(seed).arg(round);
    if (load)
        out += QStringLiteral(", load %1 (%2)").arg(load->id).arg(QLatin1String(kindName(load->kind)));
    return out;
}

void TestListStress::initTestCase()
{
    TestEnv::init();
    fx = std::make_unique<StandinFixture>();
    fx->pointAppAtStandin();
    const QByteArray given = qgetenv("LUMORA_STRESS_SEED");
    seed = given.isEmpty() ? QRandomGenerator::global()->generate() : given.toUInt();
    qInfo("list stress seed %u (LUMORA_STRESS_SEED=%u replays it)", seed, seed);
    lists = std::make_unique<Lists>(seed);
    routeLists();
    newClient();
}

void TestListStress::cleanupTestCase()
{
    delete api.data();
    for (const QPointer<Requester> &r : std::as_const(requesters))
        delete r.data();
    // every row handed to a worker is freed there before the program ends
    QVERIFY(QThreadPool::globalInstance()->waitForDone(30000));
}

void TestListStress::newClient()
{
    api = new Tovik_API(fx->host());
    runTask(api->initialized());
    api->scheme = fx->scheme();
    api->host = fx->host();
    api->accessToken = fx->signIn();
    for (Kind kind : kKinds)
        lastKnown[kind] = emptyList(kind);
}

void TestListStress::serve(const Plan &plan, const Responder &r)
{
    const QByteArray &body = plan.body;
    switch (plan.shape) {
    case Shape::Status500:
        r->send(500, "application/json", R"({"code":500,"msg":"server error"})");
        return;
    case Shape::Truncated:
        r->send(200, "application/json", body.left(qMax<qsizetype>(1, lists->below(int(body.size())))));
        return;
    default:
        break;
    }
    const qsizetype end = plan.shape == Shape::CutOff ? lists->below(int(body.size())) : body.size();
    if (plan.piece == 0 && plan.shape != Shape::CutOff) {
        r->send(200, "application/json", body);
        return;
    }
    // the head with the whole length, then the body in pieces at the plan's pace (cut off where the plan says)
    r->beginBody(200, "application/json", body.size());
    const qsizetype piece = plan.piece > 0 ? plan.piece : end;
    auto sent = std::make_shared<qsizetype>(0);
    auto *timer = new QTimer(&fx->standin());
    timer->setInterval(plan.paceMs);
    connect(timer, &QTimer::timeout, timer, [r, sent, end, piece, body, timer]() {
        if (!r->connected()) {
            timer->deleteLater();
            return;
        }
        const qsizetype n = qMin(piece, end - *sent);
        r->writeBody(body.mid(*sent, n));
        *sent += n;
        if (*sent < end)
            return;
        if (end < body.size())
            QTimer::singleShot(5, [r]() { r->cut(); });
        timer->deleteLater();
    });
    timer->start();
}

void TestListStress::routeLists()
{
    // the plan of a request: by its tag where the call lets one through, else the next one queued for the list
    const auto planned = [this](Kind kind, const QString &tag) -> std::shared_ptr<Plan> {
        if (!tag.isEmpty()) {
            const auto found = tagged.find(tag);
            // a request of an earlier round, sent before its client or session went away, may arrive late: it
            // gets no list; one that no load ever asked for is a fault
            if (found == tagged.end() && !issuedTags.contains(tag))
                faults << QStringLiteral("%1: a request no load asked for (%2)").arg(where(), tag);
            return found == tagged.end() ? nullptr : found->second;
        }
        auto &queue = queued[kind];
        if (queue.empty()) // a request sent once more by the network client: its load has had its answer
            return nullptr;
        std::shared_ptr<Plan> plan = queue.front();
        queue.pop_front();
        if (plan->ok)
            servedOk[kind] << plan->expected;
        return plan;
    };
    const auto answer = [this](const std::shared_ptr<Plan> &plan, const Responder &r) {
        if (!plan) {
            r->send(404, "application/json", R"({"code":404})");
            return;
        }
        ++plan->served;
        serve(*plan, r);
    };
    Standin &s = fx->standin();
    s.route("GET", QStringLiteral("/getdevrecordex"), [=](const HttpRequest &req, Responder r) {
        answer(planned(Kind::Files, req.param(QStringLiteral("startfile"))), r);
    });
    s.route("GET", QStringLiteral("/backend/getodmlist"), [=](const HttpRequest &req, Responder r) {
        const QString odm = req.param(QStringLiteral("odmid"));
        if (odm == QLatin1String("-1"))
            answer(planned(Kind::TopDealers, {}), r);
        else
            answer(planned(Kind::Dealers, QStringLiteral("d") + odm), r);
    });
    s.route("GET", QStringLiteral("/chatlist"),
            [=](const HttpRequest &, Responder r) { answer(planned(Kind::Chats, {}), r); });
    s.route("GET", QStringLiteral("/lumora-test/rows"), [=](const HttpRequest &req, Responder r) {
        answer(planned(Kind::Plain, req.param(QStringLiteral("tag"))), r);
    });
}

namespace {
// A yes or no as a load's outcome.
QCoro::Task<Loaded> asLoaded(QCoro::Task<bool> load)
{
    const bool ok = co_await std::move(load);
    co_return ok ? Loaded::success() : Loaded::failed(RequestFailure::of(RequestFailure::Kind::NoAnswer));
}

// A plain list read as objects, each row kept as it came; true when it came back readable and as sent.
QCoro::Task<bool> plainList(Tovik_API *api, QString tag, std::shared_ptr<Plan> plan, std::function<void(QString)> fault)
{
    const RowConversion keep = [](Json &row) -> std::optional<Json> { return std::move(row); };
    QCoro::Task<std::shared_ptr<ListReply>> loading =
        getRows(api, nullptr, QStringLiteral("/lumora-test/rows"), ApiParams{{QStringLiteral("tag"), tag}}, "list",
                RowKind::Objects, keep);
    const std::shared_ptr<ListReply> read = co_await loading;
    if (!read->reply || !read->listFound || !Tovik_API::replyOk(*read->reply))
        co_return false;
    if (read->rows != plan->plainRows)
        fault(QStringLiteral("the plain list's rows are not those sent (%1 rows, %2 sent)")
                  .arg(read->rows.size())
                  .arg(plan->plainRows.size()));
    if (read->skipped != plan->plainSkipped)
        fault(QStringLiteral("the plain list left out %1 rows, not %2").arg(read->skipped).arg(plan->plainSkipped));
    co_return true;
}
} // namespace

void TestListStress::startLoad(Load &load, const std::function<void(Plan &)> &shape)
{
    load.api = api;
    if (!api) { // the client went before this load's moment: nothing to ask
        load.done = true;
        return;
    }
    load.session = api->session();
    auto *requester = new Requester;
    requesters << requester;
    load.requester = requester;
    // half the recordings loads name their page, as the recordings tab and a pen's study history do
    load.ownKey = load.kind == Kind::Files && lists->chance(50);
    if (!load.ownKey)
        newest[load.kind] = Newest{load.id, api, load.session};
    load.plan = std::make_shared<Plan>(lists->make(load.kind));
    if (shape) {
        while (!load.plan->ok || load.plan->expected == listOf(api, load.kind))
            *load.plan = lists->make(load.kind); // a readable list unlike the one kept
        shape(*load.plan);
    }
    QCoro::Task<Loaded> task;
    switch (load.kind) {
    case Kind::Files: {
        load.tag = QStringLiteral("f%1").arg(load.id);
        tagged[load.tag] = load.plan;
        issuedTags << load.tag;
        // all devices' recordings are sorted by the client
        const bool allDevices = lists->chance(30);
        if (allDevices && load.plan->ok) {
            QList<ServiceFile> sorted = lists->m_keptFiles;
            Tovik_API::sortFileList(sorted);
            load.plan->expected = fingerprint(sorted);
        }
        task = api->getfilelist(allDevices ? QString() : QStringLiteral("861000000000001"), load.tag, 100,
                                load.ownKey ? requester : nullptr);
        break;
    }
    case Kind::Dealers:
        load.tag = QStringLiteral("d%1").arg(load.id);
        tagged[load.tag] = load.plan;
        issuedTags << load.tag;
        api->selectedOdmId = load.id;
        task = api->getodmlist();
        break;
    case Kind::TopDealers:
        queued[load.kind].push_back(load.plan);
        api->topOdmLoaded = false; // asked anew
        task = api->gettoplevelodmlist();
        break;
    case Kind::Chats:
        queued[load.kind].push_back(load.plan);
        task = asLoaded(api->getchatlist());
        break;
    case Kind::Plain:
        load.tag = QStringLiteral("p%1").arg(load.id);
        tagged[load.tag] = load.plan;
        issuedTags << load.tag;
        task = asLoaded(plainList(api, load.tag, load.plan,
                                  [this, at = where(&load)](const QString &fault) { faults << at + ": " + fault; }));
        break;
    }
    const int id = load.id;
    requester->await(std::move(task), [this, id](bool ok) {
        for (Load &l : loads)
            if (l.id == id)
                finished(l, ok);
    });
}

void TestListStress::finished(Load &load, bool ok)
{
    load.done = true;
    load.ok = ok;
    const auto fault = [&](const QString &what) { faults << where(&load) + ": " + what; };
    if (!load.api) {
        if (ok)
            fault(QStringLiteral("succeeded after its client was deleted"));
        return;
    }
    Tovik_API *client = load.api;
    const bool current = client == api && client->isCurrentSession(load.session);
    if (ok && !current) {
        fault(QStringLiteral("succeeded after its session ended"));
        return;
    }
    const QByteArray now = load.kind == Kind::Plain ? QByteArray() : listOf(client, load.kind);
    // A newer load of the same list by its owner (whatever it asked for: another start file, another dealer) was
    // asked for before this one's reply was kept: its reply is dropped, whichever came first, and it completes after
    // the newest, with the newest's outcome, the list as the newest left it. A load that names its page has a key of
    // its own: no other page's load replaces it.
    const Newest &latest = newest[load.kind];
    const bool owners = load.kind != Kind::Plain && !load.ownKey;
    if (current && owners && latest.id != load.id && latest.api == client && latest.session == load.session) {
        const auto newer = std::find_if(loads.begin(), loads.end(), [&](const Load &l) { return l.id == latest.id; });
        if (newer == loads.end() || !newer->done)
            fault(QStringLiteral("completed before the newest load of its list (load %1)").arg(latest.id));
        else if (ok != newer->ok)
            fault(QStringLiteral("told %1 where the newest load of its list (load %2) was told %3")
                      .arg(ok)
                      .arg(latest.id)
                      .arg(newer->ok));
        if (now != lastKnown[load.kind])
            fault(QStringLiteral("a replaced load changed the list (%1 bytes of rows, %2 before)")
                      .arg(now.size())
                      .arg(lastKnown[load.kind].size()));
        return;
    }
    if (ok && !load.plan->ok && (load.kind != Kind::Chats && load.kind != Kind::TopDealers))
        fault(QStringLiteral("succeeded on a reply that cannot be used"));
    if (load.kind == Kind::Plain)
        return; // checked where it was read
    if (ok) {
        if (load.kind == Kind::Chats || load.kind == Kind::TopDealers) {
            // asked without a tag: the list must be one of those served readable
            if (!servedOk[load.kind].contains(now))
                fault(QStringLiteral("kept a list the service never sent (%1 bytes of rows)").arg(now.size()));
        } else if (now != load.plan->expected) {
            fault(QStringLiteral("kept a list other than the one sent (%1 bytes of rows, %2 sent)")
                      .arg(now.size())
                      .arg(load.plan->expected.size()));
        }
        lastKnown[load.kind] = now;
        return;
    }
    // (a request still waiting for its connection fails with it when the service cuts that connection off: it
    // never reached the service)
    // (a load whose page went is answered by no one)
    if (current && load.plan->ok && load.plan->served > 0 && load.kind != Kind::Chats &&
        load.kind != Kind::TopDealers && !(load.ownKey && !load.requester))
        fault(QStringLiteral("failed on a readable list"));
    // a refused dealer list leaves no dealers shown (when the refusal came); any other failure leaves the list as
    // it was
    if (current && load.kind == Kind::Dealers && load.plan->shape == Shape::Refused && now.isEmpty())
        lastKnown[load.kind] = QByteArray();
    if (now != lastKnown[load.kind])
        fault(QStringLiteral("a failed load changed the list (%1 bytes of rows, %2 before)")
                  .arg(now.size())
                  .arg(lastKnown[load.kind].size()));
}

void TestListStress::disrupt()
{
    disrupted = true;
    const int what = lists->below(100);
    if (what < 30 && api) {
        // the session ends while lists are on their way: every list is empty at once, and stays so
        api->endSession();
        for (Kind kind : kKinds) {
            lastKnown[kind] = emptyList(kind);
            if (listOf(api, kind) != emptyList(kind))
                faults << where() + QStringLiteral(": the %1 outlived the session").arg(kindName(kind));
        }
        api->accessToken = fx->signIn(); // the next user
    } else if (what < 45 && api) {
        delete api.data(); // the whole client goes
    } else if (what < 75) {
        // pages that asked are closed
        for (const QPointer<Requester> &r : std::as_const(requesters))
            if (r && lists->chance(40))
                delete r.data();
    }
}

void TestListStress::manyLoadsWhileThingsGoAway()
{
    const int rounds =
        qEnvironmentVariableIsSet("LUMORA_STRESS_ROUNDS") ? qEnvironmentVariableIntValue("LUMORA_STRESS_ROUNDS") : 40;
    int nextId = 1;
    for (round = 1; round <= rounds; ++round) {
        if (!api)
            newClient();
        loads.clear();
        newest.clear();
        tagged.clear();
        queued.clear();
        servedOk.clear();
        disrupted = false;
        // loads of random lists at random moments, the same list often twice or more
        const int count = 2 + lists->below(10);
        for (int i = 0; i < count; ++i) {
            Load load;
            load.id = nextId++;
            load.kind = kKinds[lists->below(int(std::size(kKinds)))];
            loads.push_back(load);
        }
        for (Load &load : loads) {
            const int at = lists->chance(40) ? 0 : lists->below(80);
            if (at == 0)
                startLoad(load);
            else
                QTimer::singleShot(at, this, [this, id = load.id]() {
                    for (Load &l : loads)
                        if (l.id == id)
                            startLoad(l);
                });
        }
        QTimer::singleShot(lists->below(150), this, [this]() { disrupt(); });
        const bool settled = TestEnv::waitUntil(
            [this]() {
                return disrupted && std::all_of(loads.begin(), loads.end(), [](const Load &l) { return l.done; });
            },
            60000);
        QVERIFY2(settled, qPrintable(where() + QStringLiteral(": a load never completed")));
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
        // between rounds: the client's lists hold what the last completed loads left
        if (api)
            for (Kind kind : kKinds)
                if (kind != Kind::Plain)
                    QVERIFY2(listOf(api, kind) == lastKnown[kind],
                             qPrintable(where() + QStringLiteral(": the %1 changed after its loads completed")
                                                      .arg(QLatin1String(kindName(kind)))));
        for (const QPointer<Requester> &r : std::as_const(requesters))
            delete r.data();
        requesters.clear();
        // the turns of the lists: one key per list of its owner, those of the pages gone with them
        if (api)
            QVERIFY2(api->listClient()->keysHeld() <= 4,
                     qPrintable(
                         where() +
                         QStringLiteral(": %1 keys of turns held after the round").arg(api->listClient()->keysHeld())));
    }
    // the last session ends: nothing of it stays
    if (api) {
        api->endSession();
        for (Kind kind : kKinds)
            QVERIFY2(listOf(api, kind) == emptyList(kind), qPrintable(where()));
    }
}

// An accepted reply that carries no list (none, or something else in its place) is no empty list: each list stays
// as it was.
void TestListStress::aReplyWithoutItsListKeepsTheList_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QByteArray>("body");
    for (Kind kind : {Kind::Files, Kind::Dealers, Kind::TopDealers, Kind::Chats}) {
        QTest::addRow("%s, no list", kindName(kind)) << int(kind) << QByteArray(R"({"code":0,"msg":"ok"})");
        QTest::addRow("%s, an object for the list", kindName(kind))
            << int(kind) << QByteArray(R"({"code":0,"list":{"0":[1,"a"]}})");
    }
}

void TestListStress::aReplyWithoutItsListKeepsTheList()
{
    QFETCH(int, kind);
    QFETCH(QByteArray, body);
    if (!api)
        newClient();
    round = 0;
    faults.clear();
    loads.clear();
    tagged.clear();
    queued.clear();
    servedOk.clear();
    const auto load = [&](const std::function<void(Plan &)> &shape) {
        Load &l = loads.emplace_back();
        l.id = 100000 + int(loads.size());
        l.kind = Kind(kind);
        startLoad(l, shape);
        QVERIFY(TestEnv::waitUntil([&l]() { return l.done; }));
    };
    // a readable list first, of at least one row
    load([](Plan &plan) { QVERIFY(plan.ok); });
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    const QByteArray before = listOf(api, Kind(kind));
    load([&body](Plan &plan) {
        plan.shape = Shape::NotAList;
        plan.ok = false;
        plan.body = body;
        plan.piece = 0;
    });
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    QCOMPARE(listOf(api, Kind(kind)), before);
}

QTEST_GUILESS_MAIN(TestListStress)
#include "tst_list_stress.moc"
