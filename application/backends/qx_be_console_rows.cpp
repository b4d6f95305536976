/*
 * Turns the service's replies into the rows and pages that the console's grids read, and holds a
 * few text rules for uploads and forms; it has no widgets and keeps no state between calls. Lists
 * are read by position through itemAt, maps by field name in keyedRows, and in both a missing or
 * null value becomes "". A reply that is not a list gives an empty list, so a grid gets something
 * it can show.
 */
#include "backends/qx_be_console_rows.h"

#include "client/saturating.h"
#include "common/qx_be_table_logic.h"

#include <QDate>
#include <QRegularExpression>
#include <QStringList>
#include <algorithm>

namespace {

// Gives a reference, not a copy: into the row, or to the static "" when the item is missing or
// null, so the row must outlive the use. Item 5 of a row with three items gives "".
const Json &itemAt(const Json &row, size_t i)
{
    static const Json empty = "";
    return row.is_array() && i < row.size() && !row[i].is_null() ? row[i] : empty;
}

std::string fieldOf(const Json &def)
{
    // "" marks a column without a usable field; the callers skip such a column, so its rows get no
    // cell for it.
    return def.is_object() && def.contains("field") && def["field"].is_string() ? def["field"].get<std::string>()
                                                                                : std::string();
}

// One grid row per service row, each cell taken from the items named in `items` (cell name, item index).
Json pickRows(const Json &serverRows, std::initializer_list<std::pair<const char *, size_t>> items, bool withAction)
{
    // Set to a list on purpose: a plain Json starts as null, and no rows must still read as a
    // list.
    Json out = Json::array();
    if (!serverRows.is_array())
        return out;
    for (const Json &row : serverRows) {
        Json cells = Json::object();
        for (const auto &[name, index] : items)
            cells[name] = itemAt(row, index);
        if (withAction)
            cells["operator"] = "";
        out.push_back(std::move(cells));
    }
    return out;
}

} // namespace

qint64 consolePageCount(qint64 total)
{
    return pageCountFor(total, kConsolePageSize);
}

Json consoleTablePage(qint64 totalpage, Json rows, qint64 total)
{
    Json page = Json::object();
    page["totalpage"] = totalpage;
    // A value that is not a list is replaced by an empty one, so "data" can be looped over without
    // a check.
    page["data"] = rows.is_array() ? std::move(rows) : Json::array();
    page["total"] = total;
    return page;
}

Json emptyTablePage()
{
    return consoleTablePage(0, Json::array(), 0);
}

Json positionalRows(const Json &columnDefs, const Json &serverRows)
{
    Json out = Json::array();
    if (!serverRows.is_array() || !columnDefs.is_array())
        return out;
    for (const Json &row : serverRows) {
        Json cells = Json::object();
        for (size_t i = 0; i < columnDefs.size(); ++i) {
            const std::string field = fieldOf(columnDefs[i]);
            // The skipped column still counts as a position: with columns name, (no field),
            // status, the status cell takes item 2, not item 1.
            if (field.empty())
                continue;
            // The action column takes "" even when the service sent an item at its position.
            cells[field] = field == "operator" ? Json("") : itemAt(row, i);
        }
        out.push_back(std::move(cells));
    }
    return out;
}

Json keyedRows(const Json &columnDefs, const Json &maps)
{
    Json out = Json::array();
    if (!maps.is_array() || !columnDefs.is_array())
        return out;
    // An entry that is not a map still gives a row, with "" in its cells, so the grid's row count
    // matches the reply's.
    for (const Json &map : maps) {
        Json cells = Json::object();
        for (const Json &def : columnDefs) {
            const std::string field = fieldOf(def);
            if (field.empty())
                continue;
            const bool has = map.is_object() && map.contains(field) && !map[field].is_null();
            cells[field] = has ? map[field] : Json("");
        }
        out.push_back(std::move(cells));
    }
    return out;
}

Json employeeRows(const Json &serverRows)
{
    // Items 2, 6 and 7 of the service's row are left out.
    return pickRows(serverRows,
                    {{"id", 0},
                     {"login_name", 1},
                     {"description", 3},
                     {"user_group", 4},
                     {"user_permission", 5},
                     {"unionid", 8},
                     {"issystemuser", 9}},
                    true);
}

Json productionTestRows(const Json &serverRows)
{
    Json rows = pickRows(serverRows, {{"device_id", 1}, {"iccid", 2}, {"device_type", 4}, {"create_at", 3}}, false);
    // Rewrites the cell in place; the text is worked out in full before it is stored over its own
    // source.
    for (Json &row : rows)
        row["create_at"] = productionDateText(row["create_at"]).toStdString();
    return rows;
}

Json userDeviceRows(const Json &serverRows)
{
    return pickRows(serverRows, {{"description", 2}, {"device_id", 3}, {"device_type", 6}, {"created_time", 5}}, false);
}

QString productionDateText(const Json &cell)
{
    if (!cell.is_string())
        return tableCellText(cell);
    const QString text = QString::fromStdString(cell.get<std::string>());
    // Anchored at the start only, so a zone after the seconds does not matter. The digit groups
    // take values such as 99, which the range checks below refuse.
    static const QRegularExpression pattern(
        QStringLiteral("^\\s*([A-Za-z]+), (\\d{1,2}) ([A-Za-z]{3}) (\\d{4}) (\\d{1,2}):(\\d{2}):(\\d{2})"));
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch())
        return text;
    static const QStringList months{QStringLiteral("jan"), QStringLiteral("feb"), QStringLiteral("mar"),
                                    QStringLiteral("apr"), QStringLiteral("may"), QStringLiteral("jun"),
                                    QStringLiteral("jul"), QStringLiteral("aug"), QStringLiteral("sep"),
                                    QStringLiteral("oct"), QStringLiteral("nov"), QStringLiteral("dec")};
    static const QStringList days{QStringLiteral("mon"), QStringLiteral("tue"), QStringLiteral("wed"),
                                  QStringLiteral("thu"), QStringLiteral("fri"), QStringLiteral("sat"),
                                  QStringLiteral("sun")};
    const QString day = m.captured(1).toLower();
    // An unknown month name has index -1 and so becomes month 0, which is refused below; "jun" has
    // index 5 and becomes 6.
    const int month = months.indexOf(m.captured(3).toLower()) + 1;
    // Compared by prefix, so both "Tue" and "Tuesday" pass. The day name is not compared with the
    // date itself.
    const bool dayKnown = std::any_of(days.begin(), days.end(), [&](const QString &d) { return day.startsWith(d); });
    const QDate date(m.captured(4).toInt(), month, m.captured(2).toInt());
    const int hour = m.captured(5).toInt();
    const int minute = m.captured(6).toInt();
    const int second = m.captured(7).toInt();
    // One part that does not fit gives back the whole text as it came, such as 31 Feb, which QDate
    // finds invalid.
    if (!dayKnown || month < 1 || !date.isValid() || hour > 23 || minute > 59 || second > 59)
        return text;
    // Clock parts are padded to two digits: "Tue, 3 Jun 2025 9:05:07 GMT" gives "2025-06-03
    // 09:05:07".
    return QStringLiteral("%1 %2:%3:%4")
        .arg(date.toString(QStringLiteral("yyyy-MM-dd")))
        .arg(hour, 2, 10, QLatin1Char('0'))
        .arg(minute, 2, 10, QLatin1Char('0'))
        .arg(second, 2, 10, QLatin1Char('0'));
}

bool isCsvFileName(const QString &path)
{
    // The folders are cut off first, so a dot in a folder's name does not count as the file's.
    const QString name = path.section(QLatin1Char('/'), -1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // Only the part after the last dot counts: "list.Csv" passes, "list.csv.txt" and a name
    // without a dot do not.
    return dot >= 0 && name.mid(dot + 1).toUpper() == QLatin1String("CSV");
}

// Dropped characters leave no gap: "A", a tab and "1" give "A1".
QString printableAscii(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text)
        if (c.unicode() >= 0x20 && c.unicode() <= 0x7E)
            out += c;
    return out;
}

// Numbers are compared as doubles, so 1 and 1.0 both count. A text must be exactly "1" ("1.0" does
// not count), and a JSON true gives false.
bool cellIsOne(const Json &cell)
{
    if (cell.is_number())
        return cell.get<double>() == 1.0;
    if (cell.is_string())
        return cell.get<std::string>() == "1";
    return false;
}
