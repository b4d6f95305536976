/*
 * Wraps an embedded web view in a plain widget and supplies the two dialogs that go with it. With
 * LUMORA_WITH_WEBENGINE defined, the constructor stores a state object to which loading() and
 * view() forward; otherwise they return false and nullptr, so callers need no build switch of
 * their own. The permission dialog is awaited and yields a decision, whereas the error dialog is
 * opened and left to delete itself.
 */
#include "app/qx_webbrowser.h"

#include "main/navigator.h"

#include <QApplication>
#include <QCoroSignal>
#include <QDebug>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#ifdef LUMORA_WITH_WEBENGINE
#include "app/webengine/qx_webbrowser_engine.h"
#endif

QX_Web::QX_Web(const QString &url_, QWidget *parent) : QWidget(parent), url(url_)
{
    setObjectName(QStringLiteral("QX_Web"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
#ifdef LUMORA_WITH_WEBENGINE
    m_state = createWebBrowserState(this);
#else
    qWarning() << "QX_Web: this build has no embedded web view; the page stays empty";
#endif
}

QX_Web::~QX_Web() = default;

bool QX_Web::available()
{
#ifdef LUMORA_WITH_WEBENGINE
    return true;
#else
    return false;
#endif
}

bool QX_Web::loading() const
{
#ifdef LUMORA_WITH_WEBENGINE
    // The null test covers a call that arrives before the constructor has stored a state.
    return m_state && webBrowserLoading(m_state);
#else
    return false;
#endif
}

QWidget *QX_Web::view() const
{
#ifdef LUMORA_WITH_WEBENGINE
    return m_state ? webBrowserView(m_state) : nullptr;
#else
    return nullptr;
#endif
}

// Both parameters are taken by value, so they live in the coroutine's frame and stay valid across
// the wait.
QCoro::Task<WebPermissionDecision> askWebPermission(QString kind, QUrl origin)
{
    QWidget *over = navigatorKey();
    // Without a navigator the active window serves as parent; if there is none either, the dialog
    // opens as a top-level window without a parent.
    if (!over)
        over = QApplication::activeWindow();
    auto *dialog = new QDialog(over ? over->window() : nullptr);
    dialog->setObjectName(QStringLiteral("webPermissionDialog"));
    dialog->setWindowTitle(QStringLiteral("WebView permission requested"));
    dialog->setModal(true);
    auto *layout = new QVBoxLayout(dialog);
    auto *title = new QLabel(QStringLiteral("WebView permission requested"), dialog);
    title->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 18px;"));
    layout->addWidget(title);
    auto *text = new QLabel(QStringLiteral("WebView has requested permission '") + kind + QStringLiteral("'"), dialog);
    text->setObjectName(QStringLiteral("permissionText"));
    layout->addWidget(text);
    // who asks: the origin, as the engine reports it (never the page's own claim)
    auto *from = new QLabel(origin.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment |
                                            QUrl::RemoveUserInfo)
                                .toDisplayString(),
                            dialog);
    from->setObjectName(QStringLiteral("permissionOrigin"));
    // The label would otherwise guess the format and could render markup. Only the scheme, host
    // and any port are left to show, since path, query, fragment and user info were cut above.
    from->setTextFormat(Qt::PlainText);
    layout->addWidget(from);
    auto *buttons = new QDialogButtonBox(dialog);
    QPushButton *deny = buttons->addButton(QStringLiteral("Deny"), QDialogButtonBox::RejectRole);
    QPushButton *allow = buttons->addButton(QStringLiteral("Allow"), QDialogButtonBox::AcceptRole);
    deny->setObjectName(QStringLiteral("denyButton"));
    allow->setObjectName(QStringLiteral("allowButton"));
    layout->addWidget(buttons);
    // Both codes differ from QDialog::Rejected (0), which Escape or closing the window yields. So
    // 10 maps to allow, 11 to deny, and 0 falls through to none.
    constexpr int kAllow = 10;
    constexpr int kDeny = 11;
    QObject::connect(allow, &QPushButton::clicked, dialog, [dialog]() { dialog->done(kAllow); });
    QObject::connect(deny, &QPushButton::clicked, dialog, [dialog]() { dialog->done(kDeny); });
    QPointer<QDialog> guard(dialog);
    // open() shows the dialog without a nested event loop, so the coroutine reaches the wait below
    // before a click can be handled.
    dialog->open();
    const int result = co_await qCoro(dialog, &QDialog::finished);
    // The coroutine may resume from inside the dialog's own finished signal, so deletion is put
    // off to the event loop. The guard is null if the dialog has already been destroyed, for
    // instance along with its parent.
    if (guard)
        dialog->deleteLater();
    co_return result == kAllow ? WebPermissionDecision::allow
                               : result == kDeny ? WebPermissionDecision::deny : WebPermissionDecision::none;
}

void showWebPlatformError(QWidget *over, const QString &code, const QString &message)
{
    auto *dialog = new QDialog(over ? over->window() : nullptr);
    dialog->setObjectName(QStringLiteral("webErrorDialog"));
    dialog->setWindowTitle(QStringLiteral("Error"));
    // Nobody keeps a pointer to this dialog; the attribute makes QDialog delete it once it is
    // accepted or closed.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto *layout = new QVBoxLayout(dialog);
    auto *title = new QLabel(QStringLiteral("Error"), dialog);
    title->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 18px;"));
    layout->addWidget(title);
    for (const QString &line : {QStringLiteral("Code: ") + code, QStringLiteral("Message: ") + message}) {
        auto *label = new QLabel(line, dialog);
        // Code and message come from the caller and are shown literally, even if they contain
        // markup.
        label->setTextFormat(Qt::PlainText);
        layout->addWidget(label);
    }
    auto *buttons = new QDialogButtonBox(dialog);
    QPushButton *next = buttons->addButton(QStringLiteral("Continue"), QDialogButtonBox::AcceptRole);
    QObject::connect(next, &QPushButton::clicked, dialog, &QDialog::accept);
    layout->addWidget(buttons);
    dialog->open();
}
