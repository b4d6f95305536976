// AI Flow routes of the stand-in: flows and their runs (with the streamed debug run), component definitions,
// models, bots, API plugins and knowledge bases, all in memory.
#include "aiflow_components.h"
#include "standin.h"

#include <QUuid>

namespace {

std::string str(const QString &s)
{
    return s.toStdString();
}

// Reads a field as text whether it came as a string or as an integer, so {"id":7} gives "7". A
// missing key, null, a boolean, a fraction or a nested value gives an empty string, which callers
// treat as "not given".
QString qstr(const Json &j, const char *key)
{
    auto it = j.find(key);
    if (it == j.end())
        return {};
    if (it->is_string())
        return QString::fromStdString(it->get<std::string>());
    if (it->is_number_integer())
        return QString::number(it->get<qint64>());
    return {};
}

// A flow's diagram document: its input component linked to its output component, each with one parameter.
std::string flowDocument(const char *inputKey, const char *outputKey)
{
    // The parameter's name is itself the record's key, with a blank value: "text" gives
    // [{"text":"","description":"输入","datatype":"string"}]. A parameter must therefore not be
    // called "description" or "datatype", since the later assignments would overwrite it.
    const auto parameter = [](const char *key, const char *description) {
        Json record = Json::object();
        record[key] = "";
        record["description"] = description;
        record["datatype"] = "string";
        return Json::array({record});
    };
    Json in = Json::object();
    in["title"] = "流程输入";
    in["type"] = "FLOWINPUT";
    in["name"] = "FLOWINPUT1";
    in["properties"]["Parameter"] = {{"title", "输入参数"}, {"type", "object"}, {"value", parameter(inputKey, "输入")}};
    in["properties"]["method"] = {
        {"title", "请求方式"}, {"type", "string"}, {"dict", Json::array({"POST", "GET"})}, {"value", "POST"}};
    // The input component has no input ports and the output component no output ports, so the one
    // link runs from the first to the second. MapOutput here and MapInput below name the property,
    // "Parameter", that holds the values handed over.
    in["InputPorts"] = Json::array();
    in["OutputPorts"] = Json::array({"ALL"});
    in["MapInput"] = "";
    in["MapOutput"] = "Parameter";
    in["multiinput"] = false;
    in["multioutput"] = true;
    // Maps the input's parameter to the output's, for instance "text" to "result", so both keys
    // must be the ones used in the two "Parameter" properties.
    in["OutputMapValue"] = Json::array({Json{{inputKey, outputKey}}});
    Json out = Json::object();
    out["title"] = "流程输出";
    out["type"] = "FLOWOUTPUT";
    out["name"] = "FLOWOUTPUT2";
    out["properties"]["Parameter"] = {
        {"title", "输出参数"}, {"type", "object"}, {"value", parameter(outputKey, "输出")}};
    out["InputPorts"] = Json::array({"ALL"});
    out["OutputPorts"] = Json::array();
    out["MapInput"] = "Parameter";
    out["MapOutput"] = "";
    out["multiinput"] = false;
    out["multioutput"] = false;
    out["OutputMapValue"] = Json::array();

    // handles: 2 the right centre, 3 the left centre
    Json first = diagramElement("flow-input", 200.0, "0", Json::array({2}), in);
    Json second = diagramElement("flow-output", 900.0, "1", Json::array({3}), out);
    // The link is recorded at both ends, "next" on the input and "prev" on the output. Each holds
    // the id of the other element, so these ids have to match the ones given to diagramElement
    // above.
    first["next"].push_back(diagramLink("flow-output"));
    second["prev"].push_back(diagramLink("flow-input"));
    Json doc = Json::object();
    doc["elements"] = Json::array({first, second});
    doc["arrowStyle"] = 0;
    // Returned as text, because a flow row keeps its "content" as a JSON string and not as a
    // nested object; /updateflow stores the client's document in the same field.
    return doc.dump(2);
}

// Builds a complete flow row around the plain text-to-result document. seed() replaces that
// document for the first flow, and /updateflow passes blank texts and then writes the client's
// values over them, so a new row still has the id and createtime set here.
Json flow(qint64 id, const char *name, const char *callid, const char *alias, const char *type, const char *desc)
{
    Json f = Json::object();
    f["id"] = id;
    f["name"] = name;
    f["callid"] = callid;
    f["content"] = flowDocument("text", "result");
    f["alias"] = alias;
    f["type"] = type;
    f["description"] = desc;
    f["createtime"] = "2026-11-02 09:30:00"; // a key the client does not keep
    return f;
}

// The full set of bot fields with neutral values; seed() then overwrites the ones that make each
// bot different. The switches are the numbers 0 and 1, not booleans. Bots saved through /updatebot
// do not pass through here and hold what the client sent.
Json bot(qint64 id, const char *name, const char *type)
{
    Json b = Json::object();
    b["id"] = id;
    b["name"] = name;
    b["description"] = "";
    b["instructions"] = "";
    b["starters"] = " ";
    b["starterlist"] = Json::array();
    b["suggestions"] = 0;
    b["files"] = Json::array();
    b["knowledge"] = 0;
    b["websearching"] = 0;
    b["codeinterpreter"] = 0;
    b["actions"] = Json::array();
    b["type"] = type;
    b["logo"] = "img/bot.png";
    return b;
}

// "input", "output" and "headers" are JSON written as text, so a reader has to parse them a second
// time; "[]" stands for an empty list.
Json plugin(qint64 id, const char *name, const char *modelName, const char *type, const char *description)
{
    Json p = Json::object();
    p["id"] = id;
    p["name_of_human"] = name;
    p["name_of_model"] = modelName;
    p["description"] = description;
    p["url"] = "https://example.invalid/api";
    p["method"] = "GET";
    p["input"] = R"([{"city":"","description":"town","datatype":"string"}])";
    p["output"] = "[]";
    p["headers"] = "[]";
    p["type"] = type;
    return p;
}

// Fills the tables once. The "flows" key decides for all of them: a state prepared with its own
// flows gets no seeded bots, plugins or knowledge bases either.
void seed(Standin &s)
{
    if (s.state.contains("flows"))
        return;
    Json &flows = s.table("flows");
    flows.push_back(flow(1, "会议纪要", "6f1c2a4e-0d5b-4c61-9a57-1f6e2d9b3c01", "minutes", "", "会议录音生成纪要"));
    flows.back()["content"] = minutesFlowDocument();
    flows.push_back(flow(2, "翻译助手", "2b7d9e10-5a3c-4f8e-8c21-7a4b6e5d1c02", "translate", "PUBLISHED", ""));
    flows.push_back(flow(3, "模板：摘要", "9c3e5f7a-1b2d-4e6f-8a9b-0c1d2e3f4a03", "tpl-summary", "SHARED", "模板"));
    // One past the last seeded id: flows 1 to 3, counter 4. A flow added above needs this raised
    // with it, or new ids could meet seeded ones; the same holds for the other counters below.
    s.state["_counters"]["flow"] = 4;
    Json &bots = s.table("bots");
    // The bots cover the different types, an empty one, "SHARED" and "PUBLISHED", so that the own
    // list and the public list of /botlist differ.
    bots.push_back(bot(1, "客服助手", ""));
    bots.back()["description"] = "回答产品与售后问题，语气亲切，先确认型号再给出步骤。";
    bots.push_back(bot(2, "公共百科", "SHARED"));
    bots.back()["description"] = "人人可用的百科问答：历史、地理、科学常识，回答附上出处。";
    bots.back()["starters"] = "你好，我是公共百科，想了解什么？";
    bots.back()["starterlist"] = Json::parse(R"([{"startertext":"长城有多长？"},{"startertext":"光速是多少？"}])");
    bots.back()["suggestions"] = 1;
    bots.back()["websearching"] = 1;
    bots.push_back(bot(3, "会议助手", "PUBLISHED"));
    bots.back()["description"] = "把会议录音的转写整理成纪要：议题、结论和待办，待办注明负责人和时间。";
    bots.back()["instructions"] = "你是一名会议秘书。";
    bots.back()["actions"] = Json::parse(R"([{"plugin_id":1,"name":"天气查询","type":"plugin"}])");
    s.state["_counters"]["bot"] = 4;
    Json &plugins = s.table("plugins");
    plugins.push_back(plugin(1, "天气查询", "weather", "", "按城市查询当天的天气和气温"));
    plugins.push_back(plugin(2, "系统时间", "clock", "SHARED", "返回服务端的当前日期和时间"));
    plugins.push_back(plugin(3, "汇率换算", "exchange", "PUBLISHED", "按当日汇率把金额换算成另一种货币"));
    s.state["_counters"]["plugin"] = 4;
    Json &qa = s.table("qa");
    Json kb = Json::object();
    kb["id"] = 1;
    kb["qatitle"] = "产品手册";
    // Kept as a real array here; /qalist turns it into text for its reply, while /qafilelist and
    // /qaquery walk through it name by name.
    kb["files"] = Json::array({"manual.pdf", "faq.docx"});
    qa.push_back(kb);
    s.state["_counters"]["qa"] = 2;
}

// Needs the exact text "SHARED"; an absent parameter or another value asks for the other kind.
bool isShared(const HttpRequest &req, const char *name)
{
    return req.param(QString::fromLatin1(name)) == QLatin1String("SHARED");
}

// The rows of a table of the requested kind: "SHARED" rows, or every other row.
Json rowsOfKind(const Json &table, bool shared)
{
    // A row without a "type" counts as not shared. With the seeded flows, shared = true gives flow
    // 3, and false gives flows 1 and 2, the "PUBLISHED" one included. The rows are copied, so
    // changing the result leaves the table alone.
    Json out = Json::array();
    for (const Json &row : table)
        if ((row.value("type", std::string()) == "SHARED") == shared)
            out.push_back(row);
    return out;
}

// Returns the first match, or null. The pointer leads into the table's own storage, so a push_back
// or erase on that table can make it dangle. The comparison is by JSON type as well: the number 1
// does not equal the text "1", which is why callers turn an id from the query into an integer
// first.
Json *findBy(Json &table, const char *key, const Json &value)
{
    for (Json &row : table)
        if (row.contains(key) && row[key] == value)
            return &row;
    return nullptr;
}

// Removes the first match and no further ones. It returns straight after the erase because that
// invalidates the iterator of the loop. False means that nothing matched, which the delete routes
// report as an error.
bool eraseBy(Json &table, const char *key, const Json &value)
{
    for (auto it = table.begin(); it != table.end(); ++it)
        if (it->contains(key) && (*it)[key] == value) {
            table.erase(it);
            return true;
        }
    return false;
}

// The answer of a flow run: the input it received, and a result.
Json flowRunData(const QString &callid, const Json &input)
{
    // The input is sent back unchanged, so a caller can check what arrived as well as that the run
    // finished.
    Json data = Json::object();
    data["callid"] = str(callid);
    data["input"] = input;
    data["result"] = "流程执行完成";
    return data;
}

// Gives one flow its own run address for any HTTP method. The callid is captured by value, since
// the handler runs long after this call has returned.
void registerFlowRoute(Standin &s, const QString &callid)
{
    s.route("*", QStringLiteral("/flow/") + callid, [&s, callid](const HttpRequest &req, Responder r) {
        if (!s.requireToken(req, r))
            return;
        Json input = Json::object();
        // A GET run takes its input from the query, leaving out the two control parameters; the
        // values are texts, and a repeated name keeps its last value.
        // /flow/<callid>?text=hi&debug=true gives {"text":"hi"}. Other methods take the body,
        // which may be any JSON that parses.
        if (req.method == "GET") {
            for (const auto &[k, v] : req.query)
                if (k != QLatin1String("debug") && k != QLatin1String("access_token"))
                    input[str(k)] = str(v);
        } else {
            input = Standin::parseBody(req);
            if (input.is_discarded()) {
                Standin::sendError(r, 1, QStringLiteral("bad input"));
                return;
            }
        }
        if (req.param(QStringLiteral("debug")) != QLatin1String("true")) {
            Json body = Json::object();
            body["data"] = flowRunData(callid, input);
            Standin::sendOk(r, body);
            return;
        }
        // the debug run: a text in three pieces (the first with its heading), the run's answer, which is no text,
        // and a closing line that the service writes across two lines
        Json first = Json::object();
        first["tips"] = "大模型输出：";
        first["data"] = "你好，";
        first["repeat"] = true;
        Json second = Json::object();
        second["data"] = "世界";
        second["repeat"] = true;
        Json third = Json::object();
        third["data"] = "！";
        third["repeat"] = true;
        Json answer = Json::object();
        answer["data"] = flowRunData(callid, input);
        // "repeat" marks the text pieces, and the answer line has an object in "data" where they
        // have a string, so a reader must check the type. Neither half of the closing line parses
        // alone; joined they read {"code":0,"data":"运行结束"}.
        s.streamLines(r, {Standin::line(first), Standin::line(second), Standin::line(third), Standin::line(answer),
                          QByteArray(R"({"code":0,"data":)"), QByteArray(R"("运行结束"})")});
    });
}

void registerAiflowRoutes(Standin &s)
{
    // Has to come before the loop below, which gives each flow then in the table its run address.
    // Apart from this loop, registerFlowRoute is called just for flows that /updateflow creates.
    seed(s);
    for (const Json &f : s.table("flows"))
        registerFlowRoute(s, qstr(f, "callid"));

    // ---- flows ----
    s.route("GET", QStringLiteral("/flowlist"), [&s](const HttpRequest &req, Responder r) {
        if (!s.requireToken(req, r))
            return;
        Json body = Json::object();
        body["data"] = rowsOfKind(s.table("flows"), isShared(req, "flowtype"));
        Standin::sendOk(r, body);
    });
    s.route("POST", QStringLiteral("/updateflow"), [&s](const HttpRequest &req, Responder r) {
        if (!s.requireToken(req, r))
            return;
        // The "callid" key must be there even for a new flow, where it is empty. A post without
        // the key is refused before the table is touched.
        const Json in = Standin::parseBody(req);
        if (!in.is_object() || !in.contains("callid")) {
            Standin::sendError(r, 1, QStringLiteral("bad flow"));
            return;
        }
        Json &flows = s.table("flows");
        QString callid = qstr(in, "callid");
        Json *row = callid.isEmpty() ? nullptr : findBy(flows, "callid", in["callid"]);
        // No row matched, so a flow is added: an empty callid gets a fresh UUID, while a non-empty
        // unknown one is kept as the new flow's callid. The row pointer is taken after the
        // push_back because that may move the rows.
        if (!row) {
            if (callid.isEmpty())
                callid = QUuid::createUuid().toString(QUuid::WithoutBraces);
            flows.push_back(flow(s.nextId("flow"), "", "", "", "", ""));
            row = &flows.back();
            (*row)["callid"] = str(callid);
            // Just for a new flow; one that was found had its address registered when it was added
            // or at startup. The assignments that follow serve both cases and replace each field,
            // so a text left out of the post becomes empty. The client's "flowtype" is stored as
            // "type".
            registerFlowRoute(s, callid);
        }
        (*row)["name"] = in.value("name", "");
        (*row)["content"] = in.value("content", "");
        (*row)["type"] = in.value("flowtype", "");
        (*row)["alias"] = in.value("alias", "");
        (*row)["description"] = in.value("description", "");
        Json body = Json::object();
        // Sent back so that the client learns the UUID of a new flow and can update, run or delete
        // it.
        body["callid"] = str(callid);
        Standin::sendOk(r, body);
    });
    s.route("GET", QStringLiteral("/deleteflow"), [&s](const HttpRequest &req, Responder r) {
        if (!s.requireToken(req, r))
            return;
        if (!eraseBy(s.table("flows"), "callid", str(req.param(QStringLiteral("callid")))))
            Standin::sendError(r, 1, QStringLiteral("没有这个流程"));
        else
            Standin::sendOk(r);
    });
    // Success means that the alias is taken, so the error is the good answer for someone choosing
    // a new one.
    s.route("GET", QStringLiteral("/checkflowexists"), [&s](const HttpRequest &req, Responder r) {
        // token-free: the alias check is made before a flow is saved
        if (findBy(s.table("flows"), "alias", str(req.param(QStringLiteral("alias")))))
            Standin::sendOk(r);
        else
            Standin::sendError(r, 1, QStringLiteral("not exists"));
    });
    s.route("GET", QStringLiteral("/getcomponentdef"), [&s](const HttpRequest &req, Responder r) {
        if (!s.requireToken(req, r))
            return;
        Json body = Json::object();
        body["data"] = componentDefinitions();
        Standin::sendOk(r, body);
    });
    s.route("GET", QStringLiteral("/v1/models"), [&s](const HttpRequest &req, Responder r) {
        if (!s.requireToken(req, r))
            return;
        Json body = Json::object();
        body["object"] = "list";
        body["data"] = Json::parse(R"([{"id":"qwen72b","object":"model"},{"id":"glm4","object":"model"}])");
        // Sent with sendJson where the other routes here use sendOk; the list sits under "data"
        // next to "object".
        Standin::sendJson(r, body);
    });

    // ---- bots ----
    s.route("GET", QStringLiteral("/botlist"), [&s](const HttpRequest &req, Responder r) {
        if (!s.requireToken(req, r))
            return;
        // With the seeded bots the public list is bot 2 and the own list is bots 1, 2 and 3.
        // /flowlist and /pluginlist differ in this: they leave the shared rows out of the own
        // list.
        Json body = Json::object();
        // the own list holds all of the user's bots, the shared ones too (the list tags them); the public list the
        // shared ones
        body["data"] = isShared(req, "bottype") ? rowsOfKind(s.table("bots"), true) : s.table("bots");
        Standin::sendOk(r, body);
    });
    s.route("POST", QStringLiteral("/updatebot"), [&s](const HttpRequest &req, Responder r) {
        if (!s.requireToken(req, r))
            return;
        Json in = Standin::parseBody(req);
        if (!in.is_object() || qstr(in, "name").isEmpty()) {
            Standin::sendError(r, 1, QStringLiteral("机器人名称不能为空"));
            return;
        }
        Json &bots = s.table("bots");
        // a new bot comes without an id
        const auto given = in.find("id");
        // A missing, non-integer or negative id ends up as "no row", and so does an id that is not
        // in the table. The bot is then added under a fresh id and the one sent is dropped.
        const qint64 id = given != in.end() && given->is_number_integer() ? given->get<qint64>() : -1;
        Json *row = id >= 0 ? findBy(bots, "id", id) : nullptr;
        // the service sends starters back as objects
        Json starters = Json::array();
        // A plain text "光速是多少？" becomes {"startertext":"光速是多少？"}; an entry that is not a string is
        // stored as its JSON text. The new list is built apart and then replaces the one in the
        // request.
        for (const Json &t : in.value("starterlist", Json::array()))
            starters.push_back(Json{{"startertext", t.is_string() ? t : Json(t.dump())}});
        in["starterlist"] = starters;
        // Either way the stored row becomes the posted object as a whole, so a field the client
        // leaves out, such as "logo", is gone after an update.
        if (!row) {
            in["id"] = s.nextId("bot");
            bots.push_back(in);
            row = &bots.back();
        } else {
            *row = in;
        }
        Json body = Json::object();
        body["id"] = (*row)["id"];
        Standin::sendOk(r, body);
    });
    s.route("GET", QStringLiteral("/deletebot"), [&s](const HttpRequest &req, Responder r) {
        if (!s.requireToken(req, r))
            return;
        // Ids are numbers in the table, hence the conversion. A missing or non-numeric botid turns
        // into 0, which matches no seeded bot and ends in the error.
        if (eraseBy(s.table("bots"), "id", req.param(QStringLiteral("botid")).toLongLong()))
            Standin::sendOk(r);
        else
            Standin::sendError(r, 1, QStringLiteral("没有这个机器人"));
    });
    // (a bot file upload, "/botuploadfile", is the bot family's: routes_bot.cpp)

    // ---- plugins ----
    s.route("GET", QStringLiteral("/pluginlist"), [&s](const HttpRequest &req, Responder r) {
        if (!s.requireToken(req, r))
            return;
        Json body = Json::object();
        body["data"] = rowsOfKind(s.table("plugins"), isShared(req, "plugintype"));
        Standin::sendOk(r, body);
    });
    s.route("POST", QStringLiteral("/updateplugin"), [&s](const HttpRequest &req, Responder r) {
        if (!s.requireToken(req, r))
            return;
        Json in = Standin::parseBody(req);
        if (!in.is_object() || qstr(in, "name_of_model").isEmpty()) {
            Standin::sendError(r, 1, QStringLiteral("插件名称不能为空"));
            return;
        }
        Json &plugins = s.table("plugins");
        // The Json(-1) default lets a missing id pass through the same type test as one that is
        // null or a text; each of them leads to -1 and so to a new plugin.
        const qint64 id = in.value("id", Json(-1)).is_number_integer() ? in["id"].get<qint64>() : -1;
        Json *row = id >= 0 ? findBy(plugins, "id", id) : nullptr;
        if (row) {
            *row = in;
        } else {
            in["id"] = s.nextId("plugin");
            plugins.push_back(in);
        }
        // Unlike /updatebot, the reply does not carry the id of a new row; a client finds it
        // through /pluginlist.
        Standin::sendOk(r);
    });
    s.route("GET", QStringLiteral("/deleteplugin"), [&s](const HttpRequest &req, Responder r) {
        if (!s.requireToken(req, r))
            return;
        if (eraseBy(s.table("plugins"), "id", req.param(QStringLiteral("id")).toLongLong()))
            Standin::sendOk(r);
        else
            Standin::sendError(r, 1, QStringLiteral("没有这个插件"));
    });

    // ---- knowledge bases ----
    s.route("GET", QStringLiteral("/qalist"), [&s](const HttpRequest &req, Responder r) {
        if (!s.requireToken(req, r))
            return;
        Json list = Json::array();
        // kb is const here, so reading an absent key is not allowed: a row put into the state by
        // hand needs "id" and "qatitle". "files" may be missing and then gives the text "[]".
        for (const Json &kb : s.table("qa")) {
            Json item = Json::object();
            item["id"] = kb["id"];
            item["qatitle"] = kb["qatitle"];
            // the service sends the document names as a JSON text; a row may carry its own raw text
            item["filelist"] = kb.contains("filelist") ? kb["filelist"] : Json(kb.value("files", Json::array()).dump());
            list.push_back(item);
        }
        Json body = Json::object();
        body["qa_list"] = list;
        Standin::sendOk(r, body);
    });
    s.route("GET", QStringLiteral("/qafilelist"), [&s](const HttpRequest &req, Responder r) {
        if (!s.requireToken(req, r))
            return;
        Json *kb = findBy(s.table("qa"), "id", req.param(QStringLiteral("qa_id")).toLongLong());
        if (!kb) {
            Standin::sendError(r, 1, QStringLiteral("没有这个知识库"));
            return;
        }
        Json docs = Json::array();
        // A row without "files" gives an empty list, since a null value is walked through as
        // nothing. The status, token count and times are the same for each document.
        for (const Json &name : (*kb)["files"]) {
            Json d = Json::object();
            d["filename"] = name;
            d["status"] = "已完成";
            d["tokens"] = 1024;
            d["createtime"] = "2026-11-02 09:30:00";
            d["updatetime"] = "2026-11-02 09:31:00";
            docs.push_back(d);
        }
        Json body = Json::object();
        body["data"] = docs;
        Standin::sendOk(r, body);
    });
    s.route("POST", QStringLiteral("/newcreateqa"), [&s](const HttpRequest &req, Responder r) {
        if (!s.requireToken(req, r))
            return;
        // The title comes as a request parameter and the document as the multipart part named
        // "file". If several parts have that name, the last one is used. The pointer leads into
        // parts, which must stay unchanged while it is in use.
        const QString title = req.param(QStringLiteral("qalibrary"));
        const auto parts = parseMultipart(req.body, req.header("content-type"));
        const MultipartPart *file = nullptr;
        for (const MultipartPart &part : parts)
            if (part.name == QLatin1String("file"))
                file = &part;
        if (title.isEmpty() || !file) {
            Standin::sendError(r, 1, QStringLiteral("缺少知识库名称或文件"));
            return;
        }
        // the knob "qaRejectFiles": names of documents the service cannot process
        for (const Json &name : s.state.value("qaRejectFiles", Json::array()))
            if (name == str(file->filename)) {
                Standin::sendError(r, 1, QStringLiteral("无法处理该文件"));
                return;
            }
        Json &qa = s.table("qa");
        // The title decides between creating and extending: a second upload under "产品手册" adds its
        // file to that knowledge base and returns the same qaid. A file name sent twice is listed
        // twice.
        Json *kb = findBy(qa, "qatitle", str(title));
        if (!kb) {
            Json created = Json::object();
            created["id"] = s.nextId("qa");
            created["qatitle"] = str(title);
            created["files"] = Json::array();
            qa.push_back(created);
            kb = &qa.back();
        }
        (*kb)["files"].push_back(str(file->filename));
        Json body = Json::object();
        body["qaid"] = (*kb)["id"];
        Standin::sendOk(r, body);
    });
    s.route("GET", QStringLiteral("/deleteqa"), [&s](const HttpRequest &req, Responder r) {
        if (!s.requireToken(req, r))
            return;
        // Goes by title, not by id, as /qaquery does; /newcreateqa adds to an existing title
        // instead of making a second row with it.
        if (eraseBy(s.table("qa"), "qatitle", str(req.param(QStringLiteral("qalibrary")))))
            Standin::sendOk(r);
        else
            Standin::sendError(r, 1, QStringLiteral("没有这个知识库"));
    });
    s.route("GET", QStringLiteral("/qaquery"), [&s](const HttpRequest &req, Responder r) {
        if (!s.requireToken(req, r))
            return;
        Json *kb = findBy(s.table("qa"), "qatitle", str(req.param(QStringLiteral("qalibrary"))));
        if (!kb) {
            Standin::sendError(r, 1, QStringLiteral("没有这个知识库"));
            return;
        }
        Json results = Json::array();
        // Each document gives one hit in stored order, with the score falling by 0.1: for the
        // seeded base manual.pdf has 0.92 and faq.docx about 0.82. The results are therefore
        // already sorted, best first.
        double score = 0.92;
        for (const Json &name : (*kb)["files"]) {
            Json hit = Json::object();
            // The query is quoted in the passage, so a caller can see that its text arrived
            // intact. The source joins title and file name, as in "kb/产品手册/manual.pdf", and
            // get<std::string> throws if either is not a string.
            hit["page_content"] = str(QStringLiteral("与“%1”相关的段落").arg(req.param(QStringLiteral("query"))));
            hit["metadata"] =
                Json{{"source", "kb/" + (*kb)["qatitle"].get<std::string>() + "/" + name.get<std::string>()},
                     {"score", score}};
            score -= 0.1;
            results.push_back(hit);
        }
        Json body = Json::object();
        body["results"] = results;
        Standin::sendOk(r, body);
    });
}

} // namespace

STANDIN_ROUTES(registerAiflowRoutes);
