#pragma once
// Screenshots for a look by eye: pictures of widgets in the light and the dark look, written to
// build/tests/screenshots/<name>_light.png and <name>_dark.png (test artefacts, never committed). The look is
// switched the way the app switches it: the store's brightness, then the application palette of the frame.
#include <QImage>
#include <QString>
#include <functional>
#include <memory>

class QWidget;

namespace Screenshots {

struct Pair
{
    QImage light;
    QImage dark;
};

// The folder the pictures go to (made when missing).
QString dir();
// Switches the whole application to the light or the dark look and lets the widgets redraw.
void setTheme(bool dark);
// Grabs the widget in the current look and writes <name>_<light|dark>.png; a null picture when it cannot be
// written.
QImage save(QWidget *widget, const QString &name);
// Grabs the widget in the light and then the dark look and writes both pictures; the look is light again
// afterwards. settle runs after each switch, before the grab (default: a short wait for the redraw).
Pair saveLightDark(QWidget *widget, const QString &name, const std::function<void()> &settle = {});
// The same for widgets that take their colours when they are built: a fresh widget from build() in each look.
Pair saveLightDark(const QString &name, const std::function<std::unique_ptr<QWidget>()> &build,
                   const std::function<void(QWidget *)> &settle = {});

} // namespace Screenshots
