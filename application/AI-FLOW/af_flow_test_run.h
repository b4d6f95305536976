#pragma once
// The flow designer's test runs without a window: the bubbles of the test window, the input a run sends (read from
// the flow's input component, the first element of the diagram), and the handler of a debug run's streamed lines.
// GUI-free.
#include "client/qx_parameter_record.h"

#include <QList>
#include <QString>
#include <QStringView>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

using Json = nlohmann::ordered_json;

// One bubble of the test window: what was sent (request) or what came back.
struct TestMessage
{
    bool request = false;
    QString result;
    bool operator==(const TestMessage &) const = default;
};

// The parameters of a flow run, read from the component data of the flow's input component.
struct FlowRunInput
{
    // The "Parameter" value as a list of records (a single record becomes a one-item list); empty when the
    // component has no "Parameter" that holds records.
    Json records = Json::array();
    // Whether the component has a "Parameter" holding a list or a record: without one a run cannot be made.
    bool hasParameter = false;
    // The component's "method" value ("GET" makes a GET request); empty when it has none.
    QString method;

    static FlowRunInput read(const Json &componentData);
    // What a run sends: the records as a name -> value map for a list, the record itself for a single record.
    static Json requestMap(const Json &parameterValue);
};

// The "Parameter" value of a component, or nullptr when it has none.
const Json *flowParameterValue(const Json &componentData);
// Writes the records the test form edits back into the component's "Parameter" value, in the form it had: a list
// stays a list, a single record takes the first record. Nothing is written when the component has no "Parameter"
// list or record. True when the data changed.
bool writeFlowParameterRecords(Json &componentData, const Json &records);
// The records `current` with the values of `shown` (what a form made of an earlier state of them edited) put in: a
// record takes the value of the shown record of the same name (sub-record lists are merged the same way). Records
// that `shown` lacks (added since) keep theirs; shown records that `current` lacks (removed since) stay out.
Json mergeShownRecords(Json current, const Json &shown);

// Follows the text of one JSON object as it arrives in pieces, reading each character once, and tells whether the
// text so far begins an object, is a whole object (blanks may follow) or can never become one. It checks the
// grammar only as far as it needs to tell these apart; a whole object is then parsed once.
class JsonObjectScanner
{
public:
    enum class State { Incomplete, Complete, Invalid };

    State feed(QStringView text);
    State state() const { return m_state; }
    void reset() { *this = JsonObjectScanner(); }

private:
    enum class Expect : quint8 { Start, Value, ValueOrClose, KeyOrClose, Key, Colon, CommaOrClose, End };
    enum class Lex : quint8 { None, String, Escape, Unicode, Number, Literal };

    void step(char16_t c);
    void open(bool array);
    void afterValue();

    State m_state = State::Incomplete;
    Expect m_expect = Expect::Start;
    Lex m_lex = Lex::None;
    bool m_key = false;         // the string being read is a member's name
    const char *m_literal = ""; // true, false or null being read
    int m_left = 0;             // the literal's next character, or the hex digits still due in a \u escape
    std::vector<bool> m_arrays; // one per open bracket, innermost last: true for an array
};

// The handler of one debug run's lines. A line is a JSON object whose "data" is shown: a text as it is, any other
// value as its compact JSON text. Lines marked "repeat" are pieces of one growing text: the first (after its "tips")
// opens a bubble, the later ones of the run grow that bubble in place. A line that does not yet read as a JSON
// object waits for the next piece, which continues it (up to maxPendingChars bytes; a longer unfinished line is
// dropped). Each character of a piece is read once and a line is parsed once, when it is whole.
class FlowDebugRun
{
public:
    // Handles one piece of the stream; the bubbles it adds or grows go to `messages`. True when messages changed.
    bool handle(const QString &piece, QList<TestMessage> &messages);

    QString pending() const { return QString::fromStdString(m_pending); }
    bool repeat() const { return m_repeat; }
    QString accumulated() const { return m_accumulated; }
    // The most bytes (UTF-8) an unfinished line may gather before it is dropped.
    static qsizetype maxPendingChars();

private:
    // Grows the run's bubble in place, or appends a reply bubble with the run's text when it is gone.
    void showGrowing(QList<TestMessage> &messages, bool inPlace);

    std::string m_pending;       // UTF-8
    JsonObjectScanner m_scanner; // follows the pending text
    bool m_repeat = false;
    QString m_accumulated;
    bool m_growing = false;  // a repeat line of this run has opened its bubble
    qsizetype m_bubble = -1; // where the growing bubble stands in the messages; it shares the run's text
};
