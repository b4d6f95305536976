// The app bar's leading end: the back arrow asks the page's leave hook before the page leaves the navigator (a
// refusal keeps it, presses while the hook runs do nothing, a page closed meanwhile is left alone), and the drawer
// button takes the back arrow's place and reports presses.
#include "common/qx_app_bar.h"
#include "shell/navigator.h"
#include "support/test_env.h"

#include <QCoroSignal>
#include <QLabel>
#include <QSignalSpy>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>

namespace {
// Answers the leave hooks that wait on it.
class Gate : public QObject
{
    Q_OBJECT
public:
    int asked = 0;
signals:
    void answered(bool mayLeave);
};

QCoro::Task<bool> waitForAnswer(QPointer<Gate> gate)
{
    const bool mayLeave = co_await qCoro(gate.data(), &Gate::answered);
    co_return mayLeave;
}

QX_AppBar::LeaveHook hookOn(Gate *gate)
{
    return [gate]() {
        ++gate->asked;
        return waitForAnswer(gate);
    };
}

// Holds back the deferred deletion of the object it filters.
class KeepAlive : public QObject
{
public:
    bool eventFilter(QObject *, QEvent *event) override { return event->type() == QEvent::DeferredDelete; }
};

// A page with an app bar, as the pages build it.
struct Page
{
    QPointer<QWidget> widget;
    QPointer<QX_AppBar> bar;
    bool done = false;
    QVariant result;
};

QCoro::Task<> pushPage(Navigator *nav, std::shared_ptr<Page> page)
{
    const QVariant result = co_await nav->push(page->widget);
    page->done = true;
    page->result = result;
}

std::shared_ptr<Page> openPage(Navigator *nav, const QString &title)
{
    auto page = std::make_shared<Page>();
    page->widget = new QWidget;
    auto *col = new QVBoxLayout(page->widget);
    page->bar = new QX_AppBar(title, true, page->widget);
    col->addWidget(page->bar);
    col->addStretch(1);
    pushPage(nav, page);
    return page;
}
} // namespace

class TestKitAppBar : public QObject
{
    Q_OBJECT
    std::unique_ptr<Navigator> m_nav;

private slots:
    void initTestCase() { TestEnv::init(); }
    void init()
    {
        m_nav = std::make_unique<Navigator>(new QLabel(QStringLiteral("home")));
        m_nav->resize(480, 320);
        m_nav->show();
    }
    void cleanup()
    {
        m_nav.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void backWithoutHookClosesAtOnce();
    void leaveHookDecides_data();
    void leaveHookDecides();
    void pressesWhileTheHookRunsAreIgnored();
    void pageClosedWhileTheHookRuns_data();
    void pageClosedWhileTheHookRuns();
    void homePageHasNoBackAndNeverAsks();
    void drawerButtonTakesTheLeadingPlace();
};

void TestKitAppBar::backWithoutHookClosesAtOnce()
{
    auto page = openPage(m_nav.get(), QStringLiteral("Plain"));
    QVERIFY(TestEnv::waitUntil([&] { return page->bar->backButton()->isVisible(); }));
    QTest::mouseClick(page->bar->backButton(), Qt::LeftButton);
    QVERIFY(TestEnv::waitUntil([&] { return page->done; }));
    QCOMPARE(m_nav->depth(), 1);
    QVERIFY(!page->result.isValid());
}

void TestKitAppBar::leaveHookDecides_data()
{
    QTest::addColumn<bool>("mayLeave");
    QTest::newRow("refused: the page stays") << false;
    QTest::newRow("allowed: the page pops") << true;
}

void TestKitAppBar::leaveHookDecides()
{
    QFETCH(bool, mayLeave);
    auto page = openPage(m_nav.get(), QStringLiteral("Guarded"));
    Gate gate;
    page->bar->setLeaveHook(hookOn(&gate));
    QSignalSpy refused(page->bar.data(), &QX_AppBar::leaveRefused);
    QVERIFY(TestEnv::waitUntil([&] { return page->bar->backButton()->isVisible(); }));

    QTest::mouseClick(page->bar->backButton(), Qt::LeftButton);
    QCOMPARE(gate.asked, 1);
    QVERIFY(page->bar->isAskingToLeave());
    QTest::qWait(30);
    QCOMPARE(m_nav->depth(), 2); // nothing happens before the hook answers

    page->bar->setBackResult(QStringLiteral("saved")); // as a hook does before it lets the page go
    emit gate.answered(mayLeave);
    if (mayLeave) {
        QVERIFY(TestEnv::waitUntil([&] { return page->done; }));
        QCOMPARE(m_nav->depth(), 1);
        QCOMPARE(refused.count(), 0);
        QCOMPARE(page->result.toString(), QStringLiteral("saved"));
    } else {
        QVERIFY(TestEnv::waitUntil([&] { return !page->bar->isAskingToLeave(); }));
        QCOMPARE(refused.count(), 1);
        QCOMPARE(m_nav->depth(), 2);
        QCOMPARE(m_nav->top(), page->widget.data());
        QVERIFY(!page->done);
        // the page may still be left later, when the hook says so
        QTest::mouseClick(page->bar->backButton(), Qt::LeftButton);
        QCOMPARE(gate.asked, 2);
        emit gate.answered(true);
        QVERIFY(TestEnv::waitUntil([&] { return page->done; }));
        QCOMPARE(m_nav->depth(), 1);
    }
}

void TestKitAppBar::pressesWhileTheHookRunsAreIgnored()
{
    auto lower = openPage(m_nav.get(), QStringLiteral("Lower"));
    auto page = openPage(m_nav.get(), QStringLiteral("Upper"));
    Gate gate;
    page->bar->setLeaveHook(hookOn(&gate));
    QVERIFY(TestEnv::waitUntil([&] { return page->bar->backButton()->isVisible(); }));
    QTest::mouseClick(page->bar->backButton(), Qt::LeftButton);
    QTest::mouseClick(page->bar->backButton(), Qt::LeftButton);
    const bool third = runTask(page->bar->goBack()); // also when asked in code
    QVERIFY(!third);
    QCOMPARE(gate.asked, 1);

    emit gate.answered(true);
    QVERIFY(TestEnv::waitUntil([&] { return page->done; }));
    QTest::qWait(30);
    // one answer closes one page: the page below stays
    QCOMPARE(m_nav->depth(), 2);
    QCOMPARE(m_nav->top(), lower->widget.data());
    QVERIFY(!lower->done);
}

void TestKitAppBar::pageClosedWhileTheHookRuns_data()
{
    QTest::addColumn<bool>("freedBeforeTheAnswer");
    QTest::newRow("answer after the page is freed") << true;
    QTest::newRow("answer while the closed page still exists") << false;
}

void TestKitAppBar::pageClosedWhileTheHookRuns()
{
    QFETCH(bool, freedBeforeTheAnswer);
    auto page = openPage(m_nav.get(), QStringLiteral("Closing"));
    Gate gate;
    page->bar->setLeaveHook(hookOn(&gate));
    QVERIFY(TestEnv::waitUntil([&] { return page->bar->backButton()->isVisible(); }));
    QTest::mouseClick(page->bar->backButton(), Qt::LeftButton);
    QCOMPARE(gate.asked, 1);

    KeepAlive keep;
    if (!freedBeforeTheAnswer)
        page->widget->installEventFilter(&keep); // the closed page stays in memory until the answer
    m_nav->pop(QStringLiteral("closed elsewhere"), page->widget);
    QVERIFY(TestEnv::waitUntil([&] { return page->done; }));
    QCOMPARE(page->result.toString(), QStringLiteral("closed elsewhere"));
    // another page opened meanwhile must not be closed by the late answer
    auto next = openPage(m_nav.get(), QStringLiteral("Next"));
    if (freedBeforeTheAnswer) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!page->widget);
    } else {
        QVERIFY(page->widget);
    }
    emit gate.answered(true);
    QTest::qWait(50);
    QCOMPARE(m_nav->depth(), 2);
    QCOMPARE(m_nav->top(), next->widget.data());
    QVERIFY(!next->done);
    delete page->widget;
}

void TestKitAppBar::homePageHasNoBackAndNeverAsks()
{
    auto *home = new QWidget;
    auto *bar = new QX_AppBar(QStringLiteral("Home"), true, home);
    Navigator nav(home);
    nav.show();
    Gate gate;
    bar->setLeaveHook(hookOn(&gate));
    QTest::qWait(20);
    QVERIFY(!bar->backButton()->isVisible());
    QVERIFY(!runTask(bar->goBack()));
    QCOMPARE(gate.asked, 0);
    QCOMPARE(nav.depth(), 1);

    QX_AppBar plain(QStringLiteral("No back"), false);
    QVERIFY(!plain.backButton());
    QVERIFY(!plain.findChild<QToolButton *>(QStringLiteral("appBarDrawer"))); // made only when asked for
}

void TestKitAppBar::drawerButtonTakesTheLeadingPlace()
{
    auto page = openPage(m_nav.get(), QStringLiteral("Workspace"));
    QX_AppBar *bar = page->bar;
    QVERIFY(TestEnv::waitUntil([&] { return bar->backButton()->isVisible(); }));
    int opened = 0;
    bar->setOnDrawer([&opened]() { ++opened; });
    QSignalSpy requested(bar, &QX_AppBar::drawerRequested);

    bar->setDrawerButtonVisible(true);
    QToolButton *drawer = bar->drawerButton();
    QVERIFY(TestEnv::waitUntil([&] { return drawer->isVisible(); }));
    QVERIFY(!bar->backButton()->isVisible());
    const QWidget *title = bar->findChild<QLabel *>(QStringLiteral("appBarTitle"));
    QVERIFY(drawer->geometry().right() < title->geometry().left()); // at the leading end, before the title
    QVERIFY(!drawer->icon().isNull());

    QTest::mouseClick(drawer, Qt::LeftButton);
    QCOMPARE(opened, 1);
    QCOMPARE(requested.count(), 1);
    QCOMPARE(m_nav->depth(), 2); // the drawer button never closes the page

    bar->setDrawerButtonVisible(false);
    QVERIFY(TestEnv::waitUntil([&] { return bar->backButton()->isVisible(); }));
    QVERIFY(!drawer->isVisible());
}

QTEST_MAIN(TestKitAppBar)
#include "tst_kit_app_bar.moc"
