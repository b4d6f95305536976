#pragma once
// Long lists from the service: the reply is read on a worker thread, row by row, so that neither the reading nor a
// whole parsed copy of the reply weighs on the GUI thread. Each row is handed to a conversion as soon as it is read
// and dropped from the parse tree at once: what stays is the reply's object with its list emptied, and the rows as
// the conversion made them.
#include "client/qx_api.h"
#include "client/request_failure.h"

#include <QCoroFuture>
#include <QFuture>
#include <QHash>
#include <QPromise>
#include <QSet>
#include <QThread>
#include <QThreadPool>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

// Runs `work` on the shared thread pool; the task completes, on the thread that awaits it, with its result.
template <typename T> QCoro::Task<std::shared_ptr<T>> runInWorker(std::function<std::shared_ptr<T>()> work)
{
    auto promise = std::make_shared<QPromise<std::shared_ptr<T>>>();
    QFuture<std::shared_ptr<T>> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, work]() {
        promise->addResult(work());
        promise->finish();
    });
    co_await future;
    co_return future.result();
}

// Hands a value to a worker thread to be destroyed there (a list of many rows takes a while to free): a JSON tree or
// a list of compact rows, taken over, never copied.
template <typename T> void destroyInWorker(T &&value)
{
    static_assert(!std::is_lvalue_reference_v<T>, "the value is taken over: pass it with std::move or std::exchange");
    auto doomed = std::make_shared<T>(std::move(value));
    QThreadPool::globalInstance()->start([doomed]() mutable { doomed.reset(); });
}

// Which list a download fills: the address of what its rows replace (`&api->odmList`, the rows of a paged list).
// nullptr: a list handed to its caller alone, never replaced.
using ListIdentity = const void *;

// Whose download it is: the list it fills and who asked for it. Of a caller's downloads of one list, the one asked for
// last wins, whatever each asked for (another dealer, page, device or search): a reply that comes back after a newer
// download of the same key was asked for is dropped, whichever comes first, so that an older reply never lands on
// what the caller shows or acts on. `caller` is nullptr for the list's one owner (the client's routines and the one
// page that shows the list); two pages that show one list side by side, each its own rows (the recordings tab and a
// pen's study history), name themselves, and their downloads do not replace each other. A caller's turns go with it.
struct ListKey
{
    ListKey(ListIdentity list = nullptr, const QObject *caller = nullptr) : list(list), caller(caller) {}
    ListIdentity list;
    const QObject *caller;
    bool operator==(const ListKey &other) const = default;
};
inline size_t qHash(const ListKey &key, size_t seed = 0)
{
    return qHashMulti(seed, key.list, key.caller);
}

struct ListReply
{
    // The reply's object, its list left empty; nullopt when the reply could not be read (a console line said why).
    std::optional<Json> reply;
    // The reply carries its list as an array.
    bool listFound = false;
    // The converted rows, in reply order.
    Json rows = Json::array();
    // Rows that were not objects and were left out (a console line counts them).
    int skipped = 0;
    // The reply is the list itself (a bare array, read without a list key): no code to look at.
    bool bare = false;

    // Why the exchange gave no readable reply (the transport, the status, not JSON); None when it did.
    RequestFailure failure;

    // A newer download of the same key (the same list, the same caller) was asked for before this reply came:
    // nothing of it may be kept (`rows` and `reply` are empty). It completes only once the newest download of its key
    // has, so that its caller shows the list as the newest left it (the rows it asked for); `failure` is then the
    // newest's outcome (None: the newest was kept).
    bool superseded = false;
    // What the download asked for (ListClient::amend).
    ListKey key;

    // The reply was read, its code is 0 and it carries its list; else false (with a console line from `caller` when
    // the list is missing).
    bool usable(const char *caller) const;
    // Why the list cannot be used: the exchange's failure, a refusal (tested only when `codeMatters`, or when the
    // list is missing), a missing list; None for a usable list.
    RequestFailure failureOf(bool codeMatters) const;
};

// What a row becomes: the record to keep, or nullopt to leave the row out (the conversion says why on the console). It
// may take the row's values over.
using RowConversion = std::function<std::optional<Json>(Json &row)>;

// A record of the members `keys` of `row` (a missing one as null), their values taken over from the row: what a page
// keeps of a row.
Json takeMembers(Json &row, std::span<const char *const> keys);

// The kind of a list's rows: objects, lists of cells ([id, user, name, ...]), or values of any kind (a list whose
// elements stand for their places: none is left out).
enum class RowKind {
    Objects,
    Cells,
    Values,
};

// Reads `raw` (as Tovik_API::parseReply does: transport, content type, nesting bound) and the rows of its member
// `listKey` (of the reply itself when there is none: a bare array), each row of kind `kind` passed through `convert`;
// rows of another kind are left out and counted
// (`skipped`, with one console line). `what` names the request in console lines. Safe on any thread.
ListReply readRows(const ApiReply &raw, const QString &what, const char *listKey, RowKind kind,
                   const RowConversion &convert);

// How a finished reply becomes a list (`what` names the request in console lines); called on a worker thread.
using ReplyReader = std::function<ListReply(const ApiReply &raw, const QString &what)>;

// The downloads of long lists: a network client of their own on a thread of their own, so that a long reply is
// received and held without the GUI thread, which only gets the finished rows. The requests are made as the
// client's (Tovik_API::makeRequest) and keep its bound on a reply's size; the caller gives the receive time-out.
// Made by Tovik_API::listClient(); a download still running when it goes ends as a list that could not be read.
class ListClient : public QObject
{
public:
    explicit ListClient(QObject *parent = nullptr);
    ~ListClient() override;

    // Sends `request`, a GET, or a POST of `jsonBody` as JSON when there is one, and hands the finished reply to
    // `read` on a worker thread.
    QFuture<std::shared_ptr<ListReply>> fetch(QNetworkRequest request, const QString &what, ReplyReader read,
                                              std::optional<QByteArray> jsonBody = std::nullopt);
    // Aborts every download asked for so far (the session ended); each ends as a list that could not be read.
    void abortAll();

    // The turns of each key (on the thread that owns this object): `begin` numbers a download of `key`, `settle`
    // says the download `turn` completed with `outcome`; `newest` tells whether `turn` is the last asked for,
    // `settled` whether that one has completed, and `whenSettled` completes when some download of `key` settles
    // (one turn of the event loop later, after its caller kept its rows). A key without a list has no turns; a key
    // holds one entry, whatever its downloads asked for, and the entries of a caller go when it is destroyed (its
    // downloads still on their way then end as replaced, with NoAnswer).
    quint64 begin(const ListKey &key);
    bool newest(const ListKey &key, quint64 turn) const;
    bool settled(const ListKey &key) const;
    RequestFailure outcome(const ListKey &key) const;
    QFuture<void> whenSettled(const ListKey &key);
    void settle(const ListKey &key, quint64 turn, const RequestFailure &outcome);
    // The newest download of `key`, just settled, was refused by its caller after all (a row it cannot read, a
    // member missing): the callers it replaced are told that.
    void amend(const ListKey &key, const RequestFailure &outcome);
    // How many keys have turns (one per list and caller that asked).
    qsizetype keysHeld() const { return m_turns.size(); }

private:
    struct Turns
    {
        quint64 asked = 0;   // the newest download's turn
        quint64 settled = 0; // the last newest download that completed
        RequestFailure outcome;
        std::vector<std::shared_ptr<QPromise<void>>> waiting;
    };
    QHash<ListKey, Turns> m_turns;
    quint64 m_lastTurn = 0;          // turns are numbered across keys: one never comes back
    QSet<const QObject *> m_callers; // the callers whose destruction is watched
    void forget(const QObject *caller);

    QThread m_thread;
    QObject *m_home;                            // lives on m_thread; the network client is its child
    QNetworkAccessManager *m_network = nullptr; // used on m_thread only
};

// GET `path` with `params` (and the token) through the client's list downloads, for the list and caller `key`; the rows
// of its
// member `listKey` (or of the reply itself, a bare array, for nullptr), of
// kind `kind`, read on a worker thread by readRows, each through `convert`. A list whose session ended before it
// came back is dropped: it completes as a list that could not be read. A reply of a download that a newer one of
// the same list and caller replaced is dropped too: it completes `superseded` once the newest has (see ListKey).
// `afterRows`, when given, runs on the worker once every row is converted (a sort of what the conversion kept), so
// that the caller keeps the list in the same turn of the event loop as the reply comes back.
QCoro::Task<std::shared_ptr<ListReply>> getRows(Tovik_API *api, ListKey key, const QString &path,
                                                const ApiParams &params, const char *listKey, RowKind kind,
                                                RowConversion convert, std::function<void()> afterRows = {});
// For a download of `key` whose reply came back after a newer download of the key was asked for (see
// ListClient::newest): completes once the newest has, with its outcome (NoAnswer when the client went meanwhile).
// Loaders of lists that do not come through getRows keep the same rule with it.
QCoro::Task<RequestFailure> awaitNewest(QPointer<Tovik_API> api, ListKey key);

// getRows for a POST of `body` as JSON to `path` (the token in the address).
QCoro::Task<std::shared_ptr<ListReply>> postRows(Tovik_API *api, ListKey key, const QString &path, const Json &body,
                                                 const char *listKey, RowKind kind, RowConversion convert);
