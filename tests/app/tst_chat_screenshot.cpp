// Pictures of the chat page with a streamed answer (formula, code block, table) in the light and the dark look,
// written to the screenshots folder as chat_light.png and chat_dark.png for a look by eye.
#include "chat_test_fixture.h"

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
};

QTEST_MAIN(TestChatScreenshot)
#include "tst_chat_screenshot.moc"
