#pragma once
// The workspace's developer information pane: name, credits, app id and secret. Not built yet.
#include <QWidget>

class Tovik_API;

class AIFlow_DevInfo : public QWidget
{
    Q_OBJECT
public:
    explicit AIFlow_DevInfo(Tovik_API *api, QWidget *parent = nullptr);

private:
    Tovik_API *m_api;
};
