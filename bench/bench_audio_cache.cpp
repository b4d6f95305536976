// The audio file cache on a large recording: a 96 MiB MP3 body sent by the in-process stand-in service (paced at
// 100 MB/s, so its own send buffer stays small) is downloaded through OssFileCache::getFile. Measures the time and
// the growth of the process's resident memory while the download runs (sampled every 10 ms, against the figure just
// before it). The body goes to a file, never to memory: the growth should stay far below the body's size.
#include "bench_console_session.h"
#include "client/qx_network_cache.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <cstdio>

namespace {

constexpr qint64 kBodyBytes = 96 * 1024 * 1024;
constexpr double kGoalMib = 32;

Standin *g_standin = nullptr;
double g_worstGrowthMib = 0;

qint64 residentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    return 0;
}

// MPEG 2 Layer III frames (16 kHz, 32 kbit/s, 144 bytes each) to the given size.
QByteArray mp3Body(qint64 size)
{
    QByteArray frame("\xFF\xF3\x48\xC4", 4);
    frame += QByteArray(140, '\x55');
    QByteArray body;
    body.reserve(size);
    while (body.size() + frame.size() <= size)
        body += frame;
    return body;
}

void BM_LargeDownload(benchmark::State &state)
{
    int run = 0;
    for (auto _ : state) {
        const QString url =
            QStringLiteral("%1://%2/bench/large-%3.mp3").arg(g_standin->scheme(), g_standin->host()).arg(++run);
        const qint64 before = residentKb();
        qint64 peak = before;
        QTimer sampler;
        sampler.setTimerType(Qt::PreciseTimer);
        QObject::connect(&sampler, &QTimer::timeout, [&peak]() { peak = qMax(peak, residentKb()); });
        sampler.start(10);
        QElapsedTimer clock;
        clock.start();
        QString error;
        const QString path = QCoro::waitFor(OssFileCache::getFile(url, 0, &error));
        const double seconds = clock.nsecsElapsed() / 1e9;
        sampler.stop();
        peak = qMax(peak, residentKb());
        if (path.isEmpty() || QFile(path).size() != kBodyBytes / 144 * 144) {
            state.SkipWithError(qPrintable(QStringLiteral("the download failed: ") + error));
            return;
        }
        QFile::remove(path);
        const double growthMib = double(peak - before) / 1024.0;
        g_worstGrowthMib = qMax(g_worstGrowthMib, growthMib);
        state.SetIterationTime(seconds);
        state.counters["rss_growth_mib"] = growthMib;
        state.counters["body_mib"] = double(kBodyBytes) / (1024.0 * 1024.0);
    }
}
BENCHMARK(BM_LargeDownload)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    useBenchHome(home);
    QCoreApplication app(argc, argv);
    BenchConsoleSession session;
    if (!session.start())
        return 1;
    g_standin = &session.standin;
    const QByteArray body = mp3Body(kBodyBytes);
    session.standin.fileBytesPerSecond = 100 * 1000 * 1000;
    session.standin.routePrefix("GET", QStringLiteral("/bench/"), [&session, &body](const HttpRequest &, Responder r) {
        session.standin.sendFile(r, "audio/mpeg", body);
    });
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    std::printf("resident memory growth during a 96 MiB download: %.1f MiB (goal <= %.0f MiB): %s\n", g_worstGrowthMib,
                kGoalMib, g_worstGrowthMib <= kGoalMib ? "met" : "NOT met");
    benchmark::Shutdown();
    return 0;
}
