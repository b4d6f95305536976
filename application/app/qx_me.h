/*
 * Declares a widget that keeps the API pointer it is given.
 */
#pragma once
// The "My" tab.
#include <QWidget>

class Tovik_API;

class Tovik_MeContainer : public QWidget
{
    Q_OBJECT
public:
    explicit Tovik_MeContainer(Tovik_API *api, QWidget *parent = nullptr);

private:
    Tovik_API *m_api;
};
