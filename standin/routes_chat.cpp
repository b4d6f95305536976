// Chat routes of the stand-in: chats, groups, messages, streamed answers and chat completions. (The bot call, its
// uploads and clearing its conversation are the bot family's: routes_bot.cpp.)
#include "standin.h"

#include <QDateTime>
#include <QTimer>

namespace {

// A generated answer to a question, cut into pieces of a few characters (Chinese and English mixed).
QStringList answerPieces(const QString &question)
{
    // Only the first 40 UTF-16 units of the question are quoted, which bounds the length however
    // long the question is. An empty question still yields the fixed text.
    const QString text = QStringLiteral("关于“%1”：这是一个演示回答。It shows **markdown**, a formula $E=mc^2$ "
                                        "and 中文字符 streamed piece by piece.")
                             .arg(question.left(40));
    QStringList pieces;
    // Steps by UTF-16 units, and mid() shortens the last piece: a text of 100 units gives 17
    // pieces, the last of 4.
    for (qsizetype i = 0; i < text.size(); i += 6)
        pieces << text.mid(i, 6);
    return pieces;
}

// Returns the first row whose id matches, or null. The pointer refers into the table itself, so
// writes through it change the state, and it must not be kept across a push or erase on that
// table. Rows that are not objects are skipped.
Json *findById(Json &table, qint64 id)
{
    for (Json &row : table)
        if (row.is_object() && row.value("id", Json(-1)) == Json(id))
            return &row;
    return nullptr;
}

// The generated answer of the chat stream: markdown lines with a table, a formula and a code block.
QStringList markdownAnswerLines(const QString &question)
{
    // Each entry is one streamed piece and keeps its own newline, so joining the pieces gives the
    // markdown back exactly. There are 20 entries, and "chat_error_after" counts in these.
    return {
        QStringLiteral("关于“%1”，这是一个演示回答。\n").arg(question.left(40)),
        QStringLiteral("\n"),
        QStringLiteral("## 要点 Key points\n"),
        QStringLiteral("\n"),
        QStringLiteral("| 项目 | Value |\n"),
        QStringLiteral("|---|---|\n"),
        QStringLiteral("| 能量 | $E=mc^2$ |\n"),
        QStringLiteral("| 面积 | $\\pi r^2$ |\n"),
        QStringLiteral("\n"),
        QStringLiteral("The sum of the first $n$ integers:\n"),
        QStringLiteral("\n"),
        QStringLiteral("$$\\sum_{k=1}^{n} k = \\frac{n(n+1)}{2}$$\n"),
        QStringLiteral("\n"),
        QStringLiteral("```python\n"),
        QStringLiteral("def total(n):\n"),
        QStringLiteral("    return n * (n + 1) // 2\n"),
        QStringLiteral("```\n"),
        QStringLiteral("\n"),
        QStringLiteral("- **中文字符** and *English* mixed\n"),
        QStringLiteral("- 结束。\n"),
    };
}

// Streams the answer one markdown line at a time at the stand-in's pace. A "/stopchat" for its respid ends it early
// with what it has; the state value "chat_error_after" (n) sends an error line after n pieces instead of the rest;
// the state value "chat_stop_end_ms" (n) holds a stopped answer's end line for n ms, or for ever when n is negative
// (the stream then stays open with nothing more).
void streamChatAnswer(Standin &s, Responder r, const QString &question, qint64 chatid, const std::string &chatname,
                      qint64 respid, const Json &model)
{
    const QStringList pieces = markdownAnswerLines(question);
    // Both settings are read once, here, so a change to the state affects later answers and not
    // one already streaming. A value that is not an integer counts as unset: -1 means no error
    // line, 0 means no hold.
    const auto errorSetting = s.state.find("chat_error_after");
    const qint64 errorAfter =
        errorSetting != s.state.end() && errorSetting->is_number_integer() ? errorSetting->get<qint64>() : -1;
    const auto holdSetting = s.state.find("chat_stop_end_ms");
    const qint64 holdEnd =
        holdSetting != s.state.end() && holdSetting->is_number_integer() ? holdSetting->get<qint64>() : 0;
    r->beginStream(200);
    // Shared pointers, because the lambdas copy their captures and outlive this call: the tick and
    // finish must see the same position, text and unwritten bytes.
    auto index = std::make_shared<int>(0);
    auto answer = std::make_shared<QString>();
    auto pending = std::make_shared<QByteArray>(); // bytes not yet written when chunks are cut smaller
    auto *timer = new QTimer(&s);
    timer->setInterval(s.streamDelayMs);
    // The one way a stream is closed, called from a tick or from the delayed end of a stopped
    // answer. withEnd stores the exchange and adds the end line; without it only the pending bytes
    // go out. deleteLater is needed because this usually runs inside the timer's own timeout,
    // where deleting it at once would destroy the running lambda.
    auto finish = [&s, r, timer, answer, question, chatid, chatname, model, pending](bool withEnd) {
        timer->stop();
        timer->deleteLater();
        // When the client has gone, nothing is written and no message is stored, but the timer has
        // already been released above.
        if (!r->connected() || r->finished())
            return;
        // Bytes held back by small chunks must go out ahead of the end line, or the last piece
        // would be lost or cut.
        QByteArray rest = *pending;
        if (withEnd) {
            const qint64 msgid = s.nextId("message", 1000);
            Json message = Json::object();
            message["id"] = msgid;
            message["request"] = question.toStdString();
            message["content"] = answer->toStdString();
            message["model"] = model;
            message["prompt_template"] = "";
            message["created_time"] =
                QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString();
            message["chatid"] = chatid;
            // Stored before the end line is written, so a client that reacts to that line by
            // fetching the chat finds the message. A stopped answer is stored with the pieces it
            // had reached.
            s.table("messages").push_back(message);
            Json end = Json::object();
            end["code"] = 0;
            end["msgid"] = msgid;
            end["id"] = chatid;
            end["chatname"] = chatname;
            rest += Standin::line(end) + '\n';
        }
        if (!rest.isEmpty())
            r->writeChunk(rest);
        r->endStream();
    };
    // One tick sends at most one piece. The order of the checks matters: a lost client first, then
    // a stop, then the scripted error, then the normal end. The timer is also the context object,
    // so the connection goes away with it.
    QObject::connect(timer, &QTimer::timeout, timer,
                     [&s, r, pieces, index, answer, pending, respid, errorAfter, holdEnd, timer, finish]() {
                         if (!r->connected() || r->finished()) {
                             finish(false);
                             return;
                         }
                         // Entries are not removed here, so a stop keeps matching its respid; this
                         // relies on each answer having a respid of its own. A stop takes effect
                         // at the next tick, before another piece is added.
                         for (const Json &stopped : s.table("stopped_answers"))
                             if (stopped == Json(respid)) {
                                 if (holdEnd == 0) {
                                     finish(true);
                                 } else {
                                     // Stopping the timer keeps further pieces from going out
                                     // during the hold. With 500 the end line follows after 500
                                     // ms; with a negative value nothing is scheduled and the
                                     // response stays open.
                                     timer->stop();
                                     if (holdEnd > 0)
                                         QTimer::singleShot(holdEnd, &s, [finish]() { finish(true); });
                                 }
                                 return;
                             }
                         // Tested before the normal end, so a value of 20, the number of pieces,
                         // sends all of them and then the error line. With 21 the normal end comes
                         // first, and with 0 the error is the first line.
                         if (errorAfter >= 0 && *index >= errorAfter) {
                             *pending += Standin::line(Json::parse(R"({"code":-1,"msg":"model overloaded"})")) + '\n';
                             // The error line was put into pending, which finish writes out. No
                             // message is stored for a failed answer.
                             finish(false);
                             return;
                         }
                         // The end comes on the tick after the last piece, so 20 pieces take 21
                         // ticks.
                         if (*index >= pieces.size()) {
                             finish(true);
                             return;
                         }
                         // The index is advanced as the piece is taken, so it equals the number of
                         // pieces sent so far, which is what the error check compares.
                         const QString piece = pieces.at((*index)++);
                         *answer += piece;
                         Json l = Json::object();
                         l["code"] = 1;
                         l["respid"] = respid;
                         l["content"] = piece.toStdString();
                         *pending += Standin::line(l) + '\n';
                         // whole lines, or fixed-size chunks that cut lines and characters apart
                         const int size = s.streamChunkSize > 0 ? s.streamChunkSize : int(pending->size());
                         // With a chunk size of 10 and 35 bytes pending, three chunks go out and 5
                         // bytes wait for the next tick or for finish. With no chunk size set,
                         // size is the whole of pending and the loop runs once.
                         while (pending->size() >= size && size > 0) {
                             r->writeChunk(pending->left(size));
                             pending->remove(0, size);
                         }
                     });
    timer->start();
}

// The exchanges of a chat as markdown.
QByteArray chatMarkdown(Standin &s, qint64 chatid)
{
    // A chat without messages gives empty output. A question "Hi" answered "Hello" gives "## Hi",
    // a blank line, "Hello" and a blank line.
    QByteArray out;
    for (const Json &m : s.table("messages"))
        if (m.value("chatid", Json(-1)) == Json(chatid))
            out += "## " + QByteArray::fromStdString(m.value("request", std::string())) + "\n\n" +
                   QByteArray::fromStdString(m.value("content", std::string())) + "\n\n";
    return out;
}

// A minimal one-page PDF whose text is the first line of the markdown (enough for a viewer to open it).
QByteArray chatPdf(const QByteArray &markdown)
{
    // Without a newline the whole input is taken, so empty markdown gives a page with an empty
    // text.
    QByteArray text = markdown.left(markdown.indexOf('\n') < 0 ? markdown.size() : markdown.indexOf('\n'));
    QByteArray safe;
    // Parentheses and backslashes have a meaning inside a PDF string and would break it, so they
    // are dropped. Bytes of non-ASCII characters fail the range test whether char is signed or
    // not: "## 你好 a(b)" becomes "##  ab".
    for (char c : text)
        if (c >= 32 && c < 127 && c != '(' && c != ')' && c != '\\')
            safe += c;
    // PDF coordinates start at the bottom left, so y = 800 on a page 842 high puts the line near
    // the top.
    const QByteArray stream = "BT /F1 12 Tf 40 800 Td (" + safe + ") Tj ET";
    // An object's number is its place in this list plus one, and the references such as "4 0 R"
    // depend on that order. Inserting or moving an entry means renumbering them.
    QList<QByteArray> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> "
        ">>",
        "<< /Length " + QByteArray::number(stream.size()) + " >>\nstream\n" + stream + "\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    };
    QByteArray pdf = "%PDF-1.4\n";
    QList<int> offsets;
    for (int i = 0; i < objects.size(); ++i) {
        // The offset is taken before the object is appended, since the cross-reference table needs
        // the byte where it starts. The header is 9 bytes, so object 1 is at offset 9.
        offsets << int(pdf.size());
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects.at(i) + "\nendobj\n";
    }
    const int xref = int(pdf.size());
    // The count is one more than the objects because entry 0, the head of the free list, comes
    // first: five objects give "0 6".
    pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    // Each entry must be exactly 20 bytes, so the offset is padded to ten digits and the space
    // before the newline has to stay.
    for (int off : offsets)
        pdf += QByteArray::number(off).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

// The handlers keep a reference to s, so it must outlive its routes. Each one begins with
// requireToken and, when that fails, returns without sending anything itself.
void registerChatRoutes(Standin &s)
{
    s.route("GET", QStringLiteral("/chatlist"), [&s](const HttpRequest &req, Responder r) {
        if (!s.requireToken(req, r))
            return;
        Json list = Json::array();
        // Rows are read through a const reference, where operator[] requires the key to exist, so
        // each chat row must carry id, chatname and group_id. Other fields of a row are left out
        // of the list.
        for (const Json &chat : s.table("chats")) {
            Json entry = Json::object();
            entry["id"] = chat["id"];
            entry["chatname"] = chat["chatname"];
            entry["group_id"] = chat["group_id"];
            list.push_back(entry);
        }
        Standin::sendJson(r, list);
    });
    s.route("GET", QStringLiteral("/grouplist"), [&s](const HttpRequest &req, Responder r) {
        if (!s.requireToken(req, r))
            return;
        Json body = Json::object();
        body["grouplist"] = s.table("groups");
        Standin::sendOk(r, body);
    });
    s.route("GET", QStringLiteral("/chat"), [&s](const HttpRequest &req, Responder r) {
        if (!s.requireToken(req, r))
            return;
        // toLongLong gives 0 for text that is not a number, so a malformed chatid selects the
        // messages of chat 0, normally an empty list.
        const qint64 chatid = req.param(QStringLiteral("chatid")).toLongLong();
        Json list = Json::array();
        for (const Json &m : s.table("messages"))
            if (m.value("chatid", Json(-1)) == Json(chatid)) {
                // Works on a copy, because the stored row must keep its chatid: this filter and
                // chatMarkdown select by it.
                Json out = m;
                out.erase("chatid");
                list.push_back(out);
            }
        Standin::sendJson(r, list);
    });
    // a streamed answer: code-1 pieces with respid and content, then the code-0 end with msgid, id and chatname
    s.route("POST", QStringLiteral("/chat"), [&s](const HttpRequest &req, Responder r) {
        if (!s.requireToken(req, r))
            return;
        const Json body = Standin::parseBody(req);
        if (!body.is_object()) {
            Standin::sendError(r, 1, QStringLiteral("bad request"));
            return;
        }
        const QString question = QString::fromStdString(body.value("content", std::string()));
        qint64 chatid = body.value("chatid", Json(-1)).is_number_integer() ? body["chatid"].get<qint64>() : -1;
        std::string chatname;
        if (Json *chat = findById(s.table("chats"), chatid)) {
            chatname = chat->value("chatname", "");
        } else {
            // An id that matches no chat is not adopted: the chat gets a fresh id and the first 12
            // units of the question as its name. The client learns both from the end line.
            chatid = s.nextId("chat", 1);
            chatname = question.left(12).toStdString();
            Json created = Json::object();
            created["id"] = chatid;
            created["chatname"] = chatname;
            created["group_id"] = -1;
            // The chat is added before streaming starts, so "/chatlist" shows it while the answer
            // is still being written.
            s.table("chats").push_back(created);
        }
        // Sent in each code-1 line, which gives the client the value to pass to "/stopchat" while
        // the answer runs.
        const qint64 respid = s.nextId("resp", 500);
        streamChatAnswer(s, r, question, chatid, chatname, respid, body.value("model", Json("")));
    });
    // stops the answer being written: it ends with what it has
    s.route("GET", QStringLiteral("/stopchat"), [&s](const HttpRequest &req, Responder r) {
        if (!s.requireToken(req, r))
            return;
        // Only records the request and replies at once; the running answer finds the entry at its
        // next tick.
        s.table("stopped_answers").push_back(req.param(QStringLiteral("respid")).toLongLong());
        Standin::sendJson(r, Json::parse(R"({"errcode":0,"errmsg":"ok"})"));
    });
    // exports of a chat: the exchanges as markdown, or a small PDF of them
    s.route("GET", QStringLiteral("/getmd"), [&s](const HttpRequest &req, Responder r) {
        if (!s.requireToken(req, r))
            return;
        r->send(200, "text/markdown; charset=utf-8", chatMarkdown(s, req.param(QStringLiteral("chatid")).toLongLong()));
    });
    s.route("GET", QStringLiteral("/getpdf"), [&s](const HttpRequest &req, Responder r) {
        if (!s.requireToken(req, r))
            return;
        // chatPdf uses just the first line, so the page shows the heading made from the chat's
        // first question.
        r->send(200, "application/pdf", chatPdf(chatMarkdown(s, req.param(QStringLiteral("chatid")).toLongLong())));
    });
    s.route("GET", QStringLiteral("/delmsg"), [&s](const HttpRequest &req, Responder r) {
        if (!s.requireToken(req, r))
            return;
        const qint64 msgid = req.param(QStringLiteral("msgid")).toLongLong();
        Json &messages = s.table("messages");
        // The size before the loop tells afterwards whether a row was erased, which selects the
        // reply.
        const auto before = messages.size();
        for (auto it = messages.begin(); it != messages.end(); ++it)
            if (it->value("id", Json(-1)) == Json(msgid)) {
                messages.erase(it);
                // Erasing invalidates the iterator, so the loop must not continue.
                break;
            }
        Standin::sendJson(r, messages.size() < before ? Json::parse(R"({"errcode":0,"errmsg":"ok"})")
                                                      : Json::parse(R"({"errcode":1,"errmsg":"no such message"})"));
    });
    s.route("GET", QStringLiteral("/updatechat"), [&s](const HttpRequest &req, Responder r) {
        if (!s.requireToken(req, r))
            return;
        Json *chat = findById(s.table("chats"), req.param(QStringLiteral("chatid")).toLongLong());
        if (!chat) {
            Standin::sendError(r, 1, QStringLiteral("no such chat"));
            return;
        }
        (*chat)["chatname"] = req.param(QStringLiteral("chatname")).toStdString();
        Standin::sendOk(r);
    });
    s.route("GET", QStringLiteral("/delchat"), [&s](const HttpRequest &req, Responder r) {
        if (!s.requireToken(req, r))
            return;
        const qint64 id = req.param(QStringLiteral("chatid")).toLongLong();
        Json &chats = s.table("chats");
        // Only the row in chats is erased; the messages table is not touched. Returning straight
        // after the erase avoids the invalid iterator, and leaving the loop means that no id
        // matched.
        for (auto it = chats.begin(); it != chats.end(); ++it)
            if (it->value("id", Json(-1)) == Json(id)) {
                chats.erase(it);
                Standin::sendOk(r);
                return;
            }
        Standin::sendError(r, 1, QStringLiteral("no such chat"));
    });
    // Creates a group or changes an existing one. In both cases parent_id and group_name are
    // overwritten, and an omitted parent_id becomes -1.
    s.route("POST", QStringLiteral("/addgroup"), [&s](const HttpRequest &req, Responder r) {
        if (!s.requireToken(req, r))
            return;
        const Json body = Standin::parseBody(req);
        // The order of the tests matters: a missing name becomes null and fails is_string, so get
        // is reached only with a string.
        if (!body.is_object() || !body.value("group_name", Json()).is_string() ||
            body["group_name"].get<std::string>().empty()) {
            Standin::sendError(r, 1, QStringLiteral("bad group"));
            return;
        }
        qint64 id = body.value("group_id", Json(-1)).is_number_integer() ? body["group_id"].get<qint64>() : -1;
        // A negative id skips the lookup. An id that matches no group leads to a new group under a
        // fresh id, which the reply reports.
        Json *group = id >= 0 ? findById(s.table("groups"), id) : nullptr;
        if (!group) {
            id = s.nextId("group", 10);
            Json g = Json::object();
            g["id"] = id;
            s.table("groups").push_back(g);
            // Taken after the push, since growing the array can move its rows. No row may be added
            // until the fields below are set.
            group = &s.table("groups").back();
        }
        (*group)["parent_id"] = body.value("parent_id", Json(-1));
        (*group)["group_name"] = body["group_name"];
        Json reply = Json::object();
        reply["group_id"] = id;
        Standin::sendOk(r, reply);
    });
    s.route("GET", QStringLiteral("/delgroup"), [&s](const HttpRequest &req, Responder r) {
        if (!s.requireToken(req, r))
            return;
        const qint64 id = req.param(QStringLiteral("group_id")).toLongLong();
        Json &groups = s.table("groups");
        // Chats filed under the group keep their group_id, as only the group's own row is erased.
        for (auto it = groups.begin(); it != groups.end(); ++it)
            if (it->value("id", Json(-1)) == Json(id)) {
                groups.erase(it);
                Standin::sendOk(r);
                return;
            }
        Standin::sendError(r, 1, QStringLiteral("no such group"));
    });
    // Shared by the two filing routes and sends the one reply itself. Chats are changed in order,
    // so for "1,99,2" with 99 unknown, chat 1 is already moved when the error goes out and chat 2
    // is not. An empty list is answered with ok.
    auto fileChats = [&s](const QStringList &ids, qint64 group, const Responder &r) {
        for (const QString &id : ids) {
            Json *chat = findById(s.table("chats"), id.toLongLong());
            if (!chat) {
                Standin::sendError(r, 1, QStringLiteral("no such chat"));
                return;
            }
            (*chat)["group_id"] = group;
        }
        Standin::sendOk(r);
    };
    // fileChats is captured by value because the handler runs long after this function has
    // returned.
    s.route("GET", QStringLiteral("/addtogroup"), [&s, fileChats](const HttpRequest &req, Responder r) {
        if (s.requireToken(req, r))
            fileChats({req.param(QStringLiteral("chat_id"))}, req.param(QStringLiteral("group_id")).toLongLong(), r);
    });
    // Empty parts are skipped so that "1,,2," means 1 and 2; an empty part would convert to 0 and
    // be looked up as a chat.
    s.route("GET", QStringLiteral("/addlisttogroup"), [&s, fileChats](const HttpRequest &req, Responder r) {
        if (s.requireToken(req, r))
            fileChats(req.param(QStringLiteral("chatlist")).split(QLatin1Char(','), Qt::SkipEmptyParts),
                      req.param(QStringLiteral("group_id")).toLongLong(), r);
    });
    // chat completion: OpenAI-style lines without code
    s.route("POST", QStringLiteral("/v1/chat/completions"), [&s](const HttpRequest &req, Responder r) {
        if (!s.requireToken(req, r))
            return;
        const Json body = Standin::parseBody(req);
        // Stays empty when the body has no usable messages array, and the answer is then built
        // around an empty question.
        QString last;
        if (body.is_object() && body.value("messages", Json()).is_array() && !body["messages"].empty())
            last = QString::fromStdString(body["messages"].back().value("content", std::string()));
        QList<QByteArray> lines;
        for (const QString &piece : answerPieces(last)) {
            Json l = Json::object();
            // Gives {"choices":[{"message":{"content":"..."}}]}. The explicit array and object
            // calls fix the types, which nested braces alone would leave to the library's
            // deduction.
            l["choices"] = Json::array({Json::object({{"message", Json::object({{"content", piece.toStdString()}})}})});
            lines << Standin::line(l);
        }
        // Unlike the chat stream, this stores no message and carries no respid, so "/stopchat" has
        // nothing to match.
        s.streamLines(r, lines);
    });
}

} // namespace

// The function is local to this file, so this line is what makes it reachable; without it none of
// these routes would be registered.
STANDIN_ROUTES(registerChatRoutes);
