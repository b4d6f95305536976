#pragma once
// The local stand-in of the cloud service: speaks the service's REST interface on loopback with in-memory state,
// records every request, streams answers line by line, and can be told to fail.
//
// Route families live in routes_*.cpp and register themselves with STANDIN_ROUTES(function).
#include "http_server.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <nlohmann/json.hpp>

using Json = nlohmann::ordered_json;

struct LoggedRequest
{
    QString method;
    QString path;
    QByteArray rawQuery;
    QList<QPair<QString, QString>> query;
    QByteArray contentType;
    QByteArray body;
    QString param(const QString &name, const QString &fallback = {}) const;
    bool hasParam(const QString &name) const;
    QStringList paramNames() const;
    // The body parsed as JSON (a discarded value when it is not JSON).
    Json json() const;
};

enum class FailMode {
    None,
    Status500,    // status 500 with a JSON error body
    Cut,          // streams: cut the connection after the first line; others: drop at once
    PlainText,    // a plain-text body where JSON is expected
    Stall,        // never answer
    Refuse,       // a JSON reply with code 1 and msg "refused"
    DeepNesting,  // a JSON reply nested 100,000 arrays deep
    EndlessLine,  // a reply that never ends its first line (sent until the client goes away, at most 1 GiB)
    HugeReply,    // a JSON reply of 96 MiB, sent in pieces
    ManyRows,     // the route's own reply with its list of rows grown to manyRowsCount copies of its first row
    NullRows,     // the route's own reply with a null before every row of its list (an empty list gets one null)
    DistinctRows, // as ManyRows, but no two rows alike: Standin::distinctRow(first row, i) is row i
    SlowReply,    // the route's own reply, made at once and sent replyDelayMs later
};

class Standin : public QObject
{
    Q_OBJECT
public:
    using Route = std::function<void(const HttpRequest &, Responder)>;

    explicit Standin(QObject *parent = nullptr);
    ~Standin() override;

    // Starts listening on loopback; port 0 picks a free port. With certificate and key files it speaks TLS.
    bool start(quint16 port = 0, const QString &certFile = {}, const QString &keyFile = {});
    quint16 port() const { return m_server.port(); }
    // "127.0.0.1:<port>"
    QString host() const;
    QString scheme() const { return m_server.isTls() ? QStringLiteral("https") : QStringLiteral("http"); }

    // Routes. method "*" takes every method. A later registration of the same method and path replaces the earlier
    // one (tests do so on purpose); two route families registering the same one is a mistake, listed here.
    void route(const QByteArray &method, const QString &path, Route handler);
    // Prefix routes: every path that starts with `prefix` (ending with "/") and has no route of its own; the longest
    // matching prefix serves. Paths under a family's prefix belong to that family: another family's route there is
    // a mistake, listed with the duplicates.
    void routePrefix(const QByteArray &method, const QString &prefix, Route handler);
    // "METHOD path" of every route that more than one route family registered, and "METHOD prefix*" of a prefix
    // registered twice (empty when all is well).
    const QStringList &duplicateRoutes() const { return m_duplicateRoutes; }
    // "METHOD path" of every route and "METHOD prefix*" of every prefix route, sorted.
    QStringList routeKeys() const;

    // Failure injection for the next `count` requests to `path`.
    void failNext(const QString &path, FailMode mode, int count = 1);

    // The request log.
    const QList<LoggedRequest> &log() const { return m_log; }
    QList<LoggedRequest> requestsTo(const QString &path) const;
    void clearLog() { m_log.clear(); }

    // Streams: pause between lines (ms) and, when > 0, a fixed chunk size that cuts lines and characters apart.
    int streamDelayMs = 40;
    // how long a SlowReply waits before it goes out
    int replyDelayMs = 1500;
    // The length of the list that FailMode::ManyRows sends.
    int manyRowsCount = 300000;
    int streamChunkSize = 0;
    void streamLines(Responder responder, QList<QByteArray> lines, int status = 200);

    // Stored files (recordings, voice messages): at full speed while fileBytesPerSecond is 0, else about that many
    // bytes a second in pieces every 50 ms after the head (which gives the whole length). With fileCutAfter >= 0 the
    // connection is cut once that many bytes of a body went out (a download broken off).
    qint64 fileBytesPerSecond = 0;
    qint64 fileCutAfter = -1;
    void sendFile(const Responder &responder, const QByteArray &contentType, const QByteArray &body);

    // Mutable in-memory state shared by the route families: named collections and values.
    Json state = Json::object();
    Json &table(const char *name);
    qint64 nextId(const char *counter, qint64 start = 1);

    // Sessions: tokens the stand-in has issued.
    QString issueToken(const QString &kind = QStringLiteral("user"));
    bool tokenValid(const HttpRequest &request) const;
    QString tokenKind(const QString &token) const { return m_tokens.value(token); }
    void revokeToken(const QString &token) { m_tokens.remove(token); }
    void addToken(const QString &token, const QString &kind) { m_tokens.insert(token, kind); }

    // Reply helpers.
    static void sendJson(const Responder &responder, const Json &body, int status = 200);
    static void sendOk(const Responder &responder, Json body = Json::object());
    static void sendError(const Responder &responder, int code, const QString &msg);
    static Json ok(Json body = Json::object());
    // The request's body as JSON; a discarded value (is_discarded()) when it is not JSON.
    static Json parseBody(const HttpRequest &request);
    // Tables of rows whose first item is the row's integer id: the row with `id`, or nullptr; erasing it.
    static Json *rowById(Json &table, qint64 id);
    static bool eraseRowById(Json &table, qint64 id);
    // {key: value}
    static Json body(const char *key, Json value);
    // One line of a streamed reply: the value's compact JSON text (no line break).
    static QByteArray line(const Json &value);
    // The list of rows of a reply: the reply itself when it is a list, else its first list member ("data" and
    // "list" first), also one level down in an object "data"; nullptr when it has none.
    static Json *rowList(Json &reply);
    // Row i of a list of all-different rows made from one row, as a service with many users' own data sends them:
    // every integer has i added; in a text the first run of ten or more digits (the time stamp of a study file's name
    // and address, a phone number) moves by i * 300 * 100000 (a stamp with five more digits: a file five minutes
    // after the one before); another text ends with " i", except texts that read as a date or start with "/" or
    // "http" (a picture's address), which stay.
    static Json distinctRow(const Json &row, int i);
    // Answers with code 401 "invalid token" and returns false when the request carries no valid token.
    bool requireToken(const HttpRequest &request, const Responder &responder) const;
    // A route that answers only requests with a valid token.
    void signedRoute(const QByteArray &method, const QString &path, Route handler);
    // A signed POST route whose body must be a JSON object (else code 1 "bad body"); the handler gets it parsed.
    using JsonRoute = std::function<void(const HttpRequest &, const Json &, Responder)>;
    void signedJsonRoute(const QString &path, JsonRoute handler);

    // Sends `head` and then pieces of "a" until `total` bytes went out or the client left; closes the value and
    // the reply when `close`, else cuts the connection.
    void pumpReply(Responder responder, const QByteArray &contentType, const QByteArray &head, qint64 total,
                   bool close);
    // Sends `head`, then `piece` again and again until `total` bytes went out or the client left, then `tail` and
    // the end of the reply (a null `tail` cuts the connection instead). Made as it goes: nothing is kept.
    void pumpPieces(Responder responder, const QByteArray &contentType, const QByteArray &head, const QByteArray &piece,
                    const QByteArray &tail, qint64 total);

    // Registration of the route families.
    using Registrar = void (*)(Standin &);
    static QList<Registrar> &registrars();

private:
    void handle(const HttpRequest &request, Responder responder);
    // The route for a request: its own, then one for every method, then the longest prefix; nullptr when none.
    const Route *findRoute(const HttpRequest &request) const;
    // After registration: routes of one family under another family's prefix.
    void checkPrefixOwners();

    struct PrefixRoute
    {
        QByteArray method;
        QString prefix;
        Route handler;
        int family;
    };

    HttpServer m_server;
    QHash<QString, Route> m_routes;    // "METHOD path"
    bool m_registering = false;        // the route families are registering
    int m_family = -1;                 // the route family registering now
    QHash<QString, int> m_routeFamily; // "METHOD path" -> the family that registered it
    QList<PrefixRoute> m_prefixes;
    QStringList m_duplicateRoutes;
    QHash<QString, QList<FailMode>> m_failures;
    QList<LoggedRequest> m_log;
    QHash<QString, QString> m_tokens;
    qint64 m_tokenCounter = 0;
};

struct StandinRoutesRegistration
{
    explicit StandinRoutesRegistration(Standin::Registrar registrar) { Standin::registrars() << registrar; }
};
#define STANDIN_ROUTES(fn) static StandinRoutesRegistration standinRoutes_##fn(&fn)

// Makes a private certificate authority and a server certificate for 127.0.0.1 and localhost in `dir` (with the
// openssl command), unless they are there already. Returns {caFile, certFile, keyFile} or empty texts on failure.
struct TlsMaterial
{
    QString caFile;
    QString certFile;
    QString keyFile;
    bool valid() const { return !certFile.isEmpty(); }
};
TlsMaterial ensureTlsMaterial(const QString &dir);
