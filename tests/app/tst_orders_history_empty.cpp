// The order history of a user without orders: only the app bar shows, in both looks.
#include "app/qx_orders_history.h"
#include "common/qx_app_bar.h"
#include "shell/app_localizations.h"
#include "shell/navigator.h"
#include "state/root_state.h"
#include "support/screenshots.h"
#include "support/standin_fixture.h"
#include "support/test_env.h"
#include "support/ui_helpers.h"

#include <QLabel>
#include <QSignalSpy>
#include <QtTest>

class TestOrdersHistoryEmpty : public QObject
{
    Q_OBJECT
    std::unique_ptr<StandinFixture> fx;

private slots:
    void initTestCase()
    {
        TestEnv::init();
        fx = std::make_unique<StandinFixture>();
        fx->pointAppAtStandin();
        AppLocalizations::activate(QStringLiteral("zh"));
    }
    void cleanup() { Screenshots::setTheme(false); }

    void onlyTheAppBarShows_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void onlyTheAppBarShows()
    {
        QFETCH(bool, dark);
        Screenshots::setTheme(dark);
        // Emptied before the page is built, so its first load already gets no rows.
        fx->standin().table("orders") = Json::array();
        auto api = signedInClient(*fx);
        Navigator nav(new QWidget);
        nav.resize(900, 600);
        nav.show();
        auto *history = new Tovik_OrdersHistory(api.get());
        QSignalSpy loaded(history, &Tovik_OrdersHistory::loaded);
        nav.pushDetached(history);
        QVERIFY(loaded.wait(10000));
        // Shows that the missing cards follow from a request that was really made, not from a page
        // that never asked.
        QVERIFY(!fx->standin().requestsTo(QStringLiteral("/get_all_orders")).isEmpty());
        QVERIFY(history->cards().isEmpty());
        auto *bar = history->findChild<QX_AppBar *>();
        QVERIFY(bar && bar->isVisible());
        // every text on screen is the app bar's
        for (QLabel *label : history->findChildren<QLabel *>()) {
            if (!label->isVisible())
                continue;
            bool inBar = false;
            // Climbs from the label through its parents until it meets the bar; a label outside it
            // ends at a null parent with inBar still false.
            for (QWidget *p = label; p && !inBar; p = p->parentWidget())
                inBar = p == bar;
            QVERIFY2(inBar, qPrintable(label->text()));
        }
    }
};

QTEST_MAIN(TestOrdersHistoryEmpty)
#include "tst_orders_history_empty.moc"
