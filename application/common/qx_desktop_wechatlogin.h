/*
 * Declares a widget that keeps the values and the callback it is constructed with.
 */
#pragma once
// The desktop sign-in pane (WeChat QR code).
#include "common/qx_login_types.h"

#include <QWidget>

class Tovik_API;

class QX_Desktop_Wechat_login : public QWidget
{
    Q_OBJECT
public:
    QX_Desktop_Wechat_login(Tovik_API *api, const QString &appId, const QString &host, LoginCallback onCode,
                            QWidget *parent = nullptr);

private:
    // A plain pointer: the pane does not delete it.
    Tovik_API *m_api;
    QString m_appId;
    QString m_host;
    LoginCallback m_onCode;
};
