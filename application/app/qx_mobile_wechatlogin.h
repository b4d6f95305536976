/*
 * Declares a widget that turns two ways of signing in into one kind of callback. Its accessors
 * expose the buttons and the two flags behind the WeChat button's look.
 */
#pragma once
// The mobile sign-in pane: sign-in through the WeChat app (when it is installed) and the password sign-in card.
#include "app/qx_login_types.h"

#include <QCoroTask>
#include <QMetaObject>
#include <QWidget>

class Tovik_API;
class QPushButton;
class QNetworkAccessManager;
class QX_CircularProgress;
struct WeChatResponse;

class QX_Mobile_login : public QWidget
{
    Q_OBJECT
public:
    QX_Mobile_login(LoginCallback onCode, const QString &host, Tovik_API *api, QWidget *parent = nullptr);
    ~QX_Mobile_login() override;

    bool busy() const { return m_busy; }
    bool weChatInstalled() const { return m_installed; }
    QPushButton *weChatButton() const { return m_wechat; }
    QPushButton *passwordButton() const { return m_password; }

    QCoro::Task<> weChatLogin();
    void showPasswordLogin();

protected:
    void changeEvent(QEvent *event) override;

private:
    QCoro::Task<> start();
    void onResponse(const WeChatResponse &response);
    void build();

    LoginCallback m_onCode;
    QString m_host;
    Tovik_API *m_api;
    // Kept without the busy indent, so build() can add or drop that indent each time.
    QString m_label;
    bool m_busy = false;
    bool m_installed = false;
    QNetworkAccessManager *m_http;
    // Kept so that the destructor can end the connection to the shared SDK object.
    QMetaObject::Connection m_listener;
    QPushButton *m_wechat;
    QPushButton *m_password;
    QX_CircularProgress *m_spinner;
};
