#include "AI-FLOW/af_flow_test_run.h"

#include "client/build_settings.h"
#include "client/qx_json.h"

#include <QDebug>

namespace {

// Parses a whole line that the scanner has followed (its nesting is already bounded); false when it is no object.
bool readObject(const std::string &text, Json &out)
{
    out = Json::parse(text, nullptr, false);
    return !out.is_discarded() && out.is_object();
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

JsonObjectScanner::State JsonObjectScanner::feed(QStringView text)
{
    for (const QChar c : text) {
        if (m_state == State::Invalid)
            break;
        step(c.unicode());
    }
    return m_state;
}

void JsonObjectScanner::step(char16_t c)
{
    switch (m_lex) {
    case Lex::String:
        if (c == '\\') {
            m_lex = Lex::Escape;
        } else if (c == '"') {
            m_lex = Lex::None;
            if (m_key)
                m_expect = Expect::Colon;
            else
                afterValue();
        } else if (c < 0x20) {
            m_state = State::Invalid;
        }
        return;
    case Lex::Escape:
        if (c == 'u') {
            m_lex = Lex::Unicode;
            m_left = 4;
        } else if (c == '"' || c == '\\' || c == '/' || c == 'b' || c == 'f' || c == 'n' || c == 'r' || c == 't') {
            m_lex = Lex::String;
        } else {
            m_state = State::Invalid;
        }
        return;
    case Lex::Unicode:
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            m_state = State::Invalid;
        else if (--m_left == 0)
            m_lex = Lex::String;
        return;
    case Lex::Literal:
        if (c != char16_t(m_literal[m_left])) {
            m_state = State::Invalid;
        } else if (m_literal[++m_left] == 0) {
            m_lex = Lex::None;
            afterValue();
        }
        return;
    case Lex::Number:
        if ((c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-')
            return; // the parser checks the number's form
        m_lex = Lex::None;
        afterValue();
        break; // the character after the number is read as any other
    case Lex::None:
        break;
    }
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r')
        return;
    switch (m_expect) {
    case Expect::Start:
        if (c == '{')
            open(false);
        else
            m_state = State::Invalid; // only an object is wanted
        return;
    case Expect::ValueOrClose:
        if (c == ']') {
            m_arrays.pop_back();
            afterValue();
            return;
        }
        [[fallthrough]];
    case Expect::Value:
        if (c == '{' || c == '[') {
            open(c == '[');
        } else if (c == '"') {
            m_lex = Lex::String;
            m_key = false;
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            m_lex = Lex::Number;
        } else if (c == 't' || c == 'f' || c == 'n') {
            m_literal = c == 't' ? "true" : c == 'f' ? "false" : "null";
            m_left = 1;
            m_lex = Lex::Literal;
        } else {
            m_state = State::Invalid;
        }
        return;
    case Expect::KeyOrClose:
        if (c == '}') {
            m_arrays.pop_back();
            afterValue();
            return;
        }
        [[fallthrough]];
    case Expect::Key:
        if (c == '"') {
            m_lex = Lex::String;
            m_key = true;
        } else {
            m_state = State::Invalid;
        }
        return;
    case Expect::Colon:
        if (c == ':')
            m_expect = Expect::Value;
        else
            m_state = State::Invalid;
        return;
    case Expect::CommaOrClose:
        if (c == ',') {
            m_expect = m_arrays.back() ? Expect::Value : Expect::Key;
        } else if (c == (m_arrays.back() ? ']' : '}')) {
            m_arrays.pop_back();
            afterValue();
        } else {
            m_state = State::Invalid;
        }
        return;
    case Expect::End:
        m_state = State::Invalid; // something after the object
        return;
    }
}

void JsonObjectScanner::open(bool array)
{
    if (int(m_arrays.size()) >= kMaxJsonNesting) {
        m_state = State::Invalid;
        return;
    }
    m_arrays.push_back(array);
    m_expect = array ? Expect::ValueOrClose : Expect::KeyOrClose;
}

void JsonObjectScanner::afterValue()
{
    if (m_arrays.empty()) {
        m_expect = Expect::End;
        m_state = State::Complete;
    } else {
        m_expect = Expect::CommaOrClose;
    }
}

qsizetype FlowDebugRun::maxPendingChars()
{
    return qsizetype(qBound<qint64>(1024, BuildSettings::maxStreamLineBytes(), 64LL * 1024 * 1024));
}

namespace {

// The name of a record (its first entry's key), empty for anything else.
std::string recordName(const Json &record)
{
    return record.is_object() && !record.empty() ? record.begin().key() : std::string();
}

} // namespace

Json mergeShownRecords(Json current, const Json &shown)
{
    if (!current.is_array() || !shown.is_array())
        return current;
    for (Json &record : current) {
        const std::string name = recordName(record);
        if (name.empty())
            continue;
        for (const Json &other : shown) {
            if (recordName(other) != name)
                continue;
            Json &value = record.begin().value();
            const Json &given = other.begin().value();
            if (value.is_array() && given.is_array())
                value = mergeShownRecords(value, given);
            else if (!value.is_array() && !given.is_array())
                value = given;
            break;
        }
    }
    return current;
}

bool FlowDebugRun::handle(const QString &piece, QList<TestMessage> &messages)
{
    // Each character is scanned once, and a line is parsed once it is whole: a line that comes in many pieces
    // costs no more than one that comes whole.
    JsonObjectScanner::State state = m_scanner.feed(piece);
    if (state == JsonObjectScanner::State::Invalid && !m_pending.empty()) {
        // the waiting text can never be completed: it is dropped and the piece is read on its own
        qWarning() << "debug run: an unfinished line of" << m_pending.size() << "bytes is dropped";
        m_pending.clear();
        m_scanner.reset();
        state = m_scanner.feed(piece);
    }
    // the waiting text is kept as UTF-8, the form the parser reads: one copy, grown in place
    const QByteArray utf8 = piece.toUtf8();
    if (state == JsonObjectScanner::State::Incomplete) {
        if (qsizetype(m_pending.size()) + utf8.size() > maxPendingChars()) {
            qWarning() << "debug run: an unfinished line passed" << maxPendingChars() << "bytes and is dropped";
            m_pending.clear();
            m_scanner.reset();
            return false;
        }
        m_pending.append(utf8.constData(), size_t(utf8.size()));
        return false;
    }
    m_pending.append(utf8.constData(), size_t(utf8.size()));
    m_scanner.reset();
    Json line;
    const bool read = state == JsonObjectScanner::State::Complete && readObject(m_pending, line);
    const size_t length = m_pending.size();
    m_pending.clear();
    if (!read) {
        qWarning() << "debug run: a line of" << length << "bytes is no JSON object, passed over";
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
        showGrowing(messages, false);
    } else {
        // The bubble still holds the run's text itself (not a copy) while it stands where it was put: it lets go
        // of it before the text grows, so that growing does not copy the whole text at every line.
        const bool inPlace = m_bubble >= 0 && m_bubble < messages.size() && !messages[m_bubble].request &&
                             messages[m_bubble].result.constData() == m_accumulated.constData();
        if (inPlace)
            messages[m_bubble].result = QString();
        m_accumulated += text;
        showGrowing(messages, inPlace);
    }
    return true;
}

void FlowDebugRun::showGrowing(QList<TestMessage> &messages, bool inPlace)
{
    // The bubble is grown where it stands; when it is gone (the list was cleared), the text opens a new one.
    if (inPlace) {
        messages[m_bubble].result = m_accumulated;
        return;
    }
    messages.append(TestMessage{false, m_accumulated});
    m_bubble = messages.size() - 1;
}
