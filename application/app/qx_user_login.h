#pragma once
// The password sign-in card of the mobile panes: user name, password and the service's picture code (captcha),
// and the way to e-mail registration.
#include <QCoroTask>
#include <QWidget>
#include <functional>

class Tovik_API;
class QLineEdit;
class QPushButton;
class QX_NetworkImage;
class QX_CircularProgress;

// The key that ties a captcha picture to the sign-in that quotes it: 16 characters from a-z, A-Z and 0-9 (no secret).
QString generateRandomString();

// (user name, password, typed code, captcha key) -> whether the sign-in went through.
using PasswordSignIn = std::function<QCoro::Task<bool>(QString, QString, QString, QString)>;

class QX_User_login : public QWidget
{
    Q_OBJECT
public:
    QX_User_login(Tovik_API *api, PasswordSignIn onSignIn, QWidget *parent = nullptr);

    QString captchaKey() const { return m_captchaKey; }
    QString captchaUrl() const;
    bool busy() const { return m_busy; }
    QLineEdit *userField() const { return m_user; }
    QLineEdit *passwordField() const { return m_password; }
    QLineEdit *codeField() const { return m_code; }
    QPushButton *loginButton() const { return m_login; }
    QPushButton *registerButton() const { return m_register; }
    QX_NetworkImage *captcha() const { return m_captcha; }
    QCoro::Task<> login();
    void newCaptcha();

private:
    void build();

    Tovik_API *m_api;
    PasswordSignIn m_onSignIn;
    QString m_captchaKey;
    bool m_busy = false;
    QLineEdit *m_user;
    QLineEdit *m_password;
    QLineEdit *m_code;
    QX_NetworkImage *m_captcha;
    QPushButton *m_login;
    QPushButton *m_register;
    QX_CircularProgress *m_spinner;
};
