// Renders a sample answer offscreen, light and dark, to the screenshots folder (test artefacts for a look).
#include "markdown_custom/mathjax_engine.h"
#include "markdown_custom/qx_markdown_view.h"
#include "support/screenshots.h"
#include "support/test_env.h"

#include <QtTest>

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
            QVERIFY(TestEnv::waitUntil(
                [&] { return MathJaxEngine::instance().queued() == 0 && !view->hasPendingResources(); }, 60000));
            QCoreApplication::processEvents();
            view->resize(view->width(), view->heightForWidth(view->width()));
            QCoreApplication::processEvents();
        };
        const auto shots = Screenshots::saveLightDark(QStringLiteral("markdown"), build, settle);
        QVERIFY(shots.light.height() > 600);
        QVERIFY(!shots.dark.isNull());
        // the background follows the theme
        QVERIFY(qGray(shots.light.pixelColor(1, shots.light.height() - 2).rgb()) >= 100);
        QVERIFY(qGray(shots.dark.pixelColor(1, shots.dark.height() - 2).rgb()) < 100);
    }
};

QTEST_MAIN(TestMarkdownScreenshot)
#include "tst_markdown_screenshot.moc"
