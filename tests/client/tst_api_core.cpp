// The client's request conventions against the stand-in service over loopback TLS.
#include "client/build_settings.h"
#include "client/credential_store.h"
#include "client/qx_api.h"
#include "client/qx_json.h"
#include "client/qx_redact.h"
#include "support/standin_fixture.h"
#include "support/test_env.h"

#include <QtTest>

// Drives a real Tovik_API client against a local Standin server and checks address building, reply
// parsing, line streaming, console redaction and the sign-in round trip. One fixture, started in
// initTestCase with a few extra routes, serves the whole run, so init resets the shared state
// before every test and data row. Tests that need a client call makeClient first and then drive
// its asynchronous calls to their end with runTask. The _data slots supply the rows that the slot
// of the same name reads with QFETCH.
class TestApiCore : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void requestFormEncodesValues();
    void tokenRuleSendsEmptyTokenWhenNoneSaved();
    void replyTest_data();
    void replyTest();
    void cookiesComeBack();
    void privacyTermsFetchedAtStart();
    void streamDeliversWholeLinesAcrossChunks();
    void streamFailures_data();
    void streamFailures();
    void streamCancelStopsDelivery();
    void receiveTimeoutIsRaisedForTheWholeClient();
    void redactionHidesSecrets();
    void redactionCases_data();
    void redactionCases();
    void consoleLinesAreCut_data();
    void consoleLinesAreCut();
    void sessionRoundTrip();
    void standinRoutesAreUnique();
    void standinServesTheDefaultAvatar();

private:
    // Returns the same object that api points to. The member is simply overwritten, so a test that
    // wants a second client must delete the first one before calling this again.
    Tovik_API *makeClient(bool signedIn = true);
    std::unique_ptr<StandinFixture> fx;
    // QPointer turns null when its object is destroyed. A test may therefore delete the client
    // itself, or never make one, and the delete in cleanup then does nothing.
    QPointer<Tovik_API> api;
};

void TestApiCore::initTestCase()
{
    TestEnv::init();
    fx = std::make_unique<StandinFixture>();
    fx->pointAppAtStandin();
    Standin &s = fx->standin();
    // Answers with the query as an array of [name, value] pairs instead of an object, so the order
    // of the parameters stays visible to the test.
    s.route("*", QStringLiteral("/echo"), [](const HttpRequest &req, Responder r) {
        Json q = Json::array();
        for (const auto &[k, v] : req.query)
            q.push_back(Json::array({k.toStdString(), v.toStdString()}));
        Json body = Json::object();
        body["query"] = q;
        body["raw"] = req.rawQuery.toStdString();
        Standin::sendOk(r, body);
    });
    // The code here is the text "0", not the number 0. replyTest expects such a reply to parse but
    // not to count as a success.
    s.route("GET", QStringLiteral("/textzero"), [](const HttpRequest &, Responder r) {
        Standin::sendJson(r, Json::parse(R"({"code":"0","msg":"text code"})"));
    });
    s.route("GET", QStringLiteral("/setcookie"), [](const HttpRequest &, Responder r) {
        r->send(200, "application/json", R"({"code":0})", {{"Set-Cookie", "session=abc123; Path=/"}});
    });
    s.route("GET", QStringLiteral("/readcookie"), [](const HttpRequest &req, Responder r) {
        Json body = Json::object();
        body["cookie"] = req.header("cookie").toStdString();
        Standin::sendOk(r, body);
    });
    // s refers to the Standin held by fx, which outlives this function, so the capture stays valid
    // when the route runs later. Two of the lines hold multi-byte characters, which small chunks
    // can split.
    s.route("POST", QStringLiteral("/stream"), [&s](const HttpRequest &, Responder r) {
        s.streamLines(r, {R"({"code":1,"content":"第一行"})", R"({"code":1,"content":"second ✓"})",
                          R"({"code":0,"msg":"done"})"});
    });
}

void TestApiCore::init()
{
    TestEnv::clearPreferences();
    // Tests count the logged requests, so entries left by an earlier test would break checks such
    // as logged.size() being 1.
    fx->standin().clearLog();
    fx->standin().streamChunkSize = 0;
}

void TestApiCore::cleanup()
{
    // QTest calls cleanup after a failed test too, so the client goes away even when a check
    // returned early.
    delete api;
}

Tovik_API *TestApiCore::makeClient(bool signedIn)
{
    api = new Tovik_API(fx->host());
    runTask(api->initialized());
    // The read of the saved sign-in must be over before accessToken is set below, or its late
    // result could replace the token of the test.
    runTask(api->savedSignInRead());
    api->scheme = fx->scheme();
    // Without signedIn the token stays as the credential store gave it: empty in
    // tokenRuleSendsEmptyTokenWhenNoneSaved, the saved one in the second half of sessionRoundTrip.
    if (signedIn)
        api->accessToken = fx->signIn();
    return api;
}

void TestApiCore::requestFormEncodesValues()
{
    makeClient();
    // These values hold the characters that have a meaning in a query. Sent unencoded, "a&b=c"
    // would arrive as two pairs, a=a and b=c, and the '#' would end the query.
    const ApiParams params{{QStringLiteral("a"), QStringLiteral("a&b=c")},
                           {QStringLiteral("b"), QStringLiteral("x+y #z 你好")}};
    const auto reply = runTask(api->getObject(QStringLiteral("/echo"), params));
    QVERIFY(reply.has_value());
    const Json &query = (*reply)["query"];
    // Two parameters from the caller and the access token that the client adds.
    QCOMPARE(query.size(), size_t(3));
    QCOMPARE(toQ(query[0][0]), QStringLiteral("a"));
    QCOMPARE(toQ(query[0][1]), QStringLiteral("a&b=c"));
    QCOMPARE(toQ(query[1][1]), QStringLiteral("x+y #z 你好"));
    QCOMPARE(toQ(query[2][0]), QStringLiteral("access_token")); // the token goes last
}

void TestApiCore::tokenRuleSendsEmptyTokenWhenNoneSaved()
{
    makeClient(false);
    QCOMPARE(api->accessToken, QString());
    // The parameter is present even with no token to put in it; passing false as the last
    // argument, as below, is what leaves it out.
    QCOMPARE(api->buildUrl(QStringLiteral("/user")), fx->scheme() + "://" + fx->host() + "/user?access_token=");
    QCOMPARE(api->buildUrl(QStringLiteral("/x"), {{QStringLiteral("n"), QStringLiteral("1")}}, false),
             fx->scheme() + "://" + fx->host() + "/x?n=1");
    // a path that carries a query of its own
    QCOMPARE(api->buildUrl(QStringLiteral("/x?y=2"), {{QStringLiteral("n"), QStringLiteral("1")}}, false),
             fx->scheme() + "://" + fx->host() + "/x?y=2&n=1");
    // With no parameters and no token, a path that ends in '?' stays as it is.
    QCOMPARE(api->buildUrl(QStringLiteral("/applesign?"), {}, false),
             fx->scheme() + "://" + fx->host() + "/applesign?");
    runTask(api->getObject(QStringLiteral("/echo")));
    const auto logged = fx->standin().requestsTo(QStringLiteral("/echo"));
    QCOMPARE(logged.size(), 1);
    // Checks the query as it arrived, so the rule holds for a request really sent and not only for
    // buildUrl.
    QCOMPARE(logged[0].rawQuery, QByteArray("access_token="));
}

void TestApiCore::replyTest_data()
{
    QTest::addColumn<QString>("path");
    // FailMode travels through the table as an int and is cast back in replyTest.
    QTest::addColumn<int>("fail");
    // "parsed" means the call gave a JSON reply at all, "ok" that replyOk accepts it. A refusal is
    // parsed but not ok; plain text, a status 500 and an unknown path give no reply.
    QTest::addColumn<bool>("parsed");
    QTest::addColumn<bool>("ok");
    QTest::newRow("success") << "/echo" << int(FailMode::None) << true << true;
    QTest::newRow("code as text") << "/textzero" << int(FailMode::None) << true << false;
    QTest::newRow("refusal") << "/echo" << int(FailMode::Refuse) << true << false;
    QTest::newRow("plain text") << "/echo" << int(FailMode::PlainText) << false << false;
    QTest::newRow("status 500") << "/echo" << int(FailMode::Status500) << false << false;
    QTest::newRow("no route") << "/nothing-here" << int(FailMode::None) << false << false;
}

void TestApiCore::replyTest()
{
    QFETCH(QString, path);
    QFETCH(int, fail);
    QFETCH(bool, parsed);
    QFETCH(bool, ok);
    makeClient();
    if (fail != int(FailMode::None))
        fx->standin().failNext(path, FailMode(fail));
    const auto reply = runTask(api->getObject(path));
    QCOMPARE(reply.has_value(), parsed);
    // has_value() comes first because an empty reply must not be dereferenced.
    QCOMPARE(reply.has_value() && Tovik_API::replyOk(*reply), ok);
    // Cleared so that the text checked below can only come from keepMessage.
    api->msg.clear();
    api->keepMessage(reply);
    // Without a reply the message is the fixed text "Exception"; a parsed refusal must leave some
    // message. For a success the message is not checked.
    if (!parsed)
        QCOMPARE(api->msg, QStringLiteral("Exception"));
    else if (!ok)
        QVERIFY(!api->msg.isEmpty());
}

void TestApiCore::cookiesComeBack()
{
    makeClient();
    QVERIFY(runTask(api->getObject(QStringLiteral("/setcookie"))).has_value());
    const auto reply = runTask(api->getObject(QStringLiteral("/readcookie")));
    QVERIFY(reply.has_value());
    // Only the name and value go back to the server; the Path attribute steers the client and is
    // not sent.
    QCOMPARE(jStr(*reply, "cookie"), QStringLiteral("session=abc123"));
}

void TestApiCore::privacyTermsFetchedAtStart()
{
    makeClient();
    // makeClient does not wait for this fetch, so the text may arrive some time after it returns.
    QVERIFY(TestEnv::waitUntil([&] { return !api->privacyText.isEmpty(); }));
    QVERIFY(api->privacyText.contains(QStringLiteral("隐私条例")));
    const auto logged = fx->standin().requestsTo(QStringLiteral("/privacy.md"));
    QVERIFY(!logged.isEmpty());
    // Ordinary requests carry the token parameter even when it is empty, so its absence shows that
    // this address is built without it.
    QVERIFY(!logged.last().hasParam(QStringLiteral("access_token")));
}

void TestApiCore::streamDeliversWholeLinesAcrossChunks()
{
    makeClient();
    // Small chunks cut through lines and through the UTF-8 bytes of characters such as 第, which
    // takes three. The client has to join the pieces before it decodes a line.
    for (int chunk : {0, 1, 4, 9}) {
        fx->standin().streamChunkSize = chunk;
        QStringList lines;
        QNetworkRequest request(QUrl(api->buildUrl(QStringLiteral("/stream"))));
        const bool ok = runTask(api->streamRequest(
            request, "POST", "{}", [&](const QString &l) { lines << l; },
            QStringLiteral(R"({"code":-5,"msg":"Exception"})")));
        QVERIFY2(ok, qPrintable(QStringLiteral("chunk %1").arg(chunk)));
        // The closing line with code 0 is delivered like the others. The failure line passed to
        // streamRequest must not appear, or there would be four.
        QCOMPARE(lines.size(), 3);
        QCOMPARE(jStr(parseJsonText(lines[0]), "content"), QStringLiteral("第一行"));
        QCOMPARE(jStr(parseJsonText(lines[1]), "content"), QStringLiteral("second ✓"));
    }
}

void TestApiCore::streamFailures_data()
{
    QTest::addColumn<int>("fail");
    QTest::addColumn<QString>("path");
    // The last entry of each row must be the failure line, because streamFailures passes
    // expected.last() to streamRequest as the line to deliver on failure.
    QTest::addColumn<QStringList>("expected");
    const QString failLine = QStringLiteral(R"({"code":-5,"msg":"Exception"})");
    QTest::newRow("status 500") << int(FailMode::Status500) << "/stream" << QStringList{failLine};
    // A line that arrived before the cut is kept, and the failure line follows it.
    QTest::newRow("cut after first line") << int(FailMode::Cut) << "/stream"
                                          << QStringList{QStringLiteral(R"({"code":1,"content":"partial"})"), failLine};
    QTest::newRow("no such route") << int(FailMode::None) << "/nowhere" << QStringList{failLine};
}

void TestApiCore::streamFailures()
{
    QFETCH(int, fail);
    QFETCH(QString, path);
    QFETCH(QStringList, expected);
    makeClient();
    if (fail != int(FailMode::None))
        fx->standin().failNext(path, FailMode(fail));
    QStringList lines;
    QNetworkRequest request(QUrl(api->buildUrl(path)));
    const bool ok = runTask(api->streamRequest(
        request, "POST", "{}", [&](const QString &l) { lines << l; }, expected.last()));
    QVERIFY(!ok);
    // Comparing the whole list proves that the failure line comes once and last.
    QCOMPARE(lines, expected);
}

void TestApiCore::streamCancelStopsDelivery()
{
    makeClient();
    // Slows the stream so that the later lines are still to come when the first one cancels it.
    fx->standin().streamDelayMs = 50;
    auto handle = std::make_shared<StreamHandle>();
    QStringList lines;
    QNetworkRequest request(QUrl(api->buildUrl(QStringLiteral("/stream"))));
    const bool ok = runTask(api->streamRequest(
        request, "POST", "{}",
        [&](const QString &l) {
            lines << l;
            handle->cancel(); // stop after the first line
        },
        QStringLiteral("fail"), handle));
    // init does not reset the delay, so it is set back before the checks: a failing QVERIFY
    // returns at once and would leave 50 ms for the tests that follow.
    fx->standin().streamDelayMs = 5;
    QVERIFY(!ok);
    // Cancelling returns false like a failure but delivers no failure line; with "fail" added the
    // size would be 2.
    QCOMPARE(lines.size(), 1);
}

void TestApiCore::receiveTimeoutIsRaisedForTheWholeClient()
{
    makeClient();
    // every request has the build's receive time-out until a long run raises it
    QVERIFY(BuildSettings::requestTimeoutMs() > 0);
    QCOMPARE(api->dio->transferTimeout(), BuildSettings::requestTimeoutMs());
    api->raiseReceiveTimeout();
    // 300 * 1000 ms is five minutes. The new value must show both in the network manager and in
    // receiveTimeoutMs().
    QCOMPARE(api->dio->transferTimeout(), 300 * 1000);
    QCOMPARE(api->receiveTimeoutMs(), 300 * 1000);
}

void TestApiCore::redactionCases_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("out");
    // Names match in any case but only as a whole: KEY is hidden, key2 is not.
    QTest::newRow("url: names in any case") << "url"
                                            << "https://h/p?Access_Token=a&KEY=b&key2=c"
                                            << "https://h/p?Access_Token=***&KEY=***&key2=c";
    // The value ends at '#', so the fragment mark survives, and a token inside the fragment is
    // hidden as well.
    QTest::newRow("url: up to the fragment") << "url"
                                             << "https://h/p?x=1&sign=abc#frag&token=z"
                                             << "https://h/p?x=1&sign=***#frag&token=***";
    // A '?' inside a value starts a new name, so token is found there while next=/a stays
    // readable.
    QTest::newRow("url: an address inside a value") << "url"
                                                    << "https://h/p?next=/a?token=t&b=2"
                                                    << "https://h/p?next=/a?token=***&b=2";
    // An empty value still becomes ***, but a name with no '=' has nothing to replace.
    QTest::newRow("url: empty value, no value") << "url"
                                                << "https://h/p?code=&token"
                                                << "https://h/p?code=***&token";
    // The escaped quote does not end the value, so all of a\"b is replaced. The second "token" is
    // a value, not a member name, and stays.
    QTest::newRow("json: spaces and escapes") << "json"
                                              << R"({"Token" : "a\"b","n":"token"})"
                                              << R"({"Token" : "***","n":"token"})";
    // The text ends in a lone backslash inside the value. The reader must stop there, and it
    // closes the quote but adds no brace.
    QTest::newRow("json: a value cut off") << "json"
                                           << R"({"password":"abc\)"
                                           << R"({"password":"***")";
    QTest::newRow("json: a number stays") << "json"
                                          << R"({"code":123,"secret":"s"})"
                                          << R"({"code":123,"secret":"***"})";
    // No colon follows "token" in the array, so it is not a member name and the next element is
    // left alone.
    QTest::newRow("json: a name as a value") << "json"
                                             << R"(["token","x"])"
                                             << R"(["token","x"])";
}

// The redaction reads addresses and JSON text without a regular expression engine; these are the cases it must keep.
void TestApiCore::redactionCases()
{
    QFETCH(QString, kind);
    QFETCH(QString, in);
    QFETCH(QString, out);
    QCOMPARE(kind == QLatin1String("url") ? redactUrl(in) : redactJsonText(in), out);
}

void TestApiCore::redactionHidesSecrets()
{
    const QString url = QStringLiteral("https://h/x?a=1&access_token=SECRET1&password=SECRET2&code=SECRET3&b=2");
    const QString out = redactUrl(url);
    // The three values share the prefix SECRET, so this one check covers them all.
    QVERIFY(!out.contains(QStringLiteral("SECRET")));
    QVERIFY(out.contains(QStringLiteral("a=1")) && out.contains(QStringLiteral("b=2")));
    const QString json = redactJsonText(QStringLiteral(R"({"access_token":"SECRET","name":"x"})"));
    QVERIFY(!json.contains(QStringLiteral("SECRET")));
    QVERIFY(json.contains(QStringLiteral("\"name\":\"x\"")));
}

void TestApiCore::consoleLinesAreCut_data()
{
    QTest::addColumn<QString>("kind");
    // For text this is the whole length; for JSON it is only the length of the content member, so
    // the dumped text is somewhat longer.
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("cut");
    QTest::newRow("short text whole") << "text" << 100 << false;
    // The limit is inclusive: exactly 4096 characters are still shown whole.
    QTest::newRow("text at the limit whole") << "text" << 4096 << false;
    QTest::newRow("long text cut") << "text" << 50000 << true;
    QTest::newRow("small JSON whole") << "json" << 100 << false;
    QTest::newRow("JSON of megabytes cut") << "json" << 3000000 << true;
}

// A console line is for people: a long one is cut at a few KB and says how long it was.
void TestApiCore::consoleLinesAreCut()
{
    QFETCH(QString, kind);
    QFETCH(int, size);
    QFETCH(bool, cut);
    QString line;
    qsizetype whole = 0;
    if (kind == QLatin1String("text")) {
        const QString text(size, QLatin1Char('x'));
        line = consoleLine(text);
        whole = text.size();
        if (!cut)
            QCOMPARE(line, text);
    } else {
        // a flow list whose diagram is large, with a key behind it
        Json flows = Json::array();
        // The key member comes after content, so in the large row it lies far beyond the cut,
        // while in the small row it is redaction that must hide it.
        flows.push_back(Json{{"name", "f"}, {"content", std::string(size_t(size), 'd')}, {"key", "SECRETKEY"}});
        line = consoleJson(flows);
        whole = qsizetype(flows.dump().size());
        if (!cut)
            QCOMPARE(line, redactJsonText(QString::fromStdString(flows.dump())));
        QVERIFY(!line.contains(QStringLiteral("SECRETKEY")));
    }
    if (cut) {
        // The 100 characters leave room for the closing note that is added after the cut text.
        QVERIFY2(line.size() < 4096 + 100, qPrintable(QString::number(line.size())));
        // The note gives the length before the cut, in characters for text and bytes for JSON. The
        // row of 50000 must end in "50000 characters in all)".
        QVERIFY2(
            line.endsWith(
                QStringLiteral("%1 %2 in all)").arg(whole).arg(kind == QLatin1String("text") ? "characters" : "bytes")),
            qPrintable(line.right(80)));
    }
    // a secret member across the cut is still redacted: its value is not shown in part
    Json secret = Json{{"pad", std::string(4080, 'p')}, {"access_token", std::string(100, 'S')}};
    // Three letters are enough to reveal even a short piece of the 100-character value.
    QVERIFY(!consoleJson(secret).contains(QStringLiteral("SSS")));
}

void TestApiCore::sessionRoundTrip()
{
    // sign in with a WeChat code, see the token saved in the credential store, start a new client from it
    makeClient(false);
    // An empty result means that the exchange failed, as the "denied" code at the end shows.
    const QString token = runTask(api->getAccessTokenfromCode(QStringLiteral("code-1"), QStringLiteral("st"), false));
    QVERIFY(!token.isEmpty());
    const auto exchange = fx->standin().requestsTo(QStringLiteral("/login_page_code"));
    QCOMPARE(exchange.size(), 1);
    // The exchange is what yields the token, so its request carries none.
    QVERIFY(!exchange[0].hasParam(QStringLiteral("access_token")));
    // The token may reach the store after the call has returned, so the store is polled. The
    // second client below depends on this write being complete.
    QVERIFY(TestEnv::waitUntil([&] { return runTask(CredentialStore::read(QStringLiteral("accessToken"))) == token; }));
    const bool checked = runTask(api->checkuser());
    QVERIFY(checked);
    QCOMPARE(api->accessToken, token);
    QCOMPARE(jStr(api->userRecord, "username"), QStringLiteral("演示用户"));
    QVERIFY(api->avatarUrl.endsWith(QStringLiteral("/img/user.png")));
    // Must come before the next makeClient, which would otherwise overwrite the only pointer to
    // this client.
    delete api;

    makeClient(false);
    QCOMPARE(api->accessToken, token); // read from the credential store at start
    QVERIFY(runTask(api->logout()));
    QVERIFY(api->accessToken.isEmpty()); // signed out: the token leaves the memory too
    // The saved copy may also go later than logout() returns; reading it then gives an empty text.
    QVERIFY(
        TestEnv::waitUntil([&] { return runTask(CredentialStore::read(QStringLiteral("accessToken"))).isEmpty(); }));

    // "/login_page_code" refusing gives the empty text
    QCOMPARE(runTask(api->getAccessTokenfromCode(QStringLiteral("denied"), QString(), false)), QString());
}

void TestApiCore::standinRoutesAreUnique()
{
    // every "METHOD path" belongs to one route family: with two, which one serves depends on the link order
    Standin fresh;
    // A new Standin holds none of the routes added in initTestCase, so only its own ones are
    // compared. The duplicates are joined into the failure message.
    const QStringList duplicates = fresh.duplicateRoutes();
    QVERIFY2(duplicates.isEmpty(), qPrintable(duplicates.join(QStringLiteral(", "))));
}

void TestApiCore::standinServesTheDefaultAvatar()
{
    // the client's default avatar address (and the user record's "userimg") is a picture the stand-in serves
    makeClient();
    QVERIFY(api->avatarUrl.endsWith(QStringLiteral("/img/user.png")));
    const ApiReply reply = runTask(api->httpGet(api->avatarUrl));
    QCOMPARE(reply.status, 200);
    QVERIFY(reply.contentType.startsWith("image/png"));
    QImage picture;
    // Decoding the bytes proves that the body is a real picture, which the status and content type
    // alone would not show.
    QVERIFY(picture.loadFromData(reply.body));
    QVERIFY(!picture.isNull());
}

// Supplies main() and runs the private slots. The moc output is included after it because the
// Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(TestApiCore)
#include "tst_api_core.moc"
