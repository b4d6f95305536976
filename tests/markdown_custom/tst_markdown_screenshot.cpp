// Renders a sample answer offscreen, light and dark, to the screenshots folder (test artefacts for a look).
#include "markdown_custom/mathjax_engine.h"
#include "markdown_custom/qx_markdown_view.h"
#include "support/screenshots.h"
#include "support/test_env.h"

#include <QScreen>
#include <QtTest>

// Draws real markdown views and checks the resulting pictures. One test hands a build and a settle
// callback to the screenshot helper, which returns a light and a dark picture; the other compares
// a streamed table with the same table set at once. Formulas are typeset asynchronously, so both
// wait until the engine's queue is empty and the view has nothing pending before they measure or
// grab. The second test switches the shared theme itself and sets it back to light at its end.
class TestMarkdownScreenshot : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { TestEnv::init(); }

    void sampleAnswer()
    {
        const QString answer =
            QStringLiteral("# 勾股定理 The Pythagorean theorem\n\n"
                           "直角三角形中，两条直角边的平方和等于斜边的平方：$a^2 + b^2 = c^2$，其中 $c$ 是斜边。\n\n"
                           "$$\\sum_{i=1}^{n} i = \\frac{n(n+1)}{2}$$\n\n"
                           "## 要点 Key points\n\n"
                           "- **证明**有很多种，例如 *欧几里得* 的证明\n"
                           "- 逆定理也成立：若 $a^2+b^2=c^2$，则三角形是直角三角形\n"
                           "  1. 嵌套列表 nested\n"
                           "  2. `inline code`\n\n"
                           "| 边 Side | 长度 Length |\n|:--|--:|\n| a | 3 |\n| b | 4 |\n| c | $\\sqrt{3^2+4^2}=5$ |\n\n"
                           "```python\ndef hypot(a, b):\n    # 斜边\n    return (a * a + b * b) ** 0.5\n```\n\n"
                           "```cpp\n#include <cmath>\nint main() { return std::hypot(3, 4) == 5 ? 0 : 1; }\n```\n\n"
                           "```js\nconst c = Math.hypot(3, 4); // 5\nconsole.log(`c = ${c}`);\n```\n\n"
                           "> 数学是科学的女王。Mathematics is the queen of the sciences.\n\n"
                           "---\n\n出错的公式显示为红色源码：$\\frac{1}{2$\n");
        // Points to the view built last, which the returned unique_ptr owns. It is set in build,
        // so settle may run only after build and while that widget lives.
        QX_MarkdownView *view = nullptr;
        const auto build = [&]() {
            auto fresh = std::make_unique<QX_MarkdownView>();
            view = fresh.get();
            view->setAutoFillBackground(true);
            view->setMarkdown(answer);
            view->resize(760, 400);
            view->show();
            return std::unique_ptr<QWidget>(std::move(fresh));
        };
        const auto settle = [&](QWidget *) {
            // Inside a lambda a failed QVERIFY returns from the lambda only, not from the test.
            QVERIFY(TestEnv::waitUntil(
                [&] { return MathJaxEngine::instance().queued() == 0 && !view->hasPendingResources(); }, 60000));
            QCoreApplication::processEvents();
            // Formulas change the height when they arrive, so the view is fitted to its content
            // only after the wait.
            view->resize(view->width(), view->heightForWidth(view->width()));
            QCoreApplication::processEvents();
        };
        const auto shots = Screenshots::saveLightDark(QStringLiteral("markdown"), build, settle);
        // The view starts 400 high, so this also shows that it has grown to its content.
        QVERIFY(shots.light.height() > 600);
        QVERIFY(!shots.dark.isNull());
        // the background follows the theme
        QVERIFY(qGray(shots.light.pixelColor(1, shots.light.height() - 2).rgb()) >= 100);
        // The sample is taken close to the bottom left corner, away from the text, so it shows the
        // background.
        QVERIFY(qGray(shots.dark.pixelColor(1, shots.dark.height() - 2).rgb()) < 100);
    }

    // A long table streamed row by row into a shown view ends drawn on screen (what its pieces drew, piece by
    // piece) as the same table set at once, in both looks.
    void streamedTableLooksAsSetAtOnce()
    {
        QString answer = QStringLiteral("A table:\n\n| 项目 Item | 数值 Value | 说明 Note |\n|:--|--:|:-:|\n");
        // Rows 3, 9, 15 and so on up to 39 get the long note, seven of the 40, so that rows of
        // different heights are mixed.
        for (int r = 0; r < 40; ++r)
            answer +=
                QStringLiteral("| row %1 | %2 | %3 |\n")
                    .arg(r)
                    .arg(r * 7)
                    .arg(r % 6 == 3 ? QStringLiteral("a longer note that wraps over two lines of its narrow column")
                                    : QStringLiteral("*note*"));
        answer += QStringLiteral("\nAfter the table.\n");
        const QSize size(560, 1900); // the whole answer, so that the window is never resized (nor drawn anew)
        for (const bool dark : {false, true}) {
            Screenshots::setTheme(dark);
            const auto show = [&](QX_MarkdownView &view) {
                view.setAutoFillBackground(true);
                view.resize(size);
                view.show();
                QVERIFY(QTest::qWaitForWindowExposed(&view));
            };
            const auto settle = [](QX_MarkdownView &view) {
                QVERIFY(TestEnv::waitUntil(
                    [&] { return MathJaxEngine::instance().queued() == 0 && !view.hasPendingResources(); }, 60000));
                QCoreApplication::processEvents();
            };
            QX_MarkdownView streamed;
            show(streamed);
            // Pieces of 17 characters cut rows in the middle of cells. Events are handled after
            // each one, so the window is drawn in many partial states.
            for (qsizetype pos = 0; pos < answer.size(); pos += 17) {
                streamed.appendMarkdown(answer.mid(pos, 17));
                QCoreApplication::processEvents();
            }
            settle(streamed);
            // Over 1200 makes the table long enough to matter; below 1900 means that nothing is
            // cut off at the window's lower edge.
            QVERIFY2(streamed.heightForWidth(size.width()) > 1200 &&
                         streamed.heightForWidth(size.width()) < size.height(),
                     qPrintable(QString::number(streamed.heightForWidth(size.width()))));
            QX_MarkdownView whole;
            show(whole);
            whole.setMarkdown(answer);
            settle(whole);
            // the window as its pieces drew it, against the whole table drawn at once
            const QImage onScreen =
                streamed.screen()->grabWindow(streamed.winId()).toImage().convertToFormat(QImage::Format_RGB32);
            // This picture is rendered anew by grab(), while the other was read from the screen.
            // Both get the same pixel format, so that only the colours count.
            const QImage expected = whole.grab().toImage().convertToFormat(QImage::Format_RGB32);
            Screenshots::save(&streamed, QStringLiteral("markdown_table_streamed"));
            QCOMPARE(onScreen.size(), expected.size());
            QVERIFY2(onScreen == expected, dark ? "dark" : "light");
        }
        Screenshots::setTheme(false);
    }
};

QTEST_MAIN(TestMarkdownScreenshot)
#include "tst_markdown_screenshot.moc"
