/*
 * Decides whether two elements may be linked and keeps the key maps that belong to the links. The
 * link rules only read the elements' JSON, while the mapping functions edit it in place. Position
 * ties a mapping to its link: entry j of "OutputMapValue" belongs to entry j of `next`, so
 * mappings are dropped while the link can still be found there. A sub-flow's parameters are copied
 * out of its stored document.
 */
#include "AI-FLOW/af_flow_links.h"

#include "AI-FLOW/af_flow_component.h"
#include "AI-FLOW/qx_diagram/src/diagram_document.h"
#include "client/qx_parameter_record.h"
#include "shell/app_localizations.h"

#include <algorithm>

namespace FlowLinks {

namespace {

// A missing key or a value of another type, such as the text "true", counts as false.
bool flag(const Json &data, const char *key)
{
    const Json *v = jFind(data, key);
    return v && v->is_boolean() && v->get<bool>();
}

// Matches whole strings, case included; entries that are not strings are passed over, and a
// missing list holds nothing.
bool listHolds(const Json &data, const char *key, const QString &text)
{
    const Json *list = jFind(data, key);
    if (!list || !list->is_array())
        return false;
    const std::string t = toStd(text);
    return std::any_of(list->begin(), list->end(), [&t](const Json &item) { return item.is_string() && item == t; });
}

QStringList keysOf(const Json &data, const char *mapKey)
{
    const QString m = jStr(data, mapKey);
    const Json *params = jFind(data, "properties");
    // The lookup comes before the split, so a parameter whose name is the whole text wins over
    // reading it as a list.
    if (const Json *parameter = params ? jFind(*params, toStd(m).c_str()) : nullptr) {
        const Json *v = jFind(*parameter, "value");
        // An empty array gives no keys at all, not the parameter's own name.
        if (v && v->is_array()) {
            QStringList keys;
            for (const Json &record : *v)
                if (record.is_object())
                    keys << ParameterkeyGen(record);
            return keys;
        }
        if (v && v->is_object())
            return ParameterkeyGen(*v);
        return {m};
    }
    if (m == QLatin1String("False"))
        return {};
    // Pieces are not trimmed: "a, b" gives "a" and " b".
    return m.split(QLatin1Char(','));
}

// The "Parameter" value of a component's data, or an empty map.
Json parameterValue(const Json &data)
{
    const Json *params = jFind(data, "properties");
    const Json *parameter = params ? jFind(*params, "Parameter") : nullptr;
    const Json *value = parameter ? jFind(*parameter, "value") : nullptr;
    return value && !value->is_null() ? *value : Json::object();
}

} // namespace

Refusal checkNewLink(const FlowElement &source, const FlowElement &target)
{
    // The duplicate test comes first so that a repeated link stays silent: a single-output source
    // linked to B gets Duplicate for B again, but SingleOutput for C.
    const auto linksTo = [&target](const ConnectionParams &c) { return c.elementId == target.id; };
    if (std::any_of(source.next.cbegin(), source.next.cend(), linksTo))
        return Refusal::Duplicate;
    if (!source.next.isEmpty() && !flag(source.data, "multioutput"))
        return Refusal::SingleOutput;
    if (!target.prev.isEmpty() && !flag(target.data, "multiinput"))
        return Refusal::SingleInput;
    if (!listHolds(target.data, "InputPorts", FlowComponent::dataType(source.data)) &&
        !listHolds(target.data, "InputPorts", QStringLiteral("ALL")))
        return Refusal::NotAccepted;
    return Refusal::None;
}

QString refusalText(Refusal refusal)
{
    switch (refusal) {
    case Refusal::SingleOutput:
        return zhEn("源组件不能有多个输出", "Source component cannot have multiple outputs");
    case Refusal::SingleInput:
        return zhEn("目标组件不能有多个输入", "Target component cannot have multiple inputs");
    case Refusal::NotAccepted:
        return zhEn("目标组件不接受源组件的输入", "Target component does not accept input from source component");
    case Refusal::None:
    case Refusal::Duplicate:
        break;
    }
    return {};
}

QStringList outputKeys(const Json &data)
{
    return keysOf(data, "MapOutput");
}

QStringList inputKeys(const Json &data)
{
    return keysOf(data, "MapInput");
}

// Data that is not an object is replaced as a whole. The result refers into data, so edits through
// it need no storing back.
Json &mappings(Json &data)
{
    if (!data.is_object())
        data = Json::object();
    Json &list = data["OutputMapValue"];
    if (!list.is_array())
        list = Json::array();
    return list;
}

Json mappingCopy(const Json &data, qsizetype index)
{
    Json copy = Json::object();
    const Json *list = jFind(data, "OutputMapValue");
    if (!list || !list->is_array() || index < 0 || size_t(index) >= list->size())
        return copy;
    const Json &mapping = (*list)[size_t(index)];
    if (!mapping.is_object())
        return copy;
    for (auto it = mapping.begin(); it != mapping.end(); ++it)
        copy[it.key()] = toStd(parameterValueText(it.value()));
    return copy;
}

void storeMapping(Json &data, qsizetype index, const Json &mapping)
{
    // A missing list is created here even when the index then matches no entry.
    Json &list = mappings(data);
    if (index >= 0 && size_t(index) < list.size())
        list[size_t(index)] = mapping;
}

void dropMappingsTo(const QList<ElementPtr> &elements, const FlowElement &removed)
{
    const QString id = removed.id;
    for (const ElementPtr &e : elements) {
        for (qsizetype j = 0; j < e->next.size(); ++j) {
            if (e->next[j].elementId != id)
                continue;
            // With `next` [A, B] and maps [a, b], removing A leaves [b], which pairs with B once
            // the link is gone. A list too short to reach position j has nothing to erase.
            Json &list = mappings(e->data);
            if (size_t(j) < list.size())
                list.erase(list.begin() + j);
            break;
        }
    }
}

void applySubflow(Json &data, const Json *flowRecord)
{
    if (!flowRecord || !data.is_object())
        return;
    Json &params = FlowComponent::properties(data);
    // Only "value" is replaced; the parameter's other fields stay.
    const auto set = [&params](const char *key, Json value) {
        Json &p = params[key];
        if (!p.is_object())
            p = Json::object();
        p["value"] = std::move(value);
    };
    set("callid", toStd(jStr(*flowRecord, "callid")));
    // A content that cannot be read gives no elements: both parameter maps are then empty.
    const DocumentRead read = readDocumentElements(jStr(*flowRecord, "content").toUtf8());
    set("parameterin", read.elements.size() > 0 ? parameterValue(read.elements[0]->data) : Json::object());
    set("parameterout", read.elements.size() > 1 ? parameterValue(read.elements[1]->data) : Json::object());
}

} // namespace FlowLinks
