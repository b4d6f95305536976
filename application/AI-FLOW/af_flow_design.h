#pragma once
// The flow designer page: a palette of the service's components beside the diagram of one flow. Not built yet: it
// closes with true (the list may have changed).
#include <QString>
#include <QWidget>

class Tovik_API;

// The route arguments with which the flow manager opens the designer.
struct FlowDesignerArgs
{
    bool isnew = false;
    QString name;
    QString callid;   // empty for a new flow
    QString content;  // the flow's diagram document, or empty
    QString flowtype; // empty for a private flow, "PUBLISHED" or "SHARED"
    QString flowalias;
    QString description;
};

class AIFlowDesignHomepage : public QWidget
{
    Q_OBJECT
public:
    // editable: the flow can be changed and saved (false: view only).
    AIFlowDesignHomepage(Tovik_API *api, bool editable, const FlowDesignerArgs &args, QWidget *parent = nullptr);

    bool editable() const { return m_editable; }
    const FlowDesignerArgs &args() const { return m_args; }

private:
    Tovik_API *m_api;
    bool m_editable;
    FlowDesignerArgs m_args;
};
