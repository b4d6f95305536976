#pragma once
// The workspace's API plugin list: the user's own plugins and the public ones. Not built yet.
#include <QWidget>

class Tovik_API;

class AIFlow_Pluginmanager : public QWidget
{
    Q_OBJECT
public:
    explicit AIFlow_Pluginmanager(Tovik_API *api, QWidget *parent = nullptr);

private:
    Tovik_API *m_api;
};
