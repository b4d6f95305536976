/*
 * Turns loosely typed JSON into values a table can show, replacing what is missing or of the wrong
 * kind with a default. Column maps become titles, fields and widths; each cell becomes text chosen
 * by its JSON type; a page object yields its counts and row maps. The pager arithmetic needs no
 * JSON: it takes a page, a page count and a width, and gives a half-open range that pages() lists.
 */
#include "common/qx_be_table_logic.h"
#include "client/qx_json.h"

#include <cmath>

namespace {

qint64 wholeNumber(const Json &page, const char *key)
{
    const auto it = page.find(key);
    if (it == page.end())
        return 0;
    if (it->is_number_integer())
        return jIntegerOf(*it).value_or(0);
    if (it->is_number_float()) {
        const double v = it->get<double>();
        // NaN and infinity count as 0, as a missing key does.
        return std::isfinite(v) ? jClampedInteger(v) : 0;
    }
    return 0;
}

} // namespace

QList<TableColumn> buildTableColumns(const Json &defs)
{
    QList<TableColumn> columns;
    if (!defs.is_array())
        return columns;
    for (const Json &def : defs) {
        if (!def.is_object())
            continue;
        TableColumn column;
        const auto title = def.find("title");
        const auto field = def.find("field");
        // Reading a non-string as std::string would throw, so such a title or field stays empty.
        column.title =
            title != def.end() && title->is_string() ? QString::fromStdString(title->get<std::string>()) : QString();
        column.field =
            field != def.end() && field->is_string() ? QString::fromStdString(field->get<std::string>()) : QString();
        const auto width = def.find("width");
        const bool hasWidth = width != def.end() && width->is_number();
        column.isAction = column.field == QLatin1String("operator");
        if (column.isAction)
            column.width = hasWidth ? width->get<double>() : 250;
        else if (def.contains("display"))
            column.width = 0;
        else
            column.width = hasWidth ? width->get<double>() : 200;
        // A negative or non-finite width ends as 0, for action columns too.
        if (!std::isfinite(column.width) || column.width < 0)
            column.width = 0;
        columns.push_back(column);
    }
    return columns;
}

QString tableCellText(const Json &cell)
{
    switch (cell.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
        return {};
    case Json::value_t::string:
        return QString::fromStdString(cell.get<std::string>());
    case Json::value_t::boolean:
        return cell.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    case Json::value_t::number_integer:
        return QString::number(cell.get<qint64>());
    // Read as quint64, since values above the qint64 maximum would turn negative.
    case Json::value_t::number_unsigned:
        return QString::number(cell.get<quint64>());
    case Json::value_t::number_float:
        // Fifteen significant digits hide binary rounding: 0.1 + 0.2 shows as 0.3.
        return QString::number(cell.get<double>(), 'g', 15);
    default:
        return QString::fromStdString(cell.dump());
    }
}

QString tableRowText(const Json &row, const char *field)
{
    if (!row.is_object())
        return {};
    const auto cell = row.find(field);
    return cell == row.end() ? QString() : tableCellText(*cell);
}

QList<qint64> PagerRange::pages() const
{
    QList<qint64> out;
    for (qint64 i = start + 1; i <= end; ++i)
        out.push_back(i);
    return out;
}

PagerRange pagerRange(qint64 page, qint64 totalpage, double width)
{
    PagerRange r;
    const double each = std::floor((width - 350) / 100);
    // Tested before the cast, because converting NaN or infinity to int is undefined.
    r.n = !std::isfinite(each) || each < 0 ? 0 : (each > 3 ? 3 : int(each));
    // Near the last page the window is pinned to the end: with n = 2, page 19 of 20 gives start 15
    // and buttons 16 to 20.
    r.start = page + r.n > totalpage ? totalpage - 2 * r.n - 1 : page - (r.n + 1);
    if (r.start < 0)
        r.start = 0;
    // Near the first page the window keeps its 2n + 1 buttons: with n = 2, page 1 of 20 gives 1 to
    // 5.
    r.end = page > r.n ? page + r.n : 2 * r.n + 1;
    if (r.end > totalpage)
        r.end = totalpage;
    return r;
}

TablePageData readTablePage(const Json &page)
{
    TablePageData out;
    if (!page.is_object())
        return out;
    out.totalpage = wholeNumber(page, "totalpage");
    out.total = wholeNumber(page, "total");
    const auto data = page.find("data");
    if (data != page.end() && data->is_array())
        for (const Json &row : *data)
            if (row.is_object())
                out.rows.push_back(row);
    return out;
}
