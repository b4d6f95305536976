#pragma once
// The mobile sign-in pane (WeChat app and password).
#include "common/qx_login_types.h"

#include <QWidget>

class Tovik_API;

class QX_Mobile_login : public QWidget
{
    Q_OBJECT
public:
    QX_Mobile_login(LoginCallback onCode, const QString &host, Tovik_API *api, QWidget *parent = nullptr);

private:
    LoginCallback m_onCode;
    QString m_host;
    Tovik_API *m_api;
};
