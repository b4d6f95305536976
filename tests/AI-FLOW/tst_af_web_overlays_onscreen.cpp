// Overlays above a web page, seen on a real X screen: the workspace opens on the statistics web page, whose native
// window the X server puts above every widget of the window. The drawer (below 768 px), an overlay dialog, a toast
// and the anchored popup must still be what the screen shows where they lie, and a real pointer click on them must
// reach them, not the page. What the screen shows is read back from the X server and compared with what the window
// itself draws; the clicks go through the X server (xdotool). This test runs under Xvfb with the xcb platform
// (tests/CMakeLists.txt); offscreen, nothing is ever above anything.
#include "AI-FLOW/af_devinfo.h"
#include "AI-FLOW/af_main.h"
#include "common/qx_app_bar.h"
#include "common/qx_common.h"
#include "common/qx_drawer.h"
#include "common/qx_overlay.h"
#include "common/qx_popupwindow.h"
#include "common/qx_toast.h"
#include "common/qx_webbrowser.h"
#include "shell/app_localizations.h"
#include "shell/navigator.h"
#include "state/root_state.h"
#include "support/client_fixture.h"
#include "support/onscreen.h"
#include "support/screenshots.h"
#include "support/test_env.h"
#include "support/web_test_main.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QVBoxLayout>
#include <QtTest>

using namespace onscreen;

namespace {
// A generous wait for what the X server shows (a loaded machine runs the whole suite beside this test).
constexpr int kWait = 30000;
// The monitoring page's ground colour and its figures' colour (the stand-in's page).
const QColor kPageGround(0x0b, 0x15, 0x26);
const QColor kPageFigures(0x5c, 0xc8, 0xff);

// A colour as it shows under the drawer's scrim (black at 0x8A).
QRgb underScrim(const QColor &colour)
{
    const auto dim = [](int c) { return c * (255 - 0x8A) / 255; };
    return qRgb(dim(colour.red()), dim(colour.green()), dim(colour.blue()));
}

} // namespace

class TestAfWebOverlaysOnscreen : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        TestEnv::init();
        ONSCREEN_REQUIRE_X_SCREEN_AND_WEB();
        AppLocalizations::activate(QStringLiteral("en"));
        client = std::make_unique<ClientFixture>();
    }
    void cleanup()
    {
        hidePopupMenu();
        nav.reset();
        rootStore().reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    void cleanupTestCase() { client.reset(); }

    void pageShowsItsGroundWhileTheEngineStarts();
    void drawerRowsShowAndTakeClicksAboveThePage();
    void overlaysShowAboveThePage_data();
    void overlaysShowAboveThePage();
    void screenPictures();

private:
    // The workspace in a window at the screen's top left, its statistics page loaded and on screen.
    AIFlowHomepage *open(int width, int height)
    {
        nav = std::make_unique<Navigator>(new QWidget);
        nav->setGeometry(0, 0, width, height);
        nav->show();
        auto *home = new AIFlowHomepage(client->api.get(), false, QStringLiteral("AI Flow"));
        nav->pushDetached(home);
        [&] {
            QVERIFY(QTest::qWaitForWindowExposed(nav.get()));
            QVERIFY(TestEnv::waitUntil([&] { return nav->top() == home; }, kWait));
            QVERIFY(TestEnv::waitUntil([&] { return web(home) && web(home)->view() && !web(home)->loading(); }, 60000));
            QVERIFY2(TestEnv::waitUntil([&] { return pageOnScreen(home); }, 60000), "the page never showed");
        }();
        return home;
    }
    static QX_Web *web(AIFlowHomepage *home) { return home->pane() ? home->pane()->findChild<QX_Web *>() : nullptr; }
    // The live page (its own window, not a picture of it) shows on screen at the bottom of the pane.
    static bool pageOnScreen(AIFlowHomepage *home)
    {
        QX_Web *page = web(home);
        const QWidget *place = page ? page->findChild<QWidget *>(QStringLiteral("webPlace")) : nullptr;
        if (!place || !place->isVisible())
            return false;
        const QRect box = globalBox(page);
        return near(screenNow().pixel(box.center().x(), box.bottom() - 20), kPageGround.rgb(), 8);
    }
    // Beside the open drawer's panel the screen shows the live page under the scrim: its ground, and its figures.
    static QRect besideTheDrawer(AIFlowHomepage *home)
    {
        const QRect page = globalBox(web(home));
        const QRect panel = globalBox(home->drawer()->panel());
        return QRect(QPoint(panel.right() + 1, page.top()), page.bottomRight());
    }
    static bool pageShowsBesideTheDrawer(AIFlowHomepage *home)
    {
        const QRect box = besideTheDrawer(home);
        const QImage shown = screenNow();
        if (box.isEmpty())
            return false;
        for (const int x : {box.left() + 10, box.center().x(), box.right() - 10})
            if (!near(shown.pixel(x, box.bottom() - 20), underScrim(kPageGround), 6))
                return false;
        for (int y = box.top(); y < box.top() + 200 && y <= box.bottom(); ++y)
            for (int x = box.left(); x <= box.right(); ++x)
                if (near(shown.pixel(x, y), underScrim(kPageFigures), 10))
                    return true;
        return false;
    }
    static QString besideTheDrawerReport(AIFlowHomepage *home)
    {
        const QRect box = besideTheDrawer(home);
        const QImage shot = screenNow();
        shot.save(Screenshots::dir() + QStringLiteral("/af_web_beside_drawer_failed.png"));
        return QStringLiteral("beside the drawer the screen shows #%1 where the page's ground under the scrim is #%2")
            .arg(shot.pixel(box.center().x(), box.bottom() - 20) & 0xffffff, 6, 16, QLatin1Char('0'))
            .arg(underScrim(kPageGround) & 0xffffff, 6, 16, QLatin1Char('0'));
    }
    // The screen shows what the window draws in `box` (global coordinates).
    bool screenShowsWindow(const QRect &box) { return shareDrawnOnScreen(nav.get(), box) >= 0.97; }
    QString screenReport(const QRect &box)
    {
        return QStringLiteral("%1% of the box shows what the window draws")
            .arg(qRound(shareDrawnOnScreen(nav.get(), box) * 100));
    }

    std::unique_ptr<ClientFixture> client;
    std::unique_ptr<Navigator> nav;
};

// A web page pushed over another page: while the engine starts and until the page has drawn, the screen shows the
// page's ground where the page goes (or the page itself), never a stale picture of the page it was pushed over.
void TestAfWebOverlaysOnscreen::pageShowsItsGroundWhileTheEngineStarts()
{
    const QColor beneath(0xff, 0x00, 0xff);
    nav = std::make_unique<Navigator>(new QWidget);
    nav->setGeometry(0, 0, 900, 640);
    auto *under = new QWidget;
    under->setAutoFillBackground(true);
    QPalette loud = under->palette();
    loud.setColor(QPalette::Window, beneath);
    under->setPalette(loud);
    nav->pushDetached(under);
    nav->show();
    QVERIFY(QTest::qWaitForWindowExposed(nav.get()));
    const QRect window = globalBox(nav.get());
    QVERIFY(TestEnv::waitUntil([&] { return near(screenNow().pixel(window.center()), beneath.rgb(), 8); }, kWait));

    auto *home = new AIFlowHomepage(client->api.get(), false, QStringLiteral("AI Flow"));
    nav->pushDetached(home);
    // every look at the screen until the live page shows: at most a sliver of the page beneath in the page's box
    int looks = 0;
    QElapsedTimer clock;
    clock.start();
    while (!pageOnScreen(home) && clock.elapsed() < 60000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QX_Web *page = web(home);
        if (!page || !page->isVisible())
            continue;
        const QRect box = globalBox(page).intersected(window);
        const QImage shown = screenNow();
        qint64 stale = 0, all = 0;
        for (int y = box.top(); y <= box.bottom(); y += 4)
            for (int x = box.left(); x <= box.right(); x += 4, ++all)
                stale += near(shown.pixel(x, y), beneath.rgb(), 8) ? 1 : 0;
        ++looks;
        QVERIFY2(stale * 100 <= all, qPrintable(QStringLiteral("%1 of %2 points show the page beneath after %3 ms")
                                                    .arg(stale)
                                                    .arg(all)
                                                    .arg(clock.elapsed())));
    }
    QVERIFY2(pageOnScreen(home), "the page never showed");
    QVERIFY(looks > 0);
}

// Below 768 px the menu is a drawer over the page: every row shows on screen, a real click on the lowest row chooses
// it; beside the panel the live page shows under the scrim, also a page chosen while the drawer is open; a tap on the
// scrim dismisses the drawer, and the live page is whole again.
void TestAfWebOverlaysOnscreen::drawerRowsShowAndTakeClicksAboveThePage()
{
    AIFlowHomepage *home = open(700, 640);
    QVERIFY(!home->isWide());
    clickOnScreen(globalBox(home->appBar()->drawerButton()).center());
    QVERIFY(TestEnv::waitUntil([&] { return home->drawer()->isVisible(); }, kWait));
    QWidget *panel = home->drawer()->panel();
    const bool shown = TestEnv::waitUntil([&] { return screenShowsWindow(globalBox(panel)); }, kWait);
    QVERIFY2(shown, qPrintable(screenReport(globalBox(panel))));
    // beside the panel the live page shows under the scrim
    QVERIFY2(TestEnv::waitUntil([&] { return pageShowsBesideTheDrawer(home); }, kWait),
             qPrintable(besideTheDrawerReport(home)));
    // and keeps showing there, holes and scrim, when the window is resized
    nav->resize(760, 600);
    QVERIFY(TestEnv::waitUntil([&] { return web(home)->width() == 760; }, kWait));
    QVERIFY2(TestEnv::waitUntil([&] { return pageShowsBesideTheDrawer(home); }, kWait),
             qPrintable(besideTheDrawerReport(home)));
    QVERIFY2(TestEnv::waitUntil([&] { return screenShowsWindow(globalBox(panel)); }, kWait),
             qPrintable(screenReport(globalBox(panel))));

    // the lowest row, which lay under the page
    AIFlowMenuRow *last = nullptr;
    for (auto *r : home->leftbar()->findChildren<AIFlowMenuRow *>())
        if (r->index() == 11)
            last = r;
    QVERIFY(last);
    clickOnScreen(globalBox(last).center());
    QVERIFY(TestEnv::waitUntil([&] { return home->selectedIndex() == 11; }, kWait));
    QVERIFY(qobject_cast<AIFlow_DevInfo *>(home->pane()));
    QVERIFY(home->drawer()->isVisible()); // until the user dismisses it

    // back to the statistics, then a tap on the scrim: the page is live again
    AIFlowMenuRow *first = nullptr;
    QVERIFY(TestEnv::waitUntil(
        [&] {
            for (auto *r : home->leftbar()->findChildren<AIFlowMenuRow *>())
                if (r->index() == 0 && r->isVisible())
                    first = r;
            return first != nullptr;
        },
        kWait));
    clickOnScreen(globalBox(first).center());
    QVERIFY(TestEnv::waitUntil([&] { return home->selectedIndex() == 0 && web(home); }, kWait));
    QVERIFY(TestEnv::waitUntil([&] { return web(home)->view() && !web(home)->loading(); }, 60000));
    // the page made while the drawer is open lies under it too, and shows beside it as soon as it has drawn
    QVERIFY2(TestEnv::waitUntil([&] { return screenShowsWindow(globalBox(panel)); }, kWait),
             qPrintable(screenReport(globalBox(panel))));
    QVERIFY2(TestEnv::waitUntil([&] { return pageShowsBesideTheDrawer(home); }, kWait),
             qPrintable(besideTheDrawerReport(home)));
    // a tap on the scrim over the page is the drawer's: it closes
    clickOnScreen(nav->mapToGlobal(QPoint(nav->width() - 20, nav->height() / 2)));
    QVERIFY(TestEnv::waitUntil([&] { return !home->drawer()->isVisible(); }, kWait));
    QVERIFY2(TestEnv::waitUntil([&] { return pageOnScreen(home); }, 30000), "the live page did not come back");
}

void TestAfWebOverlaysOnscreen::overlaysShowAboveThePage_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("overlay dialog") << "dialog";
    QTest::newRow("bottom sheet") << "sheet";
    QTest::newRow("toast") << "toast";
    QTest::newRow("popup") << "popup";
}

// Each overlay over the page in a wide window: the screen shows it where it lies, a real click on its button
// reaches the button, and once it is gone the live page is back.
void TestAfWebOverlaysOnscreen::overlaysShowAboveThePage()
{
    QFETCH(QString, kind);
    AIFlowHomepage *home = open(1100, 700);
    QVERIFY(home->isWide());
    int clicks = 0;
    auto *button = new QPushButton(QStringLiteral("Press here"));
    button->setMinimumHeight(40);
    connect(button, &QPushButton::clicked, this, [&clicks]() { ++clicks; });
    QPointer<QWidget> box; // what to look for on screen

    QPointer<QX_OverlayDialog> dialog;
    QPointer<QX_Toast> toast;
    if (kind == "dialog" || kind == "sheet") {
        dialog = new QX_OverlayDialog(home, true);
        dialog->panelLayout()->addWidget(new QLabel(QStringLiteral("Over the statistics page")));
        dialog->panelLayout()->addWidget(button);
        if (kind == "sheet")
            dialog->setPlacement(QX_OverlayDialog::Placement::Bottom, 0.5);
        dialog->open();
        box = dialog->panel();
    } else if (kind == "toast") {
        delete button;
        button = nullptr;
        toast = ShowPersistentToast(QStringLiteral("Saving the statistics"), home);
        box = toast;
    } else {
        auto *content = new QWidget;
        auto *layout = new QVBoxLayout(content);
        layout->addWidget(new QLabel(QStringLiteral("Pen details")));
        layout->addWidget(button);
        showPopupMenu(home, home->appBar(), content);
        box = popupMenuLayer()->findChild<QWidget *>(QStringLiteral("popupMenu"));
    }
    QVERIFY(box);
    // the overlay lies over the page
    QVERIFY(globalBox(box).intersects(globalBox(web(home))));
    const auto overThePage = [&] { return globalBox(box).intersected(globalBox(web(home))); };
    const bool shown = TestEnv::waitUntil([&] { return box->isVisible() && screenShowsWindow(overThePage()); }, kWait);
    QVERIFY2(shown, qPrintable(screenReport(overThePage())));

    if (button) {
        clickOnScreen(globalBox(button).center());
        QVERIFY2(TestEnv::waitUntil([&] { return clicks == 1; }, kWait),
                 "the click did not reach the overlay's button");
    }

    if (dialog)
        dialog->dismiss();
    else if (toast)
        toast->close();
    else
        hidePopupMenu();
    QVERIFY2(TestEnv::waitUntil([&] { return pageOnScreen(home); }, 30000), "the live page did not come back");
}

// Pictures of the screen for a look by eye (build/tests/screenshots/af_web_*): the drawer over the page at 767 px,
// an overlay dialog at 768 px and a toast with the popup at full width, light and dark, English and Chinese.
void TestAfWebOverlaysOnscreen::screenPictures()
{
    for (const QString &language : {QStringLiteral("en"), QStringLiteral("zh")}) {
        AppLocalizations::activate(language);
        for (const bool dark : {false, true}) {
            const QString look = QStringLiteral("%1_%2").arg(language, dark ? QStringLiteral("dark") : "light");
            const auto save = [&](const QString &name, const QRect &box) {
                QVERIFY(TestEnv::waitUntil([&] { return screenShowsWindow(box); }, kWait));
                const QImage shot = screenNow().copy(globalBox(nav.get()));
                QVERIFY(shot.save(Screenshots::dir() + QStringLiteral("/af_web_%1_%2.png").arg(name, look)));
            };
            Screenshots::setTheme(dark);
            AIFlowHomepage *home = open(767, 640);
            home->openDrawer();
            QVERIFY(TestEnv::waitUntil([&] { return pageShowsBesideTheDrawer(home); }, kWait));
            save(QStringLiteral("drawer_767"), globalBox(home->drawer()->panel()));
            nav.reset();

            home = open(768, 640);
            auto *dialog = new QX_OverlayDialog(home, true);
            dialog->panelLayout()->addWidget(new QLabel(zhEn("统计页上的对话框", "A dialog over the statistics")));
            dialog->open();
            save(QStringLiteral("dialog_768"), globalBox(dialog->panel()));
            nav.reset();

            home = open(1280, 760);
            ShowPersistentToast(zhEn("正在保存", "Saving"), home);
            auto *content = new QLabel(zhEn("录音笔详情", "Pen details"));
            content->setMinimumHeight(120);
            showPopupMenu(home, home->appBar(), content);
            QVERIFY(TestEnv::waitUntil([&] { return popupMenuLayer()->findChild<QWidget *>("popupMenu")->isVisible(); },
                                       kWait));
            save(QStringLiteral("toast_popup_1280"), globalBox(popupMenuLayer()->findChild<QWidget *>("popupMenu")));
            hidePopupMenu();
            nav.reset();
            Screenshots::setTheme(false);
        }
    }
    AppLocalizations::activate(QStringLiteral("en"));
}

LUMORA_WEB_TEST_MAIN(TestAfWebOverlaysOnscreen)
#include "tst_af_web_overlays_onscreen.moc"
