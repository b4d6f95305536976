#include "AI-FLOW/af_plugins.h"

#include "common/qx_placeholder_page.h"
#include "main/app_localizations.h"

AIFlow_Pluginmanager::AIFlow_Pluginmanager(Tovik_API *api, QWidget *parent) : QWidget(parent), m_api(api)
{
    setObjectName(QStringLiteral("AIFlow_Pluginmanager"));
    buildStubPage(this, zhEn("API插件管理", "API Plugin Management"), false);
}
