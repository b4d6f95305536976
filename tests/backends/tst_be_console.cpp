// The console frame (menu, wide and narrow layouts, drag handle, dealer change, light/dark), the dashboard
// (merging the summary, its panels and charts, the regional box's size) against the stand-in.
#include "backends/charts/qx_be_dashboard_charts.h"
#include "backends/qx_backends.h"
#include "backends/qx_be_dashboard.h"
#include "client/qx_api.h"
#include "common/qx_app_bar.h"
#include "common/qx_drawer.h"
#include "common/qx_load_failure.h"
#include "shell/app_localizations.h"
#include "state/root_state.h"
#include "support/client_fixture.h"
#include "support/console_capture.h"
#include "support/console_panels.h"
#include "support/screenshots.h"
#include "support/scroll_bar_look.h"
#include "support/test_env.h"

#include <QComboBox>
#include <QDateTimeAxis>
#include <QGraphicsTextItem>
#include <QLineSeries>
#include <QPieSeries>
#include <QPieSlice>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QtTest>

namespace {

// The entries share one object name, and the search goes through all levels below the bar. Tests
// ask again after each change and keep no list, since the bar's widgets may have been replaced.
QList<QPushButton *> entries(QWidget *bar)
{
    return bar->findChildren<QPushButton *>(QStringLiteral("menuEntry"));
}

// Matches the whole shown text, so it depends on the active language. Gives nullptr when no entry
// has that text.
QPushButton *entry(QWidget *bar, const QString &text)
{
    for (QPushButton *b : entries(bar))
        if (b->text() == text)
            return b;
    return nullptr;
}

// Gives a list and not one name, so that a comparison with a single entry also fails when two are
// highlighted at once.
QStringList chosen(QWidget *bar)
{
    QStringList out;
    for (QPushButton *b : entries(bar))
        if (b->property("chosen").toBool())
            out << b->text();
    return out;
}

// Areas A1, A2 and so on with the numbers 10, 20 and so on, as JSON text, the form in which the
// reply carries them. emptyAt counts from 0 and blanks the name but keeps the number: areaText(3,
// 1) gives A1 with 10, an unnamed area with 20 and A3 with 30.
Json areaText(int count, int emptyAt = -1)
{
    Json areas = Json::array();
    for (int i = 0; i < count; ++i)
        areas.push_back(
            Json{{"area", i == emptyAt ? std::string() : "A" + std::to_string(i + 1)}, {"number", (i + 1) * 10}});
    return areas.dump();
}

// Flattens the merged areas to "name=number" in their order, so one text comparison covers names,
// numbers and order.
QStringList genres(const ConsoleSummary &s)
{
    QStringList out;
    for (const AreaSlice &a : s.areadata())
        out << a.genre + "=" + QString::number(a.sold);
    return out;
}

// The dashboard's charts, which come from the charts' library as widgets.
DashboardLineChart *lineChartOf(const Tovik_Backend_Dashboard &dash, int index)
{
    // Gives nullptr both for an index outside the list and for a widget of another class. The
    // index order is activated devices, users, active users.
    return qobject_cast<DashboardLineChart *>(dash.lineCharts().value(index));
}

DashboardPie *pieOf(const Tovik_Backend_Dashboard &dash)
{
    return qobject_cast<DashboardPie *>(dash.pie());
}

} // namespace

class TestBeConsole : public QObject, public ConsoleCase
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        TestEnv::init();
        // When this check fails, Qt Test runs none of the tests, which could do nothing without
        // the client.
        QVERIFY(enter());
    }
    void init()
    {
        // Several tests leave a dealer's id in selectedOdmId, so the selection is put back before
        // each test.
        allDealers();
        client->standin().state.erase("dashboard_summary");
    }
    void cleanup()
    {
        closePages(console);
        rootStore().reset();
    }
    void cleanupTestCase()
    {
        // The window goes before the client, because its pages send their requests through it.
        console.reset();
        client.reset();
    }

    void firstOpen();
    void everyEntryOpensItsPage_data();
    void everyEntryOpensItsPage();
    void narrowUsesTheDrawer();
    void dragAndResizeKeepTheLeftWidth();
    void dealerChangeReloadsTheDashboard();
    void dealerChangeStartsFromTheStartValues();
    void dealerChangeEmptiesTheChartsAtOnce();
    void lightDarkKeepsTheChoice();
    void slotsOfClosedPagesDoNothing();

    void mergeRules_data();
    void mergeRules();
    void mergeWritesABoundedLog();
    void linePointsKeepWhatTheLineShows();
    void startValuesBeforeTheFirstReply();
    void dashboardShowsTheSummary();
    void narrowDashboardScrollsWithThinBars();
    void regionalBoxSize_data();
    void regionalBoxSize();
    void trendSelection();
    void trendDatesLabelledOnce_data();
    void trendDatesLabelledOnce();
    void answerAfterClosingIsDropped();
    void dashboardFailureAndRetry_data();
    void dashboardFailureAndRetry();
    void dashboardFailureStandsOnThePicture_data();
    void dashboardFailureStandsOnThePicture();
    void screenshots();

private:
    // Makes a new window and destroys the one before. The member owns it, so the returned pointer
    // holds only until the next open() or reset. The short wait runs the event loop, so the layout
    // is done before sizes are read.
    Tovik_BackendAdmin *open(int width = 1600, int height = 1000)
    {
        console = std::make_unique<Tovik_BackendAdmin>(api, QStringLiteral("Background Management"));
        console->resize(width, height);
        console->show();
        QTest::qWait(20);
        return console.get();
    }
    Tovik_Backend_Dashboard *openDashboard()
    {
        open();
        console->select(1);
        auto *dash = qobject_cast<Tovik_Backend_Dashboard *>(console->pane());
        if (dash) {
            // The spy is attached after select(), which is early enough as long as the reply
            // arrives through the event loop that wait() runs. Callers get nullptr when the pane
            // is not the dashboard.
            QSignalSpy loaded(dash, &Tovik_Backend_Dashboard::summaryLoaded);
            loaded.wait(5000);
        }
        return dash;
    }

    // Empty until a test calls open(); tests of the dashboard page alone never fill it.
    std::unique_ptr<Tovik_BackendAdmin> console;
};

void TestBeConsole::firstOpen()
{
    auto *c = open();
    QCOMPARE(c->appBar()->title(), QStringLiteral("Background Management"));
    QCOMPARE(entries(c->leftBar()).size(), 9);
    QCOMPARE(c->leftBar()->findChildren<QWidget *>(QStringLiteral("menuDivider")).size(), 4);
    QVERIFY(chosen(c->leftBar()).isEmpty());
    // Id 0 stands for no choice and goes with the empty pane. The menu's own ids start at 1.
    QCOMPARE(c->selectedId(), 0);
    QCOMPARE(c->pane()->objectName(), QStringLiteral("emptyPane"));
    auto *dropDown = c->appBar()->findChild<QComboBox *>(QStringLiteral("odmDropDown"));
    QVERIFY(dropDown);
    QCOMPARE(dropDown->currentText(), QStringLiteral("No item"));
    QVERIFY(c->appBar()->findChild<QToolButton *>(QStringLiteral("darkLightButton")));
    // the wide layout: left bar 260, the 5-pixel handle, the page pane taking the rest
    QVERIFY(!c->isNarrow());
    QCOMPARE(c->leftBar()->width(), 260);
    // The handle begins where the bar ends, at x = 260, and the page pane follows at 265.
    QCOMPARE(c->dragHandle()->geometry(), QRect(260, 0, 5, c->dragHandle()->height()));
    // The body width leaves out the handle: 1595, of which 1335 remain for the page beside the bar
    // of 260.
    QCOMPARE(c->bodyWidth(), 1600.0 - 5);
    QCOMPARE(c->rightWidth(), 1600.0 - 5 - 260);
    // "---...---" followed by the id on every build of the pane
    QTest::ignoreMessage(QtInfoMsg, qPrintable(QString(35, '-') + "7"));
    // The expected message had to be announced before the click that writes it; the test also
    // fails if the message does not come.
    entry(c->leftBar(), "Subordinate Commission Management")->click();
    // Widgets given to deleteLater() are destroyed here. Otherwise a search by object name could
    // still find the old ones beside the new.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(chosen(c->leftBar()), QStringList({"Subordinate Commission Management"}));
    // Commission management has a menu entry but no page of its own, so choosing it shows the same
    // empty pane as no choice.
    QCOMPARE(c->pane()->objectName(), QStringLiteral("emptyPane"));
    QVERIFY(c->pane()->isVisible());
}

void TestBeConsole::everyEntryOpensItsPage_data()
{
    // The ids are those the menu entries carry. They are not row numbers: 8 is absent, so dealers
    // have 9 and settings 10.
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("page");
    QTest::newRow("home") << "Home" << 1 << "Tovik_Backend_Dashboard";
    QTest::newRow("users") << "User Management" << 2 << "Tovik_Backend_Users";
    QTest::newRow("devices") << "Device Management" << 3 << "Tovik_Backend_Devices";
    QTest::newRow("employees") << "Employee Account Management" << 4 << "Tovik_Backend_Employee";
    QTest::newRow("products") << "Product Management" << 5 << "Tovik_Backend_Products";
    QTest::newRow("orders") << "Order Management" << 6 << "Tovik_Backend_Orders";
    // No page class belongs to this entry, so the class name is that of the plain widget used as
    // the empty pane.
    QTest::newRow("commission") << "Subordinate Commission Management" << 7 << "QWidget";
    QTest::newRow("dealers") << "Dealer Management" << 9 << "Tovik_ODMManager";
    QTest::newRow("settings") << "System Settings" << 10 << "Tovik_Backend_Setup";
}

void TestBeConsole::everyEntryOpensItsPage()
{
    QFETCH(QString, name);
    QFETCH(int, id);
    QFETCH(QString, page);
    auto *c = open();
    QPushButton *row = entry(c->leftBar(), name);
    QVERIFY(row);
    QCOMPARE(row->property("menuId").toInt(), id);
    row->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(c->selectedId(), id);
    // The class name comes from the meta object, so the table can name pages whose headers are not
    // included here.
    QCOMPARE(QString::fromLatin1(c->pane()->metaObject()->className()), page);
    QVERIFY(c->pane()->isVisible());
    // 260 for the bar and 5 for the handle. The geometry is that of the pane's parent, which holds
    // the place beside the handle.
    QCOMPARE(c->pane()->parentWidget()->geometry().left(), 265);
    // the same entry again changes nothing: the page stays
    QWidget *shown = c->pane();
    // The entry is looked up again, since the first click may have rebuilt the bar and row may no
    // longer exist.
    entry(c->leftBar(), name)->click();
    QCOMPARE(c->pane(), shown);
}

void TestBeConsole::narrowUsesTheDrawer()
{
    auto *c = open();
    // a drag first, so that the widening below shows the bar at the dragged width
    QTest::mousePress(c->dragHandle(), Qt::LeftButton, {}, QPoint(2, 50));
    // The event is built by hand so that it carries the left button as held, which makes the move
    // a drag.
    QMouseEvent move(QEvent::MouseMove, QPointF(2 + 40, 50), c->dragHandle()->mapToGlobal(QPointF(2 + 40, 50)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(c->dragHandle(), &move);
    QTest::mouseRelease(c->dragHandle(), Qt::LeftButton, {}, QPoint(2, 50));
    // The pointer's place within the handle is added to the handle's left edge: 260 + 42 = 302.
    // The 2 pixels of the press point are not taken off.
    QCOMPARE(c->leftWidth(), 302.0);

    c->resize(700, 800);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(c->isNarrow());
    QVERIFY(c->appBar()->isDrawerButtonVisible());
    QVERIFY(!c->dragHandle()->isVisible());
    // The same menu bar is moved into the drawer's panel, so entries are found through leftBar()
    // in both layouts.
    QCOMPARE(c->leftBar()->parentWidget(), c->drawer()->panel());
    QCOMPARE(c->pane()->parentWidget()->geometry().width(), 700);
    // The handle is hidden, so its 5 pixels are not taken off here.
    QCOMPARE(c->bodyWidth(), 700.0);
    QVERIFY(!c->drawer()->isVisible());
    c->appBar()->drawerButton()->click();
    QVERIFY(c->drawer()->isVisible());
    // choosing in the drawer changes the page and the highlight; the drawer stays open
    entry(c->leftBar(), "Dealer Management")->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(QString::fromLatin1(c->pane()->metaObject()->className()), QStringLiteral("Tovik_ODMManager"));
    QCOMPARE(chosen(c->leftBar()), QStringList({"Dealer Management"}));
    QVERIFY(c->drawer()->isVisible());
    // Kept only to compare addresses. The page may have been destroyed by the time of the
    // comparison, so it must not be used through this pointer.
    QWidget *narrowPage = c->pane();

    // widening: the bar beside the page again at its last width, the page width computed anew, the page afresh
    c->resize(1200, 800);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!c->isNarrow());
    QVERIFY(!c->drawer()->isVisible());
    QVERIFY(!c->appBar()->isDrawerButtonVisible());
    // The width from the drag before the narrow phase, not the 260 of a new window. The page then
    // gets 1200 - 5 - 302 = 893 and starts at 307.
    QCOMPARE(c->leftBar()->width(), 302);
    QCOMPARE(c->bodyWidth(), 1200.0 - 5);
    QCOMPARE(c->rightWidth(), 1200.0 - 5 - 302);
    QCOMPARE(c->selectedId(), 9);
    // Crossing between narrow and wide builds the page anew, so what was entered in it is lost;
    // the chosen id is kept.
    QVERIFY(c->pane() != narrowPage);
    QCOMPARE(c->pane()->parentWidget()->geometry(), QRect(307, 0, 1200 - 5 - 302, c->pane()->parentWidget()->height()));
}

void TestBeConsole::dragAndResizeKeepTheLeftWidth()
{
    auto *c = open(1400, 900);
    c->select(3);
    QWidget *page = c->pane();
    QTest::mousePress(c->dragHandle(), Qt::LeftButton, {}, QPoint(2, 10));
    // The values are pointer positions in the window's body. The first step is -160 within the
    // handle at 260 and gives 100; the second is 60 within the handle now at 100 and gives 160.
    for (int x : {100, 160}) {
        // the handle follows the pointer: positions are taken where the handle is now
        const QPointF local(x - c->dragHandle()->x(), 10);
        QMouseEvent move(QEvent::MouseMove, local, c->dragHandle()->mapToGlobal(local), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(c->dragHandle(), &move);
    }
    QTest::mouseRelease(c->dragHandle(), Qt::LeftButton);
    QCOMPARE(c->leftWidth(), 160.0);
    // 1395 - 160 = 1235: what the bar gives up goes to the page.
    QCOMPARE(c->rightWidth(), c->bodyWidth() - 160);
    // the drag keeps a usable page pane
    QMouseEvent far(QEvent::MouseMove, QPointF(2000, 10), c->dragHandle()->mapToGlobal(QPointF(2000, 10)), Qt::NoButton,
                    Qt::LeftButton, Qt::NoModifier);
    QTest::mousePress(c->dragHandle(), Qt::LeftButton, {}, QPoint(2, 10));
    // The pointer is far beyond the right edge, but the drag stops where the page still has 240,
    // so the left width becomes 1400 - 5 - 240 = 1155.
    QCoreApplication::sendEvent(c->dragHandle(), &far);
    QTest::mouseRelease(c->dragHandle(), Qt::LeftButton);
    QCOMPARE(c->rightWidth(), 240.0);
    const double left = c->leftWidth();
    QCOMPARE(left, 1400.0 - 5 - 240);
    // a narrower window keeps the left width; the bar gives way on screen so that the page keeps 240
    c->resize(1000, 900);
    QCOMPARE(c->leftWidth(), left);
    // This is plain arithmetic on the kept left width and becomes negative: 995 - 1155 = -160.
    // Code that needs the size on screen must read the widgets, which stand at 755 and 240.
    QCOMPARE(c->rightWidth(), 1000.0 - 5 - left);
    QCOMPARE(c->leftBar()->width(), 1000 - 5 - 240);
    QCOMPARE(c->pane()->parentWidget()->width(), 240);
    // Widening again shows that the narrow window changed only what is drawn: the bar returns to
    // 1155 and the page gets 640.
    c->resize(1800, 900);
    QCOMPARE(c->leftWidth(), left);
    QCOMPARE(c->rightWidth(), 1800.0 - 5 - left);
    QCOMPARE(c->leftBar()->width(), int(left));
    QCOMPARE(c->pane(), page); // within the wide layout the page keeps its state
}

void TestBeConsole::dealerChangeReloadsTheDashboard()
{
    Tovik_Backend_Dashboard *dash = openDashboard();
    QVERIFY(dash);
    QCOMPARE(client->standin().requestsTo("/backend/getallsummarydata").size(), 1);
    // -1 is sent as the dealer id when all dealers are chosen.
    QCOMPARE(client->standin().requestsTo("/backend/getallsummarydata").last().param("odmid"), QStringLiteral("-1"));
    const QString allDevices = dash->shownFigure("alldevices");
    QCOMPARE(allDevices, QStringLiteral("100000"));

    auto *dropDown = console->appBar()->findChild<QComboBox *>(QStringLiteral("odmDropDown"));
    QVERIFY(dropDown);
    // The spy is made before the change, so that the reply cannot be missed.
    QSignalSpy loaded(dash, &Tovik_Backend_Dashboard::summaryLoaded);
    dropDown->setCurrentIndex(2);
    // setCurrentIndex() does not send activated(), which Qt sends only for a user's choice, so the
    // signal is sent by hand.
    emit dropDown->activated(2);
    QVERIFY(loaded.wait());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const auto asked = client->standin().requestsTo("/backend/getallsummarydata");
    QCOMPARE(asked.size(), 2);
    // Row 2 of the drop-down stands for element 2 of the dealer list; the page has to ask with
    // that dealer's id.
    QCOMPARE(asked.last().param("odmid"), QString::number(api->topOdmList[2]["id"].get<qint64>()));
    QVERIFY(dash->shownFigure("alldevices") != allDevices);
    // the window redrew with the dashboard still chosen and the same page; the drop-down shows the dealer
    QCOMPARE(console->selectedId(), 1);
    // Only the frame around the page is rebuilt. The dashboard is the same object and loads into
    // itself.
    QCOMPARE(console->pane(), static_cast<QWidget *>(dash));
    QCOMPARE(chosen(console->leftBar()), QStringList({"Home"}));
    auto *shownDropDown = console->appBar()->findChild<QComboBox *>(QStringLiteral("odmDropDown"));
    // The old drop-down may still be found for a moment, so this waits until the search gives
    // another widget. The old pointer serves for comparison only.
    QVERIFY(TestEnv::waitUntil([&] {
        shownDropDown = console->appBar()->findChild<QComboBox *>(QStringLiteral("odmDropDown"));
        return shownDropDown && shownDropDown != dropDown;
    }));
    QCOMPARE(shownDropDown->currentText(), QString::fromStdString(api->topOdmList[2]["name"].get<std::string>()));
}

// A dealer's reply fills only what it has: another dealer's figures must not show through where it has nothing,
// while a reload of the same dealer keeps a figure its reply leaves null.
void TestBeConsole::dealerChangeStartsFromTheStartValues()
{
    // The reply is a list read by position: 0-3 device figures, 4-7 user figures, 8 the activation
    // series, 9 the user series, 10-13 amounts, 14 active users, 15 their series, 16 the areas.
    // Series and areas are JSON text inside the list.
    const Json a = Json::array({11, 12, 13, 14, 21, 22, 23, 24, R"([{"date":"2026-12-01","number":3}])",
                                R"([{"date":"2026-12-01","number":4},{"date":"2026-12-02","number":6}])", 1000.5, 31,
                                32, 33, 41, R"([{"date":"2026-12-03","number":8}])", areaText(12)});
    // The dealer is set before the page is made, because the page sends its first request without
    // being asked.
    api->selectedOdmId = 501;
    client->standin().state["dashboard_summary"] = a;
    auto dash = std::make_unique<Tovik_Backend_Dashboard>(api);
    QSignalSpy loaded(dash.get(), &Tovik_Backend_Dashboard::summaryLoaded);
    QVERIFY(loaded.wait());
    QCOMPARE(dash->shownFigure("alldevices"), QStringLiteral("11"));
    // Twelve areas give ten slices: the first nine and one that joins the other three.
    QCOMPARE(pieOf(*dash)->series()->count(), 10);

    // the same dealer again, its reply with nulls and items missing: the figures it lacks stay
    client->standin().state["dashboard_summary"] =
        Json::array({nullptr, 112, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr});
    // Calls the routine that the page has put in the slot, in place of a choice in the drop-down.
    api->onODMChange();
    QVERIFY(loaded.wait());
    QCOMPARE(dash->shownFigure("alldevices"), QStringLiteral("11"));
    QCOMPARE(dash->shownFigure("prevmonthdevices"), QStringLiteral("112"));
    // The amounts start at position 10, past the end of this reply, so dealer A's first amount
    // stays.
    QCOMPARE(dash->shownFigure("allamount"), QStringLiteral("1000.50"));
    QCOMPARE(lineChartOf(*dash, 0)->points().size(), 1);
    QCOMPARE(lineChartOf(*dash, 0)->points()[0].number, qint64(3));

    // dealer B: some items null, the series and the areas missing
    api->selectedOdmId = 502;
    // The pattern is like the one before but the dealer is another, so each null must now show the
    // start value 0 instead of A's figure.
    client->standin().state["dashboard_summary"] =
        Json::array({nullptr, 7, nullptr, 8, 9, nullptr, 10, nullptr, nullptr});
    api->onODMChange();
    QVERIFY(loaded.wait());
    QCOMPARE(client->standin().requestsTo("/backend/getallsummarydata").last().param("odmid"), QStringLiteral("502"));
    const QMap<QString, QString> expected{
        {"alldevices", "0"}, {"prevmonthdevices", "7"}, {"currentmonthdevices", "0"}, {"currentonlinedevices", "8"},
        {"allusers", "9"},   {"prevmonthusers", "0"},   {"currentmonthusers", "10"},  {"todayusers", "0"},
        {"allamount", "0"},  {"prevmonthamount", "0"},  {"currentmonthamount", "0"},  {"todayamount", "0"},
        {"activeuser", "0"}};
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        QCOMPARE(dash->shownFigure(it.key()), it.value());
    for (int i = 0; i < 3; ++i) { // every trend line is back at its start point
        QCOMPARE(lineChartOf(*dash, i)->points().size(), 1);
        QCOMPARE(lineChartOf(*dash, i)->points()[0].date.date(), QDate(2024, 2, 20));
        QCOMPARE(lineChartOf(*dash, i)->points()[0].number, qint64(10));
    }
    // The areas have no start values, so the pie is empty, whereas each trend line has its start
    // point.
    QCOMPARE(pieOf(*dash)->series()->count(), 0);

    // back to dealer A, whose reply fails: none of B's figures or lines stand for A
    api->selectedOdmId = 501;
    client->standin().failNext("/backend/getallsummarydata", FailMode::Status500);
    api->onODMChange();
    QVERIFY(loaded.wait());
    // Dealer B had 7 here, so a figure left over from B would show. After a failure the page shows
    // a dash while the summary behind it holds the start value 0.
    QCOMPARE(dash->shownFigure("prevmonthdevices"), QStringLiteral("—"));
    QCOMPARE(dash->summary().numberText("prevmonthdevices"), QStringLiteral("0"));
}

void TestBeConsole::dealerChangeEmptiesTheChartsAtOnce()
{
    // while another dealer's reply is on its way, the trend charts and the pie show nothing of the last dealer,
    // like the figures
    const Json a = Json::array({11, 12, 13, 14, 21, 22, 23, 24, R"([{"date":"2026-12-01","number":3}])",
                                R"([{"date":"2026-12-01","number":4},{"date":"2026-12-02","number":6}])", 1000.5, 31,
                                32, 33, 41, R"([{"date":"2026-12-03","number":8}])", areaText(12)});
    api->selectedOdmId = 601;
    client->standin().state["dashboard_summary"] = a;
    auto dash = std::make_unique<Tovik_Backend_Dashboard>(api);
    QSignalSpy loaded(dash.get(), &Tovik_Backend_Dashboard::summaryLoaded);
    QVERIFY(loaded.wait());
    QCOMPARE(lineChartOf(*dash, 0)->points().size(), 1);
    QCOMPARE(pieOf(*dash)->series()->count(), 10);

    // dealer B, whose reply is slow to come
    api->selectedOdmId = 602;
    // The next request gets no answer, which holds the page in the state between the change and
    // the reply.
    client->standin().failNext("/backend/getallsummarydata", FailMode::Stall);
    api->onODMChange();
    QVERIFY(TestEnv::waitUntil(
        [&] { return client->standin().requestsTo("/backend/getallsummarydata").last().param("odmid") == "602"; }));
    QCOMPARE(dash->shownFigure("alldevices"), QStringLiteral("—"));
    // An empty line and the lone start point are both accepted; a point of dealer A, dated
    // December 2026, is not.
    for (int i = 0; i < 3; ++i)
        QVERIFY2(lineChartOf(*dash, i)->points().size() <= 1 &&
                     (lineChartOf(*dash, i)->points().isEmpty() ||
                      lineChartOf(*dash, i)->points()[0].date.date() == QDate(2024, 2, 20)),
                 qPrintable(QString::number(i)));
    QCOMPARE(pieOf(*dash)->series()->count(), 0);

    // dealer A again answers; the slow reply of B, if it came, would change nothing
    api->selectedOdmId = 601;
    // Asking anew must not wait for the stalled request: the page loads A while B's answer is
    // still owed.
    api->onODMChange();
    QVERIFY(loaded.wait());
    QCOMPARE(dash->shownFigure("alldevices"), QStringLiteral("11"));
    QCOMPARE(pieOf(*dash)->series()->count(), 10);
}

void TestBeConsole::lightDarkKeepsTheChoice()
{
    Tovik_Backend_Dashboard *dash = openDashboard();
    QVERIFY(dash);
    // Taken before the switch, since the frame is redrawn in the new colours and must come back
    // with the same width.
    const double left = console->leftWidth();
    auto *button = console->appBar()->findChild<QToolButton *>(QStringLiteral("darkLightButton"));
    QVERIFY(button);
    button->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(isDark());
    QCOMPARE(console->selectedId(), 1);
    QCOMPARE(console->leftWidth(), left);
    // The switch keeps the page object, so the loaded figures need no new request.
    QCOMPARE(console->pane(), static_cast<QWidget *>(dash));
    // the chosen entry is drawn in the dark look's grey
    QCOMPARE(chosen(console->leftBar()), QStringList({"Home"}));
    QVERIFY(console->leftBar()->styleSheet().contains(qx_theme::dark().backgroundColor.name()));
    // Searched again because the app bar may have been rebuilt. The second click also returns to
    // light, which the later tests start from.
    auto *again = console->appBar()->findChild<QToolButton *>(QStringLiteral("darkLightButton"));
    again->click();
    QVERIFY(!isDark());
}

void TestBeConsole::slotsOfClosedPagesDoNothing()
{
    Tovik_Backend_Dashboard *dash = openDashboard();
    QVERIFY(dash);
    // The slot must be filled for this test to mean something, and an empty one could not be
    // called.
    QVERIFY(api->onODMChange);
    console->select(7); // the dashboard goes; its routine stays in the slot
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const int before = client->standin().requestsTo("/backend/getallsummarydata").size();
    api->onODMChange();
    QTest::qWait(100);
    QCOMPARE(client->standin().requestsTo("/backend/getallsummarydata").size(), before);
    console.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // This slot belongs to the window as the other does to the page. Both outlive their owners, so
    // the routines in them must notice that the owner has gone.
    QVERIFY(api->onOdmRefresh);
    api->onOdmRefresh(); // the window has gone: nothing happens
    api->onODMChange();
}

void TestBeConsole::mergeRules_data()
{
    // Each row merges two replies one after the other and reads one key. The first sets up earlier
    // values and the second is the case under test; an empty first list leaves the start values.
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");
    // The items are added one by one so that the result is a list in each case: list({}) gives []
    // and not null.
    const auto list = [](std::initializer_list<Json> items) {
        Json out = Json::array();
        for (const Json &item : items)
            out.push_back(item);
        return QString::fromStdString(out.dump());
    };
    QTest::newRow("null keeps") << list({5, 6}) << list({nullptr, 9}) << "alldevices"
                                << "5";
    // A number with a fraction is shown with two decimals, a whole one with none.
    QTest::newRow("number replaces") << list({5}) << list({7.5}) << "alldevices"
                                     << "7.50";
    QTest::newRow("missing items keep") << list({5, 6, 7}) << list({1}) << "currentmonthdevices"
                                        << "7";
    QTest::newRow("nine areas") << list({})
                                << list({0, 0, 0, 0, 0, 0, 0, 0, nullptr, nullptr, 0, 0, 0, 0, 0, nullptr, areaText(9)})
                                << "areadata"
                                << "A1=10,A2=20,A3=30,A4=40,A5=50,A6=60,A7=70,A8=80,A9=90";
    // The first nine areas stay and the rest are summed: 100 + 110 + 120 = 330.
    QTest::newRow("twelve areas") << list({})
                                  << list({0, 0, 0, 0, 0, 0, 0, 0, nullptr, nullptr, 0, 0, 0, 0, 0, nullptr,
                                           areaText(12)})
                                  << "areadata"
                                  << "A1=10,A2=20,A3=30,A4=40,A5=50,A6=60,A7=70,A8=80,A9=90,Other=330";
    // The unnamed third area is not listed but its 30 is not lost: with the tenth area's 100 it
    // makes 130.
    QTest::newRow("unnamed among nine, ten areas")
        << list({}) << list({0, 0, 0, 0, 0, 0, 0, 0, nullptr, nullptr, 0, 0, 0, 0, 0, nullptr, areaText(10, 2)})
        << "areadata"
        << "A1=10,A2=20,A4=40,A5=50,A6=60,A7=70,A8=80,A9=90,Other=130";
    // With nine areas there is no joined entry, so the unnamed area's 10 appears nowhere.
    QTest::newRow("unnamed among nine, nine areas")
        << list({}) << list({0, 0, 0, 0, 0, 0, 0, 0, nullptr, nullptr, 0, 0, 0, 0, 0, nullptr, areaText(9, 0)})
        << "areadata"
        << "A2=20,A3=30,A4=40,A5=50,A6=60,A7=70,A8=80,A9=90";
    // A date without a time means midnight. The element whose date cannot be read is dropped and
    // the others stay.
    QTest::newRow("series") << list({})
                            << list({0, 0, 0, 0, 0, 0, 0, 0,
                                     R"([{"date":"2026-12-01","number":3},)"
                                     R"({"date":"2026-12-02T08:30:00","number":5},)"
                                     R"({"date":"not a date","number":9}])"})
                            << "activatedevicedata"
                            << "2026-12-01T00:00:00=3,2026-12-02T08:30:00=5";
    // The user series keeps its start point of 10 on 2024-02-20, since the text at position 9
    // cannot be read as a list.
    QTest::newRow("series text that is no list keeps")
        << list({}) << list({0, 0, 0, 0, 0, 0, 0, 0, nullptr, "{oops"}) << "usersdata"
        << "2024-02-20T00:00:00=10";
    // a series text is read element by element: a text that is not a whole list keeps the series as it was
    const auto cutAt = [](int depth) { return std::string(size_t(depth), '[') + std::string(size_t(depth), ']'); };
    for (const auto &[name, text] : std::vector<std::pair<const char *, std::string>>{
             {"series text cut keeps", R"([{"date":"2026-12-01","number":3},{"date":)"},
             {"series text with a tail keeps", R"([{"date":"2026-12-01","number":3}] x)"},
             {"series text of an object keeps", R"({"a":{"date":"2026-12-01","number":3}})"},
             {"series text nested past the bound keeps", cutAt(600)},
             {"series text of a number keeps", "5"}})
        QTest::newRow(name) << list({}) << list({0, 0, 0, 0, 0, 0, 0, 0, nullptr, text}) << "usersdata"
                            << "2024-02-20T00:00:00=10";
    // Elements that are no object, or have no date text, are dropped. With a good date but no
    // usable number the point stays with 0, which includes the number given as text, and 2.9 is
    // cut to 2.
    QTest::newRow("series of odd elements")
        << list({})
        << list(
               {0, 0, 0, 0, 0, 0, 0, 0,
                R"([null,5,"x",[1],{"date":"2026-12-03"},{"date":"2026-12-04","number":"7"},)"
                R"({"date":"2026-12-05","number":2.9},{"number":1},{"date":7},{"date":"2026-12-06","number":{"n":1}}])"})
        << "activatedevicedata"
        << "2026-12-03T00:00:00=0,2026-12-04T00:00:00=0,2026-12-05T00:00:00=2,2026-12-06T00:00:00=0";
    // A series may also come as a real list instead of text.
    QTest::newRow("series as a list itself") << list({})
                                             << list({0, 0, 0, 0, 0, 0, 0, 0, nullptr, nullptr, 0, 0, 0, 0, 0,
                                                      Json::parse(R"([{"date":"2026-12-01","number":3}])")})
                                             << "activeuserdata"
                                             << "2026-12-01T00:00:00=3";
    // An empty list is a valid answer and clears even the start point, unlike a text that cannot
    // be read, which changes nothing.
    QTest::newRow("empty series text empties")
        << list({}) << list({0, 0, 0, 0, 0, 0, 0, 0, "[]"}) << "activatedevicedata"
        << "";
    QTest::newRow("list for a figure keeps") << list({4}) << list({Json::array({1})}) << "alldevices"
                                             << "4";
    // A single figure may come as text and is read as a number, unlike the numbers inside a
    // series.
    QTest::newRow("text number for a figure") << list({4}) << list({"12"}) << "alldevices"
                                              << "12";
    QTest::newRow("empty reply keeps") << list({4}) << list({}) << "alldevices"
                                       << "4";
}

void TestBeConsole::mergeRules()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(QString, key);
    QFETCH(QString, expected);
    ConsoleSummary s;
    // The second argument is the name given to the joined areas; the rows expect it as "Other".
    s.merge(Json::parse(first.toStdString()), QStringLiteral("Other"));
    s.merge(Json::parse(second.toStdString()), QStringLiteral("Other"));
    QString got;
    // The kind of the key decides how its value is turned into text, so one expected column serves
    // figures, series and areas.
    switch (ConsoleSummary::kindOf(key)) {
    case ConsoleSummary::Kind::number:
        got = s.numberText(key);
        break;
    case ConsoleSummary::Kind::series: {
        QStringList points;
        for (const TimeSeriesSales &p : s.series(key))
            points << p.date.toString(Qt::ISODate) + "=" + QString::number(p.number);
        got = points.join(',');
        break;
    }
    case ConsoleSummary::Kind::areas:
        got = genres(s).join(',');
        break;
    }
    QCOMPARE(got, expected);
}

// Each series point is written to the console, but a list of thousands writes a bounded number of lines (and is
// still taken whole).
void TestBeConsole::mergeWritesABoundedLog()
{
    // Five thousand points on consecutive days, handed over as text at position 8.
    Json points = Json::array();
    for (int i = 0; i < 5000; ++i)
        points.push_back(
            Json{{"date", QDate(2020, 1, 1).addDays(i).toString(Qt::ISODate).toStdString()}, {"number", i}});
    Json reply = Json::array({0, 0, 0, 0, 0, 0, 0, 0, points.dump()});
    // Local, and it hides the member of the same name. It has to exist before merge() so that the
    // lines are caught.
    ConsoleCapture console;
    ConsoleSummary s;
    s.merge(reply, QStringLiteral("Other"));
    QCOMPARE(s.series(QStringLiteral("activatedevicedata")).size(), 5000);
    // One hundred elements are written and one line tells of the rest: 5000 - 100 = 4900, so 101
    // lines at most.
    QVERIFY2(ConsoleCapture::lines().size() <= 101, qPrintable(QString::number(ConsoleCapture::lines().size())));
    QVERIFY(ConsoleCapture::anyLineContains(QStringLiteral("4900 more elements")));
    QVERIFY(ConsoleCapture::anyLineContains(QStringLiteral(R"({"date":"2020-01-01","number":0})")));

    // a text cut after its first points writes none of them: it is no list
    const qsizetype before = ConsoleCapture::lines().size();
    // The first point is complete and could be read before the cut is reached. Its absence from
    // the log shows that nothing is written until the whole text has proved to be a list.
    ConsoleSummary t;
    t.merge(Json::array({0, 0, 0, 0, 0, 0, 0, 0, R"([{"date":"2021-03-04","number":1},{"date":"2021-03-05")"}),
            QStringLiteral("Other"));
    const QString written = ConsoleCapture::lines().mid(before).join(QLatin1Char('\n'));
    QVERIFY(!written.contains(QStringLiteral("2021-03-04")));
    QVERIFY(written.contains(QStringLiteral("is no list for activatedevicedata")));
}

// A trend line gets what its width can show: per pixel column the first, lowest, highest and last point, in order, so
// that the line drawn covers the same pixels; a line of no more than four points a column is drawn as it is.
void TestBeConsole::linePointsKeepWhatTheLineShows()
{
    QList<QPointF> many;
    // The remainder scatters the values between 0 and 999. Two points stand out, 5999 at 54321 and
    // -2937 at 777, and thinning by taking every so many points would most likely lose them.
    for (int i = 0; i < 100000; ++i)
        many << QPointF(i, (i * 7919) % 1000 + (i == 54321 ? 5000 : 0) - (i == 777 ? 3000 : 0));
    const int columns = 384;
    const QList<QPointF> shown = linePoints(many, columns);
    // About 260 points fall in each of the 384 columns and at most four of them are kept, so 1536
    // in all.
    QVERIFY(shown.size() <= 4 * columns);
    QVERIFY(shown.size() >= 2 * columns);
    QCOMPARE(shown.first(), many.first());
    QCOMPARE(shown.last(), many.last());
    QVERIFY(shown.contains(QPointF(54321, (54321 * 7919) % 1000 + 5000)));
    QVERIFY(shown.contains(QPointF(777, (777 * 7919) % 1000 - 3000)));
    // Strictly rising: a point that is, say, both first and lowest in its column is taken once,
    // and lowest and highest come in the order of their positions.
    for (int i = 1; i < shown.size(); ++i)
        QVERIFY(shown[i - 1].x() < shown[i].x());
    // each column's range of values is kept
    const qsizetype n = many.size();
    // Column c holds the points from n*c/columns up to but without n*(c+1)/columns, in whole
    // numbers; column 0 has points 0 to 259. The test has to divide as linePoints() does, or
    // points at the edges would be counted in the wrong column.
    for (int c = 0; c < columns; ++c) {
        double low = 1e9, high = -1e9, keptLow = 1e9, keptHigh = -1e9;
        for (qsizetype i = n * c / columns; i < n * (c + 1) / columns; ++i) {
            low = std::min(low, many[i].y());
            high = std::max(high, many[i].y());
        }
        for (const QPointF &p : shown)
            if (p.x() >= double(n * c / columns) && p.x() < double(n * (c + 1) / columns)) {
                keptLow = std::min(keptLow, p.y());
                keptHigh = std::max(keptHigh, p.y());
            }
        QCOMPARE(keptLow, low);
        QCOMPARE(keptHigh, high);
    }
    // 1536 points are exactly four a column, the largest number that is passed through unchanged.
    const QList<QPointF> few = many.mid(0, 4 * columns);
    QCOMPARE(linePoints(few, columns), few);
    QCOMPARE(linePoints({}, columns), QList<QPointF>());
    // no width: one column, its first, lowest (the first here), highest and last point
    QCOMPARE(linePoints(many.mid(0, 9), 0), (QList<QPointF>{many[0], many[1], many[8]}));
}

void TestBeConsole::trendDatesLabelledOnce_data()
{
    QTest::addColumn<QStringList>("dates"); // the points' dates, one point of 10 each
    QTest::newRow("one point") << QStringList{"2024-02-20"};
    // Both points fall on one day, so an axis with a tick at each time would name that day twice.
    QTest::newRow("one day, two times") << QStringList{"2026-12-01T08:00:00", "2026-12-01T20:00:00"};
    QTest::newRow("two days") << QStringList{"2026-12-01", "2026-12-02"};
    QTest::newRow("three days") << QStringList{"2026-12-01", "2026-12-02", "2026-12-04"};
    // With a span of thirty days there is far more than one day between ticks.
    QTest::newRow("a month") << QStringList{"2026-11-01", "2026-11-15", "2026-12-01"};
}

// The time axis of a trend names each date it shows once, and names the dates of its points' span.
void TestBeConsole::trendDatesLabelledOnce()
{
    QFETCH(QStringList, dates);
    DashboardLineChart chart(384, 140);
    QList<TimeSeriesSales> points;
    for (const QString &d : dates)
        points.push_back(TimeSeriesSales::of(QDateTime::fromString(d, Qt::ISODate), 10));
    chart.setPoints(points);
    // The axis labels are laid out only once the chart is shown, so the scene is read after the
    // window is exposed and the events are handled.
    chart.show();
    QVERIFY(QTest::qWaitForWindowExposed(&chart));
    QCoreApplication::processEvents();
    QStringList shown;
    // Month and day, which the labels of the value axis cannot match.
    const QRegularExpression date(QStringLiteral("^\\d\\d-\\d\\d$"));
    for (QGraphicsItem *item : chart.scene()->items())
        if (auto *text = dynamic_cast<QGraphicsTextItem *>(item); text && text->isVisible())
            if (date.match(text->toPlainText()).hasMatch())
                shown << text->toPlainText();
    // Even a single point needs an axis with at least two dates.
    QVERIFY2(shown.size() >= 2, qPrintable(shown.join(' ')));
    // A set drops repeats, so equal sizes mean that no date is shown twice.
    QCOMPARE(QSet<QString>(shown.begin(), shown.end()).size(), shown.size());
    if (dates.size() == 1)
        QVERIFY2(shown.contains(QStringLiteral("02-20")), qPrintable(shown.join(' ')));
}

void TestBeConsole::startValuesBeforeTheFirstReply()
{
    // A refused request leaves the summary as it was built, which makes the start values visible
    // to the test.
    client->standin().failNext("/backend/getallsummarydata", FailMode::Refuse);
    auto dash = std::make_unique<Tovik_Backend_Dashboard>(api);
    QSignalSpy loaded(dash.get(), &Tovik_Backend_Dashboard::summaryLoaded);
    // The signal comes after a failed load too, so waiting for it works in both cases.
    QVERIFY(loaded.wait());
    for (const QString &key : ConsoleSummary::keys())
        if (ConsoleSummary::kindOf(key) == ConsoleSummary::Kind::number)
            QCOMPARE(dash->summary().numberText(key), QStringLiteral("0"));
    // the failed load does not show its start values as figures: a dash, and the failure with a retry
    QCOMPARE(dash->shownFigure("allusers"), QStringLiteral("—"));
    QVERIFY(dash->loadFailure());
    QVERIFY(!dash->loadFailure()->isHidden());
    QVERIFY(dash->loadFailure()->text().endsWith(QStringLiteral("refused")));
    QCOMPARE(dash->lineCharts().size(), 3);
    for (int i = 0; i < 3; ++i) {
        // The charts, unlike the figures, still hold their start point after the failure.
        DashboardLineChart *chart = lineChartOf(*dash, i);
        QVERIFY(chart);
        QCOMPARE(chart->points().size(), 1);
        QCOMPARE(chart->points()[0].date.date(), QDate(2024, 2, 20));
        QCOMPARE(chart->points()[0].number, qint64(10));
    }
    QCOMPARE(pieOf(*dash)->series()->count(), 0);
}

void TestBeConsole::dashboardFailureAndRetry_data()
{
    // The mode travels as a plain int, which the table can hold without registering the enum, and
    // is cast back in the test.
    QTest::addColumn<int>("mode");
    QTest::newRow("not JSON") << int(FailMode::PlainText);
    QTest::newRow("status 500") << int(FailMode::Status500);
    QTest::newRow("deep nesting") << int(FailMode::DeepNesting);
}

void TestBeConsole::dashboardFailureAndRetry()
{
    QFETCH(int, mode);
    // Only the next request fails, so the retry further down gets a proper answer.
    client->standin().failNext("/backend/getallsummarydata", FailMode(mode));
    auto dash = std::make_unique<Tovik_Backend_Dashboard>(api);
    QSignalSpy loaded(dash.get(), &Tovik_Backend_Dashboard::summaryLoaded);
    QVERIFY(loaded.wait());
    QVERIFY(!dash->loadFailure()->isHidden());
    QCOMPARE(dash->shownFigure("alldevices"), QStringLiteral("—"));
    dash->loadFailure()->retryButton()->click();
    // The same spy serves twice: each wait() returns on a new signal, so this one is for the
    // retry.
    QVERIFY(loaded.wait());
    QVERIFY(dash->loadFailure()->isHidden());
    QVERIFY(dash->shownFigure("alldevices") != QStringLiteral("—"));
}

void TestBeConsole::dashboardFailureStandsOnThePicture_data()
{
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
}

// A failed load shows its line and retry on the page's picture: around them the canvas is the picture itself, with
// no box of a flat colour over it and no empty panels.
void TestBeConsole::dashboardFailureStandsOnThePicture()
{
    QFETCH(bool, dark);
    Screenshots::setTheme(dark);
    // A failed check returns from the function at once; the guard puts the light theme back for
    // the later tests in that case too.
    const auto restore = qScopeGuard([] { Screenshots::setTheme(false); });
    client->standin().failNext("/backend/getallsummarydata", FailMode::Status500);
    auto dash = std::make_unique<Tovik_Backend_Dashboard>(api);
    dash->resize(1500, 1000);
    dash->show();
    QSignalSpy loaded(dash.get(), &Tovik_Backend_Dashboard::summaryLoaded);
    QVERIFY(loaded.wait());
    QVERIFY(dash->loadFailure()->isVisible());
    // The panels and the regional box are hidden, as they would only show empty frames.
    for (DashboardPanelBox *box : dash->panelBoxes())
        QVERIFY(!box->isVisible());
    QVERIFY(!dash->regionalBox()->isVisible());
    QWidget *canvas = dash->canvas();
    // Taken while the failure is visible. The second grab, after it is hidden, must come from the
    // same canvas at the same size to be compared pixel by pixel.
    const QImage shown = canvas->grab().toImage();
    // the bare picture: the same canvas without the failure
    dash->loadFailure()->hide();
    const QImage picture = canvas->grab().toImage();
    const QRect failure = dash->loadFailure()->geometry();
    // The children's rectangle is relative to the failure widget, so it is moved into the canvas's
    // coordinates, in which both images are read.
    const QRect line = dash->loadFailure()->childrenRect().translated(failure.topLeft());
    int compared = 0, flat = 0;
    const QColor ground = dark ? QColor(Qt::black) : QColor(Qt::white);
    // A coarse grid, 10 pixels inside the widget's edge, covers the area without comparing each
    // pixel.
    for (int y = failure.top() + 10; y < failure.bottom(); y += 37)
        for (int x = failure.left() + 10; x < failure.right(); x += 41) {
            // The message and the button may differ from the picture, and so may the 8 pixels
            // around them.
            if (line.adjusted(-8, -8, 8, 8).contains(x, y))
                continue;
            QCOMPARE(shown.pixelColor(x, y), picture.pixelColor(x, y));
            ++compared;
            // Counts the points that have the plain ground colour. Two blank canvases would also
            // be equal, so the comparison says something only if the picture is really there.
            flat += picture.pixelColor(x, y) == ground;
        }
    QVERIFY(compared > 100);
    QVERIFY2(flat < compared / 2, "the picture is missing where the failure stands");
}

void TestBeConsole::dashboardShowsTheSummary()
{
    AppLocalizations::activate(QStringLiteral("zh"));
    // Each figure is different, so a panel that read the wrong position would show a wrong number.
    Json items = Json::array({11, 12, 13, 14, 21, 22, 23, 24, R"([{"date":"2026-12-01","number":3}])",
                              R"([{"date":"2026-12-01","number":4},{"date":"2026-12-02","number":6}])", 1000.5, 31, 32,
                              33, 41, R"([{"date":"2026-12-03","number":8}])", areaText(12)});
    client->standin().state["dashboard_summary"] = items;
    auto dash = std::make_unique<Tovik_Backend_Dashboard>(api);
    QSignalSpy loaded(dash.get(), &Tovik_Backend_Dashboard::summaryLoaded);
    QVERIFY(loaded.wait());
    const QStringList titles{"设备数据统计", "用户统计", "设备激活趋势", "用户增长趋势", "订单统计", "活跃用户"};
    QCOMPARE(dash->panelBoxes().size(), 6);
    // The order of the boxes matters beyond the titles: the layout test takes boxes 0 and 1 as the
    // left and right columns.
    for (int i = 0; i < 6; ++i)
        QCOMPARE(dash->panelBoxes()[i]->title(), titles[i]);
    QCOMPARE(dash->regionalBox()->title(), QStringLiteral("区域分布"));
    QCOMPARE(dash->shownFigure("alldevices"), QStringLiteral("11"));
    QCOMPARE(dash->shownFigure("todayusers"), QStringLiteral("24"));
    QCOMPARE(dash->shownFigure("allamount"), QStringLiteral("1000.50"));
    QCOMPARE(dash->shownFigure("activeuser"), QStringLiteral("41"));
    QCOMPARE(lineChartOf(*dash, 1)->points().size(), 2);
    QCOMPARE(lineChartOf(*dash, 1)->series()->count(), 2);
    // The third chart draws the series at position 15, the active users.
    QCOMPARE(lineChartOf(*dash, 2)->points()[0].number, qint64(8));
    QCOMPARE(pieOf(*dash)->series()->count(), 10);
    // The joined slice comes last, and its name is translated like the titles.
    QCOMPARE(pieOf(*dash)->series()->slices().last()->label(), QStringLiteral("其他<br>330"));
    // the joined labels keep their Chinese words in English too
    AppLocalizations::activate(QStringLiteral("en"));
    QEvent change(QEvent::LanguageChange);
    // The event is sent straight to the page, so its texts have changed when the call returns.
    QCoreApplication::sendEvent(dash.get(), &change);
    // Only the part of the label that comes from the translations changes; the Chinese part is
    // fixed text.
    QCOMPARE(dash->panels()[4].content[1].name, QStringLiteral("上月Total Order Amount"));
    QCOMPARE(dash->panels()[5].content[0].name, QStringLiteral("今天Active Users数"));
    QCOMPARE(dash->panels()[5].content[1].name, QStringLiteral("活跃User Growth Trend"));
    QCOMPARE(dash->panelBoxes()[0]->title(), QStringLiteral("Device Data Statistics"));
    // A change of language builds the texts anew from the summary already held and does not lose
    // the loaded values.
    QCOMPARE(dash->shownFigure("alldevices"), QStringLiteral("11")); // the figures stay
    QCOMPARE(lineChartOf(*dash, 0)->timeAxis()->format(), QStringLiteral("MM-dd"));
}

// The console's pane at a 768-px window is narrower than the dashboard: it scrolls across with the kit's thin bar,
// dark in dark, not the platform's bevelled one with arrows.
void TestBeConsole::narrowDashboardScrollsWithThinBars()
{
    Screenshots::setTheme(true);
    const auto light = qScopeGuard([] { Screenshots::setTheme(false); });
    Tovik_Backend_Dashboard dash(api);
    dash.resize(560, 700);
    dash.show();
    QSignalSpy loaded(&dash, &Tovik_Backend_Dashboard::summaryLoaded);
    QVERIFY(loaded.wait());
    auto *area = dash.findChild<QScrollArea *>();
    QVERIFY(area);
    QScrollBar *across = area->horizontalScrollBar();
    // The bar appears only after the layout has found the content too wide, so the check is
    // repeated until then.
    QTRY_VERIFY(across->isVisible());
    QVERIFY2(barThickness(across) <= 8, qPrintable(QString::number(barThickness(across))));
    // The limit follows the theme's border colour, with a margin of 24 grey levels, so a change of
    // the dark colours does not need a new number here.
    const int limit = qGray(qx_theme::theme().borderColor.rgb()) + 24;
    const int lightPixels = lightBarPixels(across, limit);
    QVERIFY2(lightPixels == 0, qPrintable(QStringLiteral("%1 light pixels").arg(lightPixels)));
}

void TestBeConsole::regionalBoxSize_data()
{
    // A box width of 0 means that the regional box is hidden. Each column takes 66 + 400 and a gap
    // of 34, so 1600 leaves 1600 - 2 * 500 = 600, while 1000 leaves nothing.
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("boxWidth");
    QTest::newRow("1600") << 1600 << 600;
    QTest::newRow("1000") << 1000 << 0;
    QTest::newRow("950") << 950 << 0;
    QTest::newRow("600") << 600 << 0;
}

void TestBeConsole::regionalBoxSize()
{
    QFETCH(int, width);
    QFETCH(int, boxWidth);
    auto dash = std::make_unique<Tovik_Backend_Dashboard>(api);
    dash->resize(width, 1200);
    dash->show();
    QSignalSpy loaded(dash.get(), &Tovik_Backend_Dashboard::summaryLoaded);
    QVERIFY(loaded.wait());
    const int canvasWidth = dash->canvas()->width();
    // 932 is the two columns with their margins and no gap, 2 * (66 + 400). The 20 leave room for
    // small losses of width.
    QVERIFY(canvasWidth >= std::min(width, 932) - 20);
    QCOMPARE(dash->regionalBox()->isVisible(), boxWidth > 0);
    if (boxWidth > 0) {
        const QRect box = dash->regionalBox()->geometry();
        QCOMPARE(box.width(), boxWidth);
        // The height is four fifths of the width, 480 for a width of 600, and the pie gets 50
        // less, 430.
        QCOMPARE(box.height(), int(boxWidth * 0.8));
        // between the two columns with 34 on each side
        QCOMPARE(box.left() - dash->panelBoxes()[0]->geometry().right() - 1, 34);
        QCOMPARE(dash->panelBoxes()[1]->geometry().left() - box.right() - 1, 34);
        QCOMPARE(dash->pie()->height(), int(boxWidth * 0.8) - 50);
    }
    // With no room for the box, the pie's size must come out as zero or more, not negative.
    QVERIFY(dash->pie()->width() >= 0 && dash->pie()->height() >= 0);
    // the panels stand 50 from the canvas's edges
    QCOMPARE(dash->panelBoxes()[0]->geometry().left(), 16 + 50);
    QCOMPARE(canvasWidth - dash->panelBoxes()[1]->geometry().right() - 1, 16 + 50);
    // The panels have a fixed size: the window's width changes the space between the columns, not
    // the columns.
    QCOMPARE(dash->panelBoxes()[0]->size(), QSize(400, 240));
}

void TestBeConsole::trendSelection()
{
    // The three dates are four days apart, so the middle point lies in the middle of the plot.
    client->standin().state["dashboard_summary"] =
        Json::array({0, 0, 0, 0, 0, 0, 0, 0,
                     R"([{"date":"2026-12-01","number":3},{"date":"2026-12-05","number":9},)"
                     R"({"date":"2026-12-09","number":4}])"});
    auto dash = std::make_unique<Tovik_Backend_Dashboard>(api);
    dash->resize(1400, 1000);
    dash->show();
    QSignalSpy loaded(dash.get(), &Tovik_Backend_Dashboard::summaryLoaded);
    QVERIFY(loaded.wait());
    DashboardLineChart *chart = lineChartOf(*dash, 0);
    QVERIFY(chart);
    QCOMPARE(chart->points().size(), 3);
    // Read after the reply, since the labels of the new points can change the plot's place.
    const QRectF plot = chart->chart()->plotArea();
    // a tap near the right end picks the last point, a drag towards the middle the middle one
    QTest::mousePress(chart->viewport(), Qt::LeftButton, {}, QPoint(int(plot.right()) - 3, int(plot.center().y())));
    QCOMPARE(chart->selectedIndex(), 2);
    // 10 pixels beside the centre is still nearest to the middle point: the selection takes the
    // nearest date and needs no exact hit. The height of the pointer does not matter.
    QMouseEvent move(QEvent::MouseMove, QPointF(plot.center().x() + 10, plot.top() + 30),
                     chart->viewport()->mapToGlobal(QPointF(plot.center().x() + 10, plot.top() + 30)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(chart->viewport(), &move);
    QCOMPARE(chart->selectedIndex(), 1);
    QCOMPARE(chart->tooltipText(), QStringLiteral("2026-12-05\n9"));
    const QRectF tip = chart->tooltipRect();
    QVERIFY(tip.isValid());
    // The pointer is only 30 below the plot's top, where a box placed above it could leave the
    // widget.
    QVERIFY(QRectF(chart->rect()).contains(tip));
    QTest::mouseRelease(chart->viewport(), Qt::LeftButton);
}

void TestBeConsole::answerAfterClosingIsDropped()
{
    client->standin().failNext("/backend/getallsummarydata", FailMode::Stall);
    auto dash = std::make_unique<Tovik_Backend_Dashboard>(api);
    // The request must be on its way before the page goes, or there would be no answer left to
    // come.
    QVERIFY(TestEnv::waitUntil([&] { return client->standin().requestsTo("/backend/getallsummarydata").size() == 1; }));
    dash.reset();
    api->onODMChange(); // the page's routine is still in the slot: nothing happens
    QTest::qWait(100);
    // Still the one request from before: the routine left in the slot sent none for the page that
    // has gone.
    QCOMPARE(client->standin().requestsTo("/backend/getallsummarydata").size(), 1);
}

void TestBeConsole::screenshots()
{
    // A function and not a finished window, so that a window can be built for each look. The
    // summary is awaited inside, otherwise the picture could show an empty dashboard.
    auto make = [this]() -> std::unique_ptr<QWidget> {
        auto c = std::make_unique<Tovik_BackendAdmin>(api, QStringLiteral("Background Management"));
        c->resize(1720, 1040);
        c->show();
        c->select(1);
        auto *dash = qobject_cast<Tovik_Backend_Dashboard *>(c->pane());
        QSignalSpy loaded(dash, &Tovik_Backend_Dashboard::summaryLoaded);
        loaded.wait(5000);
        return c;
    };
    const auto wide = Screenshots::saveLightDark(QStringLiteral("be_console_dashboard"), make);
    QVERIFY(!wide.light.isNull());
    auto makeNarrow = [this]() -> std::unique_ptr<QWidget> {
        auto c = std::make_unique<Tovik_BackendAdmin>(api, QStringLiteral("Background Management"));
        // 720 is narrow enough for the drawer layout, without which there would be no drawer to
        // open.
        c->resize(720, 900);
        c->show();
        // This entry has the empty pane, so no reply has to be awaited before the picture; the
        // short wait is for the drawer.
        c->select(7);
        c->openDrawer();
        QTest::qWait(50);
        return c;
    };
    const auto narrow = Screenshots::saveLightDark(QStringLiteral("be_console_drawer"), makeNarrow);
    QVERIFY(!narrow.dark.isNull());
}

// Real widgets and charts are shown here, so this needs the main function that creates a
// QApplication.
QTEST_MAIN(TestBeConsole)
#include "tst_be_console.moc"
