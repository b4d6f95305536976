#include "backends/qx_be_importfile.h"

#include "common/qx_placeholder_page.h"
#include "main/app_localizations.h"

Tovik_Backend_ImportFile::Tovik_Backend_ImportFile(Tovik_API *api, int odmid, const QString &devtype, QWidget *parent)
    : QWidget(parent), m_api(api), m_odmid(odmid), m_devtype(devtype)
{
    setObjectName(QStringLiteral("Tovik_Backend_ImportFile"));
    buildStubPage(this, zhEn("导入设备列表文件", "Import Device List File"));
}
