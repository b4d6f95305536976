#include "startup_probe.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <cstdio>

namespace {
// Whether the widget is, or lies inside, a widget of the given class.
bool within(const QObject *object, const char *className)
{
    for (const QObject *o = object; o; o = o->parent())
        if (o->inherits(className))
            return true;
    return false;
}

class StartupProbe : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && watched->isWidgetType()) {
            if (!m_home && within(watched, "TovikHomePage"))
                report(m_home, "home-painted");
            if (!m_signedIn && within(watched, "Tovik_main"))
                report(m_signedIn, "signed-in");
            if (m_home && m_signedIn)
                qApp->removeEventFilter(this);
        }
        return false;
    }

private:
    // The paint pass ends with the flush to the screen; the line follows it.
    void report(bool &seen, const char *what)
    {
        seen = true;
        QTimer::singleShot(0, this, [what]() {
            std::printf("lumora-probe: %s\n", what);
            std::fflush(stdout);
        });
    }

    bool m_home = false;
    bool m_signedIn = false;
};
} // namespace

void installStartupProbe(QApplication &app)
{
    if (qEnvironmentVariableIsEmpty("LUMORA_STARTUP_PROBE"))
        return;
    app.installEventFilter(new StartupProbe(&app));
}
