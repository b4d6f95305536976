#include "client/cell_rows.h"

#include "client/qx_json.h"
#include "client/qx_redact.h"

#include <QDebug>
#include <string>

ListReply readCellRows(const ApiReply &raw, const QString &what, const char *listKey, const CellRowConversion &convert)
{
    return readRows(raw, what, listKey, Json::parse_event_t::array_end, "lists", convert);
}

QCoro::Task<std::shared_ptr<ListReply>> getCellRows(Tovik_API *api, QString path, ApiParams params, const char *listKey,
                                                    CellRowConversion convert)
{
    const std::string key = listKey;
    ReplyReader read = [key, convert](const ApiReply &raw, const QString &what) {
        return readCellRows(raw, what, key.c_str(), convert);
    };
    QCoro::Task<std::shared_ptr<ListReply>> loading = getList(api, std::move(path), std::move(params), std::move(read));
    co_return co_await loading;
}

QString consoleRows(const Json &list)
{
    constexpr size_t kShown = 20;
    if (!list.is_array() || list.size() <= kShown)
        return consoleJson(list);
    const Json head(list.begin(), list.begin() + kShown);
    return consoleJson(head) + QStringLiteral(" (%1 rows in all)").arg(list.size());
}
