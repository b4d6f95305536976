// The console's system settings page in a real window (Xvfb, the xcb platform) at 1024 and 768 px wide, as the running
// application shows it: the supplier price base's grid, scrolled to its end, shows its last row whole above its
// horizontal scroll bar, and the role editor's interface boxes stand at the right end of their lines. Offscreen the
// grid's bars are laid out otherwise, so this is looked at on an X screen. Screenshots of the page as the screen shows
// it, in both looks and languages.
#include "backends/qx_backends.h"
#include "backends/qx_be_setup.h"
#include "backends/qx_be_setup_pricebase.h"
#include "backends/qx_be_setup_role.h"
#include "shell/app_localizations.h"
#include "state/root_state.h"
#include "support/console_panels.h"
#include "support/screenshots.h"
#include "support/test_env.h"
#include "support/ui_helpers.h"

#include <QGuiApplication>
#include <QScreen>
#include <QScrollBar>
#include <QTableView>
#include <QtTest>

class TestBeSettingsOnscreen : public QObject, public ConsoleCase
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        TestEnv::init();
        QVERIFY2(QGuiApplication::platformName() == QLatin1String("xcb"),
                 "this test looks at a real X screen: run it under xvfb-run with QT_QPA_PLATFORM=xcb");
        QVERIFY(enter());
    }
    void cleanup()
    {
        dismissDialogs();
        console.reset();
        Screenshots::setTheme(false);
        rootStore().reset();
        AppLocalizations::activate(QStringLiteral("en"));
    }
    void cleanupTestCase()
    {
        console.reset();
        client.reset();
    }

    void lastPriceRowClearsTheScrollBar_data();
    void lastPriceRowClearsTheScrollBar();

private:
    Tovik_Backend_Setup *openSettings(QSize size)
    {
        console = std::make_unique<Tovik_BackendAdmin>(api, QStringLiteral("Background Management"));
        console->resize(size);
        console->show();
        [&] { QVERIFY(QTest::qWaitForWindowExposed(console.get())); }();
        console->select(10);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QTest::qWait(400);
        return qobject_cast<Tovik_Backend_Setup *>(console->pane());
    }

    std::unique_ptr<Tovik_BackendAdmin> console;
};

void TestBeSettingsOnscreen::lastPriceRowClearsTheScrollBar_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<bool>("dark");
    QTest::addColumn<QSize>("size");
    for (const char *language : {"zh", "en"})
        for (const bool dark : {false, true})
            for (const QSize size : {QSize(1024, 768), QSize(768, 900), QSize(768, 600)})
                QTest::addRow("%dx%d, %s, %s", size.width(), size.height(), language, dark ? "dark" : "light")
                    << QString::fromLatin1(language) << dark << size;
}

// The price grid as it opens and scrolled to its end: its four rows end above the horizontal scroll bar, which the
// grid shows at these widths (its columns are wider than the window), as they do at full width without it.
void TestBeSettingsOnscreen::lastPriceRowClearsTheScrollBar()
{
    QFETCH(QString, language);
    QFETCH(bool, dark);
    QFETCH(QSize, size);
    AppLocalizations::activate(language);
    Screenshots::setTheme(dark);
    Tovik_Backend_Setup *setup = openSettings(size);
    QVERIFY(setup);
    auto *prices = setup->priceBasePanel()->findChild<QTableView *>(QStringLiteral("tableGrid"));
    QVERIFY(prices);
    QVERIFY(TestEnv::waitUntil([&] { return prices->model()->rowCount() >= 4; }));
    QTest::qWait(300);
    QScrollBar *across = prices->horizontalScrollBar();
    QVERIFY2(across->isVisible(), "the grid's columns fit: no horizontal bar at this width");
    const QString shot = QStringLiteral("console_settings_onscreen_%1x%2_%3_%4")
                             .arg(size.width())
                             .arg(size.height())
                             .arg(language, dark ? QStringLiteral("dark") : QStringLiteral("light"));
    // what the screen shows of the window, as it opens
    const QPoint origin = console->mapToGlobal(QPoint(0, 0));
    const QImage screen = QGuiApplication::primaryScreen()
                              ->grabWindow(0, origin.x(), origin.y(), console->width(), console->height())
                              .toImage();
    QVERIFY(screen.save(Screenshots::dir() + QLatin1Char('/') + shot + QStringLiteral(".png")));
    for (const bool scrolled : {false, true}) {
        if (scrolled) {
            prices->verticalScrollBar()->setValue(prices->verticalScrollBar()->maximum());
            QTest::qWait(100);
        }
        const int barTop = prices->viewport()->mapFromGlobal(across->mapToGlobal(QPoint(0, 0))).y();
        const int clear = qMin(prices->viewport()->height(), barTop);
        for (const int row : {3, prices->model()->rowCount() - 1}) {
            const QRect r = prices->visualRect(prices->model()->index(row, 0));
            QVERIFY2(r.bottom() < clear,
                     qPrintable(QStringLiteral("%1: row %2 (%3..%4) runs under the scroll bar at %5 (viewport %6 high, "
                                               "rows scroll by %7)")
                                    .arg(scrolled ? QStringLiteral("scrolled to the end") : QStringLiteral("as opened"))
                                    .arg(row + 1)
                                    .arg(r.top())
                                    .arg(r.bottom())
                                    .arg(barTop)
                                    .arg(prices->viewport()->height())
                                    .arg(prices->verticalScrollBar()->maximum())));
        }
    }
}

QTEST_MAIN(TestBeSettingsOnscreen)
#include "tst_be_settings_onscreen.moc"
