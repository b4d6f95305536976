// Throughput of the stream line reader on a long streamed answer cut into small chunks.
#include "client/line_stream_reader.h"

#include <benchmark/benchmark.h>

static void BM_LineReader(benchmark::State &state)
{
    QByteArray stream;
    for (int i = 0; i < 2000; ++i)
        stream += "{\"code\":1,\"respid\":42,\"content\":\"公式 $E=mc^2$ and some text " + QByteArray::number(i) + "\"}\n";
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

BENCHMARK_MAIN();
