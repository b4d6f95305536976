#include "AI-FLOW/af_bot_design.h"

#include "AI-FLOW/af_bot_design_config.h"
#include "common/qx_app_bar.h"
#include "common/qx_placeholder_page.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

Tovik_BotDesigner::Tovik_BotDesigner(Tovik_API *api, const Json &bot, QWidget *parent)
    : QWidget(parent), m_api(api), m_bot(bot)
{
    setObjectName(QStringLiteral("Tovik_BotDesigner"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // the same title under both languages
    layout->addWidget(new QX_AppBar(QStringLiteral("Bot Designer"), true, this));
    auto *row = new QHBoxLayout;
    m_config = new Tovik_BotDesignerConfig(api, &m_bot, this);
    row->addWidget(m_config, 1);
    auto *preview = new QWidget(this);
    buildStubPage(preview, QString());
    row->addWidget(preview, 1);
    layout->addLayout(row, 1);
}
