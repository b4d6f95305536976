// The pen page's map on a real X screen: the map is a web page in a native window of its own, which the X server
// puts above every widget of the window. However the window is resized while the map is shown, the map keeps to its
// place between the app bar and the tab row: the screen shows the tab row as the window draws it, and a real click
// on a tab reaches it. This test runs under Xvfb with the xcb platform (tests/CMakeLists.txt).
#include "app/qx_spotting_pen.h"
#include "app/qx_spotting_pen_location.h"
#include "common/qx_webbrowser.h"
#include "shell/app_localizations.h"
#include "shell/navigator.h"
#include "support/onscreen.h"
#include "support/page_fixtures.h"
#include "support/test_env.h"
#include "support/web_test_main.h"

#include <QProcess>
#include <QToolButton>
#include <QWindow>
#include <QtTest>

using namespace onscreen;

namespace {
constexpr int kWait = 30000;
// the stand-in's map page ground
const QColor kMapGround(0x10, 0x16, 0x1f);
} // namespace

class TestPenMapOnscreen : public QObject, public SignedInPages
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        TestEnv::init();
        ONSCREEN_REQUIRE_X_SCREEN_AND_WEB();
        startStandin();
    }
    void init()
    {
        AppLocalizations::activate(QStringLiteral("zh"));
        signIn();
    }
    void cleanup() { closePages(); }

    void mapKeepsItsPlaceWhenTheWindowIsResized_data()
    {
        QTest::addColumn<QSize>("from");
        QTest::addColumn<QSize>("to");
        QTest::newRow("narrower and shorter") << QSize(1000, 720) << QSize(768, 600);
        QTest::newRow("wider and taller") << QSize(768, 600) << QSize(1200, 900);
        QTest::newRow("taller only") << QSize(1000, 600) << QSize(1000, 900);
    }
    void mapKeepsItsPlaceWhenTheWindowIsResized()
    {
        QFETCH(QSize, from);
        QFETCH(QSize, to);
        showNavigator(from.width(), from.height());
        nav->move(0, 0);
        auto *pen = new Tovik_Spotting_Pen(api.get(), QStringLiteral("860000000000002"), QStringLiteral("词典笔"));
        nav->pushDetached(pen);
        QVERIFY(QTest::qWaitForWindowExposed(nav.get()));
        auto *location = qobject_cast<Tovik_Spotting_pen_Localtion *>(pen->tabPage());
        QVERIFY(location);
        QVERIFY(TestEnv::waitUntil([&] { return location->web()->view() && !location->web()->loading(); }, 60000));
        QWidget *tabRow = pen->findChild<QWidget *>(QStringLiteral("penTabBar"));
        QVERIFY(tabRow);
        const auto mapShown = [&] {
            const QRect box = globalBox(location->web());
            return near(screenNow().pixel(box.center()), kMapGround.rgb(), 10);
        };
        QVERIFY2(TestEnv::waitUntil(mapShown, 60000), "the map never showed");

        // as a window manager does: the X server resizes the window, Qt learns of it afterwards
        const int status =
            QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("windowsize"), QString::number(nav->winId()),
                                                          QString::number(to.width()), QString::number(to.height())});
        QCOMPARE(status, 0);
        QVERIFY(TestEnv::waitUntil([&] { return nav->size() == to && tabRow->isVisible(); }, kWait));
        QVERIFY(globalBox(tabRow).bottom() <= globalBox(nav.get()).bottom());
        // the map's own window lies within its place, above the tab row
        QWindow *mapWindow = location->web()->view()->window()->windowHandle();
        QVERIFY(mapWindow);
        const auto mapWithinItsPlace = [&] {
            const QRect map(mapWindow->mapToGlobal(QPoint(0, 0)), mapWindow->size());
            return globalBox(location->web()).contains(map);
        };
        const bool within = TestEnv::waitUntil(mapWithinItsPlace, kWait);
        QVERIFY2(within, qPrintable(QStringLiteral("map window %1x%2, its place %3x%4")
                                        .arg(mapWindow->width())
                                        .arg(mapWindow->height())
                                        .arg(location->web()->width())
                                        .arg(location->web()->height())));
        // what the user sees: the tab row as the window draws it, and a click on a tab reaches it
        const bool rowShown =
            TestEnv::waitUntil([&] { return shareDrawnOnScreen(nav.get(), globalBox(tabRow)) >= 0.97; }, kWait);
        QVERIFY2(rowShown, qPrintable(QStringLiteral("%1% of the tab row shows on screen")
                                          .arg(qRound(shareDrawnOnScreen(nav.get(), globalBox(tabRow)) * 100))));
        const auto tabs = pen->findChildren<QToolButton *>(QStringLiteral("penTab"));
        QCOMPARE(tabs.size(), 4);
        clickOnScreen(globalBox(tabs[3]).center());
        QVERIFY2(TestEnv::waitUntil([&] { return pen->tabIndex() == 3; }, kWait), "the click did not reach the tab");
    }
};

LUMORA_WEB_TEST_MAIN(TestPenMapOnscreen)
#include "tst_pen_map_onscreen.moc"
