// The summary tab of the recording-pen page against the stand-in: the saved summaries and their chips, summary runs
// of a plain and of a timed transcript (one request per paragraph, with or without speaker labels, through broken
// streams), stops, service errors and client failures (every run ends, one message each), deletion, the HTML copy,
// the translation in pieces into its sheet (languages, stop, re-translation), and pictures of both.
#include "app/qx_kvd_audio.h"
#include "app/qx_kvd_summary.h"
#include "app/qx_select_flow.h"
#include "app/qx_translate_sheet.h"
#include "app/summary_records.h"
#include "client/qx_api.h"
#include "common/qx_app_bar.h"
#include "common/qx_lazy_area.h"
#include "common/qx_load_failure.h"
#include "common/qx_toast.h"
#include "markdown_custom/qx_markdown_view.h"
#include "shell/app_localizations.h"
#include "shell/navigator.h"
#include "state/root_state.h"
#include "support/console_capture.h"
#include "support/page_fixtures.h"
#include "support/screenshots.h"
#include "support/scroll_bar_look.h"
#include "support/standin_fixture.h"
#include "support/test_env.h"
#include "support/ui_helpers.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QToolButton>
#include <QtTest>

using namespace summaries;

namespace {
const QString kPath = QStringLiteral("APP/rec/12345.mp3");

Json sentence(const QString &text, qint64 begin, qint64 end, std::optional<int> spk = std::nullopt)
{
    Json s = Json::object({{"text", toStd(text)}, {"begin_time", begin}, {"end_time", end}});
    if (spk)
        s["spk"] = *spk;
    return s;
}

// Three paragraphs of two sentences each; the speaker changes inside the second.
QString threeParagraphs()
{
    Json list = Json::array();
    list.push_back(Json::object(
        {{"text", "甲乙"},
         {"sentences", Json::array({sentence("第一段甲。", 0, 1000, 0), sentence("第一段乙。", 1000, 2000, 0)})}}));
    list.push_back(Json::object(
        {{"text", "丙丁"},
         {"sentences", Json::array({sentence("第二段丙。", 0, 1000, 0), sentence("第二段丁。", 1000, 2000, 1)})}}));
    list.push_back(Json::object(
        {{"text", "戊"}, {"sentences", Json::array({sentence("第三段戊。", 0, 1000), sentence("己。", 1000, 1500)})}}));
    return QString::fromStdString(list.dump());
}

QList<TreeNodePtr> &keptDays()
{
    static QList<TreeNodePtr> days; // a leaf's day folder lives as long as the tree would keep it
    return days;
}

TreeNodePtr leafWith(const QString &text, const QString &json = QString())
{
    auto day = std::make_shared<TreeNodeData>(QStringLiteral("2025-01-01"), 1, 1);
    auto leaf = std::make_shared<TreeNodeData>(QStringLiteral("09:30:00 | 00:10:00"), 2, 2);
    day->addChild(leaf);
    leaf->record().serverFile = kPath;
    leaf->record().devType = QStringLiteral("KVD");
    leaf->record().text = text;
    leaf->record().textJson = json;
    keptDays() << day;
    return leaf;
}

QString chipText(QWidget *chip)
{
    auto *label = chip->findChild<QLabel *>(QStringLiteral("chipTitle"));
    return label ? label->text() : QString();
}
} // namespace

class TestKvdSummary : public QObject, public SignedInPages
{
    Q_OBJECT

    void saveSummary(const QString &flow, const QString &summary, const QString &translation = QString())
    {
        standin().state["summaries"][toStd(kPath + "|" + flow)] =
            Json::object({{"summary", toStd(summary)}, {"translate", toStd(translation)}});
    }
    QList<Json> bodiesTo(const QString &path = QStringLiteral("/summary")) const
    {
        QList<Json> out;
        for (const LoggedRequest &r : fx->standin().requestsTo(path))
            out << r.json();
        return out;
    }
    static QStringList field(const QList<Json> &bodies, const char *key)
    {
        QStringList out;
        for (const Json &b : bodies)
            out << (b.contains(key) ? jStr(b, key) : QStringLiteral("<none>"));
        return out;
    }

    // The tab in a window of its own; waits until the saved summaries have loaded (`boundMs` guards against a load
    // that never ends: it is no pace, which bench_page_lists measures).
    Tovik_KVD_Summary *open(TreeNodePtr leaf, int width = 900, int height = 700, int boundMs = 10000)
    {
        showNavigator(width, height);
        auto *page = new Tovik_KVD_Summary(api.get(), std::move(leaf));
        nav->pushDetached(page);
        [&] { QVERIFY(TestEnv::waitUntil([&] { return !page->loading(); }, boundMs)); }();
        return page;
    }
    // The flow sheet that is open (waits for it and its catalogue).
    Tovik_Select_Flow *flowSheet()
    {
        Tovik_Select_Flow *picker = nullptr;
        TestEnv::waitUntil([&] {
            picker = nav ? nav->window()->findChild<Tovik_Select_Flow *>() : nullptr;
            return picker && !picker->loading() && picker->selectedFlowMap();
        });
        return picker;
    }
    // Chooses a flow in the open flow sheet.
    void pick(int category, int flow)
    {
        Tovik_Select_Flow *picker = flowSheet();
        QVERIFY(picker);
        picker->select(category, flow);
        picker->choose();
        QCoreApplication::processEvents();
    }
    // Starts a summary through the flow sheet with the first flow (会议纪要).
    void summarize(Tovik_KVD_Summary *page, int category = 0, int flow = 0)
    {
        page->CallSelectSummary();
        pick(category, flow);
    }
    // Runs of three streamed requests: under a loaded machine (parallel tests, a build beside them) one run has taken
    // over 10 s, so the wait is generous; the cost of a streamed piece is the benchmarks' concern, not this test's.
    static bool waitIdle(Tovik_KVD_Summary *page)
    {
        return TestEnv::waitUntil([&] { return !page->summarizing() && !page->translating(); }, 60000);
    }

private slots:
    void initTestCase()
    {
        TestEnv::init();
        startStandin();
    }
    void init()
    {
        AppLocalizations::activate(QStringLiteral("zh"));
        standin().streamDelayMs = 2;
        standin().streamChunkSize = 0;
        signIn();
    }
    void cleanup()
    {
        dismissDialogs();
        closeToasts();
        closePages();
    }

    // ---- the texts a run sends and keeps ----

    void speakerLabels_data()
    {
        QTest::addColumn<QString>("sentences");
        QTest::addColumn<QString>("text");
        QTest::newRow("speakers 0, 0, 1") << R"([{"text":"a","spk":0},{"text":"b","spk":0},{"text":"c","spk":1}])"
                                          << "说话人1：\nab\n说话人2：\nc";
        QTest::newRow("no speakers") << R"([{"text":"a"},{"text":"b"}])"
                                     << "ab";
        QTest::newRow("a sentence without spk keeps the speaker")
            << R"([{"text":"a","spk":2},{"text":"b"},{"text":"c","spk":2},{"text":"d","spk":0}])"
            << "说话人3：\nabc\n说话人1：\nd";
        QTest::newRow("first sentence unmarked") << R"([{"text":"a"},{"text":"b","spk":0}])"
                                                 << "a\n说话人1：\nb";
        QTest::newRow("not a list") << R"({"text":"a"})"
                                    << "";
    }
    void speakerLabels()
    {
        QFETCH(QString, sentences);
        QFETCH(QString, text);
        QCOMPARE(getSentenceTextWithSpk(parseJsonText(sentences)), text);
    }

    void storing()
    {
        Json records = Json::array();
        const Json meeting = Json::object({{"flow", "meeting-summary"}, {"title", "会议纪要"}});
        QCOMPARE(storeSummary(records, meeting, "one"), 0);
        QCOMPARE(QString::fromStdString(records.dump()),
                 QStringLiteral(R"([{"flow":{"flow":"meeting-summary","title":"会议纪要"},)"
                                R"("summary":"one","translate":""}])"));
        records[0]["translate"] = "T";
        // the same flow again: the summary is replaced, the translation stays
        QCOMPARE(storeSummary(records, meeting, "two"), 0);
        QCOMPARE(jStr(records[0], "summary"), QStringLiteral("two"));
        QCOMPARE(jStr(records[0], "translate"), QStringLiteral("T"));
        QCOMPARE(storeSummary(records, Json::object({{"flow", "todo-list"}, {"title", "待办事项"}}), "three"), 1);
        QCOMPARE(findflow(records, "todo-list"), 1);
        QCOMPARE(findflow(records, "none"), -1);
        // a document of its own around the body
        const QString doc = htmlDocument(QStringLiteral("<p>x</p>"));
        QVERIFY(doc.startsWith(QStringLiteral("<!DOCTYPE html>")));
        QVERIFY(doc.contains(QStringLiteral("<head>\n<meta charset=\"UTF-8\">\n</head>")));
        QVERIFY(doc.contains(QStringLiteral("<body>\n<p>x</p>\n</body>")));
    }

    // ---- runs ----

    void plainRun_data()
    {
        QTest::addColumn<int>("chunk");
        QTest::newRow("whole lines") << 0;
        QTest::newRow("3-byte chunks") << 3;
    }
    void plainRun()
    {
        QFETCH(int, chunk);
        standin().streamChunkSize = chunk;
        // no saved summary: the flow sheet opens by itself
        auto *page = open(leafWith(QStringLiteral("今天讨论了预算")));
        pick(0, 0);
        QVERIFY(page->summarizing());
        QVERIFY(page->stopControl()->isVisible());
        QCOMPARE(page->stopControl()->text(), QStringLiteral("停止生成会议纪要"));
        QVERIFY(waitIdle(page));
        const QList<Json> bodies = bodiesTo();
        QCOMPARE(bodies.size(), 1);
        QCOMPARE(QString::fromStdString(bodies[0].dump()),
                 QStringLiteral(R"({"texttosummary":"今天讨论了预算","audiofilename":"APP/rec/12345.mp3",)"
                                R"("flowname":"meeting-summary","recover":"true"})"));
        // the text as streamed, nothing added at its end
        const QString expected = QStringLiteral("## 摘要\n\n- 要点一：今天讨论了预算\n- 要点二：演示内容。\n");
        QCOMPARE(page->summaryText(), expected);
        QCOMPARE(page->summaryView()->markdown(), expected);
        // the new record is the red chip
        QCOMPARE(page->records().size(), size_t(1));
        QCOMPARE(page->currentIndex(), 0);
        const auto chips = page->chips();
        QCOMPARE(chips.size(), 1);
        QCOMPARE(chipText(chips[0]), QStringLiteral("#会议纪要"));
        QVERIFY(chips[0]->property("current").toBool());
        QVERIFY(!page->stopControl()->isVisible());
        QVERIFY(openMessageTexts().isEmpty());
    }

    void paragraphRun_data()
    {
        QTest::addColumn<bool>("speakers");
        QTest::addColumn<int>("chunk");
        QTest::addColumn<QStringList>("texts");
        const QStringList plain{"第一段甲。第一段乙。", "第二段丙。第二段丁。", "第三段戊。己。"};
        QTest::newRow("texts only") << false << 0 << plain;
        QTest::newRow("texts only, 1-byte chunks") << false << 1 << plain;
        QTest::newRow("speaker labels") << true << 7
                                        << QStringList{"说话人1：\n第一段甲。第一段乙。",
                                                       "说话人1：\n第二段丙。\n说话人2：\n第二段丁。",
                                                       "第三段戊。己。"};
    }
    void paragraphRun()
    {
        QFETCH(bool, speakers);
        QFETCH(int, chunk);
        QFETCH(QStringList, texts);
        api->userOptions["recognitionwithspeaker"] = speakers;
        standin().streamChunkSize = chunk;
        saveSummary(QStringLiteral("meeting-summary"), QStringLiteral("旧的"), QStringLiteral("old translation"));
        auto *page = open(leafWith(QStringLiteral("shown"), threeParagraphs()));
        QCOMPARE(page->summaryText(), QStringLiteral("旧的"));
        summarize(page);
        // the flow has a summary already: asked first
        QVERIFY(waitDialog());
        QVERIFY(openMessageTexts().value(0).startsWith(QStringLiteral("重新会议纪要将会再次消耗AI豆")));
        QSignalSpy ended(page, &Tovik_KVD_Summary::runEnded);
        answerDialog(1);
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 10000);
        const QList<Json> bodies = bodiesTo();
        QCOMPARE(field(bodies, "recover"), (QStringList{"true", "false", "false"}));
        QCOMPARE(field(bodies, "texttosummary"), texts);
        QCOMPARE(field(bodies, "lang"), (QStringList{"<none>", "<none>", "<none>"}));
        // each streamed text followed by a line break
        QString expected;
        for (const QString &t : texts)
            expected += QStringLiteral("## 摘要\n\n- 要点一：%1\n- 要点二：演示内容。\n").arg(t.left(30)) + "\n";
        QCOMPARE(page->summaryText(), expected);
        // the record of the flow is replaced; its translation stays, also on screen
        QCOMPARE(page->records().size(), size_t(1));
        QCOMPARE(jStr(page->records()[0], "summary"), expected);
        QCOMPARE(jStr(page->records()[0], "translate"), QStringLiteral("old translation"));
        QCOMPARE(page->translateText(), QStringLiteral("old translation"));
    }

    // Runs that would never get a closing line: paragraphs without sentences are passed over (the first request
    // sent still starts the summary afresh), a transcript without paragraphs ends the run at once.
    void paragraphEdges_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QStringList>("recover");
        QTest::newRow("first paragraph empty")
            << R"([{"text":"","sentences":[]},{"text":"x","sentences":[{"text":"x","begin_time":0,"end_time":9}]},)"
               R"({"text":"y"}])"
            << QStringList{"true"};
        QTest::newRow("empty list") << "[]" << QStringList{};
        QTest::newRow("not a list") << "[{\"text\"" << QStringList{};
    }
    void paragraphEdges()
    {
        QFETCH(QString, json);
        QFETCH(QStringList, recover);
        auto *page = open(leafWith(QStringLiteral("text"), json));
        QSignalSpy ended(page, &Tovik_KVD_Summary::runEnded);
        pick(0, 0);
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 10000);
        QVERIFY(!page->summarizing());
        QCOMPARE(field(bodiesTo(), "recover"), recover);
        QCOMPARE(page->records().size(), size_t(recover.isEmpty() ? 0 : 1));
    }

    void restartAnsweredCancel()
    {
        saveSummary(QStringLiteral("meeting-summary"), QStringLiteral("会议"));
        saveSummary(QStringLiteral("todo-list"), QStringLiteral("待办"));
        auto *page = open(leafWith(QStringLiteral("text")));
        QCOMPARE(jStr(page->currentFlow(), "flow"), QStringLiteral("meeting-summary"));
        summarize(page, 0, 1);
        QVERIFY(waitDialog());
        answerDialog(0);
        QTest::qWait(50);
        // nothing starts, yet the chosen flow is the current one
        QVERIFY(!page->summarizing());
        QVERIFY(bodiesTo().isEmpty());
        QCOMPARE(QString::fromStdString(page->currentFlow().dump()),
                 QStringLiteral(R"({"flow":"todo-list","title":"待办事项"})"));
        QCOMPARE(page->summaryText(), QStringLiteral("会议"));
        // closing the sheet without a choice leaves the current flow empty
        page->CallSelectSummary();
        QVERIFY(flowSheet());
        dismissDialogs();
        QVERIFY(TestEnv::waitUntil([&] { return page->currentFlow().empty(); }));
        QVERIFY(bodiesTo().isEmpty());
    }

    // The flow sheet opened in the dark look, in a window too short for its list: the list scrolls by the kit's thin
    // bar, not the platform's light one with arrows.
    void flowSheetScrollBarIsThinInDark()
    {
        Screenshots::setTheme(true);
        const auto back = qScopeGuard([] { Screenshots::setTheme(false); });
        showNavigator(768, 420);
        auto *page = open(leafWith(QStringLiteral("text")));
        page->CallSelectSummary();
        Tovik_Select_Flow *picker = flowSheet();
        QVERIFY(picker);
        auto *grid = picker->findChild<QX_LazyArea *>(QStringLiteral("flowCategories"));
        QVERIFY(grid);
        QScrollBar *bar = grid->verticalScrollBar();
        QVERIFY(TestEnv::waitUntil([&] { return bar->isVisible(); }));
        QTest::qWait(50);
        const QString fault = kitBarFault(bar, true);
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
        dismissDialogs();
    }

    void savedSummaries()
    {
        saveSummary(QStringLiteral("meeting-summary"), QStringLiteral("# 会议\n\n正文"), QStringLiteral("Meeting"));
        saveSummary(QStringLiteral("todo-list"), QStringLiteral("待办正文"));
        auto *page = open(leafWith(QStringLiteral("text")));
        // one POST of the recording's name as JSON
        const QList<LoggedRequest> asked = standin().requestsTo(QStringLiteral("/getallsummary"));
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked[0].method, QStringLiteral("POST"));
        QVERIFY(asked[0].contentType.startsWith("application/json"));
        QCOMPARE(asked[0].json(), Json::object({{"audiofilename", toStd(kPath)}}));
        // the first record is shown, without a flow sheet
        QVERIFY(!nav->window()->findChild<Tovik_Select_Flow *>());
        QCOMPARE(page->summaryText(), QStringLiteral("# 会议\n\n正文"));
        QVERIFY(page->haveTranslate());
        auto chips = page->chips();
        QCOMPARE(chips.size(), 2);
        QVERIFY(chips[0]->property("current").toBool());
        QVERIFY(!chips[1]->property("current").toBool());
        // a tap on the second chip shows it
        QSignalSpy translationChanged(page, &Tovik_KVD_Summary::haveTranslateChanged);
        QTest::mouseClick(chips[1]->findChild<QLabel *>(QStringLiteral("chipTitle")), Qt::LeftButton);
        QCOMPARE(page->currentIndex(), 1);
        QCOMPARE(page->summaryText(), QStringLiteral("待办正文"));
        QCOMPARE(page->summaryView()->markdown(), QStringLiteral("待办正文"));
        QVERIFY(!page->haveTranslate());
        QCOMPARE(translationChanged.size(), 1);
        QTRY_VERIFY(page->chips().size() == 2 && page->chips()[1]->property("current").toBool());
        // outside the list nothing happens
        page->ChangeSummary(2);
        page->ChangeSummary(-1);
        QCOMPARE(page->currentIndex(), 1);
        page->ChangeSummary(0);
        QCOMPARE(page->translateText(), QStringLiteral("Meeting"));
    }

    void manySavedSummaries()
    {
        // many saved summaries: read off the GUI thread (its pace is bench_page_lists's); the first is shown and only
        // the chips near the view are built, each as wide as its own layout wants (measured on the worker); the last
        // one's chip can be reached and shows it
        saveSummary(QStringLiteral("meeting-summary"), QStringLiteral("# 会议\n\n正文"));
        const int rows = 100000;
        standin().manyRowsCount = rows;
        standin().failNext(QStringLiteral("/getallsummary"), FailMode::ManyRows);
        // 100,000 rows made, sent and read on a machine that other work shares take what they take: the bound only
        // ends a load that never would
        auto *page = open(leafWith(QStringLiteral("text")), 900, 700, 120000);
        QVERIFY(!page->loading());
        QCoreApplication::processEvents();
        QCOMPARE(int(page->records().size()), rows);
        QCOMPARE(page->summaryText(), QStringLiteral("# 会议\n\n正文"));
        QVERIFY2(page->chips().size() < 60, qPrintable(QString::number(page->chips().size())));
        for (QWidget *chip : page->chips())
            QCOMPARE(chip->width(), chip->sizeHint().width());
        auto *row = page->findChild<QX_LazyRow *>(QStringLiteral("chipRow"));
        QVERIFY(row);
        QWidget *last = row->showItem(rows - 1);
        QVERIFY(last);
        QVERIFY2(page->chips().size() < 60, qPrintable(QString::number(page->chips().size())));
        QTest::mouseClick(last->findChild<QLabel *>(QStringLiteral("chipTitle")), Qt::LeftButton);
        QCOMPARE(page->currentIndex(), rows - 1);
        QTRY_VERIFY(row->showItem(rows - 1) && row->showItem(rows - 1)->property("current").toBool());
    }

    void longStreamStaysResponsive()
    {
        // a long summary arriving in many small pieces as fast as the line allows: the view keeps up, and
        // the whole text is shown and stored when the run ends
        const int pieces = 20000;
        QString expected;
        QList<QByteArray> lines;
        for (int i = 0; i < pieces; ++i) {
            const QString piece =
                i % 10 == 9 ? QStringLiteral("第%1段。\n\n").arg(i) : QStringLiteral("要点%1，").arg(i);
            expected += piece;
            lines << Standin::line(Json::object({{"code", 1}, {"data", toStd(piece)}}));
        }
        lines << Standin::line(Json::parse(R"({"code":0})"));
        standin().route("POST", QStringLiteral("/summary"),
                        [this, lines](const HttpRequest &, Responder r) { standin().streamLines(r, lines); });
        // the stand-in's own routes come back for the tests after this one
        const auto restore = qScopeGuard([this]() {
            for (const Standin::Registrar &family : Standin::registrars())
                family(standin());
        });
        standin().streamDelayMs = 0;
        auto *page = open(leafWith(QStringLiteral("今天讨论了预算")));
        pick(0, 0);
        // measured from the first piece on: what the stream's pieces cost, not the start of the run
        QVERIFY(TestEnv::waitUntil([&] { return !page->summaryText().isEmpty() || !page->summarizing(); }, 60000));
        QVERIFY(waitIdle(page));
        QCOMPARE(page->summaryText(), expected);
        QCOMPARE(page->summaryView()->markdown(), expected);
        QCOMPARE(page->records().size(), size_t(1));
    }

    void nullSavedSummariesAreLeftOut()
    {
        // a null before every record: the records show, the nulls are left out with a console line
        ConsoleCapture console;
        saveSummary(QStringLiteral("meeting-summary"), QStringLiteral("会议正文"));
        saveSummary(QStringLiteral("todo-list"), QStringLiteral("待办正文"));
        standin().failNext(QStringLiteral("/getallsummary"), FailMode::NullRows);
        auto *page = open(leafWith(QStringLiteral("text")));
        QCOMPARE(int(page->records().size()), 2);
        QCOMPARE(page->chips().size(), 2);
        QCOMPARE(page->summaryText(), QStringLiteral("会议正文"));
        QVERIFY(ConsoleCapture::anyLineContains(QStringLiteral("left out 2 rows that are not objects")));
    }

    void savedSummariesFailures_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("reason");
        // each the request's own reason; a dropped connection adds the transport's words in brackets
        QTest::newRow("refused") << int(FailMode::Refuse) << QStringLiteral("refused");
        QTest::newRow("dropped") << int(FailMode::Cut) << QStringLiteral("服务没有回应 (");
        QTest::newRow("past the reply bound") << int(FailMode::HugeReply) << QStringLiteral("服务的回复过大");
        QTest::newRow("stalled past the receive time-out")
            << int(FailMode::Stall) << QStringLiteral("服务没有及时回应");
    }
    void savedSummariesFailures()
    {
        // saved summaries that cannot be loaded: a spinner while they are asked for, then the failure line with its
        // reason where the summary would be (never the flow sheet, which is for a recording without summaries); the
        // console names the request without its token, and a retry brings the summaries
        QFETCH(int, mode);
        QFETCH(QString, reason);
        TestEnv::ScopedSetting bound("MAX_REPLY_BYTES", QByteArray::number(8 * 1024 * 1024));
        TestEnv::ScopedSetting timeout("REQUEST_TIMEOUT_SECONDS", "1");
        api = signedInClient(*fx); // made while the short time-out holds
        const QString token = api->accessToken;
        saveSummary(QStringLiteral("meeting-summary"), QStringLiteral("会议正文"));
        saveSummary(QStringLiteral("todo-list"), QStringLiteral("待办正文"));
        standin().failNext(QStringLiteral("/getallsummary"), FailMode(mode));
        ConsoleCapture console;
        showNavigator(900, 700);
        auto *page = new Tovik_KVD_Summary(api.get(), leafWith(QStringLiteral("text")));
        nav->pushDetached(page);
        QVERIFY(page->loading());
        QVERIFY(TestEnv::waitUntil([&] {
            auto *spinner = page->findChild<QWidget *>(QStringLiteral("summaryLoading"));
            return spinner && spinner->isVisible();
        }));
        QVERIFY(TestEnv::waitUntil([&] { return !page->loading(); }, 15000));
        QVERIFY(page->loadFailure()->isVisible());
        if (FailMode(mode) == FailMode::Cut)
            QVERIFY2(page->loadFailure()->text().startsWith(QStringLiteral("加载失败：") + reason),
                     qPrintable(page->loadFailure()->text()));
        else
            QCOMPARE(page->loadFailure()->text(), QStringLiteral("加载失败：") + reason);
        QVERIFY(page->chips().isEmpty());
        QVERIFY(!nav->window()->findChild<Tovik_Select_Flow *>());
        const QString lines = ConsoleCapture::text();
        QVERIFY2(FailMode(mode) == FailMode::Refuse || lines.contains(QStringLiteral("/getallsummary")),
                 qPrintable(lines));
        QVERIFY2(!lines.contains(token) && !lines.contains(Tovik_API::encodeComponent(token)), qPrintable(lines));

        const qsizetype asked = standin().requestsTo(QStringLiteral("/getallsummary")).size();
        page->loadFailure()->retryButton()->click();
        QVERIFY(TestEnv::waitUntil([&] { return !page->loading() && page->chips().size() == 2; }));
        QVERIFY(!page->loadFailure()->isVisible());
        QCOMPARE(page->summaryText(), QStringLiteral("会议正文"));
        QVERIFY(standin().requestsTo(QStringLiteral("/getallsummary")).size() > asked);
    }

    void deleting()
    {
        saveSummary(QStringLiteral("meeting-summary"), QStringLiteral("会议"));
        saveSummary(QStringLiteral("todo-list"), QStringLiteral("待办"));
        auto *page = open(leafWith(QStringLiteral("text")));
        page->ChangeSummary(1);
        // a refused deletion changes nothing and shows nothing
        standin().failNext(QStringLiteral("/deletesummary"), FailMode::Status500);
        page->askDelete(1);
        QVERIFY(waitDialog());
        QCOMPARE(openMessageTexts(), QStringList{QStringLiteral("是否确认删除文档《待办事项》")});
        answerDialog(1);
        QVERIFY(TestEnv::waitUntil([&] { return standin().requestsTo("/deletesummary").size() == 1; }));
        QTest::qWait(50);
        QCOMPARE(page->records().size(), size_t(2));
        QVERIFY(openMessageTexts().isEmpty());
        // deleting another record shows the first
        page->askDelete(1);
        QVERIFY(waitDialog());
        answerDialog(1);
        QVERIFY(TestEnv::waitUntil([&] { return page->records().size() == 1; }));
        QCOMPARE(page->currentIndex(), 0);
        QCOMPARE(page->summaryText(), QStringLiteral("会议"));
        QCOMPARE(bodiesTo("/deletesummary").last().value("flowname", std::string()), std::string("todo-list"));
        // deleting the last empties the view and the chip row
        QTest::mouseClick(page->chips()[0]->findChild<QToolButton *>(QStringLiteral("chipDelete")), Qt::LeftButton);
        QVERIFY(waitDialog());
        answerDialog(1);
        QVERIFY(TestEnv::waitUntil([&] { return page->records().empty(); }));
        QCOMPARE(page->summaryText(), QString());
        QCOMPARE(page->summaryView()->markdown(), QString());
        QVERIFY(TestEnv::waitUntil([&] { return page->chips().isEmpty(); }));
        QVERIFY(runTask(api->getsummarylist(kPath)).empty());
    }

    // Every failed run ends its progress control with one message; only a cancelled run keeps its text.
    void failures_data()
    {
        QTest::addColumn<bool>("paragraphs");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("endsBeforeAnswer");
        for (bool paragraphs : {false, true}) {
            const char *path = paragraphs ? "paragraphs" : "plain";
            // the service's error: the plain path ends when its message is closed, the paragraph path at once
            QTest::addRow("%s, service error", path) << paragraphs << "error"
                                                     << "余额不足" << paragraphs;
            // a service error without words is shown as an interruption, never as an empty box
            QTest::addRow("%s, service error without a message", path) << paragraphs << "error-empty"
                                                                       << "生成中断，请稍后重试" << paragraphs;
            QTest::addRow("%s, refused (-5)", path) << paragraphs << "500"
                                                    << "生成中断，请稍后重试" << true;
            // a dropped connection is an interruption, not the user's cancel
            QTest::addRow("%s, dropped (-5 twice)", path) << paragraphs << "cut"
                                                          << "生成中断，请稍后重试" << true;
        }
        QTest::addRow("no service (-5)") << false << "down"
                                         << "生成中断，请稍后重试" << true;
    }
    void failures()
    {
        QFETCH(bool, paragraphs);
        QFETCH(QString, failure);
        QFETCH(QString, message);
        QFETCH(bool, endsBeforeAnswer);
        auto *page = open(leafWith(QStringLiteral("text"), paragraphs ? threeParagraphs() : QString()));
        if (failure == "error" || failure == "error-empty") {
            standin().state["summary_error_after"] = 2;
            standin().state["summary_error_msg"] = failure == "error" ? "余额不足" : " ";
        } else if (failure == "500") {
            standin().failNext(QStringLiteral("/summary"), FailMode::Status500);
        } else if (failure == "cut") {
            standin().failNext(QStringLiteral("/summary"), FailMode::Cut);
        }
        if (failure == "down") {
            // the flow sheet first (its catalogue comes from the service), then the service goes away
            page->CallSelectSummary();
            Tovik_Select_Flow *picker = flowSheet();
            QVERIFY(picker);
            api->host = QStringLiteral("127.0.0.1:1");
            picker->choose();
        } else {
            pick(0, 0);
        }
        QTRY_COMPARE(openMessageTexts(), QStringList{message});
        QTest::qWait(100); // a -5 that follows a -6 must not bring a second message
        QCOMPARE(openMessageTexts(), QStringList{message});
        QCOMPARE(page->summarizing(), !endsBeforeAnswer);
        // the message closed by a tap outside ends the run too
        dismissDialogs();
        QVERIFY(waitIdle(page));
        QVERIFY(page->stopControl()->isHidden());
        // nothing is kept (a cancelled run keeps its text, but none came before the cut)
        QVERIFY(page->records().empty());
        // a paragraph run stops at its failure
        QCOMPARE(bodiesTo().size(), failure == "down" ? 0 : 1);
    }

    // A hostile summary of 30 MB stops at the client's bound with a message; what came stays shown, bounded.
    void hugeSummaryStopsAtItsBound()
    {
        standin().state["summary_bytes"] = qint64(30) * 1024 * 1024;
        auto *page = open(leafWith(QStringLiteral("text")));
        pick(0, 0);
        QTRY_COMPARE_WITH_TIMEOUT(openMessageTexts(), QStringList{QStringLiteral("摘要超过 1 MB，其余部分没有接收")},
                                  30000);
        standin().state.erase("summary_bytes");
        // what came before the bound was shown, and no more than the bound
        QVERIFY2(page->summaryText().size() > 512 * 1024, qPrintable(QString::number(page->summaryText().size())));
        QVERIFY(page->summaryText().size() <= Tovik_API::kMaxSummaryStreamBytes);
        QTest::qWait(100); // the -5 line that follows brings no second message
        QCOMPARE(openMessageTexts().size(), 1);
        dismissDialogs();
        QVERIFY(waitIdle(page));
        QVERIFY(page->records().empty()); // a text cut off is not stored as the summary
        // the view builds all of it a slice per frame and follows its end; paragraphs far from what is seen give
        // their laid-out text up, the last ones stay laid out
        QX_MarkdownView *view = page->summaryView();
        QVERIFY(TestEnv::waitUntil([&] { return !view->building(); }, 30000));
        QCOMPARE(view->markdown(), page->summaryText());
        QScrollBar *bar = page->summaryScroll()->verticalScrollBar();
        QTRY_COMPARE(bar->value(), bar->maximum());
        QVERIFY(TestEnv::waitUntil([&] { return view->textBlocks().first()->textReleased(); }));
        QVERIFY(!view->textBlocks().last()->textReleased());
        const auto end = Screenshots::saveLightDark(page, QStringLiteral("kvd_summary_huge_end"), [&] {
            TestEnv::waitUntil([&] { return !view->building(); }, 30000);
            bar->setValue(bar->maximum());
            QTest::qWait(50);
        });
        QVERIFY(!end.light.isNull() && !end.dark.isNull());
    }

    // A hostile translation of 30 MB stops at the bound like a summary; the sheet builds what came a slice at a time
    // and follows its end.
    void hugeTranslationStopsAtItsBound()
    {
        saveSummary(QStringLiteral("meeting-summary"), QStringLiteral("短摘要"));
        standin().state["summary_bytes"] = qint64(30) * 1024 * 1024;
        auto *page = open(leafWith(QStringLiteral("text")));
        page->CallTranslate(Tovik_KVD_AudioPlayer::translateLanguages().first());
        TranslateBootomSheet *sheet = page->translateSheet();
        QVERIFY(sheet);
        QTRY_COMPARE_WITH_TIMEOUT(openMessageTexts(), QStringList{QStringLiteral("翻译超过 1 MB，其余部分没有接收")},
                                  30000);
        standin().state.erase("summary_bytes");
        QVERIFY(!page->translating());
        QVERIFY(page->translateText().size() > 512 * 1024);
        QVERIFY(page->translateText().size() <= Tovik_API::kMaxSummaryStreamBytes);
        // the sheet, under the message, shows all of what came and its end, with the copy action
        QX_MarkdownView *view = sheet->view();
        QVERIFY(TestEnv::waitUntil([&] { return !view->building(); }, 30000));
        QCOMPARE(view->markdown(), page->translateText());
        QScrollBar *bar = sheet->findChild<QScrollArea *>()->verticalScrollBar();
        QVERIFY(bar->maximum() > 0);
        QTRY_COMPARE(bar->value(), bar->maximum());
        QVERIFY(sheet->copyButton()->isVisible());
        QVERIFY(!sheet->stopControl()->isVisible());
        dismissDialogs();
        QVERIFY(waitIdle(page));
    }

    void stop_data()
    {
        QTest::addColumn<bool>("paragraphs");
        QTest::newRow("plain") << false;
        QTest::newRow("paragraphs") << true;
    }
    void stop()
    {
        QFETCH(bool, paragraphs);
        standin().streamDelayMs = 60;
        auto *page = open(leafWith(QStringLiteral("text"), paragraphs ? threeParagraphs() : QString()));
        pick(0, 0);
        QVERIFY(TestEnv::waitUntil([&] { return !page->summaryText().isEmpty(); }));
        QTest::mouseClick(page->stopControl(), Qt::LeftButton);
        QVERIFY(waitDialog());
        QCOMPARE(openMessageTexts(), QStringList{QStringLiteral("是否停止生成？")});
        answerDialog(1);
        QVERIFY(waitIdle(page));
        QTRY_COMPARE(openMessageTexts(), QStringList{QStringLiteral("用户已经取消")});
        QTest::qWait(100);
        QCOMPARE(openMessageTexts().size(), 1);
        // the text so far is kept; no later paragraph was sent
        QCOMPARE(page->records().size(), size_t(1));
        QCOMPARE(jStr(page->records()[0], "summary"), page->summaryText());
        QCOMPARE(bodiesTo().size(), 1);
    }

    void copyAsHtmlDocument()
    {
        saveSummary(QStringLiteral("meeting-summary"), QStringLiteral("## 标题\n\n**要点** 与 $x^2$"));
        auto *page = open(leafWith(QStringLiteral("text")));
        page->CallCopySummary();
        QVERIFY(TestEnv::waitUntil([] { return !openToastTexts().isEmpty(); }));
        QCOMPARE(openToastTexts(), QStringList{QStringLiteral("复制成功")});
        const QMimeData *mime = QApplication::clipboard()->mimeData();
        QCOMPARE(mime->text(), QStringLiteral("## 标题\n\n**要点** 与 $x^2$"));
        const QString html = mime->html();
        QVERIFY2(html.startsWith(QStringLiteral("<!DOCTYPE html>")), qPrintable(html));
        QVERIFY(html.contains(QStringLiteral("<meta charset=\"UTF-8\">")));
        QVERIFY(html.contains(QStringLiteral("<h2>标题</h2>")));
        QVERIFY(html.contains(QStringLiteral("<strong>要点</strong>")));
        QVERIFY(html.trimmed().endsWith(QStringLiteral("</html>")));
    }

    // ---- translation ----

    void translationPieces_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("lang");
        QTest::newRow("Chinese interface") << "zh"
                                           << "英语";
        QTest::newRow("English interface") << "en"
                                           << "English";
    }
    void translationPieces()
    {
        QFETCH(QString, language);
        QFETCH(QString, lang);
        AppLocalizations::activate(language);
        saveSummary(QStringLiteral("meeting-summary"), QString(2500, QLatin1Char('s')));
        auto *page = open(leafWith(QStringLiteral("text")));
        QVERIFY(!page->haveTranslate());
        // the first entry of the page's translate menu
        page->CallTranslate(Tovik_KVD_AudioPlayer::translateLanguages().first());
        QVERIFY(page->translating());
        TranslateBootomSheet *sheet = page->translateSheet();
        QVERIFY(sheet);
        QVERIFY(sheet->stopControl()->isVisible());
        QVERIFY(!sheet->copyButton()->isVisible());
        QVERIFY(waitIdle(page));
        const QList<Json> bodies = bodiesTo();
        QCOMPARE(field(bodies, "recover"), (QStringList{"true", "false", "false"}));
        QCOMPARE(field(bodies, "flowname"), (QStringList{"translate", "translate", "translate"}));
        QCOMPARE(field(bodies, "lang"), (QStringList{lang, lang, lang}));
        QCOMPARE(field(bodies, "summaryname"), (QStringList{"meeting-summary", "meeting-summary", "meeting-summary"}));
        QList<int> sizes;
        for (const QString &t : field(bodies, "texttosummary"))
            sizes << int(t.size());
        QCOMPARE(sizes, (QList<int>{1000, 1000, 500}));
        // the three translated texts, joined without anything between them, in the sheet and the record
        QString expected;
        for (const QString &t : field(bodies, "texttosummary"))
            expected += QStringLiteral("Translation (%1): ").arg(lang) + t.left(60);
        QCOMPARE(page->translateText(), expected);
        QCOMPARE(sheet->view()->markdown(), expected);
        QCOMPARE(jStr(page->records()[0], "translate"), expected);
        QVERIFY(page->haveTranslate());
        // the run is over: the copy action in place of the stop
        QVERIFY(!sheet->stopControl()->isVisible());
        QVERIFY(sheet->copyButton()->isVisible());
        sheet->copyButton()->click();
        QTRY_COMPARE(QApplication::clipboard()->mimeData()->text(), expected);
        // closed and opened again: the same text, the copy action
        sheet->closeSheet();
        QTRY_VERIFY(!page->translateSheet());
        page->ShowTranslate();
        QVERIFY(page->translateSheet());
        QCOMPARE(page->translateSheet()->view()->markdown(), expected);
        QVERIFY(page->translateSheet()->copyButton()->isVisible());
    }

    void translationStopAndRetranslate()
    {
        standin().streamDelayMs = 60;
        saveSummary(QStringLiteral("meeting-summary"), QString(1500, QLatin1Char('s')), QStringLiteral("旧译文"));
        auto *page = open(leafWith(QStringLiteral("text")));
        QVERIFY(page->haveTranslate());
        // a translation exists: asked first, Cancel keeps it
        page->CallTranslate(QStringLiteral("法语"));
        QVERIFY(waitDialog());
        QVERIFY(openMessageTexts().value(0).startsWith(QStringLiteral("重新翻译将会再次消耗AI豆")));
        answerDialog(0);
        QTest::qWait(50);
        QVERIFY(!page->translating());
        QCOMPARE(page->translateText(), QStringLiteral("旧译文"));
        QVERIFY(bodiesTo().isEmpty());

        page->CallTranslate(QStringLiteral("法语"));
        QVERIFY(waitDialog());
        answerDialog(1);
        QVERIFY(TestEnv::waitUntil([&] { return page->translateSheet() && !page->translateText().isEmpty(); }));
        TranslateBootomSheet *sheet = page->translateSheet();
        QVERIFY(sheet);
        QTest::mouseClick(sheet->stopControl(), Qt::LeftButton);
        QVERIFY(waitDialog());
        answerDialog(1);
        // the stop control goes at once; the cancel message follows when the connection's end is reported
        QTRY_VERIFY_WITH_TIMEOUT(!sheet->stopControl()->isVisible(), 200);
        QVERIFY(sheet->copyButton()->isVisible());
        QVERIFY(waitIdle(page));
        QTRY_VERIFY(openMessageTexts().contains(QStringLiteral("用户已经取消")));
        QTest::qWait(100);
        QCOMPARE(openMessageTexts(), QStringList{QStringLiteral("用户已经取消")});
        QCOMPARE(bodiesTo().size(), 1);
        // the text so far belongs to the record
        QCOMPARE(jStr(page->records()[0], "translate"), page->translateText());
        QVERIFY(!page->translateText().isEmpty());
    }

    // The translation belongs to the record it was started on: while it streams, another record is not shown,
    // deleted or summarised.
    void translationKeepsItsRecord()
    {
        standin().streamDelayMs = 40;
        saveSummary(QStringLiteral("meeting-summary"), QString(1500, QLatin1Char('m')));
        saveSummary(QStringLiteral("todo-list"), QStringLiteral("待办"), QStringLiteral("todo translation"));
        auto *page = open(leafWith(QStringLiteral("text")));
        page->CallTranslate(QStringLiteral("德语"));
        QVERIFY(TestEnv::waitUntil([&] { return !page->translateText().isEmpty(); }));
        page->translateSheet()->closeSheet();
        QTRY_VERIFY(!page->translateSheet());
        QTest::mouseClick(page->chips()[1]->findChild<QLabel *>(QStringLiteral("chipTitle")), Qt::LeftButton);
        QCOMPARE(openMessageTexts(), QStringList{QStringLiteral("正在翻译，请先停止！")});
        dismissDialogs();
        QCOMPARE(page->currentIndex(), 0);
        page->askDelete(1);
        QCOMPARE(openMessageTexts(), QStringList{QStringLiteral("正在翻译，请先停止！")});
        dismissDialogs();
        page->CallSelectSummary();
        QCOMPARE(openMessageTexts(), QStringList{QStringLiteral("正在翻译，请先停止！")});
        dismissDialogs();
        QVERIFY(!nav->window()->findChild<Tovik_Select_Flow *>());
        QVERIFY(waitIdle(page));
        QCOMPARE(bodiesTo().size(), 2);
        QCOMPARE(jStr(page->records()[0], "translate"), page->translateText());
        QCOMPARE(jStr(page->records()[1], "translate"), QStringLiteral("todo translation"));
        QVERIFY(bodiesTo("/deletesummary").isEmpty());
    }

    void translationFailures_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("message");
        QTest::newRow("service error") << "error"
                                       << "翻译失败";
        QTest::newRow("refused (-5)") << "500"
                                      << "翻译中断，请稍后重试";
    }
    void translationFailures()
    {
        QFETCH(QString, failure);
        QFETCH(QString, message);
        saveSummary(QStringLiteral("meeting-summary"), QString(2500, QLatin1Char('s')));
        auto *page = open(leafWith(QStringLiteral("text")));
        if (failure == "error") {
            standin().state["summary_error_after"] = 1;
            standin().state["summary_error_msg"] = "翻译失败";
        } else {
            standin().failNext(QStringLiteral("/summary"), FailMode::Status500);
        }
        page->CallTranslate(QStringLiteral("日语"));
        QTRY_VERIFY(openMessageTexts().contains(message));
        // the message box is closed by a tap outside: the run ends all the same
        topDialog()->dismiss();
        QVERIFY(waitIdle(page));
        QVERIFY(page->translateSheet()->copyButton()->isVisible());
        QCOMPARE(bodiesTo().size(), 1);
    }

    void emptySummaryTranslatesNothing()
    {
        auto *page = open(leafWith(QStringLiteral("text")));
        QVERIFY(flowSheet());
        dismissDialogs();
        QTest::qWait(20);
        page->CallTranslate(QStringLiteral("英语"));
        QTest::qWait(50);
        QVERIFY(!page->translating());
        QVERIFY(!page->translateSheet());
        QVERIFY(topDialog() == nullptr);
        QVERIFY(bodiesTo().isEmpty());
    }

    // The page around the tab: a failed run lets the user leave again, and the translation button follows the
    // translation.
    void hostPage()
    {
        AppLocalizations::activate(QStringLiteral("en"));
        saveSummary(QStringLiteral("meeting-summary"), QStringLiteral("Summary text"));
        showNavigator(900, 800);
        auto *player = new Tovik_KVD_AudioPlayer(api.get(), QStringLiteral("APP"), leafWith(QStringLiteral("text")));
        nav->pushDetached(player);
        player->tabs()->setCurrentIndex(1);
        QVERIFY(player->summary());
        QVERIFY(TestEnv::waitUntil([&] { return !player->summary()->loading(); }));
        QVERIFY(!player->findChild<QPushButton *>(QStringLiteral("translationChip")));
        player->chooseTranslation(QStringLiteral("English"));
        QVERIFY(waitIdle(player->summary()));
        QTRY_VERIFY(player->findChild<QPushButton *>(QStringLiteral("translationChip")));
        dismissDialogs();

        standin().failNext(QStringLiteral("/summary"), FailMode::Status500);
        player->summarize();
        pick(0, 1);
        QVERIFY(waitDialog());
        QVERIFY(!player->summary()->summarizing());
        answerDialog(1);
        QCOMPARE(runTask(player->appBar()->goBack()), true);
        QVERIFY(TestEnv::waitUntil([&] { return nav->depth() == 1; }));
    }

    // ---- pictures ----

    void screenshots()
    {
        AppLocalizations::activate(QStringLiteral("zh"));
        saveSummary(QStringLiteral("todo-list"), QStringLiteral("## 待办\n\n1. 准备预算表\n2. 约下周的评审会"));
        saveSummary(QStringLiteral("study-notes"), QStringLiteral("学习笔记"));
        standin().streamDelayMs = 30;
        showNavigator(900, 760);
        auto *player = new Tovik_KVD_AudioPlayer(api.get(), QStringLiteral("APP"),
                                                 leafWith(QStringLiteral("今天的会议"), threeParagraphs()));
        nav->pushDetached(player);
        player->tabs()->setCurrentIndex(1);
        Tovik_KVD_Summary *page = player->summary();
        QVERIFY(page);
        QVERIFY(TestEnv::waitUntil([&] { return !page->loading(); }));
        player->summarize();
        pick(0, 0);
        QVERIFY(TestEnv::waitUntil([&] { return page->summaryText().size() > 40; }));
        const auto streaming = Screenshots::saveLightDark(nav.get(), QStringLiteral("kvd_summary_streaming"));
        QVERIFY(!streaming.light.isNull() && !streaming.dark.isNull());
        QVERIFY(waitIdle(page));
        QCOMPARE(page->chips().size(), 3);
        const auto done = Screenshots::saveLightDark(nav.get(), QStringLiteral("kvd_summary"));
        QVERIFY(!done.light.isNull());

        standin().streamDelayMs = 20;
        player->chooseTranslation(QStringLiteral("英语"));
        QVERIFY(TestEnv::waitUntil([&] { return page->translateText().size() > 30; }));
        // the sheet takes its colours when it opens: it is opened again in each look
        const auto sheet = Screenshots::saveLightDark(nav.get(), QStringLiteral("kvd_translate_sheet"), [&] {
            if (page->translateSheet())
                page->translateSheet()->closeSheet();
            TestEnv::waitUntil([&] { return !page->translateSheet(); });
            page->ShowTranslate();
            QTest::qWait(150);
        });
        QVERIFY(!sheet.light.isNull() && !sheet.dark.isNull());
        QVERIFY(waitIdle(page));
    }
};

QTEST_MAIN(TestKvdSummary)
#include "tst_kvd_summary.moc"
