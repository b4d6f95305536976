#pragma once
// QX_Web: one web page, given by its URL, shown in an embedded web view that fills the control. While the page loads
// a thin progress bar runs over its top; pop-up windows are refused; a page that asks for a protected capability
// (microphone, camera, location, ...) gets the user's answer from a dialog that names the page's origin. A page may be
// limited to one origin (qx_web_guard.h): other navigations are refused, web addresses among them open in the system
// browser. Where the build has no web engine (LUMORA_WITH_WEBENGINE off) the control stays empty.
//
// The web engine is a module of its own (App_WebEngine), loaded when the first web page is shown: until then the
// program maps neither the engine nor an OpenGL stack.
#include "common/qx_web_cover.h"
#include "common/qx_web_guard.h"

#include <QCoroTask>
#include <QPixmap>
#include <QPointer>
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

    // What the web engine needs of the process, set before QApplication is made: the engine's sandbox cannot run
    // as root, so it is switched off there (QTWEBENGINE_DISABLE_SANDBOX=1 unless already set). The OpenGL context
    // the engine shares is made when the engine is loaded, not at start.
    static void prepareProcess();
    // Whether the web view can be shown: this build carries the engine and its module loads (loading it on the
    // first call).
    static bool available();
    bool loading() const;
    // The colour shown where the page has not drawn yet (the engine starting, the page loading, a transparent page):
    // the look's window colour unless the page that holds the control has a ground of its own (the statistics
    // pane's black). Set it before the control is first shown; the page's window takes it when it is made.
    void setGround(const QColor &ground);
    // The web view, nullptr without the engine and until the control was first shown.
    QWidget *view() const;
    _QX_WebBrowser *state() const { return m_state; }

    // Limits the page to the origin of `origin` (any address of it); an empty URL lifts the limit.
    void setAllowedOrigin(const QUrl &origin) { m_allowedOrigin = origin; }
    QUrl allowedOrigin() const { return m_allowedOrigin; }
    // Asked by the web view for every navigation of its main frame: true when the page may go to `target`;
    // otherwise the address is opened in the system browser or dropped (navigationRefused tells which).
    bool acceptNavigation(const QUrl &target);

    // How overlays lie over the page (qx_web_cover.h sets it): covered wholly, the page shows as a still picture;
    // under an overlay it may show through, the page stays live with holes where the overlay is solid and the
    // overlay's scrim laid over the rest inside the page's own window.
    bool covered() const { return m_cover.whole; }
    const WebCover &cover() const { return m_cover; }
    void setCover(const WebCover &cover);

signals:
    void loadingChanged(bool loading);
    void navigationRefused(const QUrl &target, WebNavigation decision);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    friend class _QX_WebBrowser;
    // Loads the engine (the first time) and makes the page's view.
    void startEngine();
    _QX_WebBrowser *m_state = nullptr;
    bool m_engineAsked = false;
    QUrl m_allowedOrigin;
    WebCover m_cover;
    QPixmap m_still;                // the page's last frame while covered
    QPointer<QWidget> m_seeThrough; // holes and scrim of an overlay the live page shows through
};

// The user's answer to a page's permission request; none when the dialog was closed without one.
enum class WebPermissionDecision { none, allow, deny };

// The dialog "WebView permission requested" over the application's navigator (navigatorKey), naming the kind of
// permission and the asking origin, with "Deny" and "Allow".
QCoro::Task<WebPermissionDecision> askWebPermission(QString kind, QUrl origin);

// The set-up error dialog: "Error", "Code: ..." and "Message: ..." with "Continue".
void showWebPlatformError(QWidget *over, const QString &code, const QString &message);
