// What waiting costs: the process's processor time (all threads) over 10 s of an event loop that only waits, as a
// share of one core, for the console dashboard with its figures loaded and left alone, and for a loading spinner in
// a window that showed a web page before (the page was left, as when the user opens another tab). Goal: each under
// 2% of one core.
//   bench_idle_cpu [--seconds=S] [--platform=offscreen|xcb]
// The web page case needs the web engine (LUMORA_WITH_WEBENGINE) and a display: on xcb without one it runs on the
// present DISPLAY (run it under xvfb-run). Qt Quick keeps its default OpenGL path, as on a desktop (under Xvfb that
// is Mesa's software renderer): a window composed through OpenGL costs what it costs there.
#include "backends/qx_be_dashboard.h"
#include "bench_console_session.h"
#include "common/qx_progress.h"
#include "common/qx_webbrowser.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QVBoxLayout>
#include <cstring>
#include <sys/resource.h>

namespace {

double processCpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Runs the event loop for `seconds`; the processor time it took as a percentage of one core.
double idleShare(double seconds)
{
    QElapsedTimer wall;
    const double before = processCpuSeconds();
    wall.start();
    QEventLoop loop;
    QTimer::singleShot(int(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
    const double used = processCpuSeconds() - before;
    return 100.0 * used / (double(wall.nsecsElapsed()) / 1e9);
}

// Runs the event loop until `done` or the time is up.
bool waitFor(const std::function<bool()> &done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

void report(const char *what, double share)
{
    std::printf("%s: %.2f%% of one core over the wait (goal < 2%%) %s\n", what, share, share < 2.0 ? "met" : "NOT met");
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    double seconds = 10;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--seconds=", 10) == 0)
            seconds = std::atof(argv[i] + 10);
        else if (std::strncmp(argv[i], "--platform=", 11) == 0)
            qputenv("QT_QPA_PLATFORM", argv[i] + 11);
    }
    QTemporaryDir home;
    useBenchHome(home);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", qEnvironmentVariableIsEmpty("DISPLAY") ? "offscreen" : "xcb");
    qputenv("QT_LOGGING_RULES", "default.info=false;default.warning=false");
    QX_Web::prepareProcess();
    // no GPU here: the engine draws its pages in software, as scripts/run does under Xvfb
    if (!qEnvironmentVariableIsSet("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    QApplication app(argc, argv);

    BenchConsoleSession session;
    if (!session.start() || !session.enterConsole())
        return 1;
    std::printf("platform %s, %.0f s per case\n", qPrintable(QGuiApplication::platformName()), seconds);

    QWidget window;
    window.resize(1280, 900);
    auto *column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    window.show();

    // 1. the dashboard with its figures, left alone
    {
        auto *dashboard = new Tovik_Backend_Dashboard(session.api.get(), &window);
        column->addWidget(dashboard);
        waitFor(
            [&] {
                const QString shown = dashboard->shownFigure(QStringLiteral("alldevices"));
                return !shown.isEmpty() && shown != QStringLiteral("—");
            },
            10000);
        waitFor([] { return false; }, 500); // the first frames settle
        report("idle dashboard", idleShare(seconds));
        delete dashboard;
    }

    // 2. a loading spinner after a web page was shown in the window and left
    if (!QX_Web::available()) {
        std::printf("spinner after a web page was shown: skipped (no web engine in this build)\n");
        return 0;
    }
    const QString page = QStringLiteral("data:text/html,<html><body><h1>Statistics</h1></body></html>");
    auto *web = new QX_Web(page, &window);
    column->addWidget(web);
    web->show();
    if (!waitFor([&] { return web->view() && !web->loading(); }, 30000))
        std::fprintf(stderr, "the web page did not finish loading\n");
    waitFor([] { return false; }, 500);
    delete web;
    auto *box = new QWidget(&window);
    auto *boxColumn = new QVBoxLayout(box);
    boxColumn->addWidget(new QX_CircularProgress(box, 48), 0, Qt::AlignCenter);
    column->addWidget(box);
    waitFor([] { return false; }, 300);
    report("spinner after a web page was shown", idleShare(seconds));
    return 0;
}
