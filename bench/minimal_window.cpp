// The yardstick of bench_startup: a minimal Qt Widgets program that opens one window and idles. The window has the
// size Lumora gives its main window (1920 x 1080, then maximized), so both hold a back buffer of the same size.
// It speaks the same probe lines as Lumora (LUMORA_STARTUP_PROBE): once its window painted its first frame it reports
// both the first frame and "signed in", since it has nothing more to start.
#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <cstdio>

namespace {
class Window : public QWidget
{
protected:
    void paintEvent(QPaintEvent *) override
    {
        if (m_painted)
            return;
        m_painted = true;
        // the paint pass ends with the flush to the screen; the lines follow it
        QTimer::singleShot(0, this, []() {
            std::printf("lumora-probe: home-painted\nlumora-probe: signed-in\n");
            std::fflush(stdout);
        });
    }

private:
    bool m_painted = false;
};
} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    Window window;
    window.setWindowTitle(QStringLiteral("minimal window"));
    window.resize(1920, 1080);
    window.showMaximized();
    return app.exec();
}
