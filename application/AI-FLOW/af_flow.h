#pragma once
// The workspace's flow manager: the user's flows (and, for back-office users, the templates) as cards, opened in
// the flow designer. Not built yet.
#include <QCoroTask>
#include <QWidget>

class Tovik_API;
struct FlowDesignerArgs;

class AIFlow_Flowmanager : public QWidget
{
    Q_OBJECT
public:
    explicit AIFlow_Flowmanager(Tovik_API *api, QWidget *parent = nullptr);

    // How many times the designer asked for the list to be reloaded.
    int reloads() const { return m_reloads; }

private:
    // Opens the designer and waits for it; true from it means the list may have changed.
    QCoro::Task<> openDesigner(FlowDesignerArgs args, bool editable);

    Tovik_API *m_api;
    int m_reloads = 0;
};
