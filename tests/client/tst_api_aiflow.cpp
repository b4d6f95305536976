// AI Flow endpoints of Tovik_API against the stand-in: request form and token rule, bodies, results, failure
// values, the caches they write, flow runs (GET query, POST body, streamed debug run) and uploads.
#include "client/build_settings.h"
#include "client/knowledge_documents.h"
#include "client/list_reply.h"
#include "client/qx_api_upload.h"
#include "client/qx_json.h"
#include "support/api_test_support.h"
#include "support/compact_rows.h"
#include "support/console_capture.h"

#include <QDir>
#include <QRandomGenerator>
#include <QTemporaryDir>

namespace {

const QString kFlowId = QStringLiteral("6f1c2a4e-0d5b-4c61-9a57-1f6e2d9b3c01");
const QString kFlowPath = QStringLiteral("/flow/") + kFlowId;

// A small document in this test's own home folder, for the upload that reads its file from disk.
QString documentOnDisk(const QByteArray &content = "x")
{
    // The name is fixed, so each call replaces the content of the last one; a case that needs
    // certain bytes must write them just before its upload.
    const QString path = QDir::home().filePath(QStringLiteral("document on disk.txt"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        qWarning() << "cannot write" << path;
    // The path is returned even after a failed write, with the warning as this helper's sign of
    // it. The QFile closes as the function ends, so the bytes are on disk before an upload opens
    // the path.
    return path;
}

// A stored flow row with an id, a name and a call id, and no alias, content or description.
Json flowRow(int id, const char *name, const char *callid)
{
    Json row = Json::object();
    row["id"] = id;
    row["name"] = name;
    row["callid"] = callid;
    // An empty type keeps the row in the own list; "SHARED" would put it in the other one.
    row["type"] = "";
    return row;
}

// One plain and one nested member, to show the two ways parameters travel: a GET flattens them to
// a=1&b.c=x, a POST sends the map as it is.
Json abMap()
{
    return Json::parse(R"({"a":"1","b":{"c":"x"}})");
}

// One entry per request: row name, call, method, path and expected query, where <T> marks the
// place of the token. Values are percent-encoded, so "no such/flow&x" must arrive as
// no%20such%2Fflow%26x. The lambdas capture nothing and get the client as a parameter, which lives
// in the coroutine's own frame, so nothing they use is lost when they suspend. The list is static,
// so a reference to it and the row indexes stay good for the whole run.
const QList<RequestCase> &cases()
{
    static const QList<RequestCase> list = {
        {"getflowlist own", [](Tovik_API *a) -> QCoro::Task<> { co_await a->getflowlist(); }, "GET", "/flowlist",
         "flowtype=&access_token=<T>"},
        {"getflowlist shared", [](Tovik_API *a) -> QCoro::Task<> { co_await a->getflowlist("SHARED"); }, "GET",
         "/flowlist", "flowtype=SHARED&access_token=<T>"},
        {"updateflow",
         [](Tovik_API *a) -> QCoro::Task<> { co_await a->updateflow("case-flow", "n", "{}", "al", "d", ""); }, "POST",
         "/updateflow", "access_token=<T>"},
        {"deleteflow", [](Tovik_API *a) -> QCoro::Task<> { co_await a->deleteflow("no such/flow&x"); }, "GET",
         "/deleteflow", "callid=no%20such%2Fflow%26x&access_token=<T>"},
        {"alias check carries no token",
         [](Tovik_API *a) -> QCoro::Task<> { co_await a->checkFlowAliasExists("a&b=c #中"); }, "GET",
         "/checkflowexists", "alias=a%26b%3Dc%20%23%E4%B8%AD"},
        {"callflow GET", [](Tovik_API *a) -> QCoro::Task<> { co_await a->callflow(kFlowId, "GET", abMap()); }, "GET",
         kFlowPath, "debug=false&a=1&b.c=x&access_token=<T>"},
        {"callflow GET empty map",
         [](Tovik_API *a) -> QCoro::Task<> { co_await a->callflow(kFlowId, "GET", Json::object()); }, "GET", kFlowPath,
         "debug=false&access_token=<T>"},
        {"callflow POST", [](Tovik_API *a) -> QCoro::Task<> { co_await a->callflow(kFlowId, "POST", abMap()); }, "POST",
         kFlowPath, "debug=false&access_token=<T>"},
        {"callflow lower-case get is a POST",
         [](Tovik_API *a) -> QCoro::Task<> { co_await a->callflow(kFlowId, "get", abMap()); }, "POST", kFlowPath,
         "debug=false&access_token=<T>"},
        {"callflowwithdebug GET",
         [](Tovik_API *a) -> QCoro::Task<> { co_await a->callflowwithdebug(kFlowId, "GET", abMap(), [](auto) {}); },
         "GET", kFlowPath, "debug=true&a=1&b.c=x&access_token=<T>"},
        {"callflowwithdebug POST",
         [](Tovik_API *a) -> QCoro::Task<> { co_await a->callflowwithdebug(kFlowId, "POST", abMap(), [](auto) {}); },
         "POST", kFlowPath, "debug=true&access_token=<T>"},
        {"getcomponentdef", [](Tovik_API *a) -> QCoro::Task<> { co_await a->getcomponentdef(); }, "GET",
         "/getcomponentdef", "access_token=<T>"},
        {"getmodels", [](Tovik_API *a) -> QCoro::Task<> { co_await a->getmodels(); }, "GET", "/v1/models",
         "access_token=<T>"},
        {"getbotlist own", [](Tovik_API *a) -> QCoro::Task<> { co_await a->getbotlist(); }, "GET", "/botlist",
         "bottype=&access_token=<T>"},
        {"getbotlist shared", [](Tovik_API *a) -> QCoro::Task<> { co_await a->getbotlist("SHARED"); }, "GET",
         "/botlist", "bottype=SHARED&access_token=<T>"},
        {"updatebot", [](Tovik_API *a) -> QCoro::Task<> { co_await a->updatebot(Json::object()); }, "POST",
         "/updatebot", "access_token=<T>"},
        {"deletebot", [](Tovik_API *a) -> QCoro::Task<> { co_await a->deletebot(42); }, "GET", "/deletebot",
         "botid=42&access_token=<T>"},
        {"getpluginlist own", [](Tovik_API *a) -> QCoro::Task<> { co_await a->getpluginlist(); }, "GET", "/pluginlist",
         "plugintype=&access_token=<T>"},
        {"getpluginlist shared", [](Tovik_API *a) -> QCoro::Task<> { co_await a->getpluginlist("SHARED"); }, "GET",
         "/pluginlist", "plugintype=SHARED&access_token=<T>"},
        {"updateplugin", [](Tovik_API *a) -> QCoro::Task<> { co_await a->updateplugin(Json::object()); }, "POST",
         "/updateplugin", "access_token=<T>"},
        {"deleteplugin", [](Tovik_API *a) -> QCoro::Task<> { co_await a->deleteplugin(7); }, "GET", "/deleteplugin",
         "id=7&access_token=<T>"},
        {"getqalist", [](Tovik_API *a) -> QCoro::Task<> { co_await a->getqalist(); }, "GET", "/qalist",
         "access_token=<T>"},
        {"getqafilelist", [](Tovik_API *a) -> QCoro::Task<> { co_await a->getqafilelist(1); }, "GET", "/qafilelist",
         "qa_id=1&access_token=<T>"},
        {"createqa",
         [](Tovik_API *a) -> QCoro::Task<> {
             // Here the last argument is the document's content itself, and an empty
             // UploadProgress means that nobody wants to hear of progress. The next entry sends
             // the same form from a file.
             co_await a->createqa("手册 & 指南", "a.txt", Tovik_API::UploadProgress(), "x");
         },
         "POST", "/newcreateqa", "qalibrary=%E6%89%8B%E5%86%8C%20%26%20%E6%8C%87%E5%8D%97&access_token=<T>"},
        {"createqa from a file on disk",
         [](Tovik_API *a) -> QCoro::Task<> {
             // The file is written when the row runs, not when the list is built. Path and names
             // are named locals so that they live in the coroutine's frame until the upload has
             // been awaited.
             const QString path = documentOnDisk();
             const QString base = QStringLiteral("手册 & 指南");
             const QString name = QStringLiteral("a.txt");
             const Tovik_API::UploadProgress none;
             co_await createqaFromFile(a, base, name, none, path);
         },
         "POST", "/newcreateqa", "qalibrary=%E6%89%8B%E5%86%8C%20%26%20%E6%8C%87%E5%8D%97&access_token=<T>"},
        {"deleteqa", [](Tovik_API *a) -> QCoro::Task<> { co_await a->deleteqa("k+b"); }, "GET", "/deleteqa",
         "qalibrary=k%2Bb&access_token=<T>"},
        {"qaquery", [](Tovik_API *a) -> QCoro::Task<> { co_await a->qaquery("a b?", "产品手册"); }, "GET", "/qaquery",
         "qalibrary=%E4%BA%A7%E5%93%81%E6%89%8B%E5%86%8C&query=a%20b%3F&access_token=<T>"},
    };
    return list;
}

} // namespace

class TestApiAiflow : public ApiTestBase
{
    Q_OBJECT
private slots:
    // Once for the whole class; a client per case would be the other choice, and then the caches
    // couldn't be relied on to survive between calls in different slots.
    void initTestCase() { startClient(); }
    void init()
    {
        s().clearLog();
        // Zero sends whole lines. debugRunStreamsLinesWhole sets other sizes and doesn't set them
        // back, so this does it for the cases that follow.
        s().streamChunkSize = 0;
    }

    // Qt Test runs the slots in the order they are declared here, each _data slot just before its
    // test, so moving a declaration moves the case.
    void requestForm_data();
    void requestForm();
    void flowListCopiesSevenKeys();
    void flowListLineIsBounded();
    void rowsHeldOutliveTheirList();
    void oddFlowRows_data();
    void oddFlowRows();
    void flowListFailuresKeepLists_data();
    void flowListFailuresKeepLists();
    void listDownloadEndsWhenItsClientGoes();
    void updateflowBodyAndCache();
    void deleteAndAliasResults();
    void callflowGetAndPost();
    void callflowFailures_data();
    void callflowFailures();
    void debugRunStreamsLinesWhole_data();
    void debugRunStreamsLinesWhole();
    void runsOutlastTheClientsTimeout();
    void debugRunFailureLine_data();
    void debugRunFailureLine();
    void componentsAndModels();
    void botsListUpdateDelete();
    void botAndPluginListsKeepObjects_data();
    void botAndPluginListsKeepObjects();
    void botUploadFile();
    void pluginsAndMessageRule();
    void knowledgeBases();
    void knowledgeBaseWithUnreadableFileList();
    void oddKnowledgeBaseRows_data();
    void oddKnowledgeBaseRows();
    void createqaStreamsTheFileFromDisk();
    void qaQueryResults();
    // last: it answers the documents' route with its own rows from then on
    void knowledgeDocumentCells();
};

void TestApiAiflow::requestForm_data()
{
    // Each row carries no more than an index; the call itself stays in the static list, where
    // requestForm looks it up.
    addCaseRows(cases());
}

void TestApiAiflow::requestForm()
{
    QFETCH(int, index);
    checkCase(cases()[index]);
}

// Loads both lists and checks what is kept of a row, and that the two lists are filled and
// searched apart.
void TestApiAiflow::flowListCopiesSevenKeys()
{
    // a row without an alias: the record holds null for it
    s().table("flows").push_back(flowRow(99, "无别名", "c-99"));
    QVERIFY(runTask(api->getflowlist()));
    // The client has its own record by now, so the extra row goes at once; later cases share this
    // table and count on its contents.
    s().table("flows").erase(s().table("flows").end() - 1);

    QVERIFY(api->flowList.size() >= 3);
    const Json first = api->flowList[0].record();
    QStringList keys;
    for (auto it = first.begin(); it != first.end(); ++it)
        keys << QString::fromStdString(it.key());
    // The order matters as well as the names, since two QStringLists are equal only when they
    // match position by position.
    QCOMPARE(keys, (QStringList{"id", "name", "callid", "content", "alias", "type", "description"}));
    QCOMPARE(first["callid"].get<std::string>(), kFlowId.toStdString());
    // The added row came last and so is the last one kept. Members it lacked read as null, which
    // is different from the empty text it has as type.
    const Json last = api->flowList.back().record();
    QCOMPARE(last["name"].get<std::string>(), std::string("无别名"));
    QVERIFY(last["alias"].is_null());
    QVERIFY(last["content"].is_null());
    for (const Json &f : recordsOf(api->flowList))
        QVERIFY(f["type"] != "SHARED");

    // the shared list is filled apart and leaves the own list as it was
    const Json own = recordsOf(api->flowList);
    QVERIFY(runTask(api->getflowlist("SHARED")));
    QCOMPARE(api->sharedFlowList.size(), qsizetype(1));
    QCOMPARE(api->sharedFlowList[0].record()["type"].get<std::string>(), std::string("SHARED"));
    QCOMPARE(recordsOf(api->flowList), own);
    // Addresses are compared, not contents, to show that flowlist hands out the client's own list.
    // "SHARED" picks the shared one, and another type such as "PUBLISHED" falls to the own list.
    QCOMPARE(&api->flowlist("SHARED"), &api->sharedFlowList);
    QCOMPARE(&api->flowlist("PUBLISHED"), &api->flowList);
    // The same name is found in one list and not in the other, so the second argument decides
    // where to look and there is no fallback.
    QVERIFY(api->checkFlowExists("模板：摘要", "SHARED"));
    QVERIFY(!api->checkFlowExists("模板：摘要", ""));
    QVERIFY(api->checkFlowExists("会议纪要", ""));
}

// The own list is written to the console after a load, but a list whose diagrams weigh megabytes is cut.
void TestApiAiflow::flowListLineIsBounded()
{
    Json big = flowRow(98, "大图", "c-98");
    // 2 MiB, or 2,097,152 bytes, in one content member: far past what a console line should carry.
    big["content"] = std::string(2 * 1024 * 1024, 'x');
    s().table("flows").push_back(big);
    ConsoleCapture console;
    // The result is kept and checked after the erase. A failing QVERIFY returns at once and would
    // leave the huge row in the table for every later case.
    const bool ok = runTask(api->getflowlist());
    s().table("flows").erase(s().table("flows").end() - 1);
    QVERIFY(ok);
    QVERIFY(api->flowList.back().record()["content"].get<std::string>().size() ==
            2 * 1024 * 1024); // the cache is whole
    QString line;
    // There is no break, so the last matching line is the one measured.
    for (const QString &l : ConsoleCapture::lines())
        if (l.startsWith(QStringLiteral("flow list:")))
            line = l;
    QVERIFY(!line.isEmpty());
    // Against content of two million characters, a limit of 4200 shows that the line was cut. The
    // next check looks for the note that gives the full size in bytes.
    QVERIFY2(line.size() < 4200, qPrintable(QString::number(line.size())));
    QVERIFY(line.contains(QStringLiteral("bytes in all)")));
}

// A reload frees the list it replaces on a worker: the rows a page still holds (a card's flow, a dialog's templates)
// stay whole while that happens, at any moment of it.
void TestApiAiflow::rowsHeldOutliveTheirList()
{
    // Forty more rows make the list longer to free, which gives the reads below more of a chance
    // to fall into that time.
    for (int i = 0; i < 40; ++i)
        s().table("flows").push_back(flowRow(1000 + i, "保留", "c-held"));
    // A fixed seed: each run picks the same rows and waits, so a failure can be repeated.
    QRandomGenerator random(20261217);
    for (int round = 0; round < 30; ++round) {
        QVERIFY(runTask(api->getflowlist()));
        const FlowList held = api->flowList; // shares the rows, as a copy taken by a page does
        // A row taken out of the held list has to keep its own share of the data; its record is
        // noted before the reload and compared after it.
        const FlowRow card = held.at(qsizetype(random.bounded(int(held.size()))));
        const Json before = card.record();
        QVERIFY(runTask(api->getflowlist())); // the list the rows came from is freed on a worker
        // bounded(3) gives 0, 1 or 2 ms, so over thirty rounds the comparison meets the freeing at
        // different moments.
        QTest::qWait(int(random.bounded(3)));
        QCOMPARE(card.record(), before);
        // The table didn't change between the two loads, so the held list and the new one must be
        // equally long.
        QCOMPARE(recordsOf(held).size(), size_t(api->flowList.size()));
    }
    s().table("flows").erase(s().table("flows").end() - 40, s().table("flows").end());
}

// Each row is one JSON object as the service might send it, with members missing, of the wrong
// kind or hard to escape. What is expected isn't listed: oddFlowRows works it out from the row
// itself.
void TestApiAiflow::oddFlowRows_data()
{
    QTest::addColumn<QByteArray>("row");
    QTest::newRow("all texts") << QByteArray(
        R"({"id":"7","name":"会议纪要 😀","callid":"c-odd","content":"{\"a\":\"\\u0000 \\\" \u2028\"}",)"
        R"("alias":"","type":"PUBLISHED","description":"多行\n说明\t"})");
    QTest::newRow("missing members") << QByteArray(R"({"name":"只有名字"})");
    QTest::newRow("nulls") << QByteArray(
        R"({"id":null,"name":null,"callid":null,"content":null,"alias":null,"description":null})");
    // The id is 2^64 - 1, which fits an unsigned 64-bit number but no signed one, and -0.0 has a
    // sign that is easily lost. Comparing dumps shows up either.
    QTest::newRow("numbers") << QByteArray(
        R"({"id":18446744073709551615,"name":-12,"callid":0.1,"content":1e300,"alias":-0.0,"description":123456789012})");
    QTest::newRow("truth values") << QByteArray(R"({"id":true,"name":false,"callid":true})");
    QTest::newRow("lists and objects") << QByteArray(
        R"({"id":[1,"2",null],"name":{"zh":"名","en":"name"},"content":{"elements":[{"id":"x","n":1.5}]},)"
        R"("alias":[],"description":{}})");
    // extra isn't one of the seven members and must be gone from the record, while the empty texts
    // stay texts and don't become null.
    QTest::newRow("empty texts and more members") << QByteArray(
        R"({"id":1,"name":"","callid":"","content":"","alias":"","type":"","description":"","extra":{"big":[1,2,3]}})");
    // A NUL in the middle of a name ends the text early wherever it is handled as a C string.
    QTest::newRow("a text in NUL and escapes") << QByteArray(R"({"name":"a\u0000b","content":"\"\\/\b\f\n\r\t"})");
}

// A flow row keeps what the pages read of the old seven-member record: the record itself, each member as jStr reads
// it, and the name as a card shows it; through the service and straight from the row (a type that is no text).
void TestApiAiflow::oddFlowRows()
{
    QFETCH(QByteArray, row);
    const Json odd = Json::parse(row);
    // Listed in the order of FlowRow::Member, because the loop below turns the index straight into
    // a member. The array's size comes from MemberCount, but the order has to be kept by hand.
    std::array<const char *, FlowRow::MemberCount> keys{"id",    "name", "callid",     "content",
                                                        "alias", "type", "description"};
    // Compares a kept row with the record the seven members make. A failed QCOMPARE leaves just
    // this lambda, which is why each caller asks currentTestFailed afterwards.
    const auto checkRow = [&](const FlowRow &kept, const Json &source) {
        // takeMembers works on a copy, so the caller's row stays whole and can be used again.
        Json copy = source;
        const Json old = takeMembers(copy, keys);
        QCOMPARE(kept.record(), old);
        QCOMPARE(kept.record().dump(), old.dump()); // the same kinds of numbers, the same order
        for (size_t i = 0; i < keys.size(); ++i) {
            QCOMPARE(kept.value(FlowRow::Member(i)), old[keys[i]]);
            QCOMPARE(kept.text(FlowRow::Member(i)), jStr(old, keys[i]));
        }
        const Json &name = old["name"];
        // A card shows a text as it is and other values as JSON: the name -12 shows as "-12" and a
        // missing name as "null". text() differs here, since it follows jStr.
        QCOMPARE(kept.shown(FlowRow::Name), name.is_string() ? toQ(name.get<std::string>()) : toQ(name.dump()));
    };
    // The erase stands before the check of the result, so the odd row leaves the shared table even
    // when loading fails.
    s().table("flows").push_back(odd);
    const bool loaded = runTask(api->getflowlist());
    s().table("flows").erase(s().table("flows").end() - 1);
    QVERIFY(loaded);
    checkRow(api->flowList.back(), odd);
    if (QTest::currentTestFailed())
        return;
    // A number, a list and null as type go straight through fromRow, without the service and the
    // sorting by type in between.
    for (const Json &type : {Json(5), Json::array({"SHARED"}), Json(nullptr)}) {
        Json typed = odd;
        typed["type"] = type;
        checkRow(FlowRow::fromRow(typed), typed);
        if (QTest::currentTestFailed())
            return;
    }
}

// Five ways for a load to fail: one is an answer that refuses, the others give no usable reply.
void TestApiAiflow::flowListFailuresKeepLists_data()
{
    QTest::addColumn<int>("mode");
    QTest::newRow("refused") << int(FailMode::Refuse);
    QTest::newRow("status 500") << int(FailMode::Status500);
    QTest::newRow("plain text") << int(FailMode::PlainText);
    QTest::newRow("dropped") << int(FailMode::Cut);
    QTest::newRow("past the reply bound") << int(FailMode::HugeReply);
}

void TestApiAiflow::flowListFailuresKeepLists()
{
    QFETCH(int, mode);
    // Lowers the bound to 8 MiB for this case, so that the huge reply runs into it.
    TestEnv::ScopedSetting bound("MAX_REPLY_BYTES", QByteArray::number(8 * 1024 * 1024));
    QVERIFY(runTask(api->getflowlist()));
    const Json before = recordsOf(api->flowList);
    // A marker text: had the failed load written a message, "kept" would be gone.
    api->msg = "kept";
    s().failNext("/flowlist", FailMode(mode));
    // Capturing starts after the good load, so the lines looked at belong to the failing one.
    ConsoleCapture console;
    QVERIFY(!runTask(api->getflowlist()));
    QCOMPARE(recordsOf(api->flowList), before);
    QCOMPARE(api->msg, QStringLiteral("kept")); // the flow routines keep no message
    // the console says which request failed (a refusal is the service's answer, not a failure), never with its token
    const QString lines = ConsoleCapture::lines().join(QLatin1Char('\n'));
    // A refusal passes through the first half of the condition; the other modes need the path in
    // the console.
    QVERIFY2(FailMode(mode) == FailMode::Refuse || lines.contains(QStringLiteral("/flowlist")), qPrintable(lines));
    // The token is looked for in both forms, as held and percent-encoded, because a logged address
    // would contain the second.
    QVERIFY2(!lines.contains(token) && !lines.contains(Tovik_API::encodeComponent(token)), qPrintable(lines));
}

namespace {
// Starts a load without waiting for it. The returned task is dropped by the caller and the
// coroutine goes on by itself, so the optional it writes to must live until the load has ended. An
// empty optional means still waiting, which a plain bool couldn't tell from failed.
QCoro::Task<> loadFlowsInto(Tovik_API *client, std::optional<bool> *loaded)
{
    QCoro::Task<Loaded> loading = client->getflowlist();
    *loaded = co_await loading;
}
} // namespace

// A list download still waiting when its client goes ends as a failure: its caller goes on, nothing is left waiting.
void TestApiAiflow::listDownloadEndsWhenItsClientGoes()
{
    // A separate client, since this one is destroyed in the middle of a request and the shared one
    // is needed by later cases.
    auto doomed = std::make_unique<Tovik_API>(fx->host());
    // Setup has to be over before scheme, host and token are set, or it could still change them.
    runTask(doomed->initialized());
    doomed->scheme = api->scheme;
    doomed->host = api->host;
    doomed->accessToken = api->accessToken;
    s().clearLog();
    s().failNext("/flowlist", FailMode::Stall);
    std::optional<bool> loaded;
    loadFlowsInto(doomed.get(), &loaded);
    QVERIFY(TestEnv::waitUntil([&] { return !s().requestsTo(QStringLiteral("/flowlist")).isEmpty(); }));
    QTest::qWait(50);
    // Still empty after 50 ms more, so it is the destruction below that ends the load and not an
    // early failure.
    QVERIFY(!loaded);
    doomed.reset();
    // The end may come through the event loop after reset has returned, so it is waited for. This
    // also keeps the local optional alive until the coroutine has written to it.
    QVERIFY(TestEnv::waitUntil([&] { return loaded.has_value(); }));
    QVERIFY(!*loaded);
    // the shared client's lists load as before
    QVERIFY(runTask(api->getflowlist()));
}

// Checks the body that is sent and then the cache: a successful update is copied into the row held
// with the same callid, without loading the list again.
void TestApiAiflow::updateflowBodyAndCache()
{
    QVERIFY(runTask(api->getflowlist()));
    QVERIFY(runTask(api->updateflow(kFlowId, "新名称", R"({"elements":[1]})", "new-alias", "新描述", "PUBLISHED")));
    const auto req = s().requestsTo("/updateflow").last();
    QCOMPARE(QString::fromLatin1(req.contentType), QStringLiteral("application/json"));
    const Json sent = req.json();
    QStringList keys;
    for (auto it = sent.begin(); it != sent.end(); ++it)
        keys << QString::fromStdString(it.key());
    // The type is sent under the name flowtype, while the cached record calls it type.
    QCOMPARE(keys, (QStringList{"callid", "name", "content", "flowtype", "alias", "description"}));
    QCOMPARE(sent["flowtype"].get<std::string>(), std::string("PUBLISHED"));

    // the own list (PUBLISHED is not SHARED) has the five new values
    const Json row = api->flowList[0].record();
    QCOMPARE(row["name"].get<std::string>(), std::string("新名称"));
    QCOMPARE(row["content"].get<std::string>(), std::string(R"({"elements":[1]})"));
    QCOMPARE(row["alias"].get<std::string>(), std::string("new-alias"));
    QCOMPARE(row["type"].get<std::string>(), std::string("PUBLISHED"));
    QCOMPARE(row["description"].get<std::string>(), std::string("新描述"));
    // The update has no id, so the row keeps the one it was loaded with; the other members hold
    // the new values.
    QCOMPARE(row["id"].get<int>(), 1);

    // an unknown callid: true, no record added
    const Json before = recordsOf(api->flowList);
    // The service accepts the call, so the result is true, but the cache changes rows it has and
    // adds none. A new flow shows up after the next getflowlist.
    QVERIFY(runTask(api->updateflow("not-held", "x", "", "", "", "")));
    QCOMPARE(recordsOf(api->flowList), before);

    // a refusal changes nothing
    s().failNext("/updateflow", FailMode::Refuse);
    QVERIFY(!runTask(api->updateflow(kFlowId, "other", "", "", "", "")));
    QCOMPARE(recordsOf(api->flowList), before);
}

// The alias check answers whether the alias is taken, so false is the good news for a new one.
void TestApiAiflow::deleteAndAliasResults()
{
    QVERIFY(runTask(api->checkFlowAliasExists("translate")));
    QVERIFY(!runTask(api->checkFlowAliasExists("free-alias")));
    QVERIFY(!runTask(api->deleteflow("never-was")));
    QVERIFY(runTask(api->updateflow("to-delete", "tmp", "", "", "", ""))); // the stand-in creates it
    QVERIFY(runTask(api->deleteflow("to-delete")));
    s().failNext("/deleteflow", FailMode::Status500);
    // The flow survives because the request is made to fail, and it has to: the cases below still
    // run it.
    QVERIFY(!runTask(api->deleteflow(kFlowId)));
}

void TestApiAiflow::callflowGetAndPost()
{
    // In a GET the nested member arrives under the flat name n.m. The space and the & in q come
    // back unchanged, so the query was escaped.
    const Json getData = runTask(api->callflow(kFlowId, "GET", Json::parse(R"({"q":"a b&c","n":{"m":"中"}})")));
    QCOMPARE(getData["input"], Json::parse(R"({"q":"a b&c","n.m":"中"})"));
    // the run's own time-out leaves the client's for later requests as it was
    QCOMPARE(api->receiveTimeoutMs(), BuildSettings::requestTimeoutMs());

    // a POST sends the map as JSON, values still texts
    const Json params = Json::parse(R"({"n":"12","d":{"x":"y"}})");
    const Json postData = runTask(api->callflow(kFlowId, "POST", params));
    // A POST keeps the nesting: d is still an object here.
    QCOMPARE(postData["input"], params);
    const auto req = s().requestsTo(kFlowPath).last();
    QCOMPARE(QString::fromLatin1(req.contentType), QStringLiteral("application/json"));
    // The body is compared as text, which shows that "12" stays in quotes and isn't turned into a
    // number.
    QCOMPARE(QString::fromUtf8(req.body), QStringLiteral(R"({"n":"12","d":{"x":"y"}})"));
}

void TestApiAiflow::callflowFailures_data()
{
    QTest::addColumn<QString>("callid");
    QTest::addColumn<int>("mode");
    QTest::newRow("non-zero code") << kFlowId << int(FailMode::Refuse);
    QTest::newRow("status 500") << kFlowId << int(FailMode::Status500);
    QTest::newRow("plain text") << kFlowId << int(FailMode::PlainText);
    QTest::newRow("no such flow") << QStringLiteral("missing") << int(FailMode::None);
}

void TestApiAiflow::callflowFailures()
{
    QFETCH(QString, callid);
    QFETCH(int, mode);
    if (FailMode(mode) != FailMode::None)
        s().failNext(QStringLiteral("/flow/") + callid, FailMode(mode));
    const Json data = runTask(api->callflow(callid, "POST", abMap()));
    // A failed run gives an empty object, not null, so callers can look for members without
    // testing for the kind first. The reason for the failure can't be read from it.
    QVERIFY(data.is_object());
    QVERIFY(data.empty());
}

void TestApiAiflow::debugRunStreamsLinesWhole_data()
{
    QTest::addColumn<int>("chunkSize");
    QTest::newRow("whole lines") << 0;
    // The characters in these lines take three bytes each in UTF-8, so pieces of seven bytes end
    // inside characters as well as inside lines. One byte at a time then cuts at every possible
    // place.
    QTest::newRow("7-byte chunks cut lines and characters") << 7;
    QTest::newRow("1-byte chunks") << 1;
}

void TestApiAiflow::debugRunStreamsLinesWhole()
{
    QFETCH(int, chunkSize);
    s().streamChunkSize = chunkSize;
    QStringList lines;
    // The lambda writes to a local list by reference and is still called after runTask returns, so
    // this function must not leave before the stream is over.
    runTask(api->callflowwithdebug(kFlowId, "GET", abMap(), [&](const QString &line) { lines << line; }));
    // the call completes once the stream is being read; its lines follow
    QVERIFY(TestEnv::waitUntil([&]() { return lines.size() >= 6; }));
    // Waiting for six lines would accept a seventh that came later; 100 ms more gives it time to
    // show up before the count is checked.
    QTest::qWait(100);
    QCOMPARE(lines.size(), 6);
    const Json first = Json::parse(lines[0].toStdString());
    QCOMPARE(first["tips"].get<std::string>(), std::string("大模型输出："));
    QCOMPARE(first["data"].get<std::string>(), std::string("你好，"));
    QVERIFY(first.contains("repeat"));
    QCOMPARE(Json::parse(lines[1].toStdString())["data"].get<std::string>(), std::string("世界"));
    QCOMPARE(Json::parse(lines[2].toStdString())["data"].get<std::string>(), std::string("！"));
    // The fourth line echoes the input, flattened in the same way as for callflow with GET.
    QCOMPARE(Json::parse(lines[3].toStdString())["data"]["input"], Json::parse(R"({"a":"1","b.c":"x"})"));
    // the service's closing line comes as two lines, which only together read as JSON
    QCOMPARE(lines[4] + lines[5], QStringLiteral(R"({"code":0,"data":"运行结束"})"));
    QCOMPARE(api->receiveTimeoutMs(), BuildSettings::requestTimeoutMs());
}

// Streamed runs may be silent for longer than an ordinary request is allowed to be. This shows
// that the longer wait belongs to the run alone.
void TestApiAiflow::runsOutlastTheClientsTimeout()
{
    // a client whose requests give up after one silent second
    TestEnv::ScopedSetting shortTimeout("REQUEST_TIMEOUT_SECONDS", "1");
    Tovik_API patient(fx->host());
    runTask(patient.initialized());
    patient.scheme = api->scheme;
    patient.host = api->host;
    patient.accessToken = api->accessToken;
    QCOMPARE(patient.receiveTimeoutMs(), 1000);

    // a debug run whose pieces come 1.3 s apart is read to its end
    const int pace = s().streamDelayMs;
    // 1300 ms between pieces against a limit of 1000 ms: under the ordinary time-out the run would
    // break off at the first pause.
    s().streamDelayMs = 1300;
    QStringList lines;
    runTask(patient.callflowwithdebug(kFlowId, "POST", abMap(), [&](const QString &line) { lines << line; }));
    QVERIFY(TestEnv::waitUntil([&]() { return lines.size() >= 6; }, 20000));
    s().streamDelayMs = pace;
    // A run that breaks off reports this text as a line of its own, so counting six lines alone
    // wouldn't be enough.
    QVERIFY(!lines.join(QString()).contains(QStringLiteral("组件调用失败")));
    // and the client's own time-out is still one second for everything else
    QCOMPARE(patient.receiveTimeoutMs(), 1000);
    s().failNext("/flowlist", FailMode::Stall);
    QElapsedTimer clock;
    clock.start();
    QVERIFY(!runTask(patient.getflowlist()));
    // A stalled request should end after about one second; the wide margin up to five allows for a
    // slow machine.
    QVERIFY(clock.elapsed() < 5000);
}

void TestApiAiflow::debugRunFailureLine_data()
{
    QTest::addColumn<QString>("callid");
    QTest::addColumn<int>("mode");
    QTest::newRow("status 500") << kFlowId << int(FailMode::Status500);
    QTest::newRow("no such flow (404)") << QStringLiteral("missing") << int(FailMode::None);
}

// A debug run has no result to return, so a failure reaches the caller through the same line
// callback as the output does.
void TestApiAiflow::debugRunFailureLine()
{
    QFETCH(QString, callid);
    QFETCH(int, mode);
    if (FailMode(mode) != FailMode::None)
        s().failNext(QStringLiteral("/flow/") + callid, FailMode(mode));
    QStringList lines;
    runTask(api->callflowwithdebug(callid, "POST", abMap(), [&](const QString &line) { lines << line; }));
    QVERIFY(TestEnv::waitUntil([&]() { return !lines.isEmpty(); }));
    // Allows time for a second line, so that the comparison below also shows that the failure is
    // reported once.
    QTest::qWait(100);
    QCOMPARE(lines, QStringList{QStringLiteral(R"({"code":-5,"data":"组件调用失败"})")});
}

// Component definitions are returned to the caller, while models are kept on the client. After a
// failure the first gives an empty list and the second keeps what it had.
void TestApiAiflow::componentsAndModels()
{
    const Json defs = runTask(api->getcomponentdef());
    QVERIFY(defs.is_array());
    QVERIFY(defs.size() > 2);
    // the flow's input and output components come first; every parameter has a title
    QCOMPARE(defs[0]["properties"]["type"]["default"], "FLOWINPUT");
    QCOMPARE(defs[1]["properties"]["type"]["default"], "FLOWOUTPUT");
    for (const Json &def : defs) {
        QVERIFY(def["description"].is_string());
        // A title isn't demanded of every property; where there is one, it has to be a text.
        for (auto it = def["properties"].begin(); it != def["properties"].end(); ++it)
            if (it.value().contains("title"))
                QVERIFY(it.value()["title"].is_string());
    }
    s().failNext("/getcomponentdef", FailMode::Refuse);
    QCOMPARE(runTask(api->getcomponentdef()), Json::array());

    runTask(api->getmodels());
    QCOMPARE(api->models.size(), size_t(2));
    QCOMPARE(api->models[0]["id"].get<std::string>(), std::string("qwen72b"));
    // a reply without a data list leaves the models as they were
    s().failNext("/v1/models", FailMode::Refuse);
    runTask(api->getmodels());
    // The count stays at two after a refusal and again after a reply that isn't JSON: neither
    // empties the list.
    QCOMPARE(api->models.size(), size_t(2));
    s().failNext("/v1/models", FailMode::PlainText);
    runTask(api->getmodels());
    QCOMPARE(api->models.size(), size_t(2));
}

void TestApiAiflow::botsListUpdateDelete()
{
    QVERIFY(runTask(api->getbotlist()));
    QVERIFY(runTask(api->getbotlist("SHARED")));
    QCOMPARE(api->sharedBotList.size(), size_t(1));
    const size_t own = api->botList.size();
    QVERIFY(own >= 1);
    // the items are held as the service sends them
    QCOMPARE(api->botList[0]["logo"].get<std::string>(), std::string("img/bot.png"));

    Json bot = Json::object();
    // -1 marks a bot that has no id yet; the reply brings the one it was given, and the deletions
    // below use that.
    bot["id"] = -1;
    bot["name"] = "新机器人";
    bot["starterlist"] = Json::array({"你好"});
    const Json created = runTask(api->updatebot(bot));
    QCOMPARE(created["result"], Json(true));
    QVERIFY(created["id"].is_number_integer());
    QCOMPARE(QString::fromLatin1(s().requestsTo("/updatebot").last().contentType), QStringLiteral("application/json"));
    QCOMPARE(s().requestsTo("/updatebot").last().json(), bot);

    // a refusal is result false, a failed request the empty map
    bot["name"] = "";
    const Json refused = runTask(api->updatebot(bot));
    QCOMPARE(refused["result"], Json(false));
    s().failNext("/updatebot", FailMode::Status500);
    QCOMPARE(runTask(api->updatebot(bot)), Json::object());

    QVERIFY(runTask(api->getbotlist()));
    // One more than before, so neither the refused update nor the failed one has left a bot
    // behind.
    QCOMPARE(api->botList.size(), own + 1);
    QVERIFY(runTask(api->deletebot(created["id"].get<qint64>())));
    // The bot is gone after the first call, so the second has nothing to delete and answers false.
    QVERIFY(!runTask(api->deletebot(created["id"].get<qint64>())));

    // a refusal leaves the held list
    const Json held = api->botList;
    s().failNext("/botlist", FailMode::Refuse);
    QVERIFY(!runTask(api->getbotlist()));
    QCOMPARE(api->botList, held);
}

// Two paths, two kinds and six modes make 24 rows. Loading succeeds in the rows with nulls between
// the objects and is expected to fail in the rest.
void TestApiAiflow::botAndPluginListsKeepObjects_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("loaded");
    for (const char *path : {"/botlist", "/pluginlist"})
        for (const char *kind : {"", "SHARED"}) {
            // *kind is the first character of the text, so an empty kind, the own list, counts as
            // false.
            const QByteArray name = QByteArray(path) + (*kind ? " shared" : " own");
            QTest::newRow(name + ", nulls between the rows") << path << kind << int(FailMode::NullRows) << true;
            QTest::newRow(name + ", refused") << path << kind << int(FailMode::Refuse) << false;
            QTest::newRow(name + ", status 500") << path << kind << int(FailMode::Status500) << false;
            QTest::newRow(name + ", plain text") << path << kind << int(FailMode::PlainText) << false;
            QTest::newRow(name + ", dropped") << path << kind << int(FailMode::Cut) << false;
            QTest::newRow(name + ", past the reply bound") << path << kind << int(FailMode::HugeReply) << false;
        }
}

// The bot and plugin lists hold the service's objects as they came: a row that is no object is left out with a
// console line, and a list that could not be read leaves the held one as it was.
void TestApiAiflow::botAndPluginListsKeepObjects()
{
    QFETCH(QString, path);
    QFETCH(QString, kind);
    QFETCH(int, mode);
    QFETCH(bool, loaded);
    TestEnv::ScopedSetting bound("MAX_REPLY_BYTES", QByteArray::number(8 * 1024 * 1024));
    const bool bots = path == QLatin1String("/botlist");
    const bool shared = !kind.isEmpty();
    const auto load = [&]() { return runTask(bots ? api->getbotlist(kind) : api->getpluginlist(kind)); };
    // Returns a reference to the list the client holds, so the same call reads the list before and
    // after the reload. before is a copy and doesn't move with it.
    const auto held = [&]() -> const Json & {
        if (bots)
            return shared ? api->sharedBotList : api->botList;
        return shared ? api->sharedPluginList : api->pluginList;
    };
    QVERIFY(load());
    const Json before = held();
    QVERIFY(!before.empty());
    s().failNext(path, FailMode(mode));
    ConsoleCapture console;
    QCOMPARE(load(), loaded);
    // This holds for both outcomes: nulls are left out, so the same objects remain, and a failed
    // load doesn't touch the list.
    QCOMPARE(held(), before);
    const QString lines = ConsoleCapture::lines().join(QLatin1Char('\n'));
    if (loaded)
        QVERIFY2(lines.contains(QStringLiteral("rows that are not objects")), qPrintable(lines));
    QVERIFY2(!lines.contains(token) && !lines.contains(Tovik_API::encodeComponent(token)), qPrintable(lines));
}

void TestApiAiflow::botUploadFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("说明.txt"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // 200,000 bytes, so that the progress callback has something to report on and the size in the
    // reply can be checked.
    file.write(QByteArray(200000, 'x'));
    // Closing writes out what QFile still buffers; the upload opens the path by itself and would
    // otherwise miss bytes.
    file.close();

    QList<double> progress;
    const Json files = runTask(api->botuploadfile("说明 \"v2\".txt", path, [&](double share) { progress << share; }));
    // The name stands between quotes in the part's header, so a quote inside it would end it
    // early. It is sent as %22, and the name comes back in that form.
    QCOMPARE(files["file_name"].get<std::string>(), std::string("说明 %22v2%22.txt"));
    QVERIFY(files.contains("file_path"));
    QCOMPARE(files["size"].get<int>(), 200000);
    QVERIFY(!progress.isEmpty());
    // Progress is a share from 0 to 1 and must reach exactly 1.0, which a page can take as the end
    // of sending.
    QCOMPARE(progress.last(), 1.0);
    for (double share : progress)
        QVERIFY(share >= 0.0 && share <= 1.0);
    const auto req = s().requestsTo("/botuploadfile").last();
    QVERIFY(req.contentType.startsWith("multipart/form-data"));

    // a file that cannot be read: the failure value, and nothing is sent
    s().clearLog();
    // The path is checked by reading before a request is made, so the log stays empty and the
    // caller gets the same empty map as for a refusal.
    QCOMPARE(runTask(api->botuploadfile("x.txt", dir.filePath(QStringLiteral("missing.txt")))), Json::object());
    QVERIFY(s().requestsTo("/botuploadfile").isEmpty());
    // a refusal
    s().failNext("/botuploadfile", FailMode::Refuse);
    QCOMPARE(runTask(api->botuploadfile("x.txt", path)), Json::object());
}

// Also shows where updateplugin differs from the flow calls, which leave msg alone: here a failed
// request writes to it.
void TestApiAiflow::pluginsAndMessageRule()
{
    QVERIFY(runTask(api->getpluginlist()));
    QVERIFY(runTask(api->getpluginlist("SHARED")));
    QCOMPARE(api->sharedPluginList.size(), size_t(1));
    QCOMPARE(api->sharedPluginList[0]["name_of_model"].get<std::string>(), std::string("clock"));

    Json plugin = Json::object();
    plugin["id"] = -1;
    plugin["name_of_human"] = "汇率";
    plugin["name_of_model"] = "rates";
    plugin["method"] = "GET";
    plugin["input"] = "[]";
    QVERIFY(runTask(api->updateplugin(plugin)));
    QCOMPARE(s().requestsTo("/updateplugin").last().json(), plugin);

    // a refusal leaves the message, a failed request keeps "Exception"
    api->msg = "before";
    plugin["name_of_model"] = "";
    QVERIFY(!runTask(api->updateplugin(plugin)));
    QCOMPARE(api->msg, QStringLiteral("before"));
    s().failNext("/updateplugin", FailMode::Status500);
    QVERIFY(!runTask(api->updateplugin(plugin)));
    QCOMPARE(api->msg, QStringLiteral("Exception"));

    QVERIFY(runTask(api->getpluginlist()));
    // The plugin added above is the last in the list, and its id is known after reloading, since
    // updateplugin itself returns true or false.
    const qint64 id = api->pluginList.back()["id"].get<qint64>();
    QVERIFY(runTask(api->deleteplugin(id)));
    QVERIFY(!runTask(api->deleteplugin(id)));
}

// Takes a knowledge base through its life: listed, searched for documents, created by an upload,
// listed again and deleted.
void TestApiAiflow::knowledgeBases()
{
    QVERIFY(runTask(api->getqalist()));
    QCOMPARE(size_t(api->qaList.size()), s().table("qa").size());
    QCOMPARE(api->qaList[0].record()["qatitle"].get<std::string>(), std::string("产品手册"));
    QCOMPARE(api->qaList[0].record()["filelist"], Json::parse(R"(["manual.pdf","faq.docx"])"));
    QVERIFY(api->checkQAExists("产品手册"));
    QVERIFY(!api->checkQAExists("不存在"));

    const KnowledgeDocuments docs = runTask(api->getqafilelist(1));
    // cell() takes a column number: 0 is the file name and 2 the token count, given as the text a
    // table shows.
    QCOMPARE(docs.size(), size_t(2));
    QCOMPARE(docs[0].cell(0), QStringLiteral("manual.pdf"));
    QCOMPARE(docs[0].cell(2), QStringLiteral("1024"));
    // An unknown id gives an empty list, the same as a base without documents or a failed request.
    QVERIFY(runTask(api->getqafilelist(999)).empty());

    QList<double> progress;
    // createqa returns the id of the base, and -1 for a refusal as well as for a failed request,
    // as the two checks further down show.
    const qint64 id = runTask(api->createqa(
        "新知识库", "第一章.md", [&](double p) { progress << p; }, "# 标题\n"));
    QVERIFY(id > 1);
    QVERIFY(!progress.isEmpty());
    QVERIFY(runTask(api->getqalist()));
    QVERIFY(api->checkQAExists("新知识库"));
    QCOMPARE(api->qaList.back().record()["filelist"], Json::parse(R"(["第一章.md"])"));
    // a knowledge base with an empty document list holds an empty list
    s().table("qa").push_back(Json{{"id", 50}, {"qatitle", "空"}, {"files", Json::array()}});
    QVERIFY(runTask(api->getqalist()));
    QCOMPARE(api->qaList.back().record()["filelist"], Json::array());

    s().failNext("/newcreateqa", FailMode::Refuse);
    QCOMPARE(runTask(api->createqa("x", "y.md", {}, "z")), qint64(-1));
    s().failNext("/newcreateqa", FailMode::Status500);
    QCOMPARE(runTask(api->createqa("x", "y.md", {}, "z")), qint64(-1));

    // Both bases made here are removed again, as the table is shared; the repeated deletion then
    // shows the answer for a base that isn't there.
    QVERIFY(runTask(api->deleteqa("新知识库")));
    QVERIFY(runTask(api->deleteqa("空")));
    QVERIFY(!runTask(api->deleteqa("新知识库")));
}

// Each row has its expected record written out beside it, because the names change form on the
// way: files is sent as a JSON text and has to come back as a list under filelist.
void TestApiAiflow::oddKnowledgeBaseRows_data()
{
    // the row as the stand-in keeps it ("files": the names it sends as a JSON text; "filelist": the raw member)
    QTest::addColumn<QByteArray>("row");
    QTest::addColumn<QByteArray>("record"); // the record the old list held for it
    QTest::newRow("texts") << QByteArray(R"({"id":3,"qatitle":"手册 😀","files":["a.pdf","第二章.md",""]})")
                           << QByteArray(R"({"id":3,"qatitle":"手册 😀","filelist":["a.pdf","第二章.md",""]})");
    // Neither value is converted: the id stays the text "42" and the title the number 12.5.
    // Reading them as number and text is left to idNumber and title.
    QTest::newRow("id as text, title as number") << QByteArray(R"({"id":"42","qatitle":12.5,"files":[]})")
                                                 << QByteArray(R"({"id":"42","qatitle":12.5,"filelist":[]})");
    QTest::newRow("nulls") << QByteArray(R"({"id":null,"qatitle":null,"files":[null]})")
                           << QByteArray(R"({"id":null,"qatitle":null,"filelist":[null]})");
    QTest::newRow("names of other kinds")
        << QByteArray(R"({"id":1.9,"qatitle":true,"files":[7,{"n":"x"},[1],false]})")
        << QByteArray(R"({"id":1.9,"qatitle":true,"filelist":[7,{"n":"x"},[1],false]})");
    // Here the member is already a list and not a text holding one; both forms must give the same
    // kind of record.
    QTest::newRow("a list, not a text") << QByteArray(R"({"id":-5,"qatitle":"列表","filelist":["raw.md"]})")
                                        << QByteArray(R"({"id":-5,"qatitle":"列表","filelist":["raw.md"]})");
    QTest::newRow("more than five names")
        << QByteArray(R"({"id":8,"qatitle":"七","files":["1","2","3","4","5","6","7"]})")
        << QByteArray(R"({"id":8,"qatitle":"七","filelist":["1","2","3","4","5","6","7"]})");
}

// A knowledge base row keeps what its pages read of the old record: the record itself, the title as jStr reads it,
// the id as jInt reads it (-1 when none), and each document name as its card shows it.
void TestApiAiflow::oddKnowledgeBaseRows()
{
    QFETCH(QByteArray, row);
    QFETCH(QByteArray, record);
    const Json old = Json::parse(record);
    s().table("qa").push_back(Json::parse(row));
    const bool loaded = runTask(api->getqalist());
    // Erased before the result is checked, so the odd row can't stay in the shared table when
    // loading fails.
    s().table("qa").erase(s().table("qa").end() - 1);
    QVERIFY(loaded);
    // A reference into the client's list, good until the list is loaded again, which this case
    // doesn't do.
    const KnowledgeBaseRow &kept = api->qaList.back();
    QCOMPARE(kept.record(), old);
    QCOMPARE(kept.record().dump(), old.dump());
    QCOMPARE(kept.title(), jStr(old, "qatitle"));
    // Both sides get -1 as the value for an id that can't be read as a number, such as null.
    QCOMPARE(kept.idNumber(-1), jInt(old, "id", -1));
    QCOMPARE(kept.documentCount(), qsizetype(old["filelist"].size()));
    for (size_t i = 0; i < old["filelist"].size(); ++i) {
        const Json &name = old["filelist"][i];
        QCOMPARE(kept.documentName(qsizetype(i)), name.is_string() ? toQ(name.get<std::string>()) : toQ(name.dump()));
    }
    // Only a title that is a text can be found. The number 12.5 reads as "12.5", but searching for
    // that text must not match it.
    QCOMPARE(api->checkQAExists(jStr(old, "qatitle")), old["qatitle"].is_string());
}

void TestApiAiflow::createqaStreamsTheFileFromDisk()
{
    // bytes of every value, a line break and a quote in the name: the part carries the file exactly
    QByteArray content;
    // 300,000 bytes run through all 256 values more than a thousand times, line breaks and NUL
    // included, so a change to any of them would show in the comparison.
    for (int i = 0; i < 300000; ++i)
        content += char(i % 256);
    const QString path = documentOnDisk(content);
    s().clearLog();
    QList<double> progress;
    const qint64 id = runTask(createqaFromFile(
        api, "磁盘库", "报告 \"终稿\".bin", [&](double share) { progress << share; }, path));
    QVERIFY(id > 0);
    QVERIFY(!progress.isEmpty());
    QCOMPARE(progress.last(), 1.0);
    // Progress may repeat a value but must not go back, or a progress bar would jump.
    for (int i = 1; i < progress.size(); ++i)
        QVERIFY(progress[i] >= progress[i - 1]);
    const LoggedRequest req = s().requestsTo("/newcreateqa").last();
    QVERIFY(req.contentType.startsWith("multipart/form-data"));
    // The body is taken apart as multipart: there is a single part named file, and the name of the
    // base is not in it, since that travels in the query.
    const auto parts = parseMultipart(req.body, req.contentType);
    QCOMPARE(parts.size(), 1);
    QCOMPARE(parts[0].name, QStringLiteral("file"));
    QCOMPARE(parts[0].filename, QStringLiteral("报告 %22终稿%22.bin"));
    QCOMPARE(parts[0].data, content);
    // the same base again: the id of the base, not a new one
    QCOMPARE(runTask(createqaFromFile(api, "磁盘库", "b.txt", {}, path)), id);

    // a file that cannot be read: -1, and nothing is sent
    s().clearLog();
    // An unreadable file ends the call before anything is sent, with the same -1 as the failures
    // that follow.
    QCOMPARE(runTask(createqaFromFile(api, "磁盘库", "gone.txt", {}, QDir::home().filePath("gone.txt"))), qint64(-1));
    QVERIFY(s().requestsTo("/newcreateqa").isEmpty());
    // a refusal and a broken reply
    s().failNext("/newcreateqa", FailMode::Refuse);
    QCOMPARE(runTask(createqaFromFile(api, "磁盘库", "c.txt", {}, path)), qint64(-1));
    s().failNext("/newcreateqa", FailMode::PlainText);
    QCOMPARE(runTask(createqaFromFile(api, "磁盘库", "c.txt", {}, path)), qint64(-1));
    // The base existed for this case alone and goes again, which also shows that the failed
    // uploads left it usable.
    QVERIFY(runTask(api->deleteqa("磁盘库")));
}

// A base's documents are kept as the texts of their cells, made while the reply is read: each cell shows what the table
// showed of the row's member before (a number in digits, a missing member or one of another kind empty); a row that is
// no object is left out.
void TestApiAiflow::knowledgeDocumentCells()
{
    // Five of the seven rows are objects; null and "x" are not. The last token count is 2^53 + 1,
    // which a double can't hold, so it shows whether whole numbers stay whole.
    const Json rows = Json::parse(R"([
        {"filename":"手册.pdf","status":"已完成","tokens":1024,"createtime":"2026-11-02 09:30:00","updatetime":"2026-11-02 09:31:00"},
        {"filename":"","tokens":2.5,"createtime":null,"updatetime":true,"extra":{"deep":[1,2]}},
        {"filename":["a"],"status":{"s":1},"tokens":"12k","createtime":-7,"updatetime":"a\u0000b"},
        {},
        null,
        "x",
        {"filename":"最后.txt","tokens":9007199254740993}
    ])");
    s().route("GET", QStringLiteral("/qafilelist"), [rows](const HttpRequest &, Responder r) {
        Json body = Json::object();
        body["code"] = 0;
        body["data"] = rows;
        Standin::sendJson(r, body);
    });
    const KnowledgeDocuments docs = runTask(api->getqafilelist(1));
    // Pointers into rows, which isn't changed while they are used. They leave out the same rows
    // the client does, so the r-th document belongs to the r-th pointer.
    std::vector<const Json *> objects;
    for (const Json &row : rows)
        if (row.is_object())
            objects.push_back(&row);
    QCOMPARE(docs.size(), objects.size());
    // Each cell is compared with what jStr reads from the row under that column's key, so a new
    // column is covered without a change here.
    for (size_t r = 0; r < docs.size(); ++r)
        for (int c = 0; c < KnowledgeDocument::kColumns; ++c)
            QCOMPARE(docs[r].cell(c), jStr(*objects[r], KnowledgeDocument::kKeys[size_t(c)]));
    QCOMPARE(docs[0].cell(2), QStringLiteral("1024"));
    // The length of 3 is needed: without it the text would be read up to the NUL and end after
    // "a".
    QCOMPARE(docs[2].cell(4), QString::fromUtf8("a\0b", 3));
    QCOMPARE(docs[3].cell(0), QString());
    QCOMPARE(docs[4].cell(2), QStringLiteral("9007199254740993"));
    // One step outside on either side, -1 and kColumns, gives an empty text instead of reading
    // past the cells.
    QCOMPARE(docs[0].cell(-1), QString());
    QCOMPARE(docs[0].cell(KnowledgeDocument::kColumns), QString());

    // a refusal, a reply without the list and one that is not JSON: no documents
    for (const FailMode mode : {FailMode::Refuse, FailMode::PlainText, FailMode::Status500}) {
        s().failNext(QStringLiteral("/qafilelist"), mode);
        QVERIFY(runTask(api->getqafilelist(1)).empty());
    }
}

// This list behaves unlike the flow list: a row whose file list can't be read stops the load, and
// what was built up to then replaces the old list.
void TestApiAiflow::knowledgeBaseWithUnreadableFileList()
{
    const size_t before = s().table("qa").size();
    s().table("qa").push_back(Json{{"id", 60}, {"qatitle", "坏列表"}, {"filelist", "not json"}});
    // A good row behind the bad one. It must not appear, which the unchanged count below shows.
    s().table("qa").push_back(Json{{"id", 61}, {"qatitle", "之后"}, {"files", Json::array()}});
    const bool ok = runTask(api->getqalist());
    // Both added rows go in one erase, ahead of the checks, so a failure here doesn't spoil the
    // list for later cases.
    s().table("qa").erase(s().table("qa").end() - 2, s().table("qa").end());
    QVERIFY(!ok);
    // the records built before the bad one stay
    QCOMPARE(size_t(api->qaList.size()), before);
    QCOMPARE(api->qaList[0].record()["qatitle"].get<std::string>(), std::string("产品手册"));
}

// Builds its own base, so the number of hits doesn't depend on documents that other cases have
// left.
void TestApiAiflow::qaQueryResults()
{
    // The document's name has folders in it on purpose: the hit below shows "report.pdf", without
    // "dir/sub/".
    QVERIFY(runTask(api->createqa("报告库", "dir/sub/report.pdf", {}, "%PDF")));
    QVERIFY(runTask(api->qaquery("年度", "报告库")));
    QCOMPARE(api->qaResults.size(), size_t(1));
    const Json &hit = api->qaResults[0];
    QCOMPARE(hit["filename"].get<std::string>(), std::string("report.pdf"));
    QCOMPARE(hit["score"].get<double>(), 0.92);
    QVERIFY(QString::fromStdString(hit["page_content"].get<std::string>()).contains(QStringLiteral("年度")));

    // A copy of the hits, to show that a query on a base that isn't there answers false and leaves
    // the last results in place.
    const Json held = api->qaResults;
    QVERIFY(!runTask(api->qaquery("年度", "没有的库")));
    QCOMPARE(api->qaResults, held);
    QVERIFY(runTask(api->deleteqa("报告库")));
}

// A main without a GUI is enough here: the coroutines, timers and waits need an event loop, and
// QCoreApplication has one.
QTEST_GUILESS_MAIN(TestApiAiflow)
#include "tst_api_aiflow.moc"
