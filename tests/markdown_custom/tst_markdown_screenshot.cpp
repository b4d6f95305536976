// Renders a sample answer offscreen, light and dark, to PNG files in the build folder (test artefacts for a look).
#include "markdown_custom/qx_markdown_view.h"
#include "markdown_custom/mathjax_engine.h"
#include "state/root_state.h"
#include "support/test_env.h"

#include <QDir>
#include <QScrollArea>
#include <QtTest>

class TestMarkdownScreenshot : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { TestEnv::init(); }

    void sampleAnswer_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void sampleAnswer()
    {
        QFETCH(bool, dark);
        rootStore().reset();
        if (dark)
            rootStore().dispatch(ChangeThemeEvent());
        const QString answer = QStringLiteral(
            "# 勾股定理 The Pythagorean theorem\n\n"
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
        QScrollArea area;
        area.setWidgetResizable(true);
        auto *view = new QX_MarkdownView;
        area.setWidget(view);
        QPalette pal = area.palette();
        pal.setColor(QPalette::Window, dark ? QColor(0x18, 0x18, 0x1c) : QColor(Qt::white));
        pal.setColor(QPalette::Base, dark ? QColor(0x18, 0x18, 0x1c) : QColor(Qt::white));
        area.setPalette(pal);
        view->setAutoFillBackground(true);
        view->setPalette(pal);
        view->setMarkdown(answer);
        area.resize(760, 400);
        area.show();
        QVERIFY(TestEnv::waitUntil([&] { return MathJaxEngine::instance().queued() == 0 && !view->hasPendingResources(); },
                                   60000));
        QCoreApplication::processEvents();
        view->resize(view->width(), view->heightForWidth(view->width()));
        const QImage shot = view->grab().toImage();
        QVERIFY(shot.height() > 600);
        const QString dir = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("artefacts"));
        QDir().mkpath(dir);
        const QString file = QDir(dir).filePath(dark ? QStringLiteral("markdown_dark.png") : QStringLiteral("markdown_light.png"));
        QVERIFY(shot.save(file));
        qInfo() << "wrote" << file;
        // the background follows the theme
        const QColor corner = shot.pixelColor(1, shot.height() - 2);
        QCOMPARE(qGray(corner.rgb()) < 100, dark);
        rootStore().reset();
    }
};

QTEST_MAIN(TestMarkdownScreenshot)
#include "tst_markdown_screenshot.moc"
