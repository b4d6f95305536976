/*
 * Creates the plug-in objects and publishes them through the registrars passed in. Nine classes
 * share one body from a macro. The screen and window plug-ins are built with the registrar's view,
 * because their methods work on that live widget and on the window around it.
 */
#include "native_plugins.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSysInfo>
#include <QTimer>
#include <QWidget>

// Fits a class that can be built without arguments. One that needs the view has its function
// written out, as the two below.
#define LUMORA_SIMPLE_PLUGIN(Class)                                                                                \
    void Class::registerWithRegistrar(PluginRegistrar *registrar)                                                  \
    {                                                                                                              \
        registrar->publish(new Class);                                                                             \
    }

LUMORA_SIMPLE_PLUGIN(AudioSessionPlugin)
LUMORA_SIMPLE_PLUGIN(AudioPlayerPlugin)
LUMORA_SIMPLE_PLUGIN(DropTargetPlugin)
LUMORA_SIMPLE_PLUGIN(DeviceInfoPlugin)
LUMORA_SIMPLE_PLUGIN(PathProviderPlugin)
LUMORA_SIMPLE_PLUGIN(AudioRecorderPlugin)
LUMORA_SIMPLE_PLUGIN(ClipboardPlugin)
LUMORA_SIMPLE_PLUGIN(PreferencesPlugin)
LUMORA_SIMPLE_PLUGIN(UrlLauncherPlugin)

QString DeviceInfoPlugin::deviceInfo() const
{
    return QStringLiteral("{computerName: %1, hostName: %2, kernel: %3 %4, cpu: %5, os: %6}")
        .arg(QSysInfo::machineHostName(), QSysInfo::machineHostName(), QSysInfo::kernelType(),
             QSysInfo::kernelVersion(), QSysInfo::currentCpuArchitecture(), QSysInfo::prettyProductName());
}

void ScreenInfoPlugin::registerWithRegistrar(PluginRegistrar *registrar)
{
    registrar->publish(new ScreenInfoPlugin(registrar->view()));
}

QSizeF ScreenInfoPlugin::viewSize() const
{
    // Once the view is gone the result is a default QSizeF, which is invalid (-1 x -1), not zero.
    if (!m_view)
        return {};
    // Widget sizes are in logical pixels; the ratio turns them into device pixels: 1280 x 800 at
    // 1.5 gives 1920 x 1200.
    return QSizeF(m_view->size()) * m_view->devicePixelRatioF();
}

void WindowManagerPlugin::registerWithRegistrar(PluginRegistrar *registrar)
{
    registrar->publish(new WindowManagerPlugin(registrar->view()));
}

QWidget *WindowManagerPlugin::window() const
{
    return m_view ? m_view->window() : nullptr;
}

void WindowManagerPlugin::waitUntilReadyToShow(const Options &options, std::function<void()> onReady)
{
    QWidget *w = window();
    // Without a window onReady is not called.
    if (!w)
        return;
    // The resize comes before the centring, which needs the new size.
    w->resize(options.size);
    if (options.center) {
        if (QScreen *screen = w->screen() ? w->screen() : QGuiApplication::primaryScreen()) {
            // move() places the frame, title bar included, so the centre is worked out from the
            // frame too.
            QRect frame = w->frameGeometry();
            frame.moveCenter(screen->availableGeometry().center());
            w->move(frame.topLeft());
        }
    }
    if (options.backgroundColor.alpha() == 0)
        w->setAttribute(Qt::WA_TranslucentBackground, false); // an opaque frame keeps the pages readable
    QPointer<QWidget> guard(w);
    // The callback runs from the event loop, after this function has returned. With the window as
    // context, it is dropped if the window is destroyed first.
    QTimer::singleShot(0, w, [guard, onReady = std::move(onReady)]() {
        if (guard && onReady)
            onReady();
    });
}

void WindowManagerPlugin::show()
{
    if (QWidget *w = window())
        w->show();
}

void WindowManagerPlugin::focus()
{
    if (QWidget *w = window()) {
        w->raise();
        w->activateWindow();
    }
}

void WindowManagerPlugin::maximize()
{
    if (QWidget *w = window())
        w->showMaximized();
}

bool WindowManagerPlugin::isMaximized() const
{
    QWidget *w = window();
    return w && w->isMaximized();
}
