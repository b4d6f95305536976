#pragma once
// The rows of the console's list pages, without widgets: page counts, the TablePage a loader gives, grid rows made
// from the service's positional rows and maps, the production date's display form, and the input rules of the
// device-list upload and the employee form.
#include <QString>
#include <nlohmann/json.hpp>

using Json = nlohmann::ordered_json;

// The service pages every console list by 50.
constexpr qint64 kConsolePageSize = 50;

// The number of pages of `total` rows: total / 50 rounded up; 0 for no rows.
qint64 consolePageCount(qint64 total);
// A TablePage: {"totalpage", "data", "total"}.
Json consoleTablePage(qint64 totalpage, Json rows, qint64 total);
// What a loader gives on failure: no pages, no rows, no records.
Json emptyTablePage();

// One grid row per positional service row: the cell of the i-th column's field is item i of the row, the action
// column's cell is "". A missing item (a short row, or a row that is not a list) gives "".
Json positionalRows(const Json &columnDefs, const Json &serverRows);
// One grid row per map: each column's cell is the map's member of the column's field ("" when absent).
Json keyedRows(const Json &columnDefs, const Json &maps);
// Employee rows: id [0], login_name [1], description [3], user_group [4], user_permission [5], unionid [8],
// issystemuser [9], and the empty action cell.
Json employeeRows(const Json &serverRows);
// Production-test rows: device_id [1], iccid [2], device_type [4], create_at [3] in its display form.
Json productionTestRows(const Json &serverRows);
// A user's device rows: description [2], device_id [3], device_type [6], created_time [5].
Json userDeviceRows(const Json &serverRows);

// "Tue, 03 Jun 2025 10:22:33 GMT" -> "2025-06-03 10:22:33": read as "E, dd MMM yyyy HH:mm:ss" with English day and
// month names, whatever follows the seconds ignored, the clock values kept. A text that does not fit is shown as it
// came; a value that is not a text as the grid shows it.
QString productionDateText(const Json &cell);

// Whether an upload's name (the last "/"-separated part of a path) ends in ".csv" in any case.
bool isCsvFileName(const QString &path);
// The text with every character outside printable ASCII (0x20 to 0x7E) dropped.
QString printableAscii(const QString &text);
// Whether a grid cell holds the number 1 (also written as the text "1").
bool cellIsOne(const Json &cell);
