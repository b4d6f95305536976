#pragma once
// The console's product settings: the benefit-package grid above the device-type preset panel. Not built yet.
#include <QWidget>

class Tovik_API;

class Tovik_Backend_Products : public QWidget
{
    Q_OBJECT
public:
    explicit Tovik_Backend_Products(Tovik_API *api, QWidget *parent = nullptr);

private:
    Tovik_API *m_api;
};
