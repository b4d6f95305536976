#pragma once
// QX_Web: one web page, given by its URL, shown in an embedded web view that fills the control. While the page loads
// a thin progress bar runs over its top; pop-up windows are refused; a page that asks for a protected capability
// (microphone, camera, location, ...) gets the user's answer from a dialog that names the page's origin. Where the
// build has no web engine (LUMORA_WITH_WEBENGINE off) the control stays empty.
#include <QCoroTask>
#include <QUrl>
#include <QWidget>

class _QX_WebBrowser;

class QX_Web : public QWidget
{
    Q_OBJECT
public:
    explicit QX_Web(const QString &url, QWidget *parent = nullptr);
    ~QX_Web() override;

    const QString url;

    // Whether this build carries the web view.
    static bool available();
    bool loading() const;
    // The web view, nullptr without the engine.
    QWidget *view() const;
    _QX_WebBrowser *state() const { return m_state; }

signals:
    void loadingChanged(bool loading);

private:
    friend class _QX_WebBrowser;
    _QX_WebBrowser *m_state = nullptr;
};

// The user's answer to a page's permission request; none when the dialog was closed without one.
enum class WebPermissionDecision { none, allow, deny };

// The dialog "WebView permission requested" over the application's navigator (navigatorKey), naming the kind of
// permission and the asking origin, with "Deny" and "Allow".
QCoro::Task<WebPermissionDecision> askWebPermission(QString kind, QUrl origin);

// The set-up error dialog: "Error", "Code: ..." and "Message: ..." with "Continue".
void showWebPlatformError(QWidget *over, const QString &code, const QString &message);
