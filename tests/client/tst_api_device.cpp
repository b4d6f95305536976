// Device, recording, summary and dictionary-pen endpoints against the stand-in, with the summary stream's cancel
// and failure lines.
#include "client/qx_json.h"
#include "support/client_fixture.h"
#include "support/console_capture.h"

class TestApiDevice : public QObject
{
    Q_OBJECT
    std::unique_ptr<ClientFixture> c;
    // The pointer is borrowed from the fixture, so it is valid only between init and cleanup;
    // fetch it anew rather than keeping it.
    Tovik_API *api() { return c->api.get(); }

    // Seeds the stand-in's stored files with the given paths.
    void seedFiles(const QStringList &paths)
    {
        // The flag is set together with the table, before the rows are replaced.
        c->standin().state["filesSeeded"] = true;
        Json &files = c->standin().table("files");
        files = Json::array();
        // The name is the part after the last slash: "APP/2/b.mp3" gives "b.mp3", and a path
        // without a slash, such as "nofolder", is its own name.
        for (const QString &p : paths)
            files.push_back(
                Json::object({{"file", p.toStdString()}, {"name", p.section('/', -1).toStdString()}, {"size", 10}}));
    }
    // Keeps the order of the list, so comparing the result with an expected list checks the
    // sorting as well as the content.
    static QStringList filesOf(const QList<ServiceFile> &list)
    {
        QStringList out;
        for (const ServiceFile &e : list)
            out << e.file();
        return out;
    }

private slots:
    void initTestCase() { TestEnv::init(); }
    // Runs before every test function and every data row. The log is cleared after the fixture is
    // built, so a test counts only the requests it makes itself.
    void init()
    {
        c = std::make_unique<ClientFixture>();
        c->standin().clearLog();
    }
    void cleanup() { c.reset(); }

    // Each row holds the case number for the switch in requestForm, then the method, the path, the
    // query keys separated by commas and the body, which is empty for the GET calls. A new row
    // needs a case with the same number.
    void requestForm_data()
    {
        addRequestFormColumns();
        QTest::newRow("getdevices") << 0 << "GET"
                                    << "/getdevices"
                                    << "access_token"
                                    << "";
        // Here the token comes before the device number, while the other GET rows with several
        // keys have it last.
        QTest::newRow("getdevinfo token first") << 1 << "GET"
                                                << "/checkdevicestatus"
                                                << "access_token,devid"
                                                << "";
        QTest::newRow("addDevice") << 2 << "GET"
                                   << "/adddevice"
                                   << "devid,devdesc,devtype,access_token"
                                   << "";
        QTest::newRow("delDevice") << 3 << "GET"
                                   << "/deldevice"
                                   << "devid,access_token"
                                   << "";
        QTest::newRow("checkFota") << 4 << "GET"
                                   << "/checkfota"
                                   << "devid,devtype,access_token"
                                   << "";
        QTest::newRow("requestFota") << 5 << "GET"
                                     << "/devfotarequest"
                                     << "devid,otapath,access_token"
                                     << "";
        QTest::newRow("getDeviceFlow") << 6 << "GET"
                                       << "/getdevflow"
                                       << "devtype,access_token"
                                       << "";
        // The call in case 7 passes only the device number, so startfile and filecount come from
        // the client's defaults; their values are checked after the switch.
        QTest::newRow("getfilelist defaults") << 7 << "GET"
                                              << "/getdevrecordex"
                                              << "devid,startfile,filecount,access_token"
                                              << "";
        QTest::newRow("recognition_audio") << 8 << "GET"
                                           << "/recognitionaudiofile"
                                           << "filename,recover,access_token"
                                           << "";
        QTest::newRow("delrecordfiles") << 9 << "POST"
                                        << "/deleteaudiofiles"
                                        << "access_token"
                                        << R"(["a/b/1.mp3","a/b/2.mp3"])";
        QTest::newRow("setaudiotitle") << 10 << "POST"
                                       << "/setaudiofiletitle"
                                       << "access_token"
                                       << R"({"audiofilename":"a/b/1.mp3","title":"周会"})";
        QTest::newRow("getsummarylist") << 11 << "POST"
                                        << "/getallsummary"
                                        << "access_token"
                                        << R"({"audiofilename":"a/b/1.mp3"})";
        QTest::newRow("getsummary") << 12 << "POST"
                                    << "/getsummary"
                                    << "access_token"
                                    << R"({"audiofilename":"a/b/1.mp3","flowname":"f1"})";
        QTest::newRow("gettranslate") << 13 << "POST"
                                      << "/gettranslate"
                                      << "access_token"
                                      << R"({"audiofilename":"a/b/1.mp3","flowname":"f1"})";
        QTest::newRow("deletesummary") << 14 << "POST"
                                       << "/deletesummary"
                                       << "access_token"
                                       << R"({"audiofilename":"a/b/1.mp3","flowname":"f1"})";
        QTest::newRow("getMicroChatMessage") << 15 << "GET"
                                             << "/getmicrochat"
                                             << "devid,last,access_token"
                                             << "";
        // Without the two optional arguments the body holds just these four keys; the next row
        // passes a language and a summary name and expects "lang" and "summaryname" on top.
        QTest::newRow("SummaryText four keys")
            << 16 << "POST"
            << "/summary"
            << "access_token"
            << R"({"texttosummary":"会议内容","audiofilename":"a/b/1.mp3","flowname":"f1","recover":"true"})";
        QTest::newRow("SummaryText translate")
            << 17 << "POST"
            << "/summary"
            << "access_token"
            << R"({"texttosummary":"摘要","audiofilename":"a/b/1.mp3","flowname":"translate","recover":"false","lang":"English","summaryname":"f1"})";
    }
    // Makes one call per row, checks its result inside the switch, then checks the logged request
    // against the row's columns. The values that depend on a default or on encoding are compared
    // at the end, for the rows concerned.
    void requestForm()
    {
        QFETCH(int, which);
        // Collects the lines of the two streaming cases; it is declared outside the switch so that
        // it lives as long as the call that writes to it.
        LineSink sink;
        switch (which) {
        case 0:
            QVERIFY(runTask(api()->getdevices()));
            break;
        case 1:
            QCOMPARE(jStr(runTask(api()->getdevinfo("860000000000001")), "status"), QString("online"));
            break;
        case 2:
            QCOMPARE(jInt(runTask(api()->addDevice("860000000000009", "我的 & 笔", "KVD")), "code"), 0);
            break;
        case 3:
            QCOMPARE(jInt(runTask(api()->delDevice("860000000000002")), "code"), 0);
            break;
        case 4:
            QCOMPARE(runTask(api()->checkFota("860000000000001", "KVD")), QString("fota/KVD/v2.1.0.bin"));
            break;
        case 5:
            QVERIFY(runTask(api()->requestFota("860000000000001", "fota/KVD/v2.1.0.bin")));
            break;
        case 6:
            QVERIFY(runTask(api()->getDeviceFlow("KVD")));
            QCOMPARE(api()->deviceFlows.size(), size_t(2));
            break;
        case 7:
            QVERIFY(runTask(api()->getfilelist("860000000000001")));
            break;
        case 8:
            QCOMPARE(runTask(api()->recognition_audio("a/b/1.mp3")), 0);
            break;
        case 9:
            QVERIFY(runTask(api()->delrecordfiles({"a/b/1.mp3", "a/b/2.mp3"})));
            break;
        case 10:
            QVERIFY(runTask(api()->setaudiotitle("a/b/1.mp3", "周会")));
            break;
        case 11:
            QVERIFY(runTask(api()->getsummarylist("a/b/1.mp3")).empty());
            break;
        case 12:
            QVERIFY(runTask(api()->getsummary("a/b/1.mp3", "f1")).isEmpty());
            break;
        case 13:
            QVERIFY(runTask(api()->gettranslate("a/b/1.mp3", "f1")).isEmpty());
            break;
        case 14:
            // There is no summary to delete, so the call reports false, yet the request is still
            // sent and can be checked.
            QVERIFY(!runTask(api()->deletesummary("a/b/1.mp3", "f1")));
            break;
        case 15:
            // the seeded conversation: with last=true only its newest message
            QCOMPARE(runTask(api()->getMicroChatMessage("860000000000002", true)).size(), size_t(1));
            break;
        case 16:
            QVERIFY(runTask(api()->SummaryText("会议内容", "a/b/1.mp3", "f1", "true", sink.handler())));
            break;
        case 17:
            QVERIFY(runTask(
                api()->SummaryText("摘要", "a/b/1.mp3", "translate", "false", sink.handler(), "English", "f1")));
            break;
        }
        const LoggedRequest r = c->checkRequestForm(api()->accessToken);
        // A failed check inside the helper returns only from the helper, not from this function.
        // Without this test the lines below would go on with a request that is already known to be
        // wrong.
        if (QTest::currentTestFailed())
            return;
        // The ampersand and spaces show that the value is encoded in the query: sent raw, the "&"
        // would end the parameter and devdesc would arrive cut short.
        if (which == 2)
            QCOMPARE(r.param("devdesc"), QString("我的 & 笔"));
        if (which == 7) {
            QCOMPARE(r.param("startfile"), QString(""));
            QCOMPARE(r.param("filecount"), QString("100"));
        }
        // The call gave no recover argument, so "false" is the client's default.
        if (which == 8)
            QCOMPARE(r.param("recover"), QString("false"));
        if (which == 15)
            QCOMPARE(r.param("last"), QString("true"));
    }

    void devicesAreBuiltFromRows()
    {
        {
            // the console line lists the devices without their keys
            ConsoleCapture console;
            // The capture lives only in this inner block, so the output of the later calls is not
            // part of what is searched.
            QVERIFY(runTask(api()->getdevices()));
            QVERIFY(ConsoleCapture::anyLineContains(QStringLiteral("devices:")));
            QVERIFY(!ConsoleCapture::text().contains(QStringLiteral("key-0001")));
        }
        // A reference into the list, used only until the next getdevices call, which may rebuild
        // the list and leave it dangling.
        const DeviceRow &first = api()->devices[0];
        QCOMPARE(first.id(), QStringLiteral("860000000000001"));
        QCOMPARE(first.name(), QStringLiteral("我的录音笔"));
        QCOMPARE(first.devtype(), QStringLiteral("KVD"));
        // Status and battery do not come from the row: a device starts as offline with no battery
        // text until something else fills them in.
        QCOMPARE(first.status, QStringLiteral("offline"));
        QCOMPARE(first.battery, QString());
        // a row with a cell of the wrong kind, or a null row, is left out; the others are read
        Json &rows = c->standin().table("devices");
        // The third cell, the name, is the number 42, so this row must be dropped. Standing first,
        // it also shows that reading goes on after a bad row: two good rows plus this one and a
        // null still give two devices.
        rows.insert(rows.begin(), Json::array({9, 7, 42, "860000000000003", "k", "", "KVD"}));
        rows.push_back(nullptr);
        QVERIFY(runTask(api()->getdevices()));
        QCOMPARE(api()->devices.size(), qsizetype(2));
        // a refusal leaves the list untouched
        c->standin().failNext("/getdevices", FailMode::Refuse);
        // The list already holds two devices here, so an unchanged count shows that the refusal
        // did not clear it.
        QVERIFY(!runTask(api()->getdevices()));
        QCOMPARE(api()->devices.size(), qsizetype(2));
    }

    // A kept device holds what the pages read from the row's cells before (its number, name and type, each a text as
    // it came); a row whose number, key, name or type is not a text is left out, as it was.
    void keptDeviceRows_data()
    {
        // The row is kept as JSON text and parsed in the test, so that escapes pass through the
        // parser as they would in a reply. Cells count from zero: name 2, number 3, key 4, type 6.
        QTest::addColumn<QByteArray>("row");
        QTest::addColumn<bool>("kept");
        QTest::newRow("plain") << QByteArray(R"([1, "u", "我的录音笔", "860000000000001", "k", "t", "KVD"])") << true;
        QTest::newRow("escapes and a character past U+FFFF")
            << QByteArray("[1, \"u\", \"caf\\u00e9 \\ud83c\\udf99 \\\"q\\\" a\\\\b\", \"86\\u0030\", \"k\", \"t\", "
                          "\"SPOTTING\"]")
            << true;
        // Only the kind of a cell decides, not its content: empty texts are still texts, so the
        // row is kept.
        QTest::newRow("empty texts") << QByteArray(R"([1, "u", "", "", "", "t", ""])") << true;
        QTest::newRow("more cells") << QByteArray(R"([1, "u", "n", "860", "k", "t", "KVD", {"x": 1}, [2]])") << true;
        // Six cells end at index 5, so the type at index 6 is missing and the row is refused
        // rather than read past its end.
        QTest::newRow("cells missing") << QByteArray(R"([1, "u", "n", "860", "k", "t"])") << false;
        QTest::newRow("number as a number") << QByteArray(R"([1, "u", "n", 860, "k", "t", "KVD"])") << false;
        // The key is checked although the texts compared below do not contain it: a null key alone
        // is enough to drop the row.
        QTest::newRow("key null") << QByteArray(R"([1, "u", "n", "860", null, "t", "KVD"])") << false;
        QTest::newRow("name an object") << QByteArray(R"([1, "u", {"n": 1}, "860", "k", "t", "KVD"])") << false;
        QTest::newRow("type a bool") << QByteArray(R"([1, "u", "n", "860", "k", "t", true])") << false;
        QTest::newRow("empty row") << QByteArray("[]") << false;
        QTest::newRow("an object") << QByteArray(R"({"id": "860", "name": "n", "devtype": "KVD"})") << false;
        QTest::newRow("null") << QByteArray("null") << false;
    }
    // Compares the kept device with the row's cells, both through its accessors and through its
    // texts member. That member joins number, name and type without separators, in that order and
    // not in the row's: number "860", name "n" and type "KVD" give "860nKVD".
    void keptDeviceRows()
    {
        QFETCH(QByteArray, row);
        QFETCH(bool, kept);
        const Json cells = Json::parse(row.constData());
        const std::optional<DeviceRow> device = DeviceRow::fromRow(cells);
        QCOMPARE(device.has_value(), kept);
        // A refused row has nothing more to compare, and reading the empty optional would be
        // undefined.
        if (!device)
            return;
        // what the pages read before: the cell's text (jStr of the row made of the cells)
        Json before = Json::object({{"id", cells[3]}, {"name", cells[2]}, {"devtype", cells[6]}});
        QCOMPARE(device->id(), jStr(before, "id"));
        QCOMPARE(device->name(), jStr(before, "name"));
        QCOMPARE(device->devtype(), jStr(before, "devtype"));
        // the bytes of the reply's texts, unchanged
        QCOMPARE(device->texts, QByteArray::fromStdString(cells[3].get<std::string>() + cells[2].get<std::string>() +
                                                          cells[6].get<std::string>()));
        QCOMPARE(device->status, QStringLiteral("offline"));
        QVERIFY(device->battery.isEmpty());
    }

    // The call always hands back an object with a status and a battery here: an unknown device and
    // a reply that is not JSON both give offline and unknown. When only the battery is null, the
    // status from the service stays and just the battery becomes "unknown".
    void deviceInfoNeverFails()
    {
        const Json offline = Json::parse(R"({"status":"offline","battery":"unknown"})");
        QCOMPARE(runTask(api()->getdevinfo("000")), offline);
        c->standin().failNext("/checkdevicestatus", FailMode::PlainText);
        QCOMPARE(runTask(api()->getdevinfo("860000000000001")), offline);
        c->standin().route("GET", "/checkdevicestatus", [](const HttpRequest &, Responder r) {
            Standin::sendJson(r, Json::parse(R"({"code":0,"msg":{"status":"online","battery":null}})"));
        });
        QCOMPARE(runTask(api()->getdevinfo("1")), Json::parse(R"({"status":"online","battery":"unknown"})"));
    }

    // A refusal that arrives as JSON is handed on with the service's own code and message. A
    // server error or an unreadable reply is replaced by code -999 with "Exception", so the caller
    // gets an object to read in either case.
    void addAndDeleteHandBackTheReply()
    {
        const Json refused = runTask(api()->addDevice("short", "x", "KVD"));
        QCOMPARE(jInt(refused, "code"), 1);
        QCOMPARE(jStr(refused, "msg"), QString("设备号无效"));
        c->standin().failNext("/deldevice", FailMode::Status500);
        QCOMPARE(runTask(api()->delDevice("1")), Json::parse(R"({"code":-999,"msg":"Exception"})"));
        c->standin().failNext("/adddevice", FailMode::PlainText);
        QCOMPARE(runTask(api()->addDevice("1", "x", "KVD")), Json::parse(R"({"code":-999,"msg":"Exception"})"));
        // With no update offered for this type, the result is an empty string.
        QCOMPARE(runTask(api()->checkFota("1", "SPOTTING")), QString());
    }

    void deviceFlowsOnRefusalAndFailure()
    {
        // Fills the list first; otherwise the unchanged count after the failed request would prove
        // nothing.
        QVERIFY(runTask(api()->getDeviceFlow("KVD")));
        c->standin().failNext("/getdevflow", FailMode::Status500);
        QVERIFY(!runTask(api()->getDeviceFlow("KVD")));
        QCOMPARE(api()->deviceFlows.size(), size_t(2)); // unchanged after a failed request
        c->standin().failNext("/getdevflow", FailMode::Refuse);
        // Unlike the failed request above, a refusal empties the flows. This also differs from
        // getdevices, which keeps its list when refused.
        QVERIFY(!runTask(api()->getDeviceFlow("KVD")));
        QVERIFY(api()->deviceFlows.empty());
    }

    // An empty device number asks for the files of all devices, which the client sorts by path as
    // text; with a device number the order of the service is kept.
    void fileListOrder_data()
    {
        QTest::addColumn<QString>("devid");
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<bool>("ok");
        const QStringList stored{"APP/2/b.mp3", "APP/10/a.mp3", "APP/2/a.mp3", "APP/2/a.txt", "APP/2/a"};
        // Text order puts "APP/10" before "APP/2", because "1" sorts before "2", and "APP/2/a"
        // before "APP/2/a.mp3", because a path sorts before its longer continuations.
        QTest::newRow("all devices: text order")
            << "" << stored << QStringList{"APP/10/a.mp3", "APP/2/a", "APP/2/a.mp3", "APP/2/a.txt", "APP/2/b.mp3"}
            << true;
        QTest::newRow("one device: service order") << "APP" << stored << stored << true;
        // "nofolder" has no folder part and is dropped, while the two remaining paths are still
        // sorted.
        QTest::newRow("short path: left out")
            << "" << QStringList{"APP/2/b", "nofolder", "APP/1/c"} << QStringList{"APP/1/c", "APP/2/b"} << true;
        QStringList ten;
        // The fifth path is a bare "APP" without slashes. The others run from APP/0 to APP/9 with
        // one digit each, so they are already in text order and the expected list is simply the
        // input without index 4.
        for (int i = 0; i < 10; ++i)
            ten << (i == 4 ? QStringLiteral("APP") : QStringLiteral("APP/%1/r.mp3").arg(i));
        QStringList nine = ten;
        nine.removeAt(4);
        QTest::newRow("one bad row among ten shows nine") << "" << ten << nine << true;
        // UTF-16 code units: a character past U+FFFF (a surrogate pair, D83D...) sorts before U+FF21
        const QString fullwidth = QString(QChar(0xFF21));
        // This character is the pair D83C DF99 in UTF-16. D83C is below FF21, so it sorts first,
        // whereas by code point, or by UTF-8 bytes, 1F399 would come after FF21.
        const QString microphone = QString::fromUcs4(U"\x1F399");
        QTest::newRow("code unit order past the basic plane")
            << "" << QStringList{"APP/" + fullwidth + "/a.mp3", "APP/" + microphone + "/a.mp3"}
            << QStringList{"APP/" + microphone + "/a.mp3", "APP/" + fullwidth + "/a.mp3"} << true;
    }
    void fileListOrder()
    {
        QFETCH(QString, devid);
        QFETCH(QStringList, stored);
        QFETCH(QStringList, expected);
        QFETCH(bool, ok);
        seedFiles(stored);
        QCOMPARE(bool(runTask(api()->getfilelist(devid))), ok);
        QCOMPARE(filesOf(api()->fileList), expected);
        // a stored file's address is its own path, signed
        const QString url = api()->fileList.value(0).urlText();
        // The path is compared without the query, and the signature is looked for in the query.
        // The first entry is read with value(0), which gives a default item for an empty list, so
        // an empty result fails here instead of reading out of range.
        QVERIFY2(QUrl(url).path() == "/audiofile/" + expected.value(0) && QUrl(url).query().contains("Signature="),
                 qPrintable(url));
    }

    // What a kept file holds is what the pages read from the reply's row before (jStr / jInt on the row): a row of
    // any shape shows the same path, address and size, and a row without a file name is left out.
    void keptFileRows()
    {
        // The first nine rows have a usable file name and must be kept; the last six have an
        // empty, numeric, missing or null name, or are no object at all. The good rows stand first
        // so that index i means the same row in both lists.
        Json rows = Json::parse(R"([
            {"file": "APP/r/1.mp3", "url": "/h/1", "size": 4096, "other": {"deep": [1, 2, 3]}},
            {"file": "APP/r/2.mp3"},
            {"file": "APP/r/3.mp3", "url": null, "size": null},
            {"file": "APP/r/4.mp3", "url": 42, "size": "8192"},
            {"file": "APP/r/5.mp3", "url": 1.5, "size": 12.9},
            {"file": "APP/r/6.mp3", "url": true, "size": "12x"},
            {"file": "APP/r/7.mp3", "url": ["x"], "size": {"n": 1}},
            {"file": "APP/r/8.mp3", "url": "replaced below", "size": -3},
            {"file": "APP/r/9.mp3", "url": "", "size": 9223372036854775807},
            {"file": ""},
            {"file": 7, "url": "/h/number"},
            {"url": "/h/nofile"},
            {"file": null},
            "not a row",
            null
        ])");
        // escapes in the reply: é, a character past U+FFFF, a quote
        rows[7]["url"] = Json::parse("\"https://h/\\u00e9\\ud83c\\udf99?a=1&b=\\\"\"");
        // The rows are captured by copy, so the route owns its data, and the address at index 7
        // must be set before this point to reach the reply.
        c->standin().route("GET", "/getdevrecordex", [rows](const HttpRequest &, Responder r) {
            Json body = Json::object();
            body["list"] = rows;
            Standin::sendOk(r, body);
        });
        // Asking for one device keeps the order of the service, which the comparison by index
        // below depends on.
        QVERIFY(runTask(api()->getfilelist(QStringLiteral("APP"))));
        QCOMPARE(api()->fileList.size(), 9);
        for (qsizetype i = 0; i < api()->fileList.size(); ++i) {
            const ServiceFile &kept = api()->fileList[i];
            const Json &row = rows[size_t(i)];
            QCOMPARE(kept.file(), jStr(row, "file"));
            QCOMPARE(kept.urlText(), jStr(row, "url"));
            QCOMPARE(kept.url().toByteArray(), jStr(row, "url").toUtf8()); // the address goes back as these bytes
            // The ninth row carries the largest 64-bit signed value, so a size that passed through
            // a narrower type or a double on the way would show up here.
            QCOMPARE(kept.size, qint64(jInt(row, "size", 0)));
        }
        // Compared with a literal, since the loop above only shows that the kept text agrees with
        // jStr and not that the escapes were decoded as intended.
        QCOMPARE(api()->fileList[7].urlText(), QStringLiteral("https://h/\u00e9\U0001F399?a=1&b=\""));
    }

    // Walks through the four results: 0 when the recognition is accepted, 1 when the same file is
    // asked for again and msg receives a JSON array, -1 for another code from the service, and -2
    // when the request fails. The order matters, because the second call returns 1 only after the
    // first.
    void recognitionCodes()
    {
        QCOMPARE(runTask(api()->recognition_audio("x/y/1.mp3")), 0);
        // Emptied so that the text found after the next call must come from that call.
        api()->msg.clear();
        QCOMPARE(runTask(api()->recognition_audio("x/y/1.mp3")), 1);
        QVERIFY(api()->msg.startsWith("[{"));
        // A marker value: the call that returns -1 must leave msg alone.
        api()->msg = "kept";
        c->standin().route("GET", "/recognitionaudiofile", [](const HttpRequest &, Responder r) {
            Standin::sendJson(r, Json::parse(R"({"code":2,"msg":"busy"})"));
        });
        QCOMPARE(runTask(api()->recognition_audio("x/y/1.mp3")), -1);
        QCOMPARE(api()->msg, QString("kept"));
        c->standin().failNext("/recognitionaudiofile", FailMode::Status500);
        QCOMPARE(runTask(api()->recognition_audio("x/y/1.mp3")), -2);
    }

    // Pins down when msg changes. A summary that is not found leaves the service's own text there,
    // and a failed request leaves "Exception", whether through a server error or a dropped
    // connection.
    void messageRuleOfSummaryRoutines()
    {
        api()->msg.clear();
        QVERIFY(runTask(api()->getsummary("a", "f")).isEmpty());
        QCOMPARE(api()->msg, QString("没有找到摘要"));
        c->standin().failNext("/gettranslate", FailMode::Status500);
        QVERIFY(runTask(api()->gettranslate("a", "f")).isEmpty());
        QCOMPARE(api()->msg, QString("Exception"));
        api()->msg = "kept";
        QVERIFY(!runTask(api()->deletesummary("a", "f")));
        QCOMPARE(api()->msg, QString("kept")); // a refusal keeps no message
        c->standin().failNext("/setaudiofiletitle", FailMode::Cut);
        QVERIFY(!runTask(api()->setaudiotitle("a", "t")));
        QCOMPARE(api()->msg, QString("Exception"));
    }

    void summaryStreamAndSavedResults_data()
    {
        QTest::addColumn<int>("chunk");
        QTest::newRow("whole lines") << 0;
        QTest::newRow("1 byte") << 1;
        QTest::newRow("4 bytes") << 4;
        QTest::newRow("11 bytes") << 11;
    }
    // Follows one summary through its life: it is streamed, read back alone, found in the list,
    // deleted, and then gone. The saved text must equal the joined pieces of the stream.
    void summaryStreamAndSavedResults()
    {
        QFETCH(int, chunk);
        c->standin().streamDelayMs = 1;
        c->standin().streamChunkSize = chunk;
        LineSink sink;
        QVERIFY(runTask(
            api()->SummaryText("今天讨论了预算和进度", "a/b/1.mp3", "meeting-summary", "true", sink.handler())));
        QString text;
        // Each line handed to the sink must be a complete JSON object, whatever the chunk size;
        // only lines with code 1 carry text, and their data is joined in the order received.
        for (const QString &l : sink.lines) {
            const Json j = parseJsonText(l);
            QVERIFY2(j.is_object(), qPrintable(l));
            if (jInt(j, "code") == 1)
                text += jStr(j, "data");
        }
        // The line with code 0 ends a successful stream and must come last.
        QCOMPARE(sink.lines.last(), QString(R"({"code":0})"));
        QVERIFY(text.contains("今天讨论了预算和进度"));
        QCOMPARE(runTask(api()->getsummary("a/b/1.mp3", "meeting-summary")), text);
        const Json list = runTask(api()->getsummarylist("a/b/1.mp3"));
        QCOMPARE(list.size(), size_t(1));
        QCOMPARE(jStr(list[0], "summary"), text);
        // Deletion comes after the reads above, and the empty list that follows shows it took
        // effect.
        QVERIFY(runTask(api()->deletesummary("a/b/1.mp3", "meeting-summary")));
        QVERIFY(runTask(api()->getsummarylist("a/b/1.mp3")).empty());
    }

    void cancelWhileStreaming()
    {
        // Slow enough that the stream is still running when the first line has arrived and the
        // cancel is sent.
        c->standin().streamDelayMs = 150;
        LineSink sink;
        // result starts as true, so that the check for false can only pass if the call really
        // returned false.
        bool finished = false, result = true;
        // The coroutine reaches these locals through references held by the lambda, so both the
        // lambda and the locals must stay alive until finished is set.
        auto run = [&]() -> QCoro::Task<> {
            result = co_await api()->SummaryText("长文本", "a/b/1.mp3", "f", "true", sink.handler());
            finished = true;
        };
        // Not wrapped in runTask, which would wait for the end: the coroutine starts at once and
        // returns here when it first suspends, leaving the test free to cancel it.
        run();
        // Waiting for a first line makes sure the cancel meets a stream under way, not a request
        // that has yet to answer.
        QVERIFY(TestEnv::waitUntil([&] { return !sink.lines.isEmpty(); }));
        api()->CancelSummary();
        QVERIFY(TestEnv::waitUntil([&] { return finished; }));
        QVERIFY(!result);
        // A cancel leaves two closing lines, first code -6 for the cancel and then code -5 for the
        // stream that broke off. The extra parentheses around the list keep its commas from being
        // read as macro arguments.
        QCOMPARE(sink.lines.mid(sink.lines.size() - 2),
                 (QStringList{R"({"code":-6,"msg":"Cancel"})", R"({"code":-5,"msg":"Exception"})"}));
        // Everything before the two closing lines must be ordinary text pieces, so no failure line
        // may appear earlier or twice.
        for (const QString &l : sink.lines.mid(0, sink.lines.size() - 2))
            QVERIFY(l.contains("\"code\":1"));
    }

    // The tail is the exact end of the lines the sink should receive. None of the rows contains
    // the code -6 line, which belongs to the user's cancel alone.
    void summaryFailures_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QStringList>("tail");
        const QString fail = R"({"code":-5,"msg":"Exception"})";
        QTest::newRow("status 500: one failure line") << int(FailMode::Status500) << QStringList{fail};
        // a connection the service or the network drops is a failure, not the user's cancel
        QTest::newRow("service drops the reply") << int(FailMode::Cut) << QStringList{fail, fail};
        QTest::newRow("no service") << -1 << QStringList{fail};
    }
    void summaryFailures()
    {
        QFETCH(int, mode);
        QFETCH(QStringList, tail);
        // The column holds a plain int so that -1 fits beside the modes; it is cast back only when
        // it names one.
        if (mode >= 0)
            c->standin().failNext("/summary", FailMode(mode));
        else
            api()->host = "127.0.0.1:1";
        LineSink sink;
        QVERIFY(!runTask(api()->SummaryText("t", "a", "f", "true", sink.handler())));
        // Only the last lines are compared, as many as the tail has.
        QCOMPARE(sink.lines.mid(sink.lines.size() - tail.size()), tail);
        // the body of a refused reply is not read as lines
        if (mode == int(FailMode::Status500))
            QCOMPARE(sink.lines.size(), 1);
    }

    // With no summary started, the call must return quietly and must not create a client of its
    // own.
    void cancelWithoutSummaryDoesNothing()
    {
        api()->CancelSummary();
        QVERIFY(api()->summaryClient.isNull());
    }

    void penChat_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("path");
        QTest::newRow("text") << "TEXT"
                              << "/sendText";
        QTest::newRow("audio") << "AUDIO"
                               << "/sendAudio";
        QTest::newRow("image") << "IMAGE"
                               << "/sendImage";
        // Only TEXT and AUDIO have their own path; any other type, here VIDEO, falls back to the
        // image path.
        QTest::newRow("other types go as images") << "VIDEO"
                                                  << "/sendImage";
    }
    // Sends one message, checks the multipart form that reached the service, then reads the
    // conversation back to see the message stored on top.
    void penChat()
    {
        QFETCH(QString, type);
        QFETCH(QString, path);
        const bool text = type == "TEXT";
        const size_t before = runTask(api()->getMicroChatMessage("860000000000002", false)).size();
        // The count above already made a request; clearing the log leaves the send as the one
        // request to look at.
        c->standin().clearLog();
        // The meaning of the second argument depends on the type: for TEXT it is the message
        // itself and the bytes play no part, otherwise it is the file name and the bytes are the
        // content.
        QVERIFY(runTask(api()->sendMicroChatMessage("860000000000002", text ? "你好" : "voice.amr", type, "BYTES")));
        const LoggedRequest r = c->only(path);
        // Nothing travels in the address here; the token goes in the form, unlike in the other
        // calls.
        QVERIFY(r.query.isEmpty());
        const auto parts = parseMultipart(r.body, r.contentType);
        QStringList names;
        for (const auto &p : parts)
            names << p.name;
        // Checks names and order before the parts are read by index, so parts[4] is known to exist
        // and to be the content.
        QCOMPARE(names, (QStringList{"imei", "ppfriend", "targetimei", "token", "content"}));
        QCOMPARE(parts[0].data, QByteArray("APP"));
        QCOMPARE(parts[1].data, QByteArray("1"));
        QCOMPARE(parts[3].data, api()->accessToken.toUtf8());
        if (text) {
            QCOMPARE(QString::fromUtf8(parts[4].data), QString("你好"));
        } else {
            QCOMPARE(parts[4].filename, QString("voice.amr"));
            QCOMPARE(parts[4].data, QByteArray("BYTES"));
        }
        // the service lists the newest message first
        const Json messages = runTask(api()->getMicroChatMessage("860000000000002", false));
        // The count is relative to the one taken before sending, because the seeded conversation
        // already holds messages.
        QCOMPARE(messages.size(), before + 1);
        QCOMPARE(jStr(messages[0], "src_dev"), QString("APP"));
        // The stored type follows the path used, not the argument: a VIDEO message comes back as
        // IMAGE.
        QCOMPARE(jStr(messages[0], "content_type"), text              ? QString("TEXT")
                                                    : type == "AUDIO" ? QString("AUDIO")
                                                                      : QString("IMAGE"));
        if (text)
            QCOMPARE(jStr(messages[0], "content"), QString("你好"));
        const Json newest = runTask(api()->getMicroChatMessage("860000000000002", true));
        QCOMPARE(newest.size(), size_t(1));
        QCOMPARE(newest[0], messages[0]);
    }

    // Sending succeeds only on the reply the client expects: a JSON refusal is false, and so is
    // the text "fail" although its HTTP status is 200. A refused read gives an empty list and no
    // error.
    void penChatCountsOnlySuccess()
    {
        c->standin().failNext("/sendText", FailMode::Refuse); // a JSON reply
        QVERIFY(!runTask(api()->sendMicroChatMessage("1", "x", "TEXT")));
        c->standin().route("POST", "/sendText",
                           [](const HttpRequest &, Responder r) { r->send(200, "text/plain", "fail"); });
        QVERIFY(!runTask(api()->sendMicroChatMessage("1", "x", "TEXT")));
        c->standin().failNext("/getmicrochat", FailMode::Refuse);
        QVERIFY(runTask(api()->getMicroChatMessage("1", false)).empty());
    }
};

// Supplies a main function with a QCoreApplication, which gives the coroutines an event loop
// without needing a display. The moc include below is required because the Q_OBJECT class is
// defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestApiDevice)
#include "tst_api_device.moc"
