// Throughput of the stream line reader on a long streamed answer cut into small chunks.
#include "client/line_stream_reader.h"

#include <QList>
#include <benchmark/benchmark.h>

static void BM_LineReader(benchmark::State &state)
{
    QByteArray stream;
    for (int i = 0; i < 2000; ++i)
        stream +=
            "{\"code\":1,\"respid\":42,\"content\":\"公式 $E=mc^2$ and some text " + QByteArray::number(i) + "\"}\n";
    const int chunk = static_cast<int>(state.range(0));
    for (auto _ : state) {
        int lines = 0;
        LineStreamReader reader([&](const QString &) { ++lines; });
        for (qsizetype i = 0; i < stream.size(); i += chunk)
            reader.feed(stream.mid(i, chunk));
        reader.finish();
        benchmark::DoNotOptimize(lines);
    }
    state.SetBytesProcessed(state.iterations() * stream.size());
}
BENCHMARK(BM_LineReader)->Arg(7)->Arg(64)->Arg(4096);

// One very long line (a picture's data, say) arriving in 4 KB chunks, of 1 MB and of 4 MB: the cost must grow
// linearly with its length (each byte is looked at once, not once a chunk).
static void BM_LongLine(benchmark::State &state)
{
    const qsizetype length = state.range(0) * 1024 * 1024;
    QByteArray stream = "{\"code\":1,\"content\":\"" + QByteArray(length, 'x') + "\"}\n";
    QList<QByteArray> chunks;
    for (qsizetype i = 0; i < stream.size(); i += 4096)
        chunks << stream.mid(i, 4096);
    for (auto _ : state) {
        qsizetype got = 0;
        LineStreamReader reader([&](const QString &line) { got += line.size(); });
        for (const QByteArray &chunk : std::as_const(chunks))
            reader.feed(chunk);
        reader.finish();
        benchmark::DoNotOptimize(got);
    }
    state.SetBytesProcessed(state.iterations() * stream.size());
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_LongLine)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

BENCHMARK_MAIN();
