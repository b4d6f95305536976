#include "backends/qx_be_devices.h"

#include "common/qx_placeholder_page.h"
#include "main/app_localizations.h"

Tovik_Backend_Devices::Tovik_Backend_Devices(Tovik_API *api, QWidget *parent) : QWidget(parent), m_api(api)
{
    setObjectName(QStringLiteral("Tovik_Backend_Devices"));
    buildStubPage(this, zhEn("设备管理", "Device Management"), false);
}
