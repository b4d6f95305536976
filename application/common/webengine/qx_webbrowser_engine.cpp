#include "common/webengine/qx_webbrowser_engine.h"

#include "client/qx_redact.h"
#include "common/qx_webbrowser.h"

#include <QDebug>
#include <QOpenGLWidget>
#include <QPointer>
#include <QProgressBar>
#include <QQuickWindow>
#include <QResizeEvent>
#include <QSslCertificate>
#include <QSslError>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEngineCertificateError>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>

namespace {
bool quickDrawsInSoftware()
{
    const QByteArray backend = qgetenv("QT_QUICK_BACKEND");
    return backend == "software" || backend == "sw" || QQuickWindow::graphicsApi() == QSGRendererInterface::Software;
}

// A page that opens no windows of its own (window.open() and target=_blank links get nothing) and whose main frame
// goes only where the control lets it.
class QX_WebPage : public QWebEnginePage
{
public:
    QX_WebPage(QX_Web *control, QWebEngineProfile *profile, QObject *parent)
        : QWebEnginePage(profile, parent), m_control(control)
    {
    }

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
//
// The view lives in a window of its own, embedded in the control's place. The engine's view draws through OpenGL
// textures, and a window that once held such a widget composes all of its drawing through OpenGL from then on, even
// after the page is gone: every step of a spinner would redraw the whole window (in software where there is no
// GPU). In a window of its own, that composition ends with the page.
class _QX_WebBrowser : public QObject
{
public:
    explicit _QX_WebBrowser(QX_Web *control) : QObject(control), m_control(control)
    {
        auto *layout = new QVBoxLayout(control);
        layout->setContentsMargins(0, 0, 0, 0);
        m_host = new QWidget;
        m_host->setObjectName(QStringLiteral("webWindow"));
        // Where Qt Quick draws through OpenGL, the view's window must be made with an OpenGL surface: made raster, it
        // is made again when the view's drawing surface arrives, and no longer sits in its place. A hidden OpenGL
        // widget (never drawn) makes it so.
        if (!quickDrawsInSoftware())
            (new QOpenGLWidget(m_host))->hide();
        // the page's ground until it draws: the control's, the palette's ground of the look
        m_host->setAutoFillBackground(true);
        QPalette ground = m_host->palette();
        ground.setColor(QPalette::Window, control->palette().color(QPalette::Window));
        m_host->setPalette(ground);
        auto *hostLayout = new QVBoxLayout(m_host);
        hostLayout->setContentsMargins(0, 0, 0, 0);
        m_view = new QWebEngineView(m_host);
        m_view->setObjectName(QStringLiteral("webView"));
        hostLayout->addWidget(m_view);
        m_bar = new QProgressBar(m_host);
        m_bar->setObjectName(QStringLiteral("webProgress"));
        m_bar->setRange(0, 0); // of undefined length
        m_bar->setTextVisible(false);
        m_bar->setFixedHeight(3);
        m_bar->hide();
        m_host->winId();
        if (QWidget *place = QWidget::createWindowContainer(m_host->windowHandle(), control)) {
            place->setObjectName(QStringLiteral("webPlace"));
            // the place moves and sizes the window; the view's widget learns its size from here
            place->installEventFilter(this);
            layout->addWidget(place);
        } else { // a Qt that embeds no widget's window: the view in the control's own window
            m_host->setParent(control);
            layout->addWidget(m_host);
        }
        // set up after the control is built, not awaited by anyone
        QTimer::singleShot(0, this, [this]() { initPlatformState(); });
    }

    // The view's window goes first, with the view and its page; its place in the control then holds nothing. The
    // page's profile goes after the page (a child of this object).
    ~_QX_WebBrowser() override { delete m_host; }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Resize && watched != m_host)
            m_host->resize(static_cast<QResizeEvent *>(event)->size());
        return false;
    }

    void initPlatformState()
    {
        if (!m_control)
            return;
        // A profile of the page's own, off the record: its cookies, cache and storage stay in memory and go with
        // the page. The pages carry the user's token in their address and set cookies of their own; in the
        // engine's default profile all of that would stay on disk and reach the next user's pages.
        m_profile = new QWebEngineProfile(this);
        auto *page = new QX_WebPage(m_control, m_profile, m_view);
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
        m_bar->setGeometry(0, 0, m_host->width(), 3);
        m_bar->setVisible(loading);
        // over the page, under an overlay's scrim laid over it (qx_web_cover.h)
        if (QWidget *scrim = m_host->findChild<QWidget *>(QStringLiteral("webScrim"), Qt::FindDirectChildrenOnly))
            m_bar->stackUnder(scrim);
        else
            m_bar->raise();
        emit m_control->loadingChanged(loading);
    }

    QPointer<QX_Web> m_control;
    QWidget *m_host; // the view's own window
    QWebEngineView *m_view;
    QWebEngineProfile *m_profile = nullptr;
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
