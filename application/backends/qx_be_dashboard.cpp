#include "backends/qx_be_dashboard.h"

#include "common/qx_placeholder_page.h"
#include "main/app_localizations.h"

Tovik_Backend_Dashboard::Tovik_Backend_Dashboard(Tovik_API *api, QWidget *parent) : QWidget(parent), m_api(api)
{
    setObjectName(QStringLiteral("Tovik_Backend_Dashboard"));
    buildStubPage(this, zhEn("首页", "Home"), false);
}
