#pragma once
// The designer's route arguments for the tests that open it: a stored flow's (a row of the stand-in's "flows" table)
// and a new flow's, which is unsaved from the start.
#include "AI-FLOW/af_flow_design.h"
#include "client/qx_json.h"

inline FlowDesignerArgs argsOf(const Json &flow)
{
    FlowDesignerArgs a;
    a.name = QString::fromStdString(flow["name"].get<std::string>());
    a.callid = QString::fromStdString(flow["callid"].get<std::string>());
    a.content = QString::fromStdString(flow["content"].get<std::string>());
    a.flowtype = QString::fromStdString(flow["type"].get<std::string>());
    a.flowalias = QString::fromStdString(flow["alias"].get<std::string>());
    a.description = QString::fromStdString(flow["description"].get<std::string>());
    return a;
}

inline FlowDesignerArgs newFlow(const QString &name, const QString &content = {})
{
    FlowDesignerArgs a;
    a.isnew = true;
    a.name = name;
    a.content = content;
    return a;
}
