#include "backends/qx_be_setup.h"

#include "backends/qx_be_setup_pricebase.h"
#include "backends/qx_be_setup_role.h"
#include "common/qx_app_bar.h"
#include "main/app_localizations.h"

#include <QVBoxLayout>

Tovik_Backend_Setup::Tovik_Backend_Setup(Tovik_API *api, QWidget *parent) : QWidget(parent), m_api(api)
{
    setObjectName(QStringLiteral("Tovik_Backend_Setup"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new QX_AppBar(zhEn("系统设置", "System Settings"), false, this));
    layout->addWidget(new Tovik_Backend_Setup_role(api, this), 1);
    layout->addWidget(new Tovik_Backend_Setup_PriceBase(api, this), 1);
}
