#include "common/qx_webbrowser.h"

#include "shell/navigator.h"

#include "common/qx_module_loader.h"
#include "common/qx_web_cover.h"
#include "common/webengine/qx_webbrowser_engine.h"

#include <QApplication>
#include <QCoroSignal>
#include <QDebug>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QOpenGLContext>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <unistd.h>

#ifdef LUMORA_WITH_WEBENGINE
QT_BEGIN_NAMESPACE
// QtGui's process-wide share context, the one the web engine's renderer shares its textures through (exported by
// QtGui, declared in its private headers).
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext *context);
QT_END_NAMESPACE
#endif

namespace {
#ifdef LUMORA_WITH_WEBENGINE
QOpenGLContext *shareContext = nullptr;

void deleteShareContext()
{
    qt_gl_set_global_share_context(nullptr);
    delete shareContext;
    shareContext = nullptr;
}

// The shared OpenGL context the engine needs, made now rather than at start (which Qt::AA_ShareOpenGLContexts set
// before QApplication would do, mapping a software OpenGL stack into every run). Made before the engine's module is
// loaded, so the engine finds it there as if it had been made at start.
void ensureShareContext()
{
    if (QOpenGLContext::globalShareContext() || !qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return;
    shareContext = new QOpenGLContext;
    shareContext->setFormat(QSurfaceFormat::defaultFormat());
    // set even when the platform has no OpenGL (offscreen): the engine asks the context for its format and then
    // draws in software
    shareContext->create();
    qt_gl_set_global_share_context(shareContext);
    qAddPostRoutine(deleteShareContext);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

const QX_WebEngineModule *loadWebEngineModule()
{
    ensureShareContext();
    return qx_module::loadOrWarn<QX_WebEngineModule>(QStringLiteral(LUMORA_WEBENGINE_MODULE), QX_WEBENGINE_MODULE_ENTRY,
                                                     QX_WEBENGINE_MODULE_VERSION, "web pages stay empty");
}
#endif

// The place in the control where the page's own window is embedded; none where the page draws in the control's
// window.
QWidget *pagePlace(QX_Web *control)
{
    return control->findChild<QWidget *>(QStringLiteral("webPlace"), Qt::FindDirectChildrenOnly);
}

// The page's last frame: what the window system shows of its window (the engine may draw through OpenGL, which a
// widget grab can miss), else what the widgets draw.
QPixmap stillOfPage(QWidget *pageWindow)
{
    if (!pageWindow)
        return {};
    QPixmap still;
    if (QGuiApplication::platformName() == QLatin1String("xcb") && pageWindow->windowHandle() &&
        pageWindow->windowHandle()->isExposed())
        if (QScreen *screen = pageWindow->screen())
            still = screen->grabWindow(pageWindow->winId());
    if (still.isNull())
        still = pageWindow->grab();
    return still;
}

// The web engine, loaded on the first call; nullptr where the build or the installation has none.
const QX_WebEngineModule *webEngineModule()
{
#ifdef LUMORA_WITH_WEBENGINE
    static const QX_WebEngineModule *module = loadWebEngineModule();
    return module;
#else
    return nullptr;
#endif
}
} // namespace

QX_Web::QX_Web(const QString &url_, QWidget *parent) : QWidget(parent), url(url_)
{
    setObjectName(QStringLiteral("QX_Web"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

QX_Web::~QX_Web()
{
    qx_web_cover::unwatch(this);
}

void QX_Web::prepareProcess()
{
    if (geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
}

bool QX_Web::available()
{
    return webEngineModule() != nullptr;
}

void QX_Web::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_engineAsked) {
        if (pagePlace(this))
            qx_web_cover::watch(this);
        return;
    }
    // the engine starts with the first page that is shown, not with the first control that is made, and once the
    // control has drawn the page's ground: loading it holds the GUI thread a while, and the screen would keep what
    // was there before meanwhile
    m_engineAsked = true;
    QTimer::singleShot(0, this, [this]() { startEngine(); });
}

void QX_Web::startEngine()
{
    if (isVisible())
        repaint();
    if (const QX_WebEngineModule *module = webEngineModule())
        m_state = module->create(this);
#ifndef LUMORA_WITH_WEBENGINE
    else
        qWarning() << "QX_Web: this build has no embedded web view; the page stays empty";
#endif
    if (QWidget *place = pagePlace(this)) {
        // the control keeps its size while the page's place is hidden under a cover
        QSizePolicy policy = place->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        place->setSizePolicy(policy);
        if (isVisible()) {
            // made after the control was shown: shown now, so that the page's window is placed in the control's
            // window at once rather than on the layout's next turn
            place->show();
            qx_web_cover::watch(this);
        }
    }
}

void QX_Web::hideEvent(QHideEvent *event)
{
    qx_web_cover::unwatch(this);
    setCover(WebCover());
    QWidget::hideEvent(event);
}

namespace {
// What a live page shows of an overlay that lets it show through, inside the page's own window: holes in the window
// where the overlay is solid (the overlay shows there) and the overlay's scrim over the rest. A press on the scrim
// is the overlay's. It follows the window's size.
class SeeThroughLayer : public QWidget
{
public:
    SeeThroughLayer(QWidget *pageWindow, QX_Web *control) : QWidget(pageWindow), m_control(control)
    {
        setObjectName(QStringLiteral("webScrim"));
        setAttribute(Qt::WA_NoSystemBackground);
        pageWindow->installEventFilter(this);
        hide();
    }

    void apply(const WebCover &cover)
    {
        m_cover = cover;
        cut();
        if (!m_cover.scrim.isValid() || !m_cover.overlay) {
            hide();
            return;
        }
        setGeometry(parentWidget()->rect());
        raise();
        show();
        update();
    }

    void clear() { apply(WebCover()); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == parentWidget() && event->type() == QEvent::Resize) {
            setGeometry(parentWidget()->rect());
            cut();
        }
        return false;
    }
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), m_cover.scrim); }
    void mousePressEvent(QMouseEvent *event) override { pass(event); }
    void mouseReleaseEvent(QMouseEvent *event) override { pass(event); }
    void mouseDoubleClickEvent(QMouseEvent *event) override { event->accept(); }
    void wheelEvent(QWheelEvent *event) override { event->accept(); } // the page beneath does not scroll

private:
    // The page's window lies on the control at (0, 0), its size the control's.
    void cut()
    {
        QWidget *pageWindow = parentWidget();
        if (m_cover.solid.isEmpty())
            pageWindow->clearMask();
        else
            pageWindow->setMask(QRegion(pageWindow->rect()) - m_cover.solid);
    }

    void pass(QMouseEvent *event)
    {
        event->accept();
        QWidget *overlay = m_cover.overlay;
        if (!m_control || !overlay)
            return;
        const QPoint at =
            overlay->mapFrom(m_control->window(), m_control->mapTo(m_control->window(), event->position().toPoint()));
        QMouseEvent passed(event->type(), at, overlay->mapToGlobal(at), event->button(), event->buttons(),
                           event->modifiers());
        QCoreApplication::sendEvent(overlay, &passed);
    }

    QPointer<QX_Web> m_control;
    WebCover m_cover;
};
} // namespace

void QX_Web::setCover(const WebCover &cover)
{
    QWidget *place = pagePlace(this);
    if (!place || cover == m_cover)
        return;
    QWidget *pageWindow = view() ? view()->window() : nullptr;
    const bool wasWhole = m_cover.whole;
    m_cover = cover;
    if (pageWindow && !m_seeThrough)
        m_seeThrough = new SeeThroughLayer(pageWindow, this);
    auto *layer = static_cast<SeeThroughLayer *>(m_seeThrough.data());
    if (cover.whole) {
        if (!wasWhole) {
            // the picture is of the page itself, without an overlay's scrim or holes
            if (layer && (layer->isVisible() || !pageWindow->mask().isEmpty())) {
                layer->clear();
                pageWindow->repaint();
            }
            m_still = stillOfPage(pageWindow);
            place->hide();
        }
    } else {
        if (wasWhole) {
            place->show();
            m_still = QPixmap();
        }
        if (layer)
            layer->apply(cover);
    }
    update();
}

void QX_Web::paintEvent(QPaintEvent *)
{
    // where the page is not on screen (the engine starting, or covered before it ever drew) its ground, never
    // nothing: the window would show what lay there before
    if (m_cover.whole && !m_still.isNull()) {
        QPainter(this).drawPixmap(QPoint(0, 0), m_still);
        return;
    }
    if (!m_cover.whole && pagePlace(this))
        return;
    QPainter(this).fillRect(rect(), palette().color(QPalette::Window));
}

void QX_Web::setGround(const QColor &ground)
{
    // a role set on the widget outlives the look's application palette; the engine's window copies it when made
    QPalette shown = palette();
    shown.setColor(QPalette::Window, ground);
    setPalette(shown);
    update();
}

bool QX_Web::loading() const
{
    return m_state && webEngineModule()->loading(m_state);
}

QWidget *QX_Web::view() const
{
    return m_state ? webEngineModule()->view(m_state) : nullptr;
}

bool QX_Web::acceptNavigation(const QUrl &target)
{
    const WebNavigation decision = webNavigationDecision(target, m_allowedOrigin);
    if (decision == WebNavigation::load)
        return true;
    // the address itself may carry a token: only its origin or scheme is printed
    if (decision == WebNavigation::openExternally) {
        qInfo().noquote() << "QX_Web: a page of" << webOrigin(target).toString()
                          << "is not this page's; it opens in the system browser";
        QDesktopServices::openUrl(target);
    } else {
        qInfo().noquote() << "QX_Web: a navigation to a" << target.scheme() << "address was dropped";
    }
    emit navigationRefused(target, decision);
    return false;
}

QCoro::Task<WebPermissionDecision> askWebPermission(QString kind, QUrl origin)
{
    QWidget *over = navigatorKey();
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
    auto *from =
        new QLabel(origin.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo)
                       .toDisplayString(),
                   dialog);
    from->setObjectName(QStringLiteral("permissionOrigin"));
    from->setTextFormat(Qt::PlainText);
    layout->addWidget(from);
    // "Deny" then "Allow", in this order on every platform
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *deny = new QPushButton(QStringLiteral("Deny"), dialog);
    auto *allow = new QPushButton(QStringLiteral("Allow"), dialog);
    buttons->addWidget(deny);
    buttons->addWidget(allow);
    deny->setObjectName(QStringLiteral("denyButton"));
    allow->setObjectName(QStringLiteral("allowButton"));
    layout->addLayout(buttons);
    constexpr int kAllow = 10;
    constexpr int kDeny = 11;
    QObject::connect(allow, &QPushButton::clicked, dialog, [dialog]() { dialog->done(kAllow); });
    QObject::connect(deny, &QPushButton::clicked, dialog, [dialog]() { dialog->done(kDeny); });
    QPointer<QDialog> guard(dialog);
    dialog->open();
    const int result = co_await qCoro(dialog, &QDialog::finished);
    if (guard)
        dialog->deleteLater();
    co_return result == kAllow ? WebPermissionDecision::allow
    : result == kDeny          ? WebPermissionDecision::deny
                               : WebPermissionDecision::none;
}

void showWebPlatformError(QWidget *over, const QString &code, const QString &message)
{
    auto *dialog = new QDialog(over ? over->window() : nullptr);
    dialog->setObjectName(QStringLiteral("webErrorDialog"));
    dialog->setWindowTitle(QStringLiteral("Error"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto *layout = new QVBoxLayout(dialog);
    auto *title = new QLabel(QStringLiteral("Error"), dialog);
    title->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 18px;"));
    layout->addWidget(title);
    for (const QString &line : {QStringLiteral("Code: ") + code, QStringLiteral("Message: ") + message}) {
        auto *label = new QLabel(line, dialog);
        label->setTextFormat(Qt::PlainText);
        layout->addWidget(label);
    }
    auto *buttons = new QDialogButtonBox(dialog);
    QPushButton *next = buttons->addButton(QStringLiteral("Continue"), QDialogButtonBox::AcceptRole);
    QObject::connect(next, &QPushButton::clicked, dialog, &QDialog::accept);
    layout->addWidget(buttons);
    dialog->open();
}
