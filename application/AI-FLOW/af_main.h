#pragma once
// The AI Flow workspace home. A plain page with its title until the workspace is built.
#include <QWidget>

class Tovik_API;

class AIFlowHomepage : public QWidget
{
    Q_OBJECT
public:
    AIFlowHomepage(Tovik_API *api, bool flag, const QString &title, QWidget *parent = nullptr);

private:
    Tovik_API *m_api;
};
