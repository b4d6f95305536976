#pragma once
// The back-office console window. A plain page with its title until the console is built.
#include <QWidget>

class Tovik_API;

class Tovik_BackendAdmin : public QWidget
{
    Q_OBJECT
public:
    Tovik_BackendAdmin(Tovik_API *api, const QString &title, QWidget *parent = nullptr);

private:
    Tovik_API *m_api;
};
