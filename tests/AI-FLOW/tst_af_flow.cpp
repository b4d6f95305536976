// The flow manager: the first load in order, the tabs (templates only for back-office users), the cards, the name
// clash check (exact, case-sensitive) for add, template, import and copy, import refusing a file the diagram reader
// cannot read and sending a readable one unchanged, copy, delete, and the designer's answer reloading the list.
#include "AI-FLOW/af_flow.h"
#include "AI-FLOW/af_flow_design.h"
#include "AI-FLOW/af_workspace_page.h"
#include "AI-FLOW/qx_diagram/src/diagram_document.h"
#include "common/qx_file_picker.h"
#include "common/qx_icon_button.h"
#include "common/qx_load_failure.h"
#include "common/qx_toast.h"
#include "shell/app_localizations.h"
#include "shell/navigator.h"
#include "state/root_state.h"
#include "support/client_fixture.h"
#include "support/console_capture.h"
#include "support/screenshots.h"
#include "support/test_env.h"
#include "support/ui_helpers.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {
// Texts of the toasts open right now, in the order openToasts() gives them. With none open the
// list is empty, so a caller can poll it until a toast appears.
QStringList toastTexts()
{
    QStringList out;
    for (QX_Toast *t : QX_Toast::openToasts())
        out << t->text();
    return out;
}

// Types a name into the open input dialog and confirms it.
void enterName(const QString &name)
{
    // QVERIFY leaves only this helper when no dialog opens. The calling test runs on and fails at
    // its own next check.
    QVERIFY(waitDialog());
    answerDialog(1, name);
}

// Text standing in the top dialog's input field. It is empty both when no dialog is open and when
// the dialog has no such field, so it can be polled while one dialog gives way to the next.
QString inputStart()
{
    QX_OverlayDialog *d = topDialog();
    auto *field = d ? d->findChild<QLineEdit *>(QStringLiteral("inputField")) : nullptr;
    return field ? field->text() : QString();
}

// Title of the top dialog, with the same empty result as inputStart() when there is nothing to
// read.
QString inputTitle()
{
    QX_OverlayDialog *d = topDialog();
    auto *title = d ? d->findChild<QLabel *>(QStringLiteral("messageTitle")) : nullptr;
    return title ? title->text() : QString();
}
} // namespace

class TestAfFlow : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        TestEnv::init();
        AppLocalizations::activate(QStringLiteral("en"));
        client = std::make_unique<ClientFixture>();
        // A copy by value, taken before any test runs. Tests change the service's table, never
        // this copy, so it serves both to restore the table and as the expected values in
        // comparisons.
        seeded = client->standin().table("flows");
    }
    // Undoes what the last test changed: rows added to or cut from the table, and the flag that
    // templatesOfferedWithoutTheTemplateTab() turns off.
    void init()
    {
        client->standin().table("flows") = seeded;
        api()->isBackendUser = true;
    }
    // Runs after a failed test too, so a dialog left open by an early return does not reach the
    // next test. Dialogs and toasts go first, then the navigator, then the shared store.
    void cleanup()
    {
        dismissDialogs();
        for (QX_Toast *t : QX_Toast::openToasts())
            t->close();
        nav.reset();
        rootStore().reset();
        // Drops answers a test queued but the picker never took, as in
        // closedDialogsEndTheAction(), so that the next test's import does not get them.
        QX_FilePicker::setTestAnswers({});
        // Objects given to deleteLater() are destroyed here, before the next test builds its page,
        // rather than at some later turn of the event loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    void cleanupTestCase() { client.reset(); }

    void firstLoadInOrder();
    void failureLineStandsUnderTheRule_data();
    void failureLineStandsUnderTheRule();
    void seededFlowsAreDiagrams();
    void tabsAndCards();
    void templatesOfferedWithoutTheTemplateTab();
    void cardWidth_data();
    void cardWidth();
    void addOpensTheDesigner();
    void closedDialogsEndTheAction_data();
    void closedDialogsEndTheAction();
    void nameClash_data();
    void nameClash();
    void importSendsTheFileUnchanged_data();
    void importSendsTheFileUnchanged();
    void importRefusesABrokenFile_data();
    void importRefusesABrokenFile();
    void importRefusesWhatIsNotAFile_data();
    void importRefusesWhatIsNotAFile();
    void copyMakesAPrivateFlow();
    void deleteAsksAndReports_data();
    void deleteAsksAndReports();
    void whatGoesBackIsTheFlowsOwnText();
    void templateOpensReadOnly();
    void failureShowsAndRetryRecovers_data();
    void failureShowsAndRetryRecovers();
    void longListBuildsOnlyWhatIsNearTheView();
    void reloadKeepsTheScrollPosition();
    void nullRowsAreLeftOut();
    void screenshots();

private:
    // The fixture keeps ownership; the pointer is good until cleanupTestCase() resets the client.
    Tovik_API *api() { return client->api.get(); }
    // Shows a new flow page in a new navigator and returns once its first load has ended, well or
    // badly. Whatever should shape that load (table rows, a failure to come, the user flag, the
    // language) must be set before the call.
    AIFlow_Flowmanager *openPage(int width = 1280)
    {
        nav = std::make_unique<Navigator>(new QWidget);
        nav->resize(width, 800);
        nav->show();
        auto *page = new AIFlow_Flowmanager(api());
        nav->pushDetached(page);
        // QVERIFY contains a plain return, which does not compile in a function returning a
        // pointer, hence the lambda. When the wait fails the test is marked failed, but the page
        // is still returned and the caller goes on.
        [&] { QVERIFY(TestEnv::waitUntil([&] { return nav->top() == page && !page->isBusy(); })); }();
        // Lets posted layout and paint events run, so that callers can read sizes and positions
        // straight away.
        QCoreApplication::processEvents();
        return page;
    }
    // Waits for a designer to become the top page and returns it. After a timeout the last cast
    // has left d null, so callers check the result before using it.
    AIFlowDesignHomepage *designer()
    {
        AIFlowDesignHomepage *d = nullptr;
        TestEnv::waitUntil([&] { return (d = qobject_cast<AIFlowDesignHomepage *>(nav->top())) != nullptr; });
        return d;
    }
    // Closes the designer on top with a result.
    void closeDesigner(bool changed)
    {
        AIFlowDesignHomepage *d = designer();
        QVERIFY(d);
        // The value popped is the designer's answer to the flow page: true makes the page load its
        // list again, false leaves the list alone.
        nav->pop(changed, d);
    }
    QString writeFile(const QByteArray &bytes)
    {
        // The counter gives each file a name of its own, as the folder is shared by all the tests
        // and data rows of the run.
        const QString path = dir.filePath(QStringLiteral("import-%1.flow").arg(++files));
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            return {};
        // The bytes are written as they are, since the file is not opened in text mode. The file
        // is closed when f goes out of scope, so the whole content is on disk before the caller
        // uses the path.
        f.write(bytes);
        return path;
    }

    std::unique_ptr<ClientFixture> client;
    // Replaced by openPage(), reset in cleanup(), and given away in screenshots().
    std::unique_ptr<Navigator> nav;
    // Removed with its files when the test object is destroyed.
    QTemporaryDir dir;
    int files = 0;
    // The first rows are, in order, the user's own flow 会议纪要, the published flow 翻译助手 and a
    // template. Tests rely on these places: the first two are cards 0 and 1 of the user's list.
    Json seeded;
};

void TestAfFlow::firstLoadInOrder()
{
    Standin &s = client->standin();
    s.clearLog();
    // An expected message that never comes fails the test, so these two lines also check that both
    // lists report success. They must stand before openPage(), which starts the load.
    QTest::ignoreMessage(QtInfoMsg, "get flowlist successfully");
    QTest::ignoreMessage(QtInfoMsg, "get flow template successfully");
    openPage();
    // the lists show first; the model list is asked for after them
    QVERIFY(TestEnv::waitUntil([&] {
        for (const LoggedRequest &r : s.log())
            if (r.path.contains(QLatin1String("model")))
                return true;
        return false;
    }));
    // Each list request is noted with its type, so the user's own list becomes "/flowlist:" and
    // the templates "/flowlist:SHARED". Other requests are skipped, but a second list or model
    // request would add an entry and fail the comparison.
    QStringList order;
    for (const LoggedRequest &r : s.log())
        if (r.path == QLatin1String("/flowlist"))
            order << r.path + QLatin1Char(':') + r.param(QStringLiteral("flowtype"));
        else if (r.path.contains(QLatin1String("model")))
            order << QStringLiteral("models");
    QCOMPARE(order, (QStringList{"/flowlist:", "/flowlist:SHARED", "models"}));
}

void TestAfFlow::failureLineStandsUnderTheRule_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("reason");
    // Twelve spaces, each replaced by a phrase of 57 characters, give 684 characters. Spaces
    // inside the inserted phrase are not replaced again.
    const QString longReason =
        QString(12, QLatin1Char(' '))
            .replace(QLatin1Char(' '), QStringLiteral("the service refused the request for a reason of its own, "));
    QTest::newRow("narrow, long reason") << 520 << longReason;
    QTest::newRow("768, long reason") << 768 << longReason;
    QTest::newRow("wide, long reason") << 1900 << longReason;
    QTest::newRow("narrow, short reason") << 520 << QStringLiteral("refused");
    QTest::newRow("wide, short reason") << 1900 << QStringLiteral("refused");
}

// The failure line and its retry stand within the header's rule, also when a long reason wraps, and are centred on
// the header's column (not on a pane wider than the column, whose header keeps to the left).
void TestAfFlow::failureLineStandsUnderTheRule()
{
    QFETCH(int, width);
    QFETCH(QString, reason);
    // The frame is tested by itself, without a flow page or a navigator, so the width given here
    // is the exact width of the pane.
    AIFlowWorkspacePage page(QStringLiteral("Workflow"));
    page.resize(width, 700);
    page.show();
    page.setFailure(reason);
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QCoreApplication::processEvents();
    auto *rule = page.findChild<QWidget *>(QStringLiteral("workspaceRule"));
    QVERIFY(rule);
    // The rule, the label and the button can have different parents. Mapping all three to the page
    // gives coordinates that can be compared.
    const QRect ruleRect(rule->mapTo(&page, QPoint(0, 0)), rule->size());
    QX_LoadFailure *failure = page.loadFailure();
    auto *label = failure->findChild<QLabel *>(QStringLiteral("loadFailureText"));
    const QRect line(label->mapTo(&page, QPoint(0, 0)), label->size());
    const QRect retry(failure->retryButton()->mapTo(&page, QPoint(0, 0)), failure->retryButton()->size());
    // The measured edges go into the failure message, since a bare failed comparison would not
    // tell which side is out.
    const QString where = QStringLiteral("rule %1..%2, line %3..%4, retry %5..%6")
                              .arg(ruleRect.left())
                              .arg(ruleRect.right())
                              .arg(line.left())
                              .arg(line.right())
                              .arg(retry.left())
                              .arg(retry.right());
    QVERIFY2(line.left() >= ruleRect.left() && retry.right() <= ruleRect.right(), qPrintable(where));
    // the whole text is shown: a wrapped label is tall enough for its lines
    QVERIFY(label->height() >= label->heightForWidth(label->width()));
    // The line and the button are centred as one group. With a rule from 20 to 499 the centre is
    // 259; a group from 60 to 461 has its middle at 260 and passes. The two pixels allowed take up
    // the rounding of the halved widths.
    const int middle = (line.left() + retry.right()) / 2;
    QVERIFY2(qAbs(middle - ruleRect.center().x()) <= 2, qPrintable(where));
    // The row's tag is part of the name, so the five rows do not overwrite each other's pictures.
    Screenshots::saveLightDark(&page, QStringLiteral("af_workspace_failure_") + QTest::currentDataTag());
}

void TestAfFlow::failureShowsAndRetryRecovers_data()
{
    // The failure mode travels as an int and is cast back in the test, so the enum needs no
    // registration as a meta type.
    QTest::addColumn<int>("mode");
    QTest::newRow("not JSON") << int(FailMode::PlainText);
    QTest::newRow("status 500") << int(FailMode::Status500);
    QTest::newRow("deep nesting") << int(FailMode::DeepNesting);
}

void TestAfFlow::failureShowsAndRetryRecovers()
{
    // a list that could not be loaded says so where the cards would be, and a retry brings the list
    QFETCH(int, mode);
    // Armed before the page opens, because the first /flowlist request is sent during openPage().
    // That first request is the one for the user's own list.
    client->standin().failNext(QStringLiteral("/flowlist"), FailMode(mode));
    AIFlow_Flowmanager *page = openPage();
    QVERIFY(page->frame()->isFailed());
    QX_LoadFailure *failure = page->frame()->loadFailure();
    QVERIFY(failure->isVisible());
    QVERIFY(failure->text().startsWith(zhEn("加载失败：", "Loading failed: ")));
    // The text must be longer than its prefix: a failure with no reason after the colon does not
    // pass.
    QVERIFY(failure->text().size() > zhEn("加载失败：", "Loading failed: ").size());
    failure->retryButton()->click();
    // Both conditions are needed, as the cards are read right after: the failure must be gone and
    // the new load must have ended.
    QVERIFY(TestEnv::waitUntil([&] { return !page->frame()->isFailed() && !page->isBusy(); }));
    QVERIFY(!page->frame()->cards().isEmpty());
}

// A reload of the list on screen (here after a delete) keeps the place the user scrolled to, as far as the rows
// still reach (a shorter list: its end); the list of the other tab starts at its top.
void TestAfFlow::reloadKeepsTheScrollPosition()
{
    Standin &s = client->standin();
    // A reference into the service's own table, so later changes to it are what the next reload
    // brings.
    Json &flows = s.table("flows");
    for (int i = 0; i < 80; ++i) {
        Json flow = seeded.at(0);
        // Call ids must differ, because the test later finds the card to delete by its id.
        flow["callid"] = "scroll-" + std::to_string(i);
        flow["name"] = "Flow " + std::to_string(i);
        flows.push_back(flow);
    }
    AIFlow_Flowmanager *page = openPage();
    QScrollBar *bar = page->frame()->scrollArea()->verticalScrollBar();
    // The user's list now has 82 cards of 220 pixels. Four to a row that is 21 rows, about 4600
    // pixels, well over 2000 even after taking off the 800 pixels of the window. The range is
    // known only once the layout has run, hence the wait.
    QVERIFY(TestEnv::waitUntil([&] { return bar->maximum() > 2000; }));
    bar->setValue(bar->maximum() / 2);
    const int at = bar->value();
    // a card in the middle of the view
    const auto cardInView = [&]() -> QWidget * {
        const QWidget *view = page->frame()->scrollArea()->viewport();
        const int middle = view->height() / 2;
        for (QWidget *card : page->frame()->cards()) {
            const QRect shown(card->mapTo(view, QPoint()), card->size());
            if (shown.top() <= middle && shown.bottom() >= middle)
                return card;
        }
        return nullptr;
    };
    // Deletes through the card's own button and the question that follows. The second argument is
    // the page's total of reloads so far, not the number this delete adds, so the calls pass 1 and
    // then 2.
    const auto deleteCard = [&](QWidget *card, int reloads) {
        QVERIFY(card);
        card->findChild<QX_IconButton *>(QStringLiteral("flowDelete"))->onTap();
        QVERIFY(waitDialog());
        answerDialog(1);
        QVERIFY(TestEnv::waitUntil([&] { return page->reloads() == reloads; }));
        QCoreApplication::processEvents();
    };
    deleteCard(cardInView(), 1);
    // With 81 cards left there are still 21 rows of four, so the range does not shrink and the
    // place must be kept exactly.
    QCOMPARE(bar->value(), at);
    QVERIFY(cardInView()); // the rows there are built

    // most rows gone meanwhile (all but the first 20 and the one deleted now): the view stands at the end of what is
    // left
    QWidget *doomed = cardInView();
    QVERIFY(doomed);
    // Copied out before the delete, since the card may be gone after the reload.
    const std::string doomedId = doomed->property("callid").toString().toStdString();
    // The service drops most rows behind the page's back. The card to be deleted must stay in the
    // table, or the delete would ask for a flow the service no longer has.
    Json left = Json::array();
    for (size_t i = 0; i < flows.size(); ++i)
        if (i < 20 || flows[i].value("callid", std::string()) == doomedId)
            left.push_back(flows[i]);
    flows = left;
    deleteCard(doomed, 2);
    // About twenty flows remain, five rows of four or some 1100 pixels. That is still taller than
    // the window, so the bar has a range, but one that ends above the old place.
    QVERIFY(bar->maximum() > 0 && bar->maximum() < at);
    QCOMPARE(bar->value(), bar->maximum());

    // another tab: its list from the top, and so the first one again
    page->chooseList(QStringLiteral("SHARED"));
    QVERIFY(TestEnv::waitUntil([&] { return !page->isBusy(); }));
    QCOMPARE(bar->value(), 0);
    bar->setValue(bar->maximum());
    page->chooseList(QString());
    QVERIFY(TestEnv::waitUntil([&] { return !page->isBusy(); }));
    QCOMPARE(bar->value(), 0);
}

void TestAfFlow::longListBuildsOnlyWhatIsNearTheView()
{
    // many rows: the first ones show at once, the view scrolls to the last one, and the cards built stay a few
    // screens' worth wherever the view is
    Standin &s = client->standin();
    // Put at the front of the table with an empty list of elements. Its name is the one the first
    // card's tooltip is compared with below.
    Json small = seeded.at(1);
    small["content"] = R"({"elements":[]})";
    s.table("flows").insert(s.table("flows").begin(), small);
    const int rows = 20000;
    // The count must be set before the request that uses it, which openPage() sends.
    s.manyRowsCount = rows;
    s.failNext(QStringLiteral("/flowlist"), FailMode::ManyRows);
    AIFlow_Flowmanager *page = openPage();
    // All the rows are held as data; the limit checked below is on the card widgets only.
    QCOMPARE(int(api()->flowList.size()), rows);
    // Row numbers of the cards that exist now. The checks below take the first and last entries as
    // the lowest and highest row, so cards() has to be in list order.
    const auto indexes = [page]() {
        QList<int> out;
        for (QWidget *card : page->frame()->cards())
            out << card->property("cardIndex").toInt();
        return out;
    };
    QList<int> built = indexes();
    // A hundred is a loose upper limit. Building a widget for each of the 20000 rows is what it
    // rules out.
    QVERIFY(!built.isEmpty() && built.size() < 100);
    QCOMPARE(built.first(), 0);
    QWidget *first = page->frame()->cards().first();
    QVERIFY(first->isVisible());
    QCOMPARE(first->findChild<QLabel *>(QStringLiteral("flowName"))->toolTip(), QStringLiteral("翻译助手"));
    // the rows below the view are built as well, a row at a time, before they are scrolled to
    const int viewBottom = page->frame()->scrollArea()->viewport()->height();
    QVERIFY(TestEnv::waitUntil([&] {
        for (QWidget *card : page->frame()->cards())
            if (card->y() >= viewBottom)
                return true;
        return false;
    }));
    QVERIFY(page->frame()->cards().size() < 100);
    QScrollBar *bar = page->frame()->scrollArea()->verticalScrollBar();
    QVERIFY(bar->maximum() > 0);
    bar->setValue(bar->maximum());
    // The cards at the new place are built from events that the scrolling posts, so these must run
    // before the cards are read again.
    QCoreApplication::processEvents();
    built = indexes();
    QVERIFY(!built.isEmpty() && built.size() < 100);
    // Rows count from 0, so the last of 20000 is 19999.
    QCOMPARE(built.last(), rows - 1);
    // the last card lies within the view, and its buttons work as on any card
    QWidget *last = page->frame()->cards().last();
    const QRect inView(last->mapTo(page->frame()->scrollArea()->viewport(), QPoint()), last->size());
    // The card must lie inside the view as a whole. A scroll range worked out too short would cut
    // off its lower edge.
    QVERIFY(page->frame()->scrollArea()->viewport()->rect().contains(inView));
    last->findChild<QX_IconButton *>(QStringLiteral("flowEdit"))->onTap();
    AIFlowDesignHomepage *d = designer();
    QVERIFY(d);
    // Closing with false avoids a further reload, as the prepared answer was meant for the first
    // request.
    closeDesigner(false);
}

void TestAfFlow::nullRowsAreLeftOut()
{
    // a row that is not an object is left out with a console line; the other rows show
    client->standin().failNext(QStringLiteral("/flowlist"), FailMode::NullRows);
    // The message must come, with this number of rows, or the test fails.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("left out 2 rows that are not objects")));
    AIFlow_Flowmanager *page = openPage();
    QVERIFY(!page->frame()->isFailed());
    QCOMPARE(page->frame()->cards().size(), 2);
    QCOMPARE(api()->flowList.size(), qsizetype(2));
    // The second card must carry the second flow's id. This would show a card whose place had
    // slipped against its flow because the left out rows were still counted.
    QCOMPARE(page->frame()->cards()[1]->property("callid").toString(),
             QString::fromStdString(seeded.at(1)["callid"].get<std::string>()));
}

void TestAfFlow::seededFlowsAreDiagrams()
{
    // the service's flows hold diagram documents: the input component, then the output component, then the rest;
    // every link leads to an element of the document and carries its mapping
    qsizetype largest = 0;
    for (const Json &flow : seeded) {
        // The content member is a string that holds JSON text of its own. It is read here with the
        // same diagram reader that an import uses.
        const DocumentRead read = readDocumentElements(QByteArray::fromStdString(flow["content"].get<std::string>()));
        // The message is guarded because it may be evaluated when there is no error to describe.
        QVERIFY2(!read.error, qPrintable(read.error ? read.error->toString() : QString()));
        // Must come before the two elements are read by index.
        QVERIFY(read.elements.size() >= 2);
        largest = std::max(largest, read.elements.size());
        QCOMPARE(read.elements[0]->data["type"], "FLOWINPUT");
        QCOMPARE(read.elements[1]->data["type"], "FLOWOUTPUT");
        QVERIFY(!read.elements[0]->next.isEmpty());
        for (const ElementPtr &e : read.elements) {
            // One mapping entry for each outgoing link, so an element without links has an empty
            // list.
            QCOMPARE(e->data["OutputMapValue"].size(), size_t(e->next.size()));
            for (const ConnectionParams &c : e->next)
                QVERIFY(std::any_of(read.elements.cbegin(), read.elements.cend(),
                                    [&c](const ElementPtr &t) { return t->id == c.elementId; }));
        }
    }
    QVERIFY(largest > 2); // at least one flow is more than its input and output
}

void TestAfFlow::tabsAndCards()
{
    // Cleared before the page opens, so that the count of picture requests below covers the whole
    // load.
    client->standin().clearLog();
    AIFlow_Flowmanager *page = openPage();
    QCOMPARE(page->frame()->cards().size(), 2);
    QStringList badges;
    for (QWidget *card : page->frame()->cards()) {
        auto *badge = card->findChild<QLabel *>(QStringLiteral("flowBadge"));
        // A card without a badge adds an empty text rather than nothing, which keeps the list in
        // step with the cards: the first flow has none, the second is published.
        badges << (badge ? badge->text() : QString());
        QCOMPARE(card->height(), 220);
        for (const char *name : {"flowDelete", "flowEdit", "flowCopy"})
            QVERIFY(card->findChild<QX_IconButton *>(QLatin1String(name)));
        QVERIFY(card->findChild<QWidget *>(QStringLiteral("flowThumb")));
    }
    QCOMPARE(badges, (QStringList{"", "Published"}));
    // every card shows the service's one flow picture, loaded once for the pane
    QVERIFY(TestEnv::waitUntil([&] { return !page->thumbnail().isNull(); }));
    // Two cards show the picture, yet it is asked for once. A request for each card would give 2
    // here.
    QCOMPARE(client->standin().requestsTo(QStringLiteral("/tmp/flowthumb.png")).size(), 1);
    for (QWidget *card : page->frame()->cards()) {
        auto *thumb = card->findChild<QLabel *>(QStringLiteral("flowThumb"));
        QCOMPARE(thumb->height(), 130);
        QVERIFY(!thumb->pixmap().isNull());
    }
    for (const char *name : {"addFlowFromTemplate", "addFlow", "importFlow"})
        QVERIFY(page->findChild<QPushButton *>(QLatin1String(name))->isVisible());
    auto *templates = page->findChild<QPushButton *>(QStringLiteral("templateFlowsTab"));
    QVERIFY(templates->isVisible());
    // From here the log holds only what the tab switch sends.
    client->standin().clearLog();
    templates->click();
    QCOMPARE(page->listType(), QStringLiteral("SHARED"));
    // Read without waiting: both lists came with the first load, so the switch takes effect within
    // the click.
    QCOMPARE(page->frame()->cards().size(), 1);
    QWidget *card = page->frame()->cards()[0];
    QVERIFY(card->findChild<QX_IconButton *>(QStringLiteral("flowView")));
    QVERIFY(!card->findChild<QX_IconButton *>(QStringLiteral("flowDelete")));
    QVERIFY(!card->findChild<QLabel *>(QStringLiteral("flowBadge")));
    for (const char *name : {"addFlowFromTemplate", "addFlow", "importFlow"})
        QVERIFY(!page->findChild<QPushButton *>(QLatin1String(name))->isVisible());
    QVERIFY(client->standin().requestsTo(QStringLiteral("/flowlist")).isEmpty()); // switching sends nothing
}

void TestAfFlow::templatesOfferedWithoutTheTemplateTab()
{
    // A user who is not of the back office loses the tab but is still offered the templates when
    // adding a flow.
    api()->isBackendUser = false;
    AIFlow_Flowmanager *page = openPage();
    QVERIFY(!page->findChild<QPushButton *>(QStringLiteral("templateFlowsTab"))->isVisible());
    page->findChild<QPushButton *>(QStringLiteral("addFlowFromTemplate"))->click();
    QVERIFY(waitDialog());
    QStringList offered;
    for (QPushButton *b : topDialog()->findChildren<QPushButton *>(QStringLiteral("option")))
        offered << b->text();
    QCOMPARE(offered, QStringList{"模板：摘要"});
    topDialog()->findChildren<QPushButton *>(QStringLiteral("option"))[0]->click();
    // The name dialog follows the list of templates, so its field is polled. The proposed name is
    // the template's name with a 1 after it.
    QVERIFY(TestEnv::waitUntil([] { return inputStart() == QStringLiteral("模板：摘要1"); }));
    QCOMPARE(inputTitle(), QStringLiteral("Enter FLOW Name"));
    answerDialog(1, QStringLiteral("From template"));
    AIFlowDesignHomepage *d = designer();
    QVERIFY(d);
    QVERIFY(d->editable());
    QVERIFY(d->args().isnew);
    QCOMPARE(d->args().name, QStringLiteral("From template"));
    // Only the template's content is taken over. The empty call id, alias and type checked next
    // make this a new flow, not a change to the template.
    QCOMPARE(d->args().content, QString::fromStdString(seeded[2]["content"].get<std::string>()));
    QVERIFY(d->args().callid.isEmpty() && d->args().flowalias.isEmpty() && d->args().flowtype.isEmpty());
}

void TestAfFlow::cardWidth_data()
{
    QTest::addColumn<int>("pane");
    QTest::addColumn<int>("card");
    // At 1280 the width is 1280 / 4 - 32 = 288, and at 1000 it is 250 - 32 = 218. One pixel above
    // 1280 another rule applies and the card grows to 312.
    QTest::newRow("wide") << 1281 << 312;
    QTest::newRow("1280: a quarter less 32") << 1280 << 288;
    QTest::newRow("1000: a quarter less 32") << 1000 << 218;
    // narrower panes: fewer columns rather than cards too narrow for a name (three, two, one)
    QTest::newRow("835 (window 1100): three") << 835 << 241;
    QTest::newRow("503 (window 768): two") << 503 << 203;
    QTest::newRow("400: one") << 400 << 320;
    // A pane of 400 gives a card 80 pixels narrower. Taking as much from 60 would go below zero,
    // so the result is held at 0.
    QTest::newRow("tiny") << 60 << 0;
}

void TestAfFlow::cardWidth()
{
    QFETCH(int, pane);
    QFETCH(int, card);
    // The width depends on the pane alone and is asked of the class, so no page is opened.
    QCOMPARE(AIFlow_Flowmanager::cardWidth(pane), card);
}

void TestAfFlow::addOpensTheDesigner()
{
    Standin &s = client->standin();
    AIFlow_Flowmanager *page = openPage();
    page->findChild<QPushButton *>(QStringLiteral("addFlow"))->click();
    QVERIFY(waitDialog());
    QCOMPARE(inputTitle(), QStringLiteral("Enter FLOW Name"));
    QCOMPARE(inputStart(), QStringLiteral("FLOW"));
    answerDialog(1, QStringLiteral("New one"));
    AIFlowDesignHomepage *d = designer();
    QVERIFY(d && d->editable() && d->args().isnew);
    QCOMPARE(d->args().name, QStringLiteral("New one"));
    s.clearLog();
    closeDesigner(true);
    QVERIFY(TestEnv::waitUntil([&] { return page->reloads() == 1; }));
    // A reload asks for the list on screen only, one request, where the first load sends two.
    QCOMPARE(s.requestsTo(QStringLiteral("/flowlist")).size(), 1);
    // a designer that closes with false reloads nothing
    page->frame()->cards()[0]->findChild<QX_IconButton *>(QStringLiteral("flowEdit"))->onTap();
    d = designer();
    QCOMPARE(d->args().callid, QString::fromStdString(seeded[0]["callid"].get<std::string>()));
    QVERIFY(!d->args().isnew && d->editable());
    closeDesigner(false);
    // Nothing marks a reload that does not happen, so a wrong one is given 50 ms to show before
    // the count is checked.
    QTest::qWait(50);
    QCOMPARE(page->reloads(), 1);
}

void TestAfFlow::closedDialogsEndTheAction_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("tapOutside");
    QTest::newRow("add, cancel") << "addFlow" << false;
    QTest::newRow("add, tap outside") << "addFlow" << true;
    QTest::newRow("template, tap outside") << "addFlowFromTemplate" << true;
    QTest::newRow("import, cancel") << "importFlow" << false;
}

void TestAfFlow::closedDialogsEndTheAction()
{
    QFETCH(QString, button);
    QFETCH(bool, tapOutside);
    AIFlow_Flowmanager *page = openPage();
    client->standin().clearLog();
    // One answer, with no file in it, stands for a picker closed without a choice. If the picker
    // were opened it would use this answer up, so the 1 left at the end proves that it was not.
    QX_FilePicker::setTestAnswers({{}});
    page->findChild<QPushButton *>(button)->click();
    QVERIFY(waitDialog());
    if (tapOutside)
        QTest::mouseClick(topDialog(), Qt::LeftButton, {}, QPoint(3, 3));
    else
        answerDialog(0);
    // Time for a wrong next step, such as another dialog, the designer or a request, to show
    // itself.
    QTest::qWait(100);
    QVERIFY(!topDialog());
    QVERIFY(!qobject_cast<AIFlowDesignHomepage *>(nav->top()));
    QCOMPARE(QX_FilePicker::testAnswersLeft(), 1); // no file was asked for
    QVERIFY(client->standin().requestsTo(QStringLiteral("/updateflow")).isEmpty());
}

void TestAfFlow::nameClash_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("clash");
    // The same two names are tried through each action. 会议纪要 is the name of the first seeded flow,
    // so it clashes everywhere.
    for (const char *action : {"add", "import", "copy"}) {
        QTest::addRow("%s exact", action) << action << "会议纪要" << true;
        QTest::addRow("%s other", action) << action << "Another" << false;
    }
    QTest::newRow("case differs") << "add"
                                  << "flow one" << false;
    QTest::newRow("case same") << "add"
                               << "Flow One" << true;
}

void TestAfFlow::nameClash()
{
    QFETCH(QString, action);
    QFETCH(QString, name);
    QFETCH(bool, clash);
    // A copy of the first flow under a Latin name, for the rows that differ in case only. It has
    // to be in the table before the page loads its list, and it gets a call id of its own.
    client->standin().table("flows").push_back(seeded[0]);
    client->standin().table("flows").back()["name"] = "Flow One";
    client->standin().table("flows").back()["callid"] = "c-flow-one";
    AIFlow_Flowmanager *page = openPage();
    if (action == QLatin1String("add"))
        page->findChild<QPushButton *>(QStringLiteral("addFlow"))->click();
    else if (action == QLatin1String("import"))
        page->findChild<QPushButton *>(QStringLiteral("importFlow"))->click();
    else
        page->frame()->cards()[1]->findChild<QX_IconButton *>(QStringLiteral("flowCopy"))->onTap();
    client->standin().clearLog();
    QX_FilePicker::setTestAnswers({{}}); // an import that gets past the check is cancelled at the picker
    enterName(name);
    if (clash) {
        QVERIFY(TestEnv::waitUntil(
            [] { return openMessageTexts() == QStringList{"FLOW name already exists, please re-enter"}; }));
        // The message only informs, so it has no Cancel button.
        QVERIFY(!dialogText().contains(QLatin1String("Cancel")));
        answerDialog(1);
        QVERIFY(client->standin().requestsTo(QStringLiteral("/updateflow")).isEmpty());
        QVERIFY(!qobject_cast<AIFlowDesignHomepage *>(nav->top()));
        return;
    }
    if (action == QLatin1String("add")) {
        QVERIFY(designer());
        closeDesigner(false);
    } else if (action == QLatin1String("copy")) {
        // A copy needs nothing more than the name: it is saved at once and the list is loaded
        // again.
        QVERIFY(TestEnv::waitUntil([&] { return page->reloads() == 1; }));
    } else {
        // The import has passed the name check when it asks for a file. Its empty answer then ends
        // the action.
        QVERIFY(TestEnv::waitUntil([] { return QX_FilePicker::lastRequest().title == "Select File to Import"; }));
    }
    QVERIFY(openMessageTexts().isEmpty());
}

void TestAfFlow::importSendsTheFileUnchanged_data()
{
    QFile sample(QFINDTESTDATA("AI-FLOW/qx_diagram/sample.flow"));
    QVERIFY(sample.open(QIODevice::ReadOnly));
    const QByteArray text = sample.readAll();
    QTest::addColumn<QByteArray>("bytes");
    // the file's own layout, whitespace, line ends and a byte order mark reach the service as they are
    QTest::newRow("trailing whitespace") << text + "\n\n  ";
    // The replacement works on a copy of the text, so the last row still starts from the sample as
    // it is on disk.
    QTest::newRow("byte order mark, CRLF") << QByteArray("\xEF\xBB\xBF") + QByteArray(text).replace("\n", "\r\n");
    // Parsed and written again without line breaks. An import that did the same to the other files
    // would change their bytes and fail the comparison.
    QTest::newRow("compact") << QByteArray::fromStdString(Json::parse(text.toStdString()).dump());
}

void TestAfFlow::importSendsTheFileUnchanged()
{
    QFETCH(QByteArray, bytes);
    const QString path = writeFile(bytes);
    // Made before the page opens, so that it covers the whole import. It must live until the
    // console text is checked at the end.
    const ConsoleCapture console;
    AIFlow_Flowmanager *page = openPage();
    page->findChild<QPushButton *>(QStringLiteral("importFlow"))->click();
    QVERIFY(waitDialog());
    QCOMPARE(inputTitle(), QStringLiteral("输入Import FLOW名称"));
    // Queued before the name is confirmed, because the picker comes right after that.
    QX_FilePicker::setTestAnswers({{path}});
    client->standin().clearLog();
    answerDialog(1, QStringLiteral("Imported"));
    QVERIFY(TestEnv::waitUntil([&] { return page->reloads() == 1; }));
    QCOMPARE(QX_FilePicker::lastRequest().title, QStringLiteral("Select File to Import"));
    QVERIFY(QX_FilePicker::lastRequest().nameFilters.join(QLatin1Char(' ')).contains(QLatin1String("*.flow")));
    const Json body = client->only(QStringLiteral("/updateflow")).json();
    QCOMPARE(QByteArray::fromStdString(body["content"].get<std::string>()), bytes);
    QCOMPARE(body["name"], "Imported");
    // The form of a random UUID (version 4): the third group starts with 4, the fourth with 8, 9,
    // a or b. The import gives the flow a new id of its own.
    QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"))
                .match(QString::fromStdString(body["callid"].get<std::string>()))
                .hasMatch());
    QCOMPARE(body["alias"], "");
    QCOMPARE(body["description"], "");
    QCOMPARE(body["flowtype"], "");
    // The two seeded flows and the imported one.
    QCOMPARE(page->frame()->cards().size(), 3);
    // the console tells that a file was read, never what it holds
    QVERIFY(!ConsoleCapture::text().contains(QLatin1String("\"elements\"")));
}

void TestAfFlow::importRefusesABrokenFile_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("message");
    // The text stops inside the list, so the JSON parser runs out of input.
    QTest::newRow("not JSON") << QByteArray("{\"elements\": [") << "en"
                              << "The file is not a valid FLOW file: the content is not JSON text";
    QTest::newRow("not JSON, zh") << QByteArray("{\"elements\": [") << "zh"
                                  << "文件不是有效的FLOW文件：内容不是JSON文本";
    // Proper JSON and an object, but without the one member a diagram cannot do without. The
    // message names that member.
    QTest::newRow("no elements") << QByteArray("{\"arrowStyle\": 0}") << "en"
                                 << "The file is not a valid FLOW file: the member \"elements\" is missing or of the "
                                    "wrong type";
    QTest::newRow("no elements, zh") << QByteArray("{\"arrowStyle\": 0}") << "zh"
                                     << "文件不是有效的FLOW文件：成员“elements”缺失或类型不对";
    QTest::newRow("a list") << QByteArray("[1, 2]") << "en"
                            << "The file is not a valid FLOW file: the content has the wrong structure";
    // The byte 0xFF occurs nowhere in UTF-8, so this is refused as text before any JSON is looked
    // at.
    QTest::newRow("not UTF-8") << QByteArray("\xff\xfe{}") << "en"
                               << "The file is not a valid FLOW file: not UTF-8 text";
    // far larger than any flow: refused from its size, read no further
    QTest::newRow("too large") << QByteArray(17 << 20, ' ') + "{\"elements\": []}"
                               << "en"
                               << "The file is not a valid FLOW file: the file is larger than 16 MB";
    QTest::newRow("too large, zh") << QByteArray(17 << 20, ' ') + "{\"elements\": []}"
                                   << "zh"
                                   << "文件不是有效的FLOW文件：文件超过 16 MB";
}

void TestAfFlow::importRefusesABrokenFile()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, language);
    QFETCH(QString, message);
    // Set before the page is built, so that its texts and the later message are in the same
    // language.
    AppLocalizations::activate(language);
    const QString path = writeFile(bytes);
    AIFlow_Flowmanager *page = openPage();
    page->findChild<QPushButton *>(QStringLiteral("importFlow"))->click();
    QX_FilePicker::setTestAnswers({{path}});
    client->standin().clearLog();
    enterName(QStringLiteral("Broken"));
    // Gives a request that should not be sent the time to reach the log.
    QTest::qWait(100);
    QVERIFY(client->standin().requestsTo(QStringLiteral("/updateflow")).isEmpty());
    QCOMPARE(page->reloads(), 0);
    QVERIFY(TestEnv::waitUntil([] { return openMessageTexts().size() == 1; }));
    // the reason in the interface's language, not the reader's own words
    QCOMPARE(openMessageTexts()[0], message);
    // Later tests compare English texts.
    AppLocalizations::activate(QStringLiteral("en"));
}

void TestAfFlow::importRefusesWhatIsNotAFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("a FIFO") << "fifo";
    QTest::newRow("a folder") << "folder";
    QTest::newRow("gone") << "gone";
}

// A picked name that is not a regular file is refused at once with the reason, sending nothing. A FIFO would hold
// the window until some writer came: here a helper thread plays that writer after 30 s, so that the old fault shows
// as a failure, not as a test that never ends.
void TestAfFlow::importRefusesWhatIsNotAFile()
{
    QFETCH(QString, kind);
    // A new name that nothing in the folder has yet. For the row "gone" it stays that way; the
    // other two rows create a FIFO or a folder there.
    const QString path = dir.filePath(QStringLiteral("picked-%1.flow").arg(++files));
    if (kind == "fifo")
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    else if (kind == "folder")
        QVERIFY(QDir().mkdir(path));
    // Read and written by two threads, hence atomic. The helper takes both by reference, so they
    // are declared before it and outlive it.
    std::atomic<bool> finished = false;
    std::atomic<bool> rescued = false;
    std::thread writer([&, name = QFile::encodeName(path)]() {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // Sleeping in short steps lets the helper see within about 50 ms that the test is over, so
        // a normal run does not wait out the 30 s.
        while (!finished && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (finished)
            return;
        // a reader blocked in open() on the FIFO lets this open succeed; it then reads an empty text
        const int fd = ::open(name.constData(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) {
            rescued = true;
            ::close(fd);
        }
    });
    // Joins on each way out, including the early return of a failed check. Destroying a thread
    // that is still joinable would end the whole program.
    const auto join = qScopeGuard([&] {
        finished = true;
        writer.join();
    });
    AIFlow_Flowmanager *page = openPage();
    page->findChild<QPushButton *>(QStringLiteral("importFlow"))->click();
    QX_FilePicker::setTestAnswers({{path}});
    client->standin().clearLog();
    enterName(QStringLiteral("Piped"));
    // The limit is longer than the helper's 30 s, so an import stuck on the FIFO is released first
    // and the next check can name the cause.
    QVERIFY(TestEnv::waitUntil([] { return openMessageTexts().size() == 1; }, 60000));
    QVERIFY2(!rescued, "the import waited on the FIFO for a writer");
    QCOMPARE(openMessageTexts()[0], QStringLiteral("The file is not a valid FLOW file: the file cannot be read"));
    QVERIFY(client->standin().requestsTo(QStringLiteral("/updateflow")).isEmpty());
    QCOMPARE(page->reloads(), 0);
}

void TestAfFlow::copyMakesAPrivateFlow()
{
    AIFlow_Flowmanager *page = openPage();
    page->frame()->cards()[1]->findChild<QX_IconButton *>(QStringLiteral("flowCopy"))->onTap();
    QVERIFY(waitDialog());
    QCOMPARE(inputTitle(), QStringLiteral("输入复制FLOW名称"));
    QCOMPARE(inputStart(), QStringLiteral("翻译助手_1"));
    client->standin().clearLog();
    // Confirmed without typing, so the proposed name is used.
    answerDialog(1);
    QVERIFY(TestEnv::waitUntil([&] { return page->reloads() == 1; }));
    const Json body = client->only(QStringLiteral("/updateflow")).json();
    QCOMPARE(body["name"], "翻译助手_1");
    QCOMPARE(body["content"], seeded[1]["content"]);
    QCOMPARE(body["flowtype"], ""); // the copy of a published flow is private
    // A new id: with the old one the service could not tell the copy from the flow it was made of.
    QVERIFY(body["callid"] != seeded[1]["callid"]);
    // a second copy under the same proposed name clashes
    page->frame()->cards()[1]->findChild<QX_IconButton *>(QStringLiteral("flowCopy"))->onTap();
    enterName(QStringLiteral("翻译助手_1"));
    QVERIFY(TestEnv::waitUntil([] { return !openMessageTexts().isEmpty(); }));
}

void TestAfFlow::deleteAsksAndReports_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("refused");
    QTest::newRow("confirm") << 1 << false;
    QTest::newRow("refused") << 1 << true;
    QTest::newRow("cancel") << 0 << false;
}

void TestAfFlow::deleteAsksAndReports()
{
    QFETCH(int, answer);
    QFETCH(bool, refused);
    Standin &s = client->standin();
    AIFlow_Flowmanager *page = openPage();
    // Applies to the next delete request only, so it does not matter that the list is already
    // loaded.
    if (refused)
        s.failNext(QStringLiteral("/deleteflow"), FailMode::Refuse);
    s.clearLog();
    page->frame()->cards()[0]->findChild<QX_IconButton *>(QStringLiteral("flowDelete"))->onTap();
    QVERIFY(waitDialog());
    QCOMPARE(openMessageTexts(), QStringList{"是否确认删除FLOW-会议纪要"});
    answerDialog(answer);
    if (answer != 1) {
        QTest::qWait(50);
        QVERIFY(s.requestsTo(QStringLiteral("/deleteflow")).isEmpty());
        return;
    }
    const QString toast = refused ? QStringLiteral("删除flow失败") : QStringLiteral("删除flow成功");
    // A refusal is looked for among the failure toasts, a success among all the open ones. The
    // wait ends as soon as the expected text is there.
    QVERIFY(TestEnv::waitUntil([&] { return (refused ? openFailureToastTexts() : toastTexts()).contains(toast); }));
    // After a refusal both cards stay and nothing is loaded again; after a success one card is
    // left.
    QCOMPARE(page->frame()->cards().size(), refused ? 2 : 1);
    QCOMPARE(page->reloads(), refused ? 0 : 1);
}

// What a card hands back is the flow's own text, byte for byte: its content when it is copied, its call id when it
// is deleted, and its content, alias and description when the designer opens it.
void TestAfFlow::whatGoesBackIsTheFlowsOwnText()
{
    Json document = Json::parse(seeded.at(0)["content"].get<std::string>());
    // The zero byte is appended as a character, because a string literal passed without a length
    // would end there. In the JSON text it becomes an escape, while the emoji and the accented
    // letter stay UTF-8.
    document["note"] = std::string("😀 \u00e9 \u2028 ") + '\0' + " \"q\" \\ 1e300 \t";
    Json odd = seeded.at(0);
    odd["id"] = 77;
    odd["name"] = "特殊 😀";
    // A plus sign, an ampersand and an equals sign have a meaning in an encoded form. Sent without
    // escaping, they would split the id or change it.
    odd["callid"] = "c-😀-é-\"q\"+&=";
    odd["content"] = document.dump(); // non-ASCII as UTF-8, not escaped
    odd["alias"] = "别名 \u2028";
    // The length is given so that the zero byte does not end the text: 6 bytes for the first two
    // characters, 1 for the zero and 3 for the last make 10.
    odd["description"] = std::string("说明\0尾", 10);
    odd["type"] = "";
    Standin &s = client->standin();
    s.table("flows").push_back(odd);
    // Both sides are compared as UTF-8 bytes, so a character lost or changed on the way through
    // QString shows up.
    const auto bytes = [](const Json &v) { return QByteArray::fromStdString(v.get<std::string>()); };

    AIFlow_Flowmanager *page = openPage();
    QCOMPARE(page->frame()->cards().size(), 3);
    QWidget *card = page->frame()->cards()[2];
    QCOMPARE(card->property("callid").toString().toUtf8(), bytes(odd["callid"]));

    card->findChild<QX_IconButton *>(QStringLiteral("flowEdit"))->onTap();
    AIFlowDesignHomepage *d = designer();
    QVERIFY(d);
    QCOMPARE(d->args().content.toUtf8(), bytes(odd["content"]));
    QCOMPARE(d->args().callid.toUtf8(), bytes(odd["callid"]));
    QCOMPARE(d->args().flowalias.toUtf8(), bytes(odd["alias"]));
    QCOMPARE(d->args().description.toUtf8(), bytes(odd["description"]));
    closeDesigner(false);
    // The card's next action opens its dialog from the flow page, so that page has to be on top
    // again first.
    QVERIFY(TestEnv::waitUntil([&] { return nav->top() == page; }));

    s.clearLog();
    page->frame()->cards()[2]->findChild<QX_IconButton *>(QStringLiteral("flowCopy"))->onTap();
    QVERIFY(waitDialog());
    answerDialog(1);
    QVERIFY(TestEnv::waitUntil([&] { return page->reloads() == 1; }));
    QCOMPARE(bytes(client->only(QStringLiteral("/updateflow")).json()["content"]), bytes(odd["content"]));

    s.clearLog();
    // The copy has joined the list, yet index 2 is still the odd flow, as the call id compared
    // below confirms.
    page->frame()->cards()[2]->findChild<QX_IconButton *>(QStringLiteral("flowDelete"))->onTap();
    QVERIFY(waitDialog());
    answerDialog(1);
    // The count runs on from the copy, so the delete brings it to 2.
    QVERIFY(TestEnv::waitUntil([&] { return page->reloads() == 2; }));
    QCOMPARE(client->only(QStringLiteral("/deleteflow")).param(QStringLiteral("callid")).toUtf8(),
             bytes(odd["callid"]));
}

void TestAfFlow::templateOpensReadOnly()
{
    AIFlow_Flowmanager *page = openPage();
    page->chooseList(QStringLiteral("SHARED"));
    // The list of templates is already there from the first load, so its card can be used without
    // a wait.
    page->frame()->cards()[0]->findChild<QX_IconButton *>(QStringLiteral("flowView"))->onTap();
    AIFlowDesignHomepage *d = designer();
    QVERIFY(d);
    QVERIFY(!d->editable());
    QCOMPARE(d->args().flowtype, QStringLiteral("SHARED"));
    QCOMPARE(d->args().flowalias, QStringLiteral("tpl-summary"));
    QCOMPARE(d->args().description, QStringLiteral("模板"));
    client->standin().clearLog();
    // Also a designer opened for viewing can answer true. The page then reloads the list on
    // screen, which is the one of the templates.
    closeDesigner(true);
    QVERIFY(TestEnv::waitUntil([&] { return page->reloads() == 1; }));
    QCOMPARE(client->only(QStringLiteral("/flowlist")).param(QStringLiteral("flowtype")), QStringLiteral("SHARED"));
}

void TestAfFlow::screenshots()
{
    // a narrow pane, the usual one and a full-width one
    for (const int width : {768, 1100, 1600}) {
        // The usual width keeps the plain name; the others carry theirs, as in af_flows_768.
        const QString name = width == 1100 ? QStringLiteral("af_flows") : QStringLiteral("af_flows_%1").arg(width);
        const auto shots = Screenshots::saveLightDark(
            name,
            [this, width]() {
                AIFlow_Flowmanager *page = openPage(width);
                // Waits for the flow picture, so that the shots do not depend on how fast it was
                // loaded.
                TestEnv::waitUntil([page] { return !page->thumbnail().isNull(); });
                // Hands the window over to the caller. The member is empty afterwards, and a
                // further call of this function opens a new page in a new navigator.
                return std::unique_ptr<QWidget>(nav.release());
            },
            [](QWidget *) { QTest::qWait(50); });
        QVERIFY(!shots.light.isNull() && !shots.dark.isNull());
    }
}

QTEST_MAIN(TestAfFlow)
#include "tst_af_flow.moc"
