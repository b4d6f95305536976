#pragma once
// The console's system settings: the role panel above the supplier price base. Not built yet.
#include <QWidget>

class Tovik_API;

class Tovik_Backend_Setup : public QWidget
{
    Q_OBJECT
public:
    explicit Tovik_Backend_Setup(Tovik_API *api, QWidget *parent = nullptr);

private:
    Tovik_API *m_api;
};
