// The chat page against the stand-in: the tree and its start selection, the layouts, sending with streamed answers,
// stop, errors, new chats, the menus, batch moves and drag and drop, and exports.
#include "chat_test_fixture.h"

#include "app/qx_chat_messages.h"
#include "app/qx_chat_widgets.h"
#include "common/qx_load_failure.h"
#include "markdown_custom/mathjax_engine.h"
#include "markdown_custom/qx_markdown_view.h"
#include "state/root_state.h"
#include "support/screenshots.h"

#include <QElapsedTimer>
#include <QFileDialog>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QToolButton>

using namespace ChatTree;

class TestChatPage : public QObject
{
    Q_OBJECT
    std::unique_ptr<ChatFixture> f;

    // groups 1 > 2, 7 and chats 12 (group 7), 20 (ungrouped), 30 (group 2)
    void seedSmall()
    {
        // Group 7 holds chat 12 alone, and deletingOnlyChatLeavesNewChatNode rests on that. Every
        // chat has one exchange whose texts name the chat, so a loaded record shows which chat it
        // came from.
        f->seed(Json::array({group(1, -1, "Work"), group(2, 1, "Sub"), group(7, -1, "Seven")}),
                Json::array({chatRow(12, "twelve", 7), chatRow(20, "twenty", -1), chatRow(30, "thirty", 2)}),
                Json::array(
                    {message(501, 12, "q12", "a12"), message(502, 20, "q20", "a20"), message(503, 30, "q30", "a30")}));
    }

    // Eight exchanges whose answers are far taller than their length suggests (many short paragraphs), so that a
    // place reckoned from estimated heights is not where the rows stand.
    void seedTallAnswers()
    {
        Json messages = Json::array();
        for (int i = 1; i <= 8; ++i) {
            QString answer;
            // The answers have 9, 12 or 6 lines, for i % 3 of 1, 2 and 0, so neighbouring rows
            // differ in height. The blank line after each makes it a paragraph of its own.
            for (int line = 0; line < 6 + 3 * (i % 3); ++line)
                answer += QStringLiteral("a%1 line %2\n\n").arg(i).arg(line);
            messages.push_back(message(600 + i, 20, QStringLiteral("q%1").arg(i), answer));
        }
        // The messages get the ids 601 to 608 and all belong to chat 20, the only chat, so opening
        // it loads the eight of them.
        f->seed(Json::array(), Json::array({chatRow(20, "twenty", -1)}), messages);
        f->openPage(20, 1000, 600);
        QCOMPARE(f->api->chatMessages.size(), size_t(8));
    }

    // The question text of the row at the view's top, and where that row's top stands.
    QString topQuestion(int *y = nullptr)
    {
        // An answer row has no request label, and the list may have no row at the top. Both give a
        // text with the row number instead of a null pointer, so a failing comparison shows where
        // the view stood.
        ChatMessageList *list = f->page->messageList();
        const int row = list->topRow(y);
        QWidget *w = row >= 0 ? list->rowWidget(row) : nullptr;
        auto *label = w ? w->findChild<QLabel *>(QStringLiteral("requestText")) : nullptr;
        return label ? label->text() : QStringLiteral("(row %1 is no question)").arg(row);
    }

    // Shows the question of the record at the view's top, partly scrolled past by `into` pixels.
    void scrollTo(int record, int into = 0)
    {
        // Rows are counted from the newest end, two to an exchange: row 0 is the newest answer,
        // row 1 its question. With 8 records, record 0 has its question in row (8 - 1 - 0) * 2 + 1
        // = 15 and record 7 in row 1. The negative offset puts the row's top above the view's top.
        const int n = int(f->api->chatMessages.size());
        f->page->messageList()->showRowAt((n - 1 - record) * 2 + 1, -into);
        QTest::qWait(20);
        int y = 0;
        // The place is checked here already, so a test that starts from it does not blame the
        // delete or the theme switch for a scroll that went wrong.
        QCOMPARE(topQuestion(&y), QStringLiteral("q%1").arg(record + 1));
        QCOMPARE(y, -into);
    }

    void deleteRecord(int index)
    {
        // The index counts from the oldest exchange, as in chatMessages. The wait expects 7
        // records, so this helper serves the first delete after seedTallAnswers only.
        f->page->delmsg(index);
        QVERIFY(waitDialog());
        answerDialog(1);
        QVERIFY(TestEnv::waitUntil([this]() { return f->api->chatMessages.size() == 7; }));
    }

private slots:
    void initTestCase()
    {
        TestEnv::init();
        AppLocalizations::activate(QStringLiteral("en"));
        f = std::make_unique<ChatFixture>();
    }
    void cleanupTestCase() { f.reset(); }
    void cleanup() { f->closePage(); }

    // ---- the tree and the start selection ----

    void lastChatInSubgroupIsSelectedExpandedAndScrolledTo()
    {
        // Twenty groups ahead of Work push the wanted chat far down, so that the tree really has
        // to scroll to reach it.
        Json groups = Json::array();
        for (int i = 1; i <= 20; ++i)
            groups.push_back(group(100 + i, -1, "filler"));
        groups.push_back(group(1, -1, "Work"));
        groups.push_back(group(2, 1, "Sub"));
        // Chat 12 names group 7, which is not among the groups here.
        f->seed(groups, Json::array({chatRow(12, "twelve", 7), chatRow(30, "thirty", 2), chatRow(31, "other", 2)}),
                Json::array({message(503, 30, "q30", "a30")}));
        f->openPage(30, 1000, 500);
        QCOMPARE(f->page->selectedId(), f->chat(30));
        QVERIFY(f->node(1)->expanded);
        QVERIFY(f->node(2)->expanded);
        QVERIFY(!f->node(101)->expanded);
        QVERIFY(TestEnv::waitUntil([this]() { return jStr(f->lastRecord(), "request") == "q30"; }));
        // a chat of an unknown group is left out
        QVERIFY(!f->node(f->chat(12)));
        // the row sits at the top, or the list is at its end
        const int row = f->page->controller()->indexOfItem(f->node(f->chat(30)));
        // The fillers take rows 0 to 19 and stay closed, Work is row 20, Sub 21 and chat 30 comes
        // as 22, the first child of Sub.
        QCOMPARE(row, 22);
        QScrollBar *bar = f->page->treeView()->verticalScrollBar();
        // Rows are 50 px high, so row 22 begins at 1100. When less than a view's height follows
        // it, the bar cannot go that far and stops at its maximum, hence the smaller of the two.
        QVERIFY(TestEnv::waitUntil([&]() { return bar->value() == qMin(row * 50, bar->maximum()); }));
        QVERIFY(bar->value() > 0);
    }

    void noSelectionWithoutLastChat()
    {
        seedSmall();
        f->openPage(0);
        QCOMPARE(f->page->selectedId(), -1);
        QVERIFY(!f->node(kNewChatId));
        QVERIFY(f->api->chatMessages.empty());
        // groups first, then the ungrouped node; subgroups before chats
        const auto &top = f->page->treeNodes();
        // Work, Seven and the ungrouped node. Sub is not a top-level node but the first child of
        // Work, ahead of any chat.
        QCOMPARE(top.size(), 3);
        QCOMPARE(top.last()->id, kUngroupedId);
        QCOMPARE(top.first()->children.first()->id, 2);
        // Levels count from 0 at the top: Work is 0, Sub 1, and the chat within Sub 2.
        QCOMPARE(f->node(f->chat(30))->level, 2);
    }

    // The chat nodes are made on a worker thread: restarts of the page's load and a replaced client list at random
    // moments while they are made leave one tree with each chat once, in the service's order, and crash nothing.
    void restartsWhileTheChatsAreMadeLeaveOneTree()
    {
        Json chats = Json::array();
        // Odd ids go into group 1 and even ones stay ungrouped, which gives 1500 on each side,
        // with 2999 and 3000 as the last of each.
        for (int i = 1; i <= 3000; ++i)
            chats.push_back(chatRow(i, ("chat " + std::to_string(i)).c_str(), i % 2 ? 1 : -1));
        f->seed(Json::array({group(1, -1, "Work")}), chats);
        f->openPage(0);
        // The fixed seed gives the same series of restarts and pauses in every run. How they fall
        // against the worker's progress still varies, so the test goes through twelve rounds.
        QRandomGenerator rng(7);
        for (int round = 0; round < 12; ++round) {
            const int restarts = 1 + rng.bounded(3);
            for (int i = 0; i < restarts; ++i) {
                f->page->init();
                if (rng.bounded(2))
                    runTask(f->api->getchatlist()); // the client's list is replaced while the page reads its copy
                QTest::qWait(rng.bounded(15));
            }
            QVERIFY(TestEnv::waitUntil([this]() { return f->page->treeLoaded(); }));
            // a start that was overtaken files nothing: let any late worker land
            QTest::qWait(50);
            const TreeNodeData *work = f->node(1);
            const TreeNodeData *ungrouped = f->node(kUngroupedId);
            // A start that was overtaken but still filed its nodes would show as more than 1500
            // children. The first and last ids check the order, and the parent pointer that the
            // nodes belong to the tree now shown.
            QCOMPARE(work->children.size(), 1500);
            QCOMPARE(ungrouped->children.size(), 1500);
            QCOMPARE(work->children.first()->id, f->chat(1));
            QCOMPARE(work->children.last()->id, f->chat(2999));
            QCOMPARE(ungrouped->children.last()->id, f->chat(3000));
            QCOMPARE(ungrouped->children.last()->parent, ungrouped);
        }
    }

    void emptyChatListMakesNewChatNode_data()
    {
        QTest::addColumn<long long>("last");
        QTest::addColumn<bool>("ungroupedExpanded");
        QTest::newRow("no last chat") << -1LL << true;
        QTest::newRow("last chat gone") << 77LL << false;
    }
    void emptyChatListMakesNewChatNode()
    {
        QFETCH(long long, last);
        QFETCH(bool, ungroupedExpanded);
        // For a last chat of -1 the service has no chats at all. For 77 it has chat 12 in group 1,
        // so the list is not empty and only the remembered chat is missing.
        f->seed(Json::array({group(1, -1, "Work")}), last > 0 ? Json::array({chatRow(12, "x", 1)}) : Json::array());
        f->openPage(last);
        TreeNodeData *fresh = f->node(kNewChatId);
        QVERIFY(fresh);
        // In both cases the placeholder goes under the ungrouped node and is selected. Only the
        // open or closed state of that node tells the cases apart.
        QCOMPARE(fresh->parent->id, kUngroupedId);
        QCOMPARE(fresh->title, QString("New Chat"));
        QCOMPARE(f->page->selectedId(), kNewChatId);
        QCOMPARE(f->node(kUngroupedId)->expanded, ungroupedExpanded);
    }

    void groupListFailureKeepsPlaceholder()
    {
        seedSmall();
        f->standin().failNext(QStringLiteral("/grouplist"), FailMode::Status500);
        f->closePage();
        // The page is built by hand because openPage waits for a loaded tree, which must not come
        // here. It is a child of the local window and goes with it at the end of the test.
        f->api->userRecord = Json::object({{"last_chatid", 0}});
        QWidget window;
        window.resize(1000, 700);
        auto *page = new Tovik_Chat(f->api.get(), &window);
        page->resize(1000, 700);
        window.show();
        QVERIFY(TestEnv::waitUntil([&]() { return !f->standin().requestsTo("/grouplist").isEmpty(); }));
        // The pause leaves time for a chat list request to go out if the page made one in spite of
        // the failed group list.
        QTest::qWait(200);
        QVERIFY(!page->treeLoaded());
        QVERIFY(f->standin().requestsTo("/chatlist").isEmpty());
    }

    // ---- layout ----

    void layoutByWindowWidth_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("wide");
        QTest::newRow("767") << 767 << false;
        QTest::newRow("768") << 768 << true;
    }
    void layoutByWindowWidth()
    {
        QFETCH(int, width);
        QFETCH(bool, wide);
        seedSmall();
        f->openPage(0, width);
        QCOMPARE(f->page->wideLayout(), wide);
        if (wide) {
            QVERIFY(f->page->sidebar()->isVisible());
            QCOMPARE(f->page->sidebarWidth(), 260.0);
            // The window's width is shared out but for 5 px: at 768 the pane gets 768 - 5 - 260 =
            // 503.
            QCOMPARE(f->page->paneWidth(), width - 5 - 260.0);
            // the organize row's buttons keep off the sidebar's edges, in English too (the longer words)
            auto *bar = f->page->sidebar()->findChild<QWidget *>(QStringLiteral("organizeBar"));
            QVERIFY(bar);
            auto *create = bar->findChild<QToolButton *>(QStringLiteral("createGroup"));
            auto *organize = bar->findChild<QToolButton *>(QStringLiteral("organizeChat"));
            QVERIFY(create && organize);
            // Tried again until it holds, because the button's place is known only after the bar
            // has been laid out.
            QTRY_VERIFY2(create->x() >= 4, qPrintable(QString::number(create->x())));
            QVERIFY2(organize->geometry().right() <= bar->width() - 4,
                     qPrintable(QStringLiteral("%1 of %2").arg(organize->geometry().right()).arg(bar->width())));
            // What follows concerns the drawer, which the wide layout does not use.
            return;
        }
        // The closed drawer takes nothing from the pane, so no 5 px are missing here.
        QCOMPARE(f->page->paneWidth(), double(width));
        QVERIFY(!f->page->sidebar()->isVisible());
        f->page->openDrawer();
        QVERIFY(f->page->drawerOpen());
        QVERIFY(f->page->sidebar()->isVisible());
        // a group row only opens, the drawer stays; a chat row closes it and loads the chat
        f->page->onRowTap(f->node(7));
        QVERIFY(f->page->drawerOpen());
        f->page->onRowTap(f->node(f->chat(12)));
        QVERIFY(!f->page->drawerOpen());
        QVERIFY(TestEnv::waitUntil([this]() { return jStr(f->lastRecord(), "request") == "q12"; }));
    }

    void splitterWidthsNeverNegative()
    {
        seedSmall();
        f->openPage(0, 900);
        // The argument is a place and not a step: after the drag to 5000, dragging to 400 gives a
        // sidebar of exactly 400. Places outside the window, on either side, must still leave both
        // widths above 0.
        f->page->dragSplitter(-400);
        QVERIFY(f->page->sidebarWidth() > 0);
        // 900 - 5 = 895 is what the two sides share, however the splitter stands. With the sidebar
        // at 400 the pane gets the other 495.
        QCOMPARE(f->page->sidebarWidth() + f->page->paneWidth(), 895.0);
        f->page->dragSplitter(5000);
        QVERIFY(f->page->paneWidth() > 0);
        f->page->dragSplitter(400);
        QCOMPARE(f->page->sidebarWidth(), 400.0);
        QCOMPARE(f->page->paneWidth(), 495.0);
        // a narrower window keeps both sides
        f->window->resize(780, 700);
        // The resize reaches the page through the event loop, so the new sum of 780 - 5 = 775 is
        // polled.
        QVERIFY(TestEnv::waitUntil([this]() { return f->page->sidebarWidth() + f->page->paneWidth() == 775.0; }));
        QVERIFY(f->page->paneWidth() >= 0);
    }

    // ---- the model choice ----

    void modelChoiceGoesWithTheQuestion()
    {
        seedSmall();
        f->openPage(20);
        // The page holds the model's key while the button shows its label. The key is what has to
        // reach the service, which the request body below confirms.
        QCOMPARE(f->page->chosenModel(), QString("ali"));
        QCOMPARE(f->page->modelButton()->text(), QString("Tonyi Qianwen PLUS"));
        f->page->chooseModel(QStringLiteral("glm-4"));
        QCOMPARE(f->page->modelButton()->text(), QString("GLM4"));
        f->ask(QStringLiteral("hi"));
        QCOMPARE(jStr(f->lastPostBody("/chat"), "model"), QString("glm-4"));
        QCOMPARE(Tovik_Chat::modelTable().size(), size_t(15));
    }

    // ---- sending ----

    void enterSendsShiftEnterBreaksTheLine()
    {
        seedSmall();
        f->openPage(20);
        ChatInputEdit *input = f->page->input();
        input->setFocus();
        QTest::keyClicks(input, QStringLiteral("line one"));
        QTest::keyClick(input, Qt::Key_Return, Qt::ShiftModifier);
        QTest::keyClicks(input, QStringLiteral("line two"));
        QCOMPARE(input->toPlainText(), QString("line one\nline two"));
        // Loading a chat and sending a question use the same path, one with GET and the other with
        // POST. A last request that is a GET therefore means that Shift+Enter sent nothing.
        QVERIFY(f->standin().requestsTo("/chat").isEmpty() ||
                f->standin().requestsTo("/chat").last().method == QLatin1String("GET"));
        QTest::keyClick(input, Qt::Key_Return);
        // Checked without any wait: the field is emptied and the page is sending by the time the
        // key press returns. Only the request itself has to be waited for.
        QVERIFY(input->toPlainText().isEmpty());
        QVERIFY(f->page->sending());
        QVERIFY(TestEnv::waitUntil([this]() { return !jStr(f->lastPostBody("/chat"), "content").isEmpty(); }));
        const Json body = f->lastPostBody("/chat");
        QCOMPARE(jStr(body, "content"), QString("line one\nline two"));
        QCOMPARE(jInt(body, "chatid"), 20LL);
        QVERIFY(TestEnv::waitUntil([this]() { return !f->page->sending(); }, 20000));
    }

    void emptyQuestionIsNotSent()
    {
        seedSmall();
        f->openPage(20);
        const auto before = f->api->chatMessages.size();
        // Asked without waiting, because no answer will come and the error dialog has to be dealt
        // with first.
        f->ask(QString(), false);
        QVERIFY(waitDialog());
        QVERIFY(dialogText().contains("Sent content cannot be empty"));
        QCOMPARE(f->api->chatMessages.size(), before);
        QVERIFY(!f->page->sending());
        answerDialog(1);
    }

    void answerStreamsAndEnds()
    {
        seedSmall();
        f->openPage(20);
        f->ask(QStringLiteral("show me"), false);
        QVERIFY(f->page->sending());
        // The record is appended at once, with -1 for its id, before the service has answered. The
        // service's own id takes its place when the answer ends, as the end of this test checks.
        QCOMPARE(jInt(f->lastRecord(), "id"), -1LL);
        QCOMPARE(jStr(f->lastRecord(), "request"), QString("show me"));
        QCOMPARE(jStr(f->lastRecord(), "prompt_template"), QString("Normal Chat"));
        // the list shows a spinner, then the live answer growing
        QVERIFY(TestEnv::waitUntil([this]() {
            // Row 0 is the newest answer. Its live view appears only once the answer's text begins
            // to come in, so the row is fetched again on each poll.
            QWidget *row = f->page->messageList()->rowWidget(0);
            return row && row->findChild<QWidget *>(QStringLiteral("liveAnswer"));
        }));
        QVERIFY(TestEnv::waitUntil([this]() { return !f->page->sending(); }, 20000));
        const QString content = jStr(f->lastRecord(), "content");
        // A formula, a code block and a table with a formula in a cell: their marks must survive
        // the cutting into streamed pieces.
        QVERIFY(content.contains("$$\\sum_{k=1}^{n} k"));
        QVERIFY(content.contains("```python"));
        QVERIFY(content.contains("| 能量 | $E=mc^2$ |"));
        // the exchange carries the service's message id; the stored answer is the one shown
        const Json stored = f->standin().state["messages"].back();
        QCOMPARE(jInt(f->lastRecord(), "id"), jInt(stored, "id"));
        QCOMPARE(QString::fromStdString(stored.value("content", "")), content);
        QVERIFY(f->page->lastRespId() >= 500);
    }

    void veryLongLineIsShownCutAndKeptWhole()
    {
        // a line of 120,000 characters arriving in pieces, then a short line: the view shows the long line cut with
        // the mark, the short one whole; the text the view holds (and the record) keeps every character
        ChatAnswerStream stream;
        // Declared after the stream, so the view is destroyed first and does not outlive the
        // stream it follows.
        ChatAnswerView view;
        view.follow(&stream);
        QString whole;
        // Each push hands over the whole text so far and not just the new piece. No line break
        // comes before the end, so the 120 pieces of 1000 characters make one single line.
        for (int i = 0; i < 120; ++i) {
            whole += QString(1000, QChar(u'a' + i % 26));
            stream.push(whole);
        }
        whole += QStringLiteral("\n\nshort line after it");
        stream.push(whole);
        // The outer view's text is the complete one and the inner view's the shortened one, so
        // both are read: this line shows that nothing was lost, the next comparison what is
        // displayed.
        QVERIFY(TestEnv::waitUntil([&]() { return view.markdown() == whole; }));
        const QString shown = static_cast<QX_MarkdownView *>(view.view())->markdown();
        // Expected are the first kLongestShownLine characters, the mark, and then the rest from
        // the line break on. The cut thus applies to the long line alone and not to the whole
        // text.
        QCOMPARE(shown, whole.left(ChatAnswerView::kLongestShownLine) + ChatAnswerView::kCutMark +
                            QStringLiteral("\n\nshort line after it"));
    }

    // A formula in a table cell of the live answer shows as a formula once its closing dollar has arrived, while the
    // row is still being written, as one in a paragraph does: after every piece the answer holds the formulas that
    // the text so far gives when shown whole.
    void formulaInTableShowsWhileTheAnswerStreams()
    {
        const QString answer = QStringLiteral("Areas:\n\n| shape | area |\n|---|---|\n| circle | $\\pi r^2$ |\n"
                                              "| square | $a^2$ and $\\frac{d^2}{2}$ |\n\nSo $A$ grows.\n");
        ChatAnswerStream stream;
        ChatAnswerView view;
        view.resize(700, 400);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.follow(&stream);
        auto *shown = static_cast<QX_MarkdownView *>(view.view());
        int formulas = 0;
        // The text grows by three characters a step, to lengths 1, 4, 7 and so on, so many steps
        // end inside a table row or between the two dollar signs of a formula.
        for (qsizetype pos = 1; pos <= answer.size() && !QTest::currentTestFailed(); pos += 3) {
            const QString sofar = answer.left(pos);
            stream.push(sofar);
            QVERIFY(TestEnv::waitUntil([&]() { return view.markdown() == sofar; }));
            // the answer typesets its formulas itself (the whole text below is set only afterwards, so that its
            // formulas are not the ones the answer shows)
            QVERIFY(TestEnv::waitUntil(
                [&] { return MathJaxEngine::instance().queued() == 0 && !shown->hasPendingResources(); }, 60000));
            QCoreApplication::processEvents();
            // A fresh view is given the same text in one go and serves as the measure. It has the
            // width of the streaming one, so that both lay the text out alike.
            QX_MarkdownView whole;
            whole.resize(shown->width(), 400);
            whole.setMarkdown(sofar);
            // Two conditions, because the engine is shared while pending resources belong to one
            // view: an empty queue alone does not say that this view has taken its formulas in.
            QVERIFY(TestEnv::waitUntil(
                [&] { return MathJaxEngine::instance().queued() == 0 && !whole.hasPendingResources(); }, 60000));
            QCoreApplication::processEvents();
            const auto a = shown->textBlocks();
            const auto b = whole.textBlocks();
            // The block counts are compared first, since the loop uses one index for both lists.
            QCOMPARE(a.size(), b.size());
            for (int i = 0; i < a.size(); ++i) {
                QCOMPARE(a[i]->plainText(), b[i]->plainText());
                QVERIFY2(a[i]->embeds().size() == b[i]->embeds().size(),
                         qPrintable(QStringLiteral("after \"%1\": \"%2\" shows %3 formulas of %4")
                                        .arg(sofar.right(16), a[i]->plainText())
                                        .arg(a[i]->embeds().size())
                                        .arg(b[i]->embeds().size())));
                // Summed over all steps, so a formula counts again after each piece that follows
                // it. The total only serves to show, at the end, that the views were not equal
                // merely for having no formula at all.
                formulas += int(a[i]->embeds().size());
            }
        }
        QVERIFY(formulas > 0);
    }

    void answerCutIntoPiecesArrivesWhole()
    {
        seedSmall();
        f->openPage(20);
        // The answer holds Chinese characters, which take 3 bytes each in UTF-8. Pieces of 7
        // therefore end in the middle of a character again and again, and decoding piece by piece
        // would spoil the text.
        f->standin().streamChunkSize = 7; // cuts lines and characters apart
        f->ask(QStringLiteral("pieces"));
        // Set back only after ask has waited for the end, so the whole answer was cut this way.
        f->standin().streamChunkSize = 0;
        QCOMPARE(jStr(f->lastRecord(), "content"),
                 QString::fromStdString(f->standin().state["messages"].back().value("content", "")));
    }

    void newChatIsFiledIntoItsGroup()
    {
        seedSmall();
        f->openPage(0);
        f->page->newchat(f->node(7));
        QCOMPARE(f->page->selectedId(), kNewChatId);
        f->ask(QStringLiteral("first question"));
        // The service appends the chat it makes for the question, so the last one in its state is
        // the new one.
        const Json made = f->standin().state["chats"].back();
        const qint64 id = jInt(made, "id");
        // The placeholder gives way to a node with the service's id and name, and the selection
        // moves along with it. No trace of the old node may stay in the tree.
        QCOMPARE(f->page->selectedId(), f->chat(id));
        TreeNodeData *n = f->node(f->chat(id));
        QVERIFY(n);
        QCOMPARE(n->title, QString::fromStdString(made.value("chatname", "")));
        QCOMPARE(n->parent->id, 7);
        QVERIFY(!f->node(kNewChatId));
        // Filing the chat is a request of its own after the answer, so it may still be missing
        // when ask returns.
        QVERIFY(TestEnv::waitUntil([this]() { return !f->standin().requestsTo("/addtogroup").isEmpty(); }));
        const LoggedRequest filed = f->standin().requestsTo("/addtogroup").last();
        QCOMPARE(filed.param("chat_id"), QString::number(id));
        QCOMPARE(filed.param("group_id"), QString("7"));
        // The question went out with -1, since the chat had no id yet. Only the filing could name
        // the real one.
        QCOMPARE(jInt(f->lastPostBody("/chat"), "chatid"), -1LL);
    }

    void newChatInUngroupedIsNotFiled()
    {
        f->seed(Json::array(), Json::array());
        f->openPage(-1);
        f->ask(QStringLiteral("hello"));
        QVERIFY(f->node(kUngroupedId)->expanded);
        // The tree ids of real chats lie above kNewChatId, so this tells that the placeholder has
        // been replaced without knowing the new id.
        QVERIFY(f->page->selectedId() > kNewChatId);
        // Time for a filing request to show up, so that the empty log below means something.
        QTest::qWait(100);
        QVERIFY(f->standin().requestsTo("/addtogroup").isEmpty());
    }

    void errorMidAnswerKeepsTheText()
    {
        seedSmall();
        f->openPage(20);
        // Set after the page has opened. It breaks the answer off after some text has arrived, and
        // that text is what must be kept.
        f->standin().state["chat_error_after"] = 3;
        f->ask(QStringLiteral("fails"), false);
        QVERIFY(waitDialog());
        // Taken back at once, because the question sent at the end of this test has to get a full
        // answer.
        f->standin().state.erase("chat_error_after");
        QVERIFY(!f->page->sending());
        QVERIFY(dialogText().contains("|Error|ErrorInformation:model overloaded"));
        const QString received = jStr(f->lastRecord(), "content");
        QVERIFY(received.startsWith(QStringLiteral("关于“fails”")));
        answerDialog(1);
        // Compared again after the dialog is closed, because dismissing the error must not clear
        // or alter what was received.
        QCOMPARE(jStr(f->lastRecord(), "content"), received);
        // the pane is idle again: the export links are back and a new question goes out
        QVERIFY(f->page->findChild<QToolButton *>(QStringLiteral("exportMarkdown"))->isVisible());
        // This ask waits for the end of the answer, and an id above 0 then shows that the exchange
        // was completed and no longer carries its provisional -1.
        f->ask(QStringLiteral("again"));
        QVERIFY(jInt(f->lastRecord(), "id") > 0);
    }

    void brokenStreamEndsWithErrorDialog_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("cut") << int(FailMode::Cut);
        QTest::newRow("status 500") << int(FailMode::Status500);
    }
    void brokenStreamEndsWithErrorDialog()
    {
        QFETCH(int, mode);
        seedSmall();
        f->openPage(20);
        // Set only after the page is open: the chat's load uses the same path and would otherwise
        // take the failure meant for the question.
        f->standin().failNext(QStringLiteral("/chat"), FailMode(mode));
        f->ask(QStringLiteral("broken"), false);
        QVERIFY(waitDialog());
        QVERIFY(dialogText().contains(":Exception"));
        QVERIFY(!f->page->sending());
        answerDialog(1);
    }

    // Stop asks the service to stop and changes nothing itself: the page stays sending (Stop shown, no export links)
    // until the answer's end line comes, held back here by the service; then the exchange has its id and the text
    // the service keeps.
    void stopWaitsForTheEndLine()
    {
        seedSmall();
        f->openPage(20);
        // Slower pieces leave time to press Stop while the answer is still on its way.
        f->standin().streamDelayMs = 150;
        f->standin().state["chat_stop_end_ms"] = 1500;
        f->ask(QStringLiteral("long one"), false);
        // Some text must have arrived first, since the id that Stop sends comes with the answer.
        // Without this wait Stop would name the previous one.
        QVERIFY(TestEnv::waitUntil([this]() { return !jStr(f->lastRecord(), "content").isEmpty(); }));
        const int respid = f->page->lastRespId();
        QVERIFY(respid >= 500);
        auto *stopButton = f->page->findChild<QToolButton *>(QStringLiteral("stopButton"));
        auto *exportLink = f->page->findChild<QToolButton *>(QStringLiteral("exportMarkdown"));
        QVERIFY(stopButton && exportLink);
        QVERIFY(stopButton->isVisible());
        stopButton->click();
        QVERIFY(TestEnv::waitUntil([this]() { return !f->standin().requestsTo("/stopchat").isEmpty(); }));
        QCOMPARE(f->standin().requestsTo("/stopchat").last().param("respid"), QString::number(respid));
        // the end line is held: nothing changes meanwhile
        for (int i = 0; i < 8; ++i) {
            // Eight rounds of 100 ms make about 800 ms, well within the 1500 ms for which the end
            // line is held.
            QTest::qWait(100);
            QVERIFY(f->page->sending());
            QVERIFY(stopButton->isVisible());
            QVERIFY(!exportLink->isVisible());
            QCOMPARE(jInt(f->lastRecord(), "id"), -1LL);
        }
        // it comes: the page leaves its sending state, the exchange named as the service stored it
        QVERIFY(TestEnv::waitUntil([this]() { return !f->page->sending(); }, 5000));
        QVERIFY(!stopButton->isVisible());
        QVERIFY(exportLink->isVisible());
        QVERIFY(jInt(f->lastRecord(), "id") > 0);
        QVERIFY(!topDialog());
        Json stored;
        // Looked up by the id that the page now shows, not by place. If the page had a wrong id,
        // stored would stay null and the contents would not match.
        for (const Json &m : f->standin().table("messages"))
            if (m.value("id", Json(-1)) == Json(jInt(f->lastRecord(), "id")))
                stored = m;
        QCOMPARE(jStr(f->lastRecord(), "content"), jStr(stored, "content"));
        // The delay goes back to what seed sets.
        f->standin().state.erase("chat_stop_end_ms");
        f->standin().streamDelayMs = 20;
    }

    // A stopped answer whose end line never comes is let go after the grace time, with the failure line of a stream
    // that broke off; the page is idle again.
    void stoppedAnswerThatNeverEndsIsLetGo()
    {
        seedSmall();
        f->openPage(20);
        f->standin().streamDelayMs = 150;
        f->standin().state["chat_stop_end_ms"] = -1;
        f->ask(QStringLiteral("long one"), false);
        QVERIFY(TestEnv::waitUntil([this]() { return !jStr(f->lastRecord(), "content").isEmpty(); }));
        f->page->stop();
        // After 3 s the page must still be waiting, so the grace time is longer than that. The
        // next wait allows up to 15 s more for it to run out.
        QTest::qWait(3000);
        QVERIFY(f->page->sending());
        QVERIFY(TestEnv::waitUntil([this]() { return !f->page->sending(); }, 15000));
        QVERIFY(waitDialog());
        // Giving up is reported in the same words as a broken stream, so the user learns that the
        // answer is not complete.
        QVERIFY2(dialogText().contains(":Exception"), qPrintable(dialogText()));
        answerDialog(1);
        QVERIFY(f->page->findChild<QToolButton *>(QStringLiteral("exportMarkdown"))->isVisible());
        f->standin().state.erase("chat_stop_end_ms");
        f->standin().streamDelayMs = 20;
    }

    void stopBeforeFirstPieceSendsPreviousRespId()
    {
        seedSmall();
        f->openPage(20);
        // With 400 ms between pieces the stop, sent at once, comes before the first of them.
        f->standin().streamDelayMs = 400;
        f->ask(QStringLiteral("quick stop"), false);
        // The page is new and has had no answer yet, so the last id is still 0, and that is what
        // the request carries.
        QCOMPARE(f->page->lastRespId(), 0);
        f->page->stop();
        QVERIFY(TestEnv::waitUntil([this]() { return !f->standin().requestsTo("/stopchat").isEmpty(); }));
        QCOMPARE(f->standin().requestsTo("/stopchat").last().param("respid"), QString("0"));
        f->standin().streamDelayMs = 20;
        QTest::qWait(500);
    }

    // Stop before the first piece names the previous answer, so the service goes on streaming: an answer whose
    // lines keep coming long past the grace time is no dead stream. It ends with its end line: the whole text, the
    // exchange's id, and the new chat takes the name the service gave it; no error.
    void stoppedAnswerThatStreamsOnEndsNormally()
    {
        f->seed(Json::array(), Json::array());
        f->openPage(-1);
        // Pieces come every 150 ms, so no gap between two of them reaches the 600 ms of grace,
        // although the whole answer takes far longer.
        f->page->setStopGraceMs(600); // the answer streams for several times this
        f->standin().streamDelayMs = 150;
        // The guard runs on every way out, also when a check fails and returns early. The page is
        // still open then, as cleanup closes it only after the test.
        const auto restore = qScopeGuard([this]() {
            f->standin().streamDelayMs = 20;
            f->page->setStopGraceMs(10000);
        });
        f->ask(QStringLiteral("stopped early"), false);
        QCOMPARE(f->page->lastRespId(), 0);
        QElapsedTimer streaming;
        streaming.start();
        f->page->stop();
        QVERIFY(TestEnv::waitUntil([this]() { return !f->page->sending(); }, 20000));
        // 1800 ms is three times the grace time. A shorter answer would end normally in any case
        // and show nothing, so the length itself is checked.
        QVERIFY2(streaming.elapsed() > 1800, "the answer streamed well past the grace time");
        QVERIFY2(!topDialog(), qPrintable(dialogText()));
        // The chats and messages started out empty, so the last of each belongs to this question.
        const Json made = f->standin().state["chats"].back();
        const Json stored = f->standin().state["messages"].back();
        QCOMPARE(jInt(f->lastRecord(), "id"), jInt(stored, "id"));
        QCOMPARE(jStr(f->lastRecord(), "content"), jStr(stored, "content"));
        QVERIFY(jStr(stored, "content").endsWith(QStringLiteral("结束。\n"))); // the whole answer, not cut
        QCOMPARE(f->page->selectedId(), f->chat(jInt(made, "id")));
        QVERIFY(!f->node(kNewChatId));
        QCOMPARE(f->node(f->chat(jInt(made, "id")))->title, QString::fromStdString(made.value("chatname", "")));
    }

    // The delete button of an older answer deletes that answer, also after a newer exchange came in.
    void deleteOfAnOlderAnswerAfterANewExchange()
    {
        seedSmall();
        f->openPage(20);
        f->ask(QStringLiteral("a newer question"));
        QCOMPARE(f->api->chatMessages.size(), size_t(2));
        // the older exchange is above the long demo answer: scroll it into view (rows are built when shown)
        ChatMessageList *list = f->page->messageList();
        // The place is counted from the newest end, so the full content height leads to the oldest
        // exchange.
        list->jumpTo(list->contentHeight());
        QTest::qWait(50);
        QToolButton *olderDelete = nullptr;
        QStringList seen;
        // The button and the answer view of a row share a parent, so the view next to a button
        // tells which answer it deletes. The texts seen are collected for the failure message.
        for (QToolButton *b : f->page->findChildren<QToolButton *>(QStringLiteral("deleteRecord")))
            if (auto *v = b->parentWidget()->findChild<ChatAnswerView *>()) {
                seen << v->markdown();
                if (v->markdown() == QLatin1String("a20"))
                    olderDelete = b;
            }
        QVERIFY2(olderDelete, qPrintable(seen.join(QLatin1Char('|'))));
        olderDelete->click();
        QVERIFY(waitDialog());
        answerDialog(1);
        QVERIFY(TestEnv::waitUntil([this]() { return !f->standin().requestsTo("/delmsg").isEmpty(); }));
        // 502 is the id of the seeded exchange of chat 20. A button that kept its old place in the
        // list would name the newer exchange here.
        QCOMPARE(f->standin().requestsTo("/delmsg").last().param("msgid"), QString("502"));
        QVERIFY(TestEnv::waitUntil([this]() { return f->api->chatMessages.size() == 1; }));
        QCOMPARE(jStr(f->api->chatMessages[0], "request"), QStringLiteral("a newer question"));
    }

    // Chat ids past 32 bits keep their own tree node and reach the service unchanged.
    void chatIdsPast32Bits()
    {
        // The largest signed 32-bit number is 2147483647. Cut down to 32 bits this id would become
        // -1294967296, which would neither find its node nor reach the service as the right chat.
        const qint64 big = 3000000000LL;
        f->seed(Json::array({group(1, -1, "Work")}), Json::array({chatRow(big, "big", -1)}),
                Json::array({message(900, big, "qb", "ab")}));
        f->openPage(big);
        QCOMPARE(f->page->selectedId(), f->chat(big));
        QVERIFY(f->node(f->chat(big)));
        // The tree id is made by treeIdOfChat and turned back by chatIdOfTree. The round trip must
        // give the same number.
        QCOMPARE(ChatTree::chatIdOfTree(f->page->selectedId()), big);
        f->ask(QStringLiteral("more"));
        QCOMPARE(jInt(f->lastPostBody("/chat"), "chatid", 0), big);
    }

    void deletingAnExchange()
    {
        seedSmall();
        f->openPage(20);
        QCOMPARE(f->api->chatMessages.size(), size_t(1));
        f->page->delmsg(0);
        QVERIFY(waitDialog());
        QVERIFY(dialogText().contains("Delete record"));
        answerDialog(1);
        // No exchange is left after this delete, and the page must still offer its input field.
        QVERIFY(TestEnv::waitUntil([this]() { return f->api->chatMessages.empty(); }));
        QCOMPARE(f->standin().requestsTo("/delmsg").last().param("msgid"), QString("502"));
        QVERIFY(f->page->input()->isVisible());
    }

    // ---- where the view stays ----

    // After a delete the neighbour of the deleted exchange is where the deleted one was.
    void deleteKeepsTheViewOnTheNeighbour_data()
    {
        QTest::addColumn<int>("deleted");
        QTest::addColumn<QString>("neighbour");
        QTest::newRow("first") << 0 << QStringLiteral("q2");
        QTest::newRow("third") << 2 << QStringLiteral("q4");
        QTest::newRow("fifth") << 4 << QStringLiteral("q6");
    }
    void deleteKeepsTheViewOnTheNeighbour()
    {
        QFETCH(int, deleted);
        QFETCH(QString, neighbour);
        seedTallAnswers();
        // The question starts 25 px above the view's top, so before is -25 and qMax(0, -25) asks
        // for the neighbour exactly at the top, at y = 0.
        scrollTo(deleted, 25);
        int before = 0;
        topQuestion(&before);
        deleteRecord(deleted);
        QTest::qWait(20); // the rows built after the delete settle their heights
        int y = -1;
        QCOMPARE(topQuestion(&y), neighbour);
        QCOMPARE(y, qMax(0, before)); // where the deleted question began, or at the top when that was above it
    }

    // Deleting the newest exchange shows the one before it at the newest end.
    void deletingTheNewestShowsTheNewestEnd()
    {
        seedTallAnswers();
        // Record 7 is the newest of the eight. The offset from the newest end must be 0
        // afterwards, and row 0 then holds the answer to q7, which is told by its beginning.
        deleteRecord(7);
        QCOMPARE(f->page->messageList()->offsetFromNewest(), 0.0);
        QWidget *newest = f->page->messageList()->rowWidget(0);
        QVERIFY(newest && newest->isVisible());
        QVERIFY(newest->findChild<ChatAnswerView *>()->markdown().startsWith(QLatin1String("a7 ")));
    }

    // A theme switch rebuilds the rows: the row at the top stays where it stood, in both directions.
    void themeSwitchKeepsTheView()
    {
        seedTallAnswers();
        // Record 2 has its question in row (8 - 1 - 2) * 2 + 1 = 11, and its top stands at -37.
        // Both numbers must come back after each rebuild.
        scrollTo(2, 37);
        int y0 = 0;
        const int row0 = f->page->messageList()->topRow(&y0);
        // Dark first and light last, so the test also leaves the light theme behind; the cleanup
        // of this class does not reset it.
        for (bool dark : {true, false}) {
            Screenshots::setTheme(dark);
            QTest::qWait(20);
            int y = 0;
            QCOMPARE(f->page->messageList()->topRow(&y), row0);
            QCOMPARE(y, y0);
        }
    }

    // ---- a chat that could not be loaded ----

    // The failure line takes the spinner's place; its retry, or a tap on the chat, loads it again.
    void failedLoadTellsItsReason_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("line");
        QTest::newRow("status 500") << int(FailMode::Status500)
                                    << QStringLiteral("Loading failed: the service answered with HTTP status 500");
        QTest::newRow("not JSON") << int(FailMode::PlainText)
                                  << QStringLiteral("Loading failed: the service's reply is not JSON");
        QTest::newRow("refused") << int(FailMode::Refuse) << QStringLiteral("Loading failed: refused");
        QTest::newRow("cut") << int(FailMode::Cut) << QStringLiteral("Loading failed: the service did not answer (");
    }
    void failedLoadTellsItsReason()
    {
        // the line says why this chat's load failed, never a message some earlier request left
        QFETCH(int, mode);
        QFETCH(QString, line);
        seedSmall();
        // Put there so that a page which showed the client's last message, and not the reason for
        // this failure, would be caught.
        f->api->msg = QStringLiteral("an earlier message");
        // Set before the page opens, because here the load itself is to fail and not a question.
        f->standin().failNext(QStringLiteral("/chat"), FailMode(mode));
        f->openPage(20);
        QVERIFY(TestEnv::waitUntil([this]() { return !f->page->loading() && f->page->loadFailure()->isVisible(); }));
        const QString shown = f->page->loadFailure()->text();
        // The line for a cut connection goes on with a detail in brackets that is not fixed here,
        // so only its beginning is compared. The others must match in full.
        QVERIFY2(FailMode(mode) == FailMode::Cut ? shown.startsWith(line) : shown == line, qPrintable(shown));
    }

    void failedLoadShowsTheFailureLineWithRetry_data()
    {
        QTest::addColumn<bool>("byTap");
        QTest::newRow("retry button") << false;
        QTest::newRow("tap on the chat") << true;
    }
    void failedLoadShowsTheFailureLineWithRetry()
    {
        QFETCH(bool, byTap);
        seedSmall();
        // Two failures are lined up: the first for the load at opening, the second for the first
        // retry. The third load goes through.
        f->standin().failNext(QStringLiteral("/chat"), FailMode::Cut, 2);
        f->openPage(20);
        auto failureShown = [this]() {
            return !f->page->loading() && f->page->loadFailure()->isVisible() &&
                   f->page->loadFailure()->text().startsWith(QLatin1String("Loading failed: "));
        };
        QVERIFY(TestEnv::waitUntil(failureShown));
        QVERIFY(!f->page->messageList()->isVisible());
        QVERIFY(f->api->chatMessages.empty()); // nothing of another chat stands in for this one's
        // Both ways of trying again run through the same steps, so the button and the tap must
        // have the same effect.
        auto again = [&]() {
            if (byTap)
                f->page->onRowTap(f->node(f->chat(20)));
            else
                f->page->loadFailure()->retryButton()->click();
        };
        again(); // fails once more: the line stays, ready for another try
        // The number of requests is part of the condition, because the old failure line may still
        // be showing and would satisfy failureShown before the second load has even begun.
        QVERIFY(TestEnv::waitUntil([&]() { return f->standin().requestsTo("/chat").size() == 2 && failureShown(); }));
        again();
        QVERIFY(TestEnv::waitUntil([this]() { return f->page->messageList()->isVisible(); }));
        QVERIFY(!f->page->loadFailure()->isVisible());
        QCOMPARE(f->api->chatMessages.size(), size_t(1));
        QCOMPARE(jStr(f->api->chatMessages[0], "request"), QStringLiteral("q20"));
        QCOMPARE(f->page->selectedId(), f->chat(20));
    }

    // A question asked in a chat that could not be loaded tries the load once more, then goes anyway: the question
    // and its answer are shown, and a later tap on the chat brings the whole chat.
    void questionAskedAfterAFailedLoadIsShown()
    {
        seedSmall();
        // The load at opening takes the first failure and the attempt before the question the
        // second, so the question goes out with the chat still not loaded.
        f->standin().failNext(QStringLiteral("/chat"), FailMode::Cut, 2);
        f->openPage(20);
        QVERIFY(TestEnv::waitUntil([this]() { return f->page->loadFailed() && !f->page->loading(); }));
        f->ask(QStringLiteral("asked after a failed load"));
        const auto gets = [this]() {
            // Questions go to the same path with POST, so only the GET requests are counted as
            // loads.
            int n = 0;
            for (const auto &r : f->standin().requestsTo("/chat"))
                n += r.method == QLatin1String("GET");
            return n;
        };
        QCOMPARE(gets(), 2); // the load was tried once more before the question went
        QCOMPARE(jStr(f->lastPostBody("/chat"), "content"), QStringLiteral("asked after a failed load"));
        QVERIFY(f->page->messageList()->isVisible());
        QVERIFY(!f->page->loadFailure()->isVisible());
        // Only the new exchange is there; q20 is still unknown to the page. The tap at the end
        // brings both, q20 first.
        QCOMPARE(f->api->chatMessages.size(), size_t(1));
        QCOMPARE(jStr(f->lastRecord(), "request"), QStringLiteral("asked after a failed load"));
        QVERIFY(!jStr(f->lastRecord(), "content").isEmpty());
        QVERIFY(TestEnv::waitUntil([this]() {
            // Row 0 is the answer and row 1 its question. Both must really be visible, since the
            // list was hidden while the failure line stood in its place.
            QWidget *answer = f->page->messageList()->rowWidget(0);
            QWidget *question = f->page->messageList()->rowWidget(1);
            return answer && answer->isVisible() && question && question->isVisible();
        }));
        f->page->onRowTap(f->node(f->chat(20)));
        QVERIFY(TestEnv::waitUntil([this]() { return !f->page->loadFailed() && f->api->chatMessages.size() == 2; }));
        QCOMPARE(jStr(f->api->chatMessages[0], "request"), QStringLiteral("q20"));
        QCOMPARE(jStr(f->api->chatMessages[1], "request"), QStringLiteral("asked after a failed load"));
    }

    // ---- menus ----

    void secondNewChatNodeIsNeverMade()
    {
        seedSmall();
        f->openPage(0);
        // The second request for a new chat, made in another group, must move the placeholder
        // there and not add another.
        f->page->onGroupMenu(f->node(1), QStringLiteral("newchat"));
        f->page->onGroupMenu(f->node(7), QStringLiteral("newchat"));
        int count = 0;
        // A std::function, because the lambda calls itself by name. It goes through all levels, so
        // a second placeholder would be counted wherever it stood.
        std::function<void(const QList<TreeNodePtr> &)> walk = [&](const QList<TreeNodePtr> &list) {
            for (const auto &n : list) {
                count += n->id == kNewChatId;
                walk(n->children);
            }
        };
        walk(f->page->treeNodes());
        QCOMPARE(count, 1);
        QCOMPARE(f->node(kNewChatId)->parent->id, 7);
        QCOMPARE(f->node(kNewChatId)->level, 1);
        QVERIFY(f->node(7)->expanded);
        QCOMPARE(f->node(7)->children.last()->id, kNewChatId);
        QCOMPARE(f->page->selectedId(), kNewChatId);
    }

    void deletingOnlyChatLeavesNewChatNode()
    {
        seedSmall();
        f->openPage(12);
        f->page->onChatMenu(f->node(f->chat(12)), QStringLiteral("delchat"));
        QVERIFY(waitDialog());
        QVERIFY(dialogText().contains(QStringLiteral("是否Delete Chat“twelve”")));
        answerDialog(1);
        QVERIFY(TestEnv::waitUntil([this]() { return !f->node(f->chat(12)); }));
        QCOMPARE(f->standin().requestsTo("/delchat").last().param("chatid"), QString("12"));
        // The group would be empty now, so a new-chat node takes the deleted chat's place in the
        // same group and is selected.
        QVERIFY(f->node(kNewChatId));
        QCOMPARE(f->node(kNewChatId)->parent->id, 7);
        QCOMPARE(f->page->selectedId(), kNewChatId);
    }

    void groupMenuAddsRenamesAndDeletes()
    {
        seedSmall();
        f->openPage(0);
        QVERIFY(!f->node(7)->expanded);
        f->page->onGroupMenu(f->node(7), QStringLiteral("addgroup"));
        QVERIFY(waitDialog());
        // The ampersand must come through as typed. Qt reads it as a shortcut mark in some labels,
        // and the title has to stay free of such changes.
        answerDialog(1, QStringLiteral("Child & co"));
        QVERIFY(TestEnv::waitUntil([this]() { return f->node(7)->children.size() == 2; }));
        TreeNodeData *child = f->node(7)->children.last().get();
        QCOMPARE(child->title, QString("Child & co"));
        QCOMPARE(child->level, 1);
        QVERIFY(f->node(7)->expanded);
        const Json body = f->lastPostBody("/addgroup");
        // A new group goes out with -1 as its own id and its parent's id beside it.
        QCOMPARE(jInt(body, "parent_id"), 7LL);
        QCOMPARE(jInt(body, "group_id"), -1LL);
        // rename a top-level group
        f->page->onGroupMenu(f->node(1), QStringLiteral("editgroup"));
        QVERIFY(waitDialog());
        answerDialog(1, QStringLiteral("Renamed"));
        QVERIFY(TestEnv::waitUntil([this]() { return f->node(1)->title == "Renamed"; }));
        // delete the new, empty group: no reload
        const int childId = child->id;
        // The log is emptied so that the check below sees only what the delete causes. The id was
        // copied beforehand, because child points to a node that the delete removes.
        f->standin().clearLog();
        f->page->onGroupMenu(child, QStringLiteral("delgroup"));
        QVERIFY(waitDialog());
        answerDialog(1);
        QVERIFY(TestEnv::waitUntil([&]() { return !f->node(childId); }));
        QVERIFY(f->standin().requestsTo("/grouplist").isEmpty());
        // a refused name leaves the tree as it was
        f->page->onGroupMenu(f->node(7), QStringLiteral("addgroup"));
        QVERIFY(waitDialog());
        answerDialog(1, QString(""));
        QVERIFY(waitDialog());
        // The text is polled because waitDialog may still see the name dialog, which is just
        // closing, before the failure message is up.
        QVERIFY(TestEnv::waitUntil([]() { return dialogText().contains("Group operation failed"); }));
        answerDialog(1);
        QCOMPARE(f->node(7)->children.size(), 1);
    }

    // ---- organizing ----

    void movingChats12And20ToGroup7()
    {
        // Chat 15 stands in the same group as chat 12 but is not marked, so it would show if the
        // move took a whole group.
        f->seed(Json::array({group(1, -1, "Work"), group(7, -1, "Seven")}),
                Json::array({chatRow(12, "twelve", 1), chatRow(15, "fifteen", 1), chatRow(20, "twenty", -1)}));
        f->openPage(0);
        f->page->setOrganizing(true);
        f->node(f->chat(12))->checked = true;
        f->node(f->chat(20))->checked = true;
        const QList<TreeNodePtr> copies = copyGroups(f->page->treeNodes());
        // The top level of the copy is Work, Seven and the ungrouped node, so index 1 is group 7.
        runTask(f->page->movemultichattogroup(copies.at(1).get()));
        const LoggedRequest sent = f->standin().requestsTo("/addlisttogroup").last();
        // The ids go out in the order of the tree: chat 12 under Work comes before chat 20 under
        // the ungrouped node.
        QCOMPARE(sent.param("chatlist"), QString("12,20"));
        QCOMPARE(sent.param("group_id"), QString("7"));
        TreeNodeData *seven = f->node(7);
        QCOMPARE(seven->children.size(), 2);
        QCOMPARE(seven->children.at(0)->id, f->chat(12));
        QCOMPARE(seven->children.at(1)->id, f->chat(20));
        // The moved nodes lose their marks and get the new level, and the parent id in the row's
        // own data is changed too, so that it agrees with the place in the tree.
        for (const auto &c : seven->children) {
            QVERIFY(!c->checked);
            QCOMPARE(c->level, 1);
            QCOMPARE(c->item->parentId, 7);
        }
        QVERIFY(!f->page->organizing());
    }

    void movingToUngroupedSends999()
    {
        seedSmall();
        f->openPage(0);
        // The organise mode is not switched on here: the marks alone decide what is moved.
        f->node(f->chat(12))->checked = true;
        const QList<TreeNodePtr> copies = copyGroups(f->page->treeNodes());
        // The ungrouped node is the last of the copies. It stands for no group of the service, so
        // the request carries -999 in place of a group's id.
        runTask(f->page->movemultichattogroup(copies.last().get()));
        QCOMPARE(f->standin().requestsTo("/addlisttogroup").last().param("group_id"), QString("-999"));
        QCOMPARE(f->node(f->chat(12))->parent->id, kUngroupedId);
    }

    void batchMoveMessages()
    {
        seedSmall();
        f->openPage(0);
        f->page->setOrganizing(true);
        const QList<TreeNodePtr> copies = copyGroups(f->page->treeNodes());
        // Called without runTask, because the dialog has to be answered before the move can end.
        f->page->movemultichattogroup(copies.first().get());
        QVERIFY(waitDialog());
        QVERIFY(dialogText().contains("No chat selected!"));
        answerDialog(1);
        // a refusal keeps marks and mode
        f->node(f->chat(12))->checked = true;
        f->standin().failNext(QStringLiteral("/addlisttogroup"), FailMode::Refuse);
        f->page->movemultichattogroup(copies.first().get());
        QVERIFY(TestEnv::waitUntil([]() { return dialogText().contains("Failed to organize"); }));
        answerDialog(1);
        QVERIFY(f->node(f->chat(12))->checked);
        QVERIFY(f->page->organizing());
        QCOMPARE(f->node(f->chat(12))->parent->id, 7);
    }

    void groupPickerShowsGroupsOnly()
    {
        seedSmall();
        f->openPage(0);
        f->page->setOrganizing(true);
        f->node(f->chat(20))->checked = true;
        f->page->selectgroup();
        QVERIFY(waitDialog());
        auto *picker = topDialog()->findChild<QXTreeView *>(QStringLiteral("groupPicker"));
        QVERIFY(picker);
        // Work, Sub, Seven, Ungrouped: every group expanded, no chat
        QCOMPARE(picker->controller()->numberOfVisibleChild(), 4);
        // Confirm without a choice
        topDialog()->findChild<QPushButton *>(QStringLiteral("pickerConfirm"))->click();
        QVERIFY(TestEnv::waitUntil([]() { return dialogText().contains("Must select a group"); }));
        answerDialog(1);
        f->page->selectgroup();
        QVERIFY(waitDialog());
        // A second call opens a new dialog, so the picker is fetched again. Its rows are Work 0,
        // Sub 1, Seven 2 and ungrouped 3.
        picker = topDialog()->findChild<QXTreeView *>(QStringLiteral("groupPicker"));
        picker->tapRow(1); // Sub
        topDialog()->findChild<QPushButton *>(QStringLiteral("pickerConfirm"))->click();
        QVERIFY(TestEnv::waitUntil([this]() { return f->node(f->chat(20))->parent->id == 2; }));
        QCOMPARE(f->standin().requestsTo("/addlisttogroup").last().param("group_id"), QString("2"));
    }

    void refusedDropsSendNothing_data()
    {
        QTest::addColumn<int>("dragged");
        QTest::addColumn<int>("target");
        // The columns hold tree ids, in which chats and groups live side by side: a group stands
        // under its own id, a chat under the one that ChatFixture::chat makes.
        QTest::newRow("chat on its own group") << ChatFixture::chat(12) << 7;
        QTest::newRow("chat on itself") << ChatFixture::chat(12) << ChatFixture::chat(12);
        QTest::newRow("chat on a chat") << ChatFixture::chat(12) << ChatFixture::chat(20);
        QTest::newRow("group on itself") << 1 << 1;
        QTest::newRow("group on its subgroup") << 1 << 2;
        QTest::newRow("group on its parent") << 2 << 1;
        QTest::newRow("group on ungrouped") << 7 << kUngroupedId;
        QTest::newRow("ungrouped on a group") << kUngroupedId << 7;
    }
    void refusedDropsSendNothing()
    {
        QFETCH(int, dragged);
        QFETCH(int, target);
        seedSmall();
        f->openPage(0);
        // Emptied once the page is open, so that the log holds only what the drag sends.
        f->standin().clearLog();
        f->page->startDrag(f->node(dragged));
        QVERIFY(f->page->dragging());
        f->page->dragEnter(f->node(target));
        // The row under the pointer becomes the target even when a drop on it will be refused. The
        // refusal comes only in dragEnd, which then also sets the target back to -1.
        QCOMPARE(f->page->dropTarget(), target);
        runTask(f->page->dragEnd(f->node(target)));
        QVERIFY(!f->page->dragging());
        QCOMPARE(f->page->dropTarget(), -1);
        QTest::qWait(50);
        // Chats are moved through one path and groups through the other, so both are checked,
        // after a pause for anything sent late.
        QVERIFY(f->standin().requestsTo("/addtogroup").isEmpty());
        QVERIFY(f->standin().requestsTo("/addgroup").isEmpty());
    }

    void dropsMoveChatsAndGroups()
    {
        seedSmall();
        f->openPage(0);
        // a chat onto another group
        f->page->startDrag(f->node(f->chat(20)));
        runTask(f->page->dragEnd(f->node(2)));
        QCOMPARE(f->standin().requestsTo("/addtogroup").last().param("chat_id"), QString("20"));
        QCOMPARE(f->standin().requestsTo("/addtogroup").last().param("group_id"), QString("2"));
        QCOMPARE(f->node(f->chat(20))->parent->id, 2);
        QCOMPARE(f->node(f->chat(20))->level, 2);
        // The target group and its parent are both opened, so the moved chat can be seen.
        QVERIFY(f->node(2)->expanded && f->node(1)->expanded);
        // a group holding a subgroup and chats onto another group
        f->page->startDrag(f->node(1));
        runTask(f->page->dragEnd(f->node(7)));
        const Json body = f->lastPostBody("/addgroup");
        // A group is moved by sending it again with its own id, the new parent and its unchanged
        // name. The same path makes new groups when the id is -1.
        QCOMPARE(body, Json::parse(R"({"group_id":1,"parent_id":7,"group_name":"Work"})"));
        QCOMPARE(f->node(1)->parent->id, 7);
        // Work goes from level 0 to 1, and what it holds goes down with it: Sub to 2 and chat 30
        // to 3. Seven and the ungrouped node remain at the top.
        QCOMPARE(f->node(1)->level, 1);
        QCOMPARE(f->node(2)->level, 2);
        QCOMPARE(f->node(f->chat(30))->level, 3);
        QVERIFY(f->node(7)->expanded);
        QCOMPARE(f->page->treeNodes().size(), 2);
        // a refused drop leaves the tree
        f->standin().failNext(QStringLiteral("/addtogroup"), FailMode::Refuse);
        f->page->startDrag(f->node(f->chat(12)));
        runTask(f->page->dragEnd(f->node(kUngroupedId)));
        // The service refused the move, so the chat must still be under group 7.
        QCOMPARE(f->node(f->chat(12))->parent->id, 7);
    }

    void dropTintFollowsTheTarget()
    {
        seedSmall();
        f->openPage(0);
        f->node(kUngroupedId)->expanded = true;
        f->node(7)->expanded = true;
        f->page->controller()->notifyListeners();
        f->page->startDrag(f->node(f->chat(12)));
        f->page->dragEnter(f->node(7)); // its own group: green, though a drop does nothing
        QCOMPARE(f->page->dropTarget(), 7);
        // Rows are found by the tree id they carry as a property. When none is visible the colour
        // is invalid and equals neither green nor red.
        auto tintOf = [this](int id) -> QColor {
            for (auto *row : f->page->treeView()->findChildren<QWidget *>(QStringLiteral("chatTreeRow")))
                if (row->property("treeId").toInt() == id && row->isVisible())
                    return static_cast<ChatTreeRow *>(row)->background();
            return QColor();
        };
        QVERIFY(TestEnv::waitUntil([&]() { return tintOf(7) == QColor(Qt::green); }));
        f->page->dragEnter(f->node(f->chat(20)));
        QVERIFY(TestEnv::waitUntil([&]() { return tintOf(f->chat(20)) == QColor(Qt::red); }));
        // Ending the drag over nothing moves no chat but must still take the tint away.
        runTask(f->page->dragEnd(nullptr));
        QVERIFY(TestEnv::waitUntil([&]() { return tintOf(f->chat(20)) != QColor(Qt::red); }));
    }

    void longPressDragsARowWithTheMouse()
    {
        seedSmall();
        f->openPage(0);
        QXTreeView *view = f->page->treeView();
        f->node(kUngroupedId)->expanded = true;
        f->page->controller()->notifyListeners();
        const int rowOf20 = f->page->controller()->indexOfItem(f->node(f->chat(20)));
        const int rowOf7 = f->page->controller()->indexOfItem(f->node(7));
        QWidget *vp = view->viewport();
        // Rows are 50 px high, so row 3 has its middle at 3 * 50 + 25 = 175. This holds as long as
        // the list is not scrolled.
        const QPoint from(60, rowOf20 * 50 + 25);
        const QPoint to(60, rowOf7 * 50 + 25);
        QWidget *pressed = vp->childAt(from);
        QVERIFY(pressed);
        // The press goes to the innermost widget at that point, with the position in its own
        // coordinates. QTest sends to the widget it is given and does not look for the one under
        // the pointer.
        QTest::mousePress(pressed, Qt::LeftButton, {}, pressed->mapFrom(vp, from));
        // No movement follows the press; time alone starts the drag, so up to 3 s are allowed for
        // it.
        QVERIFY(TestEnv::waitUntil([this]() { return f->page->dragging(); }, 3000));
        auto *tile = f->page->findChild<QWidget *>(QStringLiteral("chatDragTile"));
        QVERIFY(tile);
        // Once the drag has begun the tile gets the mouse events. They are built by hand to carry
        // the global place, and in a move no button is the cause while the left one is held down;
        // in the release it is the other way round.
        QMouseEvent move(QEvent::MouseMove, tile->mapFromGlobal(vp->mapToGlobal(to)), vp->mapToGlobal(to), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(tile, &move);
        QCOMPARE(f->page->dropTarget(), 7);
        QMouseEvent release(QEvent::MouseButtonRelease, tile->mapFromGlobal(vp->mapToGlobal(to)), vp->mapToGlobal(to),
                            Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(tile, &release);
        QVERIFY(!f->page->dragging());
        // The tree changes only after the service has answered, whereas the dragging state ends
        // with the release itself.
        QVERIFY(TestEnv::waitUntil([this]() { return f->node(f->chat(20))->parent->id == 7; }));
    }

    // ---- export ----

    void exportSavesTheServiceFile_data()
    {
        QTest::addColumn<bool>("pdf");
        QTest::newRow("markdown") << false;
        QTest::newRow("pdf") << true;
    }
    void exportSavesTheServiceFile()
    {
        QFETCH(bool, pdf);
        seedSmall();
        f->openPage(20);
        QTemporaryDir dir;
        f->page->findChild<QToolButton *>(pdf ? QStringLiteral("exportPdf") : QStringLiteral("exportMarkdown"))
            ->click();
        QFileDialog *dialog = nullptr;
        QVERIFY(TestEnv::waitUntil([&]() {
            for (auto *w : QApplication::topLevelWidgets())
                if (auto *d = qobject_cast<QFileDialog *>(w); d && d->isVisible())
                    dialog = d;
            return dialog != nullptr;
        }));
        const QString name = pdf ? QStringLiteral("download.pdf") : QStringLiteral("download.md");
        // The proposed name is the part behind the last slash, whatever folder the dialog starts
        // in.
        QCOMPARE(dialog->selectedFiles().value(0).section('/', -1), name);
        const QString target = dir.filePath(name);
        dialog->selectFile(target);
        // QFileDialog::accept is protected, so it is called through QDialog, where it is public.
        static_cast<QDialog *>(dialog)->accept();
        // The file is written after the download, so its size is polled; a missing file has size 0
        // as well.
        QVERIFY(TestEnv::waitUntil([&]() { return QFileInfo(target).size() > 0; }));
        const auto requests = f->standin().requestsTo(pdf ? "/getpdf" : "/getmd");
        QCOMPARE(requests.last().param("chatid"), QString("20"));
        QFile file(target);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // A PDF is told by the mark at its beginning. The Markdown file must hold the answer of
        // chat 20, which shows that the right chat was exported.
        QVERIFY(pdf ? bytes.startsWith("%PDF-") : bytes.contains("a20"));
    }
};

QTEST_MAIN(TestChatPage)
#include "tst_chat_page.moc"
