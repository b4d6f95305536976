#include "app/qx_select_flow.h"

#include "common/qx_placeholder_page.h"
#include "main/app_localizations.h"

Tovik_Select_Flow::Tovik_Select_Flow(Tovik_API *api, QWidget *parent) : QWidget(parent), m_api(api)
{
    setObjectName(QStringLiteral("Tovik_Select_Flow"));
    buildStubPage(this, zhEn("文案总结", "Document Summary"), false);
}
