#pragma once
// The benefit-package grid of the console's product settings. Not built yet.
#include <QWidget>

class Tovik_API;

class Tovik_Backend_Product_Manager : public QWidget
{
    Q_OBJECT
public:
    explicit Tovik_Backend_Product_Manager(Tovik_API *api, QWidget *parent = nullptr);

private:
    Tovik_API *m_api;
};
