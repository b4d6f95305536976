#include "AI-FLOW/af_bot_design_config.h"

#include "common/qx_placeholder_page.h"

Tovik_BotDesignerConfig::Tovik_BotDesignerConfig(Tovik_API *api, Json *bot, QWidget *parent)
    : QWidget(parent), m_api(api), m_bot(bot)
{
    setObjectName(QStringLiteral("Tovik_BotDesignerConfig"));
    buildStubPage(this, QString());
}
