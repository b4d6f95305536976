// Bot conversation routes of the stand-in: the streamed bot call with tool-call lines, attachment uploads and the
// files they make, and clearing the conversation.
//
// The answer of "/bot" can be scripted by a test: state["bot"]["script"] is a list of line objects sent in place of
// the default answer (the text "{{audio}}" inside a `msg` becomes the address of the stand-in's demo audio file).
#include "standin.h"
#include "tone.h"

#include <QUuid>
#include <QtEndian>
#include <cmath>

namespace {

// state["bot"]: the conversation's own values (an object).
Json &botState(Standin &s)
{
    if (!s.state.contains("bot") || !s.state["bot"].is_object())
        s.state["bot"] = Json::object();
    return s.state["bot"];
}

QString baseUrl(Standin &s)
{
    return s.scheme() + QStringLiteral("://") + s.host();
}

QByteArray line(int code, const QString &msg)
{
    Json j = Json::object();
    j["code"] = code;
    j["msg"] = msg.toStdString();
    return Standin::line(j);
}

QString audioUrl(Standin &s)
{
    return baseUrl(s) + QStringLiteral("/botfile/demo-answer.wav");
}

// The default answer: a tool call that starts and finishes, then the answer growing (each code-1 line carries the
// whole answer so far) to a paragraph with an HTML run and an audio element, then the end line.
QList<QByteArray> defaultAnswer(Standin &s, const Json &body)
{
    const QString prompt = QString::fromStdString(body.value("prompt", std::string()));
    const auto files = body.contains("files") && body["files"].is_array() ? body["files"].size() : 0;
    QString first = QStringLiteral("收到：") + prompt;
    if (files > 0)
        first += QStringLiteral("（%1 个附件）").arg(files);
    const QString html = first + QStringLiteral("\n\n这是 <strong>加粗</strong> 的 HTML 回答，"
                                                "<span>span 中的文字</span>沿用周围的样式。");
    const QString full = html + QStringLiteral("\n\n<audio src=\"") + audioUrl(s) + QStringLiteral("\">\n");
    return {line(2, QStringLiteral("web_search")),
            line(3, QStringLiteral("web_search")),
            line(1, first),
            line(1, html),
            line(1, full),
            line(0, QStringLiteral("success"))};
}

void serveFile(Standin &s, const QString &path, const QByteArray &bytes, const QByteArray &type)
{
    s.route("GET", path, [bytes, type](const HttpRequest &, Responder r) { r->send(200, type, bytes); });
}

QByteArray mimeOf(const QString &name)
{
    const QString ext = name.section(QLatin1Char('.'), -1).toLower();
    if (ext == QLatin1String("mp3"))
        return "audio/mpeg";
    if (ext == QLatin1String("wav"))
        return "audio/wav";
    if (ext == QLatin1String("m4a"))
        return "audio/mp4";
    if (ext == QLatin1String("ogg") || ext == QLatin1String("opus"))
        return "audio/ogg";
    if (ext == QLatin1String("png"))
        return "image/png";
    if (ext == QLatin1String("jpg") || ext == QLatin1String("jpeg"))
        return "image/jpeg";
    if (ext == QLatin1String("pdf"))
        return "application/pdf";
    return "application/octet-stream";
}

void registerBotRoutes(Standin &s)
{
    serveFile(s, QStringLiteral("/botfile/demo-answer.wav"), wavFile(tonePcm(16000, 1.0, 440.0, 0.3), 16000),
              "audio/wav");

    s.route("POST", QStringLiteral("/bot"), [&s](const HttpRequest &req, Responder r) {
        if (!s.requireToken(req, r))
            return;
        const Json body = Standin::parseBody(req);
        bool idOk = false;
        const qint64 botid = req.param(QStringLiteral("botid")).toLongLong(&idOk);
        if (!body.is_object() || !idOk || botid <= 0) {
            s.streamLines(r, {line(-1, QStringLiteral("bot not found"))});
            return;
        }
        Json &bot = botState(s);
        bot["calls"] = bot.value("calls", 0) + 1;
        if (bot.contains("script") && bot["script"].is_array()) {
            QList<QByteArray> lines;
            for (Json l : bot["script"]) {
                if (l.is_object() && l.contains("msg") && l["msg"].is_string()) {
                    QString m = QString::fromStdString(l["msg"].get<std::string>());
                    m.replace(QStringLiteral("{{audio}}"), audioUrl(s));
                    l["msg"] = m.toStdString();
                }
                lines << Standin::line(l);
            }
            s.streamLines(r, lines);
            return;
        }
        s.streamLines(r, defaultAnswer(s, body));
    });

    s.route("POST", QStringLiteral("/botuploadfile"), [&s](const HttpRequest &req, Responder r) {
        if (!s.requireToken(req, r))
            return;
        const QList<MultipartPart> parts = parseMultipart(req.body, req.header("content-type"));
        const MultipartPart *file = nullptr;
        for (const MultipartPart &p : parts)
            if (p.name == QLatin1String("file"))
                file = &p;
        if (!file || file->filename.isEmpty()) {
            Standin::sendError(r, 1, QStringLiteral("no file"));
            return;
        }
        // stored under a name of the stand-in's own: the client's file name never becomes a path here
        const QString ext = file->filename.section(QLatin1Char('.'), -1).toLower();
        const QString stored = QUuid::createUuid().toString(QUuid::WithoutBraces) +
                               (file->filename.contains(QLatin1Char('.')) ? QLatin1Char('.') + ext : QString());
        const QString path = QStringLiteral("/botfile/") + stored;
        serveFile(s, path, file->data, mimeOf(file->filename));
        Json entry = Json::object();
        entry["file_name"] = file->filename.toStdString();
        entry["file_path"] = path.toStdString();
        entry["size"] = file->data.size();
        Json &bot = botState(s);
        if (!bot.contains("files") || !bot["files"].is_array())
            bot["files"] = Json::array();
        bot["files"].push_back(entry);
        Json files = Json::object();
        files["file_name"] = file->filename.toStdString();
        files["file_path"] = path.toStdString();
        files["size"] = file->data.size();
        if (req.param(QStringLiteral("oss")) == QLatin1String("true"))
            files["ossname"] = (baseUrl(s) + path).toStdString();
        Json reply = Json::object();
        reply["files"] = files;
        Standin::sendOk(r, reply);
    });

    s.route("GET", QStringLiteral("/clearbotmessages"), [&s](const HttpRequest &req, Responder r) {
        if (!s.requireToken(req, r))
            return;
        Json &bot = botState(s);
        bot["cleared"] = bot.value("cleared", 0) + 1;
        Standin::sendOk(r);
    });
}

} // namespace

STANDIN_ROUTES(registerBotRoutes);
