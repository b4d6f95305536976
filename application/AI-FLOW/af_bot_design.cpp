#include "AI-FLOW/af_bot_design.h"

#include "AI-FLOW/af_bot_design_config.h"
#include "client/qx_api.h"
#include "common/qx_app_bar.h"
#include "common/qx_toast.h"
#include "panels/qx_llm_chat.h"
#include "shell/theme_palette.h"
#include "state/root_state.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

Tovik_BotDesigner::Tovik_BotDesigner(Tovik_API *api, const Json &bot, QWidget *parent)
    : QWidget(parent), m_api(api), m_bot(bot.is_object() ? bot : Json::object())
{
    setObjectName(QStringLiteral("Tovik_BotDesigner"));
    // the preview starts with no history: not awaited, its answer does not matter
    if (m_api)
        m_api->clearbotmessages();

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // the same title under both languages
    m_appBar = new QX_AppBar(QStringLiteral("Bot Designer"), true, this);
    layout->addWidget(m_appBar);
    buildUserMenu();

    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 10, 0, 0);
    row->setSpacing(0);
    QPointer<Tovik_BotDesigner> self(this);
    m_config = new Tovik_BotDesignerConfig(
        api, &m_bot,
        [self](Json body) {
            if (self)
                self->onSaved(body);
        },
        this);
    row->addWidget(m_config, 40);
    m_preview = new Tovik_Common_Chat(api, m_bot, this);
    row->addWidget(m_preview, 60);
    layout->addLayout(row, 1);

    connect(&rootStore(), &RootStore::changed, this, &Tovik_BotDesigner::applyTheme);
    applyTheme();
}

Tovik_BotDesigner::~Tovik_BotDesigner()
{
    // the form and the preview hold the bot map: they go before it does
    delete m_preview;
    delete m_config;
}

void Tovik_BotDesigner::buildUserMenu()
{
    if (!m_api)
        return;
    if (m_userMenu)
        m_userMenu->deleteLater();
    QPointer<Tovik_BotDesigner> self(this);
    m_userMenu = m_api->getUserMenu(
        [self]() {
            if (self)
                self->SwitchDarkLight();
        },
        false, m_appBar);
    m_appBar->addAction(m_userMenu);
}

void Tovik_BotDesigner::onSaved(const Json &body)
{
    if (!body.is_object() || body.empty())
        return;
    for (auto it = body.begin(); it != body.end(); ++it)
        m_bot[it.key()] = it.value();
    m_config->setState();
}

void Tovik_BotDesigner::SwitchDarkLight()
{
    // applyTheme rebuilds the user menu, whose button then shows the other look's icon
    rootStore().dispatch(ChangeThemeEvent());
}

void Tovik_BotDesigner::applyTheme()
{
    setPalette(appThemePalette());
    setAutoFillBackground(true);
    // the light/dark button takes its icon and colours when built: a switch made anywhere reaches it here
    if (m_userMenu)
        buildUserMenu();
    update();
}
