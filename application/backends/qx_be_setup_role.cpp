#include "backends/qx_be_setup_role.h"

#include "common/qx_placeholder_page.h"
#include "main/app_localizations.h"

Tovik_Backend_Setup_role::Tovik_Backend_Setup_role(Tovik_API *api, QWidget *parent) : QWidget(parent), m_api(api)
{
    setObjectName(QStringLiteral("Tovik_Backend_Setup_role"));
    buildStubPage(this, zhEn("角色管理", "Role Management"), false);
}
