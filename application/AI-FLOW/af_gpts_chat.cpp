/*
 * Builds a page with an app bar on top, the chat panel below it and a fixed-width introduction
 * column beside that. The constructor copies the bot record first, then lays out the widgets from
 * that copy and hands the same copy to the panel, so the copy has to outlive the panel. Colours
 * are set apart from the layout, once at the end of construction and again on each store change.
 */
#include "AI-FLOW/af_gpts_chat.h"

#include "AI-FLOW/af_bots.h"
#include "client/qx_api.h"
#include "common/qx_app_bar.h"
#include "common/qx_font.h"
#include "common/qx_icons.h"
#include "common/qx_network_image.h"
#include "common/qx_plain_text.h"
#include "common/qx_toast.h"
#include "panels/qx_llm_chat.h"
#include "shell/theme_palette.h"
#include "state/root_state.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {
constexpr int kIntroWidth = 280;
constexpr int kLogo = 32;
} // namespace

// A bot that is not a JSON object is replaced with an empty object, so the code below reads names
// from an object in either case.
AIFlow_GPTs_chat::AIFlow_GPTs_chat(Tovik_API *api, const Json &bot, QWidget *parent)
    : QWidget(parent), m_api(api), m_bot(bot.is_object() ? bot : Json::object())
{
    setObjectName(QStringLiteral("AIFlow_GPTs_chat"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // the app bar: the bot's logo, 8 pixels, its name
    m_appBar = new QX_AppBar(jStr(m_bot, "name"), true, this);
    auto *logo = new QX_NetworkImage(QSize(kLogo, kLogo), m_appBar);
    logo->setObjectName(QStringLiteral("botLogo"));
    logo->setCircular(true);
    logo->setFailureIcon(qxIcon(QStringLiteral("image"), qx_theme::theme().menuIconColor, kLogo), kLogo);
    // botLogoUrl needs a real API object, so without one the logo gets no address.
    if (m_api)
        logo->setUrl(botLogoUrl(*m_api, jStr(m_bot, "logo")));
    // The logo takes the title's place and pushes it right: with the title at 1, the logo lands at
    // 1 and the title moves to 2. An indexOf result of -1 becomes 0, the front of the row.
    if (auto *row = qobject_cast<QHBoxLayout *>(m_appBar->layout())) {
        QWidget *title = m_appBar->findChild<QLabel *>(QStringLiteral("appBarTitle"));
        row->insertWidget(qMax(0, row->indexOf(title)), logo);
    }
    layout->addWidget(m_appBar);

    auto *body = new QHBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    // Takes m_bot, not the parameter, which may be gone once the constructor returns.
    m_chat = new Tovik_Common_Chat(api, m_bot, this);
    body->addWidget(m_chat, 1);

    m_intro = new QWidget(this);
    m_intro->setObjectName(QStringLiteral("botIntro"));
    m_intro->setFixedWidth(kIntroWidth);
    m_intro->setAutoFillBackground(true);
    auto *intro = new QVBoxLayout(m_intro);
    intro->setContentsMargins(16, 16, 16, 16);
    intro->setSpacing(8);
    m_heading = new QLabel(QStringLiteral("介绍"), m_intro);
    m_heading->setObjectName(QStringLiteral("botIntroHeading"));
    m_heading->setFont(qxPixelFont(20));
    intro->addWidget(m_heading, 0, Qt::AlignLeft | Qt::AlignTop);
    m_description = qx::plainLabel(jStr(m_bot, "description"), m_intro);
    m_description->setObjectName(QStringLiteral("botIntroText"));
    m_description->setFont(qxPixelFont(16));
    m_description->setWordWrap(true);
    m_description->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_description->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    intro->addWidget(m_description);
    intro->addStretch(1);
    body->addWidget(m_intro);
    layout->addLayout(body, 1);

    connect(&rootStore(), &RootStore::changed, this, &AIFlow_GPTs_chat::applyTheme);
    // The signal reports later changes only, so the first colours are set by hand, after the
    // labels exist.
    applyTheme();
}

// Members are destroyed before QWidget deletes its children, so leaving the panel to the parent
// would free the map first. Deleting it here also takes it off the parent's child list.
AIFlow_GPTs_chat::~AIFlow_GPTs_chat()
{
    // the panel holds the bot map: it goes before the map does
    delete m_chat;
}

void AIFlow_GPTs_chat::applyTheme()
{
    const qx_theme_color &c = qx_theme::theme();
    setPalette(appThemePalette());
    setAutoFillBackground(true);
    // Read after the page's palette is set, so the other roles follow the new look.
    QPalette side = m_intro->palette();
    side.setColor(QPalette::Window, c.panelColor);
    m_intro->setPalette(side);
    const QString text = QStringLiteral("color: %1;").arg(c.textColor.name());
    m_heading->setStyleSheet(text);
    m_description->setStyleSheet(text);
}
