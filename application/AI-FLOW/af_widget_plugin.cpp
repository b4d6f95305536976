#include "AI-FLOW/af_widget_plugin.h"

#include "common/qx_placeholder_page.h"
#include "main/app_localizations.h"

Tovik_PluginEdit::Tovik_PluginEdit(const Json &plugin, QWidget *parent) : QWidget(parent), m_plugin(plugin)
{
    setObjectName(QStringLiteral("Tovik_PluginEdit"));
    buildStubPage(this, zhEn("编辑信息", "Edit Information"), false);
}
