#include "app/qx_server_files.h"

#include "common/qx_placeholder_page.h"
#include "main/app_localizations.h"

Tovik_ServerFile::Tovik_ServerFile(Tovik_API *api, const QString &devid, const QString &devtype, const QString &name,
                                   QWidget *parent)
    : QWidget(parent), m_api(api), m_devid(devid), m_devtype(devtype), m_name(name)
{
    setObjectName(QStringLiteral("Tovik_ServerFile"));
    buildStubPage(this, zhEn("学习历史", "Study History"));
}
