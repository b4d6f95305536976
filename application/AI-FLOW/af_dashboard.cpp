#include "AI-FLOW/af_dashboard.h"

#include "common/qx_placeholder_page.h"
#include "main/app_localizations.h"

AIFlow_Dashboard::AIFlow_Dashboard(Tovik_API *api, QWidget *parent) : QWidget(parent), m_api(api)
{
    setObjectName(QStringLiteral("AIFlow_Dashboard"));
    buildStubPage(this, zhEn("信息统计", "Information Statistics"), false);
}
