// The flow designer's rules without a window: component data made from a definition (sizes, parameters, choices,
// handles), its refresh, the link rules with their messages, the mapping keys, the mapping upkeep when an element
// is deleted, and the sub-flow rule.
#include "AI-FLOW/af_flow_component.h"
#include "AI-FLOW/af_flow_links.h"
#include "AI-FLOW/qx_diagram/src/dashboard.h"
#include "AI-FLOW/qx_diagram/src/diagram_document.h"
#include "client/qx_api.h"
#include "shell/app_localizations.h"
#include "support/test_env.h"

#include <QtTest>

namespace {

// The simplest parameter: no enum, no default, no maxLength. It adds only the base height to a
// component, and makeComponentParameter returns it without a "value" key, since there is no
// default to take one from.
Json plain(const char *title)
{
    return Json{{"title", title}, {"type", "string"}};
}

// A definition of a component type with the given parameters (in order) and reserved keys.
Json definition(const char *type, const Json &parameters, const Json &reserved = Json::object())
{
    // Reserved keys and parameters share the one "properties" object, so the code under test has
    // to tell them apart by key. Parameters are written last, so one that shares a name with a
    // reserved key would replace it.
    Json props = Json::object();
    // This default has to lose: creation() expects the palette entry's name to be "FLOW", which
    // comes from the default of "type" below.
    props["name"] = {{"default", "ignored"}};
    props["type"] = {{"type", "string"}, {"default", type}};
    for (auto it = reserved.begin(); it != reserved.end(); ++it)
        props[it.key()] = it.value();
    for (auto it = parameters.begin(); it != parameters.end(); ++it)
        props[it.key()] = it.value();
    return Json{{"description", std::string(" 组件 ") + type + "\n"}, {"properties", props}};
}

Json entry(const Json &def)
{
    return FlowComponent::makePaletteEntry(def);
}

// An element of a component type with the given link flags and accepted inputs.
ElementPtr node(const char *id, const char *type, bool multiinput, bool multioutput, Json inputPorts)
{
    // The mapping list starts as an empty array because tests append one mapping per link to it,
    // through FlowLinks::mappings. The title doubles as the id, which helps when a comparison
    // fails.
    Json data{{"title", id},
              {"type", type},
              {"properties", Json::object()},
              {"InputPorts", std::move(inputPorts)},
              {"MapOutput", "text"},
              {"multiinput", multiinput},
              {"multioutput", multioutput},
              {"OutputMapValue", Json::array()}};
    auto e = FlowElement::create(0xFFFFFFFF, data, {Handler::leftCenter, Handler::rightCenter}, ElementKind::rectangle,
                                 {250, 350}, id);
    // Links are made by id and the mapping test stores t->id as text, then expects literal values
    // such as "t1". The id therefore has to be the given one, set after create() and before the
    // element is linked.
    e->id = QString::fromLatin1(id);
    return e;
}

} // namespace

// Qt Test runs the private slots in declaration order. A slot whose name ends in _data fills the
// table for the slot with the same name without that ending, which then runs once per row. A
// renamed test therefore needs its _data slot renamed with it, or its rows are no longer used.
class TestAfFlowRules : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        TestEnv::init();
        // linkRules() compares refusal messages with English text, so the language is fixed before
        // the first test instead of depending on the system's locale.
        AppLocalizations::activate(QStringLiteral("en"));
    }

    void height_data();
    void height();
    void enumParameterBecomesAChoice();
    void creation();
    void portsAndHandles_data();
    void portsAndHandles();
    void refreshFillsChoicesAndMissingKeys();
    void linkRules_data();
    void linkRules();
    void mappingKeys_data();
    void mappingKeys();
    void deletingAMiddleTargetKeepsTheOtherMappings();
    void mappingCopyIsText();
    void subflowRule();
};

void TestAfFlowRules::height_data()
{
    QTest::addColumn<Json>("parameters");
    QTest::addColumn<double>("height");
    // The rows fit max(350, 120 + 80 per parameter + extras). Two plain parameters give 120 + 160
    // = 280, which is raised to 350, while five give 120 + 400 = 520, already above the minimum.
    Json two{{"a", plain("A")}, {"b", plain("B")}};
    Json five = two;
    for (const char *k : {"c", "d", "e"})
        five[k] = plain(k);
    QTest::newRow("two plain: the minimum") << two << 350.0;
    QTest::newRow("five plain") << five << 520.0;
    Json longText = five;
    // A maxLength of 2048 adds 140 on top of the parameter's own 80: six parameters give 120 + 480
    // + 140 = 740.
    longText["long"] = {{"title", "L"}, {"type", "string"}, {"maxLength", 2048}};
    QTest::newRow("five + maxLength 2048") << longText << 120 + 480 + 140.0;
    Json shortText = five;
    // 1024 still belongs to the smaller kind, which adds 60: 120 + 480 + 60 = 660. Together with
    // the 2048 row this pins the lower side of the boundary between the two kinds.
    shortText["short"] = {{"title", "S"}, {"type", "string"}, {"maxLength", 1024}};
    QTest::newRow("five + maxLength 1024") << shortText << 120 + 480 + 60.0;
    Json both = two;
    // Extras add up per parameter: four parameters give 120 + 320, and one long plus one short
    // text give 140 + 60, so 640 in total. The short one has maxLength 10, so even a small limit
    // earns the extra 60.
    both["long"] = {{"title", "L"}, {"type", "string"}, {"maxLength", 4096}};
    both["short"] = {{"title", "S"}, {"type", "string"}, {"maxLength", 10}};
    QTest::newRow("two + both kinds") << both << 120 + 320 + 200.0;
    QTest::newRow("none") << Json::object() << 350.0;
}

void TestAfFlowRules::height()
{
    QFETCH(Json, parameters);
    QFETCH(double, height);
    const auto c = FlowComponent::makeComponent(entry(definition("API", parameters)), 0, {});
    QCOMPARE(c.size, QSizeF(250, height));
    // The definition also carries "name" and "type" among its properties. Equal counts show that
    // these reserved keys were not taken for parameters, which would also have made the component
    // taller.
    QCOMPARE(c.data["properties"].size(), parameters.size());
}

void TestAfFlowRules::enumParameterBecomesAChoice()
{
    // The parameter is rebuilt, not copied: the integer type becomes "string", the enum moves to
    // "dict", and "default" and "x" are dropped. The value is the first choice, "qwen", although
    // the default names "glm".
    const Json p{{"title", "模型"}, {"type", "integer"}, {"enum", {"qwen", "glm"}}, {"default", "glm"}, {"x", 1}};
    const Json made = FlowComponent::makeComponentParameter(QStringLiteral("LLM"), QStringLiteral("model"), p, {});
    QCOMPARE(made, (Json{{"title", "模型"}, {"type", "string"}, {"dict", {"qwen", "glm"}}, {"value", "qwen"}}));
    // any other parameter is copied, its default becoming the value
    const Json spin{{"title", "T"}, {"type", "number"}, {"default", 0.7}, {"maximum", 2}, {"format", "x"}};
    // The copy keeps "default" and even unknown entries such as "format"; "value" is added beside
    // them as a further key.
    Json expected = spin;
    expected["value"] = 0.7;
    QCOMPARE(FlowComponent::makeComponentParameter(QStringLiteral("LLM"), QStringLiteral("t"), spin, {}), expected);
    QCOMPARE(FlowComponent::makeComponentParameter(QStringLiteral("LLM"), QStringLiteral("t"), plain("P"), {}),
             plain("P"));
}

void TestAfFlowRules::creation()
{
    // The ports cover both spellings of accepted types: "enum" gives the whole list and "const" a
    // list of one. "multioutput" is left out to test its fallback, and "version" stands for a
    // reserved key that must not become a parameter.
    const Json def = definition("FLOW", Json{{"flowname", plain("流程")}, {"callid", plain("ID")}},
                                Json{{"InputPorts", {{"items", {{"enum", {"FLOWINPUT", "LLM"}}}}}},
                                     {"OutputPorts", {{"items", {{"const", "ALL"}}}}},
                                     {"MapInput", {{"default", "parameterin"}}},
                                     {"MapOutput", {{"default", "parameterout"}}},
                                     {"multiinput", {{"default", true}}},
                                     {"version", {{"default", "1"}}}});
    const Json e = entry(def);
    QCOMPARE(e["title"], "组件FLOW"); // the description without whitespace
    QCOMPARE(e["name"], "FLOW");
    FlowComponent::ChoiceLists lists;
    // ownFlowNames keeps the order of the rows and leaves out the flow named in its second
    // argument, so a flow is not offered as a sub-flow of itself.
    lists.flows = FlowComponent::ownFlowNames(
        FlowRow::listOf(Json::array({Json{{"name", "One"}}, Json{{"name", "Designed"}}, Json{{"name", "Two"}}})),
        QStringLiteral("Designed"));
    QCOMPARE(lists.flows, (QStringList{"One", "Two"})); // never the flow being designed
    const auto c = FlowComponent::makeComponent(e, 2, lists);
    QStringList keys;
    // The keys are compared as an ordered list, so their order counts as well as their presence. A
    // key added to the component data or moved within it has to be changed here too.
    for (auto it = c.data.begin(); it != c.data.end(); ++it)
        keys << QString::fromStdString(it.key());
    QCOMPARE(keys, (QStringList{"title", "type", "name", "properties", "InputPorts", "OutputPorts", "MapInput",
                                "MapOutput", "multiinput", "multioutput", "OutputMapValue"}));
    QCOMPARE(c.data["name"], "FLOW3"); // two elements present: suffix 3
    // Braces around strings build a JSON array, so even the single "ALL" in the next comparison is
    // a list with one item and not a bare string.
    QCOMPARE(c.data["InputPorts"], (Json{"FLOWINPUT", "LLM"}));
    QCOMPARE(c.data["OutputPorts"], Json{"ALL"});
    QCOMPARE(c.data["MapInput"], "parameterin");
    QCOMPARE(c.data["multiinput"], true);
    QCOMPARE(c.data["multioutput"], false); // none in the definition
    // The choice list depends on the parameter's key: "flowname" receives the flow names, while
    // "callid", declared in the same plain way, gets no "dict".
    QCOMPARE(c.data["properties"]["flowname"]["dict"], (Json{"One", "Two"}));
    QVERIFY(!c.data["properties"]["callid"].contains("dict"));
    QVERIFY(!c.data["properties"].contains("version"));

    // the element: the text is the number of elements before it, its centre lies at the drop - (350, 150)
    const ElementPtr el = FlowComponent::makeComponentElement(e, 0, QPointF(600, 400), 0xFF112233, lists);
    // The name and the text count differently. With no element present, the name's suffix is 0 + 1
    // while the text stays "0".
    QCOMPARE(el->data["name"], "FLOW1");
    QCOMPARE(el->text, QStringLiteral("0"));
    QCOMPARE(el->backgroundColor, Argb(0xFF112233));
    QCOMPARE(el->kind, ElementKind::rectangle);
    // An element takes up its size plus one handlerSize in each direction, so half of that sum
    // leads from the position to the centre. For the drop at (600, 400) this gives (600 - 350, 400
    // - 150) = (250, 250), whatever the handler size is.
    const QPointF centre =
        el->position + QPointF(el->size.width() + el->handlerSize, el->size.height() + el->handlerSize) / 2;
    QCOMPARE(centre, QPointF(250, 250));
}

void TestAfFlowRules::portsAndHandles_data()
{
    QTest::addColumn<Json>("reserved");
    QTest::addColumn<QList<Handler>>("handlers");
    const Json in{{"items", {{"const", "ALL"}}}};
    QTest::newRow("no ports") << Json::object() << QList<Handler>{};
    QTest::newRow("input only") << Json{{"InputPorts", in}} << QList<Handler>{Handler::leftCenter};
    QTest::newRow("output only") << Json{{"OutputPorts", in}} << QList<Handler>{Handler::rightCenter};
    // The output is declared first here, yet the expected list has the left handle first: the
    // order is fixed and does not follow the definition.
    QTest::newRow("both") << Json{{"OutputPorts", in}, {"InputPorts", in}}
                          << QList<Handler>{Handler::leftCenter, Handler::rightCenter};
    // Declaring a port is not enough: with an empty list of accepted types the element gets no
    // handle, just as if the port were absent.
    QTest::newRow("empty enum") << Json{{"InputPorts", {{"items", {{"enum", Json::array()}}}}}} << QList<Handler>{};
}

void TestAfFlowRules::portsAndHandles()
{
    QFETCH(Json, reserved);
    QFETCH(QList<Handler>, handlers);
    QCOMPARE(FlowComponent::makeComponent(entry(definition("X", Json::object(), reserved)), 0, {}).handlers, handlers);
}

void TestAfFlowRules::refreshFillsChoicesAndMissingKeys()
{
    const Json kbDef = definition("VECTORQUERY", Json{{"VectorLibName", plain("知识库")}},
                                  Json{{"multiinput", {{"default", true}}}, {"MapOutput", {{"default", "docs"}}}});
    // made while no knowledge base exists: an empty choice list
    Json kb = FlowComponent::makeComponent(entry(kbDef), 0, {}).data;
    QCOMPARE(kb["properties"]["VectorLibName"]["dict"], Json::array());
    // Two keys are removed to imitate saved data that lacks them; the refresh has to bring them
    // back from the definition, with its defaults.
    kb.erase("multiinput");
    kb.erase("MapOutput");
    // The refresh looks definitions up by type and accepts a null pointer for an unknown one. The
    // FLOW element further down takes that path, so it gets its choices but no keys filled in.
    const auto definitionOf = [&kbDef](const QString &type) -> const Json * {
        return type == QLatin1String("VECTORQUERY") ? &kbDef : nullptr;
    };
    // With no knowledge base to offer, the given text becomes both the only choice and the
    // selected value, so the list is not left empty.
    FlowComponent::refreshComponentData(kb, definitionOf, {}, QStringLiteral("No Knowledge Base"));
    QCOMPARE(kb["properties"]["VectorLibName"]["dict"], Json{"No Knowledge Base"});
    QCOMPARE(kb["properties"]["VectorLibName"]["value"], "No Knowledge Base");
    QCOMPARE(kb["multiinput"], true);
    QCOMPARE(kb["MapOutput"], "docs");
    // a listed value stays, an unlisted one becomes the first item
    FlowComponent::ChoiceLists lists;
    lists.knowledgeBases = {"A", "B"};
    kb["properties"]["VectorLibName"]["value"] = "B";
    FlowComponent::refreshComponentData(kb, definitionOf, lists, QStringLiteral("none"));
    QCOMPARE(kb["properties"]["VectorLibName"]["value"], "B");
    QCOMPARE(kb["properties"]["VectorLibName"]["dict"], (Json{"A", "B"}));
    kb["properties"]["VectorLibName"]["value"] = "gone";
    FlowComponent::refreshComponentData(kb, definitionOf, lists, QStringLiteral("none"));
    QCOMPARE(kb["properties"]["VectorLibName"]["value"], "A");

    // a flow choice with no flows keeps its value; a type without definition keeps lacking its keys
    Json flow{{"type", "FLOW"}, {"properties", {{"flowname", {{"title", "F"}, {"value", "Old"}}}}}};
    // Unlike a knowledge base, an empty flow list gets no placeholder: "dict" becomes an empty
    // array and "Old" survives. Once flows exist, "Old" is not among them and gives way to the
    // first, "F1".
    FlowComponent::refreshComponentData(flow, definitionOf, {}, QStringLiteral("none"));
    QCOMPARE(flow["properties"]["flowname"]["value"], "Old");
    QCOMPARE(flow["properties"]["flowname"]["dict"], Json::array());
    QVERIFY(!flow.contains("multiinput"));
    lists.flows = {"F1", "F2"};
    FlowComponent::refreshComponentData(flow, definitionOf, lists, QStringLiteral("none"));
    QCOMPARE(flow["properties"]["flowname"]["value"], "F1");
    // damaged data is left alone
    Json broken{{"type", "FLOW"}, {"properties", "text"}};
    FlowComponent::refreshComponentData(broken, definitionOf, lists, QStringLiteral("none"));
    QCOMPARE(broken["properties"], "text");
}

void TestAfFlowRules::linkRules_data()
{
    QTest::addColumn<QString>("sourceType");
    QTest::addColumn<bool>("multioutput");
    QTest::addColumn<bool>("sourceHasLink");
    QTest::addColumn<bool>("multiinput");
    QTest::addColumn<bool>("targetHasLink");
    QTest::addColumn<Json>("targetPorts");
    QTest::addColumn<bool>("again");
    QTest::addColumn<int>("refusal");
    QTest::addColumn<QString>("message");
    using R = FlowLinks::Refusal;
    const Json api{"API"};
    // Neither element has a link yet, so the false multi flags do no harm: they forbid a second
    // link, not the first.
    QTest::newRow("accepted") << "API" << false << false << false << false << api << false << int(R::None) << "";
    QTest::newRow("ALL accepts any type")
        << "LLM" << false << false << false << false << Json{"ALL"} << false << int(R::None) << "";
    // Both multi flags are on and the type is accepted, so repetition is the only ground for
    // refusal. Its message is empty, unlike those of the other refusals.
    QTest::newRow("the same link again") << "API" << true << false << true << false << api << true << int(R::Duplicate)
                                         << "";
    // Each refusal row switches on whatever could trigger another rule. Here multiinput is true
    // and the type fits, so only the source's existing link can cause the result.
    QTest::newRow("second output") << "API" << false << true << true << false << api << false << int(R::SingleOutput)
                                   << "Source component cannot have multiple outputs";
    QTest::newRow("second output, multioutput")
        << "API" << true << true << true << false << api << false << int(R::None) << "";
    QTest::newRow("second input") << "API" << true << false << false << true << api << false << int(R::SingleInput)
                                  << "Target component cannot have multiple inputs";
    QTest::newRow("type not accepted") << "LLM" << true << false << true << false << api << false << int(R::NotAccepted)
                                       << "Target component does not accept input from source component";
    // An empty port list accepts nothing; accepting every type takes an explicit "ALL", as in the
    // second row.
    QTest::newRow("no ports at all") << "API" << false << false << false << false << Json::array() << false
                                     << int(R::NotAccepted)
                                     << "Target component does not accept input from source component";
}

void TestAfFlowRules::linkRules()
{
    QFETCH(QString, sourceType);
    QFETCH(bool, multioutput);
    QFETCH(bool, sourceHasLink);
    QFETCH(bool, multiinput);
    QFETCH(bool, targetHasLink);
    QFETCH(Json, targetPorts);
    QFETCH(bool, again);
    QFETCH(int, refusal);
    QFETCH(QString, message);
    Dashboard d;
    const ElementPtr source = node("source", qPrintable(sourceType), false, multioutput, Json{"ALL"});
    const ElementPtr target = node("target", "API", multiinput, false, targetPorts);
    // A neutral partner for links that exist beforehand. It lets the source or the target already
    // have a link without the two being linked to each other, which would count as a duplicate
    // instead.
    const ElementPtr other = node("other", "API", true, true, Json{"ALL"});
    for (const ElementPtr &e : {source, target, other})
        d.addElement(e);
    // The existing links are set directly on the dashboard, without asking checkNewLink first. All
    // three elements are added before this because addNextById finds its target by id.
    if (sourceHasLink)
        d.addNextById(*source, other->id, nullptr);
    if (targetHasLink)
        d.addNextById(*other, target->id, nullptr);
    if (again)
        d.addNextById(*source, target->id, nullptr);
    const FlowLinks::Refusal r = FlowLinks::checkNewLink(*source, *target);
    QCOMPARE(int(r), refusal);
    QCOMPARE(FlowLinks::refusalText(r), message);
    // the first rule that applies decides: a repeated link is silent even where another rule would refuse
    if (again)
        QCOMPARE(FlowLinks::checkNewLink(*source, *target), FlowLinks::Refusal::Duplicate);
}

void TestAfFlowRules::mappingKeys_data()
{
    QTest::addColumn<Json>("data");
    QTest::addColumn<QStringList>("outputs");
    QTest::addColumn<QStringList>("inputs");
    // In a record, "description" and "datatype" describe the entry, and the remaining key is the
    // mapping key. When its value is a list of records, each inner key is joined to it with a dot,
    // so "meta" gives "meta.lang" and "meta.size" but no plain "meta".
    const Json records =
        Json::array({Json{{"text", ""}, {"description", "d"}, {"datatype", "string"}},
                     Json{{"meta", Json::array({Json{{"lang", ""}, {"datatype", "string"}}, Json{{"size", "1"}}})},
                          {"description", ""},
                          {"datatype", "dict"}}});
    QTest::newRow("parameter with records")
        << Json{{"MapOutput", "Parameter"},
                {"MapInput", "Parameter"},
                {"properties", {{"Parameter", {{"title", "P"}, {"value", records}}}}}}
        << QStringList{"text", "meta.lang", "meta.size"} << QStringList{"text", "meta.lang", "meta.size"};
    // A single record may stand without an array around it and is read the same way. MapInput is
    // absent here, which gives one empty key for the inputs.
    QTest::newRow("parameter with one record (a map)")
        << Json{{"MapOutput", "Parameter"}, {"properties", {{"Parameter", {{"title", "P"}, {"value", records[0]}}}}}}
        << QStringList{"text"} << QStringList{""};
    // Without a value to read keys from, the word "Parameter" itself becomes the output key. Any
    // other text is split at commas, so "x,y" gives two input keys.
    QTest::newRow("parameter without value")
        << Json{{"MapOutput", "Parameter"}, {"MapInput", "x,y"}, {"properties", {{"Parameter", {{"title", "P"}}}}}}
        << QStringList{"Parameter"} << QStringList{"x", "y"};
    // "False" means no keys at all, whereas an absent entry, in the next row, gives a list holding
    // one empty key. Callers that test for an empty list see a difference between the two.
    QTest::newRow("False") << Json{{"MapOutput", "False"}, {"MapInput", "False"}} << QStringList{} << QStringList{};
    QTest::newRow("missing keys") << Json::object() << QStringList{""} << QStringList{""};
}

void TestAfFlowRules::mappingKeys()
{
    QFETCH(Json, data);
    QFETCH(QStringList, outputs);
    QFETCH(QStringList, inputs);
    QCOMPARE(FlowLinks::outputKeys(data), outputs);
    QCOMPARE(FlowLinks::inputKeys(data), inputs);
}

void TestAfFlowRules::deletingAMiddleTargetKeepsTheOtherMappings()
{
    Dashboard d;
    const ElementPtr e = node("e", "API", true, true, Json{"ALL"});
    QList<ElementPtr> targets;
    for (const char *id : {"t1", "t2", "t3"})
        targets << node(id, "API", true, true, Json{"ALL"});
    d.addElement(e);
    for (const ElementPtr &t : targets) {
        d.addElement(t);
        d.addNextById(*e, t->id, nullptr);
        // Mappings are matched to links by position: entry i of OutputMapValue belongs to entry i
        // of next. The two lists therefore have to grow together, one mapping per link.
        FlowLinks::mappings(e->data).push_back(Json{{"text", t->id.toStdString()}});
    }
    // another element links to the middle one as well and loses that mapping only
    const ElementPtr f = node("f", "API", true, true, Json{"ALL"});
    d.addElement(f);
    // f links to t3 before t2, so its mappings follow its own link order and not the order in
    // which the targets were added.
    d.addNextById(*f, targets[2]->id, nullptr);
    d.addNextById(*f, targets[1]->id, nullptr);
    FlowLinks::mappings(f->data) = Json::array({Json{{"a", "t3"}}, Json{{"a", "t2"}}});

    // The mappings go first, while the next lists still contain t2 and so show which position to
    // drop. After removeElement that position could no longer be found, and the mappings behind it
    // would shift to the wrong links.
    FlowLinks::dropMappingsTo(d.elements, *targets[1]);
    d.removeElement(*targets[1]);
    QCOMPARE(e->data["OutputMapValue"], (Json{Json{{"text", "t1"}}, Json{{"text", "t3"}}}));
    QCOMPARE(e->next.size(), 2);
    QCOMPARE(f->data["OutputMapValue"], Json::array({Json{{"a", "t3"}}}));
    QCOMPARE(f->next.size(), 1);

    // unlink empties the mappings of all outgoing links; links that end at the element stay
    d.removeElementConnections(*e);
    FlowLinks::mappings(e->data) = Json::array();
    QVERIFY(e->next.isEmpty());
    QCOMPARE(targets[2]->prev.size(), 1); // the one from f
}

void TestAfFlowRules::mappingCopyIsText()
{
    // Values that are not strings come back as their JSON text, so 5 becomes "5" and the nested
    // object becomes compact JSON. The data holds one mapping, so index 1 is already out of range
    // and yields an empty object, as does a mapping list that is not an array.
    const Json data{{"OutputMapValue", Json::array({Json{{"a", "x"}, {"n", 5}, {"o", {{"k", 1}}}}})}};
    QCOMPARE(FlowLinks::mappingCopy(data, 0), (Json{{"a", "x"}, {"n", "5"}, {"o", "{\"k\":1}"}}));
    QCOMPARE(FlowLinks::mappingCopy(data, 1), Json::object());
    QCOMPARE(FlowLinks::mappingCopy(Json{{"OutputMapValue", "text"}}, 0), Json::object());
    Json stored = data;
    FlowLinks::storeMapping(stored, 3, Json{{"z", "z"}}); // no such link: nothing happens
    QCOMPARE(stored, data);
}

void TestAfFlowRules::subflowRule()
{
    Dashboard sub;
    // The same shape that mappingKeys() reads: the records sit in the "value" of the "Parameter"
    // property.
    const auto withParameter = [](const char *type, Json value) {
        Json data{{"type", type}, {"properties", {{"Parameter", {{"title", "P"}, {"value", std::move(value)}}}}}};
        return FlowElement::create(0xFFFFFFFF, data, {}, ElementKind::rectangle, {250, 350}, QStringLiteral("x"));
    };
    const Json in = Json::array({Json{{"q", ""}, {"description", ""}, {"datatype", "string"}}});
    sub.addElement(withParameter("FLOWINPUT", in));
    sub.addElement(FlowElement::create(0xFFFFFFFF, Json{{"type", "FLOWOUTPUT"}}, {}, ElementKind::rectangle, {250, 350},
                                       QStringLiteral("y")));
    // A flow record carries its diagram as serialized text, so the rule has to parse "content"
    // before it can look for the input and output elements.
    const Json record{{"name", "Sub"}, {"callid", "c-1"}, {"content", sub.prettyJson().toStdString()}};
    Json data{{"type", "FLOW"},
              {"properties",
               {{"flowname", {{"title", "F"}, {"value", "Sub"}}},
                {"callid", {{"title", "C"}}},
                {"parameterin", {{"title", "I"}, {"type", "object"}}},
                {"parameterout", {{"title", "O"}, {"type", "object"}}}}}};
    // The sub-flow's call id and the parameters of its FLOWINPUT and FLOWOUTPUT elements are
    // written as "value" entries. Other entries of those properties, such as "title", stay as they
    // were.
    FlowLinks::applySubflow(data, &record);
    QCOMPARE(data["properties"]["callid"]["value"], "c-1");
    QCOMPARE(data["properties"]["parameterin"]["value"], in);
    QCOMPARE(data["properties"]["parameterout"]["value"], Json::object()); // the output has no "Parameter"
    QCOMPARE(data["properties"]["parameterin"]["title"], "I");
    // no flow found: nothing changes; a content that cannot be read gives empty maps
    const Json before = data;
    FlowLinks::applySubflow(data, nullptr);
    QCOMPARE(data, before);
    const Json broken{{"name", "B"}, {"callid", "c-2"}, {"content", "{not json"}};
    // The call id is taken from the record even though its content cannot be parsed. parameterin
    // still held the records of the previous flow, so the empty object shows that old values are
    // cleared and not kept.
    FlowLinks::applySubflow(data, &broken);
    QCOMPARE(data["properties"]["callid"]["value"], "c-2");
    QCOMPARE(data["properties"]["parameterin"]["value"], Json::object());
}

// The test class with Q_OBJECT is defined in a .cpp, so its moc output has to be included here,
// after the class; otherwise the meta-object code that Qt Test uses to find the slots would not be
// linked in.
QTEST_MAIN(TestAfFlowRules)
#include "tst_af_flow_rules.moc"
