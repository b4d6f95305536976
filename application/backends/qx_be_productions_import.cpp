#include "backends/qx_be_productions_import.h"

#include "common/qx_placeholder_page.h"
#include "main/app_localizations.h"

Tovik_Backend_ProductionTest_Devices::Tovik_Backend_ProductionTest_Devices(Tovik_API *api, int odmid,
                                                                           const QString &devtype, QWidget *parent)
    : QWidget(parent), m_api(api), m_odmid(odmid), m_devtype(devtype)
{
    setObjectName(QStringLiteral("Tovik_Backend_ProductionTest_Devices"));
    buildStubPage(this, zhEn("生产设备导入管理", "Production Device Import Management"));
}
