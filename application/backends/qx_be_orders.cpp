#include "backends/qx_be_orders.h"

#include "common/qx_placeholder_page.h"
#include "main/app_localizations.h"

Tovik_Backend_Orders::Tovik_Backend_Orders(Tovik_API *api, QWidget *parent) : QWidget(parent), m_api(api)
{
    setObjectName(QStringLiteral("Tovik_Backend_Orders"));
    buildStubPage(this, zhEn("订单管理", "Order Management"), false);
}
