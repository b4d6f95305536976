#pragma once
// The flow designer's test runs without a window: the bubbles of the test window, the input a run sends (read from
// the flow's input component, the first element of the diagram), and the handler of a debug run's streamed lines.
// GUI-free.
#include "client/qx_parameter_record.h"

#include <QList>
#include <QString>
#include <memory>
#include <nlohmann/json.hpp>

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

// The handler of one debug run's lines. A line is a JSON object whose "data" is shown: a text as it is, any other
// value as its compact JSON text. Lines marked "repeat" are pieces of one growing text: the first (after its "tips")
// opens a bubble, the later ones of the run grow that bubble in place. A line that does not yet read as a JSON
// object waits for the next piece, which continues it.
class FlowDebugRun
{
public:
    // Handles one piece of the stream; the bubbles it adds or grows go to `messages`. True when messages changed.
    bool handle(const QString &piece, QList<TestMessage> &messages);

    QString pending() const { return m_pending; }
    bool repeat() const { return m_repeat; }
    QString accumulated() const { return m_accumulated; }

private:
    // Appends a reply bubble, or grows the run's growing bubble when it is still where it was put.
    void showGrowing(QList<TestMessage> &messages);

    QString m_pending;
    bool m_repeat = false;
    QString m_accumulated;
    bool m_growing = false;  // a repeat line of this run has opened its bubble
    qsizetype m_bubble = -1; // where the growing bubble stands in the messages
    QString m_shown;         // the text last put into it
};
