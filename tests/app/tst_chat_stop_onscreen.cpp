// The chat page's tool row on a real X screen, driven by the X server's own pointer and keyboard (xdotool): when a
// streamed answer is stopped with a click, the export links take Stop's place under the pointer that has not moved.
// They must then look as at rest (no hover or focus frame on a link the user never went to), the focus stays in the
// question's field and the answer's words stay; a pointer that moves onto a link still lights it, and a keyboard user
// who tabs there still sees the focus frame. Runs under Xvfb with the xcb platform (tests/CMakeLists.txt).
#include "chat_test_fixture.h"

#include "app/qx_chat_messages.h"
#include "support/onscreen.h"
#include "support/screenshots.h"

#include <QApplication>
#include <QToolButton>

using namespace onscreen;

namespace {

// The X server's pointer moved to a point of the screen.
bool pointerTo(const QPoint &global)
{
    return QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("--sync"),
                                                         QString::number(global.x()), QString::number(global.y())}) ==
           0;
}

// A key pressed on the X server's keyboard (the window has the input focus).
bool keyOnScreen(const QString &key)
{
    return QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), key}) == 0;
}

// How the widget is drawn now, as part of its window.
QImage drawn(QWidget *widget)
{
    QWidget *window = widget->window();
    const QRect box(widget->mapTo(window, QPoint(0, 0)), widget->size());
    return window->grab(box).toImage().convertToFormat(QImage::Format_RGB32);
}

// The number of pixels two pictures of one size differ in.
int differingPixels(const QImage &a, const QImage &b)
{
    if (a.size() != b.size())
        return a.width() * a.height() + 1;
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            n += near(a.pixel(x, y), b.pixel(x, y), 8) ? 0 : 1;
    return n;
}

} // namespace

class TestChatStopOnscreen : public QObject
{
    Q_OBJECT
    std::unique_ptr<ChatFixture> f;

    QToolButton *tool(const char *name) const { return f->page->findChild<QToolButton *>(QLatin1String(name)); }

    // A chat with one exchange, the page shown at the screen's corner, an answer streaming slowly whose end line the
    // service holds back a while after Stop (so that the click lands while Stop is shown).
    void startSlowAnswer(bool dark)
    {
        Screenshots::setTheme(dark);
        f->seed(Json::array(), Json::array({chatRow(20, "twenty", -1)}), Json::array({message(502, 20, "q20", "a20")}));
        f->openPage(20, 1000, 700);
        f->window->move(0, 0);
        QVERIFY(TestEnv::waitUntil([this]() { return f->window->pos() == QPoint(0, 0); }));
        f->window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(f->window.get()));
        f->standin().streamDelayMs = 150;
        f->standin().state["chat_stop_end_ms"] = 600;
        f->ask(QStringLiteral("long one"), false);
        QVERIFY(TestEnv::waitUntil([this]() { return !jStr(f->lastRecord(), "content").isEmpty(); }));
        QVERIFY(tool("stopButton")->isVisible());
    }

    // The export link as drawn with the pointer away from it.
    QImage linkAtRest(QToolButton *link)
    {
        [&] { QVERIFY(pointerTo(globalBox(f->window.get()).topLeft() + QPoint(500, 10))); }();
        [&] { QVERIFY(TestEnv::waitUntil([&]() { return !link->underMouse(); })); }();
        QTest::qWait(100);
        return drawn(link);
    }

    void finishAnswer()
    {
        QVERIFY(TestEnv::waitUntil([this]() { return !f->page->sending(); }, 10000));
        QTest::qWait(200); // the row's repaints
    }

private slots:
    void initTestCase()
    {
        TestEnv::init();
        QVERIFY2(QGuiApplication::platformName() == QLatin1String("xcb"),
                 "this test looks at a real X screen: run it under xvfb-run with QT_QPA_PLATFORM=xcb");
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty(),
                 "xdotool is missing (scripts/install-deps)");
        AppLocalizations::activate(QStringLiteral("zh"));
        f = std::make_unique<ChatFixture>();
    }
    void cleanupTestCase() { f.reset(); }
    void cleanup()
    {
        f->standin().state.erase("chat_stop_end_ms");
        f->standin().streamDelayMs = 20;
        f->closePage();
        Screenshots::setTheme(false);
    }

    void looks_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }

    // Stop clicked: the export link comes up under the still pointer and looks as at rest; the focus is the
    // question's field; the answer keeps the words that came. Moving the pointer onto the link lights it, and
    // leaving puts it back at rest.
    void stopClickLeavesNoFrameOnTheLinkUnderThePointer_data() { looks_data(); }
    void stopClickLeavesNoFrameOnTheLinkUnderThePointer()
    {
        QFETCH(bool, dark);
        startSlowAnswer(dark);
        QToolButton *stop = tool("stopButton");
        QToolButton *link = tool("exportMarkdown");
        const QPoint clicked = globalBox(stop).center();
        clickOnScreen(clicked);
        QVERIFY(TestEnv::waitUntil([this]() { return !f->standin().requestsTo("/stopchat").isEmpty(); }));
        finishAnswer();

        QVERIFY(link->isVisible());
        QVERIFY2(globalBox(link).contains(clicked), "the link no longer takes Stop's place: the test shows nothing");
        QCOMPARE(QCursor::pos(), clicked);
        const QImage afterStop = drawn(link);
        Screenshots::save(f->window.get(), dark ? QStringLiteral("chat_after_stop_dark_window")
                                                : QStringLiteral("chat_after_stop_light_window"));
        QVERIFY(!link->hasFocus());
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(f->page->input()));

        const QImage rest = linkAtRest(link);
        QVERIFY2(differingPixels(afterStop, rest) == 0,
                 qPrintable(QStringLiteral("the link shows a frame after Stop (%1 pixels differ from the link at rest)")
                                .arg(differingPixels(afterStop, rest))));

        // the answer keeps what came before Stop, as the service stored it
        const QString content = jStr(f->lastRecord(), "content");
        QVERIFY(content.startsWith(QStringLiteral("关于“long one”")));
        const auto views = f->page->findChildren<ChatAnswerView *>();
        QVERIFY(std::any_of(views.begin(), views.end(), [&](ChatAnswerView *v) { return v->markdown() == content; }));

        // a pointer that goes to the link lights it; leaving puts it back at rest
        QVERIFY(pointerTo(globalBox(link).center()));
        QVERIFY(TestEnv::waitUntil([&]() { return differingPixels(drawn(link), rest) > 20; }));
        QVERIFY(pointerTo(globalBox(link).center() + QPoint(0, 40)));
        QVERIFY(TestEnv::waitUntil([&]() { return differingPixels(drawn(link), rest) == 0; }));
    }

    // Stop pressed from the keyboard: once the answer has ended the focus is in the question's field, and no link
    // shows a frame; Tab from the question's field's neighbours still reaches the link, which then shows its focus
    // frame.
    void keyboardStopAndTabToTheLink_data() { looks_data(); }
    void keyboardStopAndTabToTheLink()
    {
        QFETCH(bool, dark);
        startSlowAnswer(dark);
        QToolButton *stop = tool("stopButton");
        QToolButton *link = tool("exportMarkdown");
        QVERIFY(pointerTo(globalBox(f->window.get()).topLeft() + QPoint(500, 10)));
        stop->setFocus(Qt::TabFocusReason);
        QVERIFY(keyOnScreen(QStringLiteral("space")));
        QVERIFY(TestEnv::waitUntil([this]() { return !f->standin().requestsTo("/stopchat").isEmpty(); }));
        finishAnswer();
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(f->page->input()));
        QVERIFY(!link->hasFocus());
        const QImage rest = drawn(link);

        // the widget before the link in the tab chain, then Tab
        QWidget *before = link->previousInFocusChain();
        while (before != link &&
               !(before->isVisible() && before->isEnabled() && (before->focusPolicy() & Qt::TabFocus)))
            before = before->previousInFocusChain();
        QVERIFY(before != link);
        before->setFocus(Qt::TabFocusReason);
        QVERIFY(keyOnScreen(QStringLiteral("Tab")));
        QVERIFY(TestEnv::waitUntil([&]() { return link->hasFocus(); }));
        QVERIFY(TestEnv::waitUntil([&]() { return differingPixels(drawn(link), rest) > 20; }));
        Screenshots::save(f->window.get(), dark ? QStringLiteral("chat_link_tab_focus_dark_window")
                                                : QStringLiteral("chat_link_tab_focus_light_window"));
    }
};

QTEST_MAIN(TestChatStopOnscreen)
#include "tst_chat_stop_onscreen.moc"
