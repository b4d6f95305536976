#include "backends/qx_be_product_manager.h"

#include "common/qx_placeholder_page.h"
#include "main/app_localizations.h"

Tovik_Backend_Product_Manager::Tovik_Backend_Product_Manager(Tovik_API *api, QWidget *parent)
    : QWidget(parent), m_api(api)
{
    setObjectName(QStringLiteral("Tovik_Backend_Product_Manager"));
    buildStubPage(this, zhEn("权益套餐", "Benefit Packages"), false);
}
