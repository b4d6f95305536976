#pragma once
// The chat tab.
#include <QWidget>

class Tovik_API;

class Tovik_Chat : public QWidget
{
    Q_OBJECT
public:
    explicit Tovik_Chat(Tovik_API *api, QWidget *parent = nullptr);

private:
    Tovik_API *m_api;
};
