/*
 * Lays one titled placeholder page edge to edge in the pane. The constructor stores the API
 * pointer, the two strings and the callback, and calls none of them.
 */
#include "common/qx_desktop_wechatlogin.h"

#include "common/qx_placeholder_page.h"
#include "main/app_localizations.h"

#include <QVBoxLayout>

QX_Desktop_Wechat_login::QX_Desktop_Wechat_login(Tovik_API *api, const QString &appId, const QString &host,
                                                 LoginCallback onCode, QWidget *parent)
    : QWidget(parent), m_api(api), m_appId(appId), m_host(host), m_onCode(std::move(onCode))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new QX_PlaceholderPage(zhEn("微信扫码登录", "WeChat QR sign-in"), this));
}
