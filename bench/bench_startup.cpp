// Start-up and idle memory of Lumora beside a minimal Qt Widgets program that opens one window:
//   first frame   time from process start to the first painted frame of the home page (of the one window)
//   idle RSS      resident memory after sign-in (after the window showed) and a quiet pause
// Lumora runs as a newcomer runs it: a fresh home folder, pointed at the stand-in service (HTTPS with its private
// CA), signed in by the stand-in's confirmed WeChat scan. Each program runs --runs times; the medians and their
// ratios (Lumora / minimal window) follow the benchmark table. Run it inside the session services, as the app runs:
//   dbus-run-session -- bash scripts/with-session-services build/bench/bench_startup [--runs=3] [--idle=20]
//       [--platform=xcb|offscreen] [--smaps]
// --smaps prints, for each program's first run, where its idle resident memory lies, by mapping.
// Without a display it starts its own Xvfb. Both programs print "lumora-probe: ..." lines (LUMORA_STARTUP_PROBE).
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <vector>

#ifndef LUMORA_BIN
#error "LUMORA_BIN, MINIMAL_WINDOW_BIN and STANDIN_BIN come from bench/CMakeLists.txt"
#endif

namespace {

struct Options
{
    int runs = 3;
    int idleSeconds = 20;
    bool smaps = false; // print where each program's idle memory lies, by mapping
    QString platform;   // empty: xcb on the present display or on our own Xvfb
};
Options options;

struct Measured
{
    std::vector<double> firstFrameMs;
    std::vector<double> idleRssMb;
};
std::map<std::string, Measured> measured;

QString standinHost;
QString tlsDir;
QString display;
QTemporaryDir *workDir = nullptr;

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::optional<double> residentMb(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return std::nullopt;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return std::nullopt;
}

// Reads the child's standard output until a line holds `marker`; false on time-out or exit.
bool waitForLine(QProcess &process, const QByteArray &marker, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        while (process.canReadLine())
            if (process.readLine().contains(marker))
                return true;
        if (process.state() == QProcess::NotRunning)
            return false;
        process.waitForReadyRead(int(std::max<qint64>(1, std::min<qint64>(200, timeoutMs - clock.elapsed()))));
    }
    return false;
}

void stop(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

// Where a program's resident memory lies, by mapping (a library's file and its data, the heap, anonymous memory,
// fonts and other files), largest first: what to look at when idle memory grows.
void printResidentByMapping(const std::string &name, qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/smaps").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return;
    std::map<QString, qint64> kb;
    QString current;
    // a file of /proc tells no size: read to its end at once
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (const QByteArray &raw : lines) {
        const QByteArray line = raw.trimmed();
        const QList<QByteArray> parts = line.simplified().split(' ');
        if (parts.size() >= 5 && parts[0].contains('-') && !line.endsWith(':') && !parts[0].endsWith(':')) {
            // a mapping's head: range, permissions, offset, device, inode, [path]
            QString path =
                parts.size() >= 6 ? QString::fromUtf8(parts.mid(5).join(' ')) : QStringLiteral("[anonymous]");
            current = path.section(QLatin1Char('/'), -1);
        } else if (line.startsWith("Rss:") && parts.size() >= 2) {
            kb[current] += parts[1].toLongLong();
        }
    }
    std::vector<std::pair<qint64, QString>> sorted;
    qint64 total = 0;
    for (const auto &[where, size] : kb) {
        sorted.emplace_back(size, where);
        total += size;
    }
    std::sort(sorted.rbegin(), sorted.rend());
    std::printf("\nresident memory of %s by mapping (%.1f MB in all)\n", name.c_str(), double(total) / 1024);
    for (size_t i = 0; i < sorted.size(); ++i)
        std::printf("  %8.2f MB  %s\n", double(sorted[i].first) / 1024, qPrintable(sorted[i].second));
}

// Starts an Xvfb of our own on the first free display number.
QProcess *startXvfb()
{
    for (int n = 90; n < 200; ++n) {
        if (QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(n)) ||
            QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)))
            continue;
        auto *xvfb = new QProcess;
        xvfb->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        xvfb->start(QStringLiteral("Xvfb"),
                    {QStringLiteral(":%1").arg(n), QStringLiteral("-screen"), QStringLiteral("0"),
                     QStringLiteral("1920x1080x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        if (!xvfb->waitForStarted(5000)) {
            delete xvfb;
            return nullptr;
        }
        for (int i = 0; i < 100 && !QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)); ++i)
            QThread::msleep(50);
        display = QStringLiteral(":%1").arg(n);
        return xvfb;
    }
    return nullptr;
}

QProcessEnvironment childEnvironment(int run, bool lumora)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // a newcomer: nothing saved from an earlier run
    const QString home = workDir->filePath(QStringLiteral("home-%1-%2").arg(lumora ? "lumora" : "minimal").arg(run));
    QDir().mkpath(home);
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("LUMORA_STARTUP_PROBE"), QStringLiteral("1"));
    if (!options.platform.isEmpty())
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), options.platform);
    else
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    if (!display.isEmpty())
        env.insert(QStringLiteral("DISPLAY"), display);
    if (lumora) {
        for (const char *name :
             {"PRODUCTION_HOST", "DEBUG_HOST", "PRIVACY_TERMS_HOST", "INITIAL_SERVER_HOST", "PRODUCTION_DOMAIN",
              "WECHAT_OPEN_HOST", "WECHAT_LONGPOLL_HOST", "WECHAT_REDIRECT_HOST"})
            env.insert(QStringLiteral("LUMORA_") + QLatin1String(name), standinHost);
        env.insert(QStringLiteral("LUMORA_AUDIO_SERVER_HOST"), QStringLiteral("127.0.0.1"));
        env.insert(QStringLiteral("LUMORA_EXTRA_CA_FILE"), tlsDir + QStringLiteral("/ca.pem"));
        env.insert(QStringLiteral("LUMORA_KEYCHAIN_SERVICE"),
                   QStringLiteral("LumoraBench%1-%2").arg(QCoreApplication::applicationPid()).arg(run));
    }
    return env;
}

void BM_Startup(benchmark::State &state, const std::string &name, const QString &program, bool lumora)
{
    Measured &m = measured[name];
    int run = 0;
    for (auto _ : state) {
        QProcess child;
        child.setProcessEnvironment(childEnvironment(run, lumora));
        child.setStandardErrorFile(
            workDir->filePath(QStringLiteral("%1-%2.log").arg(QString::fromStdString(name)).arg(run)));
        ++run;
        QElapsedTimer clock;
        clock.start();
        child.start(program, {});
        if (!waitForLine(child, "home-painted", 60000)) {
            state.SkipWithError("no first frame within 60 s (see the log in the work folder)");
            stop(child);
            break;
        }
        const double firstMs = double(clock.nsecsElapsed()) / 1e6;
        state.SetIterationTime(firstMs / 1000.0);
        if (!waitForLine(child, "signed-in", 90000)) {
            state.SkipWithError("not signed in within 90 s (run inside scripts/with-session-services?)");
            stop(child);
            break;
        }
        // idle: nothing is touched; stdout stays drained
        QElapsedTimer idle;
        idle.start();
        while (idle.elapsed() < options.idleSeconds * 1000) {
            child.waitForReadyRead(200);
            child.readAll();
        }
        const std::optional<double> rss = residentMb(child.processId());
        if (options.smaps && run == 1)
            printResidentByMapping(name, child.processId());
        stop(child);
        if (!rss) {
            state.SkipWithError("the program ended while idle");
            break;
        }
        m.firstFrameMs.push_back(firstMs);
        m.idleRssMb.push_back(*rss);
    }
    state.counters["first_frame_ms"] = median(m.firstFrameMs);
    state.counters["idle_rss_MB"] = median(m.idleRssMb);
}

void printSummary()
{
    const Measured &base = measured["minimal_window"];
    const Measured &app = measured["lumora"];
    if (base.firstFrameMs.empty() || app.firstFrameMs.empty()) {
        std::printf("\nno complete measurement: no ratios\n");
        return;
    }
    const double baseMs = median(base.firstFrameMs), appMs = median(app.firstFrameMs);
    const double baseMb = median(base.idleRssMb), appMb = median(app.idleRssMb);
    std::printf("\nmedians of %zu runs, %d s idle, platform %s\n", app.firstFrameMs.size(), options.idleSeconds,
                options.platform.isEmpty() ? qPrintable(QStringLiteral("xcb ") + display)
                                           : qPrintable(options.platform));
    std::printf("%-22s %14s %14s\n", "", "first frame", "idle RSS");
    std::printf("%-22s %11.0f ms %11.1f MB\n", "minimal Qt window", baseMs, baseMb);
    std::printf("%-22s %11.0f ms %11.1f MB\n", "Lumora", appMs, appMb);
    std::printf("%-22s %13.2fx %13.2fx   (goal: start <= 1.5x, memory <= 2x)\n", "Lumora / minimal", appMs / baseMs,
                appMb / baseMb);
}

bool takeOption(const char *arg, const char *name, QString &value)
{
    const QByteArray prefix = QByteArray("--") + name + "=";
    if (!QByteArray(arg).startsWith(prefix))
        return false;
    value = QString::fromLocal8Bit(arg + prefix.size());
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    // our own options first; the rest goes to Google Benchmark
    std::vector<char *> rest{argv[0]};
    for (int i = 1; i < argc; ++i) {
        QString value;
        if (takeOption(argv[i], "runs", value))
            options.runs = std::max(1, value.toInt());
        else if (takeOption(argv[i], "idle", value))
            options.idleSeconds = std::max(0, value.toInt());
        else if (takeOption(argv[i], "platform", value))
            options.platform = value;
        else if (QByteArray(argv[i]) == "--smaps")
            options.smaps = true;
        else
            rest.push_back(argv[i]);
    }
    int restCount = int(rest.size());
    QCoreApplication app(restCount, rest.data());
    benchmark::Initialize(&restCount, rest.data());

    QTemporaryDir work;
    workDir = &work;
    tlsDir = work.filePath(QStringLiteral("tls"));

    QProcess *xvfb = nullptr;
    if (options.platform.isEmpty() && qEnvironmentVariableIsEmpty("DISPLAY")) {
        xvfb = startXvfb();
        if (!xvfb) {
            std::fprintf(stderr, "cannot start Xvfb; pass --platform=offscreen\n");
            return 1;
        }
    }

    QProcess standin;
    standin.setStandardErrorFile(work.filePath(QStringLiteral("standin.log")));
    standin.start(QStringLiteral(STANDIN_BIN), {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--tls"),
                                                tlsDir, QStringLiteral("--auto-confirm-scan")});
    QByteArray line;
    for (QElapsedTimer clock; !clock.isValid() || clock.elapsed() < 30000;) {
        if (!clock.isValid())
            clock.start();
        if (standin.canReadLine()) {
            line = standin.readLine().trimmed();
            if (line.startsWith("listening on "))
                break;
        } else if (!standin.waitForReadyRead(500) && standin.state() == QProcess::NotRunning) {
            break;
        }
    }
    const int slash = line.lastIndexOf('/');
    if (!line.startsWith("listening on ") || slash < 0) {
        std::fprintf(stderr, "the stand-in did not start\n");
        return 1;
    }
    standinHost = QString::fromLatin1(line.mid(slash + 1));

    benchmark::RegisterBenchmark("Startup/minimal_window", BM_Startup, std::string("minimal_window"),
                                 QStringLiteral(MINIMAL_WINDOW_BIN), false)
        ->UseManualTime()
        ->Iterations(options.runs)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Startup/lumora", BM_Startup, std::string("lumora"), QStringLiteral(LUMORA_BIN), true)
        ->UseManualTime()
        ->Iterations(options.runs)
        ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printSummary();

    stop(standin);
    if (xvfb) {
        stop(*xvfb);
        delete xvfb;
    }
    return 0;
}
