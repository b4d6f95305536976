// Chat endpoints and streamed replies against the stand-in: request forms, bare-list and errcode replies, streams
// cut at arbitrary chunk boundaries, failure lines.
#include "client/build_settings.h"
#include "client/qx_json.h"
#include "client/request_failure.h"
#include "support/client_fixture.h"

namespace {
// Runs `task` to its end in the background and keeps what it gave.
template <typename T> QCoro::Task<> keep(QCoro::Task<T> task, T *out, bool *done)
{
    *out = co_await std::move(task);
    *done = true;
}
} // namespace

// Every test and every data row gets its own client and service, so nothing carries over and exact
// counts can be used. Streamed calls report through a LineSink that collects the lines, and since
// such a call can complete before its answer ends, the tests wait on the sink and not on the task.
class TestApiChat : public QObject
{
    Q_OBJECT
    std::unique_ptr<ClientFixture> c;
    // The pointer belongs to the fixture and is valid only between init and cleanup; it must not
    // be kept across tests.
    Tovik_API *api() { return c->api.get(); }

    // Sends a question and waits for its end line; returns the lines.
    QStringList ask(const QString &question, qint64 chatid = -1)
    {
        LineSink sink;
        // The task ends before the stream does, so the wait below is what makes the list complete.
        // The sink has to outlive both, because its handler is called for each line that arrives.
        runTask(api()->sendmessage(question, chatid, "gpt-4o", sink.handler()));
        TestEnv::waitUntil([&] {
            // A stream ends either with a line of code 0 or with a failure line of code -5. The
            // result of the wait is not checked, so after a timeout the caller gets the lines
            // received so far and must judge them.
            return !sink.lines.isEmpty() &&
                   (sink.lines.last().contains("\"code\":0") || sink.lines.last().contains("-5"));
        });
        return sink.lines;
    }

private slots:
    void initTestCase() { TestEnv::init(); }
    void init()
    {
        c = std::make_unique<ClientFixture>();
        // The test then finds only its own requests in the log.
        c->standin().clearLog();
    }
    void cleanup() { c.reset(); }

    // The columns are the case number used by the switch in requestForm, the HTTP method, the
    // path, the parameter names in order and the body. The number ties a row to its call, so a new
    // row needs a case with the same number.
    void requestForm_data()
    {
        addRequestFormColumns();
        QTest::newRow("getchatlist") << 0 << "GET"
                                     << "/chatlist"
                                     << "access_token"
                                     << "";
        QTest::newRow("getgrouplist") << 1 << "GET"
                                      << "/grouplist"
                                      << "access_token"
                                      << "";
        QTest::newRow("getchat") << 2 << "GET"
                                 << "/chat"
                                 << "chatid,access_token"
                                 << "";
        QTest::newRow("stopchat") << 3 << "GET"
                                  << "/stopchat"
                                  << "respid,access_token"
                                  << "";
        QTest::newRow("renmaechat") << 4 << "GET"
                                    << "/updatechat"
                                    << "chatid,chatname,access_token"
                                    << "";
        QTest::newRow("addormodifygroup") << 5 << "POST"
                                          << "/addgroup"
                                          << "access_token"
                                          << R"({"group_id":-1,"parent_id":-1,"group_name":"工作 & 学习"})";
        QTest::newRow("addchatlisttogroup") << 6 << "GET"
                                            << "/addlisttogroup"
                                            << "chatlist,group_id,access_token"
                                            << "";
        QTest::newRow("clearbotmessages") << 7 << "GET"
                                          << "/clearbotmessages"
                                          << "access_token"
                                          << "";
        // The call gives only the question, the chat id and the model. The remaining fields, such
        // as template_id 0 and keydata null, are filled in by the client and must be sent all the
        // same.
        QTest::newRow("sendmessage")
            << 8 << "POST"
            << "/chat"
            << "access_token"
            << R"({"content":"你好","chatid":-1,"template_id":0,"role_id":0,"keydata":null,"model":"m1","qalibrary":""})";
        QTest::newRow("completions")
            << 9 << "POST"
            << "/v1/chat/completions"
            << "access_token"
            << R"({"model":"qwen72b","messages":[{"role":"user","content":"hi"}],"temperature":0.8,"max_tokens":1500,"frequency_penalty":0,"presence_penalty":0})";
        // The meta object is sent only if it has content: the row above passes an empty object and
        // expects no meta key, while this one passes a language and expects it at the end.
        QTest::newRow("completions meta")
            << 10 << "POST"
            << "/v1/chat/completions"
            << "access_token"
            << R"({"model":"qwen72b","messages":[],"temperature":0.8,"max_tokens":1500,"frequency_penalty":0,"presence_penalty":0,"meta":{"lang":"en"}})";
        QTest::newRow("callbot") << 11 << "POST"
                                 << "/bot"
                                 << "botid,access_token"
                                 << R"({"prompt":"hi"})";
        QTest::newRow("botuploadfiledata") << 12 << "POST"
                                           << "/botuploadfile"
                                           << "oss,access_token"
                                           << "";
    }
    // The service is filled first, then one call is picked by number, and the logged request is
    // compared with the row. Calls with a direct result are checked for it too; the streaming ones
    // are judged by their request.
    void requestForm()
    {
        QFETCH(int, which);
        Standin &s = c->standin();
        // The calls below refer to these ids: chat 12 is loaded and renamed, and 12, 15 and 20 are
        // moved together into group 3.
        s.table("chats").push_back(Json::parse(R"({"id":12,"chatname":"a","group_id":-1})"));
        s.table("chats").push_back(Json::parse(R"({"id":15,"chatname":"b","group_id":-1})"));
        s.table("chats").push_back(Json::parse(R"({"id":20,"chatname":"c","group_id":-1})"));
        s.table("groups").push_back(Json::parse(R"({"id":3,"parent_id":-1,"group_name":"g"})"));
        // The sink stands outside the switch because the streaming cases may still deliver lines
        // after their task has ended, and it has to live until the function returns.
        LineSink sink;
        switch (which) {
        case 0:
            QVERIFY(runTask(api()->getchatlist()));
            QCOMPARE(api()->chatList.size(), qsizetype(3));
            break;
        case 1:
            QVERIFY(runTask(api()->getgrouplist()));
            QCOMPARE(api()->groupList.size(), size_t(1));
            break;
        case 2:
            QVERIFY(runTask(api()->getchat(12)));
            break;
        case 3:
            QVERIFY(runTask(api()->stopchat(501)));
            break;
        case 4:
            QVERIFY(runTask(api()->renmaechat(12, "a&b=c #1")));
            break;
        case 5:
            QVERIFY(runTask(api()->addormodifygroup(-1, -1, "工作 & 学习")) >= 10);
            break;
        case 6:
            QVERIFY(runTask(api()->addchatlisttogroup("12,15,20", 3)));
            break;
        case 7:
            QVERIFY(runTask(api()->clearbotmessages()));
            break;
        case 8:
            runTask(api()->sendmessage("你好", -1, "m1", sink.handler()));
            break;
        case 9:
            runTask(api()->sendmessagetoServer(Json::parse(R"([{"role":"user","content":"hi"}])"), Json::object(),
                                               sink.handler()));
            break;
        case 10:
            runTask(api()->sendmessagetoServer(Json::array(), Json::parse(R"({"lang":"en"})"), sink.handler()));
            break;
        case 11:
            runTask(api()->callbot(7, Json::parse(R"({"prompt":"hi"})"), sink.handler()));
            break;
        case 12:
            QCOMPARE(jStr(runTask(api()->botuploadfiledata("a.txt", "abc", {})), "file_name"), QString("a.txt"));
            break;
        }
        const LoggedRequest r = c->checkRequestForm(api()->accessToken);
        // A failed comparison inside the helper leaves only the helper, so this test has to stop
        // by itself before it reads more from a request already known to be wrong.
        if (QTest::currentTestFailed())
            return;
        // The row checks only the parameter names. The decoded values are compared here, because
        // "&", "=", "#" and the commas would split or cut the value if they were not encoded.
        if (which == 4)
            QCOMPARE(r.param("chatname"), QString("a&b=c #1"));
        if (which == 6)
            QCOMPARE(r.param("chatlist"), QString("12,15,20"));
        if (which == 12)
            QCOMPARE(r.param("oss"), QString("true"));
    }

    // The chunk size decides where the service cuts the stream; 0 sends whole lines. The Chinese
    // characters take three bytes in UTF-8, so 1, 2, 5, 7 and 64 byte chunks cut inside characters
    // as well as inside lines.
    void streamedAnswerArrivesWholeAtAnyChunkSize_data()
    {
        QTest::addColumn<int>("chunk");
        QTest::newRow("whole lines") << 0;
        QTest::newRow("1 byte") << 1;
        QTest::newRow("2 bytes") << 2;
        QTest::newRow("5 bytes") << 5;
        QTest::newRow("7 bytes") << 7;
        QTest::newRow("64 bytes") << 64;
    }
    // Whatever the chunk size, the handler must receive complete lines. The pieces of the answer
    // are joined here and later compared with the text the service has stored, so a lost or
    // damaged character would show.
    void streamedAnswerArrivesWholeAtAnyChunkSize()
    {
        QFETCH(int, chunk);
        c->standin().streamDelayMs = 1;
        c->standin().streamChunkSize = chunk;
        const QStringList lines = ask("请解释相对论");
        QVERIFY(lines.size() > 3);
        QString answer;
        for (int i = 0; i < lines.size(); ++i) {
            const Json l = parseJsonText(lines[i]);
            // Half a line or two lines run together would not parse as one object, so this catches
            // a wrong split before the fields are read.
            QVERIFY2(l.is_object(), qPrintable(lines[i]));
            if (i + 1 < lines.size()) {
                // All lines but the last carry code 1 and a piece of the answer; the last has code
                // 0 and brings the message id and the chat's name, which is the question itself.
                QCOMPARE(jInt(l, "code"), 1);
                answer += jStr(l, "content");
            } else {
                QCOMPARE(jInt(l, "code"), 0);
                QVERIFY(jInt(l, "msgid") >= 1000);
                QCOMPARE(jStr(l, "chatname"), QString("请解释相对论"));
            }
        }
        QVERIFY(answer.contains("关于“请解释相对论”"));
        QVERIFY(answer.contains("中文字符"));
        // the service kept the exchange: the chat holds it
        QVERIFY(runTask(api()->getchatlist()));
        // The fixture started without chats, so the first row of the list is the conversation that
        // the question created.
        const qint64 chatid = api()->chatList[0].id;
        QVERIFY(runTask(api()->getchat(chatid)));
        QCOMPARE(toQ(api()->chatMessages[0]["content"].get<std::string>()), answer);
    }

    void sendmessageCompletesBeforeTheAnswerEnds()
    {
        // A delay of 30 ms between the pieces keeps the answer running after the call has
        // returned. With no delay the end line could already be there and the check below would
        // say nothing.
        c->standin().streamDelayMs = 30;
        LineSink sink;
        runTask(api()->sendmessage("long", -1, "m", sink.handler()));
        QVERIFY(!sink.has("\"code\":0"));
        QVERIFY(TestEnv::waitUntil([&] { return sink.has("\"code\":0"); }));
    }

    // The second column is the number of regular lines expected before the failure line. Mode -1
    // is not a failure of the service: the client is sent to an address where nothing listens.
    void streamFailures_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("before");
        QTest::newRow("status 500") << int(FailMode::Status500) << 0;
        QTest::newRow("cut after the first line") << int(FailMode::Cut) << 1;
        QTest::newRow("no route") << -1 << 0;
    }
    void streamFailures()
    {
        QFETCH(int, mode);
        QFETCH(int, before);
        if (mode >= 0)
            c->standin().failNext("/chat", FailMode(mode));
        else
            api()->host = "127.0.0.1:1"; // nothing listens
        LineSink sink;
        runTask(api()->sendmessage("q", -1, "m", sink.handler()));
        QVERIFY(TestEnv::waitUntil([&] { return sink.has("-5"); }));
        // The failure line has arrived, and the extra 100 ms give a surplus line time to show up.
        // The count below is thus exact: one line for a status 500, two when the stream is cut
        // after its first line.
        QTest::qWait(100);
        QCOMPARE(sink.lines.size(), before + 1);
        QCOMPARE(sink.lines.last(), QString(R"({"code":-5,"msg":"Exception"})"));
    }

    // The bot call has its own failure text and raises the client's receive timeout from the
    // configured value to 300000 ms, which is five minutes. The raised value stays after the call,
    // even a failed one, and so applies to later requests of the same client.
    void botCallFailureLineAndTimeout()
    {
        QCOMPARE(api()->receiveTimeoutMs(), BuildSettings::requestTimeoutMs());
        c->standin().failNext("/bot", FailMode::Status500);
        LineSink sink;
        runTask(api()->callbot(1, Json::object(), sink.handler()));
        QVERIFY(TestEnv::waitUntil([&] { return !sink.lines.isEmpty(); }));
        QCOMPARE(sink.lines, QStringList{R"({"code":-5,"msg":"Call fail"})"});
        QCOMPARE(api()->receiveTimeoutMs(), 300000);
        // The timeout is held by the client and by its network object, and both must agree for the
        // longer wait to take effect.
        QCOMPARE(api()->dio->transferTimeout(), 300000);

        LineSink answer;
        runTask(api()->callbot(1, Json::parse(R"({"prompt":"天气"})"), answer.handler()));
        QVERIFY(TestEnv::waitUntil([&] { return answer.lines.size() >= 5 && !c->standin().log().isEmpty(); }));
        // The answer begins with status lines of code 2 and 3 that name a tool, so a reader of the
        // stream must not expect text in the first line.
        QCOMPARE(answer.lines[0], QString(R"({"code":2,"msg":"web_search"})"));
        QCOMPARE(answer.lines[1], QString(R"({"code":3,"msg":"web_search"})"));
        QCOMPARE(api()->receiveTimeoutMs(), 300000);
    }

    void completionFailureLine()
    {
        c->standin().failNext("/v1/chat/completions", FailMode::Status500);
        LineSink sink;
        runTask(api()->sendmessagetoServer(Json::array(), Json::object(), sink.handler()));
        QVERIFY(TestEnv::waitUntil([&] { return !sink.lines.isEmpty(); }));
        // A failed completion ends with the same line as a failed chat message, and not with the
        // bot call's text.
        QCOMPARE(sink.lines, QStringList{R"({"code":-5,"msg":"Exception"})"});
    }

    // The chat list keeps of each conversation what the page files: the id, the name and the group, read as the page
    // has always read them from the row (a missing or mistyped id or group as -1, a number as a name as its digits, a
    // name that is no text as empty); rows that are not objects are left out, as the tree passed over them; a cut
    // reply keeps the list as it was.
    void chatListKeepsWhatThePageUses()
    {
        // Eleven elements are sent and seven rows are expected, since the four that are not
        // objects disappear. The expected values stand in the order in which the remaining ones
        // were sent.
        Standin &s = c->standin();
        Json sent = Json::array();
        sent.push_back(
            Json{{"id", 12}, {"chatname", "周报"}, {"group_id", 3}, {"model", "gpt4"}, {"createtime", "2026-01-01"}});
        // The id is a string of digits and is read as 15, the number 7 becomes the name "7", and
        // the missing group becomes -1.
        sent.push_back(Json{{"id", "15"}, {"chatname", 7}});
        for (const Json &odd : {Json(nullptr), Json(3), Json("x"), Json::array({1})})
            sent.push_back(odd);
        sent.push_back(Json{{"chatname", "无编号"}, {"group_id", nullptr}});
        sent.push_back(Json::object());
        // This id is 2^53 + 1, which a double can't hold: passing through one would turn the final
        // 3 into a 2. The name is built with its length because it contains a zero character, at
        // which a plain C string would end.
        sent.push_back(Json{{"id", 9007199254740993LL}, {"chatname", std::string("a\0b", 3)}, {"group_id", -1.5}});
        sent.push_back(Json{{"id", "x"}, {"chatname", Json::object()}, {"group_id", "4"}});
        // A fraction loses its decimals, so 2.9 becomes 2; true as a name becomes the text "true";
        // an array as a group counts as missing and gives -1.
        sent.push_back(Json{{"id", 2.9}, {"chatname", true}, {"group_id", Json::array({3})}});
        const QByteArray body = QByteArray::fromStdString(sent.dump());
        s.route("GET", "/chatlist",
                [body](const HttpRequest &, Responder r) { r->send(200, "application/json", body); });
        QVERIFY(runTask(api()->getchatlist()));
        struct Expected
        {
            qint64 id;
            qint64 groupId;
            QString name;
        };
        const std::vector<Expected> expected{
            {12, 3, QStringLiteral("周报")},
            {15, -1, QStringLiteral("7")},
            {-1, -1, QStringLiteral("无编号")},
            {-1, -1, QString()},
            {9007199254740993LL, -1, QString::fromUtf8("a\0b", 3)},
            {-1, 4, QString()},
            {2, -1, QStringLiteral("true")},
        };
        QCOMPARE(api()->chatList.size(), qsizetype(expected.size()));
        for (size_t i = 0; i < expected.size(); ++i) {
            const ChatRow &row = api()->chatList[qsizetype(i)];
            QCOMPARE(row.id, expected[i].id);
            QCOMPARE(row.groupId, expected[i].groupId);
            QCOMPARE(row.name, expected[i].name);
        }
        // the ids the group move sends are the service's own, to the digit
        runTask(api()->addchatlisttogroup(QString::number(api()->chatList[4].id), 3));
        QCOMPARE(s.requestsTo("/addlisttogroup").last().param("chatlist"), QStringLiteral("9007199254740993"));

        // Copying a QList shares its storage, and a write to the client's list would give it new
        // storage. Equal data pointers later prove that the list was not replaced, not even by an
        // equal one.
        const QList<ChatRow> kept = api()->chatList;
        // Without its last 9 bytes the reply is no longer valid JSON, although the status is 200
        // and most of the rows are intact. None of those rows may be taken over.
        const QByteArray cut = body.chopped(9);
        s.route("GET", "/chatlist", [cut](const HttpRequest &, Responder r) { r->send(200, "application/json", cut); });
        QVERIFY(!runTask(api()->getchatlist()));
        QVERIFY(api()->chatList.constData() == kept.constData()); // the very list, untouched
        s.failNext("/chatlist", FailMode::Status500);
        QVERIFY(!runTask(api()->getchatlist()));
        QVERIFY(api()->chatList.constData() == kept.constData());
    }

    // A failed chat load leaves the service's last message as it was (it is another request's), yet the reason of
    // this failure is noted for the page's failure line.
    void failedChatLoadKeepsTheMessage_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("kind"); // the failure noted
        QTest::newRow("refused") << int(FailMode::Refuse) << int(RequestFailure::Kind::Refused);
        QTest::newRow("status 500") << int(FailMode::Status500) << int(RequestFailure::Kind::Status);
        QTest::newRow("plain text") << int(FailMode::PlainText) << int(RequestFailure::Kind::NotJson);
        QTest::newRow("dropped") << int(FailMode::Cut) << int(RequestFailure::Kind::NoAnswer);
    }
    // The reason for a failure travels in the returned value and not in the client's shared
    // message, so a page can show it without disturbing what another request has written there.
    void failedChatLoadKeepsTheMessage()
    {
        QFETCH(int, mode);
        QFETCH(int, kind);
        api()->msg = QStringLiteral("an earlier request's words");
        api()->chatMessages = Json::parse(R"([{"id":1}])");
        c->standin().failNext("/chat", FailMode(mode));
        const Loaded loaded = runTask(api()->getchat(7));
        QVERIFY(!loaded);
        QCOMPARE(api()->msg, QStringLiteral("an earlier request's words"));
        QCOMPARE(api()->chatMessages.size(), size_t(1));
        const RequestFailure failure = loaded.failure;
        QCOMPARE(int(failure.kind), kind);
        // Only a refusal brings words from the service, so the message is checked for that row
        // alone; the other kinds are told apart by the kind.
        if (failure.kind == RequestFailure::Kind::Refused)
            QCOMPARE(failure.message, QStringLiteral("refused"));
        // a success leaves it too
        QVERIFY(runTask(api()->getchat(7)));
        QCOMPARE(api()->msg, QStringLiteral("an earlier request's words"));
    }

    // The reason of a failed chat load is its own request's, whatever other requests end around it: the load fails
    // while another request is held open and succeeds after it, or the load is held open while another succeeds.
    void failureReasonIsTheLoadsOwn_data()
    {
        QTest::addColumn<bool>("chatEndsFirst");
        QTest::newRow("the chat fails, then another request succeeds") << true;
        QTest::newRow("another request succeeds while the chat is held, then it fails") << false;
    }
    // Both requests are held at the service and released in the order the row asks for. This fixes
    // an overlap that would otherwise depend on timing.
    void failureReasonIsTheLoadsOwn()
    {
        QFETCH(bool, chatEndsFirst);
        Standin &s = c->standin();
        // The routes store the open requests here by reference, and nothing is answered until fail
        // or succeed is called with one of them.
        Responder heldGroups, heldChat;
        s.route("GET", "/grouplist", [&heldGroups](const HttpRequest &, Responder r) { heldGroups = r; });
        s.route("GET", "/chat", [&heldChat](const HttpRequest &, Responder r) { heldChat = r; });
        const auto fail = [](const Responder &r) {
            r->send(500, "application/json", R"({"code":500,"msg":"server error"})");
        };
        const auto succeed = [](const Responder &r) {
            r->send(200, "application/json", R"({"code":0,"grouplist":[]})");
        };
        Loaded chat;
        bool chatDone = false, groupsOk = false, groupsDone = false;
        // A QCoro task starts at once and goes on after its handle is dropped, so both requests
        // are under way together. They write into the locals above, which is why the test waits
        // for both to finish before it ends.
        keep(api()->getchat(7), &chat, &chatDone);           // not awaited
        keep(api()->getgrouplist(), &groupsOk, &groupsDone); // not awaited
        // Nothing may be answered before both requests have reached the service, or they would not
        // overlap.
        QVERIFY(TestEnv::waitUntil([&]() { return heldChat && heldGroups; }));
        if (chatEndsFirst) {
            fail(heldChat);
            QVERIFY(TestEnv::waitUntil([&]() { return chatDone; }));
            succeed(heldGroups);
        } else {
            succeed(heldGroups);
            QVERIFY(TestEnv::waitUntil([&]() { return groupsDone; }));
            fail(heldChat);
        }
        QVERIFY(TestEnv::waitUntil([&]() { return chatDone && groupsDone; }));
        QVERIFY(groupsOk);
        QVERIFY(!chat);
        QCOMPARE(int(chat.failure.kind), int(RequestFailure::Kind::Status));
        // The chat's reason is its own status 500 in both orders, although the other request
        // succeeded before or after it.
        QCOMPARE(chat.failure.status, 500);
    }

    // Each endpoint has its own rule for a reply of the wrong shape, and callers rely on the
    // differences. A bad chat list or chat keeps what is held and gives false, while a refused
    // group list gives true and empties the groups.
    void replyShapes()
    {
        Standin &s = c->standin();
        // a JSON object where a bare list is expected: false, list unchanged
        api()->chatList = {ChatRow{1, -1, {}}};
        s.route("GET", "/chatlist", [](const HttpRequest &, Responder r) { Standin::sendOk(r); });
        QVERIFY(!runTask(api()->getchatlist()));
        QCOMPARE(api()->chatList.size(), qsizetype(1));
        api()->chatMessages = Json::parse(R"([{"id":1}])");
        s.route("GET", "/chat", [](const HttpRequest &, Responder r) { Standin::sendOk(r); });
        QVERIFY(!runTask(api()->getchat(1)));
        QCOMPARE(api()->chatMessages.size(), size_t(1));
        // a refused group list empties the held list and still yields true
        api()->groupList = Json::parse(R"([{"id":1}])");
        s.failNext("/grouplist", FailMode::Refuse);
        // True here means only that a JSON reply came. A caller can't take it as a sign that
        // groups were loaded; a status 500 does give false.
        QVERIFY(runTask(api()->getgrouplist()));
        QVERIFY(api()->groupList.empty());
        s.failNext("/grouplist", FailMode::Status500);
        QVERIFY(!runTask(api()->getgrouplist()));
        // refused group creation gives -1
        s.failNext("/addgroup", FailMode::Refuse);
        // Group creation returns an id, so failure is the value -1, which is not a valid id for a
        // stored group.
        QCOMPARE(runTask(api()->addormodifygroup(-1, -1, "x")), -1);
        // errcode replies: code is not looked at
        s.route("GET", "/stopchat", [](const HttpRequest &, Responder r) {
            Standin::sendJson(r, Json::parse(R"({"code":0,"errcode":3})"));
        });
        // The reply has code 0 and errcode 3, and the call fails: for this endpoint errcode
        // decides.
        QVERIFY(!runTask(api()->stopchat(1)));
        s.failNext("/delmsg", FailMode::PlainText);
        QVERIFY(!runTask(api()->delmsg(1)));
        s.failNext("/botuploadfile", FailMode::Refuse);
        QVERIFY(runTask(api()->botuploadfiledata("a", "b", {})).empty());
    }

    // A group and a chat are created, joined, emptied and removed against the service. The steps
    // build on each other, and each id comes from an earlier reply.
    void chatsAndGroupsRoundTrip()
    {
        const qint64 group = runTask(api()->addormodifygroup(-1, -1, "项目"));
        QVERIFY(group > 0);
        // With an existing id the call renames the group and returns the same id instead of making
        // a new one.
        QCOMPARE(runTask(api()->addormodifygroup(group, -1, "项目二")), group);
        // The helper waits for the end of the answer, after which the new chat can be found in the
        // list that is loaded next.
        ask("第一个问题");
        QVERIFY(runTask(api()->getchatlist()));
        const qint64 chat = api()->chatList[0].id;
        QVERIFY(runTask(api()->addchattogroup(chat, group)));
        QVERIFY(runTask(api()->getchatlist()));
        QCOMPARE(api()->chatList[0].groupId, group);
        QVERIFY(runTask(api()->getchat(chat)));
        const qint64 msgid = jInt(api()->chatMessages[0], "id");
        QVERIFY(runTask(api()->delmsg(msgid)));
        // A second delete of the same message fails, which shows that the first one took effect;
        // the group at the end is checked the same way.
        QVERIFY(!runTask(api()->delmsg(msgid)));
        QVERIFY(runTask(api()->delchat(chat)));
        QVERIFY(runTask(api()->delgroup(group)));
        QVERIFY(!runTask(api()->delgroup(group)));
    }

    // The upload is 200000 bytes long. Progress is reported as a share from 0 to 1, at least once,
    // and the last report is 1.
    void uploadReportsProgress()
    {
        QList<double> shares;
        const Json files = runTask(
            api()->botuploadfiledata("报告.pdf", QByteArray(200000, 'x'), [&](double share) { shares << share; }));
        QCOMPARE(jStr(files, "file_name"), QString("报告.pdf"));
        QVERIFY(jStr(files, "ossname").startsWith("https://"));
        QVERIFY(!shares.isEmpty());
        QCOMPARE(shares.last(), 1.0);
        for (double s : shares)
            QVERIFY(s >= 0.0 && s <= 1.0);
    }
};

QTEST_GUILESS_MAIN(TestApiChat)
#include "tst_api_chat.moc"
