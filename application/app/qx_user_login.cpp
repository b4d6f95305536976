/*
 * Builds a sign-in card of fixed size and runs the password sign-in. The random captcha key ties
 * both halves together: build() puts it into the picture's URL, and login() hands the same key on
 * with the typed fields. A changed key therefore needs a call of build() before the picture
 * follows it. The busy flag, set around the wait in login(), reaches the spinner and the login
 * button through build() too.
 */
#include "app/qx_user_login.h"

#include "app/qx_register_user.h"
#include "client/qx_api.h"
#include "common/qx_icons.h"
#include "common/qx_network_image.h"
#include "common/qx_progress.h"
#include "shell/app_localizations.h"
#include "state/root_state.h"

#include <QGridLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <random>

QString generateRandomString()
{
    static const QString alphabet = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
    std::mt19937 generator(std::random_device{}()); // a new generator for each key, without a fixed seed
    // Both bounds are inclusive: 0 to 61 covers the 62 characters (26 + 26 + 10), so a change to
    // the alphabet must move the upper bound as well.
    std::uniform_int_distribution<int> pick(0, 61);
    QString key;
    for (int i = 0; i < 16; ++i)
        key += alphabet.at(pick(generator));
    return key;
}

QX_User_login::QX_User_login(Tovik_API *api, PasswordSignIn onSignIn, QWidget *parent)
    : QWidget(parent), m_api(api), m_onSignIn(std::move(onSignIn)), m_captchaKey(generateRandomString())
{
    setObjectName(QStringLiteral("QX_User_login"));
    const auto &c = qx_theme::theme();
    auto *outer = new QGridLayout(this);
    auto *card = new QFrame(this);
    card->setObjectName(QStringLiteral("userLoginCard"));
    card->setFixedSize(300, 450);
    card->setStyleSheet(QStringLiteral("#userLoginCard { background: %1; border-radius: 20px; }")
                            .arg(c.backgroundColor.name(QColor::HexArgb)));
    outer->addWidget(card, 0, 0, Qt::AlignCenter);
    auto *col = new QVBoxLayout(card);
    col->setContentsMargins(20, 24, 20, 20);
    col->setSpacing(12);
    auto field = [&](const QString &placeholder, const QString &icon, bool hidden) {
        auto *edit = new QLineEdit(card);
        edit->setPlaceholderText(placeholder);
        edit->addAction(qxIcon(icon, c.textColor), QLineEdit::LeadingPosition);
        if (hidden)
            edit->setEchoMode(QLineEdit::Password);
        col->addWidget(edit);
        return edit;
    };
    m_user = field(zhEn("用户名称", "Username"), QStringLiteral("person"), false);
    m_password = field(zhEn("密码", "Password"), QStringLiteral("settings"), true);
    m_code = field(zhEn("验证码", "Verification Code"), QStringLiteral("settings"), false);
    m_captcha = new QX_NetworkImage(QSize(150, 50), card);
    m_captcha->setObjectName(QStringLiteral("captcha"));
    m_captcha->setCursor(Qt::PointingHandCursor);
    col->addWidget(m_captcha, 0, Qt::AlignHCenter);
    m_login = new QPushButton(QStringLiteral("登录"), card);
    m_login->setObjectName(QStringLiteral("passwordLogin"));
    // The returned task is dropped. A QCoro task starts at once and runs on without its handle, so
    // login() itself has to cope with the widget going away.
    connect(m_login, &QPushButton::clicked, this, [this]() { login(); });
    col->addWidget(m_login);
    m_register = new QPushButton(zhEn("注册用户", "Register User"), card);
    m_register->setObjectName(QStringLiteral("registerUser"));
    m_register->setFlat(true);
    connect(m_register, &QPushButton::clicked, this, [this]() { showRegistrationDialog(this, m_api); });
    col->addWidget(m_register);
    col->addStretch(1);
    m_spinner = new QX_CircularProgress(this, 40);
    // Shares grid cell 0,0 with the card, so the two overlap instead of sitting side by side.
    outer->addWidget(m_spinner, 0, 0, Qt::AlignCenter);
    // a tap on the picture asks for a new one
    auto *tap = new QPushButton(m_captcha);
    tap->setObjectName(QStringLiteral("captchaTap"));
    tap->setFlat(true);
    tap->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: none; }"));
    // No layout ties the button to the picture: its size repeats the 150 by 50 given to m_captcha
    // and must change with it.
    tap->setGeometry(0, 0, 150, 50);
    connect(tap, &QPushButton::clicked, this, &QX_User_login::newCaptcha);
    // Comes last because build() uses m_captcha, m_spinner and m_login, which hold no valid
    // pointer until the lines above assign them.
    build();
}

QString QX_User_login::captchaUrl() const
{
    // fixed HTTPS on the client's host; no token
    return QStringLiteral("https://") + m_api->host + QStringLiteral("/backend/captcha?rkey=") +
           Tovik_API::encodeComponent(m_captchaKey);
}

void QX_User_login::newCaptcha()
{
    // The key changes before build(), which derives the URL from it. A sign-in that is already
    // waiting keeps the key it copied.
    m_captchaKey = generateRandomString();
    build();
}

void QX_User_login::build()
{
    m_captcha->setUrl(captchaUrl());
    m_spinner->setVisible(m_busy);
    m_spinner->raise();
    m_login->setEnabled(!m_busy);
}

QCoro::Task<> QX_User_login::login()
{
    // Nothing suspends between this test and setting the flag, so a second call on the GUI thread
    // ends here while the first one waits.
    if (m_busy)
        co_return;
    QPointer<QX_User_login> self(this);
    m_busy = true;
    build();
    // the fields go on as they stand: the service judges them
    const QString user = m_user->text();
    const QString password = m_password->text();
    const QString code = m_code->text();
    const QString key = m_captchaKey;
    // the call's own copies of the values end before the wait
    const QCoro::Task<bool> signingIn = m_onSignIn(user, password, code, key);
    co_await signingIn;
    // The widget may be destroyed during the wait; touching m_busy or calling build() would then
    // use freed memory.
    if (!self)
        co_return;
    // Runs for either result of the sign-in, so the button is enabled again after a refusal as
    // well.
    m_busy = false;
    build();
}
