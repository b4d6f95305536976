#pragma once
// The workspace's statistics pane: the monitoring web page. Not built yet.
#include <QWidget>

class Tovik_API;

class AIFlow_Dashboard : public QWidget
{
    Q_OBJECT
public:
    explicit AIFlow_Dashboard(Tovik_API *api, QWidget *parent = nullptr);

private:
    Tovik_API *m_api;
};
