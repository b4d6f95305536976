#pragma once
// The AI Flow workspace home: a menu of the workspace's panes and the pane of the chosen entry. Until the home is
// built this is a plain menu that opens each pane afresh.
#include <QWidget>

class Tovik_API;
class QX_StubMenuFrame;

class AIFlowHomepage : public QWidget
{
    Q_OBJECT
public:
    AIFlowHomepage(Tovik_API *api, bool flag, const QString &title, QWidget *parent = nullptr);

    // The menu with the pane of the chosen entry.
    QX_StubMenuFrame *frame() const { return m_frame; }

private:
    Tovik_API *m_api;
    QX_StubMenuFrame *m_frame;
};
