// What waiting costs: the process's processor time (all threads) over 10 s of an event loop that only waits, as a
// share of one core, for the console dashboard with its figures loaded and left alone, and for a loading spinner
// before and after a web page was shown in the same window. Goal: each under 2% of one core.
//   bench_idle_cpu [--seconds=S] [--platform=offscreen|xcb]
// The web page case needs the web engine (LUMORA_WITH_WEBENGINE); on xcb without a display it runs on the present
// DISPLAY (scripts run it under xvfb-run).
#include "backends/qx_be_dashboard.h"
#include "client/qx_api.h"
#include "common/qx_progress.h"
#include "common/qx_webbrowser.h"
#include "standin.h"

#include <QApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdio>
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
    for (const char *name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        qputenv(name, home.path().toUtf8());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", qEnvironmentVariableIsEmpty("DISPLAY") ? "offscreen" : "xcb");
    qputenv("QT_LOGGING_RULES", "default.info=false;default.warning=false");
    QX_Web::prepareProcess();
    // no GPU here: the engine and Qt Quick draw in software, as scripts/run does under Xvfb
    if (!qEnvironmentVariableIsSet("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    if (!qEnvironmentVariableIsSet("QT_QUICK_BACKEND"))
        qputenv("QT_QUICK_BACKEND", "software");
    QApplication app(argc, argv);

    Standin standin;
    if (!standin.start(0)) {
        std::fprintf(stderr, "the stand-in service cannot listen\n");
        return 1;
    }
    for (const char *name : {"LUMORA_PRODUCTION_HOST", "LUMORA_DEBUG_HOST", "LUMORA_PRIVACY_TERMS_HOST"})
        qputenv(name, standin.host().toUtf8());
    Tovik_API api(standin.host());
    QCoro::waitFor(api.initialized());
    api.scheme = standin.scheme();
    api.accessToken = standin.issueToken();
    api.isBackendUser = true;
    if (!QCoro::waitFor(api.switchtobackend()) || !QCoro::waitFor(api.gettoplevelodmlist())) {
        std::fprintf(stderr, "the stand-in refused the console\n");
        return 1;
    }
    api.isBackendMode = true;
    std::printf("platform %s, %.0f s per case\n", qPrintable(QGuiApplication::platformName()), seconds);

    QWidget window;
    window.resize(1280, 900);
    auto *column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    window.show();

    // 1. the dashboard with its figures, left alone
    {
        auto *dashboard = new Tovik_Backend_Dashboard(&api, &window);
        column->addWidget(dashboard);
        waitFor(
            [&] {
                return !dashboard->shownFigure(QStringLiteral("alldevices")).isEmpty() &&
                       dashboard->shownFigure(QStringLiteral("alldevices")) != QStringLiteral("—");
            },
            10000);
        waitFor([] { return false; }, 500); // the first frames settle
        report("idle dashboard", idleShare(seconds));
        delete dashboard;
    }

    // 2. a loading spinner in a window that never showed a web page
    auto spinnerCase = [&](const char *what) {
        auto *box = new QWidget(&window);
        auto *boxColumn = new QVBoxLayout(box);
        boxColumn->addWidget(new QX_CircularProgress(box, 48), 0, Qt::AlignCenter);
        column->addWidget(box);
        waitFor([] { return false; }, 300);
        report(what, idleShare(seconds));
        delete box;
    };
    spinnerCase("spinner, no web page shown before");

    // 3. the same after a web page was shown in the window (and closed)
    if (QX_Web::available()) {
        const QString page = QStringLiteral("data:text/html,<html><body><h1>Statistics</h1></body></html>");
        auto *web = new QX_Web(page, &window);
        column->addWidget(web);
        web->show();
        if (!waitFor([&] { return web->view() && !web->loading(); }, 30000))
            std::fprintf(stderr, "the web page did not finish loading\n");
        waitFor([] { return false; }, 500);
        delete web;
        spinnerCase("spinner after a web page was shown");
    } else {
        std::printf("spinner after a web page was shown: skipped (no web engine in this build)\n");
    }
    return 0;
}
