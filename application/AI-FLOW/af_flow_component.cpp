/*
 * Turns component definitions into palette entries, palette entries into the data, size and
 * handles of new diagram elements, and brings the data of existing elements up to date. A
 * definition travels whole inside its palette entry under "data"; makeComponent() takes it out
 * again, and makeComponentElement() passes the result to FlowElement::create().
 * refreshComponentData() later works on data that is already in a diagram. The functions keep no
 * diagram state: definitions, element counts and choice lists come from the caller. Lookups go
 * through member(), so a missing level reads as an empty object.
 */
#include "AI-FLOW/af_flow_component.h"

#include "AI-FLOW/qx_diagram/src/flow_element.h"
#include "client/qx_api.h"

#include <QRegularExpression>
#include <algorithm>
#include <optional>

namespace FlowComponent {

namespace {

// Keys of a definition's "properties" that are no parameters.
bool isReservedKey(const std::string &key)
{
    // Any key of "properties" that is not listed here becomes an editable parameter in
    // makeComponent() and makes the element 80 taller, so a new structural key has to be added to
    // this list.
    static const char *const reserved[] = {"type",    "InputPorts", "OutputPorts", "name",       "description",
                                           "version", "MapInput",   "MapOutput",   "multiinput", "multioutput"};
    // The std::string on the left makes this a comparison of contents, not of pointers; case
    // counts.
    return std::any_of(std::begin(reserved), std::end(reserved), [&key](const char *r) { return key == r; });
}

const Json &emptyObject()
{
    // One shared object that lives as long as the program, so member() can return a reference even
    // when the key is missing.
    static const Json empty = Json::object();
    return empty;
}

// Lets lookups be chained without a test at each level. A found value is returned by reference,
// not copied, so j must outlive the result; do not pass a temporary and keep what comes back.
const Json &member(const Json &j, const char *key)
{
    const Json *v = jFind(j, key);
    return v ? *v : emptyObject();
}

// The "default" of a reserved key, or nullptr.
const Json *reservedDefault(const Json &props, const char *key)
{
    return jFind(member(props, key), "default");
}

QString defaultText(const Json &props, const char *key)
{
    return jStr(member(props, key), "default");
}

// Only a JSON true counts; a missing key, the text "true" or the number 1 gives false.
bool defaultBool(const Json &props, const char *key)
{
    const Json *v = reservedDefault(props, key);
    return v && v->is_boolean() && v->get<bool>();
}

// The component types of a port key: items.enum, or the one items.const, or none.
Json ports(const Json &props, const char *key)
{
    const Json *port = jFind(props, key);
    if (!port)
        return Json::array();
    const Json &items = member(*port, "items");
    // A list under "enum" wins over "const".
    if (const Json *e = jFind(items, "enum"); e && e->is_array())
        return *e;
    // The single type is wrapped, so callers see a list in each case: a const of "TEXT" gives
    // ["TEXT"].
    if (const Json *c = jFind(items, "const"); c && !c->is_null())
        return Json::array({*c});
    return Json::array();
}

double numberOf(const Json &j)
{
    if (j.is_number())
        return j.get<double>();
    // Limits may arrive as text: "2048" gives 2048, and text that is no number gives 0.
    if (j.is_string())
        return toQ(j.get<std::string>()).toDouble();
    return 0;
}

Json toJsonList(const QStringList &texts)
{
    Json list = Json::array();
    for (const QString &t : texts)
        list.push_back(toStd(t));
    return list;
}

// The choice list of a parameter, when the designer fills one in for it.
std::optional<QStringList> choiceList(const QString &type, const std::string &key, const ChoiceLists &lists)
{
    // An empty list and nullopt differ: with an empty list the parameter still gets a "dict", with
    // nullopt it gets none.
    if (type == QLatin1String(vectorQueryType) && key == "VectorLibName")
        return lists.knowledgeBases;
    if (type == QLatin1String(subflowType) && key == "flowname")
        return lists.flows;
    return std::nullopt;
}

} // namespace

QString paletteTitle(const Json &definition)
{
    QString title = jStr(definition, "description");
    static const QRegularExpression space(QStringLiteral("\\s"));
    title.remove(space);
    return title.trimmed();
}

QString definitionType(const Json &definition)
{
    return defaultText(member(definition, "properties"), "type");
}

Json makePaletteEntry(const Json &definition)
{
    Json entry = Json::object();
    entry["title"] = toStd(paletteTitle(definition));
    // The entry's "name" is the component type, not a display name; the designer looks definitions
    // up by it and builds the picture's file name from it.
    entry["name"] = toStd(definitionType(definition));
    entry["data"] = definition;
    return entry;
}

QStringList knowledgeBaseTitles(const QList<KnowledgeBaseRow> &qaList)
{
    QStringList out;
    for (const KnowledgeBaseRow &kb : qaList)
        out << kb.title();
    return out;
}

QStringList ownFlowNames(const QList<FlowRow> &flowList, const QString &designedFlow)
{
    QStringList out;
    for (const FlowRow &flow : flowList) {
        const QString name = flow.text(FlowRow::Name);
        // The flow being designed is left out so that it is not offered as a subflow of itself.
        if (name != designedFlow)
            out << name;
    }
    return out;
}

Json makeComponentParameter(const QString &type, const QString &key, const Json &definition, const ChoiceLists &lists)
{
    // A choice parameter is built anew with only title, type, choices and value. The first choice
    // is the starting value, so ["a", "b"] starts at "a"; an empty list leaves "value" out.
    if (const Json *e = jFind(definition, "enum"); e && e->is_array()) {
        Json p = Json::object();
        p["title"] = member(definition, "title");
        p["type"] = "string";
        p["dict"] = *e;
        if (!e->empty())
            p["value"] = e->front();
        return p;
    }
    // Other parameters keep the definition's fields and gain "value" from "default". A filled-in
    // choice list adds "dict" but leaves the value alone.
    Json p = definition.is_object() ? definition : Json::object();
    if (const Json *d = jFind(definition, "default"))
        p["value"] = *d;
    if (const auto choices = choiceList(type, toStd(key), lists))
        p["dict"] = toJsonList(*choices);
    return p;
}

NewComponent makeComponent(const Json &paletteEntry, qsizetype elementCount, const ChoiceLists &lists)
{
    const Json &definition = member(paletteEntry, "data");
    const Json &props = member(definition, "properties");
    const QString type = defaultText(props, "type");
    Json parameters = Json::object();
    double extraHeight = 0;
    int count = 0;
    if (props.is_object()) {
        for (auto it = props.begin(); it != props.end(); ++it) {
            if (isReservedKey(it.key()))
                continue;
            parameters[it.key()] = makeComponentParameter(type, toQ(it.key()), it.value(), lists);
            ++count;
            // Long texts need room for a larger editor: a maxLength of 1024 adds 60, one of 1025
            // adds 140.
            if (const Json *maxLength = jFind(it.value(), "maxLength"))
                extraHeight += numberOf(*maxLength) > 1024 ? 140 : 60;
        }
    }
    NewComponent c;
    // d is another name for c.data, so the assignments below fill the result directly.
    Json &d = c.data = Json::object();
    d["title"] = member(paletteEntry, "title");
    d["type"] = toStd(type);
    // The number is the element count plus one: a VECTORQUERY dropped into a diagram of two
    // elements is named "VECTORQUERY3".
    d["name"] = toStd(jStr(paletteEntry, "name") + QString::number(elementCount + 1));
    d["properties"] = std::move(parameters);
    d["InputPorts"] = ports(props, "InputPorts");
    d["OutputPorts"] = ports(props, "OutputPorts");
    d["MapInput"] = toStd(defaultText(props, "MapInput"));
    d["MapOutput"] = toStd(defaultText(props, "MapOutput"));
    d["multiinput"] = defaultBool(props, "multiinput");
    d["multioutput"] = defaultBool(props, "multioutput");
    // A new element has no outgoing link yet; each link made later appends one map here.
    d["OutputMapValue"] = Json::array();
    // Three parameters, one of them with maxLength 2000, give 120 + 240 + 140 = 500. A single
    // plain parameter gives 200, which is raised to the minimum of 350.
    c.size = QSizeF(elementWidth, std::max(minimumElementHeight, 120 + 80.0 * count + extraHeight));
    // A side without ports gets no handle.
    if (!d["InputPorts"].empty())
        c.handlers << Handler::leftCenter;
    if (!d["OutputPorts"].empty())
        c.handlers << Handler::rightCenter;
    return c;
}

std::shared_ptr<FlowElement> makeComponentElement(const Json &paletteEntry, qsizetype elementCount,
                                                  QPointF dropPosition, Argb background, const ChoiceLists &lists)
{
    NewComponent c = makeComponent(paletteEntry, elementCount, lists);
    return FlowElement::create(background, std::move(c.data), c.handlers, ElementKind::rectangle, c.size,
                               QString::number(elementCount), {.position = dropPosition - QPointF(350, 150)});
}

void refreshComponentData(Json &data, const std::function<const Json *(const QString &type)> &definitionOf,
                          const ChoiceLists &lists, const QString &noKnowledgeBase)
{
    if (!data.is_object())
        return;
    const QString type = dataType(data);
    const Json *definition = definitionOf ? definitionOf(type) : nullptr;
    if (definition) {
        const Json &props = member(*definition, "properties");
        // Only missing keys are filled, so values stored with the flow win over the definition's
        // defaults.
        for (const char *key : {"multiinput", "multioutput"})
            if (!data.contains(key))
                data[key] = defaultBool(props, key);
        for (const char *key : {"MapInput", "MapOutput"})
            if (!data.contains(key))
                data[key] = toStd(defaultText(props, key));
    }
    auto found = data.find("properties");
    if (found == data.end() || !found->is_object())
        return;
    Json &params = *found;
    for (auto it = params.begin(); it != params.end(); ++it) {
        QStringList choices;
        if (type == QLatin1String(subflowType) && it.key() == "flowname") {
            choices = lists.flows;
        } else if (type == QLatin1String(vectorQueryType) && it.key() == "VectorLibName") {
            choices = lists.knowledgeBases;
            if (choices.isEmpty())
                choices << noKnowledgeBase;
        } else {
            continue;
        }
        // Only the value behind the current key is replaced; no key is added or removed, so the
        // iterator stays valid.
        Json &p = it.value();
        if (!p.is_object())
            p = Json::object();
        const Json *value = jFind(p, "value");
        const bool listed = value && value->is_string() && choices.contains(toQ(value->get<std::string>()));
        // A value that is still offered is kept, otherwise the first choice replaces it: "Manual"
        // becomes "FAQ" when the choices are "FAQ" and "Guide". With no flows at all the old value
        // stays and "dict" becomes empty.
        if (!listed && !choices.isEmpty())
            p["value"] = toStd(choices.first());
        p["dict"] = toJsonList(choices);
    }
}

QString dataType(const Json &data)
{
    return jStr(data, "type");
}

QString dataTitle(const Json &data)
{
    return jStr(data, "title");
}

Json &properties(Json &data)
{
    // Anything that is not an object is replaced, because indexing it by a key would throw. The
    // returned reference points into data and must not outlive it.
    if (!data.is_object())
        data = Json::object();
    Json &p = data["properties"];
    if (!p.is_object())
        p = Json::object();
    return p;
}

QString parameterText(const Json &parameter)
{
    const Json *v = jFind(parameter, "value");
    return v && v->is_string() ? toQ(v->get<std::string>()) : QString();
}

} // namespace FlowComponent
