#pragma once
// The records of the console's product settings and system settings, without widgets: the grid rows made from the
// service's positional rows (benefit packages and their items, device-type presets, roles, the supplier price
// base), the permission text of a role (PermissionSpec) and the permission editor's working state.
#include "backends/qx_be_console_rows.h"

#include <QList>
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

using Json = nlohmann::ordered_json;

// ---- grid pages ------------------------------------------------------------------------------------------------

// (consolePageCount, rows shown 50 to a page, is the console rows' own: backends/qx_be_console_rows.h)
// The TablePage of a loader that hands out every row at once: {"totalpage", "data", "total"}.
Json consoleTablePage(Json rows);
// The item at `index` of a positional row (null when the row is shorter or no list).
Json rowItem(const Json &row, size_t index);
// A whole number of a row cell: an integer, or a text that reads as one; `fallback` otherwise.
qint64 cellInt(const Json &cell, qint64 fallback = -1);
// The cell `field` of a grid row.
Json rowCell(const Json &row, const char *field);

// ---- benefit packages (BenefitsRow) and their items (BenefitsDetailRow) ----------------------------------------

// A package grid row: name, description, price and the empty action cell; id, cost_price and status travel along.
Json benefitsGridRow(const Json &benefitsRow);
// An item grid row: name = [8], description = [3], sales_unit = [4], quantity = [5], the action cell and id = [0].
Json benefitsDetailGridRow(const Json &item);
// A new item in the full nine-item layout.
Json makeBenefitsDetailRow(qint64 itemId, qint64 packageId, qint64 productType, const QString &description,
                           const QString &salesUnit, const QString &quantity, const QString &now,
                           const QString &typeName);
// Removes the first item whose id ([0]) is `id`; false when none is.
bool deleteDetailItem(Json &items, qint64 id);

// ---- device-type presets (DevicePresetRow) ---------------------------------------------------------------------

// device_type = [1], product_name = [2], the action cell; id = [0], device_type_id = [3], benefits_package_id = [4].
Json devicePresetGridRow(const Json &presetRow);
// Whether a preset already pairs that device type with that package.
bool presetPairExists(const Json &presets, qint64 deviceTypeId, qint64 packageId);
// The names at `nameIndex` of a cached list, in order (rows without a text name are skipped).
QList<QString> cachedNames(const Json &rows, size_t nameIndex);

// ---- roles and PermissionSpec ----------------------------------------------------------------------------------

// role_name = [1], permission_list = [3], the action cell; permission_string = [2] and id = [0] travel along.
Json roleGridRow(const Json &roleRow);

// The permission text of a new role: groups 1 to 11 and 22 interfaces.
extern const char *const kDefaultPermissionSpec;

struct PermissionSpec
{
    QList<qint64> groups; // granted permission groups
    QList<qint64> detail; // granted interfaces
};
// Reads a permission text: a JSON object whose "permission" is a text of decimal integers joined by "," (the empty
// text for none) and whose "detail" is a list of integers. nullopt when the text is anything else.
std::optional<PermissionSpec> parsePermissionSpec(const QString &text);
// "[1, 2, 3]"; "[]" for none.
QString permissionDetailText(const QList<qint64> &detail);
// {"permission":"<permissionList>","detail":<detail>} joined as the service stores it.
QString permissionSpecText(const QString &permissionList, const QList<qint64> &detail);

// The permission editor's working state: the template's groups with whether each is granted, and the granted
// interface ids.
class PermissionEditModel
{
public:
    struct Entry
    {
        std::optional<qint64> id; // none when the template's id is not an integer
        QString apiName;
    };
    struct Group
    {
        std::optional<qint64> id;
        QString title;
        bool value = false;
        QList<Entry> permissions;
    };

    PermissionEditModel(const PermissionSpec &spec, const Json &permissionTemplate);

    const QList<Group> &groups() const { return m_groups; }
    const QList<qint64> &detail() const { return m_detail; }
    bool hasInterface(qint64 id) const { return m_detail.contains(id); }

    // Flips a group; a group taken away takes one occurrence of each of its interface ids with it.
    void toggleGroup(int index);
    // Ticking appends the id, unticking removes one occurrence of it.
    void setInterface(qint64 id, bool on);

    // {"title", "permission_list", "detail", "textlist"} (PermissionEditResult).
    Json result(const QString &title) const;
    // The working groups as the console prints them.
    Json groupsJson() const;

private:
    QList<Group> m_groups;
    QList<qint64> m_detail;
};

// ---- supplier price base (PriceBaseRow) ------------------------------------------------------------------------

// A number as decimal text: an integer without a point (12), any other number in its shortest form with at least
// one digit after the point (12.5, 12.0). Texts stay as they are; other values give "".
QString decimalText(const Json &value);
// A decimal number typed by the user (blanks around it allowed); nullopt for anything else, infinities included.
std::optional<double> readDecimal(const QString &text);
// model = [1], manufacturer = [3], manufacturer_price = [2] and price_quantity = [5] as decimal texts,
// sales_unit = [4], id = [0], the action cell.
Json priceBaseGridRow(const Json &priceRow);
