// Device, recording, summary and dictionary-pen routes of the stand-in. Recordings come with generated audio (a
// short tone as 16 kHz mono WAV) and generated transcripts (paragraph lists with timed sentences).
#include "standin.h"
#include "tone.h"

#include <QtEndian>
#include <cmath>

namespace {

// Two seconds of a 440 Hz tone as a 16 kHz mono WAV file: every generated recording.
QByteArray generatedWav()
{
    return wavFile(tonePcm(16000, 2.0, 440.0, 8000.0 / 32767), 16000);
}

QByteArray generatedTranscript(qint64 n)
{
    Json paragraphs = Json::array();
    for (int p = 0; p < 2; ++p) {
        Json sentences = Json::array();
        QString text;
        for (int k = 0; k < 2; ++k) {
            const QString sentence = QStringLiteral("第%1段第%2句，录音 %3。").arg(p + 1).arg(k + 1).arg(n);
            Json sj = Json::object();
            sj["text"] = sentence.toStdString();
            sj["begin_time"] = k * 1000;
            sj["end_time"] = k * 1000 + 900;
            sj["spk"] = p;
            sentences.push_back(sj);
            text += sentence;
        }
        Json pj = Json::object();
        pj["text"] = text.toStdString();
        pj["sentences"] = sentences;
        paragraphs.push_back(pj);
    }
    return QByteArray::fromStdString(paragraphs.dump());
}

Json &devices(Standin &s)
{
    // state is an ordered map: mark first, then take the reference (an insertion moves the members)
    if (!s.state.value("devicesSeeded", false)) {
        s.state["devicesSeeded"] = true;
        Json &d = s.table("devices");
        // rows read by position: 2 name, 3 id, 4 key, 6 type
        d.push_back(Json::array({1, 7, "我的录音笔", "860000000000001", "key-0001", "", "KVD"}));
        d.push_back(Json::array({2, 7, "词典笔", "860000000000002", "key-0002", "", "SPOTTING"}));
    }
    return s.table("devices");
}

// The stored files: recordings of the first pen and of the app, each with a transcript.
Json &files(Standin &s)
{
    if (!s.state.value("filesSeeded", false)) {
        s.state["filesSeeded"] = true;
        Json &f = s.table("files");
        const char *owners[] = {"860000000000001", "APP"};
        qint64 n = 900000;
        for (const char *owner : owners) {
            for (int i = 0; i < 3; ++i, n += 86400) {
                for (const char *ext : {"mp3", "txt"}) {
                    const QString name = QStringLiteral("%1.%2").arg(n).arg(QLatin1String(ext));
                    Json e = Json::object();
                    e["file"] = QStringLiteral("%1/rec/%2").arg(QLatin1String(owner), name).toStdString();
                    e["name"] = name.toStdString();
                    e["size"] = QLatin1String(ext) == QLatin1String("mp3") ? generatedWav().size()
                                                                           : generatedTranscript(n).size();
                    f.push_back(e);
                }
            }
        }
    }
    return s.table("files");
}

void registerDeviceRoutes(Standin &s)
{
    s.route("GET", QStringLiteral("/getdevices"), [&s](const HttpRequest &req, Responder r) {
        if (!s.requireToken(req, r))
            return;
        Json body = Json::object();
        body["devices"] = devices(s);
        Standin::sendOk(r, body);
    });
    s.route("GET", QStringLiteral("/checkdevicestatus"), [&s](const HttpRequest &req, Responder r) {
        if (!s.requireToken(req, r))
            return;
        const std::string id = req.param(QStringLiteral("devid")).toStdString();
        for (const Json &row : devices(s))
            if (row.size() > 3 && row[3] == id) {
                Json state = Json::object();
                state["status"] = row[6] == "KVD" ? "online" : "offline";
                state["battery"] = "87";
                Json body = Json::object();
                body["msg"] = state;
                Standin::sendOk(r, body);
                return;
            }
        Standin::sendError(r, 1, QStringLiteral("no such device"));
    });
    s.route("GET", QStringLiteral("/adddevice"), [&s](const HttpRequest &req, Responder r) {
        if (!s.requireToken(req, r))
            return;
        const QString id = req.param(QStringLiteral("devid"));
        if (id.size() != 15) {
            Standin::sendError(r, 1, QStringLiteral("设备号无效"));
            return;
        }
        for (Json &row : devices(s))
            if (row[3] == id.toStdString()) {
                row[2] = req.param(QStringLiteral("devdesc")).toStdString();
                Standin::sendOk(r);
                return;
            }
        const qint64 rowId = s.nextId("device", 3);
        devices(s).push_back(
            Json::array({rowId, 7, req.param(QStringLiteral("devdesc")).toStdString(), id.toStdString(), "key-new", "",
                         req.param(QStringLiteral("devtype")).toStdString()}));
        Standin::sendOk(r);
    });
    s.route("GET", QStringLiteral("/deldevice"), [&s](const HttpRequest &req, Responder r) {
        if (!s.requireToken(req, r))
            return;
        Json &d = devices(s);
        for (auto it = d.begin(); it != d.end(); ++it)
            if ((*it)[3] == req.param(QStringLiteral("devid")).toStdString()) {
                d.erase(it);
                Standin::sendOk(r);
                return;
            }
        Standin::sendError(r, 1, QStringLiteral("设备不存在"));
    });
    s.route("GET", QStringLiteral("/checkfota"), [&s](const HttpRequest &req, Responder r) {
        if (!s.requireToken(req, r))
            return;
        if (req.param(QStringLiteral("devtype")) == QLatin1String("KVD")) {
            Json body = Json::object();
            body["data"] = "fota/KVD/v2.1.0.bin";
            Standin::sendOk(r, body);
        } else {
            Standin::sendError(r, 1, QStringLiteral("no update"));
        }
    });
    s.route("GET", QStringLiteral("/devfotarequest"), [&s](const HttpRequest &req, Responder r) {
        if (!s.requireToken(req, r))
            return;
        if (req.param(QStringLiteral("otapath")).isEmpty())
            Standin::sendError(r, 1, QStringLiteral("no firmware"));
        else
            Standin::sendOk(r);
    });
    s.route("GET", QStringLiteral("/getdevflow"), [&s](const HttpRequest &req, Responder r) {
        if (!s.requireToken(req, r))
            return;
        Json body = Json::object();
        body["data"] = Json::parse(R"([{"name":"会议","flows":[{"flow":"meeting-summary","title":"会议纪要"},)"
                                   R"({"flow":"todo-list","title":"待办事项"}]},)"
                                   R"({"name":"学习","flows":[{"flow":"study-notes","title":"学习笔记"}]}])");
        Standin::sendOk(r, body);
    });
    s.route("GET", QStringLiteral("/getdevrecordex"), [&s](const HttpRequest &req, Responder r) {
        if (!s.requireToken(req, r))
            return;
        const QString devid = req.param(QStringLiteral("devid"));
        const QString start = req.param(QStringLiteral("startfile"));
        const int count = req.param(QStringLiteral("filecount"), QStringLiteral("100")).toInt();
        const QString base = QStringLiteral("%1://%2/audiofile?name=").arg(s.scheme(), s.host());
        Json list = Json::array();
        bool past = start.isEmpty();
        for (const Json &f : files(s)) {
            const QString file = QString::fromStdString(f["file"].get<std::string>());
            if (!devid.isEmpty() && !file.startsWith(devid + QLatin1Char('/')))
                continue;
            if (!past) {
                past = file == start;
                continue;
            }
            if (list.size() >= static_cast<size_t>(count))
                break;
            Json e = Json::object();
            e["file"] = f["file"];
            e["url"] = (base + QString::fromStdString(f["name"].get<std::string>())).toStdString();
            e["size"] = f["size"];
            list.push_back(e);
        }
        Json body = Json::object();
        body["list"] = list;
        Standin::sendOk(r, body);
    });
    // the generated content of a stored file: audio for recordings, a transcript for txt
    s.route("GET", QStringLiteral("/audiofile"), [](const HttpRequest &req, Responder r) {
        const QString name = req.param(QStringLiteral("name"));
        if (name.endsWith(QLatin1String(".txt")))
            r->send(200, "text/plain; charset=utf-8",
                    generatedTranscript(name.section(QLatin1Char('.'), 0, 0).toLongLong()));
        else if (name.endsWith(QLatin1String(".mp3")) || name.endsWith(QLatin1String(".wav")))
            r->send(200, "audio/wav", generatedWav());
        else
            r->send(404, "text/plain", "no such file");
    });
    // transcription: the first request submits a task (code 0), later ones hand back the transcript (code 1)
    s.route("GET", QStringLiteral("/recognitionaudiofile"), [&s](const HttpRequest &req, Responder r) {
        if (!s.requireToken(req, r))
            return;
        const std::string name = req.param(QStringLiteral("filename")).toStdString();
        Json &submitted = s.table("transcribing");
        const bool recover = req.param(QStringLiteral("recover")) == QLatin1String("true");
        bool known = false;
        for (const Json &n : submitted)
            known = known || n == name;
        if (!known || recover) {
            if (!known)
                submitted.push_back(name);
            Standin::sendOk(r);
            return;
        }
        Json body = Json::object();
        body["code"] = 1;
        body["msg"] = generatedTranscript(7).toStdString();
        Standin::sendJson(r, body);
    });
    s.route("POST", QStringLiteral("/deleteaudiofiles"), [&s](const HttpRequest &req, Responder r) {
        if (!s.requireToken(req, r))
            return;
        const Json names = Standin::parseBody(req);
        if (!names.is_array()) {
            Standin::sendError(r, 1, QStringLiteral("bad list"));
            return;
        }
        Json &f = files(s);
        for (const Json &name : names)
            for (auto it = f.begin(); it != f.end(); ++it)
                if ((*it)["file"] == name) {
                    f.erase(it);
                    break;
                }
        Standin::sendOk(r);
    });
    s.route("POST", QStringLiteral("/setaudiofiletitle"), [&s](const HttpRequest &req, Responder r) {
        if (!s.requireToken(req, r))
            return;
        const Json body = Standin::parseBody(req);
        if (!body.is_object() || !body.contains("audiofilename")) {
            Standin::sendError(r, 1, QStringLiteral("bad request"));
            return;
        }
        s.state["titles"][body["audiofilename"].get<std::string>()] = body.value("title", "");
        Standin::sendOk(r);
    });
    // a streamed summary or translation: code-1 pieces of data, then code 0; the result is kept
    s.route("POST", QStringLiteral("/summary"), [&s](const HttpRequest &req, Responder r) {
        if (!s.requireToken(req, r))
            return;
        const Json body = Standin::parseBody(req);
        if (!body.is_object()) {
            s.streamLines(r, {Standin::line(Json::parse(R"({"code":-1,"msg":"bad request"})"))});
            return;
        }
        const std::string flow = body.value("flowname", "");
        const bool translate = flow == "translate";
        const QString text =
            translate ? QStringLiteral("Translation (%1): ").arg(QString::fromStdString(body.value("lang", ""))) +
                            QString::fromStdString(body.value("texttosummary", "")).left(60)
                      : QStringLiteral("## 摘要\n\n- 要点一：%1\n- 要点二：演示内容。\n")
                            .arg(QString::fromStdString(body.value("texttosummary", "")).left(30));
        QList<QByteArray> lines;
        for (qsizetype i = 0; i < text.size(); i += 5) {
            Json l = Json::object();
            l["code"] = 1;
            l["data"] = text.mid(i, 5).toStdString();
            lines << Standin::line(l);
        }
        lines << Standin::line(Json::parse(R"({"code":0})"));
        const std::string key =
            body.value("audiofilename", "") + "|" + (translate ? body.value("summaryname", "") : flow);
        Json &saved = s.state["summaries"][key];
        if (!saved.is_object())
            saved = Json::object({{"summary", ""}, {"translate", ""}});
        const bool fresh = body.value("recover", "true") == "true";
        std::string &slot = saved[translate ? "translate" : "summary"].get_ref<std::string &>();
        slot = (fresh ? std::string() : slot) + text.toStdString();
        s.streamLines(r, lines);
    });
    s.route("POST", QStringLiteral("/getallsummary"), [&s](const HttpRequest &req, Responder r) {
        if (!s.requireToken(req, r))
            return;
        const Json body = Standin::parseBody(req);
        const std::string prefix = (body.is_object() ? body.value("audiofilename", "") : std::string()) + "|";
        Json list = Json::array();
        const Json &all = s.state.contains("summaries") ? s.state["summaries"] : Json::object();
        for (auto it = all.begin(); it != all.end(); ++it)
            if (it.key().rfind(prefix, 0) == 0) {
                Json rec = Json::object();
                const std::string flow = it.key().substr(prefix.size());
                rec["flow"] = Json::object({{"flow", flow}, {"title", flow}});
                rec["summary"] = it.value()["summary"];
                rec["translate"] = it.value()["translate"];
                list.push_back(rec);
            }
        Json reply = Json::object();
        reply["data"] = list;
        Standin::sendOk(r, reply);
    });
    for (const char *path : {"/getsummary", "/gettranslate", "/deletesummary"}) {
        const QString p = QString::fromLatin1(path);
        s.route("POST", p, [&s, p](const HttpRequest &req, Responder r) {
            if (!s.requireToken(req, r))
                return;
            const Json body = Standin::parseBody(req);
            if (!body.is_object()) {
                Standin::sendError(r, 1, QStringLiteral("bad request"));
                return;
            }
            const std::string key = body.value("audiofilename", "") + "|" + body.value("flowname", "");
            Json &all = s.state["summaries"];
            if (!all.is_object() || !all.contains(key)) {
                Standin::sendError(r, 1, QStringLiteral("没有找到摘要"));
                return;
            }
            if (p == QLatin1String("/deletesummary")) {
                all.erase(key);
                Standin::sendOk(r);
                return;
            }
            Json reply = Json::object();
            reply["filecontent"] = all[key][p == QLatin1String("/getsummary") ? "summary" : "translate"];
            Standin::sendOk(r, reply);
        });
    }
    s.route("GET", QStringLiteral("/getmicrochat"), [&s](const HttpRequest &req, Responder r) {
        if (!s.requireToken(req, r))
            return;
        Json list = Json::array();
        for (const Json &m : s.table("penchat"))
            if (m.value("devid", "") == req.param(QStringLiteral("devid")).toStdString())
                list.push_back(Json::object(
                    {{"src_dev", m["src_dev"]}, {"content", m["content"]}, {"content_type", m["content_type"]}}));
        if (req.param(QStringLiteral("last")) == QLatin1String("true") && list.size() > 1)
            list = Json::array({list.back()});
        Json body = Json::object();
        body["messages"] = list;
        Standin::sendOk(r, body);
    });
    // the pen-chat sends answer with the plain text "success"; the form carries the token
    for (const char *path : {"/sendText", "/sendAudio", "/sendImage"}) {
        const QString p = QString::fromLatin1(path);
        s.route("POST", p, [&s, p](const HttpRequest &req, Responder r) {
            QString token, target, content;
            QByteArray data;
            for (const MultipartPart &part : parseMultipart(req.body, req.header("content-type"))) {
                if (part.name == QLatin1String("token"))
                    token = QString::fromUtf8(part.data);
                else if (part.name == QLatin1String("targetimei"))
                    target = QString::fromUtf8(part.data);
                else if (part.name == QLatin1String("content"))
                    content = part.filename.isEmpty() ? QString::fromUtf8(part.data) : part.filename;
            }
            if (s.tokenKind(token).isEmpty()) {
                Standin::sendError(r, 401, QStringLiteral("invalid token"));
                return;
            }
            const char *type = p == QLatin1String("/sendText")    ? "TEXT"
                               : p == QLatin1String("/sendAudio") ? "AUDIO"
                                                                  : "IMAGE";
            s.table("penchat").push_back(Json::object({{"devid", target.toStdString()},
                                                       {"src_dev", "APP"},
                                                       {"content", content.toStdString()},
                                                       {"content_type", type}}));
            r->send(200, "text/plain; charset=utf-8", "success");
        });
    }
}

} // namespace

STANDIN_ROUTES(registerDeviceRoutes);
