/*
 * Puts the application into a look, lets the widget redraw, then grabs it to a PNG. The store's
 * brightness is shared by all steps: the switch changes it and the file name is taken from it, so
 * the look must be set before a grab.
 */
#include "support/screenshots.h"

#include "main/app_frame.h"
#include "state/root_state.h"

#include <QCoreApplication>
#include <QDir>
#include <QTest>
#include <QWidget>

namespace Screenshots {

namespace {
void defaultSettle()
{
    QCoreApplication::processEvents();
    QTest::qWait(100);
}
} // namespace

QString dir()
{
    const QString path = QStringLiteral(LUMORA_TEST_SCREENSHOT_DIR);
    QDir().mkpath(path);
    return path;
}

void setTheme(bool dark)
{
    // The event carries no target look and serves both directions, so it is sent only when the
    // look differs.
    if (isDark() != dark)
        rootStore().dispatch(ChangeThemeEvent());
    AppFrame::applyTheme();
    QCoreApplication::processEvents();
}

QImage save(QWidget *widget, const QString &name)
{
    const QImage shot = widget->grab().toImage();
    const QString file =
        QDir(dir()).filePath(name + (isDark() ? QStringLiteral("_dark.png") : QStringLiteral("_light.png")));
    // A failed write also gives a null picture, even when the grab itself worked.
    if (shot.isNull() || !shot.save(file)) {
        qWarning().noquote() << "screenshot not written:" << file;
        return {};
    }
    qInfo().noquote() << "wrote" << file;
    return shot;
}

Pair saveLightDark(QWidget *widget, const QString &name, const std::function<void()> &settle)
{
    // Calling an empty std::function would throw, so the default wait stands in.
    const auto wait = settle ? settle : std::function<void()>(defaultSettle);
    Pair pair;
    setTheme(false);
    wait();
    pair.light = save(widget, name);
    setTheme(true);
    wait();
    pair.dark = save(widget, name);
    setTheme(false);
    return pair;
}

Pair saveLightDark(const QString &name, const std::function<std::unique_ptr<QWidget>()> &build,
                   const std::function<void(QWidget *)> &settle)
{
    Pair pair;
    for (const bool dark : {false, true}) {
        setTheme(dark);
        // Built after the switch, so colours read during construction are those of this look.
        std::unique_ptr<QWidget> widget = build();
        if (settle)
            settle(widget.get());
        else
            defaultSettle();
        (dark ? pair.dark : pair.light) = save(widget.get(), name);
    }
    setTheme(false);
    return pair;
}

} // namespace Screenshots
