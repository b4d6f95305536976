// Two loads of one list by one caller whose first reply comes back last: the list holds what the newest asked for,
// whatever each asked for (the same request, another page, dealer or search), and the first caller, told only once the
// newest is in, sees the list as the newest left it. A reply that a newer load replaced never lands, whichever reply
// comes first. Two pages that each show one list (the recordings tab and a pen's study history) do not replace each
// other's loads: each finds the rows it asked for.
#include "client/list_reply.h"
#include "client/qx_api.h"
#include "support/client_fixture.h"

#include <QtTest>
#include <functional>

namespace {

struct ListCase
{
    const char *name;
    QString path;
    bool console; // a back-office list: asked for inside the console
    std::function<QCoro::Task<Loaded>(Tovik_API *)> load;
    std::function<qsizetype(Tovik_API *)> size;
};

// The chat list's load, told as a load's outcome.
QCoro::Task<Loaded> chatsLoaded(Tovik_API *api)
{
    const bool ok = co_await api->getchatlist();
    co_return ok ? Loaded::success() : Loaded::failed(RequestFailure::of(RequestFailure::Kind::NoAnswer));
}

QList<ListCase> listCases()
{
    return {
        {"dealer cards", "/backend/getodmlist", true, [](Tovik_API *a) { return a->getodmlist(); },
         [](Tovik_API *a) { return a->odmList.size(); }},
        {"console dealer drop-down", "/backend/getodmlist", true,
         [](Tovik_API *a) {
             a->topOdmLoaded = false;
             return a->gettoplevelodmlist();
         },
         [](Tovik_API *a) { return qsizetype(a->topOdmList.size()); }},
        {"console users", "/backend/getuserlist", true, [](Tovik_API *a) { return a->getuserlist("", 1); },
         [](Tovik_API *a) { return qsizetype(a->userList.size()); }},
        {"console devices", "/backend/getdevicelist", true, [](Tovik_API *a) { return a->getdevicelist("", 1); },
         [](Tovik_API *a) { return qsizetype(a->deviceList.size()); }},
        {"console employees", "/backend/getemployeelist", true, [](Tovik_API *a) { return a->getEmployeeList(); },
         [](Tovik_API *a) { return qsizetype(a->employeeList.size()); }},
        {"console device types", "/backend/getdevicetype", true, [](Tovik_API *a) { return a->getDeviceType(); },
         [](Tovik_API *a) { return qsizetype(a->deviceTypes.size()); }},
        {"recordings", "/getdevrecordex", false, [](Tovik_API *a) { return a->getfilelist("", "", 100); },
         [](Tovik_API *a) { return a->fileList.size(); }},
        {"devices", "/getdevices", false, [](Tovik_API *a) { return a->getdevices(); },
         [](Tovik_API *a) { return a->devices.size(); }},
        {"chats", "/chatlist", false, [](Tovik_API *a) { return chatsLoaded(a); },
         [](Tovik_API *a) { return a->chatList.size(); }},
        {"flows", "/flowlist", false, [](Tovik_API *a) { return a->getflowlist(); },
         [](Tovik_API *a) { return a->flowList.size(); }},
        {"bots", "/botlist", false, [](Tovik_API *a) { return a->getbotlist(); },
         [](Tovik_API *a) { return qsizetype(a->botList.size()); }},
        {"plugins", "/pluginlist", false, [](Tovik_API *a) { return a->getpluginlist(); },
         [](Tovik_API *a) { return qsizetype(a->pluginList.size()); }},
        {"knowledge bases", "/qalist", false, [](Tovik_API *a) { return a->getqalist(); },
         [](Tovik_API *a) { return a->qaList.size(); }},
    };
}

// One list loaded with two requests: by one caller (a page and its next page, a dealer and the next one chosen), or by
// two pages that each show the list (`first` and `second` are handed one caller each).
struct TwoRequestsCase
{
    const char *name;
    QString path;
    bool console;
    bool twoPages; // each load names a page of its own
    std::function<QCoro::Task<Loaded>(Tovik_API *, const QObject *)> first;
    std::function<QCoro::Task<Loaded>(Tovik_API *, const QObject *)> second;
    std::function<qsizetype(Tovik_API *)> size;
};

// Asks for dealer `odmid`'s copy of a list of the console's chosen dealer.
std::function<QCoro::Task<Loaded>(Tovik_API *, const QObject *)> forDealer(qint64 odmid,
                                                                           QCoro::Task<Loaded> (Tovik_API::*load)())
{
    return [odmid, load](Tovik_API *a, const QObject *) {
        a->selectedOdmId = odmid;
        return (a->*load)();
    };
}

QList<TwoRequestsCase> twoRequestsCases()
{
    return {
        {"one page: recordings, a page of 100 and one of 50", "/getdevrecordex", false, false,
         [](Tovik_API *a, const QObject *) { return a->getfilelist("", "", 100); },
         [](Tovik_API *a, const QObject *) { return a->getfilelist("", "", 50); },
         [](Tovik_API *a) { return a->fileList.size(); }},
        {"one page: console users, pages 1 and 2", "/backend/getuserlist", true, false,
         [](Tovik_API *a, const QObject *) { return a->getuserlist("", 1); },
         [](Tovik_API *a, const QObject *) { return a->getuserlist("", 2); },
         [](Tovik_API *a) { return qsizetype(a->userList.size()); }},
        {"one page: console devices, pages 1 and 2", "/backend/getdevicelist", true, false,
         [](Tovik_API *a, const QObject *) { return a->getdevicelist("", 1); },
         [](Tovik_API *a, const QObject *) { return a->getdevicelist("", 2); },
         [](Tovik_API *a) { return qsizetype(a->deviceList.size()); }},
        {"one page: console orders, pages 1 and 2", "/backend/getodmorderlist", true, false,
         [](Tovik_API *a, const QObject *) { return a->getodmorders("", 1); },
         [](Tovik_API *a, const QObject *) { return a->getodmorders("", 2); },
         [](Tovik_API *a) { return qsizetype(a->odmOrders.size()); }},
        {"one page: dealer cards, dealers 1 and 2", "/backend/getodmlist", true, false,
         forDealer(1, &Tovik_API::getodmlist), forDealer(2, &Tovik_API::getodmlist),
         [](Tovik_API *a) { return a->odmList.size(); }},
        {"one page: device presets, dealers 1 and 2", "/backend/getdevicetypepreset", true, false,
         forDealer(1, &Tovik_API::getDevicePreset), forDealer(2, &Tovik_API::getDevicePreset),
         [](Tovik_API *a) { return qsizetype(a->devicePresets.size()); }},
        {"one page: packages, dealers 1 and 2", "/backend/getbenefits", true, false,
         forDealer(1, &Tovik_API::getBenefitsList), forDealer(2, &Tovik_API::getBenefitsList),
         [](Tovik_API *a) { return qsizetype(a->benefitsList.size()); }},
        {"two pages: the recordings tab and a pen's study history", "/getdevrecordex", false, true,
         [](Tovik_API *a, const QObject *page) { return a->getfilelist("", "", 100, page); },
         [](Tovik_API *a, const QObject *page) { return a->getfilelist("", "", 50, page); },
         [](Tovik_API *a) { return a->fileList.size(); }},
    };
}

// Runs `task` to its end in the background and notes when and how it ended, and the size of the list then.
struct Finish
{
    bool done = false;
    bool ok = false;
    int order = 0;
    qsizetype size = -1;
};
QCoro::Task<> note(QCoro::Task<Loaded> task, Finish *finish, int *finished, std::function<qsizetype()> size = nullptr)
{
    finish->ok = co_await std::move(task);
    if (size)
        finish->size = size();
    finish->done = true;
    finish->order = ++*finished;
}

} // namespace

class TestListNewest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { TestEnv::init(); }

    void newestLoadWins_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("firstComesLast");
        const QList<ListCase> cases = listCases();
        for (int i = 0; i < cases.size(); ++i) {
            QTest::addRow("%s, first reply last", cases[i].name) << i << true;
            QTest::addRow("%s, first reply first", cases[i].name) << i << false;
        }
    }

    // First reply last: the first load's reply is the list as it stands, the second's two rows longer; the second's
    // stays. First reply first: the second's reply (the list as it stands) comes back slowly and stays. Both loads
    // succeed, the first told after the second.
    void newestLoadWins()
    {
        QFETCH(int, index);
        QFETCH(bool, firstComesLast);
        const ListCase c = listCases()[index];
        ClientFixture client;
        Tovik_API *api = client.api.get();
        Standin &s = client.standin();
        if (c.console)
            QVERIFY(client.enterConsole());
        if (s.table("chats").empty()) // a list of at least one row
            s.table("chats").push_back(Json::object({{"id", 1}, {"chatname", "一"}, {"group_id", -1}}));
        QVERIFY(runTask(c.load(api)));
        const qsizetype asItStands = c.size(api);
        QVERIFY(asItStands > 0);
        // the newest's reply: copies of the first row, two fewer or two more than the list as it stands (a page
        // holds at most its page size)
        s.manyRowsCount = int(asItStands >= 3 ? asItStands - 2 : asItStands + 2);
        // both replies are held back, so that the second is asked for before the first comes back: the first
        // 1.2 s and the second not at all, or the first 0.5 s and the second 1.2 s
        s.replyDelayMs = firstComesLast ? 1200 : 500;
        s.failNext(c.path, FailMode::SlowReply);
        int finished = 0;
        Finish first, second;
        s.clearLog();
        note(c.load(api), &first, &finished); // not awaited
        // the second is asked for once the first has reached the service (two connections: else the second could
        // come in first)
        QVERIFY(TestEnv::waitUntil([&]() { return s.requestsTo(c.path).size() == 1; }, 10000));
        s.replyDelayMs = 1200;
        s.failNext(c.path, firstComesLast ? FailMode::ManyRows : FailMode::SlowReply);
        note(c.load(api), &second, &finished); // not awaited
        QVERIFY(TestEnv::waitUntil([&]() { return first.done && second.done; }, 20000));

        QVERIFY(first.ok);
        QVERIFY(second.ok);
        // the first caller hears of it only once the newest is in
        QCOMPARE(second.order, 1);
        QCOMPARE(first.order, 2);
        const qsizetype held = c.size(api);
        // a reply coming back later changes nothing more
        QTest::qWait(s.replyDelayMs + 200);
        QCOMPARE(c.size(api), held);
        if (firstComesLast) {
            // the list is the newest's: what the newest's reply alone makes of it
            QVERIFY(held != asItStands);
            s.failNext(c.path, FailMode::ManyRows);
            QVERIFY(runTask(c.load(api)));
            QCOMPARE(c.size(api), held);
        } else {
            QCOMPARE(held, asItStands);
        }
    }

    void twoRequests_data()
    {
        QTest::addColumn<int>("index");
        const QList<TwoRequestsCase> cases = twoRequestsCases();
        for (int i = 0; i < cases.size(); ++i)
            QTest::addRow("%s", cases[i].name) << i;
    }

    // The first request's reply comes back after the second's. One caller: both succeed, the first told after the
    // second, and the list holds the second's rows, before and after the first's reply lands. Two pages: each finds
    // the rows it asked for when it is told (the first its own rows, not the second's).
    void twoRequests()
    {
        QFETCH(int, index);
        const TwoRequestsCase c = twoRequestsCases()[index];
        ClientFixture client;
        Tovik_API *api = client.api.get();
        Standin &s = client.standin();
        if (c.console)
            QVERIFY(client.enterConsole());
        QObject recordingsTab, studyHistory;
        const QObject *firstCaller = c.twoPages ? &recordingsTab : nullptr;
        const QObject *secondCaller = c.twoPages ? &studyHistory : nullptr;
        QVERIFY(runTask(c.first(api, firstCaller)));
        const qsizetype firstRows = c.size(api);
        QVERIFY(firstRows > 0);
        // the second request's rows: copies of the first row, two fewer or two more than the first request's (a page
        // holds at most its page size)
        s.manyRowsCount = int(firstRows >= 3 ? firstRows - 2 : firstRows + 2);
        s.replyDelayMs = 1200;
        s.failNext(c.path, FailMode::SlowReply);
        int finished = 0;
        Finish first, second;
        s.clearLog();
        note(c.first(api, firstCaller), &first, &finished, [&]() { return c.size(api); }); // not awaited
        QVERIFY(TestEnv::waitUntil([&]() { return s.requestsTo(c.path).size() == 1; }, 10000));
        s.failNext(c.path, FailMode::ManyRows);
        note(c.second(api, secondCaller), &second, &finished, [&]() { return c.size(api); }); // not awaited
        QVERIFY(TestEnv::waitUntil([&]() { return first.done && second.done; }, 20000));
        QVERIFY(first.ok);
        QVERIFY(second.ok);
        QCOMPARE(second.order, 1);
        QCOMPARE(second.size, qsizetype(s.manyRowsCount));
        if (c.twoPages) {
            QVERIFY2(
                first.size == firstRows,
                qPrintable(QStringLiteral("the first page found %1 rows, the second page's, in place of its own %2")
                               .arg(first.size)
                               .arg(firstRows)));
        } else {
            QVERIFY2(first.size == second.size,
                     qPrintable(QStringLiteral("the older request's %1 rows landed over the newer's %2")
                                    .arg(first.size)
                                    .arg(second.size)));
            QTest::qWait(200); // nothing of the older reply lands later either
            QCOMPARE(c.size(api), second.size);
        }
        // the turns of the list: one key per list and caller, whatever was asked; a page's go with it
        const qsizetype held = api->listClient()->keysHeld();
        QVERIFY2(held <= (c.twoPages ? 2 : 1) + (c.console ? 1 : 0), // (the console's dealer drop-down)
                 qPrintable(QStringLiteral("%1 keys of turns held").arg(held)));
    }

    // The newest load fails: the first caller hears of the failure too, and the list stays as it was before both.
    void newestLoadFails()
    {
        ClientFixture client;
        Tovik_API *api = client.api.get();
        Standin &s = client.standin();
        QVERIFY(runTask(api->getflowlist()));
        const qsizetype before = api->flowList.size();
        s.manyRowsCount = 3;
        s.replyDelayMs = 600;
        s.failNext(QStringLiteral("/flowlist"), FailMode::SlowReply);
        int finished = 0;
        Finish first, second;
        s.clearLog();
        note(api->getflowlist(), &first, &finished); // not awaited
        QVERIFY(TestEnv::waitUntil([&]() { return s.requestsTo(QStringLiteral("/flowlist")).size() == 1; }, 10000));
        s.failNext(QStringLiteral("/flowlist"), FailMode::Status500);
        note(api->getflowlist(), &second, &finished); // not awaited
        QVERIFY(TestEnv::waitUntil([&]() { return first.done && second.done; }, 20000));
        QVERIFY(!second.ok);
        QVERIFY(!first.ok);
        QCOMPARE(first.order, 2);
        QCOMPARE(api->flowList.size(), before);
    }

    // Lists that are not one list (the own and the shared flows, two bases' documents) do not replace each other.
    void otherListsStandApart()
    {
        ClientFixture client;
        Tovik_API *api = client.api.get();
        Standin &s = client.standin();
        s.replyDelayMs = 400;
        s.failNext(QStringLiteral("/flowlist"), FailMode::SlowReply);
        int finished = 0;
        Finish own, shared;
        s.clearLog();
        note(api->getflowlist(), &own, &finished); // not awaited
        QVERIFY(TestEnv::waitUntil([&]() { return s.requestsTo(QStringLiteral("/flowlist")).size() == 1; }, 10000));
        note(api->getflowlist("SHARED"), &shared, &finished); // not awaited
        QVERIFY(TestEnv::waitUntil([&]() { return own.done && shared.done; }, 20000));
        QVERIFY(own.ok);
        QVERIFY(shared.ok);
        QCOMPARE(shared.order, 1);
        QVERIFY(!api->flowList.isEmpty());
        QVERIFY(!api->sharedFlowList.isEmpty());
    }
};

QTEST_MAIN(TestListNewest)
#include "tst_list_newest.moc"
