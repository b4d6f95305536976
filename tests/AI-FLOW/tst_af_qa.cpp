// Knowledge bases: the list of cards (five names at most, the name check, a new base that exists only once a
// document is uploaded, deletion), the document page (its table and refresh, the drop zone's hover look, drops
// uploaded one after another from disk, a drop during an upload ignored, a rejected file reported while the next one
// still goes), the query pane (choice of base, results as cards, a failed query keeping the old cards, copying the
// whole passage) and the screenshots of the document page mid-upload and of the query page.
#include "AI-FLOW/af_qa.h"
#include "AI-FLOW/af_qa_detail.h"
#include "AI-FLOW/af_qa_search.h"
#include "AI-FLOW/af_workspace_page.h"
#include "common/qx_app_bar.h"
#include "common/qx_icon_button.h"
#include "common/qx_progress.h"
#include "shell/app_localizations.h"
#include "shell/navigator.h"
#include "state/root_state.h"
#include "support/client_fixture.h"
#include "support/compact_rows.h"
#include "support/page_fixtures.h"
#include "support/painted_text.h"
#include "support/screenshots.h"
#include "support/test_env.h"
#include "support/ui_helpers.h"

#include <QAbstractItemView>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// A null parent gives null back, so a failed card or page lookup ends up as a failed check in the
// caller. The search goes through nested children too and returns the first one of that object
// name.
QX_IconButton *iconButton(QWidget *in, const QString &name)
{
    return in ? in->findChild<QX_IconButton *>(name) : nullptr;
}

// The QVERIFY here returns from this helper alone. The failure is recorded, but the test that
// called it runs on, so its next waits may fail as well.
void tap(QX_IconButton *button)
{
    QVERIFY(button);
    QTest::mouseClick(button, Qt::LeftButton);
}

// Drag events as the desktop delivers them, with the files as local URLs.
QMimeData *filesMime(const QStringList &paths)
{
    // The caller owns the returned object. Both callers put it in a unique_ptr, because a drag
    // event does not delete the data it points to.
    auto *mime = new QMimeData;
    QList<QUrl> urls;
    for (const QString &p : paths)
        urls << QUrl::fromLocalFile(p);
    mime->setUrls(urls);
    return mime;
}

// The event keeps a bare pointer to the data. That works because sendEvent delivers synchronously,
// so the data outlives the handler and is freed when this function returns.
void dragEnter(QWidget *zone, const QStringList &paths)
{
    std::unique_ptr<QMimeData> mime(filesMime(paths));
    QDragEnterEvent event(QPoint(10, 10), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(zone, &event);
}

void dragLeave(QWidget *zone)
{
    QDragLeaveEvent event;
    QCoreApplication::sendEvent(zone, &event);
}

// Enters, then drops; whether the zone took the drop.
bool dropOn(QWidget *zone, const QStringList &paths)
{
    // The enter has to come first, since Qt hands a drop to the widget that accepted the enter
    // before it. A zone that refuses the enter therefore gets no drop.
    dragEnter(zone, paths);
    // A second set of data is needed, because the one used for the enter was freed when dragEnter
    // returned.
    std::unique_ptr<QMimeData> mime(filesMime(paths));
    QDropEvent event(QPointF(10, 10), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(zone, &event);
    // A drop event starts out ignored, so true means that a handler accepted it. A drop that
    // reached no widget reads as false.
    return event.isAccepted();
}

QStringList texts(const QList<QLabel *> &labels)
{
    QStringList out;
    for (QLabel *l : labels)
        out << l->text();
    return out;
}

} // namespace

class TestAfQa : public QObject, public ClientPanes
{
    Q_OBJECT
private slots:
    // Runs once, before the first test. The client is started before the seed is taken, and the
    // seed is copied before a test can change the table.
    void initTestCase()
    {
        TestEnv::init();
        startClient();
        paneSize = QSize(1200, 800);
        seed = s().table("qa");
    }
    // Runs before each test and each data row. The order matters: the table is restored first,
    // then the client's list is reloaded from it, so changes a test made to either one are gone.
    void init()
    {
        s().table("qa") = seed;
        s().state.erase("qaRejectFiles");
        QVERIFY(runTask(api()->getqalist()));
        // The reload just above is itself a logged request. Clearing the log last lets the tests
        // count requests from zero.
        s().clearLog();
    }
    // Qt Test calls this after a failed test too, so open panes do not leak into the next one.
    void cleanup() { closePanes(); }
    void cleanupTestCase() { client.reset(); }

    // the list
    void cardsShowAtMostFiveNames();
    void emptyListShowsHeaderOnly();
    void nameCheck_data();
    void nameCheck();
    void newBaseClosedWithoutUploadLeavesNoBase();
    void firstDropOnNewBaseCreatesIt();
    void deleteBase_data();
    void deleteBase();
    void longListBuildsOnlyWhatIsNearTheView();
    void nullRowsAreLeftOut();
    // the document page
    void existingBaseLoadsAndRefreshes();
    void dragHoverSwapsTheColours();
    void threeFilesUploadInOrder();
    void dropDuringUploadIsIgnored();
    void rejectedFileIsReportedAndTheNextOneUploads();
    void failedDocumentListEmptiesTheTable();
    void longNameIsElidedAndThePageKeepsItsWidth();
    void documentCellsShowWhole_data();
    void documentCellsShowWhole();
    // the query pane
    void searchRowStaysWithinTheRule_data();
    void searchRowStaysWithinTheRule();
    void openChoiceStaysInTheWindow();
    void queryGoesToTheChosenBase();
    void failedQueryKeepsTheOldCards();
    void queryWithoutPassagesShowsNoCards();
    void copyTakesTheWholePassage();
    void comingBackShowsTheLastResults();
    void noBaseIsOfferedWhenThereIsNone();
    void choiceIsFilledOncePerList();
    void screenshots();

private:
    // Opens the document page directly, without the list below it. Assigning nav lets go of the
    // navigator held before. Events are processed once, so the documents may still be loading on
    // return, and a test that reads rows waits for isLoaded() or for the row count first.
    AIFlowQADetailHomepage *openDetail(const KnowledgeBaseArgs &args)
    {
        nav = std::make_unique<Navigator>(new QWidget);
        nav->resize(1200, 800);
        nav->show();
        auto *page = new AIFlowQADetailHomepage(api(), args);
        nav->pushDetached(page);
        QCoreApplication::processEvents();
        return page;
    }
    // Gives null while there is no navigator or while another page, such as the list, is on top.
    // That makes it usable as a condition to wait on until the page has opened.
    AIFlowQADetailHomepage *topDetail() { return nav ? qobject_cast<AIFlowQADetailHomepage *>(nav->top()) : nullptr; }
    // Puts a real file into the temporary directory and returns its path, since the drop zone
    // reads its uploads from disk.
    QString file(const QString &name, const QByteArray &content = "document text\n")
    {
        return TestEnv::writeFile(dir, name, content);
    }
    // The file names of the uploads the stand-in received, in order.
    QStringList uploadedNames()
    {
        // This counts what arrived, not what was accepted, so rejected files are listed too. Each
        // part of a body adds an entry, so the exact comparisons in the tests rely on one part per
        // upload.
        QStringList names;
        for (const LoggedRequest &r : s().requestsTo(QStringLiteral("/newcreateqa")))
            for (const MultipartPart &part : parseMultipart(r.body, r.contentType))
                names << part.filename;
        return names;
    }
    // Reads the model and not the painted table, so names appear in full even where the view
    // shortens them.
    static QStringList column0(AIFlowQADetailHomepage *page)
    {
        QStringList out;
        for (int r = 0; r < page->documents()->rowCount(); ++r)
            out << page->documents()->cell(r, 0);
        return out;
    }
    // Looks at the service's own table, not at the client's list, so a test can tell a base that
    // was really stored or deleted from one that merely changed on the client.
    bool baseOnService(const QString &title)
    {
        for (const Json &kb : s().table("qa"))
            if (kb["qatitle"] == title.toStdString())
                return true;
        return false;
    }

    // The files written for drops live here and are removed together with the fixture object.
    QTemporaryDir dir;
    // The service's base table as it was at the start. The tests rely on it holding a single base,
    // 产品手册, with id 1 and two files.
    Json seed;
};

// ---- the list ----------------------------------------------------------------------------------------------------

void TestAfQa::cardsShowAtMostFiveNames()
{
    // The list is put straight into the client with no request, and the pane shows what it finds
    // there. The three rows cover more than five names, fewer than five, and none.
    api()->qaList = KnowledgeBaseRow::listOf(Json::parse(R"([
        {"id": 1, "qatitle": "七篇", "filelist": ["1.md", "2.md", "3.md", "4.md", "5.md", "6.md", "7.md"]},
        {"id": 2, "qatitle": "两篇", "filelist": ["a.pdf", "b.pdf"]},
        {"id": 3, "qatitle": "空库", "filelist": []}])"));
    auto *pane = openPane<AIFlow_QA>();
    QCOMPARE(pane->frame()->titleLabel()->text(), QStringLiteral("Vector Knowledge Base Management"));
    const auto cards = pane->cards();
    QCOMPARE(cards.size(), 3);
    // in the service's order, nothing sorted
    QStringList titles;
    for (QWidget *card : cards)
        titles << card->property("qatitle").toString();
    QCOMPARE(titles, (QStringList{"七篇", "两篇", "空库"}));
    QCOMPARE(texts(cards[0]->findChildren<QLabel *>(QStringLiteral("documentName"))),
             (QStringList{"1.md", "2.md", "3.md", "4.md", "5.md"}));
    // Below the limit the number of labels follows the files: two files give two labels, with no
    // blank ones to fill up to five.
    QCOMPARE(cards[1]->findChildren<QLabel *>(QStringLiteral("documentName")).size(), 2);
    QVERIFY(cards[2]->findChildren<QLabel *>(QStringLiteral("documentName")).isEmpty());
    for (QWidget *card : cards) {
        // Cards have a fixed size whatever they hold, so the empty base is as large as the one
        // with seven files.
        QCOMPARE(card->size(), QSize(AIFlow_QA::kCardWidth, AIFlow_QA::kCardHeight));
        QVERIFY(iconButton(card, QStringLiteral("deleteBase")));
        QVERIFY(iconButton(card, QStringLiteral("editBase")));
    }
    // the cards wrap: 16 apart, the second on the first one's line
    QCOMPARE(cards[1]->x() - cards[0]->geometry().right() - 1, 16);
    // Equal tops show that the second card was placed beside the first and not wrapped under it.
    QCOMPARE(cards[1]->y(), cards[0]->y());
}

// With no bases the pane must still offer the button that adds one, or the user would have no way
// to begin.
void TestAfQa::emptyListShowsHeaderOnly()
{
    api()->qaList = {};
    auto *pane = openPane<AIFlow_QA>();
    QVERIFY(pane->cards().isEmpty());
    QVERIFY(pane->findChild<QPushButton *>(QStringLiteral("addBase"))->isVisible());
}

// The rows pin down an exact comparison. Letter case counts, blanks are not trimmed, and an empty
// name passes because no base has it.
void TestAfQa::nameCheck_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("clash");
    QTest::newRow("the same name") << QStringLiteral("产品手册") << true;
    QTest::newRow("differs in letter case") << QStringLiteral("Manual") << false;
    QTest::newRow("trailing blank is not trimmed") << QStringLiteral("产品手册 ") << false;
    QTest::newRow("empty") << QString("") << false;
}

void TestAfQa::nameCheck()
{
    QFETCH(QString, typed);
    QFETCH(bool, clash);
    // Adds a lower-case "manual" so that the row typing "Manual" differs from an existing name by
    // case alone. It must be in the list before the pane opens and the name is checked.
    api()->qaList.push_back(
        KnowledgeBaseRow::fromRecord(Json{{"id", 9}, {"qatitle", "manual"}, {"filelist", Json::array()}}));
    auto *pane = openPane<AIFlow_QA>();
    pane->findChild<QPushButton *>(QStringLiteral("addBase"))->click();
    QVERIFY(waitDialog());
    QVERIFY(dialogText().contains(QStringLiteral("Enter Knowledge Base Name")));
    QCOMPARE(topDialog()->findChild<QLineEdit *>(QStringLiteral("inputField"))->text(),
             QStringLiteral("New Knowledge Base"));
    // The typed text replaces the suggested name, and 1 presses the confirming button.
    answerDialog(1, typed);
    if (clash) {
        QVERIFY(TestEnv::waitUntil([] {
            return openMessageTexts().contains(QStringLiteral("Knowledge base name already exists, please re-enter"));
        }));
        QVERIFY(dialogText().contains(QStringLiteral("Information")));
        // The clash message is a notice with a single way out, so it must have no cancel button.
        QVERIFY(!openDialogButton(QStringLiteral("Cancel")));
        answerDialog(1);
        // the input does not open again and no page opens
        QVERIFY(TestEnv::waitUntil([] { return !topDialog(); }));
        // The check just before passes as soon as the message closes. The pause gives an input
        // that wrongly reopens time to appear before the second check.
        QTest::qWait(50);
        QVERIFY(!topDialog());
        // A depth of 1 means the list is still the sole page, so the refused name opened nothing.
        QCOMPARE(nav->depth(), 1);
        return;
    }
    QVERIFY(TestEnv::waitUntil([&] { return topDetail() != nullptr; }));
    QCOMPARE(topDetail()->baseName(), typed);
    QCOMPARE(topDetail()->appBar()->title(), QStringLiteral("知识库-(") + typed + QStringLiteral(")"));
    // An id of -1 marks a base that the service does not have yet. It stays so until the first
    // upload.
    QCOMPARE(topDetail()->currentId(), qint64(-1));
    QCOMPARE(topDetail()->documents()->rowCount(), 0);
}

// A new base is nothing but a name on the open page until a document goes up. Leaving early must
// therefore leave no trace in the requests, the service's table, the client's list, the name check
// or the cards.
void TestAfQa::newBaseClosedWithoutUploadLeavesNoBase()
{
    auto *pane = openPane<AIFlow_QA>();
    // A snapshot of the records, compared after the page closes, so a changed row shows up as well
    // as an added one.
    const Json before = recordsOf(api()->qaList);
    pane->addBase();
    QVERIFY(waitDialog());
    answerDialog(1, QStringLiteral("草稿库"));
    QVERIFY(TestEnv::waitUntil([&] { return topDetail() != nullptr; }));
    AIFlowQADetailHomepage *page = topDetail();
    // refresh does nothing while the base has no id
    runTask(page->refresh());
    page->appBar()->backButton()->click();
    // Once the back button is pressed the page may go away, so nothing below uses its pointer.
    QVERIFY(TestEnv::waitUntil([&] { return nav->top() == pane; }));
    QCoreApplication::processEvents();
    QVERIFY(s().requestsTo(QStringLiteral("/newcreateqa")).isEmpty());
    QVERIFY(s().requestsTo(QStringLiteral("/qafilelist")).isEmpty());
    QVERIFY(!baseOnService(QStringLiteral("草稿库")));
    QCOMPARE(recordsOf(api()->qaList), before);
    QVERIFY(!api()->checkQAExists(QStringLiteral("草稿库")));
    QCOMPARE(pane->cards().size(), int(before.size()));
}

// Follows a base from its name to its card: the dialog opens a page without an id, the first drop
// uploads a file under the new name, the service creates the base, the client reloads its list,
// and the page takes over the new id.
void TestAfQa::firstDropOnNewBaseCreatesIt()
{
    auto *pane = openPane<AIFlow_QA>();
    const int cardsBefore = pane->cards().size();
    pane->addBase();
    QVERIFY(waitDialog());
    answerDialog(1, QStringLiteral("新库"));
    QVERIFY(TestEnv::waitUntil([&] { return topDetail() != nullptr; }));
    AIFlowQADetailHomepage *page = topDetail();
    // The spy is connected before the drop so that the end of the upload cannot be missed.
    QSignalSpy done(page->dropZone(), &QX_QADragTarget::dropDone);
    QVERIFY(dropOn(page->dropZone(), {file(QStringLiteral("第一篇.md"))}));
    // This wait succeeds on a signal sent while it runs. The upload needs the event loop for its
    // answer, so it cannot have finished before the wait begins.
    QVERIFY(done.wait());
    QVERIFY(baseOnService(QStringLiteral("新库")));
    // The seeded base has id 1 and an unsaved one has -1, so a value above 1 shows that the page
    // took the id given to the new base.
    QVERIFY(page->currentId() > 1);
    QCOMPARE(column0(page), QStringList{QStringLiteral("第一篇.md")});
    // the client's list was reloaded: the base is known now
    QVERIFY(api()->checkQAExists(QStringLiteral("新库")));
    QCOMPARE(s().requestsTo(QStringLiteral("/newcreateqa")).last().param(QStringLiteral("qalibrary")),
             QStringLiteral("新库"));
    // refresh now reloads the documents
    s().clearLog();
    // The same call sent nothing while the base had no id, as the test before this one checks. Now
    // it must send one request.
    runTask(page->refresh());
    QCOMPARE(s().requestsTo(QStringLiteral("/qafilelist")).size(), 1);
    // back on the list: the new card
    page->appBar()->backButton()->click();
    // The list below is rebuilt after the page closes, so the new card is waited for and not read
    // at once.
    QVERIFY(TestEnv::waitUntil([&] { return pane->cards().size() == cardsBefore + 1; }));
    QCOMPARE(pane->cards().last()->property("qatitle").toString(), QStringLiteral("新库"));
}

// The four rows separate what the user chose from what the service did. The base goes away in just
// one of them, when the user confirms and the service agrees.
void TestAfQa::deleteBase_data()
{
    QTest::addColumn<int>("answer"); // 1 confirm, 0 cancel, -1 a tap outside
    QTest::addColumn<bool>("serviceFails");
    QTest::addColumn<bool>("gone");
    QTest::addColumn<QString>("toast");
    QTest::newRow("confirmed") << 1 << false << true << QStringLiteral("Knowledge base deleted successfully");
    QTest::newRow("refused by the service") << 1 << true << false << QStringLiteral("Failed to delete knowledge base");
    QTest::newRow("cancelled") << 0 << false << false << QString();
    QTest::newRow("tap outside") << -1 << false << false << QString();
}

// Walks the delete button, the question and its answer, then checks that the service, the client's
// list and the cards agree on whether the base is gone.
void TestAfQa::deleteBase()
{
    QFETCH(int, answer);
    QFETCH(bool, serviceFails);
    QFETCH(bool, gone);
    QFETCH(QString, toast);
    auto *pane = openPane<AIFlow_QA>();
    QCOMPARE(pane->cards().size(), 1);
    tap(iconButton(pane->cards().first(), QStringLiteral("deleteBase")));
    QVERIFY(waitDialog());
    // the same Chinese question under both languages
    QVERIFY(openMessageTexts().contains(QStringLiteral("是否确认删除知识库-产品手册")));
    QVERIFY(dialogText().contains(QStringLiteral("Confirm Information")));
    // The failure is armed before the dialog is answered, because the answer is what sends the
    // request.
    if (serviceFails)
        s().failNext(QStringLiteral("/deleteqa"), FailMode::Refuse);
    // A negative answer closes the dialog without pressing a button, and it must count as a
    // refusal just like cancel.
    if (answer < 0)
        dismissDialogs();
    else
        answerDialog(answer);
    // With a toast expected, its appearance marks the end of the work. Without one there is
    // nothing to wait for, so a short pause gives a wrongly sent request time to arrive.
    if (!toast.isEmpty())
        QVERIFY(TestEnv::waitUntil([&] { return openToastTexts().contains(toast); }));
    else
        QTest::qWait(100);
    // A refused delete was still sent. The confirmed and the refused row both count one request,
    // and the cancelled and the dismissed row count none.
    QCOMPARE(s().requestsTo(QStringLiteral("/deleteqa")).size(), answer == 1 ? 1 : 0);
    QCOMPARE(baseOnService(QStringLiteral("产品手册")), !gone);
    QCOMPARE(api()->checkQAExists(QStringLiteral("产品手册")), !gone);
    // The card must stay when the service refuses, so it may not be taken away before the answer
    // is known.
    QCOMPARE(pane->cards().size(), gone ? 0 : 1);
}

// The list is far longer than the number of cards that may exist, so cards have to be made and
// dropped as the view moves. The test looks at the top and then at the bottom.
void TestAfQa::longListBuildsOnlyWhatIsNearTheView()
{
    // many bases: the first ones show, the view scrolls to the last one, and only a few screens' worth of cards exist
    const int rows = 20000;
    s().manyRowsCount = rows;
    s().failNext(QStringLiteral("/qalist"), FailMode::ManyRows);
    QVERIFY(runTask(api()->getqalist()));
    // The client must hold the complete list. The small number of cards below is then the pane's
    // doing and not a shortened answer.
    QCOMPARE(int(api()->qaList.size()), rows);
    auto *pane = openPane<AIFlow_QA>();
    // Asks the pane afresh on each call, because scrolling replaces the cards and earlier pointers
    // may be gone.
    const auto indexes = [pane]() {
        QList<int> out;
        for (QWidget *card : pane->cards())
            out << card->property("cardIndex").toInt();
        return out;
    };
    QList<int> built = indexes();
    // The limit of 100 is loose on purpose and does not depend on how many cards fit a row. It
    // still fails at once if the pane builds the 20000.
    QVERIFY(!built.isEmpty() && built.size() < 100);
    QCOMPARE(built.first(), 0);
    QCOMPARE(pane->cards().first()->property("qatitle").toString(), QStringLiteral("产品手册"));
    QCOMPARE(texts(pane->cards().first()->findChildren<QLabel *>(QStringLiteral("documentName"))),
             (QStringList{"manual.pdf", "faq.docx"}));
    QScrollBar *bar = pane->frame()->scrollArea()->verticalScrollBar();
    // Jumps to the end without passing the rows between, so the cards there must be built for the
    // new position. The events processed next give the pane its chance to do so.
    bar->setValue(bar->maximum());
    QCoreApplication::processEvents();
    built = indexes();
    QVERIFY(!built.isEmpty() && built.size() < 100);
    // Indexes count from 0, so the last of 20000 rows is 19999.
    QCOMPARE(built.last(), rows - 1);
    QWidget *last = pane->cards().last();
    // The card's place is taken in viewport coordinates. If the scroll range did not match the
    // height of the whole list, the last card would be cut off or out of reach, and the check
    // below would fail.
    const QRect inView(last->mapTo(pane->frame()->scrollArea()->viewport(), QPoint()), last->size());
    QVERIFY(pane->frame()->scrollArea()->viewport()->rect().contains(inView));
    QVERIFY(iconButton(last, QStringLiteral("deleteBase")) && iconButton(last, QStringLiteral("editBase")));
}

void TestAfQa::nullRowsAreLeftOut()
{
    // a null row is left out with a console line; the list loads and shows the others
    s().failNext(QStringLiteral("/qalist"), FailMode::NullRows);
    // The expected warning must be registered before the load that prints it. Qt Test also fails
    // the test if it does not appear, so this checks the message as well as hiding it. With the
    // one seeded base the text reads "left out 1 rows that are not objects".
    QTest::ignoreMessage(
        QtWarningMsg,
        QRegularExpression(QStringLiteral("left out %1 rows that are not objects").arg(s().table("qa").size())));
    QVERIFY(runTask(api()->getqalist()));
    // The cast gives both sides the same type, which QCOMPARE asks for.
    QCOMPARE(size_t(api()->qaList.size()), s().table("qa").size());
    auto *pane = openPane<AIFlow_QA>();
    QCOMPARE(pane->cards().size(), int(s().table("qa").size()));
    QCOMPARE(pane->cards().first()->property("qatitle").toString(), QStringLiteral("产品手册"));
}

// ---- the document page -------------------------------------------------------------------------------------------

void TestAfQa::existingBaseLoadsAndRefreshes()
{
    auto *pane = openPane<AIFlow_QA>();
    tap(iconButton(pane->cards().first(), QStringLiteral("editBase")));
    QVERIFY(TestEnv::waitUntil([&] { return topDetail() != nullptr; }));
    AIFlowQADetailHomepage *page = topDetail();
    QCOMPARE(page->appBar()->title(), QStringLiteral("知识库-(产品手册)"));
    // The page is on top before its documents have arrived, so the rows are read after the load
    // has ended.
    QVERIFY(TestEnv::waitUntil([&] { return page->isLoaded(); }));
    QCOMPARE(page->currentId(), qint64(1));
    // Documents are asked for by the id of the base and not by its name.
    QCOMPARE(s().requestsTo(QStringLiteral("/qafilelist")).last().param(QStringLiteral("qa_id")), QStringLiteral("1"));
    QCOMPARE(column0(page), (QStringList{"manual.pdf", "faq.docx"}));
    // the five columns, as the service gives them
    auto *model = page->documents();
    QCOMPARE(model->columnCount(), 5);
    QStringList headers;
    for (int c = 0; c < 5; ++c)
        headers << model->headerData(c, Qt::Horizontal).toString();
    QCOMPARE(headers, (QStringList{"Document Name", "Status", "Character Count", "Creation Time", "Update Time"}));
    QCOMPARE(model->cell(0, 1), QStringLiteral("已完成"));
    QCOMPARE(model->cell(0, 2), QStringLiteral("1024"));
    QCOMPARE(model->cell(0, 3), QStringLiteral("2026-11-02 09:30:00"));

    // The file is added on the service alone, so the table can learn of it only through a refresh.
    s().table("qa")[0]["files"].push_back("new.txt");
    // pressed twice before the answer: one request (the files are listed once)
    s().clearLog();
    tap(iconButton(page, QStringLiteral("refreshButton")));
    // The second press falls into the load that the first one started and must not start another.
    tap(iconButton(page, QStringLiteral("refreshButton")));
    // Both conditions are needed: three rows show that the new file arrived, and the loading state
    // must have ended before requests are counted.
    QVERIFY(TestEnv::waitUntil([&] { return page->documents()->rowCount() == 3 && !page->isLoadingDocuments(); }));
    QCOMPARE(column0(page).last(), QStringLiteral("new.txt"));
    // Time for a late second request to reach the service. Without it the count of one could be
    // read too early.
    QTest::qWait(100);
    QCOMPARE(s().requestsTo(QStringLiteral("/qafilelist")).size(), 1);
}

// One narrow and one wide window, since shortened cells show up first where room is short.
void TestAfQa::documentCellsShowWhole_data()
{
    QTest::addColumn<int>("width");
    QTest::newRow("768") << 768;
    QTest::newRow("1440") << 1440;
}

// The status, count and time cells are painted whole (no "…"), at a window of 768 as at a wide one; the name takes
// the room that is left.
void TestAfQa::documentCellsShowWhole()
{
    QFETCH(int, width);
    AIFlowQADetailHomepage *page = openDetail({QStringLiteral("产品手册"), false, 1});
    // The resize comes after the page was opened at 1200, so the columns have to adapt to a
    // changed width.
    nav->resize(width, 800);
    QVERIFY(TestEnv::waitUntil([&] { return page->isLoaded() && page->documents()->rowCount() > 0; }));
    QCoreApplication::processEvents();
    QTableView *table = page->table();
    // The columns must fit without sideways scrolling: either there is no range to scroll or the
    // bar is not shown.
    QVERIFY(table->horizontalScrollBar()->maximum() == 0 || !table->horizontalScrollBar()->isVisible());
    // Works on the text as painted. The model would return the full string even where the view had
    // cut it short.
    const QList<PaintedText::Run> runs = PaintedText::runs(table->viewport());
    // Starts at 1 because column 0, the document name, may be shortened.
    for (int column = 1; column < table->model()->columnCount(); ++column) {
        const QModelIndex index = table->model()->index(0, column);
        const QRect cell = table->visualRect(index);
        QString shown;
        // A cell's text can be painted in several runs, so those whose position lies inside the
        // cell are joined in order before the comparison.
        for (const PaintedText::Run &r : runs)
            if (cell.contains(r.at.toPoint()))
                shown += r.text;
        QCOMPARE(shown, table->model()->data(index).toString());
    }
    // the header labels too stay whole where the columns are sized to them
    QHeaderView *header = table->horizontalHeader();
    for (int column = 1; column < table->model()->columnCount(); ++column) {
        // The section is measured in header viewport coordinates, the same ones its text is
        // painted in.
        const QRect section(header->sectionViewportPosition(column), 0, header->sectionSize(column), header->height());
        QCOMPARE(PaintedText::textIn(header, section), table->model()->headerData(column, Qt::Horizontal).toString());
    }
    Screenshots::saveLightDark(nav.get(), QStringLiteral("af_qa_detail_%1").arg(width));
}

// While files hover, the box and its content trade colours, and they trade back on leave. Hovering
// alone must neither upload nor show the ring.
void TestAfQa::dragHoverSwapsTheColours()
{
    AIFlowQADetailHomepage *page = openDetail({QStringLiteral("产品手册"), false, 1});
    QX_QADragTarget *zone = page->dropZone();
    QCOMPARE(zone->size(), QSize(600, 100));
    // The expected colours come from the current theme and are not written out, so the test holds
    // in light and dark alike.
    const qx_theme_color &c = qx_theme::theme();
    QCOMPARE(zone->boxColor(), c.backgroundColor);
    QCOMPARE(zone->contentColor(), c.progressColor);
    dragEnter(zone, {file(QStringLiteral("x.txt"))});
    QVERIFY(zone->isHovering());
    QCOMPARE(zone->boxColor(), c.progressColor);
    QCOMPARE(zone->contentColor(), c.backgroundColor);
    dragLeave(zone);
    QVERIFY(!zone->isHovering());
    QCOMPARE(zone->boxColor(), c.backgroundColor);
    QVERIFY(s().requestsTo(QStringLiteral("/newcreateqa")).isEmpty());
    QVERIFY(!zone->ring()->isVisible());
}

// The uploads must run strictly one after another. The request log shows it, because overlapping
// uploads would mix their follow-up requests.
void TestAfQa::threeFilesUploadInOrder()
{
    AIFlowQADetailHomepage *page = openDetail({QStringLiteral("产品手册"), false, 1});
    // The page's first document request must be over before the log is cleared, or it would turn
    // up in the sequence compared below.
    QVERIFY(TestEnv::waitUntil([&] { return page->isLoaded(); }));
    s().clearLog();
    QX_QADragTarget *zone = page->dropZone();
    QSignalSpy done(zone, &QX_QADragTarget::dropDone);
    QList<double> shares;
    // Keeps each value the ring reports. A finished file ends at 1.0, so three files have to leave
    // three such values.
    connect(zone->ring(), &QX_ProgressRing::valueChanged, this, [&](double v) { shares << v; });
    // The drop order differs from the alphabetical one on purpose. Sorting would give a-first,
    // b-second, c-third and fail the comparison.
    const QStringList paths{file(QStringLiteral("c-third.txt")), file(QStringLiteral("a-first.txt")),
                            file(QStringLiteral("b-second.txt"))};
    QVERIFY(dropOn(zone, paths));
    // The drop returns while the first file is still on its way, so the zone must already count as
    // uploading.
    QVERIFY(zone->isUploading());
    QVERIFY(zone->ring()->isVisible());
    QVERIFY(done.wait());
    QVERIFY(!zone->isUploading());
    QVERIFY(!zone->ring()->isVisible());
    // in the order of the drop, each answered, the list reloaded and the table refreshed before the next is sent
    QCOMPARE(uploadedNames(), (QStringList{"c-third.txt", "a-first.txt", "b-second.txt"}));
    QStringList sequence;
    // The picture request does not belong to an upload and could fall anywhere in the log, so it
    // is left out of the sequence.
    for (const LoggedRequest &r : s().log())
        if (r.path != QLatin1String("/img/user.png"))
            sequence << r.path;
    // One file makes these three requests: the upload, the client's list, then the documents.
    // Three files must give the round three times over, nine paths in this order.
    const QStringList round{"/newcreateqa", "/qalist", "/qafilelist"};
    QCOMPARE(sequence, round + round + round);
    QCOMPARE(column0(page), (QStringList{"manual.pdf", "faq.docx", "c-third.txt", "a-first.txt", "b-second.txt"}));
    // the ring went to the end of each file
    QCOMPARE(shares.count(1.0), 3);
}

void TestAfQa::dropDuringUploadIsIgnored()
{
    AIFlowQADetailHomepage *page = openDetail({QStringLiteral("产品手册"), false, 1});
    QX_QADragTarget *zone = page->dropZone();
    // the first file is answered; the service never answers the second
    s().failNext(QStringLiteral("/newcreateqa"), FailMode::None);
    // The failure modes are used up in the order they were set. The None before this one covers
    // the first upload, so the stall falls on the second.
    s().failNext(QStringLiteral("/newcreateqa"), FailMode::Stall);
    QVERIFY(dropOn(zone, {file(QStringLiteral("one.txt")), file(QStringLiteral("two.txt"))}));
    QVERIFY(TestEnv::waitUntil([&] { return uploadedNames().size() == 2; }));
    // The two seeded documents plus one.txt make three rows, which shows that the first file is
    // completely done while the second still hangs.
    QVERIFY(TestEnv::waitUntil([&] { return page->documents()->rowCount() == 3; }));
    // the second file of the drop is on its way: the zone still shows the ring and takes no drop
    QVERIFY(zone->isUploading());
    QVERIFY(zone->ring()->isVisible());
    // The service will not answer, so the zone stays busy for the rest of the test and the refusal
    // cannot depend on timing.
    QVERIFY(!dropOn(zone, {file(QStringLiteral("three.txt"))}));
    // A busy zone must not take on the hover look either, since that would promise a drop it
    // refuses.
    QVERIFY(!zone->isHovering());
    // Leaves time for a queued or late upload of three.txt to show itself before the names are
    // compared.
    QTest::qWait(200);
    QCOMPARE(uploadedNames(), (QStringList{"one.txt", "two.txt"}));
}

void TestAfQa::rejectedFileIsReportedAndTheNextOneUploads()
{
    s().state["qaRejectFiles"] = Json::array({"bad.exe", "worse.bin"});
    AIFlowQADetailHomepage *page = openDetail({QStringLiteral("产品手册"), false, 1});
    QVERIFY(TestEnv::waitUntil([&] { return page->isLoaded(); }));
    QSignalSpy done(page->dropZone(), &QX_QADragTarget::dropDone);
    // Rejected files come first and last around a good one, so the test covers both going on after
    // a failure and finishing on one.
    QVERIFY(dropOn(page->dropZone(), {file(QStringLiteral("bad.exe")), file(QStringLiteral("good.txt")),
                                      file(QStringLiteral("worse.bin"))}));
    // The end signal comes after the last file even though that file is rejected. An early stop
    // would leave this wait without an answer.
    QVERIFY(done.wait());
    QCOMPARE(uploadedNames(), (QStringList{"bad.exe", "good.txt", "worse.bin"}));
    // one message per rejected file
    QCOMPARE(openMessageTexts(),
             (QStringList{"File processing failed after upload", "File processing failed after upload"}));
    QVERIFY(dialogText().contains(QStringLiteral("Error")));
    QVERIFY(!openDialogButton(QStringLiteral("Cancel")));
    // The good file joins the two seeded ones and neither rejected name does.
    QCOMPARE(column0(page), (QStringList{"manual.pdf", "faq.docx", "good.txt"}));
    // An answer that rejects a file must not overwrite the id the page already has.
    QCOMPARE(page->currentId(), qint64(1));
}

// Old rows must not stay after a failed load, where they could pass for the current state of the
// base.
void TestAfQa::failedDocumentListEmptiesTheTable()
{
    AIFlowQADetailHomepage *page = openDetail({QStringLiteral("产品手册"), false, 1});
    // The table is filled first, so that the empty one at the end is known to come from the
    // failure.
    QVERIFY(TestEnv::waitUntil([&] { return page->documents()->rowCount() == 2; }));
    // The service answers with plain text, which cannot be read as a document list.
    s().failNext(QStringLiteral("/qafilelist"), FailMode::PlainText);
    runTask(page->refresh());
    QCOMPARE(page->documents()->rowCount(), 0);
}

// ---- the query pane ----------------------------------------------------------------------------------------------

void TestAfQa::longNameIsElidedAndThePageKeepsItsWidth()
{
    // Eight characters repeated 40 times give 320, far more than a 768 window can show.
    const QString name = QString(QStringLiteral("很长的知识库名称")).repeated(40);
    // The documents are looked up by id 1, so the page loads even though the service knows that
    // base under another name.
    AIFlowQADetailHomepage *page = openDetail({name, false, 1});
    nav->resize(768, 700);
    QVERIFY(TestEnv::waitUntil([&] { return page->isLoaded(); }));
    QCoreApplication::processEvents();
    // the window is not asked to grow, and everything of the header is inside it
    QVERIFY2(nav->minimumSizeHint().width() <= 768, qPrintable(QString::number(nav->minimumSizeHint().width())));
    // A layout that needed more room would have pushed the window past the width asked for.
    QCOMPARE(nav->width(), 768);
    QWidget *refresh = iconButton(page, QStringLiteral("refreshButton"));
    // The button is measured in window coordinates, because a position inside its own parent would
    // not show whether it had been pushed past the window's edge.
    const QRect shown(refresh->mapTo(nav.get(), QPoint(0, 0)), refresh->size());
    QVERIFY2(QRect(QPoint(0, 0), nav->size()).contains(shown),
             qPrintable(QStringLiteral("refresh at %1,%2").arg(shown.x()).arg(shown.right())));
    auto *label = page->findChild<QLabel *>(QStringLiteral("baseName"));
    QVERIFY(label);
    QVERIFY(label->text().endsWith(QChar(0x2026)));
    // The ending alone could come from an ellipsis added to the full name. A shorter text shows
    // that the name was really cut.
    QVERIFY(label->text().size() < name.size());
    // the table's last column is reachable too
    auto *table = page->findChild<QTableView *>();
    QVERIFY(table);
    // Maps the table's right edge into the window, which must not lie beyond 768.
    QVERIFY(table->mapTo(nav.get(), QPoint(table->width(), 0)).x() <= 768);
    Screenshots::saveLightDark(nav.get(), QStringLiteral("af_qa_detail_long_name_768"));
    nav->resize(1400, 800);
    QCoreApplication::processEvents();
    Screenshots::saveLightDark(nav.get(), QStringLiteral("af_qa_detail_long_name_wide"));
}

// The first width works out at 503. The second goes below it, to 470, and the third has room to
// spare.
void TestAfQa::searchRowStaysWithinTheRule_data()
{
    QTest::addColumn<int>("width");
    QTest::newRow("pane of a 768 window") << 768 - 260 - 5;
    QTest::newRow("narrower") << 470;
    QTest::newRow("wide") << 1200;
}

// The choice, the query field and the search button stand between the ends of the header's rule, in a narrow pane
// as in a wide one, and the query field keeps a usable width.
void TestAfQa::searchRowStaysWithinTheRule()
{
    QFETCH(int, width);
    // The size must be set before the pane opens, because openPane builds the window with it.
    paneSize = QSize(width, 700);
    auto *pane = openPane<AIFlow_QASearch>();
    QCoreApplication::processEvents();
    auto *rule = pane->findChild<QWidget *>(QStringLiteral("workspaceRule"));
    QVERIFY(rule);
    // The rule is the measure for the row. It is taken in pane coordinates, as the three controls
    // are below, so their edges can be compared.
    const QRect ruleRect(rule->mapTo(pane, QPoint(0, 0)), rule->size());
    // The casts bring three different widget types to one pointer type, which the braced list
    // needs.
    for (QWidget *part : {static_cast<QWidget *>(pane->choice()), static_cast<QWidget *>(pane->queryField()),
                          static_cast<QWidget *>(pane->searchButton())}) {
        const QRect r(part->mapTo(pane, QPoint(0, 0)), part->size());
        // On failure the message names the control and both pairs of edges, so a layout fault can
        // be read from the log of a run without a display.
        QVERIFY2(r.left() >= ruleRect.left() && r.right() <= ruleRect.right(),
                 qPrintable(QStringLiteral("%1 at %2..%3, the rule %4..%5")
                                .arg(part->objectName())
                                .arg(r.left())
                                .arg(r.right())
                                .arg(ruleRect.left())
                                .arg(ruleRect.right())));
    }
    // The field is the part that gives way in a narrow row. Without a lower limit it could fit
    // between the ends and still be too small to type in.
    QVERIFY(pane->queryField()->width() >= 120);
    Screenshots::saveLightDark(nav.get(), QStringLiteral("af_qa_search_pane_%1").arg(width));
}

void TestAfQa::openChoiceStaysInTheWindow()
{
    // a base of a long name at the pane's right of a 768-px window: the open list keeps inside the window
    const std::string longName = std::string("产品手册与常见问题解答汇编（二〇二六年版，含全部附录与历年修订说明）") +
                                 " Product Manual and Frequently Asked Questions, complete";
    // The entry's text is wider than the window, so a list that simply grew with its contents
    // would reach past the edge.
    s().table("qa").push_back(Json{{"id", 6}, {"qatitle", longName}, {"files", Json::array({"a.pdf"})}});
    QVERIFY(runTask(api()->getqalist()));
    paneSize = QSize(768, 700);
    auto *pane = openPane<AIFlow_QASearch>();
    QCoreApplication::processEvents();
    QComboBox *choice = pane->choice();
    QVERIFY(choice->count() >= 2);
    choice->showPopup();
    // The open list is a top-level window of its own, reached through the view it contains.
    QWidget *popup = choice->view()->window();
    QVERIFY(TestEnv::waitUntil([&] { return popup->isVisible(); }));
    QCoreApplication::processEvents();
    const QWidget *window = pane->window();
    // A top-level window reports its geometry in screen coordinates, so the pane's window is
    // mapped to the screen as well.
    const QRect area(window->mapToGlobal(QPoint(0, 0)), window->size());
    QVERIFY2(area.contains(popup->geometry()), qPrintable(QStringLiteral("list %1..%2, window %3..%4")
                                                              .arg(popup->geometry().left())
                                                              .arg(popup->geometry().right())
                                                              .arg(area.left())
                                                              .arg(area.right())));
    // Closes the list again, so that no open popup is left to catch the input of later tests.
    choice->hidePopup();
}

void TestAfQa::queryGoesToTheChosenBase()
{
    // The first file has a folder in its path. Its card is expected to show the bare name r1.pdf.
    s().table("qa").push_back(Json{{"id", 5}, {"qatitle", "报告库"}, {"files", Json::array({"dir/r1.pdf", "r2.pdf"})}});
    QVERIFY(runTask(api()->getqalist()));
    auto *pane = openPane<AIFlow_QASearch>();
    QCOMPARE(pane->frame()->titleLabel()->text(), QStringLiteral("Vector Knowledge Base Query"));
    QCOMPARE(pane->queryField()->placeholderText(), QStringLiteral("Enter text"));
    QCOMPARE(pane->chosenName(), QStringLiteral("产品手册"));
    QCOMPARE(pane->choice()->currentText(), QStringLiteral("产品手册"));
    QCOMPARE(pane->choice()->count(), 2);
    pane->choice()->setCurrentIndex(1);
    // Setting the index from code does not send activated, which Qt reserves for a user's choice.
    // The test sends it by hand so that the pane takes over the new base.
    emit pane->choice()->activated(1);
    QCOMPARE(pane->chosenName(), QStringLiteral("报告库"));
    QCOMPARE(pane->choice()->currentText(), QStringLiteral("报告库"));
    // the query as typed, blanks kept
    pane->queryField()->setText(QStringLiteral(" 年度 "));
    tap(pane->searchButton());
    // Both states are read right after the click, before the event loop can bring the answer.
    QVERIFY(pane->isSearching());
    QVERIFY(pane->frame()->isBusy());
    QVERIFY(TestEnv::waitUntil([&] { return !pane->isSearching(); }));
    const LoggedRequest r = s().requestsTo(QStringLiteral("/qaquery")).last();
    QCOMPARE(r.param(QStringLiteral("qalibrary")), QStringLiteral("报告库"));
    QCOMPARE(r.param(QStringLiteral("query")), QStringLiteral(" 年度 "));
    const auto cards = pane->cards();
    QCOMPARE(cards.size(), 2);
    // Cards for the two files of the chosen base, which shows that the seeded one was not searched
    // instead.
    QCOMPARE(cards[0]->size(), QSize(600, 240));
    QCOMPARE(cards[0]->findChild<QLabel *>(QStringLiteral("resultFile"))->text(), QStringLiteral("r1.pdf"));
    QCOMPARE(cards[0]->findChild<QLabel *>(QStringLiteral("resultScore"))->text(), QStringLiteral("0.92"));
    QCOMPARE(cards[1]->findChild<QLabel *>(QStringLiteral("resultScore"))->text(), QStringLiteral("0.82"));
    QVERIFY(cards[0]->findChild<QLabel *>(QStringLiteral("resultPassage"))->text().contains(QStringLiteral("年度")));
    // one below the other: two 600-wide cards do not share a line of a 1200-wide pane less its margins
    QTRY_VERIFY(cards[1]->y() > cards[0]->geometry().bottom());
}

// A failed query must leave the earlier answers on screen and in the client, report the failure
// and end the search. Two kinds of failure are tried, an error status and a refusal.
void TestAfQa::failedQueryKeepsTheOldCards()
{
    auto *pane = openPane<AIFlow_QASearch>();
    runTask(pane->search());
    QCOMPARE(pane->cards().size(), 2);
    // A copy, so it does not change along with the client's results.
    const Json kept = api()->qaResults;
    s().failNext(QStringLiteral("/qaquery"), FailMode::Status500);
    runTask(pane->search());
    // The message is a fixed Chinese text followed by the word for an error in the current
    // language, which under English gives the mixed form expected here.
    QVERIFY(TestEnv::waitUntil([] { return openMessageTexts().contains(QStringLiteral("查询知识库Error")); }));
    QVERIFY(dialogText().contains(QStringLiteral("Error")));
    QCOMPARE(api()->qaResults, kept);
    QCOMPARE(pane->cards().size(), 2);
    QVERIFY(!pane->isSearching());
    // Clears the first message, so the one found after the next failure is known to be new.
    dismissDialogs();
    // under the Chinese language the word joins in Chinese
    AppLocalizations::activate(QStringLiteral("zh"));
    s().failNext(QStringLiteral("/qaquery"), FailMode::Refuse);
    runTask(pane->search());
    QVERIFY(TestEnv::waitUntil([] { return openMessageTexts().contains(QStringLiteral("查询知识库错误")); }));
}

// An empty answer is a valid result, unlike a failed query: the old cards go and no message
// appears.
void TestAfQa::queryWithoutPassagesShowsNoCards()
{
    s().table("qa").push_back(Json{{"id", 6}, {"qatitle", "空"}, {"files", Json::array()}});
    QVERIFY(runTask(api()->getqalist()));
    auto *pane = openPane<AIFlow_QASearch>();
    runTask(pane->search());
    // The first search fills the pane, so the empty one further down shows that cards were really
    // removed.
    QCOMPARE(pane->cards().size(), 2);
    pane->choice()->setCurrentIndex(1);
    emit pane->choice()->activated(1);
    runTask(pane->search());
    QVERIFY(pane->cards().isEmpty());
    QVERIFY(openMessageTexts().isEmpty());
}

void TestAfQa::copyTakesTheWholePassage()
{
    // a passage of thirty lines: the card shows eight, the copy takes all
    QStringList lines;
    for (int i = 1; i <= 30; ++i)
        lines << QStringLiteral("第%1行").arg(i);
    const QString longQuery = lines.join(QLatin1Char('\n'));
    auto *pane = openPane<AIFlow_QASearch>();
    pane->queryField()->setText(longQuery);
    runTask(pane->search());
    QWidget *card = pane->cards().first();
    // The card keeps the complete text in a property, apart from the shortened text on its label.
    const QString full = card->property("passage").toString();
    QVERIFY(full.contains(QStringLiteral("第30行")));
    const QString shown = card->findChild<QLabel *>(QStringLiteral("resultPassage"))->text();
    // Lines are counted by the breaks between them: eight lines have seven.
    QCOMPARE(shown.count(QLatin1Char('\n')), AIFlow_QASearch::kPassageLines - 1);
    QVERIFY(shown.endsWith(QStringLiteral("…")));
    QVERIFY(!shown.contains(QStringLiteral("第30行")));
    tap(iconButton(card, QStringLiteral("copyPassage")));
    // The clipboard must match the property. Copying the label would lose the lines after the
    // eighth.
    QCOMPARE(QGuiApplication::clipboard()->text(), full);
    QVERIFY(TestEnv::waitUntil([] { return openToastTexts().contains(QStringLiteral("Copy successful")); }));
}

// The results belong to the client and outlive the pane, while the choice and the typed query
// belong to the pane and go with it.
void TestAfQa::comingBackShowsTheLastResults()
{
    s().table("qa").push_back(Json{{"id", 7}, {"qatitle", "第二库"}, {"files", Json::array({"z.md"})}});
    QVERIFY(runTask(api()->getqalist()));
    auto *pane = openPane<AIFlow_QASearch>();
    pane->choice()->setCurrentIndex(1);
    emit pane->choice()->activated(1);
    pane->queryField()->setText(QStringLiteral("问题"));
    runTask(pane->search());
    QCOMPARE(pane->cards().size(), 1);
    // Destroys the navigator and the first pane with it, so the old pane pointer must not be used
    // from here on.
    nav.reset();
    // a fresh pane: the first base again, an empty field, the last results
    auto *again = openPane<AIFlow_QASearch>();
    QCOMPARE(again->chosenName(), QStringLiteral("产品手册"));
    QVERIFY(again->queryField()->text().isEmpty());
    QCOMPARE(again->cards().size(), 1);
    // The result comes from the second base although the first is now chosen, since opening a pane
    // runs no new query.
    QCOMPARE(again->cards().first()->findChild<QLabel *>(QStringLiteral("resultFile"))->text(), QStringLiteral("z.md"));
}

// The drop-down is filled when the pane first shows a list and again only for another list: redraws of the same list
// (a light/dark switch, a search) leave it alone. A choice that a reloaded list lacks stays, first, until the user
// picks a base of the list.
void TestAfQa::choiceIsFilledOncePerList()
{
    QVERIFY(runTask(api()->getqalist()));
    auto *pane = openPane<AIFlow_QASearch>();
    const auto names = [&] {
        QStringList out;
        for (int i = 0; i < pane->choice()->count(); ++i)
            out << pane->choice()->itemText(i);
        return out;
    };
    QCOMPARE(names(), QStringList{QStringLiteral("产品手册")});
    // The spies are tied to this model object, so they count refills only as long as the choice
    // keeps the same model.
    QAbstractItemModel *model = pane->choice()->model();
    QSignalSpy resets(model, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);
    // Adds up the signals that filling can cause. One refill has to show as a single signal, so
    // emptying and refilling in separate steps would count too many.
    const auto fills = [&] { return resets.size() + inserted.size() + removed.size(); };
    // Two switches cause two redraws and bring the look back to where it began.
    rootStore().dispatch(ChangeThemeEvent{});
    rootStore().dispatch(ChangeThemeEvent{});
    runTask(pane->search());
    pane->resize(pane->width() - 200, pane->height());
    QCoreApplication::processEvents();
    // The redraws, the search and the resize above all worked with the same list, so the model
    // must not have been touched.
    QCOMPARE(fills(), 0);
    QCOMPARE(pane->choice()->currentText(), QStringLiteral("产品手册"));

    // another list, without the chosen base: its names, after the choice that stays
    s().table("qa").clear();
    s().table("qa").push_back(Json{{"id", 5}, {"qatitle", "报告库"}, {"files", Json::array({"r.pdf"})}});
    s().table("qa").push_back(Json{{"id", 6}, {"qatitle", "合同库"}, {"files", Json::array()}});
    QVERIFY(runTask(api()->getqalist()));
    // The dispatch makes the pane redraw, and in that redraw it meets the newly loaded list.
    rootStore().dispatch(ChangeThemeEvent{});
    QCOMPARE(fills(), 1);
    QCOMPARE(names(), (QStringList{QStringLiteral("产品手册"), QStringLiteral("报告库"), QStringLiteral("合同库")}));
    // The base that is no longer in the list keeps the first place and stays selected, so the
    // user's choice does not change without an action.
    QCOMPARE(pane->choice()->currentIndex(), 0);
    QCOMPARE(pane->chosenName(), QStringLiteral("产品手册"));
    rootStore().dispatch(ChangeThemeEvent{});
    QCOMPARE(fills(), 1);
    // a base picked from the list: the old choice goes, the pick stays chosen
    pane->choice()->setCurrentIndex(2);
    // Index 2 is 合同库 while the old choice still holds index 0. Once that entry is dropped the same
    // base moves to index 1, so the pane has to follow the name and not the index.
    emit pane->choice()->activated(2);
    QCOMPARE(pane->chosenName(), QStringLiteral("合同库"));
    QCOMPARE(names(), (QStringList{QStringLiteral("报告库"), QStringLiteral("合同库")}));
    QCOMPARE(pane->choice()->currentText(), QStringLiteral("合同库"));
    // the same list loaded again is another list: filled anew, the choice found in it
    const int before = fills();
    QVERIFY(runTask(api()->getqalist()));
    rootStore().dispatch(ChangeThemeEvent{});
    // Compared with a count taken just before, because the pick above also changed the model.
    QCOMPARE(fills(), before + 1);
    QCOMPARE(pane->choice()->currentText(), QStringLiteral("合同库"));
    QCOMPARE(pane->choice()->count(), 2);
}

// With an empty list the placeholder text serves as the chosen name as well as the one entry in
// the drop-down.
void TestAfQa::noBaseIsOfferedWhenThereIsNone()
{
    api()->qaList = {};
    auto *pane = openPane<AIFlow_QASearch>();
    QCOMPARE(pane->chosenName(), QStringLiteral("No Knowledge Base"));
    QCOMPARE(pane->choice()->count(), 1);
    // The search is not blocked. The placeholder goes out as the name of the base, and the
    // service's failure is what the user gets to see.
    runTask(pane->search());
    // the service knows no such base: the failure message, no cards change
    QCOMPARE(s().requestsTo(QStringLiteral("/qaquery")).last().param(QStringLiteral("qalibrary")),
             QStringLiteral("No Knowledge Base"));
    QVERIFY(TestEnv::waitUntil([] { return openMessageTexts().contains(QStringLiteral("查询知识库Error")); }));
}

// ---- screenshots -------------------------------------------------------------------------------------------------

void TestAfQa::screenshots()
{
    // the list of bases
    api()->qaList = KnowledgeBaseRow::listOf(Json::parse(R"([
        {"id": 1, "qatitle": "产品手册", "filelist": ["manual.pdf", "faq.docx", "保修条款.pdf", "安装指南.md",
                                                      "release-notes-2026.txt", "更多.md"]},
        {"id": 2, "qatitle": "客服话术", "filelist": ["greetings.md"]},
        {"id": 3, "qatitle": "空库", "filelist": []}])"));
    // a narrow pane, the usual one and a full-width one
    const QSize usual = paneSize;
    // Each width opens a new pane under its own picture name. The usual width keeps the plain
    // name, and the others carry their number.
    for (const int width : {768, usual.width(), 1600}) {
        paneSize = QSize(width, usual.height());
        openPane<AIFlow_QA>();
        const QString name =
            width == usual.width() ? QStringLiteral("af_qa_list") : QStringLiteral("af_qa_list_%1").arg(width);
        const auto listShots = Screenshots::saveLightDark(nav.get(), name);
        QVERIFY(!listShots.light.isNull() && !listShots.dark.isNull());
        // Closes this pane before the next width is opened.
        nav.reset();
    }
    paneSize = usual;
    // Replaces the three made-up bases with the service's own list before the pages that talk to
    // the service are opened.
    QVERIFY(runTask(api()->getqalist()));

    // the document page while a file uploads: the service holds its answer back
    AIFlowQADetailHomepage *page = openDetail({QStringLiteral("产品手册"), false, 1});
    QVERIFY(TestEnv::waitUntil([&] { return page->documents()->rowCount() == 2; }));
    // Armed after the first load and before the drop, so it meets exactly this upload.
    s().failNext(QStringLiteral("/newcreateqa"), FailMode::Stall);
    QVERIFY(dropOn(page->dropZone(), {file(QStringLiteral("annual-report.pdf"), QByteArray(400000, 'r'))}));
    // the whole body goes out and the answer never comes: the ring stays, set part way for the picture (as it
    // looks while a large file is sent)
    QVERIFY(TestEnv::waitUntil([&] { return page->dropZone()->progress() >= 1.0; }));
    // All bytes being sent is not the end of an upload: the zone stays busy until the answer
    // comes.
    QVERIFY(page->dropZone()->isUploading());
    // With the body sent and no answer due, no further progress arrives to overwrite the value set
    // here.
    page->dropZone()->ring()->setValue(0.42);
    const auto detailShots = Screenshots::saveLightDark(nav.get(), QStringLiteral("af_qa_detail_uploading"));
    QVERIFY(!detailShots.light.isNull() && !detailShots.dark.isNull());
    // Equal pictures would mean that the theme switch had no effect on the page.
    QVERIFY(detailShots.light != detailShots.dark);
    nav.reset();

    // the query page with results
    s().table("qa").push_back(
        Json{{"id", 8}, {"qatitle", "报告库"}, {"files", Json::array({"a.pdf", "b.md", "c.txt"})}});
    QVERIFY(runTask(api()->getqalist()));
    auto *pane = openPane<AIFlow_QASearch>();
    pane->choice()->setCurrentIndex(1);
    emit pane->choice()->activated(1);
    pane->queryField()->setText(QStringLiteral("年度销售额是多少？"));
    runTask(pane->search());
    QCOMPARE(pane->cards().size(), 3);
    const auto queryShots = Screenshots::saveLightDark(nav.get(), QStringLiteral("af_qa_search"));
    QVERIFY(!queryShots.light.isNull() && !queryShots.dark.isNull());
    // the dark look has a dark ground
    QVERIFY(qGray(queryShots.dark.pixel(5, queryShots.dark.height() - 5)) < 128);
    // The sample lies 5 pixels in from the lower left corner, where the ground shows. qGray runs
    // from 0 to 255, so 128 parts a dark ground from a light one.
    QVERIFY(qGray(queryShots.light.pixel(5, queryShots.light.height() - 5)) > 128);
}

// Creates the application object and runs the slots in the order they are declared. The class is
// defined in this source file, so its generated moc code has to be included after it.
QTEST_MAIN(TestAfQa)
#include "tst_af_qa.moc"
