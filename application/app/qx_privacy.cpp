/*
 * Builds the terms page once, in its constructor: an app bar, a markdown view filled from the text
 * the api object holds, and, if a callback was passed, two buttons that answer true or false
 * through it. There is no later refresh, so the text shown is the one present at construction.
 */
#include "app/qx_privacy.h"

#include "client/qx_api.h"
#include "common/qx_app_bar.h"
#include "common/qx_theme_style.h"
#include "markdown_custom/qx_markdown_view.h"
#include "shell/app_localizations.h"
#include "state/root_state.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

QX_ChatPrivacy::QX_ChatPrivacy(Tovik_API *api, std::function<void(bool)> onAnswer, QWidget *parent)
    : QWidget(parent), m_api(api), m_onAnswer(std::move(onAnswer))
{
    setObjectName(QStringLiteral("QX_ChatPrivacy"));
    const auto &c = qx_theme::theme();
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(new QX_AppBar(QStringLiteral("用户隐私协议"), true, this));
    auto *body = new QVBoxLayout;
    body->setContentsMargins(8, 8, 8, 8);
    outer->addLayout(body, 1);
    m_view = new QTextBrowser(this);
    m_view->setObjectName(QStringLiteral("privacyText"));
    // the terms stay in the view: a link opens outside, through the same filter as links in answers
    m_view->setOpenExternalLinks(false);
    // With openLinks off, a click does not make the browser navigate; it just emits anchorClicked,
    // and the handler below decides what happens.
    m_view->setOpenLinks(false);
    connect(m_view, &QTextBrowser::anchorClicked, this, [](const QUrl &url) {
        if (openableLink(url))
            QDesktopServices::openUrl(url);
    });
    // Text can be selected with the mouse or the keyboard, while links respond to the mouse alone.
    m_view->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard |
                                    Qt::LinksAccessibleByMouse);
    m_view->setStyleSheet(
        QStringLiteral("QTextBrowser { border: none; background: transparent; color: %1; }").arg(c.textColor.name()));
    qx_style::applyScrollBars(m_view); // the kit's thin bars in both looks
    // read when the page is built; terms not fetched yet show an empty view
    m_view->setMarkdown(api ? api->privacyText : QString());
    body->addWidget(m_view, 1);
    // An empty std::function tests false, so a page opened just for reading has no buttons, and
    // agreeButton() and rejectButton() return nullptr.
    if (m_onAnswer) {
        auto *row = new QHBoxLayout;
        row->addStretch(1);
        m_agreeButton = new QPushButton(zhEn("同意", "Agree"), this);
        m_rejectButton = new QPushButton(zhEn("拒绝", "Reject"), this);
        connect(m_agreeButton, &QPushButton::clicked, this, [this]() { m_onAnswer(true); });
        connect(m_rejectButton, &QPushButton::clicked, this, [this]() { m_onAnswer(false); });
        row->addWidget(m_agreeButton);
        row->addWidget(m_rejectButton);
        body->addLayout(row);
    }
}
