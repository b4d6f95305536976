#include "AI-FLOW/af_main.h"

#include "common/qx_app_bar.h"
#include "common/qx_placeholder_page.h"
#include "main/app_localizations.h"

#include <QVBoxLayout>

AIFlowHomepage::AIFlowHomepage(Tovik_API *api, bool, const QString &, QWidget *parent) : QWidget(parent), m_api(api)
{
    setObjectName(QStringLiteral("AIFlowHomepage"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    const QString title = zhEn("GPTs应用", "GPTs App");
    layout->addWidget(new QX_AppBar(title, true, this));
    layout->addWidget(new QX_PlaceholderPage(title, this), 1);
}
