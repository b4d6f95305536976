// A dictionary pen's study record against the stand-in: the record page opened from the recordings tab (text and
// copy), the record with flows (category buttons, a flow that stands in several categories opening one summary page
// after another) and the single-flow summary page (the opening run, saved texts, translation pieces, stops at the
// boundaries of a run, errors and broken streams). Screenshots of the record and the summary.
#include "app/qx_playaudio.h"
#include "app/qx_spotting_files.h"
#include "app/qx_summary.h"
#include "app/summary_records.h"
#include "client/qx_api.h"
#include "common/qx_app_bar.h"
#include "common/qx_toast.h"
#include "markdown_custom/qx_markdown_view.h"
#include "shell/app_localizations.h"
#include "shell/navigator.h"
#include "state/root_state.h"
#include "support/page_fixtures.h"
#include "support/screenshots.h"
#include "support/standin_fixture.h"
#include "support/test_env.h"
#include "support/ui_helpers.h"

#include <QClipboard>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

namespace {
// Every record made by record() carries this path, and saveSummary files its texts under it. A
// summary saved for a flow is therefore found by whichever record a test opens next, whatever its
// title. The run's requests send the same path as "audiofilename".
const QString kPath = QStringLiteral("860000000000002/study/100000012345-3.json");

QList<TreeNodePtr> &keptDays()
{
    static QList<TreeNodePtr> days; // a record's day folder lives as long as the tree would keep it
    return days;
}

// Hands back only the leaf; its day folder goes to keptDays(). The day's title, 2024-12-20, is
// what the summary headings begin with. Left out, the transcript is a null string, which stands
// for a record whose text has not been fetched.
TreeNodePtr record(const QString &title, const QString &transcript = QString())
{
    auto day = std::make_shared<TreeNodeData>(QStringLiteral("2024-12-20"), 1, 1);
    auto leaf = std::make_shared<TreeNodeData>(title, 2, 2);
    day->addChild(leaf);
    leaf->record().audioUrl = QStringLiteral("https://x/a.json");
    leaf->record().serverFile = kPath;
    leaf->record().devType = QStringLiteral("SPOTTING");
    leaf->record().text = transcript;
    keptDays() << day;
    return leaf;
}

// Builds a flow with the same two keys as an entry of the "/getdevflow" catalogue, so a summary
// page can be opened without going through a record page and its menus.
Json flowOf(const QString &id, const QString &title)
{
    return Json::object({{"flow", toStd(id)}, {"title", toStd(title)}});
}

// A popup menu is a top-level window of its own, so it is looked for among those and not under the
// page. Hidden menus are passed over, and null means that no menu of this name is open. With two
// open at once the first one found wins, so tests close a menu before opening the next.
QMenu *openMenu(const QString &name)
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *m = qobject_cast<QMenu *>(w); m && m->isVisible() && m->objectName() == name)
            return m;
    return nullptr;
}
} // namespace

class TestStudyRecord : public QObject, public SignedInPages
{
    Q_OBJECT

    template <typename Page> Page *open(Page *page)
    {
        showNavigator(1000, 720);
        nav->pushDetached(page);
        return page;
    }
    // Saves a summary (and a translation) for the record and flow, as an earlier run would have.
    void saveSummary(const QString &flow, const QString &summary, const QString &translation = QString())
    {
        standin().state["summaries"][toStd(kPath + "|" + flow)] =
            Json::object({{"summary", toStd(summary)}, {"translate", toStd(translation)}});
    }
    QList<Json> summaryBodies() const
    {
        QList<Json> out;
        for (const LoggedRequest &r : fx->standin().requestsTo("/summary"))
            out << r.json();
        return out;
    }
    Tovik_Summary *openSummary(const TreeNodePtr &node, const QString &flow = QStringLiteral("word-notes"))
    {
        auto *page = open(new Tovik_Summary(api.get(), node, flowOf(flow, QStringLiteral("单词笔记"))));
        // the opening has asked for the saved texts
        TestEnv::waitUntil([&] { return !standin().requestsTo("/gettranslate").isEmpty(); });
        QTest::qWait(50);
        return page;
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
        // Slow enough that a test can catch a run midway, to check its progress or to ask for a
        // stop. It is set again before each test, so the 1 ms of translationPieces does not last
        // beyond that test.
        standin().streamDelayMs = 40;
        signIn();
    }
    void cleanup()
    {
        // A failed check returns from the test at once, so a question or a toast may still be open
        // here. Both are closed before the pages under them.
        dismissDialogs();
        closeToasts();
        closePages();
    }

    // ---- the record page of the recordings tab ----

    void recordPage_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("transcript");
        QTest::addColumn<QString>("heading");
        QTest::addColumn<QString>("tooltip");
        QTest::newRow("fetched, Chinese") << "zh"
                                          << "译文：知识就是力量。"
                                          << "学习记录"
                                          << "复制";
        // The null transcript survives QFETCH, and recordPage tests it with isNull() to expect an
        // empty box and an empty copy.
        QTest::newRow("not fetched yet, English") << "en" << QString() << "Study Record"
                                                  << "Copy";
    }
    void recordPage()
    {
        QFETCH(QString, language);
        QFETCH(QString, transcript);
        QFETCH(QString, heading);
        QFETCH(QString, tooltip);
        AppLocalizations::activate(language);
        auto *page = open(new Tovik_Spotting_study_history(record(QStringLiteral("Knowledge is power."), transcript),
                                                           QStringLiteral("SPOTTING")));
        QCOMPARE(page->panel()->heading()->text(), heading);
        QCOMPARE(page->findChild<QLabel *>("recordTitle")->text(), QStringLiteral("Knowledge is power."));
        QCOMPARE(page->panel()->textView()->toPlainText(), transcript.isNull() ? QString("") : transcript);
        QCOMPARE(page->copyButton()->toolTip(), tooltip);
        // The clipboard is filled first so that copying an empty text can be seen to replace it.
        // In the row without a transcript, an already empty clipboard would otherwise pass even if
        // the button did nothing.
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        page->copyButton()->click();
        QCOMPARE(QGuiApplication::clipboard()->text(), transcript.isNull() ? QString("") : transcript);
        QVERIFY(!openToastTexts().isEmpty());
        // a long text scrolls inside the box; the title and heading stay
        page->panel()->setText(QString(4000, QLatin1Char('x')).replace(QLatin1String("xxxxx"), QLatin1String("x\n")));
        // Each run of five x's became one x and a line break, so the 4000 characters make 800
        // short lines, far more than a window 720 high can show. The layout has to catch up before
        // the scroll range is read.
        QCoreApplication::processEvents();
        QVERIFY(page->panel()->textView()->verticalScrollBar()->maximum() > 0);
        QVERIFY(page->panel()->heading()->isVisible());
    }

    // A record opened before its text arrived: both record pages take the text when the tree fills the record (and
    // tells its pages), and copy the text shown.
    void pagesFollowTheRecord()
    {
        TreeNodePtr leaf = record(QStringLiteral("10:20:30 时长4秒"));
        leaf->record().text = QString();
        auto *plain = open(new Tovik_Spotting_study_history(leaf, QStringLiteral("SPOTTING")));
        auto *withFlows = new Tovik_AudioPlayer(api.get(), QStringLiteral("SPOTTING"), leaf);
        // Pushed directly and not through open(), so both pages stand on the same navigator and
        // the first is still alive, beneath the second, when the record changes.
        nav->pushDetached(withFlows);
        QCOMPARE(plain->panel()->textView()->toPlainText(), QString());
        // This page joins title and text with a line break, so a missing text leaves the title
        // followed by an empty line. The plain page keeps the title in its own label and shows an
        // empty box.
        QCOMPARE(withFlows->panel()->textView()->toPlainText(), QStringLiteral("10:20:30 时长4秒\n"));
        // the study history reads the record's text file: the title becomes the scanned text
        leaf->title = QStringLiteral("Knowledge is power.");
        leaf->record().text = QStringLiteral("译文：知识就是力量。");
        // Title and text are both in place before this single notice. The pages are compared right
        // after it without a wait, so they have to take up the change within the call.
        notifyNodeChanged(leaf.get());
        QCOMPARE(plain->panel()->textView()->toPlainText(), QStringLiteral("译文：知识就是力量。"));
        QCOMPARE(plain->findChild<QLabel *>("recordTitle")->property("fullText").toString(),
                 QStringLiteral("Knowledge is power."));
        QCOMPARE(plain->shownText(), QStringLiteral("译文：知识就是力量。"));
        QCOMPARE(withFlows->panel()->textView()->toPlainText(),
                 QStringLiteral("Knowledge is power.\n译文：知识就是力量。"));
        // another record's change leaves them alone
        TreeNodePtr other = record(QStringLiteral("11:00:00 时长2秒"), QStringLiteral("other"));
        // The notice names the node that changed, and a page must compare it with its own.
        // Otherwise the text "other" would appear here.
        notifyNodeChanged(other.get());
        QCOMPARE(plain->shownText(), QStringLiteral("译文：知识就是力量。"));
    }

    // The summary page's heading reads right for both kinds of record title.
    void summaryHeading_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("heading");
        QTest::addColumn<QString>("timeLine");
        // A title that starts with a time is split: its first eight characters, 10:20:30, go into
        // the heading with the word for a recording, and the rest, without the space between them,
        // becomes the time line.
        QTest::newRow("time title") << "10:20:30 时长4秒"
                                    << "2024-12-20  10:20:30 录音"
                                    << "时长4秒";
        // Other titles keep at most 24 characters. Here the 24th falls inside "jumps", so the cut
        // moves back to the space before it and leaves "The quick brown fox…". The 19 characters
        // of "Knowledge is power." stay whole. Chinese text and the row of 30 a's have no space to
        // go back to, so they are cut at exactly 24.
        QTest::newRow("scanned text, cut at a word") << "The quick brown fox jumps over the lazy dog."
                                                     << "2024-12-20  The quick brown fox…"
                                                     << "";
        QTest::newRow("short text") << "Knowledge is power."
                                    << "2024-12-20  Knowledge is power."
                                    << "";
        QTest::newRow("Chinese text, cut at a character")
            << "敏捷的棕色狐狸跳过了懒狗，然后又跳回来继续在草地上奔跑玩耍"
            << "2024-12-20  敏捷的棕色狐狸跳过了懒狗，然后又跳回来继续在草地…"
            << "";
        QTest::newRow("one long word") << QString(30, QLatin1Char('a'))
                                       << "2024-12-20  " + QString(24, QLatin1Char('a')) + "…"
                                       << "";
    }
    void summaryHeading()
    {
        QFETCH(QString, title);
        QFETCH(QString, heading);
        QFETCH(QString, timeLine);
        // The split is checked by itself first and then through the page with the same expected
        // heading, so a failing row tells whether the splitting or the display went wrong.
        const summaries::RecordHeading shown = summaries::recordHeading(QStringLiteral("2024-12-20"), title, "录音");
        QCOMPARE(shown.heading, heading);
        QCOMPARE(shown.timeLine, timeLine);
        // and on the page
        auto *page = openSummary(record(title, QStringLiteral("text")));
        QCOMPARE(page->findChild<QLabel *>("summaryHeading")->property("fullText").toString(), heading);
        QCOMPARE(page->findChild<QLabel *>("summaryTime")->isVisible(), !timeLine.isEmpty());
    }

    // ---- the record with flows ----

    void flowButtons()
    {
        auto *page = open(new Tovik_AudioPlayer(
            api.get(), QStringLiteral("SPOTTING"),
            record(QStringLiteral("Practice makes perfect."), QStringLiteral("译文：熟能生巧。"))));
        // The spy is made right after the push, before the test goes back to the event loop. With
        // a wait in between, the signal could pass unseen and loaded.wait() would run into its
        // timeout.
        QSignalSpy loaded(page, &Tovik_AudioPlayer::flowsLoaded);
        QVERIFY(loaded.wait(10000));
        QCOMPARE(page->panel()->textView()->toPlainText(), QStringLiteral("Practice makes perfect.\n译文：熟能生巧。"));
        const QList<QToolButton *> buttons = page->flowButtons();
        QCOMPARE(buttons.size(), 4);
        QStringList icons;
        for (QToolButton *b : buttons)
            icons << b->property("iconName").toString();
        // Compared as an ordered list: the other tests reach a category through its position among
        // the buttons, so a changed order matters as much as a changed icon.
        QCOMPARE(icons, (QStringList{"summarize", "business", "school", "home"}));
        QCOMPARE(buttons[0]->toolTip(), QStringLiteral("更多总结选项"));
        // Copy hands over the record's text as shown
        page->copyButton()->click();
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("Practice makes perfect.\n译文：熟能生巧。"));

        // a record without text shows its title and an empty line; an empty catalogue, no buttons
        standin().route("GET", "/getdevflow", [](const HttpRequest &, Responder r) {
            Standin::sendOk(r, Json::object({{"data", Json::array()}}));
        });
        // The route is replaced before this page opens, because the new page asks for the
        // catalogue again and must get the empty one.
        auto *bare = open(
            new Tovik_AudioPlayer(api.get(), QStringLiteral("SPOTTING"), record(QStringLiteral("09:00:00 时长3秒"))));
        QSignalSpy bareLoaded(bare, &Tovik_AudioPlayer::flowsLoaded);
        QVERIFY(bareLoaded.wait(10000));
        QCOMPARE(bare->panel()->textView()->toPlainText(), QStringLiteral("09:00:00 时长3秒\n"));
        QVERIFY(bare->flowButtons().isEmpty());
        QVERIFY(bare->copyButton()->isVisible());
    }

    void flowMenuStaysInsideTheWindow_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("768 px") << 768;
        QTest::newRow("full width") << 1920;
    }
    void flowMenuStaysInsideTheWindow()
    {
        // the category buttons stand at the window's right edge: every menu opens inside the window, and its clock
        // icons keep clear of its border
        QFETCH(int, width);
        // Two categories give two buttons, and their titles differ in script and length, so the
        // menus are checked at more than one width.
        standin().route("GET", "/getdevflow", [](const HttpRequest &, Responder r) {
            Standin::sendOk(
                r,
                Json::object(
                    {{"data", Json::parse(R"([{"name":"A","flows":[{"flow":"f","title":"单词笔记与释义"}]},)"
                                          R"({"name":"B","flows":[{"flow":"g","title":"A longer flow title"}]}])")}}));
        });
        // The navigator is set up here and not through open(), which would fix the window at 1000
        // pixels wide.
        showNavigator(width, 720);
        auto *page = new Tovik_AudioPlayer(api.get(), QStringLiteral("SPOTTING"), record(QStringLiteral("Knowledge.")));
        nav->pushDetached(page);
        QSignalSpy loaded(page, &Tovik_AudioPlayer::flowsLoaded);
        QVERIFY(loaded.wait(10000));
        QTest::qWait(50);
        // A menu's geometry is in screen coordinates because it is a window of its own, so the
        // page's window is mapped to the screen as well before the two are compared.
        const QRect window(nav->window()->mapToGlobal(QPoint(0, 0)), nav->window()->size());
        for (QToolButton *button : page->flowButtons()) {
            button->click();
            QMenu *menu = openMenu("flowMenu");
            QVERIFY(menu);
            // The two upper corners settle whether the menu fits sideways. QRect counts its right
            // edge as left + width - 1, so in a window from 0 to 767 a menu at x = 500 that is 268
            // wide ends at 767 and still counts as inside.
            QVERIFY2(window.contains(menu->geometry().topLeft()) && window.contains(menu->geometry().topRight()),
                     qPrintable(QStringLiteral("menu at %1,%2 %3 wide in a window from %4 to %5")
                                    .arg(menu->x())
                                    .arg(menu->y())
                                    .arg(menu->width())
                                    .arg(window.left())
                                    .arg(window.right())));
            // from the border to the icon's first ink, at the item's middle row
            const QImage shot = menu->grab().toImage();
            // The background colour is taken from the menu itself, near the top and halfway
            // across, so the test does not depend on a particular theme.
            const QColor ground = shot.pixelColor(shot.width() / 2, 3);
            // A column has ink when one of its pixels differs from the background by more than 90,
            // summed over red, green and blue. On white, a grey of 225 gives 3 × 30 = 90 and does
            // not count, while 224 gives 93 and does. The top and bottom six rows are left out so
            // that the horizontal borders don't mark every column.
            const auto ink = [&](int x) {
                for (int y = 6; y < shot.height() - 6; ++y) {
                    const QColor c = shot.pixelColor(x, y);
                    if (qAbs(c.red() - ground.red()) + qAbs(c.green() - ground.green()) +
                            qAbs(c.blue() - ground.blue()) >
                        90)
                        return true;
                }
                return false;
            };
            int x = 0;
            while (x < shot.width() && ink(x))
                ++x; // the border
            // The first loop steps over the border, the second over the empty columns up to the
            // icon. With ink in column 0 and next in column 13, the border ends at 1 and the gap
            // is 12, which passes. If the border is too faint to count as ink, the gap is measured
            // from column 0.
            const int borderEnd = x;
            while (x < shot.width() && !ink(x))
                ++x;
            QVERIFY2(x - borderEnd >= 10,
                     qPrintable(QStringLiteral("the icon stands %1 px from the border").arg(x - borderEnd)));
            // Both menus have the same object name, so this one has to be gone before the next
            // click, or openMenu could return it again.
            menu->close();
            QTest::qWait(20);
        }
    }

    void flowInTwoCategoriesOpensTwoPagesInTurn()
    {
        // Flow "f" stands in A as "T0" and in C as "T2", while D has no flows. The different
        // titles show which category's entry a summary page was opened with.
        standin().route("GET", "/getdevflow", [](const HttpRequest &, Responder r) {
            Standin::sendOk(r,
                            Json::object({{"data", Json::parse(R"([{"name":"A","flows":[{"flow":"f","title":"T0"}]},)"
                                                               R"({"name":"B","flows":[{"flow":"g","title":"G"}]},)"
                                                               R"({"name":"C","flows":[{"flow":"x","title":"X"},)"
                                                               R"({"flow":"f","title":"T2"}]},)"
                                                               R"({"name":"D","flows":[]}])")}}));
        });
        auto *page = open(new Tovik_AudioPlayer(api.get(), QStringLiteral("SPOTTING"),
                                                record(QStringLiteral("Knowledge is power."))));
        QSignalSpy loaded(page, &Tovik_AudioPlayer::flowsLoaded);
        QVERIFY(loaded.wait(10000));
        // a category without flows opens no menu
        page->flowButtons()[3]->click();
        QVERIFY(!openMenu("flowMenu"));
        // "f" chosen from category C's menu
        page->flowButtons()[2]->click();
        QMenu *menu = openMenu("flowMenu");
        QVERIFY(menu);
        QCOMPARE(menu->actions().size(), 2);
        QCOMPARE(menu->actions()[1]->text(), QStringLiteral("T2"));
        // trigger() runs the action without a mouse click and leaves the menu open, so the menu is
        // closed by hand.
        menu->actions()[1]->trigger();
        menu->close();
        QVERIFY(TestEnv::waitUntil([&] { return nav->depth() == 3; }));
        auto *first = qobject_cast<Tovik_Summary *>(nav->top());
        QVERIFY(first);
        // The entry chosen was "T2", yet the first page carries "T0": the pages follow the order
        // of the categories, not the entry that was clicked.
        QCOMPARE(jStr(first->flow, "title"), QStringLiteral("T0"));
        QCOMPARE(jStr(first->flow, "flow"), QStringLiteral("f"));
        QCOMPARE(first->findChild<QX_AppBar *>()->title(), QStringLiteral("T0"));
        nav->pop();
        // Depth 3 is the home, the record page and one summary, and that holds for the first
        // summary as well as the second, so the top page has to be a different one too. The old
        // pointer is only compared, since its page may be gone after the pop.
        QVERIFY(TestEnv::waitUntil([&] { return nav->depth() == 3 && nav->top() != first; }));
        auto *second = qobject_cast<Tovik_Summary *>(nav->top());
        QVERIFY(second);
        QCOMPARE(jStr(second->flow, "title"), QStringLiteral("T2"));
        nav->pop();
        // Gives a third page time to appear. Depth 2 then shows that the flow opened one page for
        // each of its two entries and no more.
        QTest::qWait(100);
        QCOMPARE(nav->depth(), 2);
    }

    // ---- the single-flow summary page ----

    void emptyRecordRunsOnceWithEmptyText()
    {
        auto *page = openSummary(record(QStringLiteral("09:00:00 时长3秒")));
        QVERIFY(TestEnv::waitUntil([&] { return !standin().requestsTo("/summary").isEmpty(); }));
        QVERIFY(page->summarizing());
        QVERIFY(page->summaryProgress()->isVisible());
        QSignalSpy ended(page, &Tovik_Summary::runEnded);
        QVERIFY(ended.wait(10000));
        const QList<Json> bodies = summaryBodies();
        QCOMPARE(bodies.size(), 1);
        // A missing text is sent as an empty string and does not hold back the opening run.
        // "recover" is the string "true", not a JSON boolean, and "lang" and "summaryname" are
        // left to translation requests.
        QCOMPARE(bodies[0]["texttosummary"], Json(""));
        QCOMPARE(bodies[0]["audiofilename"], Json(toStd(kPath)));
        QCOMPARE(bodies[0]["flowname"], Json("word-notes"));
        QCOMPARE(bodies[0]["recover"], Json("true"));
        QVERIFY(!bodies[0].contains("lang") && !bodies[0].contains("summaryname"));
        QVERIFY(!page->summarizing());
        QVERIFY(!page->summaryText().isEmpty());
        QVERIFY(page->restartButton()->isVisible());
        // The button is shown after the run but cannot be pressed, as this record has no text to
        // run on. In savedTextsAreShown, where the record has one, it is enabled.
        QVERIFY(!page->restartButton()->isEnabled());
        QCOMPARE(page->restartButton()->text(), QStringLiteral("重新单词笔记"));
        // the heading: the day, the first eight characters and "录音"; the rest beneath
        QCOMPARE(page->heading()->property("fullText").toString(), QStringLiteral("2024-12-20  09:00:00 录音"));
        QCOMPARE(page->timeLine()->text(), QStringLiteral("时长3秒"));
    }

    void savedTextsAreShown()
    {
        saveSummary(QStringLiteral("word-notes"), QStringLiteral("## 已保存\n\n- 要点"), QStringLiteral("Saved"));
        auto *page = openSummary(record(QStringLiteral("Knowledge is power."), QStringLiteral("译文：知识就是力量。")));
        QVERIFY(TestEnv::waitUntil([&] { return page->translationPane()->isVisible(); }));
        // A saved summary takes the place of the opening run. The check comes after the
        // translation is visible, when the saved texts have been handled and a run would already
        // have been requested.
        QVERIFY(standin().requestsTo("/summary").isEmpty());
        QCOMPARE(page->summaryText(), QStringLiteral("## 已保存\n\n- 要点"));
        QCOMPARE(page->summaryView()->markdown(), page->summaryText());
        QCOMPARE(page->translateText(), QStringLiteral("Saved"));
        QVERIFY(page->restartButton()->isEnabled());
        // a title too short for the heading's parts changes nothing else
        auto *shortTitle = openSummary(record(QStringLiteral("ab"), QStringLiteral("x")));
        QCOMPARE(shortTitle->timeLine()->text(), QString());

        // re-translating asks first; Cancel keeps the translation
        page = openSummary(record(QStringLiteral("Knowledge is power."), QStringLiteral("译文")));
        QVERIFY(TestEnv::waitUntil([&] { return !page->translateText().isEmpty(); }));
        standin().clearLog();
        // The task stops at its question, so it is kept in a variable while the dialog is answered
        // and then run to its end. Button 0 is Cancel; the tests that confirm use 1.
        auto task = page->chooseLanguage(QStringLiteral("法语"));
        QVERIFY(waitDialog());
        QCOMPARE(openMessageTexts(),
                 QStringList{QStringLiteral("重新翻译将会再次消耗AI豆,并且删除以前的翻译好的内容，是否继续")});
        answerDialog(0);
        runTask(std::move(task));
        QCOMPARE(page->translateText(), QStringLiteral("Saved"));
        QVERIFY(standin().requestsTo("/summary").isEmpty());
    }

    void translationPieces_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<QList<int>>("pieces");
        // A text is cut into pieces of at most 1000 characters, each sent as a request of its own.
        // 1000 still fits into one, 1001 leaves a second piece of a single character, and 2500
        // gives 1000, 1000 and 500.
        QTest::newRow("empty: nothing sent") << 0 << QList<int>{};
        QTest::newRow("1000") << 1000 << QList<int>{1000};
        QTest::newRow("1001") << 1001 << QList<int>{1000, 1};
        QTest::newRow("2500") << 2500 << QList<int>{1000, 1000, 500};
    }
    void translationPieces()
    {
        QFETCH(int, length);
        QFETCH(QList<int>, pieces);
        standin().streamDelayMs = 1;
        auto *page = openSummary(record(QStringLiteral("Knowledge is power."), QStringLiteral("译文：x")));
        if (length == 0) {
            // the opening run of an empty record's summary is not what is translated here
            runTask(page->translate_text(QString(), QStringLiteral("英语")));
            QVERIFY(!page->translating());
            QCOMPARE(page->translateText(), QString());
            return;
        }
        QSignalSpy ended(page, &Tovik_Summary::runEnded);
        QVERIFY(ended.wait(10000)); // the opening run: nothing was saved
        standin().clearLog();
        // The character takes three bytes in UTF-8, so 1000 of them are 3000 bytes. The length
        // below is measured after converting back to QString, and a cut made by bytes would show
        // up as a wrong size.
        const QString text = QString(length, QChar(u'字'));
        page->translate_text(text, QStringLiteral("英语"));
        // Checked with no wait in between: the run has to be marked as started by the time the
        // call returns.
        QVERIFY(page->translating());
        QVERIFY(page->translateProgress()->isVisible());
        QVERIFY(TestEnv::waitUntil([&] { return !page->translating(); }, 20000));
        const QList<Json> bodies = summaryBodies();
        QCOMPARE(bodies.size(), pieces.size());
        for (int i = 0; i < bodies.size(); ++i) {
            QCOMPARE(int(QString::fromStdString(bodies[i]["texttosummary"].get<std::string>()).size()), pieces[i]);
            // The first piece is sent with "true" and the later ones with "false". "flowname" is
            // "translate" for all of them, and the flow whose summary is being translated goes
            // into "summaryname".
            QCOMPARE(bodies[i]["recover"], Json(i == 0 ? "true" : "false"));
            QCOMPARE(bodies[i]["flowname"], Json("translate"));
            QCOMPARE(bodies[i]["lang"], Json("英语"));
            QCOMPARE(bodies[i]["summaryname"], Json("word-notes"));
        }
        QVERIFY(page->translateText().startsWith(QStringLiteral("Translation (英语): ")));
        QVERIFY(page->translationPane()->isVisible());
    }

    void languageMenuStartsATranslation()
    {
        AppLocalizations::activate(QStringLiteral("en"));
        // No translation is saved, so choosing a language starts at once without the question
        // about replacing one. The request must carry this summary, not the record's own text "x".
        saveSummary(QStringLiteral("word-notes"), QStringLiteral("Summary text"));
        auto *page = openSummary(record(QStringLiteral("Knowledge is power."), QStringLiteral("x")));
        page->translateButton()->click();
        QMenu *menu = openMenu("languageMenu");
        QVERIFY(menu);
        QStringList names;
        for (QAction *a : menu->actions())
            names << a->text();
        QCOMPARE(names, (QStringList{"English", "French", "Japanese", "Russian", "German", "Arabic", "Chinese"}));
        // The second entry. The language is sent under the name the menu shows, "French" in the
        // English interface, not as a code.
        menu->actions()[1]->trigger();
        menu->close();
        QVERIFY(TestEnv::waitUntil([&] { return !standin().requestsTo("/summary").isEmpty(); }));
        QCOMPARE(summaryBodies().last()["lang"], Json("French"));
        QCOMPARE(summaryBodies().last()["texttosummary"], Json("Summary text"));
    }

    // The translate button's language menu opens inside the window, at a narrow width as at a wide one.
    void languageMenuStaysInTheWindow_data() { addWindowWidths(); }
    void languageMenuStaysInTheWindow()
    {
        QFETCH(int, width);
        saveSummary(QStringLiteral("word-notes"), QStringLiteral("Summary text"));
        auto *page = openSummary(record(QStringLiteral("Knowledge is power."), QStringLiteral("x")));
        // Resized after opening because open() sets its own width of 1000.
        nav->resize(width, 720);
        QTest::qWait(50);
        page->translateButton()->click();
        QMenu *menu = openMenu("languageMenu");
        QVERIFY(menu);
        const QString outside = menuOutsideWindow(menu, page->window());
        QVERIFY2(outside.isEmpty(), qPrintable(outside));
        menu->grab().save(Screenshots::dir() + QStringLiteral("/summary_language_menu_%1.png").arg(width));
        menu->close();
        Screenshots::saveLightDark(page->window(), QStringLiteral("summary_page_%1").arg(width));
    }

    void stopDuringTheFirstOfThreePieces()
    {
        saveSummary(QStringLiteral("word-notes"), QString(2500, QLatin1Char('s')));
        auto *page = openSummary(record(QStringLiteral("Knowledge is power."), QStringLiteral("x")));
        QVERIFY(TestEnv::waitUntil([&] { return page->summaryText().size() == 2500; }));
        standin().clearLog();
        QSignalSpy ended(page, &Tovik_Summary::runEnded);
        // 2500 characters make three pieces, so there are two boundaries left at which a stop can
        // take effect.
        page->translate_text(page->summaryText(), QStringLiteral("英语"));
        // the first piece streams; the stop is confirmed meanwhile
        QVERIFY(TestEnv::waitUntil([&] { return !page->translateText().isEmpty(); }));
        auto stop = page->askStop();
        QVERIFY(waitDialog());
        QCOMPARE(openMessageTexts(), QStringList{QStringLiteral("是否停止生成？")});
        answerDialog(1);
        runTask(std::move(stop));
        // Confirming only records the wish: the piece that is streaming runs to its end, and the
        // request for the next one is not sent. When the run ends, the flag is cleared and the
        // toast closes.
        QVERIFY(page->stopRequested());
        QVERIFY(openToastTexts().contains(QStringLiteral("正在停止生成...")));
        QVERIFY(page->translating()); // the running request is not interrupted
        QVERIFY(ended.wait(10000));
        QCOMPARE(summaryBodies().size(), 1);
        QVERIFY(!page->translating());
        QVERIFY(!page->stopRequested());
        QVERIFY(!openToastTexts().contains(QStringLiteral("正在停止生成...")));
        // what the first piece produced stays
        QVERIFY(page->translateText().startsWith(QStringLiteral("Translation (英语): sss")));
        // Leaves time for a late second piece to be sent, so that the repeated count shows the run
        // has really ended.
        QTest::qWait(300);
        QCOMPARE(summaryBodies().size(), 1);
    }

    void stopDuringASummaryLetsItFinish()
    {
        auto *page = openSummary(record(QStringLiteral("Knowledge is power."), QStringLiteral("译文：知识就是力量。")));
        QVERIFY(TestEnv::waitUntil([&] { return !page->summaryText().isEmpty(); }));
        QSignalSpy ended(page, &Tovik_Summary::runEnded);
        auto stop = page->askStop();
        QVERIFY(waitDialog());
        answerDialog(1);
        runTask(std::move(stop));
        QVERIFY(openToastTexts().contains(QStringLiteral("正在停止生成...")));
        // A summary is one request with no boundary between pieces, so a confirmed stop has
        // nothing to cut short. The run ends as usual and takes the toast with it.
        QVERIFY(ended.wait(10000));
        QVERIFY(!page->summarizing());
        QVERIFY(!openToastTexts().contains(QStringLiteral("正在停止生成...")));
        // the text streamed to its end
        QVERIFY(page->summaryText().endsWith(QStringLiteral("演示内容。\n")));
    }

    void errorsEndTheRun_data()
    {
        QTest::addColumn<bool>("cut");
        QTest::newRow("error line") << false;
        QTest::newRow("broken stream") << true;
    }
    void errorsEndTheRun()
    {
        QFETCH(bool, cut);
        if (cut) {
            standin().failNext("/summary", FailMode::Cut);
        } else {
            standin().route("POST", "/summary", [this](const HttpRequest &, Responder r) {
                // One good line comes before the error, so the failure strikes a run that has
                // already produced text.
                standin().streamLines(r, {Standin::line(Json::parse(R"({"code":1,"data":"部分"})")),
                                          Standin::line(Json::parse(R"({"code":-1,"msg":"AI豆不足"})"))});
            });
        }
        QSignalSpy *ended = nullptr;
        auto *page = new Tovik_Summary(api.get(), record(QStringLiteral("Knowledge is power."), QStringLiteral("x")),
                                       flowOf(QStringLiteral("word-notes"), QStringLiteral("单词笔记")));
        // The page is built without openSummary so that the spy is connected before the page
        // opens. A run that fails early could otherwise end before anyone listens.
        QSignalSpy endedSpy(page, &Tovik_Summary::runEnded);
        ended = &endedSpy;
        open(page);
        QVERIFY(TestEnv::waitUntil([&] { return !openMessageTexts().isEmpty(); }));
        if (!cut) {
            QCOMPARE(openMessageTexts(), QStringList{QStringLiteral("AI豆不足")});
            QVERIFY(page->summarizing()); // until the message is confirmed
            // a stop confirmed meanwhile: the toast closes when the run ends on the error
            page->askStop();
            QVERIFY(TestEnv::waitUntil([&] { return openMessageTexts().size() == 2; }));
            answerDialog(1);
            QVERIFY(TestEnv::waitUntil([&] { return openToastTexts().contains(QStringLiteral("正在停止生成...")); }));
            answerDialog(1);
        } else {
            QCOMPARE(openMessageTexts(), QStringList{QStringLiteral("生成中断，请稍后重试")});
        }
        // wait() only notices a signal that comes after it is called, so the count is looked at
        // first in case the run has already ended.
        QVERIFY(ended->count() > 0 || ended->wait(10000));
        QVERIFY(!page->summarizing());
        QVERIFY(!openToastTexts().contains(QStringLiteral("正在停止生成...")));
        QVERIFY(page->restartButton()->isVisible());
    }

    void restartAsksFirst()
    {
        saveSummary(QStringLiteral("word-notes"), QStringLiteral("old"));
        auto *page = openSummary(record(QStringLiteral("Knowledge is power."), QStringLiteral("译文：知识就是力量。")));
        QVERIFY(TestEnv::waitUntil([&] { return page->summaryText() == QStringLiteral("old"); }));
        page->restartButton()->click();
        QVERIFY(waitDialog());
        QCOMPARE(openMessageTexts(),
                 QStringList{QStringLiteral("重新单词笔记将会再次消耗AI豆,并且删除以前的分析好的内容，是否继续")});
        answerDialog(1);
        QVERIFY(TestEnv::waitUntil([&] { return !standin().requestsTo("/summary").isEmpty(); }));
        // The saved summary "old" does not prevent the new run, and what is sent is the record's
        // text, not its title or the earlier summary.
        QCOMPARE(summaryBodies().last()["texttosummary"], Json("译文：知识就是力量。"));
    }

    void screenshots()
    {
        const auto record1 = Screenshots::saveLightDark(QStringLiteral("study_record"), [this]() {
            auto *page = open(
                new Tovik_AudioPlayer(api.get(), QStringLiteral("SPOTTING"),
                                      record(QStringLiteral("A journey of a thousand miles begins with a single step."),
                                             QStringLiteral("译文：千里之行，始于足下。"))));
            QSignalSpy loaded(page, &Tovik_AudioPlayer::flowsLoaded);
            loaded.wait(10000);
            // Releasing the navigator hands it to the caller, so it outlives this function and nav
            // is left empty. The flows were waited for first so that the category buttons are in
            // the picture.
            return std::unique_ptr<QWidget>(nav.release());
        });
        QVERIFY(!record1.light.isNull() && !record1.dark.isNull());
        const auto record2 = Screenshots::saveLightDark(QStringLiteral("study_record_page"), [this]() {
            open(new Tovik_Spotting_study_history(
                record(QStringLiteral("serendipity"), QStringLiteral("译文：意外发现珍奇事物的本领")),
                QStringLiteral("SPOTTING")));
            return std::unique_ptr<QWidget>(nav.release());
        });
        QVERIFY(!record2.light.isNull());
        // Saved before the page opens, so the picture shows finished texts and not a run in
        // progress. The sample has a heading, a list, bold, italics and a formula, so that each
        // kind of markdown appears.
        saveSummary(QStringLiteral("word-notes"),
                    QStringLiteral("## 学习总结\n\n- **serendipity**：意外发现珍奇事物的本领\n- 例句：*Finding this "
                                   "book was pure serendipity.*\n\n公式示例：$E = mc^2$"),
                    QStringLiteral("## Study summary\n\n- **serendipity**: the knack of finding valuable things by "
                                   "chance"));
        const auto summary = Screenshots::saveLightDark(
            QStringLiteral("study_summary"),
            [this]() {
                openSummary(record(QStringLiteral("09:30:00 时长6秒"), QStringLiteral("译文：x")));
                return std::unique_ptr<QWidget>(nav.release());
            },
            [](QWidget *w) {
                // The widget handed in is the navigator, so the page is looked up beneath it. The
                // picture has to wait for the translation and for whatever the markdown view is
                // still loading.
                auto *page = w->findChild<Tovik_Summary *>();
                TestEnv::waitUntil([&] { return page->translationPane()->isVisible(); });
                TestEnv::waitUntil([&] { return !page->summaryView()->hasPendingResources(); });
                QTest::qWait(300);
            });
        QVERIFY(!summary.light.isNull());
    }
};

QTEST_MAIN(TestStudyRecord)
#include "tst_study_record.moc"
