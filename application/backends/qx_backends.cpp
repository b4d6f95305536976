#include "backends/qx_backends.h"

#include "common/qx_app_bar.h"
#include "common/qx_placeholder_page.h"
#include "main/app_localizations.h"

#include <QVBoxLayout>

Tovik_BackendAdmin::Tovik_BackendAdmin(Tovik_API *api, const QString &, QWidget *parent) : QWidget(parent), m_api(api)
{
    setObjectName(QStringLiteral("Tovik_BackendAdmin"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    const QString title = zhEn("后台管理", "Background Management");
    layout->addWidget(new QX_AppBar(title, true, this));
    layout->addWidget(new QX_PlaceholderPage(title, this), 1);
}
