#pragma once
// The arithmetic of the console's table page, without widgets: the columns built from the pages' column maps, the
// text a grid cell shows, and the page buttons of the pager.
#include <QList>
#include <QString>
#include <nlohmann/json.hpp>

using Json = nlohmann::ordered_json;

// One grid column as built from a TableColumnDef map.
struct TableColumn
{
    QString title;
    QString field;
    double width = 200;    // logical pixels; 0 = takes no room (the map had "display")
    bool isAction = false; // the "operator" column: one button per action in every row
};

// The columns of the maps in order. "width" is read when it is a number; an action column is 250 wide unless it
// says otherwise and ignores "display"; any other column is 0 wide when the map has the key "display", else its
// "width", else 200. Entries that are not maps are skipped.
QList<TableColumn> buildTableColumns(const Json &defs);

// The text of a cell: a text as it is, a whole number in decimals, a real number as short as it reads back, true
// and false as words, nothing for null or a missing cell, other values as compact JSON.
QString tableCellText(const Json &cell);
// The text of the cell `field` of a grid row, as tableCellText shows it (nothing when the row is no map or has no
// such cell).
QString tableRowText(const Json &row, const char *field);

// The page buttons of the pager for a width W: n buttons each side of the current page (floor((W - 350) / 100),
// kept within 0 and 3), and the buttons start + 1 up to end.
struct PagerRange
{
    int n = 0;
    qint64 start = 0; // page numbers are the service's: as many as a qint64 holds
    qint64 end = 0;
    QList<qint64> pages() const;
};
PagerRange pagerRange(qint64 page, qint64 totalpage, double width);

// A TablePage read defensively: "totalpage" and "total" as whole numbers (0 when absent or of another kind), "data"
// as the list of row maps (other entries dropped).
struct TablePageData
{
    qint64 totalpage = 0;
    qint64 total = 0;
    Json rows = Json::array();
};
TablePageData readTablePage(const Json &page);
