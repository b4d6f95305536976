#include "backends/qx_be_odmmanager.h"

#include "common/qx_placeholder_page.h"
#include "main/app_localizations.h"

Tovik_ODMManager::Tovik_ODMManager(Tovik_API *api, QWidget *parent) : QWidget(parent), m_api(api)
{
    setObjectName(QStringLiteral("Tovik_ODMManager"));
    buildStubPage(this, zhEn("经销商管理", "Dealer Management"), false);
}
