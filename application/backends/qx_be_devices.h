#pragma once
// The console's device grid. Not built yet.
#include <QWidget>

class Tovik_API;

class Tovik_Backend_Devices : public QWidget
{
    Q_OBJECT
public:
    explicit Tovik_Backend_Devices(Tovik_API *api, QWidget *parent = nullptr);

private:
    Tovik_API *m_api;
};
