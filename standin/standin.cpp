/*
 * Serves requests from a table of routes and keeps what they share in one JSON value, state. The
 * constructor runs the registered families of routes, which fill the table, and then checks that
 * they do not overlap. Each request goes through handle, which logs it, applies a failure queued
 * for its path, finds the route and turns an exception into an error reply. Longer replies are
 * sent piece by piece from timers, whose closures hold the responder until the transfer is over.
 * The last function makes the certificate files for TLS with openssl.
 */
#include "standin.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>
#include <QUuid>
#include <cctype>
#include <memory>
#include <string>

// The first parameter of that name wins. One that is present with an empty value returns the empty
// value, not the fallback.
QString LoggedRequest::param(const QString &name, const QString &fallback) const
{
    for (const auto &[k, v] : query)
        if (k == name)
            return v;
    return fallback;
}

bool LoggedRequest::hasParam(const QString &name) const
{
    for (const auto &pair : query)
        if (pair.first == name)
            return true;
    return false;
}

QStringList LoggedRequest::paramNames() const
{
    QStringList names;
    for (const auto &pair : query)
        names << pair.first;
    return names;
}

// A malformed body gives a discarded value instead of an exception, so callers test the type
// before they read members.
Json LoggedRequest::json() const
{
    return Json::parse(body.begin(), body.end(), nullptr, false);
}

QList<Standin::Registrar> &Standin::registrars()
{
    // A static inside the function is built on first use, so other source files can add to it
    // during static initialisation, whatever their order.
    static QList<Registrar> list;
    return list;
}

Standin::Standin(QObject *parent) : QObject(parent)
{
    // The state is an ordered map backed by a vector: reserving keeps references to its members (tables taken
    // by routes) valid while other members are added.
    state.get_ref<Json::object_t &>().reserve(4096);
    m_server.setHandler([this](const HttpRequest &request, Responder responder) { handle(request, responder); });
    // While this is set, a repeated route is reported as a clash between families; afterwards a
    // repeat just replaces the handler.
    m_registering = true;
    const QList<Registrar> families = registrars();
    // The index identifies the family: route and routePrefix store it with what they register, and
    // checkPrefixOwners compares it.
    for (m_family = 0; m_family < families.size(); ++m_family)
        families[m_family](*this);
    m_family = -1;
    m_registering = false;
    // Has to wait until every family has registered, because a prefix may come later than the
    // route it covers.
    checkPrefixOwners();
}

Standin::~Standin() = default;

bool Standin::start(quint16 port, const QString &certFile, const QString &keyFile)
{
    return m_server.listen(port, certFile, keyFile);
}

QString Standin::host() const
{
    return QStringLiteral("127.0.0.1:%1").arg(port());
}

void Standin::route(const QByteArray &method, const QString &path, Route handler)
{
    // Method and path form one key, such as "GET /getstate"; a method of "*" stands for any
    // method.
    const QString key = QString::fromLatin1(method) + QLatin1Char(' ') + path;
    if (m_registering && m_routes.contains(key)) {
        // which family's handler wins would depend on the order of static initialisation
        qWarning().noquote() << "stand-in: route registered twice:" << key;
        m_duplicateRoutes << key;
    }
    if (m_registering)
        m_routeFamily.insert(key, m_family);
    m_routes.insert(key, std::move(handler));
}

void Standin::routePrefix(const QByteArray &method, const QString &prefix, Route handler)
{
    // A method and prefix pair is kept once: registering it again swaps the handler in place.
    for (PrefixRoute &p : m_prefixes) {
        if (p.method == method && p.prefix == prefix) {
            if (m_registering) {
                qWarning().noquote() << "stand-in: prefix registered twice:" << method << prefix;
                m_duplicateRoutes << QString::fromLatin1(method) + QLatin1Char(' ') + prefix + QLatin1Char('*');
            }
            p.handler = std::move(handler);
            p.family = m_family;
            return;
        }
    }
    m_prefixes.append({method, prefix, std::move(handler), m_family});
}

void Standin::checkPrefixOwners()
{
    // A longer exact path beats a prefix, so a route under another family's prefix would quietly
    // take requests from it. If family 0 owns the prefix "/a/" and family 2 registers "GET /a/b",
    // that key is reported.
    for (auto it = m_routeFamily.cbegin(); it != m_routeFamily.cend(); ++it) {
        const QString method = it.key().section(QLatin1Char(' '), 0, 0);
        // Takes everything after the first space, so a path that contains spaces stays whole.
        const QString path = it.key().section(QLatin1Char(' '), 1);
        for (const PrefixRoute &p : m_prefixes) {
            const bool sameMethod = method == QLatin1String("*") || p.method == "*" || p.method == method.toLatin1();
            if (sameMethod && path.startsWith(p.prefix) && p.family != it.value()) {
                qWarning().noquote() << "stand-in: route under another family's prefix:" << it.key();
                m_duplicateRoutes << it.key();
            }
        }
    }
}

// Tries the exact path with the request's method, then the exact path under "*", then the longest
// matching prefix. For "/a/b/c" the prefix "/a/b/" beats "/a/"; of two equally long ones the
// earlier stays. The pointer leads into the tables and is good only until they change.
const Standin::Route *Standin::findRoute(const HttpRequest &request) const
{
    auto it = m_routes.find(QString::fromLatin1(request.method) + QLatin1Char(' ') + request.path);
    if (it == m_routes.end())
        it = m_routes.find(QStringLiteral("* ") + request.path);
    if (it != m_routes.end())
        return &*it;
    const PrefixRoute *best = nullptr;
    for (const PrefixRoute &p : m_prefixes)
        if ((p.method == request.method || p.method == "*") && request.path.startsWith(p.prefix) &&
            (!best || p.prefix.size() > best->prefix.size()))
            best = &p;
    return best ? &best->handler : nullptr;
}

// Failures queue up per path and handle uses one for each request, so different modes queued for a
// path come out in the order they were added.
void Standin::failNext(const QString &path, FailMode mode, int count)
{
    for (int i = 0; i < count; ++i)
        m_failures[path] << mode;
}

// Finds the list of rows in a reply of unknown shape: the reply itself, then "data" or "list",
// then the first member that is an array, and last the same search inside a "data" object. In
// {"code":0,"data":{"list":[1]}} the last step finds [1]. The pointer leads into the reply, so
// writing through it changes the reply.
Json *Standin::rowList(Json &reply)
{
    if (reply.is_array())
        return &reply;
    if (!reply.is_object())
        return nullptr;
    for (const char *key : {"data", "list"}) {
        auto it = reply.find(key);
        if (it != reply.end() && it->is_array())
            return &*it;
    }
    for (auto it = reply.begin(); it != reply.end(); ++it)
        if (it->is_array())
            return &*it;
    auto data = reply.find("data");
    if (data != reply.end() && data->is_object())
        return rowList(*data);
    return nullptr;
}

QList<LoggedRequest> Standin::requestsTo(const QString &path) const
{
    QList<LoggedRequest> out;
    for (const auto &r : m_log)
        if (r.path == path)
            out << r;
    return out;
}

// Creates the list on first use and replaces a member of another type with an empty one. The
// reference leads into state, so changes made through it are kept.
Json &Standin::table(const char *name)
{
    if (!state.contains(name) || !state[name].is_array())
        state[name] = Json::array();
    return state[name];
}

// Hands out the current value and stores the next: with a start of 100 the calls return 100, 101
// and so on. The start counts only while the counter does not exist yet.
qint64 Standin::nextId(const char *counter, qint64 start)
{
    Json &counters = state["_counters"];
    if (!counters.is_object())
        counters = Json::object();
    if (!counters.contains(counter))
        counters[counter] = start;
    const qint64 id = counters[counter].get<qint64>();
    counters[counter] = id + 1;
    return id;
}

QString Standin::issueToken(const QString &kind)
{
    // The counter keeps tokens apart even within one kind; the result looks like kind-1- followed
    // by 12 hex digits.
    const QString token = QStringLiteral("%1-%2-%3")
                              .arg(kind)
                              .arg(++m_tokenCounter)
                              .arg(QUuid::createUuid().toString(QUuid::Id128).left(12));
    m_tokens.insert(token, kind);
    return token;
}

bool Standin::tokenValid(const HttpRequest &request) const
{
    // Being in the table is enough; the kind stored with the token is not compared.
    return m_tokens.contains(request.param(QStringLiteral("access_token")));
}

void Standin::sendJson(const Responder &responder, const Json &body, int status)
{
    responder->send(status, "application/json; charset=utf-8", QByteArray::fromStdString(body.dump()));
}

Json Standin::parseBody(const HttpRequest &request)
{
    return Json::parse(request.body.begin(), request.body.end(), nullptr, false);
}

QByteArray Standin::line(const Json &value)
{
    return QByteArray::fromStdString(value.dump());
}

// The body's members are written last, so a body with its own "code" or "msg" overrides the
// defaults. A null body adds nothing.
Json Standin::ok(Json body)
{
    Json out = Json::object();
    out["code"] = 0;
    out["msg"] = "success";
    for (auto it = body.begin(); it != body.end(); ++it)
        out[it.key()] = it.value();
    return out;
}

void Standin::sendOk(const Responder &responder, Json body)
{
    sendJson(responder, ok(std::move(body)));
}

void Standin::sendError(const Responder &responder, int code, const QString &msg)
{
    Json out = Json::object();
    out["code"] = code;
    out["msg"] = msg.toStdString();
    sendJson(responder, out);
}

// When this returns false the error reply has already been sent, and the caller must return
// without answering.
bool Standin::requireToken(const HttpRequest &request, const Responder &responder) const
{
    if (tokenValid(request))
        return true;
    sendError(responder, 401, QStringLiteral("invalid token"));
    return false;
}

// Makes copy number i of a row differ from the others while keeping its shape. Arrays and objects
// are walked member by member with their keys unchanged, integers grow by i, and strings are
// handled below. Fractions, booleans and null stay as they are.
Json Standin::distinctRow(const Json &row, int i)
{
    if (row.is_array() || row.is_object()) {
        Json out = row;
        for (auto &member : out)
            member = distinctRow(member, i);
        return out;
    }
    if (row.is_number_integer())
        return row.get<qint64>() + i;
    if (!row.is_string())
        return row;
    std::string text = row.get<std::string>();
    for (size_t start = 0; start < text.size();) {
        if (!std::isdigit(static_cast<unsigned char>(text[start]))) {
            ++start;
            continue;
        }
        size_t end = start;
        while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end])))
            ++end;
        // Only the first run of 10 to 17 digits is moved, by 30000000 for each i: "1700000000000"
        // with i = 2 becomes "1700060000000". The upper limit also keeps std::stoll within range.
        if (end - start >= 10 && end - start <= 17) {
            const qint64 moved = std::stoll(text.substr(start, end - start)) + qint64(i) * 300 * 100000;
            return text.replace(start, end - start, std::to_string(moved));
        }
        // A run of another length is skipped whole, so part of an 18-digit number is never taken
        // for a match.
        start = end;
    }
    static const QRegularExpression date(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}"));
    const QString shown = QString::fromStdString(text);
    // Text appended to a date, a path or a web address would spoil it, so these stay equal in all
    // copies. Other text gets the number: "Name" with i = 3 becomes "Name 3".
    if (date.match(shown).hasMatch() || shown.startsWith(QLatin1Char('/')) || shown.startsWith(QLatin1String("http")))
        return text;
    return text + " " + std::to_string(i);
}

namespace {
// A row is an array with its id in first place; rows of another shape simply do not match.
bool hasId(const Json &row, qint64 id)
{
    return row.is_array() && !row.empty() && row[0].is_number_integer() && row[0].get<qint64>() == id;
}
} // namespace

// The pointer is good only until the table gains or loses rows, since the array may move its
// elements.
Json *Standin::rowById(Json &table, qint64 id)
{
    for (Json &row : table)
        if (hasId(row, id))
            return &row;
    return nullptr;
}

bool Standin::eraseRowById(Json &table, qint64 id)
{
    for (auto it = table.begin(); it != table.end(); ++it)
        if (hasId(*it, id)) {
            // Erasing invalidates the iterator, so the loop is left at once and only the first
            // match goes.
            table.erase(it);
            return true;
        }
    return false;
}

Json Standin::body(const char *key, Json value)
{
    Json b = Json::object();
    b[key] = std::move(value);
    return b;
}

void Standin::signedRoute(const QByteArray &method, const QString &path, Route handler)
{
    // The check runs on each request, not at registration, and the handler is reached only with a
    // valid token.
    route(method, path, [this, handler = std::move(handler)](const HttpRequest &req, Responder r) {
        if (requireToken(req, r))
            handler(req, r);
    });
}

void Standin::signedJsonRoute(const QString &path, JsonRoute handler)
{
    // The token is checked before the body is parsed, so a request with both wrong gets the 401
    // answer.
    signedRoute("POST", path, [handler = std::move(handler)](const HttpRequest &req, Responder r) {
        const Json in = parseBody(req);
        if (!in.is_object()) {
            sendError(r, 1, QStringLiteral("bad body"));
            return;
        }
        handler(req, in, r);
    });
}

void Standin::streamLines(Responder responder, QList<QByteArray> lines, int status)
{
    QByteArray all;
    for (const QByteArray &line : lines)
        all += line + '\n';
    responder->beginStream(status);
    // pieces to send: whole lines, or fixed-size chunks that may cut lines and characters apart
    auto pieces = std::make_shared<QList<QByteArray>>();
    // With a chunk size of 3 the lines "abc" and "de" go out as "abc", a newline with "de", and a
    // last newline.
    if (streamChunkSize > 0) {
        for (qsizetype i = 0; i < all.size(); i += streamChunkSize)
            *pieces << all.mid(i, streamChunkSize);
    } else {
        for (const QByteArray &line : lines)
            *pieces << line + '\n';
    }
    // The position is shared with the timer's closure because this function returns before the
    // first piece is sent.
    auto index = std::make_shared<int>(0);
    auto timer = new QTimer(this);
    timer->setInterval(streamDelayMs);
    connect(timer, &QTimer::timeout, timer, [timer, responder, pieces, index]() {
        // The client may leave between two ticks, so this is checked before each write.
        if (!responder->connected() || responder->finished()) {
            timer->deleteLater();
            timer->stop();
            return;
        }
        // The stream ends one tick after the last piece; an empty list ends on the first tick.
        if (*index >= pieces->size()) {
            responder->endStream();
            timer->stop();
            timer->deleteLater();
            return;
        }
        responder->writeChunk(pieces->at((*index)++));
    });
    timer->start();
}

void Standin::sendFile(const Responder &responder, const QByteArray &contentType, const QByteArray &body)
{
    if (fileBytesPerSecond <= 0 && fileCutAfter < 0) {
        responder->send(200, contentType, body);
        return;
    }
    // Announces the full size even when the transfer will be cut, so the client can tell that
    // bytes are missing.
    responder->beginBody(200, contentType, body.size());
    const qint64 end = fileCutAfter >= 0 ? qMin<qint64>(fileCutAfter, body.size()) : body.size();
    // The timer ticks 20 times a second: 100000 bytes per second means pieces of 5000. At least
    // one byte is sent per tick, so rates below 20 still make progress. Without a rate limit one
    // piece carries everything.
    const qint64 piece = fileBytesPerSecond > 0 ? qMax<qint64>(1, fileBytesPerSecond / 20) : end;
    auto sent = std::make_shared<qint64>(0);
    auto *timer = new QTimer(this);
    timer->setInterval(50);
    const auto step = [responder, sent, end, piece, body, timer]() {
        if (!responder->connected()) {
            timer->deleteLater();
            return;
        }
        const qint64 n = qMin(piece, end - *sent);
        responder->writeBody(body.mid(*sent, n));
        *sent += n;
        if (*sent < end)
            return;
        // Only a transfer shortened by fileCutAfter gets here with bytes missing; the connection
        // is cut 30 ms after the last write.
        if (end < body.size())
            QTimer::singleShot(30, [responder]() { responder->cut(); });
        timer->deleteLater();
    };
    connect(timer, &QTimer::timeout, timer, step);
    timer->start();
    // The first piece goes out at once instead of after 50 ms.
    step();
}

void Standin::pumpReply(Responder responder, const QByteArray &contentType, const QByteArray &head, qint64 total,
                        bool close)
{
    // The head is expected to leave a JSON string open, which the pieces fill with the letter a.
    // With close set the tail completes the JSON; otherwise the null tail makes pumpPieces cut the
    // connection.
    pumpPieces(std::move(responder), contentType, head, QByteArray(64 * 1024, 'a'),
               close ? QByteArrayLiteral("\"}") : QByteArray(), total);
}

void Standin::pumpPieces(Responder responder, const QByteArray &contentType, const QByteArray &head,
                         const QByteArray &piece, const QByteArray &tail, qint64 total)
{
    responder->beginStream(200, contentType);
    responder->writeChunk(head);
    // The head counts towards total but the tail does not. Pieces are written whole, so the last
    // one may go past total.
    auto sent = std::make_shared<qint64>(head.size());
    auto *timer = new QTimer(this);
    timer->setInterval(1);
    connect(timer, &QTimer::timeout, timer, [responder, sent, total, piece, tail, timer]() {
        if (!responder->connected() || *sent >= total) {
            if (responder->connected()) {
                // Null and empty differ here: a null tail cuts the connection, while an empty one
                // that is not null ends the stream properly.
                if (!tail.isNull()) {
                    responder->writeChunk(tail);
                    responder->endStream();
                } else {
                    responder->cut();
                }
            }
            timer->deleteLater();
            return;
        }
        // as much as the client takes: at most 64 KiB waits in the stand-in's buffer (it shares the benchmarks'
        // process, whose memory they measure)
        for (int i = 0; i < 64 && *sent < total && responder->pendingBytes() < 64 * 1024; ++i) {
            responder->writeChunk(piece);
            *sent += piece.size();
        }
    });
    timer->start();
}

void Standin::handle(const HttpRequest &request, Responder responder)
{
    LoggedRequest logged;
    logged.method = QString::fromLatin1(request.method);
    logged.path = request.path;
    logged.rawQuery = request.rawQuery;
    logged.query = request.query;
    logged.contentType = request.header("content-type");
    logged.body = request.body;
    // Logged before a failure is applied, so requestsTo also reports requests that were refused,
    // cut or left unanswered.
    m_log << logged;

    auto failures = m_failures.find(request.path);
    if (failures != m_failures.end() && !failures->isEmpty()) {
        // Taken off the queue here, so a repeat of the request meets the next mode or, with none
        // left, the normal route.
        const FailMode mode = failures->takeFirst();
        switch (mode) {
        case FailMode::Status500: {
            Json body = Json::object();
            body["code"] = 500;
            body["msg"] = "internal error";
            sendJson(responder, body, 500);
            return;
        }
        case FailMode::Cut:
            // Sends one complete line and then drops the connection, so the client has read a good
            // part before the failure.
            responder->beginStream(200);
            responder->writeChunk("{\"code\":1,\"content\":\"partial\"}\n");
            QTimer::singleShot(30, this, [responder]() { responder->cut(); });
            return;
        case FailMode::PlainText:
            responder->send(200, "text/plain; charset=utf-8", "this is not json");
            return;
        case FailMode::Stall:
            // No reply is written and the route does not run.
            return;
        case FailMode::Refuse:
            sendError(responder, 1, QStringLiteral("refused"));
            return;
        case FailMode::DeepNesting: {
            // The reply is well-formed JSON, 100000 arrays deep.
            constexpr int depth = 100000;
            QByteArray body = "{\"code\":0,\"data\":";
            body += QByteArray(depth, '[') + QByteArray(depth, ']') + "}";
            responder->send(200, "application/json", body);
            return;
        }
        case FailMode::EndlessLine:
            // Streams about 1 GiB without a line break, then cuts the connection, so a client that
            // waits for the end of the line never sees it.
            pumpReply(responder, "application/x-ndjson; charset=utf-8", "{\"code\":1,\"content\":\"",
                      1024LL * 1024 * 1024, false);
            return;
        case FailMode::HugeReply:
            // About 96 MiB, closed properly, so the whole reply is valid JSON.
            pumpReply(responder, "application/json", "{\"code\":0,\"data\":\"", 96LL * 1024 * 1024, true);
            return;
        case FailMode::ManyRows:
        case FailMode::DistinctRows:
        case FailMode::NullRows: {
            // the route answers as usual; its list is reshaped on the way out
            const int many = manyRowsCount;
            // Must be set before the route runs, because the route writes its reply through this
            // same responder. A body that does not parse or holds no list passes through
            // unchanged.
            responder->bodyFilter = [mode, many](const QByteArray &body) {
                Json reply = Json::parse(body.constData(), body.constData() + body.size(), nullptr, false);
                Json *rows = reply.is_discarded() ? nullptr : rowList(reply);
                if (!rows)
                    return body;
                Json reshaped = Json::array();
                if (mode == FailMode::ManyRows || mode == FailMode::DistinctRows) {
                    if (rows->empty())
                        return body;
                    // A copy, because the list it comes from is replaced at the end of the filter.
                    const Json first = (*rows)[0];
                    for (int i = 0; i < many; ++i)
                        reshaped.push_back(mode == FailMode::ManyRows ? first : distinctRow(first, i));
                } else {
                    // A null goes before each row: [a, b] becomes [null, a, null, b], and an empty
                    // list becomes [null].
                    for (const Json &row : *rows) {
                        reshaped.push_back(nullptr);
                        reshaped.push_back(row);
                    }
                    if (reshaped.empty())
                        reshaped.push_back(nullptr);
                }
                *rows = std::move(reshaped);
                return QByteArray::fromStdString(reply.dump());
            };
            break;
        }
        case FailMode::SlowReply:
            // Only sets the delay; the request still goes on to its route below.
            responder->sendDelayMs = replyDelayMs;
            break;
        case FailMode::None:
            break;
        }
    }

    const Route *route = findRoute(request);
    if (!route) {
        Json body = Json::object();
        body["code"] = 404;
        body["msg"] = "no such route";
        sendJson(responder, body, 404);
        return;
    }
    // a copy: a handler may register routes itself (an upload serves the stored file), and the table's growth would
    // move and destroy the running handler's closure under it
    const Route handler = *route;
    // Catches what the handler throws while it runs. Work a handler leaves to a timer happens
    // after this block is over.
    try {
        handler(request, responder);
    } catch (const std::exception &e) {
        // a request the route cannot read (a missing member, a member of the wrong type): an answer, not the end of
        // the stand-in
        qWarning().noquote() << "stand-in:" << request.method << request.path << "cannot be served:" << e.what();
        // Once a reply has begun its status can no longer change, so cutting the connection is the
        // only way left to show the failure.
        if (responder->started()) {
            responder->cut();
            return;
        }
        Json body = Json::object();
        body["code"] = 400;
        body["msg"] = std::string("bad request: ") + e.what();
        sendJson(responder, body, 400);
    }
}

QStringList Standin::routeKeys() const
{
    QStringList keys = m_routes.keys();
    // Prefixes end in "*" here, the same form in which routePrefix reports duplicates.
    for (const PrefixRoute &p : m_prefixes)
        keys << QString::fromLatin1(p.method) + QLatin1Char(' ') + p.prefix + QLatin1Char('*');
    keys.sort();
    return keys;
}

TlsMaterial ensureTlsMaterial(const QString &dirPath)
{
    QDir().mkpath(dirPath);
    const QDir dir(dirPath);
    TlsMaterial m{dir.filePath(QStringLiteral("ca.pem")), dir.filePath(QStringLiteral("server.pem")),
                  dir.filePath(QStringLiteral("server.key"))};
    // The three files are reused only as a set; if one is missing, all of them are made again so
    // that they match.
    if (QFile::exists(m.caFile) && QFile::exists(m.certFile) && QFile::exists(m.keyFile))
        return m;
    // The commands use bare file names, which resolve because the process runs in the target
    // folder.
    auto run = [&](const QStringList &args) {
        QProcess p;
        p.setWorkingDirectory(dirPath);
        p.start(QStringLiteral("openssl"), args);
        return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    };
    QFile ext(dir.filePath(QStringLiteral("server.ext")));
    if (!ext.open(QIODevice::WriteOnly))
        return {};
    ext.write("subjectAltName=DNS:localhost,IP:127.0.0.1\nbasicConstraints=CA:FALSE\n"
              "keyUsage=digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\n");
    // Closed before openssl reads it, so the text is no longer waiting in the buffer.
    ext.close();
    // Each step needs the files of the one before: the authority's key and certificate, then the
    // server's key and signing request, then the request signed by the authority. The chain stops
    // at the first failure, and the caller gets a TlsMaterial with empty paths.
    const bool ok = run({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.pem",
                         "-days", "30", "-subj", "/CN=Lumora Stand-in CA", "-addext",
                         "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"}) &&
                    run({"req", "-newkey", "rsa:2048", "-nodes", "-keyout", "server.key", "-out", "server.csr", "-subj",
                         "/CN=localhost"}) &&
                    run({"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
                         "-out", "server.pem", "-days", "30", "-extfile", "server.ext"});
    if (!ok)
        return {};
    return m;
}
