/*
 * Runs the two-step registration form and the overlay that shows it. The input fields write
 * straight into member strings; _nextStep() reads those, calls the service through the api object
 * and moves the state held in m_step, m_busy and m_progress, and build() brings the widgets in
 * line with that state. Success is reported by completed(), which showRegistrationDialog() turns
 * into closing the overlay with the result true. The coroutine can outlive the dialog, so it
 * checks a guarded pointer after its waits.
 */
#include "app/qx_register_user.h"

#include "client/qx_api.h"
#include "common/qx_common.h"
#include "common/qx_overlay.h"
#include "common/qx_progress.h"
#include "shell/app_localizations.h"
#include "state/root_state.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

RegisterDialog::RegisterDialog(Tovik_API *api, QWidget *parent) : QWidget(parent), m_api(api)
{
    setObjectName(QStringLiteral("RegisterDialog"));
    const auto &c = qx_theme::theme();
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    auto *title = new QLabel(zhEn("注册用户", "Register User"), this);
    title->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 16px; color: %1;").arg(c.textColor.name()));
    col->addWidget(title);
    m_pages = new QStackedWidget(this);
    col->addWidget(m_pages);

    auto *first = new QWidget(m_pages);
    auto *firstCol = new QVBoxLayout(first);
    firstCol->setContentsMargins(0, 0, 0, 0);
    // addField() adds the edit to the page's own layout, so that layout has to be set on the page
    // before this call.
    m_emailField = addField(first, zhEn("邮箱", "Email"), &m_email, false);
    m_progressRow = new QWidget(first);
    auto *progressLayout = new QHBoxLayout(m_progressRow);
    progressLayout->setContentsMargins(0, 0, 0, 0);
    progressLayout->addWidget(new QX_CircularProgress(m_progressRow, 15));
    m_progressLabel = new QLabel(m_progressRow);
    progressLayout->addWidget(m_progressLabel, 1);
    firstCol->addWidget(m_progressRow);
    firstCol->addStretch(1);
    m_pages->addWidget(first);

    auto *second = new QWidget(m_pages);
    auto *secondCol = new QVBoxLayout(second);
    secondCol->setContentsMargins(0, 0, 0, 0);
    m_emailLine = new QLabel(second);
    m_emailLine->setStyleSheet(QStringLiteral("color: %1;").arg(c.textColor.name()));
    secondCol->addWidget(m_emailLine);
    m_codeField = addField(second, zhEn("验证码", "Verification Code"), &m_code, false);
    m_nicknameField = addField(second, zhEn("昵称", "Nickname"), &m_nickname, false);
    m_passwordField = addField(second, zhEn("密码", "Password"), &m_password, true);
    m_confirmField = addField(second, QStringLiteral("确认") + zhEn("密码", "Password"), &m_confirm, true);
    m_pages->addWidget(second);

    m_next = new QPushButton(this);
    m_next->setObjectName(QStringLiteral("registerNext"));
    connect(m_next, &QPushButton::clicked, this, [this]() { _nextStep(); });
    col->addWidget(m_next, 0, Qt::AlignRight);
    setMinimumWidth(360);
    // This comes last because build() writes to widgets from both pages and to the Next button.
    build();
}

// target must outlive the connection. It points at a string member of this dialog, which is also
// the connection's context object. The member follows the field as the user types, so _nextStep()
// need not read the widgets.
QLineEdit *RegisterDialog::addField(QWidget *page, const QString &label, QString *target, bool hidden)
{
    auto *edit = new QLineEdit(page);
    edit->setPlaceholderText(label);
    if (hidden)
        edit->setEchoMode(QLineEdit::Password);
    connect(edit, &QLineEdit::textChanged, this, [target](const QString &text) { *target = text; });
    page->layout()->addWidget(edit);
    return edit;
}

void RegisterDialog::build()
{
    // Steps count from 1 and pages from 0: step 1 is page 0, and step 2 is page 1.
    m_pages->setCurrentIndex(m_step == 1 ? 0 : 1);
    m_progressRow->setVisible(m_step == 1 && m_busy);
    m_progressLabel->setText(m_progress);
    m_emailLine->setText(QStringLiteral("注册") + zhEn("邮箱", "Email") + QStringLiteral(":") + m_email);
    m_next->setText(m_step == 1 ? zhEn("下一步", "Next Step") : zhEn("完成", "Complete"));
    m_next->setEnabled(!m_busy);
}

void RegisterDialog::message(const QString &title, const QString &text)
{
    ShowMessage(
        title, text, false, [](int) {}, this);
}

QCoro::Task<> RegisterDialog::_nextStep()
{
    // A call that arrives while the requests of step 1 run does nothing. build() disables the
    // button during that time, but this method is public and can be called without it.
    if (m_busy)
        co_return;
    QPointer<RegisterDialog> self(this);
    if (m_step == 1) {
        // A plain check of the form before the network is used: "abc" is turned away here, while
        // "a@b" goes on to the service.
        if (m_email.isEmpty() || !m_email.contains(QLatin1Char('@'))) {
            message(zhEn("无效的邮箱", "Invalid email"),
                    zhEn("请输入一个合法的邮箱地址", "Please enter a valid email address"));
            co_return;
        }
        m_busy = true;
        m_progress = zhEn("检查邮箱是否存在", "Check if email exists");
        // Drawn before the wait, so that the button is off and the progress row visible while the
        // request runs.
        build();
        const bool exists = co_await m_api->CheckUserRegExists(m_email);
        if (!self)
            co_return;
        if (exists) {
            // m_busy has to be cleared and drawn before this exit, or the button would stay
            // disabled and the user could not try another address.
            m_busy = false;
            build();
            message(zhEn("用户已经存在", "User already exists"),
                    zhEn("邮箱已经被注册用户，请换一个邮箱",
                         "Email is already registered by a user, please use another one"));
            co_return;
        }
        // m_busy stays set between the two requests; just the progress text changes.
        m_progress = zhEn("正在发送验证码", "Sending verification code");
        build();
        const bool sent = co_await m_api->sendEmailCode(m_email);
        if (!self)
            co_return;
        m_busy = false;
        // If no code was sent, m_step stays 1 and the address stays in its field, so pressing the
        // button again repeats both requests.
        if (!sent) {
            build();
            message(
                zhEn("发送失败", "Failed to send"),
                zhEn("发送邮箱验证码失败,请检查网络", "Failed to send email verification code, please check network"));
            co_return;
        }
        // The step moves on after the code has been sent. m_busy was cleared above, so build()
        // shows the second page with the button enabled.
        m_step = 2;
        build();
        co_return;
    }
    // This check comes before the comparison because two empty passwords would count as equal.
    if (m_nickname.isEmpty() || m_password.isEmpty() || m_confirm.isEmpty() || m_code.isEmpty()) {
        message(zhEn("信息不完整", "Incomplete information"),
                zhEn("请填写所有必填字段", "Please fill in all required fields"));
        co_return;
    }
    if (m_password != m_confirm) {
        message(zhEn("密码不匹配", "Passwords do not match"),
                zhEn("两次输入的密码不一致", "The passwords entered twice do not match"));
        co_return;
    }
    const bool ok = co_await m_api->registerUser(m_email, m_nickname, m_password, m_code);
    if (!self)
        co_return;
    // The form stays open with its input, so the user can correct it and press the button again;
    // the api object's msg is shown as the reason.
    if (!ok) {
        message(zhEn("注册失败", "Registration failed"),
                zhEn("注册用户", "Register User") + QStringLiteral("失败，错误信息:") + m_api->msg);
        co_return;
    }
    emit completed();
}

void showRegistrationDialog(QWidget *context, Tovik_API *api)
{
    auto *dialog = new QX_OverlayDialog(context, true);
    dialog->setObjectName(QStringLiteral("registerDialog"));
    auto *content = new RegisterDialog(api, dialog->panel());
    // The overlay is the context object of this connection, so the lambda cannot run once the
    // overlay is gone.
    QObject::connect(content, &RegisterDialog::completed, dialog, [dialog]() { dialog->closeWithResult(true); });
    dialog->panelLayout()->addWidget(content);
    dialog->open();
}
