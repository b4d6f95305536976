/*
 * Converts between the service's positional rows (arrays) and the keyed rows the console grids
 * show, and holds the logic for role permissions and decimal texts. The row helpers build on
 * rowItem, which turns a short or malformed row into null cells instead of an exception. For
 * roles, parsePermissionSpec reads the stored text, PermissionEditModel applies the operator's
 * switches, and result and permissionSpecText put the outcome back into Json and text. Apart from
 * that model nothing here keeps state.
 */
#include "backends/qx_be_settings_data.h"

#include "common/qx_be_table_logic.h"

#include <QStringList>
#include <charconv>
#include <cmath>

namespace {

std::string toStd(const QString &s)
{
    return s.toStdString();
}

// Strict on purpose: a text such as "5" or a float such as 5.0 gives no value. cellInt is the
// lenient counterpart that also reads digits from a text.
std::optional<qint64> intOf(const Json &value)
{
    if (value.is_number_integer())
        return value.get<qint64>();
    return std::nullopt;
}

// A value of another type gives an empty text, so callers that must tell the two apart check
// is_string first, as cachedNames does.
QString textOf(const Json &value)
{
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
}

} // namespace

// ---- grid pages ------------------------------------------------------------------------------------------------

Json consoleTablePage(Json rows)
{
    // Anything but an array, such as null after a failed load, counts as an empty table.
    if (!rows.is_array())
        rows = Json::array();
    // Taken before rows is moved into the page below; afterwards the size would be lost.
    const auto total = qint64(rows.size());
    Json page = Json::object();
    page["totalpage"] = consolePageCount(total);
    page["data"] = std::move(rows);
    page["total"] = total;
    return page;
}

// Returns a copy, or null when the row is no array or too short: for [7,"A"], index 1 gives "A"
// and index 3 gives null.
Json rowItem(const Json &row, size_t index)
{
    return row.is_array() && index < row.size() ? row[index] : Json();
}

// 12 and " 12 " both give 12; "12a", a number too large for 64 bits, 12.0 and null give the
// fallback.
qint64 cellInt(const Json &cell, qint64 fallback)
{
    if (cell.is_number_integer())
        return cell.get<qint64>();
    if (cell.is_string()) {
        bool ok = false;
        const qint64 v = QString::fromStdString(cell.get<std::string>()).trimmed().toLongLong(&ok);
        return ok ? v : fallback;
    }
    return fallback;
}

// A missing field and a field holding null look the same to the caller.
Json rowCell(const Json &row, const char *field)
{
    if (!row.is_object())
        return Json();
    const auto it = row.find(field);
    return it == row.end() ? Json() : *it;
}

// ---- benefit packages -------------------------------------------------------------------------------------------

Json benefitsGridRow(const Json &r)
{
    // Cells keep the type they arrived with. The empty operator text fills the button column, and
    // the keys after it are carried for the row actions.
    Json row = Json::object();
    row["name"] = rowItem(r, 1);
    row["description"] = rowItem(r, 2);
    row["price"] = rowItem(r, 3);
    row["operator"] = "";
    row["id"] = rowItem(r, 0);
    row["cost_price"] = rowItem(r, 4);
    row["status"] = rowItem(r, 5);
    return row;
}

Json benefitsDetailGridRow(const Json &item)
{
    // The positions must agree with makeBenefitsDetailRow: the name shown comes from cell 8, where
    // that function puts the product type's name, and not from the item's own description in cell
    // 3.
    Json row = Json::object();
    row["name"] = rowItem(item, 8);
    row["description"] = rowItem(item, 3);
    row["sales_unit"] = rowItem(item, 4);
    row["quantity"] = rowItem(item, 5);
    row["operator"] = "";
    row["id"] = rowItem(item, 0);
    return row;
}

// Builds a local item row in the nine-cell order that benefitsDetailGridRow reads. The same time
// fills cells 6 and 7, and itemId in cell 0 is what deleteDetailItem searches for.
Json makeBenefitsDetailRow(qint64 itemId, qint64 packageId, qint64 productType, const QString &description,
                           const QString &salesUnit, const QString &quantity, const QString &now,
                           const QString &typeName)
{
    return Json::array({itemId, packageId, productType, toStd(description), toStd(salesUnit), toStd(quantity),
                        toStd(now), toStd(now), toStd(typeName)});
}

bool deleteDetailItem(Json &items, qint64 id)
{
    if (!items.is_array())
        return false;
    // Removes the first match and returns at once, because erase invalidates the iterator. A row
    // whose id is not an integer has no value to compare and is passed over.
    for (auto it = items.begin(); it != items.end(); ++it)
        if (intOf(rowItem(*it, 0)) == id) {
            items.erase(it);
            return true;
        }
    return false;
}

// ---- device-type presets ----------------------------------------------------------------------------------------

Json devicePresetGridRow(const Json &r)
{
    // Cells 3 and 4, the two ids behind the names shown, are the pair that presetPairExists
    // compares.
    Json row = Json::object();
    row["device_type"] = rowItem(r, 1);
    row["product_name"] = rowItem(r, 2);
    row["operator"] = "";
    row["id"] = rowItem(r, 0);
    row["device_type_id"] = rowItem(r, 3);
    row["benefits_package_id"] = rowItem(r, 4);
    return row;
}

// Both ids must match within one row: with the pairs (1,9) and (2,8) cached, asking for 1 and 8
// gives false.
bool presetPairExists(const Json &presets, qint64 deviceTypeId, qint64 packageId)
{
    if (!presets.is_array())
        return false;
    for (const Json &p : presets)
        if (intOf(rowItem(p, 3)) == deviceTypeId && intOf(rowItem(p, 4)) == packageId)
            return true;
    return false;
}

// Rows without a text name are dropped, so positions can shift: the names "A", null, "C" give two
// entries, with "C" at index 1. Don't use an index into this list to find a row.
QList<QString> cachedNames(const Json &rows, size_t nameIndex)
{
    QList<QString> names;
    if (!rows.is_array())
        return names;
    for (const Json &r : rows)
        if (const Json name = rowItem(r, nameIndex); name.is_string())
            names << textOf(name);
    return names;
}

// ---- roles and PermissionSpec -----------------------------------------------------------------------------------

Json roleGridRow(const Json &r)
{
    Json row = Json::object();
    row["role_name"] = rowItem(r, 1);
    row["permission_list"] = rowItem(r, 3);
    row["operator"] = "";
    row["permission_string"] = rowItem(r, 2);
    row["id"] = rowItem(r, 0);
    return row;
}

// Two adjacent raw strings that join into one JSON text in the form parsePermissionSpec accepts:
// the groups as one comma-separated text, the detail ids as an array of integers.
const char *const kDefaultPermissionSpec = R"({"permission":"1,2,3,4,5,6,7,8,9,10,11","detail":[1, 2, 3, 4, 5, 6, 7, )"
                                           R"(8, 9, 10, 14, 15, 16, 23, 25, 26, 27, 28, 29, 30, 31, 32]})";

// All or nothing: one bad id in either list rejects the whole text, so a caller never gets a
// partly read spec.
std::optional<PermissionSpec> parsePermissionSpec(const QString &text)
{
    // With false as the third argument malformed text does not throw; it gives a discarded value,
    // which is no object and ends at the check below.
    const Json doc = Json::parse(text.toStdString(), nullptr, false);
    if (!doc.is_object())
        return std::nullopt;
    const auto permission = doc.find("permission");
    const auto detail = doc.find("detail");
    if (permission == doc.end() || !permission->is_string() || detail == doc.end() || !detail->is_array())
        return std::nullopt;
    PermissionSpec spec;
    const QString groups = textOf(*permission);
    // Splitting an empty text would give one empty piece, which is no number. Skipping it lets an
    // empty permission text mean no groups. Otherwise "1, 2" is accepted thanks to the trimming,
    // and "1,,2" is refused.
    if (!groups.isEmpty())
        for (const QString &piece : groups.split(QLatin1Char(','))) {
            bool ok = false;
            const qint64 id = piece.trimmed().toLongLong(&ok);
            if (!ok)
                return std::nullopt;
            spec.groups << id;
        }
    for (const Json &id : *detail) {
        if (!id.is_number_integer())
            return std::nullopt;
        spec.detail << id.get<qint64>();
    }
    return spec;
}

// The ids 1, 2, 3 become [1, 2, 3], and an empty list becomes [].
QString permissionDetailText(const QList<qint64> &detail)
{
    QStringList ids;
    for (qint64 id : detail)
        ids << QString::number(id);
    return QLatin1Char('[') + ids.join(QStringLiteral(", ")) + QLatin1Char(']');
}

// Joins the text by hand to keep a fixed key order and spacing: "1,2" with the ids 1 and 5 gives
// {"permission":"1,2","detail":[1, 5]}. permissionList goes in unescaped, so it must be a plain id
// list without quotes or backslashes.
QString permissionSpecText(const QString &permissionList, const QList<qint64> &detail)
{
    return QStringLiteral("{\"permission\":\"") + permissionList + QStringLiteral("\",\"detail\":") +
           permissionDetailText(detail) + QLatin1Char('}');
}

// The template decides which groups exist, and the spec decides which of them start switched on.
// Detail ids are taken over whole, even those the template does not list, so they survive an edit;
// a group id unknown to the template does not reach result.
PermissionEditModel::PermissionEditModel(const PermissionSpec &spec, const Json &permissionTemplate)
    : m_detail(spec.detail)
{
    if (!permissionTemplate.is_array())
        return;
    for (const Json &g : permissionTemplate) {
        if (!g.is_object())
            continue;
        Group group;
        group.id = intOf(g.value("id", Json()));
        group.title = textOf(g.value("title", Json()));
        // A group without an integer id starts switched off, since there is nothing to look up in
        // the spec.
        group.value = group.id && spec.groups.contains(*group.id);
        const Json permissions = g.value("permissions", Json::array());
        if (permissions.is_array())
            for (const Json &p : permissions) {
                if (!p.is_object())
                    continue;
                group.permissions << Entry{intOf(p.value("id", Json())), textOf(p.value("api_name", Json()))};
            }
        m_groups << group;
    }
}

// Switching off also withdraws the group's interfaces, but switching on grants none. With the
// entries 4 and 5 and the detail 4, 5, 9, switching off leaves 9, and switching on again still
// leaves 9. An index out of range is ignored.
void PermissionEditModel::toggleGroup(int index)
{
    if (index < 0 || index >= m_groups.size())
        return;
    Group &group = m_groups[index];
    group.value = !group.value;
    if (group.value)
        return;
    for (const Entry &entry : group.permissions)
        if (entry.id)
            m_detail.removeOne(*entry.id);
}

// Adding does not look for an existing entry and removing takes out one occurrence, so call it
// with on just for an id that is currently off.
void PermissionEditModel::setInterface(qint64 id, bool on)
{
    if (on)
        m_detail << id;
    else
        m_detail.removeOne(id);
}

Json PermissionEditModel::result(const QString &title) const
{
    QStringList ids;
    QStringList titles;
    for (const Group &g : m_groups) {
        // A group that is on but has no id is left out of both lists, which keeps the ids and
        // titles in step.
        if (!g.value || !g.id)
            continue;
        ids << QString::number(*g.id);
        titles << g.title;
    }
    Json detail = Json::array();
    // Detail ids are written in the order they were granted, whether or not their group is on.
    for (qint64 id : m_detail)
        detail.push_back(id);
    Json out = Json::object();
    out["title"] = toStd(title);
    out["permission_list"] = toStd(ids.join(QLatin1Char(',')));
    out["detail"] = std::move(detail);
    out["textlist"] = toStd(titles.join(QLatin1Char(',')));
    return out;
}

// Gives the template's shape back with the current switch state added as value. Missing ids come
// out as null, so they stay different from a real id 0.
Json PermissionEditModel::groupsJson() const
{
    Json out = Json::array();
    for (const Group &g : m_groups) {
        Json permissions = Json::array();
        for (const Entry &e : g.permissions)
            permissions.push_back(Json{{"id", e.id ? Json(*e.id) : Json()}, {"api_name", toStd(e.apiName)}});
        out.push_back(Json{{"id", g.id ? Json(*g.id) : Json()},
                           {"title", toStd(g.title)},
                           {"value", g.value},
                           {"permissions", std::move(permissions)}});
    }
    return out;
}

// ---- supplier price base ----------------------------------------------------------------------------------------

QString decimalText(const Json &value)
{
    if (value.is_number_integer() || value.is_number_unsigned())
        return tableCellText(value);
    // A float is written as the shortest text that reads back to the same number, so 0.1 stays
    // "0.1". Infinity and NaN give an empty text.
    if (value.is_number_float()) {
        const double v = value.get<double>();
        if (!std::isfinite(v))
            return {};
        char buf[64];
        const auto res = std::to_chars(buf, buf + sizeof buf, v);
        QString text = QString::fromLatin1(buf, int(res.ptr - buf));
        // A whole number comes out of to_chars without a point, so 12.0 would read "12"; the
        // suffix makes it "12.0". A text with an exponent is left alone.
        if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
            text += QStringLiteral(".0");
        return text;
    }
    return textOf(value);
}

std::optional<double> readDecimal(const QString &text)
{
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    return v;
}

Json priceBaseGridRow(const Json &r)
{
    // The price and the quantity are turned into text here, so a float keeps its decimal form in
    // the grid; the other cells are copied as they came.
    Json row = Json::object();
    row["model"] = rowItem(r, 1);
    row["manufacturer"] = rowItem(r, 3);
    row["manufacturer_price"] = toStd(decimalText(rowItem(r, 2)));
    row["sales_unit"] = rowItem(r, 4);
    row["price_quantity"] = toStd(decimalText(rowItem(r, 5)));
    row["id"] = rowItem(r, 0);
    row["operator"] = "";
    return row;
}
