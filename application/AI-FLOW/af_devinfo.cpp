#include "AI-FLOW/af_devinfo.h"

#include "common/qx_placeholder_page.h"
#include "main/app_localizations.h"

AIFlow_DevInfo::AIFlow_DevInfo(Tovik_API *api, QWidget *parent) : QWidget(parent), m_api(api)
{
    setObjectName(QStringLiteral("AIFlow_DevInfo"));
    buildStubPage(this, zhEn("开发者基础信息", "Developer Basic Information"), false);
}
