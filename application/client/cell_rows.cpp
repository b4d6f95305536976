#include "client/cell_rows.h"

#include "client/qx_json.h"
#include "client/qx_redact.h"

#include <QDebug>
#include <string>

ListReply readCellRows(const ApiReply &raw, const QString &what, const char *listKey, const CellRowConversion &convert)
{
    ListReply out;
    // the transport and the content type are checked as for every reply (the body comes below)
    ApiReply head = raw;
    head.body = QByteArrayLiteral("{}");
    if (!Tovik_API::parseReply(head, what))
        return out;
    const char *begin = raw.body.constData();
    const char *end = begin + raw.body.size();
    if (jsonNestingDepth(begin, end) > kMaxJsonNesting) {
        qWarning().noquote() << "reply could not be decoded:" << what;
        return out;
    }
    // Depth 1 holds the reply's members; the rows are the values at depth 2 under `listKey`. A row of cells is
    // replaced by its record as soon as its list closes; anything else there is dropped.
    std::string member;
    bool inList = false;
    int kept = 0;
    const auto onEvent = [&](int depth, Json::parse_event_t event, Json &parsed) -> bool {
        if (event == Json::parse_event_t::key && depth == 1) {
            member = parsed.get<std::string>();
            inList = false;
        } else if (event == Json::parse_event_t::array_start && depth == 1) {
            inList = member == listKey;
        } else if (depth == 2 && inList &&
                   (event == Json::parse_event_t::array_end || event == Json::parse_event_t::object_end ||
                    event == Json::parse_event_t::value)) {
            if (event != Json::parse_event_t::array_end) {
                ++out.skipped;
                return false;
            }
            std::optional<Json> record = convert(parsed);
            if (!record)
                return false;
            parsed = std::move(*record);
            ++kept;
        }
        return true;
    };
    Json parsed = Json::parse(begin, end, onEvent, false);
    if (parsed.is_discarded() || !parsed.is_object()) {
        qWarning().noquote() << "reply could not be decoded:" << what;
        return out;
    }
    auto list = parsed.find(listKey);
    out.listFound = list != parsed.end() && list->is_array();
    if (out.listFound) {
        out.rows = std::move(*list);
        *list = Json::array();
    }
    if (out.skipped > 0)
        qWarning().noquote() << what << "left out" << out.skipped << "rows that are not lists";
    out.reply = std::move(parsed);
    return out;
}

QCoro::Task<std::shared_ptr<ListReply>> readCellRowsInWorker(ApiReply raw, QString what, const char *listKey,
                                                             CellRowConversion convert)
{
    const std::string key = listKey;
    const std::function<std::shared_ptr<ListReply>()> work = [raw, what, key, convert]() {
        return std::make_shared<ListReply>(readCellRows(raw, what, key.c_str(), convert));
    };
    QCoro::Task<std::shared_ptr<ListReply>> reading = runInWorker(work);
    co_return co_await reading;
}

QString consoleRows(const Json &list)
{
    constexpr size_t kShown = 20;
    if (!list.is_array() || list.size() <= kShown)
        return consoleJson(list);
    const Json head(list.begin(), list.begin() + kShown);
    return consoleJson(head) + QStringLiteral(" (%1 rows in all)").arg(list.size());
}
