// The flow designer's tools: the debug run's line handler on its own (cut lines, growing texts, values that are no
// text, lines that never complete), the test window against the stand-in (normal and debug runs, failures, its
// heights, its form over the input component, closing and clearing), the flow menu's export and import, and the
// name editor's checks.
#include "AI-FLOW/af_flow_menu.h"
#include "AI-FLOW/af_flow_test.h"
#include "AI-FLOW/qx_diagram/src/dashboard.h"
#include "common/qx_dict_input.h"
#include "common/qx_file_picker.h"
#include "common/qx_overlay.h"
#include "common/qx_switch.h"
#include "shell/app_localizations.h"
#include "state/root_state.h"
#include "support/client_fixture.h"
#include "support/screenshots.h"
#include "support/test_env.h"
#include "support/ui_helpers.h"

#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

namespace {

// The id ties three places together: initTestCase registers a flow under it, openWindow hands it
// to the window by default, and the tests look up logged requests under "/flow/" plus this id.
const QString kCallid = QStringLiteral("tools-test-flow");
const QString kFlowName = QStringLiteral("工具测试");

// The parameter's name is itself a key of the record, beside "description" and "datatype".
// record("lang", "zh") holds lang "zh", an empty description and datatype "string". For datatype
// "dict" the value is again an array of such records.
Json record(const char *name, const Json &value, const char *datatype = "string")
{
    Json r = Json::object();
    r[name] = value;
    r["description"] = "";
    r["datatype"] = datatype;
    return r;
}

// The component data of a flow input component with the given "Parameter" value and method.
Json inputData(const Json &parameter, const QString &method = QStringLiteral("POST"))
{
    Json d = Json::object();
    d["title"] = "流程输入";
    d["type"] = "FLOWINPUT";
    d["name"] = "FLOWINPUT1";
    Json properties = Json::object();
    // A discarded value marks "no Parameter at all", because null, an empty list and a plain text
    // are values a test may want stored. Those go into the properties as they are.
    if (!parameter.is_discarded())
        properties["Parameter"] = Json{{"title", "参数"}, {"type", "object"}, {"value", parameter}};
    properties["method"] = Json{{"title", "方法"}, {"type", "string"}, {"value", method.toStdString()}};
    d["properties"] = properties;
    d["OutputPorts"] = Json::array({"ALL"});
    return d;
}

// The usual input of the tests. A run with it sends {"question":"你好","lang":"zh"}, and the form
// shows two rows for it.
Json twoRecords()
{
    return Json::array({record("question", "你好"), record("lang", "zh")});
}

// The unscaled width of 250 matters to the export test, which expects 375 at zoom 1.5. Elements
// differ in x only; y is 300 for all of them.
ElementPtr element(const Json &data, double x = 300)
{
    return FlowElement::create(0xFFFFFFFF, data, {Handler::rightCenter}, ElementKind::rectangle, QSizeF(250, 350),
                               QStringLiteral("0"), FlowElementInit{.position = QPointF(x, 300)});
}

// Requests get the prefix "> ", so comparing one list of strings checks the text, the order and
// the side of each message.
QStringList texts(const QList<TestMessage> &messages)
{
    QStringList out;
    for (const TestMessage &m : messages)
        out << (m.request ? QStringLiteral("> ") : QString()) + m.result;
    return out;
}

// Uses the same notation as texts(), but reads the widgets. Comparing the two shows whether the
// window displays what the state holds.
QStringList bubbleTexts(FlowTestWindow *w)
{
    QStringList out;
    for (FlowTestBubble *b : w->bubbles())
        out << (b->isRequest() ? QStringLiteral("> ") : QString()) + b->text();
    return out;
}

// Looks actions up by object name because their texts follow the active language. The button must
// already have a menu; the result is null when no action bears the name.
QAction *menuAction(QToolButton *button, const QString &name)
{
    for (QAction *a : button->menu()->actions())
        if (a->objectName() == name)
            return a;
    return nullptr;
}

// A file that cannot be opened reads as an empty string, so a comparison with a non-empty text
// fails instead of stopping the test here.
QString readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

} // namespace

// The test server, the diagram and the test state are members shared by all tests, while the host
// and the window are made anew where needed. A window test calls resetDiagram first, then
// openWindow, which passes the addresses of the diagram and the state to the window. A run then
// shows its results as messages in the state and as bubbles in the window, and the request log of
// the server tells what was sent.
class TestAfFlowTools : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        TestEnv::init();
        // Many expected texts below are the English ones. The screenshots test switches the
        // language for a while and must set it back.
        AppLocalizations::activate(QStringLiteral("en"));
        client = std::make_unique<ClientFixture>();
        // a flow of the user's own that the stand-in can run, and one whose alias is taken
        QVERIFY(
            runTask(api()->updateflow(kCallid, kFlowName, QString(), QStringLiteral("tools"), QString(), QString())));
        QVERIFY(runTask(api()->updateflow(QStringLiteral("other-flow"), QStringLiteral("别的流程"), QString(),
                                          QStringLiteral("taken-alias"), QString(), QString())));
        // Loads the own flows into the client. The name editor's duplicate check works on them
        // without a request, so without this call the row with another flow's name would find
        // nothing to refuse.
        QVERIFY(runTask(api()->getflowlist()));
    }
    // Clearing the log makes last(), first() and the request counts speak of the current test or
    // row alone. Chunk size 0 sends whole lines and undoes the 5-byte setting of the stream test.
    void init()
    {
        client->standin().clearLog();
        client->standin().streamChunkSize = 0;
    }
    // Dialogs go first, while the widget they were opened on still exists. The window goes before
    // its parent, the host. Picker answers that were left over are dropped, so the next test
    // cannot consume them.
    void cleanup()
    {
        dismissDialogs();
        dropWindow();
        host.reset();
        QX_FilePicker::setTestAnswers({});
        rootStore().reset();
        // Objects handed to deleteLater() are destroyed here at once. Otherwise they would live on
        // into the next test until the event loop got round to them.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    void cleanupTestCase() { client.reset(); }

    // the line handler
    void debugLines_data();
    // Qt Test finds the table of a test by the suffix _data, so both must be renamed together.
    // init() and cleanup() run around each row, not just around the whole table.
    void debugLines();
    void repeatLinesGrowOneBubbleInPlace();
    void growingBubbleAfterAClear();

    // the test window
    void unfinishedLineIsBounded();
    void debugRunShowsTheStream_data();
    void debugRunShowsTheStream();
    void normalRun();
    void normalRunFailures_data();
    void normalRunFailures();
    void getRunSendsTheQuery();
    void heights_data();
    void heights();
    void noInputMeansNoRun_data();
    void noInputMeansNoRun();
    void typedTextStaysInTheComponent();
    void parametersAddedWhileOpenStay();
    void mergingShownRecords_data();
    void mergingShownRecords();
    void closeReopenAndClear();
    void runOutlivingTheWindow();
    void lastAnswerStaysInView_data();
    void lastAnswerStaysInView();

    // the flow menu
    void exportWritesTheShownDocument();
    void exportCancelled();
    void importCancelledLeavesTheDiagram();
    void importBrokenFileKeepsTheDesign();
    void importReplacesTheDiagram();

    // the name editor
    void nameEditorChecks_data();
    void nameEditorChecks();
    void nameEditorChecksTheAliasTypedDuringItsCheck_data();
    void nameEditorChecksTheAliasTypedDuringItsCheck();
    void nameEditorCancel();

    void screenshots();

private:
    // Hands out a plain pointer that the fixture keeps owning; it can be used from initTestCase
    // until cleanupTestCase.
    Tovik_API *api() { return client->api.get(); }
    // A window of the given height over the dashboard, shown in a host as the page places it.
    FlowTestWindow *openWindow(int height = 868, const QString &callid = kCallid)
    {
        // The old window is deleted before its parent is replaced, so a test may call openWindow
        // again for a reopened window. Any pointer to the former window is dangling afterwards.
        dropWindow();
        host = std::make_unique<QWidget>();
        // The extra 32 leave 16 pixels above and below the window. With the default of 868 the
        // host is 900 high, and heights() counts with this sum.
        host->resize(700, height + 32);
        // The id is captured by value, because the window calls the function after openWindow has
        // returned.
        window = new FlowTestWindow(
            api(), &state, &dashboard, [callid] { return callid; }, host.get());
        window->setGeometry(50, 16, 600, height);
        host->show();
        // Handles the events that showing has posted, so that sizes and bubbles can be read right
        // after the call.
        QCoreApplication::processEvents();
        return window.data();
    }
    // The page drops the window (as when it closes).
    void dropWindow() { delete window.data(); }
    // An empty window on screen, for dialogs.
    QWidget *showHost(int width = 900, int height = 700)
    {
        // Replacing the host destroys the former one together with its child widgets. A test
        // window still standing in it goes too, and the QPointer notices that.
        host = std::make_unique<QWidget>();
        host->resize(width, height);
        host->show();
        return host.get();
    }
    // Starts an import, confirms its question and picks the file at path.
    void importConfirmed(const QString &path)
    {
        showHost();
        // The answer has to wait in the picker before the question is confirmed, since the import
        // asks for the file right after that. The inner braces are one answer holding one path.
        QX_FilePicker::setTestAnswers({{path}});
        // The task is kept and not waited for here: it stops at the question that this very
        // function answers below. The callers wait for the outcome themselves.
        running = importFlowFile(&dashboard, host.get());
        // A failing QVERIFY leaves this helper only, not the test that called it.
        QVERIFY(waitDialog());
        // Answer 1 goes on with the import; importCancelledLeavesTheDiagram gives 0 to refuse it.
        answerDialog(1);
    }
    void resetDiagram(const Json &firstData)
    {
        // Diagram and state outlive the single test, so elements, messages and the debug flag are
        // all set back. A null firstData leaves the diagram without elements. The zoom factor is
        // not touched here; a test that changes it has to restore it.
        dashboard.elements.clear();
        if (!firstData.is_null())
            dashboard.addElement(element(firstData));
        state.testMessages.clear();
        state.debugMode = false;
    }
    // The last bubble lies whole inside the message list's view (also once the event loop has settled).
    bool lastBubbleInView(int timeoutMs = 2000)
    {
        const auto inView = [this] {
            if (!window || window->bubbles().isEmpty())
                return false;
            // Positions are taken relative to the viewport, so the current scroll offset is
            // already part of them.
            QWidget *view = window->messageList()->viewport();
            FlowTestBubble *last = window->bubbles().last();
            const QRect shown(last->mapTo(view, QPoint(0, 0)), last->size());
            // QRect::bottom() is top plus height minus one, hence the strict comparison. In a view
            // 600 high, a bubble of 40 at top 560 ends at 599 and passes, while at top 561 it
            // fails. A bubble taller than the view can never pass.
            return last->isVisible() && shown.top() >= 0 && shown.bottom() < view->height();
        };
        if (!TestEnv::waitUntil(inView, timeoutMs))
            return false;
        // A late layout pass or scroll step could push the bubble out again after the first
        // success, so the condition has to hold a second time.
        QTest::qWait(50);
        return inView();
    }
    // Waits for at least count bubbles, so tests that forbid extra ones compare the exact number
    // as well. The member window is read on each try, which makes a dropped window count as "not
    // yet" and not as a dangling pointer.
    bool waitBubbles(int count, int timeoutMs = 10000)
    {
        return TestEnv::waitUntil([&] { return window && window->bubbles().size() >= count; }, timeoutMs);
    }

    // Members are destroyed from the last to the first. The host, and a window in it, therefore
    // goes before the state and the diagram the window points to, and the client goes last.
    std::unique_ptr<ClientFixture> client;
    Dashboard dashboard;
    FlowTestState state;
    std::unique_ptr<QWidget> host;
    // Does not own the window; its parent widget does. It becomes null whichever way the window is
    // deleted.
    QPointer<FlowTestWindow> window;
    QCoro::Task<> running;
};

// ---- the line handler --------------------------------------------------------------------------------------------

void TestAfFlowTools::debugLines_data()
{
    // The pieces are fed to one run in this order, and bubbles is the full list expected after the
    // last piece, not after each one.
    QTest::addColumn<QStringList>("pieces");
    QTest::addColumn<QStringList>("bubbles");
    QTest::newRow("a line cut in two shows once")
        << QStringList{R"({"code":1,"da)", R"(ta":"整行"})"} << QStringList{"整行"};
    QTest::newRow("cut in three") << QStringList{"{", R"("data":)", R"("abc"})"} << QStringList{"abc"};
    // A text is shown as it stands, while any other value is written out as JSON without spaces.
    // Characters outside ASCII stay readable and are not turned into escapes.
    QTest::newRow("a value that is no text: compact JSON")
        << QStringList{R"({"data": {"a": 1, "b": [true, "中"]}})"} << QStringList{R"({"a":1,"b":[true,"中"]})"};
    QTest::newRow("plain texts, one bubble each")
        << QStringList{R"({"data":"a"})", R"({"data":"b"})"} << QStringList{"a", "b"};
    QTest::newRow("the failure line of the client")
        << QStringList{R"({"code":-5,"data":"组件调用失败"})"} << QStringList{"组件调用失败"};
    // The first repeat line opens the bubble with tips plus data, "t:" and "a"; the later ones
    // append "b" and "c". The values 1 and null let the text grow just as true does, so null must
    // not be read as "off".
    QTest::newRow("repeat lines: tips and pieces in one bubble")
        << QStringList{R"({"tips":"t:","data":"a","repeat":true})", R"({"data":"b","repeat":1})",
                       R"({"data":"c","repeat":null})"}
        << QStringList{"t:abc"};
    QTest::newRow("a first repeat line without tips")
        << QStringList{R"({"data":"a","repeat":true})"} << QStringList{"a"};
    // The growing text keeps its place: "b" arrives after the object but joins "ta" in the first
    // bubble, which gives "tab" before {"x":1}.
    QTest::newRow("a value between repeat lines is shown, the text grows where it stands")
        << QStringList{R"({"tips":"t","data":"a","repeat":true})", R"({"data":{"x":1}})",
                       R"({"data":"b","repeat":true})"}
        << QStringList{"tab", R"({"x":1})"};
    QTest::newRow("a plain line between repeat lines")
        << QStringList{R"({"data":"a","repeat":true})", R"({"data":"p"})", R"({"data":"b","repeat":true})"}
        << QStringList{"ab", "p"};
    QTest::newRow("no data, nothing shown") << QStringList{R"({"code":0})"} << QStringList{};
    // A null that is present is a value and shows as the text null. In the row above the key is
    // missing, so there is nothing to show.
    QTest::newRow("data null") << QStringList{R"({"data":null})"} << QStringList{"null"};
    // The array and the number are complete JSON but no objects. They must not be kept as the
    // start of a cut line either, or the third piece would be glued to them.
    QTest::newRow("a line that is no object is passed over")
        << QStringList{R"(["data"])", "42", R"({"data":"ok"})"} << QStringList{"ok"};
    // This text cannot be the beginning of a JSON object, so it is dropped at once and does not
    // wait for a continuation.
    QTest::newRow("garbage does not swallow the lines after it")
        << QStringList{"data: [DONE", R"({"data":"next"})"} << QStringList{"next"};
    // Joined, the two pieces give {"data":"cut{"data":"whole"}, which is no valid JSON. The second
    // piece is an object on its own, so it wins and the waiting text is given up.
    QTest::newRow("an unfinished line dropped for a whole one")
        << QStringList{R"({"data":"cut)", R"({"data":"whole"})"} << QStringList{"whole"};
    // Both pieces together are {"data":"abc" without the closing brace. That is still a possible
    // beginning, so it waits and no bubble appears.
    QTest::newRow("never completed: nothing") << QStringList{R"({"data":)", R"("abc")"} << QStringList{};
    QTest::newRow("brackets, quotes and escapes inside a text, cut in two")
        << QStringList{R"({"data":"}{[\")", R"(]\\"})"} << QStringList{R"(}{["]\)"};
    QTest::newRow("a unicode escape cut in two") << QStringList{R"({"data":"\u4e)", R"(2d"})"} << QStringList{"中"};
    QTest::newRow("empty lists and maps inside")
        << QStringList{R"({"data":[[],{}, [ ] ]})"} << QStringList{"[[],{},[]]"};
    // The first piece waits for a value, and "oops" cannot be one. The waiting text goes together
    // with the garbage, so the third piece starts afresh.
    QTest::newRow("garbage in the middle drops the waiting text")
        << QStringList{R"({"data":)", "oops", R"({"data":"ok"})"} << QStringList{"ok"};
    // A piece must be one object as a whole. Neither "a" nor "b" is shown, and nothing of them is
    // left waiting in front of "c".
    QTest::newRow("two objects in one piece are no object")
        << QStringList{R"({"data":"a"}{"data":"b"})", R"({"data":"c"})"} << QStringList{"c"};
    // None of the five pieces is complete alone, so the run keeps joining until the last brace.
    // The number -2.5e3 is read as floating point and therefore comes back as -2500.0.
    QTest::newRow("a pretty-printed object, one piece a line")
        << QStringList{"{", R"(  "data": {)", R"(    "a": 1,)", R"(    "b": [true, null, -2.5e3])", "  }", "}"}
        << QStringList{R"({"a":1,"b":[true,null,-2500.0]})"};
    // The text is balanced, but 600 levels deep. It must neither exhaust the reader nor stay
    // behind as waiting text that would swallow the line after it.
    QTest::newRow("nested too deep") << QStringList{QString(600, QLatin1Char('[')) + QString(600, QLatin1Char(']')),
                                                    R"({"data":"after"})"}
                                     << QStringList{"after"};
}

void TestAfFlowTools::debugLines()
{
    QFETCH(QStringList, pieces);
    QFETCH(QStringList, bubbles);
    // The run holds the waiting piece and the growing text, so each row needs one of its own.
    FlowDebugRun run;
    QList<TestMessage> messages;
    for (const QString &piece : pieces)
        run.handle(piece, messages);
    QCOMPARE(texts(messages), bubbles);
    // The handler adds replies only; the request's bubble is put into the list by the window's
    // run.
    for (const TestMessage &m : messages)
        QVERIFY(!m.request);
}

void TestAfFlowTools::unfinishedLineIsBounded()
{
    // a line that never ends is dropped once it passes the bound; the run goes on with the next line
    TestEnv::ScopedSetting bound("MAX_STREAM_LINE_BYTES", "2048");
    FlowDebugRun run;
    QList<TestMessage> messages;
    const QString opening = QStringLiteral("{\"data\":\"");
    // The return value tells whether the piece led to a shown line. An opening that merely waits
    // gives false.
    QVERIFY(!run.handle(opening, messages));
    // 40 pieces of 100 characters after an opening of 9 make 4009 characters in one open text,
    // well past the bound of 2048.
    for (int i = 0; i < 40; ++i)
        run.handle(QString(100, QLatin1Char('x')), messages);
    QVERIFY(run.pending().size() <= FlowDebugRun::maxPendingChars());
    QVERIFY(run.pending().size() < 2048);
    // Although pieces of the endless text may still be waiting, a whole object is recognised on
    // its own and shown.
    QVERIFY(run.handle(QStringLiteral(R"({"data":"next"})"), messages));
    QCOMPARE(texts(messages), QStringList{"next"});
}

void TestAfFlowTools::repeatLinesGrowOneBubbleInPlace()
{
    FlowDebugRun run;
    // A request stands at index 0 first, so the growing bubble lies at index 1. A handler that
    // took the first place for its own would overwrite the request.
    QList<TestMessage> messages{TestMessage{true, QStringLiteral("{}")}};
    QVERIFY(run.handle(QStringLiteral(R"({"tips":"大模型输出：","data":"a","repeat":true})"), messages));
    QCOMPARE(texts(messages), (QStringList{"> {}", "大模型输出：a"}));
    QVERIFY(run.repeat());
    // the cut second line waits, then grows the same bubble
    QVERIFY(!run.handle(QStringLiteral(R"({"data":)"), messages));
    // The waiting text is kept exactly as it came. It is empty again once the rest completes the
    // line, or it would be read a second time with the next piece.
    QCOMPARE(run.pending(), QStringLiteral(R"({"data":)"));
    QVERIFY(run.handle(QStringLiteral(R"("b","repeat":true})"), messages));
    QCOMPARE(run.pending(), QString());
    QCOMPARE(texts(messages), (QStringList{"> {}", "大模型输出：ab"}));
    QVERIFY(run.handle(QStringLiteral(R"({"data":"c","repeat":true})"), messages));
    QCOMPARE(texts(messages), (QStringList{"> {}", "大模型输出：abc"}));
    // The accumulated text includes the tips and survives the plain line below. Without that, the
    // later "d" could not become "abcd" in the old bubble.
    QCOMPARE(run.accumulated(), QStringLiteral("大模型输出：abc"));
    // a plain line clears the flag; a later repeat line of the run grows the same text
    QVERIFY(run.handle(QStringLiteral(R"({"data":"p"})"), messages));
    QVERIFY(!run.repeat());
    QVERIFY(run.handle(QStringLiteral(R"({"data":"d","repeat":true})"), messages));
    QCOMPARE(texts(messages), (QStringList{"> {}", "大模型输出：abcd", "p"}));
}

void TestAfFlowTools::growingBubbleAfterAClear()
{
    FlowDebugRun run;
    QList<TestMessage> messages;
    run.handle(QStringLiteral(R"({"tips":"t","data":"a","repeat":true})"), messages);
    // the user empties the list while the run goes on: the text opens a new bubble, no other bubble is touched
    messages.clear();
    // The new message takes index 0, where the growing bubble was. A remembered index alone would
    // now hit the wrong message, so the handler has to notice that its bubble is gone and open one
    // with the whole text "tab", not just "b".
    messages.append(TestMessage{false, QStringLiteral("other")});
    run.handle(QStringLiteral(R"({"data":"b","repeat":true})"), messages);
    QCOMPARE(texts(messages), (QStringList{"other", "tab"}));
    run.handle(QStringLiteral(R"({"data":"c","repeat":true})"), messages);
    QCOMPARE(texts(messages), (QStringList{"other", "tabc"}));
}

// ---- the test window ---------------------------------------------------------------------------------------------

void TestAfFlowTools::debugRunShowsTheStream_data()
{
    QTest::addColumn<int>("chunkSize");
    QTest::newRow("whole lines") << 0;
    // Chinese characters take three bytes in UTF-8, so chunks of five end in the middle of some of
    // them. Decoding chunk by chunk would spoil the text; the bytes have to be joined first.
    QTest::newRow("5-byte chunks cut lines and characters") << 5;
}

void TestAfFlowTools::debugRunShowsTheStream()
{
    QFETCH(int, chunkSize);
    client->standin().streamChunkSize = chunkSize;
    resetDiagram(inputData(twoRecords()));
    FlowTestWindow *w = openWindow();
    // The click goes through the switch so that the test covers its link to the state; other tests
    // set debugMode directly.
    w->debugSwitch()->click();
    QVERIFY(state.debugMode);
    QVERIFY(w->runButton()->isEnabled());
    w->runButton()->click();
    // the request's bubble at once, then the growing text
    QVERIFY(waitBubbles(2));
    QCOMPARE(w->bubbles()[0]->text(), QStringLiteral(R"({"question":"你好","lang":"zh"})"));
    QVERIFY(w->bubbles()[0]->isRequest());
    // The widget is remembered to prove later that the same bubble grew and was not replaced by a
    // new one.
    FlowTestBubble *growing = w->bubbles()[1];
    QVERIFY(TestEnv::waitUntil([&] { return window->bubbles().size() == 4; }));
    // The count of four is already reached here. The pause gives a surplus bubble, such as a
    // closing line shown twice, time to turn up before the exact count is checked.
    QTest::qWait(200);
    const QStringList shown = bubbleTexts(w);
    QCOMPARE(shown.size(), 4);
    // one bubble for the three pieces, grown where it stood
    QCOMPARE(shown[1], QStringLiteral("大模型输出：你好，世界！"));
    QCOMPARE(w->bubbles()[1], growing);
    // the run's answer, a value that is no text, as compact JSON
    const Json answer = Json::parse(shown[2].toStdString());
    QCOMPARE(answer["callid"].get<std::string>(), kCallid.toStdString());
    QCOMPARE(answer["input"], Json::parse(R"({"question":"你好","lang":"zh"})"));
    // Nothing in this answer contains a space, so a space could only come from indented or loosely
    // written JSON.
    QVERIFY(!shown[2].contains(QLatin1Char(' ')));
    // the closing line came cut in two and shows once
    QCOMPARE(shown[3], QStringLiteral("运行结束"));
    QCOMPARE(state.testMessages.size(), 4);
    // the request went as a debug POST with the input as its body
    const LoggedRequest sent = client->standin().requestsTo(QStringLiteral("/flow/") + kCallid).last();
    QCOMPARE(sent.method, QStringLiteral("POST"));
    QCOMPARE(sent.param(QStringLiteral("debug")), QStringLiteral("true"));
    QCOMPARE(sent.json(), Json::parse(R"({"question":"你好","lang":"zh"})"));
    // the list follows the stream to its end
    QScrollBar *bar = w->messageList()->verticalScrollBar();
    // Scrolling may follow the layout of the last bubble with a delay, hence the wait and not a
    // plain comparison.
    QVERIFY(TestEnv::waitUntil([&] { return bar->value() == bar->maximum(); }));
}

void TestAfFlowTools::normalRun()
{
    resetDiagram(inputData(twoRecords()));
    FlowTestWindow *w = openWindow();
    QVERIFY(!state.debugMode);
    // runTask returns when the call has ended, and in a normal run the reply is then already in
    // the list, so no waiting for bubbles is needed.
    runTask(w->callflow());
    const QStringList shown = bubbleTexts(w);
    QCOMPARE(shown.size(), 2);
    QCOMPARE(shown[0], QStringLiteral(R"(> {"question":"你好","lang":"zh"})"));
    const Json data = Json::parse(shown[1].toStdString());
    QCOMPARE(data["result"].get<std::string>(), std::string("流程执行完成"));
    const LoggedRequest sent = client->standin().requestsTo(QStringLiteral("/flow/") + kCallid).last();
    QCOMPARE(sent.param(QStringLiteral("debug")), QStringLiteral("false"));
}

void TestAfFlowTools::normalRunFailures_data()
{
    QTest::addColumn<QString>("callid");
    QTest::addColumn<int>("mode");
    QTest::newRow("refused (code 1)") << kCallid << int(FailMode::Refuse);
    QTest::newRow("status 500") << kCallid << int(FailMode::Status500);
    QTest::newRow("not JSON") << kCallid << int(FailMode::PlainText);
    // This id was never registered, so the server refuses it by itself and no failure has to be
    // set up.
    QTest::newRow("unknown flow") << QStringLiteral("no-such-flow") << int(FailMode::None);
}

void TestAfFlowTools::normalRunFailures()
{
    QFETCH(QString, callid);
    QFETCH(int, mode);
    // The failure is armed for the next call to this path, so it has to be set before the run.
    if (FailMode(mode) != FailMode::None)
        client->standin().failNext(QStringLiteral("/flow/") + callid, FailMode(mode));
    resetDiagram(inputData(twoRecords()));
    FlowTestWindow *w = openWindow(868, callid);
    runTask(w->callflow());
    // All four causes end in the same text. The count of two below shows that the request's bubble
    // stays and the error follows it.
    QCOMPARE(bubbleTexts(w).last(), QStringLiteral("Call Error"));
    QCOMPARE(state.testMessages.size(), 2);
}

void TestAfFlowTools::getRunSendsTheQuery()
{
    // A dict record nests its fields: in the query they become a key with a dot, "where.city". The
    // value contains a space and an ampersand on purpose; sent without encoding, the ampersand
    // would cut it off after 北京.
    Json nested = Json::array({record("city", "北京 & 上海")});
    resetDiagram(inputData(Json::array({record("q", "a b"), record("where", nested, "dict")}), QStringLiteral("GET")));
    FlowTestWindow *w = openWindow();
    runTask(w->callflow());
    const LoggedRequest sent = client->standin().requestsTo(QStringLiteral("/flow/") + kCallid).last();
    QCOMPARE(sent.method, QStringLiteral("GET"));
    QCOMPARE(sent.param(QStringLiteral("q")), QStringLiteral("a b"));
    QCOMPARE(sent.param(QStringLiteral("where.city")), QStringLiteral("北京 & 上海"));
    // The bubble shows the input as nested JSON, also when it travels as a query.
    QCOMPARE(bubbleTexts(w).first(), QStringLiteral(R"(> {"q":"a b","where":{"city":"北京 & 上海"}})"));
}

void TestAfFlowTools::heights_data()
{
    QTest::addColumn<QString>("parameter");
    QTest::addColumn<int>("rows");
    // The table carries JSON as text, which the test parses again.
    auto text = [](const Json &j) { return QString::fromStdString(j.dump()); };
    QTest::newRow("no records") << text(Json::array()) << 0;
    QTest::newRow("one record") << text(Json::array({record("q", "x")})) << 1;
    QTest::newRow("two records") << text(twoRecords()) << 2;
    // q, d.a and d.b make three rows; the dict itself gets none.
    QTest::newRow("a dict record counts its leaves")
        << text(Json::array({record("q", "x"), record("d", Json::array({record("a", "1"), record("b", "2")}), "dict")}))
        << 3;
    // The value may also be one record that is not wrapped in a list; it counts as one row.
    QTest::newRow("a single record") << text(record("q", "x")) << 1;
}

void TestAfFlowTools::heights()
{
    QFETCH(QString, parameter);
    QFETCH(int, rows);
    resetDiagram(inputData(Json::parse(parameter.toStdString())));
    const int pageBody = 900;
    FlowTestWindow *w = openWindow(pageBody - 32);
    QCOMPARE(w->form()->fields().size(), rows);
    // Each row takes 58 pixels on top of a fixed 35. Two records give 2 * 58 + 35 = 151, which
    // leaves 900 - 151 - 200 = 549 for the messages; without records it is 35 and 665.
    QCOMPARE(w->inputArea()->height(), rows * 58 + 35);
    QCOMPARE(w->messageList()->height(), pageBody - (rows * 58 + 35) - 200);
    // Holds for the row without records too: an empty list is a valid input that asks for nothing,
    // unlike the cases of noInputMeansNoRun.
    QVERIFY(w->runButton()->isEnabled());
}

void TestAfFlowTools::noInputMeansNoRun_data()
{
    // the first element's component data; "" for a diagram without elements
    QTest::addColumn<QString>("first");
    auto text = [](const Json &j) { return QString::fromStdString(j.dump()); };
    QTest::newRow("no element") << QString();
    QTest::newRow("no Parameter") << text(inputData(Json(Json::value_t::discarded)));
    QTest::newRow("a Parameter that holds no records") << text(inputData("text"));
    // An empty object is not null, so resetDiagram does add an element here; it merely has nothing
    // in it that the window could use. The same goes for the array in the next row.
    QTest::newRow("component data without properties") << text(Json::object());
    QTest::newRow("component data that is no map") << text(Json::array({1}));
}

void TestAfFlowTools::noInputMeansNoRun()
{
    QFETCH(QString, first);
    // An empty text is not valid JSON and must not reach the parser. The default Json is null,
    // which resetDiagram takes as "no element".
    resetDiagram(first.isEmpty() ? Json() : Json::parse(first.toStdString()));
    FlowTestWindow *w = openWindow();
    QCOMPARE(w->form()->fields().size(), 0);
    QVERIFY(!w->runButton()->isEnabled());
    // Calls the run directly, past the disabled button, so that its own check for an input is
    // covered as well.
    runTask(w->callflow());
    QVERIFY(state.testMessages.isEmpty());
    QVERIFY(client->standin().requestsTo(QStringLiteral("/flow/") + kCallid).isEmpty());
    QCOMPARE(w->inputArea()->height(), 35);
}

void TestAfFlowTools::typedTextStaysInTheComponent()
{
    resetDiagram(inputData(twoRecords()));
    FlowTestWindow *w = openWindow();
    QLineEdit *question = w->form()->field(QStringLiteral("question"));
    QVERIFY(question);
    QCOMPARE(question->text(), QStringLiteral("你好"));
    question->setText(QStringLiteral("天气如何"));
    // written into the input component's data, which is saved with the flow
    const Json &stored = dashboard.elements.first()->data["properties"]["Parameter"]["value"];
    QCOMPARE(stored[0]["question"].get<std::string>(), std::string("天气如何"));
    // Typing changes the value of the record and leaves its other keys alone.
    QCOMPARE(stored[0]["datatype"].get<std::string>(), std::string("string"));
    runTask(w->callflow());
    QCOMPARE(client->standin().requestsTo(QStringLiteral("/flow/") + kCallid).last().json()["question"],
             Json("天气如何"));
    // a change of the component elsewhere shows after a refresh
    dashboard.elements.first()->data["properties"]["Parameter"]["value"][0]["question"] = "新问题";
    w->refresh();
    QCOMPARE(w->form()->field(QStringLiteral("question"))->text(), QStringLiteral("新问题"));

    // a single record stays a single record
    resetDiagram(inputData(record("q", "x")));
    w = openWindow();
    w->form()->field(QStringLiteral("q"))->setText(QStringLiteral("y"));
    // The whole record is compared: a value wrapped into a list or a lost key would show here.
    QCOMPARE(dashboard.elements.first()->data["properties"]["Parameter"]["value"], record("q", "y"));
}

void TestAfFlowTools::parametersAddedWhileOpenStay()
{
    resetDiagram(inputData(Json::array({record("question", "你好")})));
    FlowTestWindow *w = openWindow();
    QLineEdit *question = w->form()->field(QStringLiteral("question"));
    QVERIFY(question);
    // The reference is used throughout the test, so the window may assign to the value or its
    // records but must not rebuild the maps around it, which would leave the reference dangling.
    Json &value = dashboard.elements.first()->data["properties"]["Parameter"]["value"];
    // a parameter added to the input component (the key-value editor) while the window is open, before any redraw:
    // typing in the form and a run keep it
    value.push_back(record("lang", "zh"));
    // The form still knows only "question" at this point. Writing back just what it shows would
    // delete "lang"; the edit has to be merged into the current list.
    question->setText(QStringLiteral("天气如何"));
    QCOMPARE(value, Json::array({record("question", "天气如何"), record("lang", "zh")}));
    runTask(w->callflow());
    QCOMPARE(client->standin().requestsTo(QStringLiteral("/flow/") + kCallid).last().json(),
             Json::parse(R"({"question":"天气如何","lang":"zh"})"));
    QCOMPARE(value.size(), 2u);
    // the next redraw shows it; the field being typed in stays while the parameters are the same
    w->refresh();
    QVERIFY(w->form()->field(QStringLiteral("lang")));
    QCOMPARE(w->form()->field(QStringLiteral("lang"))->text(), QStringLiteral("zh"));
    // The second refresh finds the same parameters and must keep the very same widget, since a
    // rebuilt field would lose the focus and the cursor while someone types.
    QLineEdit *typing = w->form()->field(QStringLiteral("question"));
    w->refresh();
    QCOMPARE(w->form()->field(QStringLiteral("question")), typing);
    // a parameter removed elsewhere is not written back
    value.erase(0);
    // The form still shows the erased record. Its text has no partner in the current list any more
    // and is discarded, so the removal stands.
    typing->setText(QStringLiteral("旧的"));
    QCOMPARE(value, Json::array({record("lang", "zh")}));
}

void TestAfFlowTools::mergingShownRecords_data()
{
    QTest::addColumn<QString>("current");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("merged");
    // current is what the component holds now, shown is what the form displays, merged is the
    // expected result. The current list decides which records exist, the shown one supplies their
    // values.
    QTest::newRow("same names take the shown values") << R"([{"a":"1"},{"b":"2"}])"
                                                      << R"([{"a":"x"},{"b":"y"}])"
                                                      << R"([{"a":"x"},{"b":"y"}])";
    QTest::newRow("added records stay") << R"([{"a":"1"},{"lang":""}])"
                                        << R"([{"a":"x"}])"
                                        << R"([{"a":"x"},{"lang":""}])";
    // Records are matched by name and not by position: b has moved from index 1 to 0 and still
    // takes "y", while a does not come back.
    QTest::newRow("removed records stay out") << R"([{"b":"2"}])"
                                              << R"([{"a":"x"},{"b":"y"}])"
                                              << R"([{"b":"y"}])";
    // The shown side lacks both q and the datatype. Merging goes down into the sub-records, so p
    // becomes "x" and everything else of the current record is kept.
    QTest::newRow("sub-records merge by name") << R"([{"d":[{"p":"1"},{"q":"2"}],"datatype":"dict"}])"
                                               << R"([{"d":[{"p":"x"}]}])"
                                               << R"([{"d":[{"p":"x"},{"q":"2"}],"datatype":"dict"}])";
    // The two sides differ in kind, a list against a text. Taking the shown text would wipe out
    // the sub-records, so the current value stays.
    QTest::newRow("a leaf turned into sub-records keeps them") << R"([{"d":[{"p":"1"}]}])"
                                                               << R"([{"d":"text"}])"
                                                               << R"([{"d":[{"p":"1"}]}])";
    // Without a list on the current side there is nothing to match against, and it comes back
    // unchanged.
    QTest::newRow("no list") << R"({"a":"1"})"
                             << R"([{"a":"x"}])"
                             << R"({"a":"1"})";
}

void TestAfFlowTools::mergingShownRecords()
{
    QFETCH(QString, current);
    QFETCH(QString, shown);
    QFETCH(QString, merged);
    QCOMPARE(mergeShownRecords(Json::parse(current.toStdString()), Json::parse(shown.toStdString())),
             Json::parse(merged.toStdString()));
}

void TestAfFlowTools::closeReopenAndClear()
{
    resetDiagram(inputData(twoRecords()));
    FlowTestWindow *w = openWindow();
    QSignalSpy closing(w, &FlowTestWindow::closeRequested);
    runTask(w->callflow());
    runTask(w->callflow());
    QCOMPARE(w->bubbles().size(), 4);
    // The button only emits the request to close. The window itself stays until its owner deletes
    // it, as the test does next.
    w->closeButton()->click();
    QCOMPARE(closing.size(), 1);
    // the page drops the window; a new one shows the same bubbles
    dropWindow();
    QCOMPARE(state.testMessages.size(), 4);
    w = openWindow();
    // The new window has to build its bubbles from the messages in the state, including which of
    // them are requests.
    QCOMPARE(bubbleTexts(w), texts(state.testMessages));
    w->clearButton()->click();
    QVERIFY(state.testMessages.isEmpty());
    QVERIFY(w->bubbles().isEmpty());
    QCOMPARE(w->clearButton()->text(), QStringLiteral("清空对话Information"));
}

void TestAfFlowTools::runOutlivingTheWindow()
{
    // a debug run goes on while its window is closed; the bubbles land in the state and show on reopening
    resetDiagram(inputData(twoRecords()));
    state.debugMode = true;
    FlowTestWindow *w = openWindow();
    runTask(w->callflow());
    dropWindow();
    // The state is watched here because no window exists that could be asked. The run must
    // therefore not depend on the window it was started from.
    QVERIFY(TestEnv::waitUntil([&] { return state.testMessages.size() == 4; }));
    w = openWindow();
    QCOMPARE(w->bubbles().size(), 4);
    // Shows that the text also grew in place, at index 1, while no bubble widget was there to
    // display it.
    QCOMPARE(w->bubbles()[1]->text(), QStringLiteral("大模型输出：你好，世界！"));
}

void TestAfFlowTools::lastAnswerStaysInView_data()
{
    QTest::addColumn<bool>("debug");
    QTest::newRow("normal runs") << false;
    QTest::newRow("debug runs") << true;
}

void TestAfFlowTools::lastAnswerStaysInView()
{
    // once the list is taller than its box, each run ends with its last bubble in view: the reply, or the debug
    // run's closing line; so does the window opened again
    QFETCH(bool, debug);
    resetDiagram(inputData(twoRecords()));
    state.debugMode = debug;
    FlowTestWindow *w = openWindow(600);
    // A debug run leaves a request, the growing text, the answer and the closing line; a normal
    // run leaves a request and the reply. Twelve runs give 48 or 24 bubbles.
    const int perRun = debug ? 4 : 2;
    for (int run = 1; run <= 12; ++run) {
        runTask(w->callflow());
        QVERIFY(waitBubbles(run * perRun));
        // In a debug run callflow() may return before the stream has ended, so the closing line is
        // awaited before the position is checked.
        if (debug)
            QVERIFY(TestEnv::waitUntil([&] { return w->bubbles().last()->text() == QStringLiteral("运行结束"); }));
        QVERIFY2(lastBubbleInView(), qPrintable(QStringLiteral("after run %1").arg(run)));
    }
    QScrollBar *bar = w->messageList()->verticalScrollBar();
    // Guards the test itself: if everything fitted into the box, the last bubble would be in view
    // without any scrolling.
    QVERIFY(bar->maximum() > 0);
    // scrolled up by the user, the list goes to the end of the next run
    bar->triggerAction(QAbstractSlider::SliderToMinimum);
    QCOMPARE(bar->value(), 0);
    runTask(w->callflow());
    QVERIFY(waitBubbles(13 * perRun));
    if (debug)
        QVERIFY(TestEnv::waitUntil([&] { return w->bubbles().last()->text() == QStringLiteral("运行结束"); }));
    QVERIFY(lastBubbleInView());
    // opened again: the end
    dropWindow();
    w = openWindow(600);
    QCOMPARE(w->bubbles().size(), 13 * perRun);
    QVERIFY(lastBubbleInView());
}

// ---- the flow menu -----------------------------------------------------------------------------------------------

void TestAfFlowTools::exportWritesTheShownDocument()
{
    resetDiagram(inputData(twoRecords()));
    dashboard.addElement(element(inputData(Json::array()), 900));
    dashboard.setZoomFactor(1.5);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out.flow"));
    QX_FilePicker::setTestAnswers({{path}});
    host = std::make_unique<QWidget>();
    // The optional hooks are left empty; the menu has to work with the flow's name alone.
    QToolButton *menu = getflowmenu(
        &dashboard, FlowMenuHooks{.flowName = [] { return kFlowName; }, .plainLook = {}, .imported = {}}, host.get());
    QCOMPARE(menu->menu()->actions().size(), 2);
    QCOMPARE(menuAction(menu, QStringLiteral("exportFlow"))->text(), QStringLiteral("Export Flow"));
    QCOMPARE(menuAction(menu, QStringLiteral("importFlow"))->text(), QStringLiteral("Import Flow"));
    menuAction(menu, QStringLiteral("exportFlow"))->trigger();
    // Triggering the action returns before the export is done, so the test waits for the file to
    // appear.
    QVERIFY(TestEnv::waitUntil([&] { return QFile::exists(path); }));
    QCOMPARE(QX_FilePicker::lastRequest().mode, QX_FilePicker::Mode::SaveFile);
    QCOMPARE(QX_FilePicker::lastRequest().suggestedName, kFlowName + QStringLiteral(".flow"));
    QCOMPARE(QX_FilePicker::lastRequest().title, QStringLiteral("Select File Save Location"));
    QVERIFY(QX_FilePicker::lastRequest().nameFilters.join(QString()).contains(QStringLiteral("*.flow")));
    // the text a save sends as content, at the zoom shown
    QCOMPARE(readFile(path), dashboard.prettyJson());
    QCOMPARE(dashboard.zoomFactor(), 1.5);
    // Sizes are written as scaled by the zoom: 250 * 1.5 = 375.
    QCOMPARE(Json::parse(readFile(path).toStdString())["elements"][0]["size.width"].get<double>(), 375.0);
    // The diagram is shared with the tests that follow, and resetDiagram leaves the zoom alone.
    dashboard.setZoomFactor(1.0);
}

void TestAfFlowTools::exportCancelled()
{
    resetDiagram(inputData(twoRecords()));
    // One answer without a path, which stands for a cancelled picker. An empty list of answers, as
    // in cleanup(), would mean that no answer is waiting.
    QX_FilePicker::setTestAnswers({{}});
    host = std::make_unique<QWidget>();
    QTemporaryDir dir;
    runTask(exportFlowFile(&dashboard, kFlowName, host.get()));
    // The answer was consumed, so the picker really was asked and the export did not end earlier
    // for another reason.
    QCOMPARE(QX_FilePicker::testAnswersLeft(), 0);
    QVERIFY(QDir(dir.path()).isEmpty());
    QVERIFY(openMessageTexts().isEmpty());
}

void TestAfFlowTools::importCancelledLeavesTheDiagram()
{
    resetDiagram(inputData(twoRecords()));
    const QString before = dashboard.prettyJson();
    showHost();
    // This answer serves as a probe: if the import asked for a file in spite of the refusal, it
    // would be used up and the count below would be 0.
    QX_FilePicker::setTestAnswers({{QStringLiteral("/nonexistent/never-read.flow")}});
    QToolButton *menu = getflowmenu(
        &dashboard, FlowMenuHooks{.flowName = [] { return kFlowName; }, .plainLook = {}, .imported = {}}, host.get());
    menuAction(menu, QStringLiteral("importFlow"))->trigger();
    QVERIFY(waitDialog());
    QCOMPARE(openMessageTexts(),
             QStringList{QStringLiteral("Importing the flow will overwrite the current design, continue?")});
    answerDialog(0);
    // Nothing is expected to happen, so there is no condition to wait for. The pause lets a
    // wrongly continued import show itself.
    QTest::qWait(50);
    // no file was asked for, the design is as it was
    QCOMPARE(QX_FilePicker::testAnswersLeft(), 1);
    QCOMPARE(dashboard.prettyJson(), before);
}

void TestAfFlowTools::importBrokenFileKeepsTheDesign()
{
    resetDiagram(inputData(twoRecords()));
    const QString before = dashboard.prettyJson();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("broken.flow"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // Well-formed JSON whose position is a text and not a number. The file gets past the parser
    // and fails on its content, so the old design must not be given up before the new one has been
    // read completely.
    f.write(R"({"elements":[{"positionDx":"x"}]})");
    // Closing writes the buffered bytes to disk; the import would otherwise read an empty file.
    f.close();
    importConfirmed(path);
    QVERIFY(TestEnv::waitUntil([] { return openMessageTexts().size() == 1; }));
    // Only the fixed beginning is compared, as the details of the error follow it.
    QVERIFY(openMessageTexts().first().startsWith(QStringLiteral("The file is not a valid FLOW file: ")));
    QCOMPARE(dashboard.prettyJson(), before);
    QCOMPARE(QX_FilePicker::lastRequest().title, QStringLiteral("Select File to Import"));
    QCOMPARE(QX_FilePicker::lastRequest().mode, QX_FilePicker::Mode::OpenFile);
}

void TestAfFlowTools::importReplacesTheDiagram()
{
    // a file written from another design
    Dashboard other;
    other.addElement(element(inputData(Json::array({record("x", "1")}))));
    other.addElement(element(inputData(Json::array()), 900));
    other.addElement(element(inputData(Json::array()), 1500));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("other.flow"));
    QVERIFY(other.saveDashboard(path).ok());

    resetDiagram(inputData(twoRecords()));
    importConfirmed(path);
    // Three elements, not four: the imported ones take the place of the present one and are not
    // added to it.
    QVERIFY(TestEnv::waitUntil([&] { return dashboard.elements.size() == 3; }));
    QCOMPARE(dashboard.elements.first()->id, other.elements.first()->id);
    QVERIFY(openMessageTexts().isEmpty());
}

// ---- the name editor ---------------------------------------------------------------------------------------------

void TestAfFlowTools::nameEditorChecks_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("alias");
    // Tells whether a request for the alias is expected. The name never leads to one, as it is
    // compared with the own flows already loaded.
    QTest::addColumn<bool>("aliasAsked");
    QTest::addColumn<QString>("nameMessage");
    QTest::addColumn<QString>("aliasMessage");
    // the flow starts as kFlowName / "tools"
    QTest::newRow("unchanged: no check, done") << kFlowName << "tools" << false << ""
                                               << "";
    QTest::newRow("empty alias: accepted without a check") << kFlowName << "" << false << ""
                                                           << "";
    QTest::newRow("a free alias is asked about") << kFlowName << "free-alias" << true << ""
                                                 << "";
    QTest::newRow("a taken alias") << kFlowName << "taken-alias" << true << ""
                                   << "Alias已经被使用，请重新输入";
    QTest::newRow("another own flow's name") << "别的流程"
                                             << "tools" << false << "FLOW name already exists, please re-enter"
                                             << "";
    QTest::newRow("a new name") << "新名字"
                                << "tools" << false << ""
                                << "";
    QTest::newRow("empty name") << ""
                                << "tools" << false << "请输入Name"
                                << "";
    // The refused name does not cut the check short: the alias is still asked about, so both
    // messages can be shown together.
    QTest::newRow("both refused") << "别的流程"
                                  << "taken-alias" << true << "FLOW name already exists, please re-enter"
                                  << "Alias已经被使用，请重新输入";
}

void TestAfFlowTools::nameEditorChecks()
{
    QFETCH(QString, name);
    QFETCH(QString, alias);
    QFETCH(bool, aliasAsked);
    QFETCH(QString, nameMessage);
    QFETCH(QString, aliasMessage);
    showHost();
    std::optional<FlowNameAlias> done;
    // the flow's own name is in the own list: it is never refused
    QVERIFY(api()->checkFlowExists(kFlowName, QString()));
    // The callback writes into a local variable, so the test has to see the dialog through while
    // that variable is alive.
    editFlowNameandAlias(host.get(), api(), QString(), FlowNameAlias{kFlowName, QStringLiteral("tools"), "说明"},
                         [&](const FlowNameAlias &r) { done = r; });
    QVERIFY(waitDialog());
    QX_OverlayDialog *d = topDialog();
    QCOMPARE(d->findChild<QLabel *>(QStringLiteral("messageTitle"))->text(), QStringLiteral("编辑Information"));
    auto *nameField = d->findChild<QLineEdit *>(QStringLiteral("flowName"));
    auto *aliasField = d->findChild<QLineEdit *>(QStringLiteral("flowAlias"));
    auto *description = d->findChild<QPlainTextEdit *>(QStringLiteral("flowDescription"));
    QVERIFY(nameField && aliasField && description);
    QCOMPARE(description->toPlainText(), QStringLiteral("说明"));
    nameField->setText(name);
    aliasField->setText(alias);
    description->setPlainText(QStringLiteral("新的说明"));
    d->findChild<QPushButton *>(QStringLiteral("flowNameConfirm"))->click();
    // A row without messages expects the dialog to hand over its values and close; any message
    // expects it to stay open.
    const bool passes = nameMessage.isEmpty() && aliasMessage.isEmpty();
    if (passes) {
        QVERIFY(TestEnv::waitUntil([&] { return done.has_value(); }));
        QCOMPARE(*done, (FlowNameAlias{name, alias, QStringLiteral("新的说明")}));
        QVERIFY(TestEnv::waitUntil([] { return topDialog() == nullptr; }));
    } else {
        auto *nameNote = d->findChild<QLabel *>(QStringLiteral("flowNameMessage"));
        auto *aliasNote = d->findChild<QLabel *>(QStringLiteral("flowAliasMessage"));
        // Waits for whichever note comes first and then reads both at once, so a row with two
        // refusals relies on both notes being shown together.
        QVERIFY(TestEnv::waitUntil([&] { return !nameNote->isHidden() || !aliasNote->isHidden(); }));
        QCOMPARE(nameNote->isHidden() ? QString() : nameNote->text(), nameMessage);
        QCOMPARE(aliasNote->isHidden() ? QString() : aliasNote->text(), aliasMessage);
        QVERIFY(!done);
        QCOMPARE(topDialog(), d);
    }
    // Exactly one request per confirmation with a changed alias, and none for an alias that is
    // empty or unchanged.
    QCOMPARE(client->standin().requestsTo(QStringLiteral("/checkflowexists")).size(), aliasAsked ? 1 : 0);
    if (aliasAsked) // the alias check carries no token
        QVERIFY(!client->standin()
                     .requestsTo(QStringLiteral("/checkflowexists"))
                     .first()
                     .hasParam(QStringLiteral("access_token")));
}

void TestAfFlowTools::nameEditorChecksTheAliasTypedDuringItsCheck_data()
{
    QTest::addColumn<QString>("changedTo");
    QTest::addColumn<bool>("closes");
    QTest::newRow("to a free alias") << QStringLiteral("free-alias-2") << true;
    QTest::newRow("to a taken alias") << QStringLiteral("taken-alias") << false;
}

void TestAfFlowTools::nameEditorChecksTheAliasTypedDuringItsCheck()
{
    QFETCH(QString, changedTo);
    QFETCH(bool, closes);
    showHost();
    std::optional<FlowNameAlias> done;
    editFlowNameandAlias(host.get(), api(), QString(), FlowNameAlias{kFlowName, QStringLiteral("tools"), {}},
                         [&](const FlowNameAlias &r) { done = r; });
    QVERIFY(waitDialog());
    QX_OverlayDialog *d = topDialog();
    auto *aliasField = d->findChild<QLineEdit *>(QStringLiteral("flowAlias"));
    aliasField->setText(QStringLiteral("free-alias-1"));
    d->findChild<QPushButton *>(QStringLiteral("flowNameConfirm"))->click();
    // the alias is changed while its check is on its way: Confirm answers for the new text
    aliasField->setText(changedTo);
    auto *aliasNote = d->findChild<QLabel *>(QStringLiteral("flowAliasMessage"));
    // Either outcome ends the wait, so a wrong one fails in the comparison below and not by a
    // timeout.
    QVERIFY(TestEnv::waitUntil([&] { return done.has_value() || !aliasNote->isHidden(); }));
    QCOMPARE(done.has_value(), closes);
    if (closes)
        QCOMPARE(done->alias, changedTo);
    else
        QCOMPARE(aliasNote->text(), QStringLiteral("Alias已经被使用，请重新输入"));
    const auto asked = client->standin().requestsTo(QStringLiteral("/checkflowexists"));
    // The first request asks about "free-alias-1". Its favourable answer says nothing about the
    // new text, so a second request has to follow before the dialog closes or refuses.
    QCOMPARE(asked.size(), 2);
    QCOMPARE(asked.last().param(QStringLiteral("alias")), changedTo);
}

void TestAfFlowTools::nameEditorCancel()
{
    showHost();
    bool called = false;
    editFlowNameandAlias(host.get(), api(), QString(), FlowNameAlias{kFlowName, {}, {}},
                         [&](const FlowNameAlias &) { called = true; });
    QVERIFY(waitDialog());
    // a tap outside does not close it; Cancel does, without a result
    QVERIFY(!topDialog()->dismissible());
    topDialog()->findChild<QPushButton *>(QStringLiteral("flowNameCancel"))->click();
    QVERIFY(TestEnv::waitUntil([] { return topDialog() == nullptr; }));
    // Checked after the dialog has gone, so a callback made while closing would be noticed too.
    QVERIFY(!called);
}

// ---- the look ----------------------------------------------------------------------------------------------------

void TestAfFlowTools::screenshots()
{
    resetDiagram(inputData(twoRecords()));
    state.debugMode = true;
    FlowTestWindow *w = openWindow(700);
    w->runButton()->click();
    QVERIFY(waitBubbles(4));
    QTest::qWait(300);
    const auto shots = Screenshots::saveLightDark(w, QStringLiteral("flow_test_window"), [] { QTest::qWait(100); });
    QVERIFY(!shots.light.isNull() && !shots.dark.isNull());

    // after twelve runs, in a window of 768 (the designer's body less its palette), in both languages: the last
    // answer at the list's end
    for (const char *language : {"zh", "en"}) {
        // The language is set before the window is created, so that its texts are built in it.
        AppLocalizations::activate(QString::fromLatin1(language));
        resetDiagram(inputData(twoRecords()));
        state.debugMode = true;
        FlowTestWindow *narrow = openWindow(640);
        // openWindow always makes a host 700 wide, so the narrow layout is set afterwards: the
        // host gets 768 and the window 520 with a margin of 16.
        host->resize(768, 640 + 32);
        narrow->setGeometry(16, 16, 520, 640);
        for (int run = 1; run <= 12; ++run) {
            runTask(narrow->callflow());
            QVERIFY(waitBubbles(run * 4));
        }
        QVERIFY(TestEnv::waitUntil([&] { return window->bubbles().last()->text() == QStringLiteral("运行结束"); }));
        // Checked before the picture is taken, so that an image with the list at the wrong place
        // does not pass unnoticed.
        QVERIFY(lastBubbleInView());
        const auto twelve = Screenshots::saveLightDark(
            host.get(), QStringLiteral("flow_test_window_12_runs_768_%1").arg(QString::fromLatin1(language)),
            [] { QTest::qWait(150); });
        QVERIFY(!twelve.light.isNull() && !twelve.dark.isNull());
    }
    AppLocalizations::activate(QStringLiteral("en"));

    // the dialog takes its colours when it opens: one in each look
    const auto editor = Screenshots::saveLightDark(QStringLiteral("flow_name_editor"), [this]() {
        auto page = std::make_unique<QWidget>();
        page->resize(900, 600);
        page->show();
        editFlowNameandAlias(page.get(), api(), QString(), FlowNameAlias{kFlowName, QStringLiteral("tools"), "说明"},
                             [](const FlowNameAlias &) {});
        // A plain condition is used because QVERIFY returns without a value and cannot stand in a
        // function that returns the page.
        if (QX_OverlayDialog *d = topDialog()) {
            // The name of another own flow is refused on confirming, so the picture shows the
            // dialog with its error message.
            d->findChild<QLineEdit *>(QStringLiteral("flowName"))->setText(QStringLiteral("别的流程"));
            d->findChild<QPushButton *>(QStringLiteral("flowNameConfirm"))->click();
        }
        QTest::qWait(200);
        return page;
    });
    QVERIFY(!editor.light.isNull() && !editor.dark.isNull());
}

// Creates the application object and runs the private slots. The class with Q_OBJECT lives in a
// .cpp file, which is why the generated .moc file has to be included after it.
QTEST_MAIN(TestAfFlowTools)
#include "tst_af_flow_tools.moc"
