#include "AI-FLOW/af_bots.h"

#include "AI-FLOW/af_bot_design.h"
#include "common/qx_placeholder_page.h"
#include "main/app_localizations.h"

AIFlow_Botsmanager::AIFlow_Botsmanager(Tovik_API *api, const QString &type, QWidget *parent)
    : QWidget(parent), m_api(api), m_type(type)
{
    setObjectName(QStringLiteral("AIFlow_Botsmanager"));
    if (type.isEmpty()) {
        const auto newBot = [api]() -> QWidget * { return new Tovik_BotDesigner(api, Json::object()); };
        buildStubPage(this, zhEn("GPTs应用管理", "GPTs App Management"), false,
                      {stubPushLink(this, zhEn("添加Bot", "Add Bot"), newBot)});
    } else {
        buildStubPage(this, zhEn("GPTs应用", "GPTs App"), false);
    }
}
