// Streamed replies end to end: JSON lines sent by the in-process stand-in service in chunks of random sizes, read
// by the client's stream reader (Tovik_API::streamRequest) and, on the same bytes in the same run, by a bare loop
// that only reads the reply and counts line ends. Run with 50,000 and 100,000 lines: the time must grow linearly
// and the reader should stay within 1.2 times the bare loop. A summary of both follows the benchmark table.
#include "bench_console_session.h"

#include <QCoreApplication>
#include <QCoroNetworkReply>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <random>

namespace {

struct Context
{
    Standin *standin = nullptr;
    Tovik_API *api = nullptr;
    QNetworkAccessManager *bare = nullptr;
    // the reply of each line count, cut into pieces of 1 to 4096 bytes
    std::map<int, QList<QByteArray>> pieces;
    std::map<int, qint64> bytes;
    // the best time of one pass, by kind ("reader", "bare") and line count
    std::map<std::pair<std::string, int>, double> best;
};
Context ctx;

const QList<QByteArray> &piecesFor(int lines)
{
    auto it = ctx.pieces.find(lines);
    if (it != ctx.pieces.end())
        return it->second;
    QByteArray all;
    all.reserve(qsizetype(lines) * 96);
    for (int i = 0; i < lines; ++i)
        all +=
            "{\"code\":1,\"respid\":42,\"content\":\"流式回答 streamed answer, part " + QByteArray::number(i) + "\"}\n";
    std::mt19937 random(20240501u + unsigned(lines));
    std::uniform_int_distribution<int> size(1, 4096);
    QList<QByteArray> cut;
    for (qsizetype at = 0; at < all.size();) {
        const qsizetype n = qMin<qsizetype>(size(random), all.size() - at);
        cut << all.mid(at, n);
        at += n;
    }
    ctx.bytes[lines] = all.size();
    return ctx.pieces.emplace(lines, std::move(cut)).first->second;
}

QUrl streamUrl(int lines)
{
    return QUrl(
        QStringLiteral("%1://%2/benchstream?lines=%3").arg(ctx.standin->scheme(), ctx.standin->host()).arg(lines));
}

QCoro::Task<qint64> bareRead(int lines)
{
    std::unique_ptr<QNetworkReply> reply(ctx.bare->get(QNetworkRequest(streamUrl(lines))));
    qint64 count = 0;
    auto countLines = [&]() {
        const QByteArray chunk = reply->readAll();
        count += chunk.count('\n');
    };
    QObject::connect(reply.get(), &QNetworkReply::readyRead, reply.get(), countLines);
    if (!reply->isFinished())
        co_await qCoro(reply.get()).waitForFinished(std::chrono::milliseconds(-1));
    countLines();
    co_return count;
}

QCoro::Task<qint64> readerRead(int lines)
{
    qint64 count = 0;
    const bool ok = co_await ctx.api->streamRequest(
        QNetworkRequest(streamUrl(lines)), "GET", {}, [&count](const QString &line) { count += !line.isEmpty(); },
        QStringLiteral("failed"));
    co_return ok ? count : -1;
}

void run(benchmark::State &state, const char *kind, QCoro::Task<qint64> (*pass)(int))
{
    const int lines = int(state.range(0));
    piecesFor(lines);
    double best = 0;
    double total = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const qint64 got = QCoro::waitFor(pass(lines));
        const double seconds = timer.nsecsElapsed() / 1e9;
        if (got != lines) {
            state.SkipWithError("the stream did not arrive whole");
            return;
        }
        best = best == 0 ? seconds : std::min(best, seconds);
        total += seconds;
    }
    ctx.best[{kind, lines}] = best;
    // by wall-clock time: the HTTP work of the client runs on a thread of its own
    state.counters["lines_per_s"] = double(lines) * double(state.iterations()) / total;
    state.SetBytesProcessed(state.iterations() * ctx.bytes[lines]);
    state.SetComplexityN(lines);
}

void BM_StreamReader(benchmark::State &state)
{
    run(state, "reader", &readerRead);
}
void BM_BareReadLoop(benchmark::State &state)
{
    run(state, "bare", &bareRead);
}

} // namespace

BENCHMARK(BM_BareReadLoop)
    ->Arg(50000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Complexity(benchmark::oN);
BENCHMARK(BM_StreamReader)
    ->Arg(50000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Complexity(benchmark::oN);

int main(int argc, char **argv)
{
    // private preference, data and cache folders; the client's start-up requests go to the stand-in
    QTemporaryDir home;
    useBenchHome(home);
    QCoreApplication app(argc, argv);

    BenchConsoleSession session;
    if (!session.start())
        return 1;
    Standin &standin = session.standin;
    standin.route("GET", QStringLiteral("/benchstream"), [](const HttpRequest &request, Responder responder) {
        const int lines =
            QUrlQuery(QString::fromLatin1(request.rawQuery)).queryItemValue(QStringLiteral("lines")).toInt();
        responder->beginStream(200);
        for (const QByteArray &piece : piecesFor(lines))
            responder->writeChunk(piece);
        responder->endStream();
    });
    ctx.standin = &standin;
    ctx.api = session.api.get();
    QNetworkAccessManager bare;
    ctx.bare = &bare;

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    // the summary: lines per second of both, the reader's cost against the bare loop, and the growth of the cost
    std::printf("\nbest pass       lines   seconds   lines/s\n");
    for (const auto &[key, seconds] : ctx.best)
        std::printf("%-8s %12d %9.4f %9.0f\n", key.first.c_str(), key.second, seconds, key.second / seconds);
    for (const int lines : {50000, 100000}) {
        const double reader = ctx.best[{"reader", lines}];
        const double bareTime = ctx.best[{"bare", lines}];
        if (reader > 0 && bareTime > 0)
            std::printf("reader / bare loop at %d lines: %.2f (goal: at most 1.2)\n", lines, reader / bareTime);
    }
    const double half = ctx.best[{"reader", 50000}];
    const double full = ctx.best[{"reader", 100000}];
    if (half > 0 && full > 0)
        std::printf("reader 100,000 / 50,000 lines: %.2f (linear: about 2)\n", full / half);
    return 0;
}
