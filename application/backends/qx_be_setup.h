#pragma once
// The console's system settings: role management above the supplier price base. Both are global (no dealer).
#include <QWidget>

class Tovik_API;
class Tovik_Backend_Setup_role;
class Tovik_Backend_Setup_PriceBase;

class Tovik_Backend_Setup : public QWidget
{
    Q_OBJECT
public:
    explicit Tovik_Backend_Setup(Tovik_API *api, QWidget *parent = nullptr);

    Tovik_Backend_Setup_role *rolePanel() const { return m_role; }
    Tovik_Backend_Setup_PriceBase *priceBasePanel() const { return m_priceBase; }

private:
    Tovik_API *m_api;
    Tovik_Backend_Setup_role *m_role;
    Tovik_Backend_Setup_PriceBase *m_priceBase;
};
