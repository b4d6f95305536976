#pragma once
// What a real X screen shows, for the tests that run under Xvfb with the xcb platform (tst_*_onscreen): native child
// windows such as a web page's lie above every widget of the window there, so what the window draws is compared with
// what the screen shows, and clicks go through the X server (xdotool).
#include "common/qx_webbrowser.h"

#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QWidget>
#include <QtTest>

// In a test's initTestCase: the test runs on a real X screen (xvfb-run, QT_QPA_PLATFORM=xcb) with xdotool at hand,
// and this build shows web pages; else it fails (no X screen, no xdotool) or is skipped (no web engine).
#define ONSCREEN_REQUIRE_X_SCREEN_AND_WEB()                                                                            \
    do {                                                                                                               \
        QVERIFY2(QGuiApplication::platformName() == QLatin1String("xcb"),                                              \
                 "this test looks at a real X screen: run it under xvfb-run with QT_QPA_PLATFORM=xcb");                \
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty(),                                 \
                 "xdotool is missing (scripts/install-deps)");                                                         \
        if (!QX_Web::available())                                                                                      \
            QSKIP("this build has no web engine");                                                                     \
    } while (false)

namespace onscreen {

inline bool near(QRgb a, QRgb b, int tolerance = 24)
{
    return qAbs(qRed(a) - qRed(b)) <= tolerance && qAbs(qGreen(a) - qGreen(b)) <= tolerance &&
           qAbs(qBlue(a) - qBlue(b)) <= tolerance;
}

// What the X server shows now, the whole screen.
inline QImage screenNow()
{
    return QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
}

// A widget's box in global (screen) coordinates.
inline QRect globalBox(const QWidget *widget)
{
    return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
}

// The share of pixels in `box` (global coordinates, within `window`) where the screen shows what the window draws.
inline double shareDrawnOnScreen(QWidget *window, const QRect &box)
{
    const QImage drawn = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage shown = screenNow();
    const QPoint origin = window->mapToGlobal(QPoint(0, 0));
    const QRect area = box.intersected(QRect(origin, window->size())).intersected(shown.rect());
    if (area.isEmpty())
        return 0;
    qint64 same = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            same += near(shown.pixel(x, y), drawn.pixel(x - origin.x(), y - origin.y())) ? 1 : 0;
    return double(same) / (qint64(area.width()) * area.height());
}

// A click of the X server's pointer at a point of the screen.
inline void clickOnScreen(const QPoint &global)
{
    const int status = QProcess::execute(
        QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(global.x()),
                                    QString::number(global.y()), QStringLiteral("click"), QStringLiteral("1")});
    QVERIFY2(status == 0, "xdotool failed");
}

} // namespace onscreen
