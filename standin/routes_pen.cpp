// Dictionary-pen routes of the stand-in: the pen chat (text, picture and voice messages, newest first; the sends
// answer with the plain text "success" and take the token from their form), the voice files sent to the pen, the
// pen's study files ("<N><5 characters>-<seconds>.<ext>", N seconds before 2025-01-01 00:00 UTC+8, each holding
// {"srcText", "transText"}) and the map page of the pen's location.
#include "pen_study.h"
#include "standin.h"
#include "storage_address.h"

#include <QFileInfo>
#include <QUrl>
#include <QUuid>

namespace {

constexpr const char *kPenId = "860000000000002";

struct Sentence
{
    const char *src;
    const char *trans;
};

const QList<Sentence> &sentences()
{
    static const QList<Sentence> list{
        {"Knowledge is power.", "知识就是力量。"},
        {"The quick brown fox jumps over the lazy dog.", "敏捷的棕色狐狸跳过了懒狗。"},
        {"Practice makes perfect.", "熟能生巧。"},
        {"Where there is a will, there is a way.", "有志者，事竟成。"},
        {"serendipity", "意外发现珍奇事物的本领"},
        {"A journey of a thousand miles begins with a single step.", "千里之行，始于足下。"},
        {"photosynthesis", "光合作用"},
        {"Time and tide wait for no man.", "岁月不待人。"},
        {"The early bird catches the worm.", "早起的鸟儿有虫吃。"},
        {"Actions speak louder than words.", "行胜于言。"},
        {"ubiquitous", "无处不在的"},
        {"All that glitters is not gold.", "闪光的未必都是金子。"},
    };
    return list;
}

QByteArray studyBody(int i)
{
    const Sentence &s = sentences()[i % sentences().size()];
    Json body = Json::object();
    body["srcText"] = s.src;
    body["transText"] = s.trans;
    return QByteArray::fromStdString(body.dump());
}

QString studyUrl(Standin &s, const QString &path)
{
    return QStringLiteral("%1://%2/penstudyfile?name=%3")
        .arg(s.scheme(), s.host(), QString::fromLatin1(QUrl::toPercentEncoding(path)));
}

// The study files, made on first use: 130 records a good half hour apart over some days, newest first; every fifth
// record is a voice note ("mp3") whose text comes in a "txt" file of the same name, the others carry their text
// themselves ("json").
Json &studyTable(Standin &s)
{
    if (!s.state.value("penStudySeeded", false)) {
        s.state["penStudySeeded"] = true;
        Json &t = s.table("penstudy");
        for (int i = 0; i < 130; ++i) {
            const qint64 n = 1000000 + qint64(i) * 2500;
            const QString stamp = QStringLiteral("%1%2").arg(n).arg(10000 + (i * 7919) % 90000);
            const QString stem = QStringLiteral("study/%1-%2").arg(stamp).arg(3 + i % 9);
            const bool voice = i % 5 == 3;
            const QList<QString> names =
                voice ? QList<QString>{stem + QStringLiteral(".mp3"), stem + QStringLiteral(".txt")}
                      : QList<QString>{stem + QStringLiteral(".json")};
            for (const QString &file : names) {
                Json row = Json::object();
                row["devid"] = kPenId;
                row["file"] = file.toStdString();
                row["body"] = file.endsWith(QLatin1String(".mp3")) ? std::string() : studyBody(i).toStdString();
                t.push_back(row);
            }
        }
    }
    return s.table("penstudy");
}

// ---- pen chat --------------------------------------------------------------------------------------------------

// A sent file's address: "/penchatfile/<id>/<name>" with a signed query, so that no two files share a path.
QString chatFileUrl(Standin &s, qint64 id, const QString &name)
{
    return storageAddress(QStringLiteral("%1://%2").arg(s.scheme(), s.host()), QStringLiteral("/penchatfile/"),
                          QString::number(id) + QLatin1Char('/') + name);
}

// The conversation in the order it was held (oldest first), seeded with the three kinds of message.
Json &chatTable(Standin &s)
{
    if (!s.state.value("penChatSeeded", false)) {
        s.state["penChatSeeded"] = true;
        Json &t = s.table("penchat");
        const QString base = QStringLiteral("%1://%2").arg(s.scheme(), s.host());
        const QString voice =
            storageAddress(base, QStringLiteral("/audiofile/"), QStringLiteral("860000000000001/rec/1003600-1.mp3"));
        const struct
        {
            const char *src;
            QString content;
            const char *type;
        } seeds[] = {
            {kPenId, QStringLiteral("你好！我是你的词典笔，扫描的单词都会发到这里。"), "TEXT"},
            {"APP", QStringLiteral("今天学了哪些单词？"), "TEXT"},
            {kPenId, QStringLiteral("今天扫描了 12 个单词，最难的是 serendipity。这是扫描的那一页："), "TEXT"},
            {kPenId, base + QStringLiteral("/img/pen/scanned-page.png"), "IMAGE"},
            {kPenId, voice, "AUDIO"},
            {"APP", voice, "AUDIO"},
            {"APP", QStringLiteral("明天继续复习，晚安！"), "TEXT"},
        };
        for (const auto &m : seeds)
            t.push_back(Json::object({{"devid", kPenId},
                                      {"src_dev", m.src},
                                      {"content", m.content.toStdString()},
                                      {"content_type", m.type}}));
    }
    return s.table("penchat");
}

QString htmlEscaped(const QString &text)
{
    return text.toHtmlEscaped();
}

// The location page: the pen's trajectory as a drawn line on a plain grid, its last position marked.
QByteArray mapPage(const QString &devid)
{
    return QStringLiteral(
               "<!DOCTYPE html><html><head><meta charset='utf-8'><title>map</title>"
               "<style>html,body{margin:0;height:100%;background:#10161f;color:#e8eef5;font-family:sans-serif}"
               "svg{display:block;width:100%;height:100%}</style></head><body>"
               "<svg viewBox='0 0 800 500' preserveAspectRatio='xMidYMid meet'>"
               "<defs><pattern id='g' width='40' height='40' patternUnits='userSpaceOnUse'>"
               "<path d='M40 0H0V40' fill='none' stroke='#24303f' stroke-width='1'/></pattern></defs>"
               "<rect width='800' height='500' fill='url(#g)'/>"
               "<path d='M90 420 C200 380 230 300 330 290 S470 180 560 200 S660 130 700 90' fill='none' "
               "stroke='#4fc3f7' stroke-width='5' stroke-linecap='round' stroke-dasharray='12 8'/>"
               "<circle cx='90' cy='420' r='8' fill='#81c784'/>"
               "<circle cx='700' cy='90' r='14' fill='#ef5350' stroke='#fff' stroke-width='3'/>"
               "<text x='24' y='40' font-size='22' fill='#e8eef5'>%1</text>"
               "<text x='24' y='70' font-size='15' fill='#9fb3c8'>%2</text>"
               "</svg></body></html>")
        .arg(htmlEscaped(QStringLiteral("词典笔 ") + devid), QStringLiteral("定位和轨迹 · 最近 24 小时"))
        .toUtf8();
}

void registerPenRoutes(Standin &s)
{
    // the pen chat, newest first; with last=true only the newest message
    s.route("GET", QStringLiteral("/getmicrochat"), [&s](const HttpRequest &req, Responder r) {
        if (!s.requireToken(req, r))
            return;
        const std::string devid = req.param(QStringLiteral("devid")).toStdString();
        Json list = Json::array();
        const Json &all = chatTable(s);
        for (auto it = all.rbegin(); it != all.rend(); ++it)
            if (it->value("devid", "") == devid)
                list.push_back(Json::object({{"src_dev", (*it)["src_dev"]},
                                             {"content", (*it)["content"]},
                                             {"content_type", (*it)["content_type"]}}));
        if (req.param(QStringLiteral("last")) == QLatin1String("true") && list.size() > 1)
            list = Json::array({list.front()});
        Json body = Json::object();
        body["messages"] = list;
        Standin::sendOk(r, body);
    });
    // the pen-chat sends answer with the plain text "success"; the form carries the token. A voice or picture file
    // is kept and listed by the address it is served from.
    for (const char *path : {"/sendText", "/sendAudio", "/sendImage"}) {
        const QString p = QString::fromLatin1(path);
        s.route("POST", p, [&s, p](const HttpRequest &req, Responder r) {
            QString token, target, content;
            QByteArray data;
            bool file = false;
            for (const MultipartPart &part : parseMultipart(req.body, req.header("content-type"))) {
                if (part.name == QLatin1String("token"))
                    token = QString::fromUtf8(part.data);
                else if (part.name == QLatin1String("targetimei"))
                    target = QString::fromUtf8(part.data);
                else if (part.name == QLatin1String("content")) {
                    file = !part.filename.isEmpty();
                    content = file ? part.filename : QString::fromUtf8(part.data);
                    data = part.data;
                }
            }
            if (s.tokenKind(token).isEmpty()) {
                Standin::sendError(r, 401, QStringLiteral("invalid token"));
                return;
            }
            const char *type = p == QLatin1String("/sendText")    ? "TEXT"
                               : p == QLatin1String("/sendAudio") ? "AUDIO"
                                                                  : "IMAGE";
            if (file) {
                const qint64 id = s.nextId("penChatFile");
                s.state["penChatFiles"][std::to_string(id)] =
                    Json::object({{"name", content.toStdString()}, {"data", data.toBase64().toStdString()}});
                content = chatFileUrl(s, id,
                                      QUuid::createUuid().toString(QUuid::WithoutBraces) + QLatin1Char('.') +
                                          QFileInfo(content).suffix());
            }
            chatTable(s).push_back(Json::object({{"devid", target.toStdString()},
                                                 {"src_dev", "APP"},
                                                 {"content", content.toStdString()},
                                                 {"content_type", type}}));
            r->send(200, "text/plain; charset=utf-8", "success");
        });
    }
    // a sent file by its address "/penchatfile/<id>/<name>" (or the older "/penchatfile?id=<id>")
    const auto chatFile = [&s](const std::string &id, Responder r) {
        const Json &files = s.state.contains("penChatFiles") ? s.state["penChatFiles"] : Json::object();
        if (!files.contains(id)) {
            r->send(404, "text/plain", "no such file");
            return;
        }
        const QString name = QString::fromStdString(files[id].value("name", ""));
        const QByteArray mime =
            name.endsWith(QLatin1String(".mp3"), Qt::CaseInsensitive) ? "audio/mpeg" : "application/octet-stream";
        s.sendFile(r, mime, QByteArray::fromBase64(QByteArray::fromStdString(files[id].value("data", ""))));
    };
    s.route("GET", QStringLiteral("/penchatfile"), [chatFile](const HttpRequest &req, Responder r) {
        chatFile(req.param(QStringLiteral("id")).toStdString(), r);
    });
    s.routePrefix("GET", QStringLiteral("/penchatfile/"), [chatFile](const HttpRequest &req, Responder r) {
        chatFile(storagePath(req.path, QStringLiteral("/penchatfile/")).section(QLatin1Char('/'), 0, 0).toStdString(),
                 r);
    });
    // a study file's content; a voice note has none of its own here
    s.route("GET", QStringLiteral("/penstudyfile"), [&s](const HttpRequest &req, Responder r) {
        const QString name = req.param(QStringLiteral("name"));
        for (const Json &row : studyTable(s)) {
            const QString path = QString::fromStdString(row.value("devid", "") + "/" + row.value("file", ""));
            if (path != name)
                continue;
            const std::string body = row.value("body", "");
            // a hostile service: every study file padded to this many bytes after its texts
            const qint64 pad = s.state.value("penStudyPadBytes", qint64(0));
            if (body.empty())
                r->send(404, "text/plain", "no text");
            else if (pad > 0 && body.back() == '}')
                s.pumpReply(r, "application/json",
                            QByteArray::fromStdString(body.substr(0, body.size() - 1)) + ",\"pad\":\"", pad, true);
            else
                r->send(200, "application/json", QByteArray::fromStdString(body));
            return;
        }
        r->send(404, "text/plain", "no such file");
    });
    // the map page of the pen's location, for a valid token only
    s.route("GET", QStringLiteral("/map.html"), [&s](const HttpRequest &req, Responder r) {
        if (!s.tokenValid(req)) {
            r->send(401, "text/html; charset=utf-8",
                    "<!DOCTYPE html><html><body><h1>401</h1><p>invalid token</p></body></html>");
            return;
        }
        r->send(200, "text/html; charset=utf-8", mapPage(req.param(QStringLiteral("devid"))));
    });
}

} // namespace

QList<PenStudyEntry> penStudyFiles(Standin &s, const QString &devid)
{
    QList<PenStudyEntry> out;
    const std::string id = devid.toStdString();
    for (const Json &row : studyTable(s)) {
        if (row.value("devid", "") != id)
            continue;
        const QString path = QString::fromStdString(id + "/" + row.value("file", ""));
        Json e = Json::object();
        e["file"] = row["file"];
        e["url"] = studyUrl(s, path).toStdString();
        e["size"] = row.value("body", "").size();
        out << PenStudyEntry{path, e};
    }
    return out;
}

bool removePenStudyFile(Standin &s, const QString &path)
{
    Json &t = studyTable(s);
    for (auto it = t.begin(); it != t.end(); ++it)
        if (QString::fromStdString(it->value("devid", "") + "/" + it->value("file", "")) == path) {
            t.erase(it);
            return true;
        }
    return false;
}

Json penFlowCatalogue()
{
    // "word-notes" stands in three categories, under a title of each
    return Json::parse(R"([{"name":"总结","flows":[{"flow":"study-summary","title":"学习总结"},)"
                       R"({"flow":"word-notes","title":"单词笔记"}]},)"
                       R"({"name":"商务","flows":[{"flow":"business-mail","title":"商务邮件"}]},)"
                       R"({"name":"学习","flows":[{"flow":"word-notes","title":"生词本"},)"
                       R"({"flow":"grammar","title":"语法讲解"}]},)"
                       R"({"name":"生活","flows":[{"flow":"word-notes","title":"词汇卡片"}]}])");
}

STANDIN_ROUTES(registerPenRoutes);
