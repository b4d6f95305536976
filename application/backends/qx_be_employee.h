#pragma once
// The console's employee accounts. Not built yet.
#include <QWidget>

class Tovik_API;

class Tovik_Backend_Employee : public QWidget
{
    Q_OBJECT
public:
    explicit Tovik_Backend_Employee(Tovik_API *api, QWidget *parent = nullptr);

private:
    Tovik_API *m_api;
};
