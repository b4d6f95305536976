#include "app/qx_spotting_pen_location.h"

#include "common/qx_placeholder_page.h"
#include "main/app_localizations.h"

Tovik_Spotting_pen_Localtion::Tovik_Spotting_pen_Localtion(Tovik_API *api, const QString &devid, const QString &name,
                                                           QWidget *parent)
    : QWidget(parent), m_api(api), m_devid(devid), m_name(name)
{
    setObjectName(QStringLiteral("Tovik_Spotting_pen_Localtion"));
    buildStubPage(this, name + zhEn("-定位和轨迹", "-Location and Trajectory"));
}
