#include "backends/qx_be_setup_pricebase.h"

#include "common/qx_placeholder_page.h"
#include "main/app_localizations.h"

Tovik_Backend_Setup_PriceBase::Tovik_Backend_Setup_PriceBase(Tovik_API *api, QWidget *parent)
    : QWidget(parent), m_api(api)
{
    setObjectName(QStringLiteral("Tovik_Backend_Setup_PriceBase"));
    buildStubPage(this, zhEn("供应商价格库", "Supplier Price Base"), false);
}
