/*
 * Fills the pane edge to edge with a placeholder page for signing in, and keeps the callback, host
 * and API pointer in members.
 */
#include "common/qx_mobile_wechatlogin.h"

#include "common/qx_placeholder_page.h"
#include "main/app_localizations.h"

#include <QVBoxLayout>

QX_Mobile_login::QX_Mobile_login(LoginCallback onCode, const QString &host, Tovik_API *api, QWidget *parent)
    : QWidget(parent), m_onCode(std::move(onCode)), m_host(host), m_api(api)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new QX_PlaceholderPage(zhEn("登录", "Sign in"), this));
}
