#pragma once
// The console's dealer list. Not built yet.
#include <QWidget>

class Tovik_API;

class Tovik_ODMManager : public QWidget
{
    Q_OBJECT
public:
    explicit Tovik_ODMManager(Tovik_API *api, QWidget *parent = nullptr);

private:
    Tovik_API *m_api;
};
