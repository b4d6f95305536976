#include "client/list_reply.h"

#include "client/bounded_body.h"
#include "client/build_settings.h"
#include "client/qx_json.h"
#include "client/qx_redact.h"
#include "client/session_cookies.h"

#include <QDebug>
#include <QNetworkAccessManager>

Json takeMembers(Json &row, std::span<const char *const> keys)
{
    Json record = Json::object();
    for (const char *key : keys) {
        auto found = row.find(key);
        record[key] = found != row.end() ? std::move(*found) : Json(nullptr);
    }
    return record;
}

ListReply readRows(const ApiReply &raw, const QString &what, const char *listKey, RowKind kind,
                   const RowConversion &convert)
{
    // a row ends with the end of an object, or of a list of cells
    const Json::parse_event_t rowEnd =
        kind == RowKind::Objects ? Json::parse_event_t::object_end : Json::parse_event_t::array_end;
    ListReply out;
    out.failure = RequestFailure::ofExchange(raw);
    if (!Tovik_API::replyIsJson(raw, what))
        return out;
    const char *begin = raw.body.constData();
    const char *end = begin + raw.body.size();
    if (jsonNestingDepth(begin, end) > kMaxJsonNesting) {
        qWarning().noquote() << "reply could not be decoded:" << what;
        out.failure = RequestFailure::of(RequestFailure::Kind::NotJson);
        return out;
    }
    // Depth 1 holds the reply's members; the list's rows are the values at depth 2 under `listKey`. A reply that is
    // the list itself (no `listKey`) has its rows at depth 1.
    const int rowDepth = listKey ? 2 : 1;
    std::string member;
    bool inList = false;
    const auto onEvent = [&](int depth, Json::parse_event_t event, Json &parsed) -> bool {
        switch (event) {
        case Json::parse_event_t::key:
            if (depth == 1 && listKey) {
                member = parsed.get<std::string>();
                inList = false;
            }
            return true;
        case Json::parse_event_t::array_start:
            if (listKey ? depth == 1 && member == listKey : depth == 0)
                inList = true;
            return true;
        case Json::parse_event_t::object_end:
        case Json::parse_event_t::array_end:
        case Json::parse_event_t::value:
            if (depth == rowDepth && inList) {
                if (kind != RowKind::Values && event != rowEnd)
                    ++out.skipped; // a row of another kind
                else if (std::optional<Json> record = convert(parsed))
                    out.rows.push_back(std::move(*record));
                return false; // the row leaves the parse tree at once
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
        out.failure = RequestFailure::of(RequestFailure::Kind::NotJson);
        return out;
    }
    out.bare = !listKey;
    if (!parsed.is_object() && !(out.bare && parsed.is_array())) {
        qWarning().noquote() << "reply is not an object:" << what;
        out.rows = Json::array();
        out.failure = RequestFailure::of(RequestFailure::Kind::NotJson);
        return out;
    }
    const Json *list = out.bare ? &parsed : jFind(parsed, listKey);
    out.listFound = list && list->is_array();
    if (!out.listFound)
        out.rows = Json::array();
    if (out.skipped > 0)
        qWarning().noquote() << what << "left out" << out.skipped << "rows that are not"
                             << (kind == RowKind::Objects ? "objects" : "lists");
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

RequestFailure ListReply::failureOf(bool codeMatters) const
{
    if (superseded)
        return failure;
    if (failure.failed())
        return failure;
    if (!reply) // read by no one: the download ended without a reply
        return RequestFailure::of(RequestFailure::Kind::NoAnswer);
    if (bare && listFound)
        return RequestFailure();
    if (codeMatters || !listFound)
        if (RequestFailure refused = RequestFailure::ofReply(*reply); refused.failed())
            return refused;
    return listFound ? RequestFailure() : RequestFailure::of(RequestFailure::Kind::Incomplete);
}

ListClient::ListClient(QObject *parent) : QObject(parent), m_home(new QObject)
{
    m_thread.setObjectName(QStringLiteral("list downloads"));
    m_home->moveToThread(&m_thread);
    // the network client and its replies go with the thread, on it (a reply gone unfinished leaves its caller a
    // list that could not be read)
    connect(&m_thread, &QThread::finished, m_home, &QObject::deleteLater);
    m_thread.start();
}

ListClient::~ListClient()
{
    m_thread.quit();
    m_thread.wait();
}

namespace {
// What a list download's reply may hold for us before the network thread waits for us to take it.
constexpr qint64 kListReadBufferBytes = 64 * 1024;

// The promise of a list: kept by the download's steps, it hands on what was read; when the last step lets go of it
// before that (the client went while the download ran), it hands on a list that could not be read.
class ListPromise
{
public:
    ListPromise() { m_promise.start(); }
    ~ListPromise()
    {
        if (!m_kept)
            keep(std::make_shared<ListReply>());
    }
    ListPromise(const ListPromise &) = delete;
    ListPromise &operator=(const ListPromise &) = delete;

    QFuture<std::shared_ptr<ListReply>> future() { return m_promise.future(); }
    void keep(std::shared_ptr<ListReply> read)
    {
        m_kept = true;
        m_promise.addResult(std::move(read));
        m_promise.finish();
    }

private:
    QPromise<std::shared_ptr<ListReply>> m_promise;
    bool m_kept = false;
};
} // namespace

QFuture<std::shared_ptr<ListReply>> ListClient::fetch(QNetworkRequest request, const QString &what, ReplyReader read,
                                                      std::optional<QByteArray> jsonBody)
{
    auto promise = std::make_shared<ListPromise>();
    QFuture<std::shared_ptr<ListReply>> future = promise->future();
    const qint64 maxBytes = BuildSettings::maxReplyBytes();
    if (jsonBody)
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
    const auto download = [this, request, jsonBody, maxBytes, what, read, promise]() {
        if (!m_network) {
            m_network = new QNetworkAccessManager(m_home);
            // the session's cookies, as the shared client has them
            m_network->setCookieJar(new SessionCookieJar(m_network));
        }
        QNetworkReply *reply = jsonBody ? m_network->post(request, *jsonBody) : m_network->get(request);
        // The body is taken at each readyRead; without a bound on what the reply holds for us, the network thread
        // runs ahead and keeps megabytes of a long reply in flight, copied once more, besides the body.
        reply->setReadBufferSize(kListReadBufferBytes);
        // the body is taken as it arrives, so that a reply past the bound is given up before it fills the memory
        auto bounded = std::make_shared<BoundedBody>(reply, maxBytes);
        connect(reply, &QNetworkReply::readyRead, reply, [bounded]() { bounded->take(); });
        connect(reply, &QNetworkReply::finished, reply, [reply, bounded, what, read, promise]() {
            bounded->take();
            auto raw = std::make_shared<const ApiReply>(bounded->finished());
            reply->deleteLater();
            // read elsewhere: this thread stays free for the other downloads
            QThreadPool::globalInstance()->start(
                [raw, what, read, promise]() { promise->keep(std::make_shared<ListReply>(read(*raw, what))); });
        });
    };
    QMetaObject::invokeMethod(m_home, download, Qt::QueuedConnection);
    return future;
}

void ListClient::abortAll()
{
    // on the downloads' thread, after every download asked for before this call (the queue keeps their order)
    QMetaObject::invokeMethod(
        m_home,
        [this]() {
            if (!m_network)
                return;
            const auto running = m_network->findChildren<QNetworkReply *>(Qt::FindDirectChildrenOnly);
            for (QNetworkReply *reply : running)
                reply->abort();
        },
        Qt::QueuedConnection);
}

quint64 ListClient::begin(const ListKey &key)
{
    if (!key.list)
        return 0;
    if (key.caller && !m_callers.contains(key.caller)) {
        // the caller's turns go with it: one entry per caller and list, never more
        m_callers.insert(key.caller);
        connect(key.caller, &QObject::destroyed, this, [this, caller = key.caller]() { forget(caller); });
    }
    const quint64 turn = ++m_lastTurn;
    m_turns[key].asked = turn;
    return turn;
}

void ListClient::forget(const QObject *caller)
{
    m_callers.remove(caller);
    for (auto it = m_turns.begin(); it != m_turns.end();) {
        if (it.key().caller != caller) {
            ++it;
            continue;
        }
        // downloads replaced by a newer one of the caller stop waiting for it: there is no one left to tell
        for (const std::shared_ptr<QPromise<void>> &waiting : std::exchange(it->waiting, {}))
            QMetaObject::invokeMethod(
                this, [waiting]() { waiting->finish(); }, Qt::QueuedConnection);
        it = m_turns.erase(it);
    }
}

bool ListClient::newest(const ListKey &key, quint64 turn) const
{
    if (!key.list)
        return true;
    const auto it = m_turns.constFind(key);
    return it != m_turns.constEnd() && it->asked == turn;
}

bool ListClient::settled(const ListKey &key) const
{
    const auto it = m_turns.constFind(key);
    return it == m_turns.constEnd() || it->settled == it->asked;
}

RequestFailure ListClient::outcome(const ListKey &key) const
{
    const auto it = m_turns.constFind(key);
    // a key whose caller has gone: its downloads were answered by no one
    return it != m_turns.constEnd() ? it->outcome : RequestFailure::of(RequestFailure::Kind::NoAnswer);
}

QFuture<void> ListClient::whenSettled(const ListKey &key)
{
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    const auto it = m_turns.find(key);
    if (it == m_turns.end())
        promise->finish(); // nothing left to wait for
    else
        it->waiting.push_back(promise);
    return promise->future();
}

void ListClient::settle(const ListKey &key, quint64 turn, const RequestFailure &outcome)
{
    if (!key.list)
        return;
    const auto it = m_turns.find(key);
    if (it == m_turns.end() || turn != it->asked)
        return;
    it->settled = turn;
    it->outcome = outcome;
    // the callers waiting resume in a later turn of the event loop: the newest's caller keeps its rows first
    for (const std::shared_ptr<QPromise<void>> &waiting : std::exchange(it->waiting, {}))
        QMetaObject::invokeMethod(
            this, [waiting]() { waiting->finish(); }, Qt::QueuedConnection);
}

QCoro::Task<RequestFailure> awaitNewest(QPointer<Tovik_API> api, ListKey key)
{
    while (api && !api->listClient()->settled(key)) {
        QFuture<void> settling = api->listClient()->whenSettled(key);
        co_await settling;
    }
    if (!api)
        co_return RequestFailure::of(RequestFailure::Kind::NoAnswer);
    co_return api->listClient()->outcome(key);
}

void ListClient::amend(const ListKey &key, const RequestFailure &outcome)
{
    const auto it = m_turns.find(key);
    if (it != m_turns.end() && it->settled == it->asked)
        it->outcome = outcome;
}

ListClient *Tovik_API::listClient()
{
    if (!m_listClient)
        m_listClient = new ListClient(this);
    return m_listClient;
}

namespace {
// `url` through the client's list downloads (a POST of `jsonBody` when there is one), its rows read on a worker
// thread.
QFuture<std::shared_ptr<ListReply>> downloadRows(Tovik_API *api, const QString &url, std::optional<QByteArray> jsonBody,
                                                 const char *listKey, RowKind kind, RowConversion convert,
                                                 std::function<void()> afterRows = {})
{
    QNetworkRequest request = Tovik_API::makeRequest(url);
    // the client's receive time-out, as it stands now (bot calls raise it)
    request.setTransferTimeout(api->receiveTimeoutMs());
    ReplyReader read = [key = std::string(listKey ? listKey : ""), bare = !listKey, kind, convert = std::move(convert),
                        afterRows = std::move(afterRows)](const ApiReply &raw, const QString &what) {
        ListReply rows = readRows(raw, what, bare ? nullptr : key.c_str(), kind, convert);
        if (afterRows)
            afterRows();
        return rows;
    };
    return api->listClient()->fetch(request, redactUrl(url), std::move(read), std::move(jsonBody));
}

// The rows as they came back, unless the session they were asked for has ended meanwhile, or a newer download of the
// same key was asked for (then, once the newest has completed, a reply marked superseded).
QCoro::Task<std::shared_ptr<ListReply>> awaitRows(QPointer<Tovik_API> api, quint64 session, ListKey key, quint64 turn,
                                                  QFuture<std::shared_ptr<ListReply>> future)
{
    std::shared_ptr<ListReply> read = co_await future;
    read->key = key;
    if (!api || !api->isCurrentSession(session)) {
        destroyInWorker(std::move(read->rows));
        if (api)
            api->listClient()->settle(key, turn, RequestFailure::of(RequestFailure::Kind::NoAnswer));
        co_return std::make_shared<ListReply>();
    }
    if (!api->listClient()->newest(key, turn)) {
        destroyInWorker(std::move(read->rows));
        read.reset();
        QCoro::Task<RequestFailure> waiting = awaitNewest(api, key);
        co_await waiting;
        auto superseded = std::make_shared<ListReply>();
        superseded->key = key;
        if (api && api->isCurrentSession(session)) {
            superseded->superseded = true;
            superseded->failure = api->listClient()->outcome(key);
        }
        co_return superseded;
    }
    api->listClient()->settle(key, turn, read->failureOf(true));
    co_return read;
}
} // namespace

QCoro::Task<std::shared_ptr<ListReply>> getRows(Tovik_API *api, ListKey key, const QString &path,
                                                const ApiParams &params, const char *listKey, RowKind kind,
                                                RowConversion convert, std::function<void()> afterRows)
{
    const quint64 turn = api->listClient()->begin(key);
    return awaitRows(api, api->session(), key, turn,
                     downloadRows(api, api->buildUrl(path, params), std::nullopt, listKey, kind, std::move(convert),
                                  std::move(afterRows)));
}

QCoro::Task<std::shared_ptr<ListReply>> postRows(Tovik_API *api, ListKey key, const QString &path, const Json &body,
                                                 const char *listKey, RowKind kind, RowConversion convert)
{
    QByteArray sent = QByteArray::fromStdString(body.dump());
    const quint64 turn = api->listClient()->begin(key);
    return awaitRows(api, api->session(), key, turn,
                     downloadRows(api, api->buildUrl(path), std::move(sent), listKey, kind, std::move(convert)));
}
