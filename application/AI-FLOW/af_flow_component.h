#pragma once
// Component data of the flow designer, GUI-free: the palette entries made from the service's component definitions,
// the ComponentData map that every diagram element carries (made when a palette entry is dropped) and its refresh
// against the current definitions, knowledge bases and flows.
//
// A component definition: {"description", "properties": {"type": {"default": TYPE}, "InputPorts"/"OutputPorts":
// {"items": {"enum": [...]} | {"items": {"const": T}}}, "MapInput"/"MapOutput": {"default": text},
// "multiinput"/"multioutput": {"default": bool}, "name", "description", "version", <parameter>: {"title", "type",
// "default", "maxLength", "maximum", "minimum", "enum", ...}}}.
// ComponentData: {"title", "type", "name", "properties": {key: ComponentParameter}, "InputPorts", "OutputPorts",
// "MapInput", "MapOutput", "multiinput", "multioutput", "OutputMapValue": [one map per outgoing link]}.
#include "AI-FLOW/qx_diagram/src/diagram_types.h"
#include "client/qx_json.h"

#include <QList>
#include <QPointF>
#include <QSizeF>
#include <QStringList>
#include <functional>
#include <memory>

class FlowElement;
struct FlowRow;
struct KnowledgeBaseRow;

namespace FlowComponent {

// The component types the designer itself knows.
inline const char *const flowInputType = "FLOWINPUT";
inline const char *const flowOutputType = "FLOWOUTPUT";
inline const char *const vectorQueryType = "VECTORQUERY";
inline const char *const subflowType = "FLOW";

// Size of a new element at zoom 1.
inline constexpr double elementWidth = 250;
inline constexpr double minimumElementHeight = 350;

// The palette title of a definition: its "description" with every whitespace character removed.
QString paletteTitle(const Json &definition);
// The component type: properties.type.default (empty when absent).
QString definitionType(const Json &definition);
// {"title", "name", "data"} for one definition.
Json makePaletteEntry(const Json &definition);

// The choice lists the designer fills in: "VectorLibName" of VECTORQUERY and "flowname" of FLOW.
struct ChoiceLists
{
    QStringList knowledgeBases; // the "qatitle" of every knowledge base, in order
    QStringList flows;          // the names of the own flows, the one being designed left out
};
QStringList knowledgeBaseTitles(const QList<KnowledgeBaseRow> &qaList);
QStringList ownFlowNames(const QList<FlowRow> &flowList, const QString &designedFlow);

// The ComponentParameter made from one parameter definition of a component of `type`.
Json makeComponentParameter(const QString &type, const QString &key, const Json &definition, const ChoiceLists &lists);

// Everything a new element is made of.
struct NewComponent
{
    Json data;
    QSizeF size; // at zoom 1
    QList<Handler> handlers;
};
// The component of a palette entry dropped into a diagram that holds elementCount elements.
NewComponent makeComponent(const Json &paletteEntry, qsizetype elementCount, const ChoiceLists &lists);
// The element of a palette entry dropped at a window position: the component's size, handles and data, the text
// elementCount and its centre at dropPosition - (350, 150); background as given.
std::shared_ptr<FlowElement> makeComponentElement(const Json &paletteEntry, qsizetype elementCount,
                                                  QPointF dropPosition, Argb background, const ChoiceLists &lists);

// Brings one element's data up to date: missing "multiinput", "multioutput", "MapInput", "MapOutput" are taken from
// the definition of its type (when definitionOf finds one), the flow and knowledge-base choices are refreshed (an
// empty knowledge-base list becomes the one item noKnowledgeBase). Other parameters stay as they are.
void refreshComponentData(Json &data, const std::function<const Json *(const QString &type)> &definitionOf,
                          const ChoiceLists &lists, const QString &noKnowledgeBase);

// Texts of a data map, tolerant of missing keys and wrong types.
QString dataType(const Json &data);
QString dataTitle(const Json &data);
// The parameter map "properties" (created when missing or not a map).
Json &properties(Json &data);
// The text of a parameter's "value" (empty when there is none or it is not a text).
QString parameterText(const Json &parameter);

} // namespace FlowComponent
