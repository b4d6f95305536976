#include "backends/qx_be_setup.h"

#include "backends/qx_be_grid_panel.h"
#include "backends/qx_be_setup_pricebase.h"
#include "backends/qx_be_setup_role.h"
#include "shell/app_localizations.h"

#include <QScrollArea>
#include <QVBoxLayout>

Tovik_Backend_Setup::Tovik_Backend_Setup(Tovik_API *api, QWidget *parent) : QWidget(parent), m_api(api)
{
    setObjectName(QStringLiteral("Tovik_Backend_Setup"));
    QVBoxLayout *column = makeConsolePageColumn(this, QStringLiteral("setupScroll"));
    QWidget *body = column->parentWidget();
    column->setContentsMargins(16, 0, 16, 16);
    QWidget *header = makeConsolePageHeader(zhEn("系统设置", "System Settings"), body);
    column->addWidget(header);
    column->addSpacing(16);
    m_role = new Tovik_Backend_Setup_role(api, body);
    followGrid(header, m_role);
    m_role->setFixedHeight(300);
    column->addWidget(m_role);
    column->addSpacing(16);
    m_priceBase = new Tovik_Backend_Setup_PriceBase(api, body);
    m_priceBase->setFixedHeight(300);
    column->addWidget(m_priceBase);
    column->addStretch(1);
}
