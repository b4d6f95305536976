#include "AI-FLOW/af_flow_test_run.h"

#include "client/qx_json.h"

#include <QDebug>

namespace {

enum class LineRead {
    Object,     // a whole JSON object
    Incomplete, // the start of a JSON text that the following pieces may complete
    Invalid,    // anything else: never becomes an object, whatever follows
};

LineRead readObject(const QString &text, Json &out)
{
    const std::string utf8 = text.toStdString();
    if (jsonNestingDepth(utf8.data(), utf8.data() + utf8.size()) > kMaxJsonNesting)
        return LineRead::Invalid;
    try {
        out = Json::parse(utf8);
    } catch (const Json::parse_error &e) {
        // a text that is fine up to its end only lacks its continuation
        return e.byte > utf8.size() ? LineRead::Incomplete : LineRead::Invalid;
    }
    return out.is_object() ? LineRead::Object : LineRead::Invalid;
}

Json *parameterValue(Json &componentData)
{
    if (!componentData.is_object())
        return nullptr;
    auto properties = componentData.find("properties");
    if (properties == componentData.end() || !properties->is_object())
        return nullptr;
    auto parameter = properties->find("Parameter");
    if (parameter == properties->end() || !parameter->is_object())
        return nullptr;
    auto value = parameter->find("value");
    return value == parameter->end() ? nullptr : &*value;
}

} // namespace

const Json *flowParameterValue(const Json &componentData)
{
    return parameterValue(const_cast<Json &>(componentData));
}

FlowRunInput FlowRunInput::read(const Json &componentData)
{
    FlowRunInput input;
    if (const Json *value = flowParameterValue(componentData)) {
        if (value->is_array()) {
            input.records = *value;
            input.hasParameter = true;
        } else if (value->is_object()) {
            input.records = Json::array({*value});
            input.hasParameter = true;
        }
    }
    const Json properties = jObject(componentData, "properties");
    input.method = jStr(jObject(properties, "method"), "value");
    return input;
}

Json FlowRunInput::requestMap(const Json &parameterValue)
{
    if (parameterValue.is_array())
        return ParameterListToMap(parameterValue);
    if (parameterValue.is_object())
        return parameterValue;
    return Json::object();
}

bool writeFlowParameterRecords(Json &componentData, const Json &records)
{
    Json *value = parameterValue(componentData);
    if (!value || !records.is_array())
        return false;
    if (value->is_array()) {
        if (*value == records)
            return false;
        *value = records;
        return true;
    }
    if (value->is_object() && !records.empty() && records[0].is_object() && *value != records[0]) {
        *value = records[0];
        return true;
    }
    return false;
}

bool FlowDebugRun::handle(const QString &piece, QList<TestMessage> &messages)
{
    Json line;
    LineRead read = readObject(m_pending + piece, line);
    if (read == LineRead::Incomplete) {
        m_pending += piece;
        return false;
    }
    if (read == LineRead::Invalid && !m_pending.isEmpty()) {
        // the waiting text can never be completed: it is dropped and the piece is read on its own
        qWarning() << "debug run: an unfinished line of" << m_pending.size() << "characters is dropped";
        m_pending.clear();
        read = readObject(piece, line);
        if (read == LineRead::Incomplete) {
            m_pending = piece;
            return false;
        }
    }
    m_pending.clear();
    if (read == LineRead::Invalid) {
        qWarning() << "debug run: a line of" << piece.size() << "characters is no JSON object, passed over";
        return false;
    }
    const Json *data = jFind(line, "data");
    if (!data)
        return false; // nothing to show
    if (!data->is_string()) {
        // a value that is no text is shown whole, on its own, between the pieces of a growing text too
        messages.append(TestMessage{false, toQ(data->dump(-1, ' ', false, Json::error_handler_t::replace))});
        return true;
    }
    const QString text = toQ(data->get<std::string>());
    m_repeat = line.contains("repeat");
    if (!m_repeat) {
        messages.append(TestMessage{false, text});
        return true;
    }
    if (!m_growing) {
        const Json *tips = jFind(line, "tips");
        m_accumulated = (tips && tips->is_string() ? toQ(tips->get<std::string>()) : QString()) + text;
        m_growing = true;
        m_bubble = -1;
    } else {
        m_accumulated += text;
    }
    showGrowing(messages);
    return true;
}

void FlowDebugRun::showGrowing(QList<TestMessage> &messages)
{
    // The bubble is grown where it stands; when it is gone (the list was cleared), the text opens a new one.
    const bool inPlace = m_bubble >= 0 && m_bubble < messages.size() && !messages[m_bubble].request &&
                         messages[m_bubble].result == m_shown;
    m_shown = m_accumulated;
    if (inPlace) {
        messages[m_bubble].result = m_shown;
        return;
    }
    messages.append(TestMessage{false, m_shown});
    m_bubble = messages.size() - 1;
}
