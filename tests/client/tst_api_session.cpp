// The end of a session in the client: a request of each kind still running when the session ends (a whole reply, a
// long list on the list downloads' thread, a streamed answer, a summary on its own client) is stopped at once and
// comes back as its failure value, writing nothing into the client's lists and handing nothing to its handler, not
// even the failure line; and one cookie store serves every network client and is emptied with the session.
#include "client/list_reply.h"
#include "client/qx_json.h"
#include "client/session_cookies.h"
#include "support/api_test_support.h"

#include <QNetworkAccessManager>
#include <QNetworkCookie>

namespace {

// Starts a request of one kind; its lines (if it streams) go to the handler.
using Starter = std::function<QCoro::Task<bool>(Tovik_API *, StreamLineHandler)>;

QCoro::Task<bool> wholeReply(Tovik_API *api, StreamLineHandler)
{
    co_return co_await api->getfilelist(QStringLiteral("861000000000001"));
}

QCoro::Task<bool> longList(Tovik_API *api, StreamLineHandler)
{
    co_return co_await api->getdevices();
}

QCoro::Task<bool> chatStream(Tovik_API *api, StreamLineHandler onLine)
{
    co_await api->sendmessage(QStringLiteral("hello"), -1, QStringLiteral("ali"), onLine);
    co_return false;
}

QCoro::Task<bool> summaryStream(Tovik_API *api, StreamLineHandler onLine)
{
    co_return co_await api->SummaryText(QStringLiteral("text"), QStringLiteral("a/b/1.mp3"), QStringLiteral("f1"),
                                        QStringLiteral("true"), onLine);
}

} // namespace

Q_DECLARE_METATYPE(Starter)

class TestApiSession : public ApiTestBase
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        startClient();
        s().route("GET", QStringLiteral("/lumora-test/cookie"), [this](const HttpRequest &req, Responder r) {
            cookiesSent << QString::fromLatin1(req.header("cookie"));
            r->send(200, "application/json", R"({"code":0,"list":[]})", {{"Set-Cookie", "who=first; Path=/"}});
        });
    }
    void init()
    {
        s().clearLog();
        pointAt(*fx); // a new session's token
        cookiesSent.clear();
    }

    void runningRequestsEndWithTheSession_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<Starter>("start");
        QTest::addColumn<QString>("list");
        QTest::newRow("whole reply") << "/getdevrecordex" << Starter(wholeReply) << "fileList";
        QTest::newRow("list download") << "/getdevices" << Starter(longList) << "devices";
        QTest::newRow("streamed answer") << "/chat" << Starter(chatStream) << "";
        QTest::newRow("summary stream") << "/summary" << Starter(summaryStream) << "";
    }
    void runningRequestsEndWithTheSession()
    {
        QFETCH(QString, path);
        QFETCH(Starter, start);
        QFETCH(QString, list);
        s().failNext(path, FailMode::Stall);
        auto lines = std::make_shared<QStringList>();
        bool done = false;
        bool result = true;
        const quint64 session = api->session();
        QCoro::connect(start(api, [lines](const QString &line) { *lines << line; }), this, [&](bool ok) {
            done = true;
            result = ok;
        });
        QVERIFY(TestEnv::waitUntil([&] { return s().requestsTo(path).size() == 1; }));
        QVERIFY(!done);

        api->endSession();
        QVERIFY(!api->isCurrentSession(session));
        // stopped, not left to the time-out, and failed
        QVERIFY(TestEnv::waitUntil([&] { return done; }));
        QVERIFY(!result);
        // and nothing of it went anywhere
        QTest::qWait(100); // a line queued behind the end would arrive now
        QCOMPARE(*lines, QStringList());
        if (list == QLatin1String("fileList"))
            QVERIFY(api->fileList.empty());
        if (list == QLatin1String("devices"))
            QVERIFY(api->devices.empty());
    }

    // One store behind every client's jar: a cookie set on the shared client goes out on the list downloads (their
    // own thread) and on a client made later; the end of the session empties it for all.
    void oneCookieStoreForEveryClient()
    {
        const QString url = api->buildUrl(QStringLiteral("/lumora-test/cookie"));
        QVERIFY(runTask(api->getObject(QStringLiteral("/lumora-test/cookie"))).has_value());
        const RowConversion keep = [](Json &row) -> std::optional<Json> { return row; };
        QVERIFY(
            runTask(getRows(api, nullptr, QStringLiteral("/lumora-test/cookie"), {}, "list", RowKind::Objects, keep))
                ->reply.has_value());
        QNetworkAccessManager later;
        later.setCookieJar(new SessionCookieJar(&later));
        QCOMPARE(later.cookieJar()->cookiesForUrl(QUrl(url)).size(), 1);
        QCOMPARE(cookiesSent, (QStringList{QString(), QStringLiteral("who=first")}));

        api->endSession();
        QVERIFY(SessionCookieJar::sessionCookies().isEmpty());
        QVERIFY(later.cookieJar()->cookiesForUrl(QUrl(url)).isEmpty());
        QVERIFY(api->dio->cookieJar()->cookiesForUrl(QUrl(url)).isEmpty());
        pointAt(*fx);
        QVERIFY(
            runTask(getRows(api, nullptr, QStringLiteral("/lumora-test/cookie"), {}, "list", RowKind::Objects, keep))
                ->reply.has_value());
        QCOMPARE(cookiesSent.last(), QString());
    }

    // A list whose elements stand for their places (the dashboard's figures and series) is read whole, each element
    // of any kind in its place, nested lists and objects as they came; read as objects, the others are left out.
    void valuesKeepTheirPlaces()
    {
        ApiReply raw;
        raw.status = 200;
        raw.contentType = "application/json";
        raw.body = R"({"code":0,"data":[1,"two",null,{"a":[1,{"n":null}]},[3,{"b":"c"}],true,2.5,[],{}],"msg":"ok"})";
        const Json expected = Json::parse(raw.body.constData())["data"];
        const RowConversion keep = [](Json &row) -> std::optional<Json> { return std::move(row); };
        const ListReply values = readRows(raw, QStringLiteral("values"), "data", RowKind::Values, keep);
        QVERIFY(values.listFound);
        QCOMPARE(values.skipped, 0);
        QCOMPARE(QString::fromStdString(values.rows.dump()), QString::fromStdString(expected.dump()));
        QCOMPARE(jStr(*values.reply, "msg"), QStringLiteral("ok"));
        const ListReply objects = readRows(raw, QStringLiteral("objects"), "data", RowKind::Objects, keep);
        QCOMPARE(objects.skipped, 7);
        QCOMPARE(QString::fromStdString(objects.rows.dump()), QStringLiteral(R"([{"a":[1,{"n":null}]},{}])"));
    }

    // The privacy terms belong to no user: a session that ends while they load neither stops nor drops them.
    void privacyTermsOutliveTheSession()
    {
        auto held = std::make_shared<Responder>();
        s().route("GET", QStringLiteral("/privacy.md"), [held](const HttpRequest &, Responder r) { *held = r; });
        Tovik_API fresh(fx->host());
        QVERIFY(TestEnv::waitUntil([&] { return *held != nullptr; }));
        fresh.endSession();
        (*held)->send(200, "text/markdown; charset=utf-8", "the terms");
        QVERIFY(TestEnv::waitUntil([&] { return fresh.privacyText == QLatin1String("the terms"); }));
    }

private:
    QStringList cookiesSent;
};

QTEST_GUILESS_MAIN(TestApiSession)

#include "tst_api_session.moc"
