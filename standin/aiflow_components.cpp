/*
 * Supplies JSON for a flow designer: the definitions of its component types and one complete
 * sample flow for meeting minutes. For the sample, parameter objects are wrapped into component
 * data, which is stored as text inside a diagram element. Pairs of elements are then linked by id,
 * and the finished elements are gathered into one document and written out. Linking changes the
 * elements in place, so it has to happen before they are copied into the document.
 */
#include "aiflow_components.h"

// The text is parsed on the first call and kept for later ones. A type that takes no input or
// gives no output leaves out that port list: FLOWINPUT has no "InputPorts" and FLOWOUTPUT no
// "OutputPorts". The "description" is not interchangeable with the default name, as some
// descriptions hold an extra space or a line break.
Json componentDefinitions()
{
    // Parameters carry a title each; "enum" makes a choice, "maximum" a number spinner, "maxLength" a text box.
    static const Json definitions = Json::parse(R"([
  {"description": "流程输入", "properties": {
    "name": {"type": "string", "default": "流程输入"}, "version": {"default": "1.0"},
    "type": {"type": "string", "default": "FLOWINPUT"},
    "OutputPorts": {"type": "array", "items": {"const": "ALL"}},
    "MapOutput": {"type": "string", "default": "Parameter"},
    "multiinput": {"type": "boolean", "default": false}, "multioutput": {"type": "boolean", "default": true},
    "Parameter": {"title": "输入参数", "type": "object"},
    "method": {"title": "请求方式", "type": "string", "enum": ["POST", "GET"]}}},
  {"description": "流程输出", "properties": {
    "name": {"type": "string", "default": "流程输出"}, "version": {"default": "1.0"},
    "type": {"type": "string", "default": "FLOWOUTPUT"},
    "InputPorts": {"type": "array", "items": {"const": "ALL"}},
    "MapInput": {"type": "string", "default": "Parameter"},
    "multiinput": {"type": "boolean", "default": false}, "multioutput": {"type": "boolean", "default": false},
    "Parameter": {"title": "输出参数", "type": "object"}}},
  {"description": "大语言 模型\n", "properties": {
    "name": {"type": "string", "default": "大语言模型"}, "description": {"default": "调用大语言模型生成文本"},
    "type": {"type": "string", "default": "LLM"},
    "InputPorts": {"type": "array", "items": {"enum": ["FLOWINPUT", "PROMPT", "VECTORQUERY", "API", "LLM", "FLOW"]}},
    "OutputPorts": {"type": "array", "items": {"const": "ALL"}},
    "MapInput": {"type": "string", "default": "prompt,history"}, "MapOutput": {"type": "string", "default": "text"},
    "multiinput": {"type": "boolean", "default": true}, "multioutput": {"type": "boolean", "default": true},
    "model": {"title": "模型", "type": "string", "enum": ["qwen72b", "glm4"]},
    "temperature": {"title": "温度", "type": "number", "default": 0.7, "minimum": 0, "maximum": 2},
    "maxtokens": {"title": "最大长度", "type": "integer", "default": 1024, "minimum": 1, "maximum": 8192},
    "system": {"title": "系统提示", "type": "string", "default": "", "maxLength": 2048}}},
  {"description": "提示词", "properties": {
    "name": {"type": "string", "default": "提示词"}, "type": {"type": "string", "default": "PROMPT"},
    "InputPorts": {"type": "array", "items": {"enum": ["FLOWINPUT", "LLM", "API", "VECTORQUERY"]}},
    "OutputPorts": {"type": "array", "items": {"const": "ALL"}},
    "MapInput": {"type": "string", "default": "variables"}, "MapOutput": {"type": "string", "default": "prompt"},
    "multiinput": {"type": "boolean", "default": true}, "multioutput": {"type": "boolean", "default": false},
    "template": {"title": "提示模板", "type": "string", "default": "请根据以下内容回答：", "maxLength": 1024},
    "variables": {"title": "变量", "type": "object"}}},
  {"description": "知识库 检索", "properties": {
    "name": {"type": "string", "default": "知识库检索"}, "type": {"type": "string", "default": "VECTORQUERY"},
    "InputPorts": {"type": "array", "items": {"enum": ["ALL"]}},
    "OutputPorts": {"type": "array", "items": {"const": "ALL"}},
    "MapInput": {"type": "string", "default": "query"}, "MapOutput": {"type": "string", "default": "documents"},
    "multiinput": {"type": "boolean", "default": false}, "multioutput": {"type": "boolean", "default": true},
    "VectorLibName": {"title": "知识库", "type": "string"},
    "topk": {"title": "返回条数", "type": "integer", "default": 3, "minimum": 1, "maximum": 20},
    "threshold": {"title": "相似度阈值", "type": "number", "default": 0.5, "minimum": 0, "maximum": 1}}},
  {"description": "接口调用", "properties": {
    "name": {"type": "string", "default": "接口调用"}, "type": {"type": "string", "default": "API"},
    "InputPorts": {"type": "array", "items": {"enum": ["ALL"]}},
    "OutputPorts": {"type": "array", "items": {"const": "ALL"}},
    "MapInput": {"type": "string", "default": "url,Parameter"}, "MapOutput": {"type": "string", "default": "response"},
    "multiinput": {"type": "boolean", "default": false}, "multioutput": {"type": "boolean", "default": true},
    "url": {"title": "接口地址", "type": "string", "default": "https://", "format": "uri"},
    "method": {"title": "请求方式", "type": "string", "enum": ["GET", "POST"]},
    "Parameter": {"title": "请求参数", "type": "object"},
    "timeout": {"title": "超时（秒）", "type": "integer", "default": 30}}},
  {"description": "子流程", "properties": {
    "name": {"type": "string", "default": "子流程"}, "type": {"type": "string", "default": "FLOW"},
    "InputPorts": {"type": "array", "items": {"enum": ["ALL"]}},
    "OutputPorts": {"type": "array", "items": {"const": "ALL"}},
    "MapInput": {"type": "string", "default": "parameterin"}, "MapOutput": {"type": "string", "default": "parameterout"},
    "multiinput": {"type": "boolean", "default": false}, "multioutput": {"type": "boolean", "default": false},
    "flowname": {"title": "流程名称", "type": "string"},
    "callid": {"title": "调用ID", "type": "string"},
    "parameterin": {"title": "输入参数", "type": "object"},
    "parameterout": {"title": "输出参数", "type": "object"}}},
  {"description": "条件 判断", "properties": {
    "name": {"type": "string", "default": "条件判断"}, "type": {"type": "string", "default": "CONDITION"},
    "InputPorts": {"type": "array", "items": {"enum": ["ALL"]}},
    "OutputPorts": {"type": "array", "items": {"const": "ALL"}},
    "MapInput": {"type": "string", "default": "value"}, "MapOutput": {"type": "string", "default": "False"},
    "multiinput": {"type": "boolean", "default": false}, "multioutput": {"type": "boolean", "default": true},
    "expression": {"title": "条件表达式", "type": "string", "default": "value != ''", "maxLength": 512}}}
])");
    // The caller gets its own copy, so changing it does not affect the next call.
    return definitions;
}

// The vertical position comes near the end of the parameters, apart from the horizontal one: the
// input element of the sample passes 60 as x in second place and 120 as y just before its height.
// The width is the same for every element.
Json diagramElement(const char *id, double x, const char *text, const Json &handlers, const Json &data, double y,
                    double height)
{
    Json e = Json::object();
    e["positionDx"] = x;
    e["positionDy"] = y;
    // One flat key with a dot in its name, not a "size" object with a "width" inside.
    e["size.width"] = 250.0;
    e["size.height"] = height;
    e["text"] = text;
    e["textColor"] = 4278190080u;
    // Written as JSON null, so the key is present without a font being named.
    e["fontFamily"] = nullptr;
    e["textSize"] = 20.0;
    e["textIsBold"] = false;
    e["id"] = id;
    e["kind"] = 0;
    e["handlers"] = handlers;
    e["handlerSize"] = 15.0;
    e["backgroundColor"] = 4294967295u;
    e["borderColor"] = 4280391411u;
    e["borderThickness"] = 1.0;
    e["elevation"] = 4.0;
    // Both lists start empty and are filled by link(). An element without connections on one side
    // still writes [] there, as the sample's input does for "prev" and its output for "next".
    e["next"] = Json::array();
    e["prev"] = Json::array();
    // The component data is stored as a string that holds JSON, so a reader has to parse it a
    // second time.
    e["data"] = data.dump();
    return e;
}

// Describes one end of a connection, as kept by the element at the other end. link() makes two of
// these for a connection, and both carry the same arrow settings.
Json diagramLink(const char *elementId)
{
    Json arrow = Json::object();
    arrow["thickness"] = 1.7;
    arrow["headRadius"] = 6.0;
    arrow["tailLength"] = 25.0;
    arrow["color"] = 4278190080u;
    arrow["style"] = 0;
    arrow["tension"] = 1.0;
    arrow["startArrowPositionX"] = 1.0;
    arrow["startArrowPositionY"] = 0.75; // where the designer's output and input handles sit
    arrow["endArrowPositionX"] = -1.0;
    arrow["endArrowPositionY"] = -0.55;
    Json link = Json::object();
    link["ElementId"] = elementId;
    link["arrowParams"] = arrow;
    // A starting value; link() replaces it with the position of the matching entry.
    link["index"] = 0;
    link["pivots"] = Json::array();
    return link;
}

namespace {

// The parameter's name is itself the key, with an empty value: record("text", ...) gives "text":
// "" beside its description and data type. A parameter called "description" or "datatype" would be
// overwritten by the lines that follow.
Json record(const char *key, const char *description)
{
    Json r = Json::object();
    r[key] = "";
    r["description"] = description;
    r["datatype"] = "string";
    return r;
}

// The component data of one element, as the designer makes it: reserved keys, then the parameters as given.
Json component(const char *title, const char *type, const char *name, Json properties, Json inputPorts,
               Json outputPorts, const char *mapInput, const char *mapOutput, bool multiinput, bool multioutput,
               Json mappings)
{
    // The JSON arguments arrive by value and are moved in, so a caller can pass the same port list
    // to several components and keep its own.
    Json d = Json::object();
    d["title"] = title;
    d["type"] = type;
    d["name"] = name;
    d["properties"] = std::move(properties);
    d["InputPorts"] = std::move(inputPorts);
    d["OutputPorts"] = std::move(outputPorts);
    d["MapInput"] = mapInput;
    d["MapOutput"] = mapOutput;
    d["multiinput"] = multiinput;
    d["multioutput"] = multioutput;
    d["OutputMapValue"] = std::move(mappings);
    return d;
}

// Connects two elements in both directions, so that each entry's index gives the place of its
// partner in the other element's list. In the sample, linking the input to the LLM comes second
// for the input: its "next" entry gets index 0, as the LLM's "prev" is still empty, and the LLM's
// "prev" entry gets index 1.
void link(Json &from, Json &to)
{
    Json ahead = diagramLink(to["id"].get<std::string>().c_str());
    // Read before the push to "prev" below, so the size is the position that the partner entry is
    // about to take.
    ahead["index"] = to["prev"].size();
    from["next"].push_back(ahead);
    Json back = diagramLink(from["id"].get<std::string>().c_str());
    // Read after the push to "next", hence the minus one.
    back["index"] = from["next"].size() - 1;
    to["prev"].push_back(back);
}

} // namespace

// The flow runs from the input through the knowledge base query and the LLM to the output, with a
// second connection from the input straight to the LLM.
std::string minutesFlowDocument()
{
    // Used wherever a component puts no limit on the types it connects to.
    const Json all = Json::array({"ALL"});
    Json inProps = Json::object();
    inProps["Parameter"] = {
        {"title", "输入参数"}, {"type", "object"}, {"value", Json::array({record("text", "会议转写")})}};
    // The choices that a definition lists under "enum" stand under "dict" in an element, and
    // "value" holds the chosen one, which is among them.
    inProps["method"] = {{"title", "请求方式"}, {"type", "string"}, {"dict", {"POST", "GET"}}, {"value", "POST"}};
    Json outProps = Json::object();
    outProps["Parameter"] = {
        {"title", "输出参数"}, {"type", "object"}, {"value", Json::array({record("result", "纪要")})}};
    Json kbProps = Json::object();
    // The definition of this parameter has no list of choices; the element brings its own, with
    // one entry.
    kbProps["VectorLibName"] = {{"title", "知识库"}, {"type", "string"}, {"dict", {"产品手册"}}, {"value", "产品手册"}};
    // The limits and the default repeat those of the definition, and "value" is the current
    // setting. It has to lie within the limits: here 3, between 1 and 20.
    kbProps["topk"] = {{"title", "返回条数"}, {"type", "integer"}, {"default", 3},
                       {"minimum", 1},        {"maximum", 20},     {"value", 3}};
    kbProps["threshold"] = {{"title", "相似度阈值"}, {"type", "number"}, {"default", 0.5},
                            {"minimum", 0},          {"maximum", 1},     {"value", 0.6}};
    Json llmProps = Json::object();
    llmProps["model"] = {{"title", "模型"}, {"type", "string"}, {"dict", {"qwen72b", "glm4"}}, {"value", "qwen72b"}};
    // The setting may differ from the default: 0.3 here against 0.7.
    llmProps["temperature"] = {{"title", "温度"}, {"type", "number"}, {"default", 0.7},
                               {"minimum", 0},    {"maximum", 2},     {"value", 0.3}};
    llmProps["maxtokens"] = {{"title", "最大长度"}, {"type", "integer"}, {"default", 1024},
                             {"minimum", 1},        {"maximum", 8192},   {"value", 2048}};
    llmProps["system"] = {{"title", "系统提示"},
                          {"type", "string"},
                          {"default", ""},
                          {"maxLength", 2048},
                          {"value", "你是一名会议秘书：把转写整理成议题、结论和待办，待办注明负责人和时间。"}};

    // The text counts the elements from 0, while the number in the component name counts from 1,
    // so element "2" carries VECTORQUERY3. The last component argument maps outputs to inputs, one
    // entry for each outgoing connection in the order of the links: "text" goes to "query" of the
    // knowledge base, then to "prompt" of the LLM.
    Json in =
        diagramElement("minutes-input", 60.0, "0", Json::array({2}),
                       component("流程输入", "FLOWINPUT", "FLOWINPUT1", inProps, Json::array(), all, "", "Parameter",
                                 false, true, Json::array({{{"text", "query"}}, {{"text", "prompt"}}})),
                       120.0, 350.0);
    Json out = diagramElement("minutes-output", 1100.0, "1", Json::array({3}),
                              component("流程输出", "FLOWOUTPUT", "FLOWOUTPUT2", outProps, all, Json::array(),
                                        "Parameter", "", false, false, Json::array()),
                              120.0, 350.0);
    // The elements are 250 wide and stand in columns that leave a gap: this one starts at 400,
    // after the input ends at 310, and ends at 650, before the LLM starts at 750.
    Json kb = diagramElement("minutes-kb", 400.0, "2", Json::array({3, 2}),
                             component("知识库检索", "VECTORQUERY", "VECTORQUERY3", kbProps, all, all, "query",
                                       "documents", false, true, Json::array({{{"documents", "history"}}})),
                             -40.0, 360.0);
    Json llm = diagramElement("minutes-llm", 750.0, "3", Json::array({3, 2}),
                              component("大语言模型", "LLM", "LLM4", llmProps,
                                        Json::array({"FLOWINPUT", "PROMPT", "VECTORQUERY", "API", "LLM", "FLOW"}), all,
                                        "prompt,history", "text", true, true, Json::array({{{"text", "result"}}})),
                              40.0, 580.0);
    // The input's two links must keep this order, as its output mappings are listed the same way.
    // Swapping them would pair "query" with the LLM.
    link(in, kb);
    link(in, llm);
    link(kb, llm);
    link(llm, out);
    Json doc = Json::object();
    // The array takes copies, so a link made after this line would be missing from the document.
    doc["elements"] = Json::array({in, out, kb, llm});
    doc["arrowStyle"] = 0;
    // Indented by two spaces; the Chinese text is written as UTF-8, not as escapes.
    return doc.dump(2);
}
