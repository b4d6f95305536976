#pragma once
// The console's order grid. Not built yet.
#include <QWidget>

class Tovik_API;

class Tovik_Backend_Orders : public QWidget
{
    Q_OBJECT
public:
    explicit Tovik_Backend_Orders(Tovik_API *api, QWidget *parent = nullptr);

private:
    Tovik_API *m_api;
};
