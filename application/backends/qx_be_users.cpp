#include "backends/qx_be_users.h"

#include "common/qx_placeholder_page.h"
#include "main/app_localizations.h"

Tovik_Backend_Users::Tovik_Backend_Users(Tovik_API *api, QWidget *parent) : QWidget(parent), m_api(api)
{
    setObjectName(QStringLiteral("Tovik_Backend_Users"));
    buildStubPage(this, zhEn("用户管理", "User Management"), false);
}
