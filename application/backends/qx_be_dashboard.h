#pragma once
// The console's home page: figures, trends and the regional pie of the chosen dealer. Not built yet.
#include <QWidget>

class Tovik_API;

class Tovik_Backend_Dashboard : public QWidget
{
    Q_OBJECT
public:
    explicit Tovik_Backend_Dashboard(Tovik_API *api, QWidget *parent = nullptr);

private:
    Tovik_API *m_api;
};
