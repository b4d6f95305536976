#pragma once
// The supplier price base panel of the console's system settings. Not built yet.
#include <QWidget>

class Tovik_API;

class Tovik_Backend_Setup_PriceBase : public QWidget
{
    Q_OBJECT
public:
    explicit Tovik_Backend_Setup_PriceBase(Tovik_API *api, QWidget *parent = nullptr);

private:
    Tovik_API *m_api;
};
