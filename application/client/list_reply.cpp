#include "client/list_reply.h"

#include "client/qx_json.h"
#include "client/qx_redact.h"

#include <QDebug>
#include <string>

void destroyInWorker(Json &&value)
{
    auto doomed = std::make_shared<Json>(std::move(value));
    QThreadPool::globalInstance()->start([doomed]() mutable { doomed.reset(); });
}

ListReply readListReply(const ApiReply &raw, const QString &what, const char *listKey, const RowConversion &convert)
{
    ListReply out;
    if (!raw.transportOk()) {
        qWarning().noquote() << "request failed:" << what << "status" << raw.status << raw.errorText;
        return out;
    }
    if (!raw.contentType.toLower().contains("json")) {
        qWarning().noquote() << "reply is not JSON:" << what;
        return out;
    }
    const char *begin = raw.body.constData();
    const char *end = begin + raw.body.size();
    if (jsonNestingDepth(begin, end) > kMaxJsonNesting) {
        qWarning().noquote() << "reply could not be decoded:" << what;
        return out;
    }
    // Depth 1 holds the reply's members; the list's rows are the values at depth 2 under `listKey`.
    std::string member;
    bool inList = false;
    const auto onEvent = [&](int depth, Json::parse_event_t event, Json &parsed) -> bool {
        switch (event) {
        case Json::parse_event_t::key:
            if (depth == 1) {
                member = parsed.get<std::string>();
                inList = false;
            }
            return true;
        case Json::parse_event_t::array_start:
            if (depth == 1 && member == listKey)
                inList = true;
            return true;
        case Json::parse_event_t::object_end:
            if (depth == 2 && inList) {
                if (std::optional<Json> record = convert(parsed))
                    out.rows.push_back(std::move(*record));
                return false; // the row leaves the parse tree at once
            }
            return true;
        case Json::parse_event_t::array_end:
        case Json::parse_event_t::value:
            if (depth == 2 && inList) {
                ++out.skipped; // a row that is not an object
                return false;
            }
            if (depth == 1)
                inList = false;
            return true;
        default:
            return true;
        }
    };
    Json parsed = Json::parse(begin, end, onEvent, false);
    if (parsed.is_discarded()) {
        qWarning().noquote() << "reply could not be decoded:" << what;
        out.rows = Json::array();
        return out;
    }
    if (!parsed.is_object()) {
        qWarning().noquote() << "reply is not an object:" << what;
        out.rows = Json::array();
        return out;
    }
    const Json *list = jFind(parsed, listKey);
    out.listFound = list && list->is_array();
    if (!out.listFound)
        out.rows = Json::array();
    if (out.skipped > 0)
        qWarning().noquote() << what << "left out" << out.skipped << "rows that are not objects";
    out.reply = std::move(parsed);
    return out;
}

bool ListReply::usable(const char *caller) const
{
    if (!reply || !Tovik_API::replyOk(*reply))
        return false;
    if (!listFound)
        qWarning().noquote() << caller << "the reply carries no list";
    return listFound;
}

QCoro::Task<std::shared_ptr<ListReply>> getList(Tovik_API *api, QString path, ApiParams params, const char *listKey,
                                                RowConversion convert)
{
    const QString url = api->buildUrl(path, params);
    QCoro::Task<ApiReply> fetching = api->httpGet(url);
    const ApiReply raw = co_await fetching;
    const QString what = redactUrl(url);
    const std::string key = listKey;
    const std::function<std::shared_ptr<ListReply>()> work = [raw, what, key, convert]() {
        return std::make_shared<ListReply>(readListReply(raw, what, key.c_str(), convert));
    };
    QCoro::Task<std::shared_ptr<ListReply>> reading = runInWorker(work);
    co_return co_await reading;
}
