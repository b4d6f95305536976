// The console's list pages against the stand-in: the words of each failure line, a hostile reply with far more rows
// than the page asked for, rows that are not rows, the page title in both looks, and the rows' action buttons in both
// languages.
#include "backends/qx_backends.h"
#include "backends/qx_be_dashboard.h"
#include "backends/qx_be_devices.h"
#include "backends/qx_be_employee.h"
#include "backends/qx_be_gridpage.h"
#include "backends/qx_be_odmmanager.h"
#include "backends/qx_be_orders.h"
#include "backends/qx_be_productions_import.h"
#include "backends/qx_be_users.h"
#include "client/qx_api.h"
#include "common/qx_app_bar.h"
#include "common/qx_be_table.h"
#include "common/qx_load_failure.h"
#include "shell/app_localizations.h"
#include "state/root_state.h"
#include "support/console_capture.h"
#include "support/console_panels.h"
#include "support/screenshots.h"
#include "support/test_env.h"

#include <QLabel>
#include <QScrollBar>
#include <QTableView>
#include <QToolButton>
#include <QtTest>

namespace {

enum PageId {
    Dashboard = 1,
    Users = 2,
    Devices = 3,
    Employees = 4,
    Orders = 6,
    Dealers = 9,
    ProductionTest = 11, // opened from the device page, not from the menu
};

QString listPath(int page)
{
    switch (page) {
    case Dashboard:
        return QStringLiteral("/backend/getallsummarydata");
    case Users:
        return QStringLiteral("/backend/getuserlist");
    case Devices:
        return QStringLiteral("/backend/getdevicelist");
    case Employees:
        return QStringLiteral("/backend/getemployeelist");
    case Orders:
        return QStringLiteral("/backend/getodmorderlist");
    case Dealers:
        return QStringLiteral("/backend/getodmlist");
    default:
        return QStringLiteral("/backend/getproductiontestdevicelist");
    }
}

ConsoleGridPage *makeGridPage(int page, Tovik_API *api)
{
    switch (page) {
    case Users:
        return new Tovik_Backend_Users(api);
    case Devices:
        return new Tovik_Backend_Devices(api);
    case Employees:
        return new Tovik_Backend_Employee(api);
    case Orders:
        return new Tovik_Backend_Orders(api);
    default:
        return new Tovik_Backend_ProductionTest_Devices(api, 1, QStringLiteral("KVD"));
    }
}

// Pixels of `image` within a small distance of `colour`.
int pixelsNear(const QImage &image, QColor colour)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor p = image.pixelColor(x, y);
            if (std::abs(p.red() - colour.red()) + std::abs(p.green() - colour.green()) +
                    std::abs(p.blue() - colour.blue()) <
                60)
                ++n;
        }
    return n;
}

} // namespace

class TestBeConsoleLists : public QObject, public ConsoleCase
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        TestEnv::init();
        // a stalled list gives up after this long (the client takes it when it is made)
        timeout = std::make_unique<TestEnv::ScopedSetting>("REQUEST_TIMEOUT_SECONDS", "5");
        QVERIFY(enter());
    }
    void init() { allDealers(); }
    void cleanup()
    {
        AppLocalizations::activate(QStringLiteral("en"));
        closePages(host, console);
        rootStore().reset();
    }
    void cleanupTestCase()
    {
        client.reset();
        timeout.reset();
    }

    void failureLineTellsThatRequestsReason_data();
    void failureLineTellsThatRequestsReason();
    void failureAfterARefusalElsewhere();
    void hugeReplyKeepsThePageAskedFor_data();
    void hugeReplyKeepsThePageAskedFor();
    void nullOrderRowsAreLeftOut();
    void pagerOvertakenByANewerLoad_data();
    void pagerOvertakenByANewerLoad();
    void titleFollowsTheLook_data();
    void titleFollowsTheLook();
    void actionButtonsWholeAtFullWidth_data();
    void actionButtonsWholeAtFullWidth();
    void headerAndSearchStandOverTheGrid_data();
    void headerAndSearchStandOverTheGrid();
    void screenshots();

private:
    // Opens `page` in a window of `size` and waits for its first load; gives its failure line ("" when none shows).
    QString openAndReadFailure(int page, QSize size = QSize(1600, 1000))
    {
        if (page == Dashboard) {
            auto *dash = new Tovik_Backend_Dashboard(api);
            QSignalSpy loaded(dash, &Tovik_Backend_Dashboard::summaryLoaded);
            host = std::make_unique<PageHost>(dash, size);
            if (!loaded.wait(15000))
                return QStringLiteral("(no load)");
            return dash->loadFailure() && !dash->loadFailure()->isHidden() ? dash->loadFailure()->text() : QString();
        }
        if (page == Dealers) {
            api->odmList = {}; // with dealers on show a failed reload is a toast, not the line
            auto *dealers = new Tovik_ODMManager(api);
            QSignalSpy loaded(dealers, &Tovik_ODMManager::loaded);
            host = std::make_unique<PageHost>(dealers, size);
            if (!loaded.wait(15000))
                return QStringLiteral("(no load)");
            return dealers->loadFailure() && !dealers->loadFailure()->isHidden() ? dealers->loadFailure()->text()
                                                                                 : QString();
        }
        ConsoleGridPage *grid = openGrid(page, size);
        if (!grid)
            return QStringLiteral("(no load)");
        return grid->loadFailure() && !grid->loadFailure()->isHidden() ? grid->loadFailure()->text() : QString();
    }
    ConsoleGridPage *openGrid(int page, QSize size = QSize(1600, 1000))
    {
        ConsoleGridPage *grid = makeGridPage(page, api);
        auto *table = grid->table();
        QSignalSpy loaded(table, &Tovik_table_display::pageLoaded);
        host = std::make_unique<PageHost>(grid, size);
        return loaded.wait(15000) ? grid : nullptr;
    }
    Tovik_BackendAdmin *openConsole(int entry, QSize size)
    {
        console = std::make_unique<Tovik_BackendAdmin>(api, QStringLiteral("Background Management"));
        console->resize(size);
        console->show();
        console->select(entry);
        if (auto *grid = qobject_cast<ConsoleGridPage *>(console->pane()))
            waitLoaded(grid->table());
        return console.get();
    }

    std::unique_ptr<TestEnv::ScopedSetting> timeout;
    std::unique_ptr<PageHost> host;
    std::unique_ptr<Tovik_BackendAdmin> console;
};

// ---- failure lines --------------------------------------------------------------------------------------------------

void TestBeConsoleLists::failureLineTellsThatRequestsReason_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("line");
    const struct
    {
        int mode;
        const char *name;
        QString line;
    } kinds[] = {
        {int(FailMode::Status500), "HTTP 500",
         QStringLiteral("Loading failed: the service answered with HTTP status 500")},
        {int(FailMode::PlainText), "not JSON", QStringLiteral("Loading failed: the service's reply is not JSON")},
        {int(FailMode::Refuse), "refused", QStringLiteral("Loading failed: refused")}, // the service's own words
        {int(FailMode::Stall), "no answer in time",
         QStringLiteral("Loading failed: the service did not answer in time")},
        {int(FailMode::Cut), "dropped", QStringLiteral("Loading failed: the service did not answer")},
    };
    const struct
    {
        int page;
        const char *name;
    } pages[] = {{Dashboard, "dashboard"},           {Users, "users"},   {Devices, "devices"},
                 {Employees, "employees"},           {Orders, "orders"}, {Dealers, "dealers"},
                 {ProductionTest, "production test"}};
    for (const auto &p : pages)
        for (const auto &k : kinds)
            QTest::addRow("%s, %s", p.name, k.name) << p.page << k.mode << k.line;
}

void TestBeConsoleLists::failureLineTellsThatRequestsReason()
{
    QFETCH(int, page);
    QFETCH(int, mode);
    QFETCH(QString, line);
    // a message left from some earlier request must not pass for this one's reason
    api->msg = QStringLiteral("an earlier message");
    client->standin().failNext(listPath(page), FailMode(mode));
    const QString shown = openAndReadFailure(page);
    QCOMPARE(client->standin().requestsTo(listPath(page)).size(), 1); // the one request, no retry
    if (FailMode(mode) == FailMode::Cut)                              // and the transport's own words in brackets
        QVERIFY2(shown.startsWith(line + QStringLiteral(" (")), qPrintable(shown));
    else
        QCOMPARE(shown, line);
}

void TestBeConsoleLists::failureAfterARefusalElsewhere()
{
    // the dashboard is refused; the user list then fails with a status: its line tells the status, not the refusal
    client->standin().failNext(listPath(Dashboard), FailMode::Refuse);
    QCOMPARE(openAndReadFailure(Dashboard), QStringLiteral("Loading failed: refused"));
    host.reset();
    client->standin().failNext(listPath(Users), FailMode::Status500);
    QCOMPARE(openAndReadFailure(Users), QStringLiteral("Loading failed: the service answered with HTTP status 500"));
    // and a good load afterwards shows the rows, not a line
    ConsoleGridPage *users = openGrid(Users);
    QVERIFY(users);
    QVERIFY(!users->loadFailure() || users->loadFailure()->isHidden());
    QCOMPARE(users->table()->stateManager()->rowCount(), 50);
}

// ---- bounds
// -----------------------------------------------------------------------------------------------------------

void TestBeConsoleLists::hugeReplyKeepsThePageAskedFor_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("kept");
    QTest::newRow("users") << int(Users) << 50;
    QTest::newRow("devices") << int(Devices) << 50;
    QTest::newRow("orders") << int(Orders) << 50;
    QTest::newRow("production test") << int(ProductionTest) << 50;
    // the accounts come whole, unpaged: a bound far beyond any dealer's
    QTest::newRow("employees") << int(Employees) << 5000;
}

void TestBeConsoleLists::hugeReplyKeepsThePageAskedFor()
{
    // a service that answers a page of 50 with 300,000 rows: the page keeps the 50 it asked for and says so
    QFETCH(int, page);
    QFETCH(int, kept);
    QCOMPARE(client->standin().manyRowsCount, 300000);
    client->standin().failNext(listPath(page), FailMode::ManyRows);
    // the stand-in takes a while to write 300,000 rows on a busy machine: this is not the stalled list's case
    const int shortTimeout = api->receiveTimeoutMs();
    api->setReceiveTimeoutMs(60000);
    const auto restore = qScopeGuard([&] { api->setReceiveTimeoutMs(shortTimeout); });
    ConsoleCapture capture;
    ConsoleGridPage *grid = openGrid(page);
    QVERIFY(grid);
    const Json &list = page == Users       ? api->userList
                       : page == Devices   ? api->deviceList
                       : page == Orders    ? api->odmOrders
                       : page == Employees ? api->employeeList
                                           : api->productionTestList;
    QCOMPARE(list.size(), size_t(kept));
    QCOMPARE(grid->table()->stateManager()->rowCount(), kept);
    QVERIFY(ConsoleCapture::anyLineContains(
        QStringLiteral("sent 300000 rows; the first %1 are kept, the rest left out").arg(kept)));
}

void TestBeConsoleLists::pagerOvertakenByANewerLoad_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<bool>("byDealer");
    QTest::addColumn<bool>("pagerLast");   // the pager's reply comes back after the newer load's
    QTest::addColumn<QString>("language"); // of the page and its screenshots (both languages across the rows)
    for (const auto &[page, name] : {std::pair{int(Users), "users"}, std::pair{int(Devices), "devices"}}) {
        QTest::addRow("%s, a search, the pager's reply last", name) << page << false << true << "zh";
        QTest::addRow("%s, a search, the pager's reply first", name) << page << false << false << "en";
        QTest::addRow("%s, a dealer change, the pager's reply last", name)
            << page << true << true << (page == Users ? "en" : "zh");
    }
}

// The pager asks for page 3; a search or a dealer change asks for page 1 before page 3's reply is in. Whichever reply
// comes first, the grid ends on page 1 of the newer request, its rows and its number, and a later refill (the one
// after a recharge) asks for page 1.
void TestBeConsoleLists::pagerOvertakenByANewerLoad()
{
    QFETCH(int, page);
    QFETCH(bool, byDealer);
    QFETCH(bool, pagerLast);
    QFETCH(QString, language);
    AppLocalizations::activate(language);
    ConsoleGridPage *grid = openGrid(page);
    QVERIFY(grid);
    Tovik_table_display *table = grid->table();
    Standin &s = client->standin();
    const QString path = listPath(page);
    s.clearLog();
    s.replyDelayMs = pagerLast ? 1500 : 300;
    s.failNext(path, FailMode::SlowReply);
    table->setPage(3); // the pager's press; not awaited
    QVERIFY(TestEnv::waitUntil([&] { return s.requestsTo(path).size() == 1; }));
    if (!pagerLast) {
        s.replyDelayMs = 1200;
        s.failNext(path, FailMode::SlowReply);
    }
    QSignalSpy refilled(grid, &ConsoleGridPage::refilled);
    if (byDealer) {
        api->selectedOdmId = 2;
        api->selectedOdm = Json{{"id", 2}, {"name", "dealer 2"}};
    } else {
        grid->searchBox()->field()->setText(QStringLiteral("1"));
    }
    grid->onODMChange();
    QVERIFY(refilled.wait(10000));
    // both replies are in, and whatever came last has been handled
    QVERIFY(TestEnv::waitUntil([&] { return s.requestsTo(path).size() == 2; }));
    QTest::qWait(1800);
    const QString asked = s.requestsTo(path).last().param(QStringLiteral("page"));
    QCOMPARE(asked, QStringLiteral("1"));
    QCOMPARE(grid->currentPage(), qint64(1));
    QCOMPARE(table->page(), qint64(1));
    // the rows shown are page 1 of the newer request
    const QAbstractItemModel *model = table->grid()->model();
    QVERIFY(model->rowCount() > 0);
    const QString shownFirst = model->data(model->index(0, 0)).toString();
    grid->onODMChange(); // the same request once more, answered at once
    QVERIFY(refilled.wait(10000));
    QCOMPARE(model->data(model->index(0, 0)).toString(), shownFirst);
    QCOMPARE(s.requestsTo(path).last().param(QStringLiteral("page")), QStringLiteral("1"));
    s.replyDelayMs = 1500;
    const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(QRegularExpression("[^a-z]+"), "_");
    Screenshots::saveLightDark(grid->window(), QStringLiteral("console_pager_overtaken_") + tag);
}

void TestBeConsoleLists::nullOrderRowsAreLeftOut()
{
    // nulls between the orders: left out with a console line, never shown as empty rows with working buttons
    ConsoleGridPage *plain = openGrid(Orders);
    QVERIFY(plain);
    const int rows = plain->table()->stateManager()->rowCount();
    QVERIFY(rows > 0);
    host.reset();
    client->standin().failNext(listPath(Orders), FailMode::NullRows);
    ConsoleCapture capture;
    ConsoleGridPage *orders = openGrid(Orders);
    QVERIFY(orders);
    TableStateManager *grid = orders->table()->stateManager();
    QCOMPARE(grid->rowCount(), rows);
    for (int i = 0; i < grid->rowCount(); ++i)
        QVERIFY2(!QString::fromStdString(grid->row(i)["order_number"].get<std::string>()).isEmpty(),
                 qPrintable(QString::number(i)));
    QVERIFY(ConsoleCapture::anyLineContains(QStringLiteral("left out %1 rows that are not lists").arg(rows)));
}

// ---- looks
// ------------------------------------------------------------------------------------------------------------

void TestBeConsoleLists::titleFollowsTheLook_data()
{
    QTest::addColumn<int>("entry");
    QTest::newRow("users") << int(Users);
    QTest::newRow("devices") << int(Devices);
    QTest::newRow("employees") << int(Employees);
    QTest::newRow("orders") << int(Orders);
}

void TestBeConsoleLists::titleFollowsTheLook()
{
    // the 32 px title is drawn in the look's text colour after each switch, without choosing the page again
    QFETCH(int, entry);
    Tovik_BackendAdmin *c = openConsole(entry, QSize(1720, 1000));
    QWidget *page = c->pane();
    auto *title = page->findChild<QLabel *>(QStringLiteral("pageTitle"));
    QVERIFY(title);
    const auto titlePixels = [&]() {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        const QRect r(title->mapTo(c, QPoint(0, 0)), title->size());
        return c->grab(r).toImage();
    };
    QVERIFY(pixelsNear(titlePixels(), Qt::black) > 50);
    for (bool dark : {true, false}) {
        auto *button = c->appBar()->findChild<QToolButton *>(QStringLiteral("darkLightButton"));
        QVERIFY(button);
        button->click();
        QCOMPARE(isDark(), dark);
        QCOMPARE(c->pane(), page); // the page kept, not made again
        const QImage shown = titlePixels();
        QVERIFY2(pixelsNear(shown, qx_theme::theme().textColor) > 50, dark ? "dark" : "light");
    }
}

void TestBeConsoleLists::actionButtonsWholeAtFullWidth_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("language");
    for (const char *language : {"en", "zh"}) {
        QTest::addRow("users, %s", language) << int(Users) << QString::fromLatin1(language);
        QTest::addRow("devices, %s", language) << int(Devices) << QString::fromLatin1(language);
        QTest::addRow("orders, %s", language) << int(Orders) << QString::fromLatin1(language);
    }
}

void TestBeConsoleLists::actionButtonsWholeAtFullWidth()
{
    // in the console at a full-HD width, the first row's every button lies whole inside the grid, unscrolled
    QFETCH(int, page);
    QFETCH(QString, language);
    AppLocalizations::activate(language);
    Tovik_BackendAdmin *c = openConsole(page, QSize(1920, 1000));
    auto *grid = qobject_cast<ConsoleGridPage *>(c->pane());
    QVERIFY(grid);
    Tovik_table_display *table = grid->table();
    QVERIFY(table->stateManager()->rowCount() > 0);
    QCOMPARE(table->grid()->horizontalScrollBar()->value(), 0);
    const QRect view = table->grid()->viewport()->rect();
    const int buttons = int(table->actions().size());
    QVERIFY(buttons > 0);
    for (int i = 0; i < buttons; ++i) {
        const QRect b = table->actionButtonRect(0, i);
        QVERIFY2(b.isValid() && view.contains(b), qPrintable(QStringLiteral("button %1 at %2..%3, view to %4")
                                                                 .arg(i)
                                                                 .arg(b.left())
                                                                 .arg(b.right())
                                                                 .arg(view.right())));
    }
    // the grid never spills out of its box
    QVERIFY(table->grid()->geometry().right() < table->width());
}

void TestBeConsoleLists::headerAndSearchStandOverTheGrid_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("language");
    QTest::addColumn<int>("width");
    for (int width : {1920, 2560, 768}) {
        QTest::addRow("users, en, %d", width) << int(Users) << QStringLiteral("en") << width;
        QTest::addRow("devices, zh, %d", width) << int(Devices) << QStringLiteral("zh") << width;
        QTest::addRow("orders, en, %d", width) << int(Orders) << QStringLiteral("en") << width;
    }
}

// The title with its rule and the search box start at the grid's left edge, and the rule ends at its right edge,
// whether the grid is centred in a wide window or fills a narrow one.
void TestBeConsoleLists::headerAndSearchStandOverTheGrid()
{
    QFETCH(int, page);
    QFETCH(QString, language);
    QFETCH(int, width);
    AppLocalizations::activate(language);
    Tovik_BackendAdmin *c = openConsole(page, QSize(width, 1000));
    auto *list = qobject_cast<ConsoleGridPage *>(c->pane());
    QVERIFY(list);
    QCoreApplication::processEvents();
    const QRect grid(list->table()->grid()->mapTo(list, QPoint(0, 0)), list->table()->grid()->size());
    const QRect header(list->header()->mapTo(list, QPoint(0, 0)), list->header()->size());
    QCOMPARE(header.left(), grid.left());
    QCOMPARE(header.right(), grid.right());
    if (ConsoleSearchBox *search = list->searchBox())
        QCOMPARE(search->mapTo(list, QPoint(0, 0)).x(), grid.left());
}

void TestBeConsoleLists::screenshots()
{
    for (const char *language : {"en", "zh"})
        for (int width : {1920, 768}) {
            AppLocalizations::activate(QString::fromLatin1(language));
            Tovik_BackendAdmin *c = openConsole(Users, QSize(width, 1000));
            const auto shots =
                Screenshots::saveLightDark(c, QStringLiteral("console_users_%1_%2").arg(language).arg(width));
            QVERIFY(!shots.dark.isNull());
            console.reset();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
}

QTEST_MAIN(TestBeConsoleLists)
#include "tst_be_console_lists.moc"
