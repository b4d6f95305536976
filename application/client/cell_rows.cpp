/*
 * Cuts a JSON array of more than 20 rows to its first 20 and adds the total.
 */
#include "client/cell_rows.h"

#include "client/qx_redact.h"

QString consoleRows(const Json &list)
{
    constexpr size_t kShown = 20;
    if (!list.is_array() || list.size() <= kShown)
        return consoleJson(list);
    const Json head(list.begin(), list.begin() + kShown);
    return consoleJson(head) + QStringLiteral(" (%1 rows in all)").arg(list.size());
}
