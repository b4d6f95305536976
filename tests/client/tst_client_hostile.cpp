// The client against a hostile or broken service: replies nested without end, lines and replies without end,
// stalled requests and streams, the sign-out that must not come back at the next start.
#include "app/transcript_text.h"
#include "client/build_settings.h"
#include "client/credential_store.h"
#include "client/line_stream_reader.h"
#include "client/qx_json.h"
#include "common/qx_be_table_logic.h"
#include "support/api_test_support.h"
#include "support/console_capture.h"

#include <QScopeGuard>

namespace {

using TestEnv::ScopedSetting;

// Lines a stream handed on.
struct LineSink
{
    std::shared_ptr<QStringList> lines = std::make_shared<QStringList>();
    StreamLineHandler handler() const
    {
        return [lines = lines](const QString &line) { *lines << line; };
    }
};

} // namespace

class TestClientHostile : public ApiTestBase
{
    Q_OBJECT
private slots:
    void initTestCase() { startClient(); }
    void init() { s().clearLog(); }

    void nestingDepthOfText_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("depth");
        QTest::newRow("flat") << QByteArray("1") << 0;
        QTest::newRow("object in array") << QByteArray("[{\"a\":[1]}]") << 3;
        QTest::newRow("brackets in strings do not count") << QByteArray("{\"a\":\"[[[{{{\"}") << 1;
        QTest::newRow("escaped quote stays in the string") << QByteArray("{\"a\":\"\\\"[[[\"}") << 1;
    }
    void nestingDepthOfText()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, depth);
        QCOMPARE(jsonNestingDepth(text.constData(), text.constData() + text.size()), depth);
    }

    void parseRefusesDeepNesting()
    {
        const QByteArray limit = QByteArray(kMaxJsonNesting, '[') + QByteArray(kMaxJsonNesting, ']');
        QVERIFY(parseJsonText(limit).is_array());
        const QByteArray deeper = '[' + limit + ']';
        QVERIFY(parseJsonText(deeper).is_discarded());
    }

    // A reply nested 100,000 deep fails like any undecodable reply: the start-up user request completes false
    // (it used to overflow the stack while the reply was copied), and so does a list.
    void deeplyNestedRepliesFail()
    {
        s().failNext(QStringLiteral("/user"), FailMode::DeepNesting);
        QVERIFY(!runTask(api->checkuser()));
        s().failNext(QStringLiteral("/chatlist"), FailMode::DeepNesting);
        QVERIFY(!runTask(api->getchatlist()));
        // the client goes on working
        QVERIFY(runTask(api->getchatlist()));
    }

    void lineReaderBound()
    {
        QStringList got;
        LineStreamReader reader([&](const QString &line) { got << line; }, 10);
        reader.feed("0123456789\nab");
        QCOMPARE(got, QStringList{"0123456789"});
        reader.feed("cdefgh"); // 8 kept
        QVERIFY(!reader.overflowed());
        reader.feed("ijk"); // 11 without a line end
        QVERIFY(reader.overflowed());
        QVERIFY(!reader.hasPending());
        reader.feed("\nshort\n");
        reader.finish();
        QCOMPARE(got, QStringList{"0123456789"});

        // a complete line past the bound in one chunk stops the reader as well
        QStringList more;
        LineStreamReader whole([&](const QString &line) { more << line; }, 4);
        whole.feed("ok\ntoo long\nnever\n");
        QCOMPARE(more, QStringList{"ok"});
        QVERIFY(whole.overflowed());
    }

    // A line that never ends: the stream is given up at the line bound with the failure line, and the service
    // sees the connection closed (it does not go on sending).
    void endlessLineEndsTheStream()
    {
        ScopedSetting bound("MAX_STREAM_LINE_BYTES", QByteArray::number(2 * 1024 * 1024));
        s().failNext(QStringLiteral("/chat"), FailMode::EndlessLine);
        LineSink sink;
        runTask(api->sendmessage(QStringLiteral("q"), -1, QStringLiteral("m"), sink.handler()));
        QVERIFY(TestEnv::waitUntil([&]() { return !sink.lines->isEmpty(); }, 30000));
        QCOMPARE(sink.lines->size(), 1);
        QCOMPARE(parseJsonText(sink.lines->first().toUtf8())["code"].get<int>(), -5);
    }

    // Replies past the reply bound are given up, streamed or read whole.
    void hugeRepliesAreGivenUp()
    {
        ScopedSetting bound("MAX_REPLY_BYTES", QByteArray::number(8 * 1024 * 1024));
        s().failNext(QStringLiteral("/chatlist"), FailMode::HugeReply);
        api->chatList = {ChatRow{1, -1, {}}};
        QVERIFY(!runTask(api->getchatlist()));
        QCOMPARE(api->chatList.size(), qsizetype(1)); // the cached list stays

        s().failNext(QStringLiteral("/chat"), FailMode::HugeReply);
        LineSink sink;
        runTask(api->sendmessage(QStringLiteral("q"), -1, QStringLiteral("m"), sink.handler()));
        QVERIFY(TestEnv::waitUntil([&]() { return !sink.lines->isEmpty(); }, 30000));
        QCOMPARE(parseJsonText(sink.lines->last().toUtf8())["code"].get<int>(), -5);
    }

    // The stand-in's list modes reshape the route's own reply: many copies of its first row, or a null before every
    // row; the rest of the reply stays as the route sent it.
    void standinListModes()
    {
        const std::optional<Json> plain = runTask(api->getObject(QStringLiteral("/flowlist")));
        QVERIFY(plain && plain->contains("data") && (*plain)["data"].is_array() && !(*plain)["data"].empty());
        const Json rows = (*plain)["data"];

        s().manyRowsCount = 3000;
        s().failNext(QStringLiteral("/flowlist"), FailMode::ManyRows);
        const std::optional<Json> many = runTask(api->getObject(QStringLiteral("/flowlist")));
        QVERIFY(many);
        QCOMPARE((*many)["code"], (*plain)["code"]);
        QCOMPARE((*many)["data"].size(), size_t(3000));
        QCOMPARE((*many)["data"][2999], rows[0]);

        s().failNext(QStringLiteral("/flowlist"), FailMode::NullRows);
        const std::optional<Json> nulls = runTask(api->getObject(QStringLiteral("/flowlist")));
        QVERIFY(nulls);
        QCOMPARE((*nulls)["data"].size(), 2 * rows.size());
        for (size_t i = 0; i < rows.size(); ++i) {
            QVERIFY((*nulls)["data"][2 * i].is_null());
            QCOMPARE((*nulls)["data"][2 * i + 1], rows[i]);
        }
    }

    // A request the service never answers ends with the receive time-out instead of waiting for ever.
    void stalledRequestTimesOut()
    {
        ScopedSetting timeout("REQUEST_TIMEOUT_SECONDS", "1");
        Tovik_API client(fx->host());
        runTask(client.initialized());
        client.scheme = fx->scheme();
        client.accessToken = token;
        s().failNext(QStringLiteral("/chatlist"), FailMode::Stall);
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!runTask(client.getchatlist()));
        QVERIFY2(clock.elapsed() < 8000, "the stalled request was not given up");
    }

    // Six stalled answers hold every connection Qt opens to one host; aborting them through their handles gives
    // the connections back, so that the next request of the page goes through.
    void abortedStreamsFreeTheirConnections()
    {
        constexpr int stalled = 6;
        s().failNext(QStringLiteral("/chat"), FailMode::Stall, stalled);
        QList<StreamHandlePtr> handles;
        LineSink sink;
        for (int i = 0; i < stalled; ++i) {
            handles << std::make_shared<StreamHandle>();
            api->sendmessage(QStringLiteral("q"), -1, QStringLiteral("m"), sink.handler(), handles.last());
        }
        QVERIFY(TestEnv::waitUntil([&]() { return s().requestsTo(QStringLiteral("/chat")).size() == stalled; }));
        for (const auto &h : handles)
            h->cancel();
        bool done = false;
        bool ok = false;
        [](Tovik_API *a, bool *done, bool *ok) -> QCoro::Task<> {
            *ok = co_await a->getchatlist();
            *done = true;
        }(api, &done, &ok);
        QVERIFY2(TestEnv::waitUntil([&]() { return done; }, 5000), "a request waited behind the stalled streams");
        QVERIFY(ok);
        QVERIFY(sink.lines->isEmpty()); // aborted streams hand nothing on
    }

    // Log-out forgets the token and removes the stored ones; the next start does not sign the user in again,
    // not even when the credential store still held a token (a removal that failed).
    void logoutIsForGood()
    {
        api->accessToken = token;
        api->saveSession();
        QVERIFY(TestEnv::waitUntil(
            []() { return !runTask(CredentialStore::read(QStringLiteral("accessToken"))).isEmpty(); }));
        QVERIFY(runTask(CredentialStore::write(QStringLiteral("backend_accessToken"), QStringLiteral("console"))));

        QVERIFY(runTask(api->logout()));
        QVERIFY(api->accessToken.isEmpty());
        QVERIFY(!api->storedTokenRemovalFailed);
        QVERIFY(runTask(CredentialStore::read(QStringLiteral("accessToken"))).isEmpty());
        QVERIFY(runTask(CredentialStore::read(QStringLiteral("backend_accessToken"))).isEmpty());
        {
            Tovik_API next(fx->host());
            runTask(next.savedSignInRead());
            QVERIFY(next.accessToken.isEmpty());
        }

        // a token left in the store after the log-out is not used
        QVERIFY(runTask(CredentialStore::write(QStringLiteral("accessToken"), token)));
        {
            Tovik_API next(fx->host());
            runTask(next.savedSignInRead());
            QVERIFY(next.accessToken.isEmpty());
        }

        // the next sign-in counts again
        api->accessToken = token;
        api->saveSession();
        QVERIFY(TestEnv::waitUntil(
            [this]() { return runTask(CredentialStore::read(QStringLiteral("accessToken"))) == token; }));
        Tovik_API next(fx->host());
        runTask(next.savedSignInRead());
        QCOMPARE(next.accessToken, token);
    }

    // An accepted reply that lacks its list is a failure, not an emptied cache.
    void acceptedRepliesWithoutTheirList_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("grouplist") << QStringLiteral("/grouplist");
        QTest::newRow("getdevices") << QStringLiteral("/getdevices");
        QTest::newRow("getdevrecordex") << QStringLiteral("/getdevrecordex");
        QTest::newRow("getdevflow") << QStringLiteral("/getdevflow");
    }
    void acceptedRepliesWithoutTheirList()
    {
        QFETCH(QString, path);
        s().route("GET", path, [](const HttpRequest &, Responder r) { Standin::sendOk(r); });
        const Json kept = Json::array({Json::object({{"kept", true}})});
        api->groupList = api->deviceFlows = kept;
        api->devices = {DeviceRow::of("860000000000001", "kept", "KVD")};
        const QList<ServiceFile> keptFiles{ServiceFile{QStringLiteral("d1/r/1.mp3"), "https://h/1", 1}};
        api->fileList = keptFiles;
        bool ok = true;
        if (path == QLatin1String("/grouplist"))
            ok = runTask(api->getgrouplist());
        else if (path == QLatin1String("/getdevices"))
            ok = runTask(api->getdevices());
        else if (path == QLatin1String("/getdevrecordex"))
            ok = runTask(api->getfilelist(QStringLiteral("d1"), QString(), 10));
        else
            ok = runTask(api->getDeviceFlow(QStringLiteral("pen")));
        QVERIFY(!ok);
        QCOMPARE(api->groupList, kept);
        QCOMPARE(api->devices.size(), 1);
        QCOMPARE(api->devices[0].name(), QStringLiteral("kept"));
        QCOMPARE(api->fileList.size(), 1);
        QCOMPARE(api->fileList[0].file(), keptFiles[0].file());
        QCOMPARE(api->deviceFlows, kept);
    }

    // A line break in a file name would end the part's header and start one of the sender's choosing.
    void uploadNamesLoseLineBreaks()
    {
        runTask(api->botuploadfiledata(QStringLiteral("a\r\nX-Injected: 1\r\n.png"), QByteArray("PNG"), {}));
        const auto requests = s().requestsTo(QStringLiteral("/botuploadfile"));
        QVERIFY(!requests.isEmpty());
        const auto parts = parseMultipart(requests.last().body, requests.last().contentType);
        QCOMPARE(parts.size(), 1);
        QCOMPARE(parts[0].filename, QStringLiteral("aX-Injected: 1.png"));
        QCOMPARE(parts[0].data, QByteArray("PNG"));
    }

    void progressShareText_data()
    {
        QTest::addColumn<double>("share");
        QTest::addColumn<QString>("text");
        QTest::newRow("whole") << 1.0 << QStringLiteral("1.0");
        QTest::newRow("none") << 0.0 << QStringLiteral("0.0");
        QTest::newRow("half") << 0.5 << QStringLiteral("0.5");
        QTest::newRow("third") << 1.0 / 3 << QStringLiteral("0.3333333333333333");
    }
    void progressShareText()
    {
        QFETCH(double, share);
        QFETCH(QString, text);
        QCOMPARE(Tovik_API::shareText(share), text);
    }

    // Routines that fail quietly print nothing when the service fails them.
    void quietFailures_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("getDeviceType") << QStringLiteral("/backend/getdevicetype");
        QTest::newRow("getDeviceStatus") << QStringLiteral("/backend/getdevdetail");
        QTest::newRow("updateBenifits") << QStringLiteral("/backend/updatebenifits");
        QTest::newRow("sendmessage") << QStringLiteral("/chat");
    }
    void quietFailures()
    {
        QFETCH(QString, path);
        s().failNext(path, FailMode::Status500);
        ConsoleCapture capture;
        if (path.endsWith(QLatin1String("getdevicetype"))) {
            QVERIFY(!runTask(api->getDeviceType()));
        } else if (path.endsWith(QLatin1String("getdevdetail"))) {
            QVERIFY(runTask(api->getDeviceStatus(QStringLiteral("d1"))).isEmpty());
        } else if (path.endsWith(QLatin1String("updatebenifits"))) {
            QVERIFY(!runTask(api->updateBenifits(Json::object())));
        } else {
            LineSink sink;
            runTask(api->sendmessage(QStringLiteral("q"), -1, QStringLiteral("m"), sink.handler()));
            QVERIFY(TestEnv::waitUntil([&]() { return !sink.lines->isEmpty(); }));
        }
        QVERIFY2(capture.text().isEmpty(), qPrintable(capture.text()));
    }

    // Qt's error texts repeat the address; what reaches the console is redacted.
    void failuresPrintNoToken()
    {
        ConsoleCapture capture;
        s().failNext(QStringLiteral("/chatlist"), FailMode::Status500);
        QVERIFY(!runTask(api->getchatlist()));
        s().failNext(QStringLiteral("/bot"), FailMode::Cut);
        LineSink sink;
        runTask(api->callbot(1, Json::object({{"prompt", "q"}}), sink.handler()));
        QVERIFY(TestEnv::waitUntil([&]() { return !sink.lines->isEmpty(); }));
        QVERIFY(!capture.text().isEmpty());
        QVERIFY2(!capture.text().contains(token), qPrintable(capture.text()));
    }

    // Numbers the service sends beyond what an integer holds: every reader of an integer gives a defined value (held
    // to the range, reals truncated), never the cast of an out-of-range real (undefined; on x86 the smallest integer).
    void numbersBeyondTheirRange_data()
    {
        QTest::addColumn<QByteArray>("number");
        QTest::addColumn<qint64>("expected");
        QTest::newRow("1e300") << QByteArray("1e300") << qint64(LLONG_MAX);
        QTest::newRow("-1e300") << QByteArray("-1e300") << qint64(LLONG_MIN);
        QTest::newRow("2^63 as a real") << QByteArray("9.223372036854775808e18") << qint64(LLONG_MAX);
        QTest::newRow("2^63 as an integer") << QByteArray("9223372036854775808") << qint64(LLONG_MAX);
        QTest::newRow("2^64-1 as an integer") << QByteArray("18446744073709551615") << qint64(LLONG_MAX);
        QTest::newRow("-2^63 as a real") << QByteArray("-9.223372036854775808e18") << qint64(LLONG_MIN);
        QTest::newRow("2^63-1") << QByteArray("9223372036854775807") << qint64(LLONG_MAX);
        QTest::newRow("2^53+1 as an integer") << QByteArray("9007199254740993") << qint64(9007199254740993LL);
        QTest::newRow("2^53+1 as a real") << QByteArray("9007199254740993.0") << qint64(9007199254740992LL);
        QTest::newRow("12.7") << QByteArray("12.7") << qint64(12);
        QTest::newRow("-12.7") << QByteArray("-12.7") << qint64(-12);
        QTest::newRow("0.5") << QByteArray("0.5") << qint64(0);
    }
    void numbersBeyondTheirRange()
    {
        QFETCH(QByteArray, number);
        QFETCH(qint64, expected);
        const Json reply =
            parseJsonText(QByteArray("{\"n\":" + number + ",\"total\":" + number + ",\"totalpage\":" + number + "}"));
        QVERIFY(!reply.is_discarded());
        QCOMPARE(jInt(reply, "n"), expected);
        QCOMPARE(jIntegerOf(reply["n"]).value_or(-1), expected);
        // the console's table page reads its counts the same way
        const TablePageData page = readTablePage(reply);
        QCOMPARE(page.total, expected);
        QCOMPARE(page.totalpage, expected);
        // and a transcript its times, also moved on by the paragraph before
        const QByteArray sentence = "{\"text\":\"a\",\"begin_time\":0,\"end_time\":" + number + "}";
        const Json paragraphs =
            parseJsonText("[{\"sentences\":[" + sentence + "]},{\"sentences\":[" + sentence + "]}]");
        const QList<transcript::TimedSentence> timed = transcript::absoluteSentences(paragraphs);
        QCOMPARE(timed.size(), 2);
        QCOMPARE(timed[0].end, expected);
        qint64 twice = 0;
        if (__builtin_add_overflow(expected, expected, &twice))
            twice = expected > 0 ? LLONG_MAX : LLONG_MIN;
        QCOMPARE(timed[1].end, twice);
    }
    void textOfAnUnsignedNumber()
    {
        const Json reply = parseJsonText(QByteArray("{\"id\":18446744073709551615}"));
        QCOMPARE(jStr(reply, "id"), QStringLiteral("18446744073709551615"));
    }
};

QTEST_GUILESS_MAIN(TestClientHostile)
#include "tst_client_hostile.moc"
