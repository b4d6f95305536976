// Pictures of the chat page with a streamed answer (formula, code block, table) in the light and the dark look,
// written to the screenshots folder as chat_light.png and chat_dark.png for a look by eye.
#include "chat_test_fixture.h"

#include "app/qx_chat_messages.h"
#include "markdown_custom/mathjax_engine.h"
#include "markdown_custom/qx_markdown_view.h"
#include "markdown_custom/qx_md_text_block.h"
#include "support/screenshots.h"

class TestChatScreenshot : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        TestEnv::init();
        AppLocalizations::activate(QStringLiteral("en"));
    }

    void streamedAnswerInBothLooks()
    {
        ChatFixture f;
        f.seed(Json::array({group(1, -1, "Work"), group(2, 1, "Notes")}),
               Json::array({chatRow(12, "Physics", 2), chatRow(20, "Recipes", -1), chatRow(21, "Travel", 1)}),
               Json::array({message(501, 12, "What is the mass-energy relation?",
                                    "It is $E=mc^2$, where $c$ is the speed of light.")}));
        f.openPage(12, 1280, 860);
        f.ask(QStringLiteral("Explain the sum formula with code and a table"));
        QVERIFY(jStr(f.lastRecord(), "content").contains("```python"));
        // formulas are drawn off the UI thread
        const auto shots =
            Screenshots::saveLightDark(f.window.get(), QStringLiteral("chat"), []() { QTest::qWait(1500); });
        QVERIFY(!shots.light.isNull() && !shots.dark.isNull());
        // the looks differ where the page is drawn in its palette
        QVERIFY(shots.light.pixelColor(640, 10) != shots.dark.pixelColor(640, 10));
    }

    // The page while the answer still streams, its table of formulas written: the formulas in the table's cells are
    // drawn as formulas already (chat_midstream_light.png, chat_midstream_dark.png).
    void midStreamTableOfFormulas()
    {
        ChatFixture f;
        f.seed(Json::array({group(1, -1, "Work")}), Json::array({chatRow(12, "Physics", 1)}), Json::array());
        f.openPage(12, 1280, 860);
        f.fx.standin().streamDelayMs = 700;
        f.ask(QStringLiteral("Areas and energy, in a table"), false);
        ChatAnswerView *live = nullptr;
        QVERIFY(TestEnv::waitUntil(
            [&]() {
                QWidget *row = f.page->messageList()->rowWidget(0);
                live = row ? row->findChild<ChatAnswerView *>(QStringLiteral("liveAnswer")) : nullptr;
                return live && live->markdown().contains(QStringLiteral("| 面积 |"));
            },
            20000));
        auto *view = static_cast<QX_MarkdownView *>(live->view());
        QVERIFY(TestEnv::waitUntil(
            [&] { return MathJaxEngine::instance().queued() == 0 && !view->hasPendingResources(); }, 60000));
        QCoreApplication::processEvents();
        QVERIFY(f.page->sending());
        int inTable = 0;
        for (QX_MdTextBlock *b : view->textBlocks())
            if (b->plainText() == QStringLiteral("$E=mc^2$") || b->plainText() == QStringLiteral("$\\pi r^2$")) {
                QCOMPARE(b->embeds().size(), size_t(1));
                ++inTable;
            }
        QCOMPARE(inTable, 2);
        const auto shots =
            Screenshots::saveLightDark(f.window.get(), QStringLiteral("chat_midstream"), []() { QTest::qWait(400); });
        QVERIFY(!shots.light.isNull() && !shots.dark.isNull());
        f.fx.standin().streamDelayMs = 20;
        QVERIFY(TestEnv::waitUntil([&]() { return !f.page->sending(); }, 30000));
    }
};

QTEST_MAIN(TestChatScreenshot)
#include "tst_chat_screenshot.moc"
