#pragma once
// The console's end-user grid. Not built yet.
#include <QWidget>

class Tovik_API;

class Tovik_Backend_Users : public QWidget
{
    Q_OBJECT
public:
    explicit Tovik_Backend_Users(Tovik_API *api, QWidget *parent = nullptr);

private:
    Tovik_API *m_api;
};
