// The console's table page: its columns, the pager's page buttons, the layout with and without the pager, paging
// through the stand-in's device list, the action buttons, loaders that give no pages, overlapping loads and a
// table closed while its loader runs.
#include "client/precise_sleep.h"
#include "client/saturating.h"
#include "common/qx_be_table.h"
#include "state/root_state.h"
#include "support/client_fixture.h"
#include "support/device_table_pages.h"
#include "support/screenshots.h"
#include "support/scroll_bar_look.h"
#include "support/test_env.h"

#include <QHeaderView>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QStyleOption>
#include <QTableView>
#include <QToolButton>
#include <QtTest>

namespace {

// A page given after a pause.
QCoro::Task<Json> givenPage(Json page, int delayMs)
{
    // The page is a by-value parameter, so the coroutine keeps its own copy across this pause. A
    // reference to the caller's temporary would no longer be valid when the coroutine resumes.
    co_await preciseSleep(std::chrono::milliseconds(delayMs));
    co_return page;
}

// Builds an answer in the shape the table expects. The counts are given apart from the rows, so a
// case can claim 20 pages and still send only ten rows. Row i is named prefix + i, which lets a
// case tell which page a row came from.
Json pageOf(qint64 totalpage, qint64 total, int rows, const QString &prefix)
{
    Json data = Json::array();
    for (int i = 0; i < rows; ++i)
        data.push_back(Json{{"name", (prefix + QString::number(i)).toStdString()}, {"n", i}, {"operator", ""}});
    return Json{{"totalpage", totalpage}, {"data", data}, {"total", total}};
}

// The field name operator is what makes the third column, index 2, the action column. Name has no
// width of its own and gets the default.
Json simpleColumns()
{
    return Json::parse(R"([{"title": "Name", "field": "name"}, {"title": "N", "field": "n", "width": 90},
                           {"title": "", "field": "operator"}])");
}

// Reads the labels in the order the pager gives its page buttons, without the arrows.
QStringList numbers(_PaginationWidget *pager)
{
    QStringList out;
    for (QPushButton *b : pager->pageButtons())
        out << b->text();
    return out;
}

} // namespace

// Most cases that load build a table with a loader of their own, show it and wait for pageLoaded
// before they look at the grid, the pager or the state. The cases share one client and so one
// request log, which is why they look at the last request or at a difference in count, not at
// totals.
class TestBeTable : public QObject
{
    Q_OBJECT
private slots:
    // The test environment is set up before the client is made, since the client signs in as soon
    // as it is constructed.
    void initTestCase()
    {
        TestEnv::init();
        client = std::make_unique<ClientFixture>();
        client->api->selectedOdmId = -1;
    }
    void cleanupTestCase() { client.reset(); }

    void pagerButtons_data();
    void pagerButtons();
    void pagerButtonsPastTheIntRange();
    void columns_data();
    void columns();
    void cellText_data();
    void cellText();
    void rowText_data();
    void rowText();
    void pagerOnlyAboveOnePage_data();
    void pagerOnlyAboveOnePage();
    void pagesThroughTheStandin();
    void arrowsAtTheEnds();
    void actionButtonsReportTheirRow();
    void actionNeverScrollsSideways();
    void actionColumnFitsItsButtons_data();
    void actionColumnFitsItsButtons();
    void columnTitlesAreCutWithAnEllipsis();
    void scrollBarsAreThinAndDarkInDark();
    void noPagesEmptiesTheGrid();
    void lastAskedPageWins();
    void closedTableDropsTheAnswer();
    void malformedPages();
    void screenshot();

private:
    // Owned for the whole run. Cases take a plain pointer to its api and hand it to loaders, so it
    // must outlive their tables.
    std::unique_ptr<ClientFixture> client;
};

void TestBeTable::pagerButtonsPastTheIntRange()
{
    // the page count of the largest total the service can send (its page count held to the range): the buttons
    // count on from the current page, never cut to an int
    const qint64 pages = pageCountFor(std::numeric_limits<qint64>::max(), 50);
    // Guards the case itself: the count is 184467440737095517, and a value within int would prove
    // nothing about larger ones.
    QVERIFY(pages > std::numeric_limits<int>::max());
    const PagerRange first = pagerRange(1, pages, 1280);
    // On page 1 the three places missing on the left are added on the right, which gives 1 to 7.
    QCOMPARE(first.pages(), (QList<qint64>{1, 2, 3, 4, 5, 6, 7}));
    const PagerRange last = pagerRange(pages, pages, 1280);
    QCOMPARE(last.pages().size(), 7);
    QCOMPARE(last.pages().last(), pages);
    // The callback does nothing, since this case only reads what the pager shows.
    _PaginationWidget pager([](qint64) {});
    pager.resize(1280, 46);
    pager.setState(pages, pages, std::numeric_limits<qint64>::max());
    QStringList shown;
    // Searches by object name among the real child widgets instead of asking pageButtons(), then
    // looks for the largest number written in full.
    for (QPushButton *b : pager.findChildren<QPushButton *>(QStringLiteral("pagerPage")))
        shown << b->text();
    QVERIFY2(shown.contains(QString::number(pages)), qPrintable(shown.join(' ')));
}

// n is the number of neighbours on either side of the current page, chosen by the width. The
// window of 2n + 1 pages is pushed inwards at both ends and cut to the pages there are.
void TestBeTable::pagerButtons_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("totalpage");
    QTest::addColumn<int>("n");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("last");
    QTest::newRow("1280, page 10 of 20") << 1280 << 10 << 20 << 3 << 7 << 13;
    // 2 - 3 would start at -1, so the window moves right and keeps its seven pages, 1 to 7.
    QTest::newRow("1280, page 2 of 20") << 1280 << 2 << 20 << 3 << 1 << 7;
    // 19 + 3 = 22 is past the end, so the window moves left by two, from 16 to 22 to 14 to 20.
    QTest::newRow("1280, page 19 of 20") << 1280 << 19 << 20 << 3 << 14 << 20;
    QTest::newRow("1280, page 1 of 20") << 1280 << 1 << 20 << 3 << 1 << 7;
    QTest::newRow("1280, page 20 of 20") << 1280 << 20 << 20 << 3 << 14 << 20;
    QTest::newRow("500, page 10 of 20") << 500 << 10 << 20 << 1 << 9 << 11;
    // Below 450 pixels the tested widths leave no neighbours, and only the current page keeps a
    // button.
    QTest::newRow("449, page 10 of 20") << 449 << 10 << 20 << 0 << 10 << 10;
    QTest::newRow("349, page 10 of 20") << 349 << 10 << 20 << 0 << 10 << 10;
    QTest::newRow("0 wide, page 1 of 2") << 0 << 1 << 2 << 0 << 1 << 1;
    // The window of seven is larger than the three pages, so it is cut at both ends and no number
    // outside 1 to 3 appears.
    QTest::newRow("1280, page 2 of 3") << 1280 << 2 << 3 << 3 << 1 << 3;
    QTest::newRow("650, page 4 of 5") << 650 << 4 << 5 << 3 << 1 << 5;
    // n is 2 at this width: 0 to 4 moves to 1 to 5. The large page count does not change how many
    // buttons there are.
    QTest::newRow("550, page 2 of 2000") << 550 << 2 << 2000 << 2 << 1 << 5;
}

void TestBeTable::pagerButtons()
{
    QFETCH(int, width);
    QFETCH(int, page);
    QFETCH(int, totalpage);
    QFETCH(int, n);
    QFETCH(int, first);
    QFETCH(int, last);
    const PagerRange r = pagerRange(page, totalpage, width);
    QCOMPARE(r.n, n);
    QCOMPARE(r.pages().first(), qint64(first));
    QCOMPARE(r.pages().last(), qint64(last));
    // Wherever the window is moved, the current page has to stay inside it.
    QVERIFY(r.pages().contains(page));

    // the widget shows the same numbers
    _PaginationWidget pager([](qint64) {});
    // The pager is never shown here, so this call alone gives it the width that decides n.
    pager.resize(width, 46);
    // 999 is the total of records, unrelated to the page count, so the text below can only have
    // come from this argument.
    pager.setState(page, totalpage, 999);
    QStringList expected;
    for (int i = first; i <= last; ++i)
        expected << QString::number(i);
    QCOMPARE(numbers(&pager), expected);
    QCOMPARE(pager.totalText(), QStringLiteral("总记录数：999"));
}

// A plain column is 200 wide and an action column 250, unless a numeric width is given. The
// expected widths are those of the column description, before the grid applies its own minimum.
void TestBeTable::columns_data()
{
    QTest::addColumn<QString>("def");
    QTest::addColumn<double>("width");
    QTest::addColumn<bool>("action");
    QTest::newRow("plain") << R"({"title": "A", "field": "a"})" << 200.0 << false;
    QTest::newRow("own width") << R"({"title": "A", "field": "a", "width": 120})" << 120.0 << false;
    // Hiding wins over the width: display false gives 0 although 300 is asked for.
    QTest::newRow("display and width") << R"({"title": "A", "field": "a", "display": false, "width": 300})" << 0.0
                                       << false;
    QTest::newRow("action") << R"({"title": "Ops", "field": "operator"})" << 250.0 << true;
    QTest::newRow("action with width") << R"({"title": "Ops", "field": "operator", "width": 320.5})" << 320.5 << true;
    // The action column takes no notice of display and keeps its default.
    QTest::newRow("action ignores display")
        << R"({"title": "Ops", "field": "operator", "display": 1})" << 250.0 << true;
    // Only a number counts as a width. The text "90" is not converted, and the default applies.
    QTest::newRow("width as text") << R"({"title": "A", "field": "a", "width": "90"})" << 200.0 << false;
}

void TestBeTable::columns()
{
    QFETCH(QString, def);
    QFETCH(double, width);
    QFETCH(bool, action);
    const QList<TableColumn> cols = buildTableColumns(Json::array({Json::parse(def.toStdString())}));
    QCOMPARE(cols.size(), 1);
    QCOMPARE(cols[0].width, width);
    QCOMPARE(cols[0].isAction, action);

    // in the grid: a column of width 0 takes no room, the others at least 80
    Tovik_table_display table(Json::array({Json::parse(def.toStdString())}), {}, {}, {}, 1, 1, 0);
    // The table is neither shown nor given a loader; the section sizes are already set by its
    // constructor.
    const int shown = table.grid()->horizontalHeader()->sectionSize(0);
    // Header sections are whole pixels, so 320.5 is cut to 320. Width 0 is tested first, because
    // the minimum of 80 would otherwise bring a hidden column back.
    QCOMPARE(shown, width == 0 ? 0 : std::max(80, int(width)));
}

void TestBeTable::cellText_data()
{
    QTest::addColumn<QString>("cell");
    QTest::addColumn<QString>("text");
    QTest::newRow("text") << R"("设备")"
                          << "设备";
    // This number is beyond the range of an int and must come out in full, without an exponent.
    QTest::newRow("whole") << "12345678901234"
                           << "12345678901234";
    QTest::newRow("negative") << "-3"
                              << "-3";
    QTest::newRow("real") << "0.004"
                          << "0.004";
    // A real without a fraction loses its ".0", so a cell shows 6 whether the service sends 6 or
    // 6.0.
    QTest::newRow("real whole") << "6.0"
                                << "6";
    QTest::newRow("bool") << "true"
                          << "true";
    QTest::newRow("null") << "null"
                          << "";
    // A value with no plain text form is shown as compact JSON.
    QTest::newRow("list") << "[1,2]"
                          << "[1,2]";
}

void TestBeTable::cellText()
{
    QFETCH(QString, cell);
    QFETCH(QString, text);
    QCOMPARE(tableCellText(Json::parse(cell.toStdString())), text);
}

// Looks up one field of a row and turns it into cell text. A row without the field, or one that is
// not a map, gives an empty text instead of throwing.
void TestBeTable::rowText_data()
{
    QTest::addColumn<QString>("row");
    QTest::addColumn<QString>("text");
    QTest::newRow("text cell") << R"({"name":"设备","n":1})"
                               << "设备";
    QTest::newRow("number cell") << R"({"name":6.0})"
                                 << "6";
    QTest::newRow("null cell") << R"({"name":null})"
                               << "";
    QTest::newRow("no such cell") << R"({"other":"x"})"
                                  << "";
    // The list contains the text name, but it has no fields, so nothing is found in it.
    QTest::newRow("row is a list") << R"(["name"])"
                                   << "";
    QTest::newRow("row is a text") << R"("name")"
                                   << "";
}

void TestBeTable::rowText()
{
    QFETCH(QString, row);
    QFETCH(QString, text);
    const QString shown = tableRowText(Json::parse(row.toStdString()), "name");
    QCOMPARE(shown, text);
}

void TestBeTable::pagerOnlyAboveOnePage_data()
{
    QTest::addColumn<int>("totalpage");
    QTest::addColumn<bool>("pager");
    QTest::newRow("no data") << 0 << false;
    QTest::newRow("one page") << 1 << false;
    QTest::newRow("two pages") << 2 << true;
}

void TestBeTable::pagerOnlyAboveOnePage()
{
    QFETCH(int, totalpage);
    QFETCH(bool, pager);
    // The loader is a plain lambda that calls a coroutine and is none itself. What it captures is
    // read during the call and need not survive the pause.
    TableFetchPage fetch = [totalpage](qint64, TableStateManager *) {
        return givenPage(pageOf(totalpage, totalpage * 3, totalpage ? 3 : 0, "r"), 0);
    };
    Tovik_table_display table(simpleColumns(), {}, fetch, {}, totalpage, 1, 0);
    // At 1500 wide the grid stops at 1280 and leaves (1500 - 1280) / 2 = 110 on either side.
    table.resize(1500, 600);
    table.show();
    // The spy is attached after show(), so this relies on the first load ending in a later turn of
    // the event loop, inside wait().
    QSignalSpy loaded(&table, &Tovik_table_display::pageLoaded);
    QVERIFY(loaded.wait());
    QCOMPARE(table.pager()->isVisible(), pager);
    // The height given up depends on the pager: 600 - 90 = 510 with it, 600 - 20 = 580 without.
    QCOMPARE(table.grid()->height(), 600 - (pager ? 90 : 20));
    // the grid is at most 1280 wide, centred
    QCOMPARE(table.grid()->geometry(), QRect(110, 0, 1280, table.grid()->height()));
    if (pager) {
        QCOMPARE(table.pager()->height(), 46);
        QCOMPARE(table.pager()->width(), 1500);
        // The pager has to lie wholly inside the table, not run over its lower edge.
        QVERIFY(table.pager()->geometry().bottom() < 600);
    }
    // Resizing a visible widget delivers the event at once, so the new geometry can be read
    // without waiting. Below 1280 the grid takes the full width.
    table.resize(900, 600);
    QCOMPARE(table.grid()->geometry().width(), 900);
}

void TestBeTable::pagesThroughTheStandin()
{
    Tovik_API *api = client->api.get();
    qint64 totalpage = 0;
    TableFetchPage fetch = [api](qint64 page, TableStateManager *) { return deviceTablePage(api, page); };
    // The page count and the total start at 0 here, so the numbers checked below can only come
    // from the loaded answer.
    Tovik_table_display table(deviceTableColumns(), {QStringLiteral("详情")}, fetch, {}, 0, 1, 0);
    table.resize(1280, 700);
    table.show();
    QSignalSpy loaded(&table, &Tovik_table_display::pageLoaded);
    QVERIFY(loaded.wait());
    QVERIFY(table.stateManager());
    totalpage = table.totalpage();
    QVERIFY(totalpage > 1);
    QCOMPARE(table.page(), qint64(1));
    QCOMPARE(table.total(), api->deviceCount);
    QCOMPARE(table.grid()->model()->rowCount(), 50);
    // The api holds the list of the page fetched last, so its first device must be the grid's
    // first row.
    QCOMPARE(table.stateManager()->row(0)["devid"], api->deviceList[0][0]);
    QCOMPARE(client->standin().requestsTo("/backend/getdevicelist").last().param("page"), QStringLiteral("1"));
    QCOMPARE(numbers(table.pager()), QStringList({"1", "2", "3", "4", "5", "6", "7"}));

    // a page number, the last page, then the current page's number again
    table.pager()->pageButtons()[3]->click();
    // The buttons run from 1 to 7, so index 3 is page 4.
    QVERIFY(loaded.wait());
    QCOMPARE(table.page(), qint64(4));
    // With three neighbours on either side page 4 still gives 1 to 7; it is the last page before
    // the window starts to move.
    QCOMPARE(numbers(table.pager()), QStringList({"1", "2", "3", "4", "5", "6", "7"}));
    QCOMPARE(table.stateManager()->row(0)["devid"], api->deviceList[0][0]);
    table.pager()->lastButton()->click();
    QVERIFY(loaded.wait());
    QCOMPARE(table.page(), totalpage);
    QCOMPARE(numbers(table.pager()).last(), QString::number(totalpage));
    // The log also holds the requests made so far, so the next click is measured as a difference.
    const int before = client->standin().requestsTo("/backend/getdevicelist").size();
    QPushButton *current = nullptr;
    // Finds the button by its number, since the place of the current page in the row changes near
    // the end.
    for (QPushButton *b : table.pager()->pageButtons())
        if (b->text() == QString::number(totalpage))
            current = b;
    QVERIFY(current);
    current->click();
    QVERIFY(loaded.wait());
    // Pressing the current page's number loads it again, with exactly one request.
    QCOMPARE(client->standin().requestsTo("/backend/getdevicelist").size(), before + 1);
    QCOMPARE(client->standin().requestsTo("/backend/getdevicelist").last().param("page"), QString::number(totalpage));
    // the hidden column's cells travel with the row
    QVERIFY(table.grid()->isColumnHidden(5));
    // The grid hides this cell, but the row kept by the state manager still has it, so an action
    // on the row can use it.
    QVERIFY(!table.stateManager()->row(0)["iccid"].get<std::string>().empty());
}

void TestBeTable::arrowsAtTheEnds()
{
    // Declared before the table, because the loader writes to it by reference for as long as the
    // table can ask for pages.
    QList<qint64> asked;
    TableFetchPage fetch = [&asked](qint64 page, TableStateManager *) {
        asked << page;
        return givenPage(pageOf(20, 200, 10, "p" + QString::number(page)), 0);
    };
    // Page and counts are given up front, yet showing the table still asks for page 1, which is
    // the first entry in the list checked at the end.
    Tovik_table_display table(simpleColumns(), {}, fetch, {}, 20, 1, 200);
    table.resize(1280, 600);
    table.show();
    QSignalSpy loaded(&table, &Tovik_table_display::pageLoaded);
    QVERIFY(loaded.wait());
    _PaginationWidget *pager = table.pager();
    // On the first page both backward arrows are off. Their cursor also falls back to the plain
    // arrow, while arrows that can be pressed show the hand.
    QVERIFY(!pager->firstButton()->isEnabled());
    QVERIFY(!pager->previousButton()->isEnabled());
    QVERIFY(pager->nextButton()->isEnabled());
    QCOMPARE(pager->nextButton()->cursor().shape(), Qt::PointingHandCursor);
    QCOMPARE(pager->firstButton()->cursor().shape(), Qt::ArrowCursor);
    pager->nextButton()->click();
    QVERIFY(loaded.wait());
    QCOMPARE(table.page(), qint64(2));
    pager->previousButton()->click();
    QVERIFY(loaded.wait());
    QCOMPARE(table.page(), qint64(1));
    pager->lastButton()->click();
    QVERIFY(loaded.wait());
    QCOMPARE(table.page(), qint64(20));
    // The last page mirrors the first: forward arrows off, backward ones on.
    QVERIFY(!pager->nextButton()->isEnabled());
    QVERIFY(!pager->lastButton()->isEnabled());
    QVERIFY(pager->firstButton()->isEnabled());
    pager->firstButton()->click();
    QVERIFY(loaded.wait());
    // 1 on showing, 2 by next, 1 by previous, 20 by last and 1 by first. A press has to ask once,
    // and nothing else may ask.
    QCOMPARE(asked, QList<qint64>({1, 2, 1, 20, 1}));
}

void TestBeTable::actionButtonsReportTheirRow()
{
    QStringList pressed;
    Json lastRow;
    TableFetchPage fetch = [](qint64, TableStateManager *) { return givenPage(pageOf(1, 3, 3, "row"), 0); };
    // Receives the button's text and the full row. Both are stored so that the case can check
    // which button and which row were reported.
    TableOnAction onAction = [&](const QString &name, const Json &row) {
        pressed << name;
        lastRow = row;
    };
    Tovik_table_display table(simpleColumns(), {QStringLiteral("编辑"), QStringLiteral("删除")}, fetch, onAction, 1, 1,
                              0);
    table.resize(1000, 500);
    table.show();
    QSignalSpy loaded(&table, &Tovik_table_display::pageLoaded);
    QVERIFY(loaded.wait());
    QCOMPARE(table.grid()->columnWidth(2), 250);
    // The arguments are the row and the button's place in the action list, both counted from 0:
    // here the third row and the second button, 删除.
    const QRect second = table.actionButtonRect(2, 1);
    QVERIFY(second.isValid());
    // The rectangle is in the coordinates of the grid's viewport, so the click goes there and not
    // to the table.
    QTest::mouseClick(table.grid()->viewport(), Qt::LeftButton, {}, second.center());
    QCOMPARE(pressed, QStringList({"删除"}));
    QCOMPARE(lastRow["name"], Json("row2"));
    // the latest action list is drawn and used
    table.setActions({QStringLiteral("查看")});
    QTest::mouseClick(table.grid()->viewport(), Qt::LeftButton, {}, table.actionButtonRect(0, 0).center());
    QCOMPARE(pressed, QStringList({"删除", "查看"}));
    QCOMPARE(lastRow["name"], Json("row0"));
    // The new list has one action, so the second button has no valid rectangle any more.
    QVERIFY(!table.actionButtonRect(0, 1).isValid());
    // a click in the cell beside the buttons does nothing
    const QRect cell = table.grid()->visualRect(table.grid()->model()->index(0, 2));
    // Four pixels from the right edge of a 250 wide cell lie outside the single short button.
    QTest::mouseClick(table.grid()->viewport(), Qt::LeftButton, {}, QPoint(cell.right() - 4, cell.center().y()));
    QCOMPARE(pressed.size(), 2);
}

void TestBeTable::actionNeverScrollsSideways()
{
    // columns wider than the grid's 1,280 pixels, the actions at the far right
    const Json columns = Json::parse(R"([{"title": "Name", "field": "name", "width": 400},
        {"title": "N", "field": "n", "width": 600}, {"title": "", "field": "operator", "width": 450}])");
    // The widths add up to 400 + 600 + 450 = 1450, which is 170 more than the grid's 1280.
    QStringList pressed;
    TableFetchPage fetch = [](qint64, TableStateManager *) { return givenPage(pageOf(1, 3, 3, "row"), 0); };
    TableOnAction onAction = [&](const QString &name, const Json &) { pressed << name; };
    Tovik_table_display table(columns, {QStringLiteral("Enable Developer"), QStringLiteral("Return Processing")}, fetch,
                              onAction, 1, 1, 0);
    table.resize(1300, 500);
    table.show();
    QSignalSpy loaded(&table, &Tovik_table_display::pageLoaded);
    QVERIFY(loaded.wait());
    QScrollBar *bar = table.grid()->horizontalScrollBar();
    // Without room to scroll the checks below would pass for no reason.
    QVERIFY(bar->maximum() > 0);
    // part of the first column and the first buttons in sight: pressing a button keeps the grid where it is
    bar->setValue(bar->maximum() / 2);
    const int at = bar->value();
    QRect first = table.actionButtonRect(1, 0);
    // The button has to be in sight before it is pressed, as a click outside the viewport would
    // not reach it.
    QVERIFY(table.grid()->viewport()->rect().contains(first.center()));
    QTest::mouseClick(table.grid()->viewport(), Qt::LeftButton, {}, first.center());
    QCOMPARE(pressed, QStringList{QStringLiteral("Enable Developer")});
    // The action ran and the position is unchanged, although part of the action cell is still out
    // of view.
    QCOMPARE(bar->value(), at);
    // a press in a cell of the first column does not scroll either
    bar->setValue(0);
    const QRect cell = table.grid()->visualRect(table.grid()->model()->index(2, 0));
    QTest::mouseClick(table.grid()->viewport(), Qt::LeftButton, {}, cell.center());
    QCOMPARE(bar->value(), 0);
    // the keyboard moves between rows without scrolling sideways
    QTest::keyClick(table.grid(), Qt::Key_Down);
    // Moving the current cell by key would bring it into view if needed; the sideways position
    // must not follow.
    QCOMPARE(bar->value(), 0);
}

// given is the width asked for in the column description, and 0 means that none is given, so the
// default of 250 applies. The longer English labels check that the column grows past its width
// where the buttons need it.
void TestBeTable::actionColumnFitsItsButtons_data()
{
    QTest::addColumn<QStringList>("actions");
    QTest::addColumn<int>("given");
    QTest::newRow("zh, room to spare") << QStringList{"刷新4G卡", "禁用", "设备详情", "退货处理"} << 450;
    QTest::newRow("en, longer than the width")
        << QStringList{"Refresh 4G Card", "Disable", "Device Details", "Return Processing"} << 450;
    QTest::newRow("en, default width") << QStringList{"Enable Developer", "Order Details"} << 0;
}

void TestBeTable::actionColumnFitsItsButtons()
{
    QFETCH(QStringList, actions);
    QFETCH(int, given);
    Json op = Json{{"title", "Ops"}, {"field", "operator"}};
    // The key is left out altogether for 0, since a width of 0 in the description would be a
    // different case.
    if (given > 0)
        op["width"] = given;
    TableFetchPage fetch = [](qint64, TableStateManager *) { return givenPage(pageOf(1, 1, 1, "row"), 0); };
    Tovik_table_display table(Json::array({Json{{"title", "Name"}, {"field", "name"}}, op}), actions, fetch, {}, 1, 1,
                              0);
    table.resize(1300, 400);
    table.show();
    QSignalSpy loaded(&table, &Tovik_table_display::pageLoaded);
    QVERIFY(loaded.wait());
    const QRect cell = table.grid()->visualRect(table.grid()->model()->index(0, 1));
    // Buttons are laid out from left to right, so if the last one fits the cell the earlier ones
    // do too.
    const QRect last = table.actionButtonRect(0, int(actions.size()) - 1);
    // On failure the message gives both right edges, which shows how many pixels are lacking.
    QVERIFY2(cell.contains(last), qPrintable(QStringLiteral("%1 > %2").arg(last.right()).arg(cell.right())));
    // never narrower than the given width
    QVERIFY(table.grid()->columnWidth(1) >= (given > 0 ? given : 250));
    // a title that its column cuts is shown whole in its tool tip
    QCOMPARE(table.grid()->model()->headerData(0, Qt::Horizontal, Qt::ToolTipRole).toString(), QStringLiteral("Name"));
}

namespace {
// What the header hands its style to draw a column's title with.
QString drawnTitle(QHeaderView *header, int column)
{
    // The header's method is protected. The using declaration makes its name reachable, and the
    // pointer taken through it is still one to a member of QHeaderView, so it can be called on the
    // grid's own header without a cast.
    struct Open : QHeaderView
    {
        using QHeaderView::initStyleOptionForIndex;
    };
    QStyleOptionHeader option;
    // The option is prepared from the header first, because the cut depends on its font and state.
    option.initFrom(header);
    option.fontMetrics = header->fontMetrics();
    const auto init = &Open::initStyleOptionForIndex;
    (header->*init)(&option, column);
    return option.text;
}
} // namespace

void TestBeTable::columnTitlesAreCutWithAnEllipsis()
{
    const Json columns = Json::parse(R"([{"title": "绑定设备数量", "field": "n", "width": 80},
        {"title": "Actual Received", "field": "paid", "width": 80}, {"title": "Name", "field": "name", "width": 200}])");
    // The rows have no field paid, which does no harm here: only the header is examined.
    TableFetchPage fetch = [](qint64, TableStateManager *) { return givenPage(pageOf(1, 1, 1, "row"), 0); };
    Tovik_table_display table(columns, {}, fetch, {}, 1, 1, 0);
    table.resize(1300, 400);
    table.show();
    QSignalSpy loaded(&table, &Tovik_table_display::pageLoaded);
    QVERIFY(loaded.wait());
    QHeaderView *header = table.grid()->horizontalHeader();
    for (int column : {0, 1}) {
        const QString title = table.grid()->model()->headerData(column, Qt::Horizontal).toString();
        const QString drawn = drawnTitle(header, column);
        // U+2026 is the single ellipsis character, not three dots.
        QVERIFY2(drawn.endsWith(QChar(0x2026)), qPrintable(drawn));
        // 16 pixels of the section stay free of text, so a column of 80 leaves at most 64 for the
        // shortened title.
        QVERIFY(header->fontMetrics().horizontalAdvance(drawn) <= header->sectionSize(column) - 16);
        QCOMPARE(table.grid()->model()->headerData(column, Qt::Horizontal, Qt::ToolTipRole).toString(), title);
    }
    // a title with room is drawn whole; a widened column shows more of a cut one
    QCOMPARE(drawnTitle(header, 2), QStringLiteral("Name"));
    // The title is cut anew for the current width, so after widening the full text has to return
    // without a reload.
    header->resizeSection(1, 400);
    QCOMPARE(drawnTitle(header, 1), QStringLiteral("Actual Received"));
}

void TestBeTable::scrollBarsAreThinAndDarkInDark()
{
    // more columns than a 768-px window's pane holds and more rows than fit: both bars show
    const Json columns = Json::parse(R"([{"title": "Name", "field": "name", "width": 400},
        {"title": "N", "field": "n", "width": 600}, {"title": "", "field": "operator", "width": 450}])");
    TableFetchPage fetch = [](qint64, TableStateManager *) { return givenPage(pageOf(1, 40, 40, "row"), 0); };
    Screenshots::setTheme(true);
    // The theme is shared by the whole program. The guard restores the light one on every way out,
    // also when a check fails and returns early. It is declared before the table, so the table is
    // destroyed first.
    const auto light = qScopeGuard([] { Screenshots::setTheme(false); });
    Tovik_table_display table(columns, {}, fetch, {}, 1, 1, 0);
    table.resize(480, 400);
    table.show();
    QSignalSpy loaded(&table, &Tovik_table_display::pageLoaded);
    QVERIFY(loaded.wait());
    QTableView *grid = table.grid();
    QScrollBar *across = grid->horizontalScrollBar();
    QScrollBar *down = grid->verticalScrollBar();
    // Retries, because the bars may appear only after the layout has caught up with the loaded
    // rows.
    QTRY_VERIFY(across->isVisible() && down->isVisible());
    // the kit's thin bars, not the platform's bevelled ones with arrows, and nothing lighter than the border colour
    const int limit = qGray(qx_theme::theme().borderColor.rgb()) + 24;
    for (QScrollBar *bar : {across, down}) {
        QVERIFY2(barThickness(bar) <= 8, qPrintable(QString::number(barThickness(bar))));
        const int light = lightBarPixels(bar, limit);
        QVERIFY2(light == 0, qPrintable(QStringLiteral("%1 light pixels").arg(light)));
    }
}

void TestBeTable::noPagesEmptiesTheGrid()
{
    Json next = pageOf(5, 230, 50, "a");
    // Captures next by reference, so assigning to it later changes what the following load
    // answers.
    TableFetchPage fetch = [&next](qint64, TableStateManager *) { return givenPage(next, 0); };
    Tovik_table_display table(simpleColumns(), {}, fetch, {}, 0, 1, 0);
    table.resize(1000, 600);
    table.show();
    QSignalSpy loaded(&table, &Tovik_table_display::pageLoaded);
    QVERIFY(loaded.wait());
    // Runs the load to its end before going on, so no signal has to be awaited here.
    runTask(table.setPage(3));
    QCOMPARE(table.page(), qint64(3));
    QCOMPARE(table.total(), qint64(230));
    QCOMPARE(table.grid()->model()->rowCount(), 50);

    // An answer without pages, as after the last record is gone.
    next = Json{{"totalpage", 0}, {"data", Json::array()}, {"total", 0}};
    runTask(table.setPage(4));
    QCOMPARE(table.grid()->model()->rowCount(), 0);
    QCOMPARE(table.totalpage(), qint64(0));
    // The rows and the page count are cleared, but page and total keep the values of the last load
    // that had pages: 3 and 230, not 4 and 0.
    QCOMPARE(table.page(), qint64(3));
    QCOMPARE(table.total(), qint64(230));
    // The loading state has to end on this path as well, or the table would seem busy for good.
    QVERIFY(!table.stateManager()->isLoading());
    QVERIFY(!table.pager()->isVisible());
}

void TestBeTable::lastAskedPageWins()
{
    TableFetchPage fetch = [](qint64 page, TableStateManager *) {
        // page 2 answers slowly, page 3 quickly
        return givenPage(pageOf(9, 90, 10, "p" + QString::number(page) + "-"), page == 2 ? 400 : 20);
    };
    Tovik_table_display table(simpleColumns(), {}, fetch, {}, 9, 1, 90);
    table.resize(1000, 600);
    table.show();
    QSignalSpy loaded(&table, &Tovik_table_display::pageLoaded);
    QVERIFY(loaded.wait());
    // The returned tasks are not awaited, so both loads are under way together and their answers
    // arrive in reverse order: page 3 after 20 ms, page 2 after 400.
    table.setPage(2);
    table.setPage(3);
    QVERIFY(table.stateManager()->isLoading());
    QVERIFY(loaded.wait());
    // Waits past the 400 ms of the slow answer. Checking earlier would miss a late page 2 that
    // overwrites page 3.
    QTest::qWait(600);
    QCOMPARE(table.page(), qint64(3));
    // The prefix carries the page number, so this shows which answer filled the grid, not only
    // which page is marked current.
    QCOMPARE(table.stateManager()->row(0)["name"], Json("p3-0"));
    QCOMPARE(table.grid()->model()->rowCount(), 10);
    QVERIFY(!table.stateManager()->isLoading());
}

void TestBeTable::closedTableDropsTheAnswer()
{
    int calls = 0;
    TableFetchPage fetch = [&calls](qint64, TableStateManager *) {
        ++calls;
        return givenPage(pageOf(3, 30, 10, "x"), 200);
    };
    // Made with new so that the case can destroy it in the middle of a load.
    auto *table = new Tovik_table_display(simpleColumns(), {}, fetch, {}, 3, 1, 30);
    table->show();
    // The loader has been called but its answer takes 200 ms, so the deletion below falls between
    // the question and the answer.
    QVERIFY(TestEnv::waitUntil([&] { return calls == 1; }));
    delete table;
    QTest::qWait(400); // the answer arrives for a table that is gone: nothing happens
    // The late answer must not start another load either.
    QCOMPARE(calls, 1);
}

void TestBeTable::malformedPages()
{
    // pages of the wrong shape count as no data, and row entries that are not maps are dropped
    Json next = Json::array();
    // Starts with a list where a map is expected, which counts as an answer without pages.
    TableFetchPage fetch = [&next](qint64, TableStateManager *) { return givenPage(next, 0); };
    Tovik_table_display table(simpleColumns(), {}, fetch, {}, 0, 1, 0);
    table.resize(800, 400);
    table.show();
    QSignalSpy loaded(&table, &Tovik_table_display::pageLoaded);
    QVERIFY(loaded.wait());
    QCOMPARE(table.totalpage(), qint64(0));
    // The row is well formed, but the page count is a text and not a number, so the whole answer
    // counts as no data.
    next = Json::parse(R"({"totalpage": "2", "data": [{"name": "a"}]})");
    runTask(table.setPage(1));
    QCOMPARE(table.grid()->model()->rowCount(), 0);
    // One odd part does not spoil the rest here: of the four entries only the map stays, and the
    // total "x" is read as 0.
    next = Json::parse(R"({"totalpage": 2, "data": [{"name": "a"}, 7, null, ["b"]], "total": "x"})");
    runTask(table.setPage(2));
    QCOMPARE(table.grid()->model()->rowCount(), 1);
    QCOMPARE(table.total(), qint64(0));
    // This answer has pages, so the current page moves to 2 even though some of its entries were
    // dropped.
    QCOMPARE(table.page(), qint64(2));
}

void TestBeTable::screenshot()
{
    Tovik_API *api = client->api.get();
    TableFetchPage fetch = [api](qint64 page, TableStateManager *) { return deviceTablePage(api, page); };
    // Builds a new table on each call and hands it over to the caller, already loaded.
    auto make = [&]() -> std::unique_ptr<QWidget> {
        auto table = std::make_unique<Tovik_table_display>(deviceTableColumns(), QStringList{"详情", "解绑"}, fetch,
                                                           TableOnAction{}, 0, 1, 0);
        table->resize(1280, 760);
        table->show();
        QSignalSpy loaded(table.get(), &Tovik_table_display::pageLoaded);
        // The first load is waited for before another page is asked for, so the two do not
        // overlap.
        loaded.wait();
        // Away from page 1 the backward arrows are enabled too, so the picture shows them in use.
        runTask(table->setPage(12));
        return table;
    };
    const auto shots = Screenshots::saveLightDark(QStringLiteral("be_table"), make);
    QVERIFY(!shots.light.isNull());
    QVERIFY(!shots.dark.isNull());
}

// Widgets need a full application object, unlike in the tests of plain routines.
QTEST_MAIN(TestBeTable)
#include "tst_be_table.moc"
