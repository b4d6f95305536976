#pragma once
// Link rules and parameter mappings of the flow designer, GUI-free. A link from a source element to a target element
// feeds the source component's output into the target. Every element keeps in its data's "OutputMapValue" one map
// per entry of its `next` list, in the same order: source output key -> target input key (empty: none chosen).
#include "AI-FLOW/qx_diagram/src/flow_element.h"
#include "client/qx_json.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace FlowLinks {

// Why a new link is refused (None: it is allowed).
enum class Refusal { None, Duplicate, SingleOutput, SingleInput, NotAccepted };

// The first rule that applies: the same link again; a second output of a source without "multioutput"; a second
// input of a target without "multiinput"; a target whose "InputPorts" hold neither the source's type nor "ALL".
Refusal checkNewLink(const FlowElement &source, const FlowElement &target);
// The message of a refusal in the active language (empty for None and Duplicate, which are silent).
QString refusalText(Refusal refusal);

// The keys a component offers for mapping, made from its "MapOutput" (outputs) or "MapInput" (inputs) text m: the
// keys of the parameter named m (m itself while it has no value), else the pieces of m split at ",", else none
// for "False".
QStringList outputKeys(const Json &data);
QStringList inputKeys(const Json &data);

// The element's mapping list, made a list when it is missing or of another type.
Json &mappings(Json &data);
// A copy of mapping `index` with every value as text (empty when there is none).
Json mappingCopy(const Json &data, qsizetype index);
// Stores a mapping at `index` (ignored when there is no such entry).
void storeMapping(Json &data, qsizetype index, const Json &mapping);

// Before `removed` is deleted: every element that links to it loses the mapping of its first link to it, so that
// each list stays paired with its `next` once the deletion has removed the links.
void dropMappingsTo(const QList<ElementPtr> &elements, const FlowElement &removed);

// The sub-flow rule: after "flowname" of a FLOW component was set to a flow's name, take the flow's call id and the
// "Parameter" values of its input and output components (its first two elements; an empty map where one is
// missing) into "callid", "parameterin" and "parameterout". Does nothing without a flow record.
void applySubflow(Json &data, const Json *flowRecord);

} // namespace FlowLinks
