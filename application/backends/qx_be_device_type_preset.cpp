#include "backends/qx_be_device_type_preset.h"

#include "common/qx_placeholder_page.h"
#include "main/app_localizations.h"

Tovik_Backend_Device_Type_Preset::Tovik_Backend_Device_Type_Preset(Tovik_API *api, QWidget *parent)
    : QWidget(parent), m_api(api)
{
    setObjectName(QStringLiteral("Tovik_Backend_Device_Type_Preset"));
    buildStubPage(this, zhEn("设备预置服务", "Device Preset Services"), false);
}
