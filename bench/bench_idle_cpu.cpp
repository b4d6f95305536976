// What waiting costs: the process's processor time (all threads) over S seconds of an event loop that only waits, as
// a share of one core, for every page a user can reach, opened with its data loaded from the stand-in and left alone:
// the home tabs, the dictionary pen's tabs (its chat holding text, picture and voice messages), the workspace's
// panes, the flow designer on a stored flow and the console's pages; then a loading spinner in a window that showed
// a web page before (the page was left, as when the user opens another tab). Goal: each under 2% of one core. The
// pages are printed as a table.
//   bench_idle_cpu [--seconds=S] [--platform=offscreen|xcb] [--only=TEXT]
// The web page case needs the web engine (LUMORA_WITH_WEBENGINE) and a display: on xcb without one it runs on the
// present DISPLAY (run it under xvfb-run). Qt Quick keeps its default OpenGL path, as on a desktop (under Xvfb that
// is Mesa's software renderer): a window composed through OpenGL costs what it costs there.
#include "AI-FLOW/af_flow_design.h"
#include "AI-FLOW/af_main.h"
#include "app/qx_spotting_pen.h"
#include "backends/qx_backends.h"
#include "bench_console_session.h"
#include "common/qx_progress.h"
#include "common/qx_webbrowser.h"
#include "main/tovik_main.h"
#include "shell/navigator.h"
#include "support/flow_args.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QStackedWidget>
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

// A page a user can reach: made on the navigator's top (after `before`, e.g. a tab or a pane chosen).
struct PageCase
{
    QString name;
    std::function<QWidget *()> make;
    std::function<void(QWidget *)> choose;
};

struct Row
{
    QString name;
    double share;
};

// Opens each page in the window, lets it load and settle, then measures it left alone; one row each.
QList<Row> measurePages(QWidget &window, QVBoxLayout *column, const QList<PageCase> &cases, double seconds,
                        const QString &only)
{
    QList<Row> rows;
    for (const PageCase &c : cases) {
        if (!only.isEmpty() && !c.name.contains(only))
            continue;
        auto *nav = new Navigator(new QWidget, &window);
        column->addWidget(nav);
        nav->show();
        QWidget *page = c.make();
        nav->pushDetached(page);
        if (c.choose)
            c.choose(page);
        // the page's lists come from the stand-in in this process: a few seconds load any of them
        waitFor([] { return false; }, 3000);
        rows << Row{c.name, idleShare(seconds)};
        std::printf("  %s: %.2f%%\n", qPrintable(c.name), rows.last().share);
        std::fflush(stdout);
        delete nav;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return rows;
}

void printTable(const QList<Row> &rows)
{
    int width = 4;
    for (const Row &r : rows)
        width = qMax(width, int(r.name.toUtf8().size()));
    std::printf("\n| %-*s | %% of one core | goal < 2%% |\n|%s|---------------|-----------|\n", width, "page",
                QByteArray(width + 2, '-').constData());
    for (const Row &r : rows)
        std::printf("| %-*s | %13.2f | %-9s |\n", width + int(r.name.toUtf8().size() - r.name.size()),
                    qPrintable(r.name), r.share, r.share < 2.0 ? "met" : "NOT met");
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    double seconds = 5;
    QString only;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--seconds=", 10) == 0)
            seconds = std::atof(argv[i] + 10);
        else if (std::strncmp(argv[i], "--platform=", 11) == 0)
            qputenv("QT_QPA_PLATFORM", argv[i] + 11);
        else if (std::strncmp(argv[i], "--only=", 7) == 0)
            only = QString::fromUtf8(argv[i] + 7);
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
    if (!session.start())
        return 1;
    session.signIn();
    std::printf("platform %s, %.0f s per page\n", qPrintable(QGuiApplication::platformName()), seconds);

    QWidget window;
    window.resize(1280, 900);
    auto *column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    window.show();

    Tovik_API *api = session.api.get();
    const QString pen = QStringLiteral("860000000000002");
    QList<PageCase> user;
    const QStringList homeTabs{QStringLiteral("recordings"), QStringLiteral("chat"), QStringLiteral("me")};
    for (int i = 0; i < homeTabs.size(); ++i)
        user << PageCase{QStringLiteral("home: ") + homeTabs[i], [api] { return new Tovik_main(api); },
                         [i](QWidget *p) { static_cast<Tovik_main *>(p)->_onItemTapped(i); }};
    const QStringList penTabs{QStringLiteral("location"), QStringLiteral("study history"),
                              QStringLiteral("chat (text, picture, voice)"), QStringLiteral("settings")};
    for (int i = 0; i < penTabs.size(); ++i)
        user << PageCase{QStringLiteral("dictionary pen: ") + penTabs[i],
                         [api, pen] { return new Tovik_Spotting_Pen(api, pen, QStringLiteral("词典笔")); },
                         [i](QWidget *p) { static_cast<Tovik_Spotting_Pen *>(p)->_onItemTapped(i); }};
    {
        // the workspace's panes, as its menu lists them
        AIFlowHomepage probe(api, false, QStringLiteral("AI Flow"));
        const auto menu = probe.menuTable();
        for (int i = 0; i < menu.size(); ++i)
            if (menu[i].name != QLatin1String("-"))
                user << PageCase{QStringLiteral("workspace: ") + menu[i].name,
                                 [api] { return new AIFlowHomepage(api, false, QStringLiteral("AI Flow")); },
                                 [i](QWidget *p) { static_cast<AIFlowHomepage *>(p)->tapRow(i); }};
    }
    {
        const Json flows = session.standin.table("flows");
        const FlowDesignerArgs args = flows.is_array() && !flows.empty() ? argsOf(flows[0]) : FlowDesignerArgs{};
        user << PageCase{
            QStringLiteral("flow designer"), [api, args] { return new AIFlowDesignHomepage(api, true, args); }, {}};
    }
    QList<Row> rows = measurePages(window, column, user, seconds, only);

    // the console, as a back-office user
    if (!session.enterConsole())
        return 1;
    QList<PageCase> console;
    const QList<std::pair<int, const char *>> consolePages{{1, "home (dashboard)"}, {2, "users"},    {3, "devices"},
                                                           {4, "employees"},        {5, "products"}, {6, "orders"},
                                                           {7, "commission"},       {9, "dealers"},  {10, "settings"}};
    for (const auto &[id, name] : consolePages)
        console << PageCase{QStringLiteral("console: ") + QString::fromLatin1(name),
                            [api] { return new Tovik_BackendAdmin(api, QStringLiteral("Background Management")); },
                            [id](QWidget *p) { static_cast<Tovik_BackendAdmin *>(p)->select(id); }};
    rows << measurePages(window, column, console, seconds, only);
    printTable(rows);

    // a loading spinner after a web page was shown in the window and left
    if (!only.isEmpty())
        return 0;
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
