/*
 * Sets up the desktop window in one pass: it measures the view, logs that size and the device
 * information, then hands the options to the window manager. The last steps, showing, focusing and
 * perhaps maximising, run in the manager's ready callback, which decides by the size measured at
 * the start.
 */
#include "common/qx_other.h"

#include "shell/app_view.h"

#include <QCoroTimer>
#include <QDebug>
#include <QGuiApplication>
#include <QScreen>

bool windowNeedsMaximise(QSizeF size)
{
    // Either side falling short is enough: 1920 x 1079 gives true, 1920 x 1080 gives false.
    return !(size.width() >= 1920 && size.height() >= 1080);
}

QString formatScreenResolution(QSizeF size)
{
    return QStringLiteral("Screen Resolution: %1px x %2px")
        .arg(QString::number(size.width(), 'f', 1), QString::number(size.height(), 'f', 1));
}

QCoro::Task<> windows_initialized(AppView *view)
{
    // 1. the view's size before anything changes decides the maximise step
    QSizeF before;
    // The fallback turns the widget's logical size into device pixels: 1280 x 720 at a ratio of
    // 1.5 counts as 1920 x 1080 and is not maximised.
    if (auto *screen = view->facility<ScreenInfoApi>(QStringLiteral("ScreenInfoPlugin")))
        before = screen->viewSize();
    else
        before = QSizeF(view->size()) * view->devicePixelRatioF();
    // 2.
    qInfo().noquote() << formatScreenResolution(before);
    // 3. the computer's device information
    if (auto *device = view->facility<DeviceInfoApi>(QStringLiteral("DeviceInfoPlugin")))
        qInfo().noquote() << device->deviceInfo();
    // 4.-5. the window manager
    auto *wm = view->facility<WindowManagerApi>(QStringLiteral("WindowManagerPlugin"));
    if (!wm) {
        qWarning() << "no window manager registered; the window keeps its frame";
        co_return;
    }
    wm->ensureInitialized();
    WindowManagerApi::Options options;
    options.size = QSize(1920, 1080);
    options.center = true;
    options.backgroundColor = QColor::fromRgba(0x00000000);
    options.skipTaskbar = false;
    options.titleBarStyle = QStringLiteral("normal");
    QPointer<WindowManagerApi> guard(wm);
    // The callback may run after this coroutine has ended, so it captures by value, and the guard
    // turns null if the manager is deleted first.
    wm->waitUntilReadyToShow(options, [guard, before]() {
        if (!guard)
            return;
        guard->show();
        guard->focus();
        if (windowNeedsMaximise(before))
            guard->maximize();
    });
}
