#include "common/webengine/qx_webbrowser_engine.h"

#include "common/qx_webbrowser.h"
#include "client/qx_redact.h"

#include <QDebug>
#include <QPointer>
#include <QProgressBar>
#include <QSslCertificate>
#include <QSslError>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEngineCertificateError>
#include <QWebEnginePage>
#include <QWebEngineSettings>
#include <QWebEngineView>

namespace {
// A page that opens no windows of its own (window.open() and target=_blank links get nothing) and whose main frame
// goes only where the control lets it.
class QX_WebPage : public QWebEnginePage
{
public:
    QX_WebPage(QX_Web *control, QObject *parent) : QWebEnginePage(parent), m_control(control) {}

protected:
    QWebEnginePage *createWindow(WebWindowType) override
    {
        qInfo() << "QX_Web: a pop-up window was refused";
        return nullptr;
    }

    bool acceptNavigationRequest(const QUrl &url, NavigationType, bool isMainFrame) override
    {
        // frames inside the page are part of it; the guard is about where the page itself goes
        if (!isMainFrame || !m_control)
            return true;
        return m_control->acceptNavigation(url);
    }

    // The engine's own report names the script's full address, which may carry a token: only its origin is printed,
    // and the message with any secret query values masked.
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString &message, int lineNumber,
                                  const QString &sourceID) override
    {
        qInfo().noquote() << "QX_Web: js:"
                          << webOrigin(QUrl(sourceID)).toString() + QLatin1Char(':') + QString::number(lineNumber)
                          << redactUrl(message);
    }

private:
    QPointer<QX_Web> m_control;
};

QString featureName(QWebEnginePage::Feature feature)
{
    switch (feature) {
    case QWebEnginePage::Notifications:
        return QStringLiteral("Notifications");
    case QWebEnginePage::Geolocation:
        return QStringLiteral("Geolocation");
    case QWebEnginePage::MediaAudioCapture:
        return QStringLiteral("MediaAudioCapture");
    case QWebEnginePage::MediaVideoCapture:
        return QStringLiteral("MediaVideoCapture");
    case QWebEnginePage::MediaAudioVideoCapture:
        return QStringLiteral("MediaAudioVideoCapture");
    case QWebEnginePage::MouseLock:
        return QStringLiteral("MouseLock");
    case QWebEnginePage::DesktopVideoCapture:
        return QStringLiteral("DesktopVideoCapture");
    case QWebEnginePage::DesktopAudioVideoCapture:
        return QStringLiteral("DesktopAudioVideoCapture");
    }
    return QStringLiteral("Unknown");
}
} // namespace

// The control's state: the web view and its page, set up once.
class _QX_WebBrowser : public QObject
{
public:
    explicit _QX_WebBrowser(QX_Web *control) : QObject(control), m_control(control)
    {
        auto *layout = new QVBoxLayout(control);
        layout->setContentsMargins(0, 0, 0, 0);
        m_view = new QWebEngineView(control);
        m_view->setObjectName(QStringLiteral("webView"));
        layout->addWidget(m_view);
        m_bar = new QProgressBar(control);
        m_bar->setObjectName(QStringLiteral("webProgress"));
        m_bar->setRange(0, 0); // of undefined length
        m_bar->setTextVisible(false);
        m_bar->setFixedHeight(3);
        m_bar->hide();
        // set up after the control is built, not awaited by anyone
        QTimer::singleShot(0, this, [this]() { initPlatformState(); });
    }

    void initPlatformState()
    {
        if (!m_control)
            return;
        auto *page = new QX_WebPage(m_control, m_view);
        page->setBackgroundColor(Qt::transparent);
        page->settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
        // a page limited to its origin hands no address of an unknown scheme to the desktop either
        if (!m_control->allowedOrigin().isEmpty())
            page->settings()->setUnknownUrlSchemePolicy(QWebEngineSettings::DisallowUnknownUrlSchemes);
        m_view->setPage(page);
        connect(page, &QWebEnginePage::loadStarted, this, [this]() { setLoading(true); });
        connect(page, &QWebEnginePage::loadFinished, this, [this](bool) { setLoading(false); });
        connect(page, &QWebEnginePage::certificateError, this, &_QX_WebBrowser::_onCertificateError);
        connect(page, &QWebEnginePage::featurePermissionRequested, this,
                [this, page](const QUrl &origin, QWebEnginePage::Feature feature) {
                    _onPermissionRequested(page, origin, feature);
                });
        const QUrl target(m_control->url);
        if (!target.isValid() || target.scheme().isEmpty()) {
            showWebPlatformError(m_control, QStringLiteral("invalid_url"),
                                 QStringLiteral("The address cannot be loaded"));
            return;
        }
        page->load(target);
    }

    QCoro::Task<> _onPermissionRequested(QWebEnginePage *page, QUrl origin, QWebEnginePage::Feature feature)
    {
        QPointer<QWebEnginePage> guard(page);
        const WebPermissionDecision answer = co_await askWebPermission(featureName(feature), origin);
        if (!guard)
            co_return;
        // no answer leaves the decision to the engine's default (refused)
        page->setFeaturePermission(origin, feature,
                                   answer == WebPermissionDecision::allow ? QWebEnginePage::PermissionGrantedByUser
                                                                          : QWebEnginePage::PermissionDeniedByUser);
    }

    // The engine checks certificates against its own store, which lacks the authorities the application trusts
    // besides the system's (the extra CA of the build settings). A certificate the engine refuses is taken when the
    // application's own check accepts its chain for the host; anything else stays refused.
    void _onCertificateError(QWebEngineCertificateError error)
    {
        const QList<QSslCertificate> chain = error.certificateChain();
        const QString host = error.url().host();
        if (!chain.isEmpty() && error.isOverridable() && QSslCertificate::verify(chain, host).isEmpty()) {
            error.acceptCertificate();
            return;
        }
        qInfo().noquote() << "QX_Web: the certificate of" << webOrigin(error.url()).toString()
                          << "was refused:" << error.description();
        error.rejectCertificate();
    }

    void setLoading(bool loading)
    {
        m_loading = loading;
        if (!m_control)
            return;
        m_bar->setGeometry(0, 0, m_control->width(), 3);
        m_bar->setVisible(loading);
        m_bar->raise();
        emit m_control->loadingChanged(loading);
    }

    QPointer<QX_Web> m_control;
    QWebEngineView *m_view;
    QProgressBar *m_bar;
    bool m_loading = false;
};

namespace {
_QX_WebBrowser *createWebBrowserState(QX_Web *control)
{
    return new _QX_WebBrowser(control);
}

bool webBrowserLoading(const _QX_WebBrowser *state)
{
    return state->m_loading;
}

QWidget *webBrowserView(const _QX_WebBrowser *state)
{
    return state->m_view;
}
} // namespace

extern "C" Q_DECL_EXPORT const QX_WebEngineModule *lumoraWebEngineModule()
{
    static const QX_WebEngineModule module{QX_WEBENGINE_MODULE_VERSION, &createWebBrowserState, &webBrowserLoading,
                                           &webBrowserView};
    return &module;
}
