// The designer's debug run reading its stream: a line that arrives in many pieces (a pretty-printed object, one
// piece a line) and many repeat lines that grow one bubble, each with 400 and 4,000 pieces in the same run. Goal:
// the cost grows with the pieces, not with their square (ratio 4,000 vs 400 at most 12); the ratios are printed at
// the end.
#include "AI-FLOW/af_flow_test_run.h"
#include "bench_ratio.h"

#include <benchmark/benchmark.h>

namespace {

// One line written over `count` pieces, as a pretty-printed reply comes: its opening, one list item a piece, its end.
QStringList objectInPieces(int count)
{
    QStringList pieces{QStringLiteral("{\"data\": [")};
    for (int i = 0; i < count - 2; ++i)
        pieces << QStringLiteral("  {\"step\": %1, \"text\": \"the component answered with a line of text\"},").arg(i);
    pieces << QStringLiteral("  true") << QStringLiteral("]}");
    return pieces;
}

// `count` repeat lines, the first with its tips, all growing one bubble.
QStringList repeatLines(int count)
{
    QStringList pieces{QStringLiteral(R"({"tips":"大模型输出：","data":"开始","repeat":true})")};
    for (int i = 1; i < count; ++i)
        pieces << QStringLiteral(R"({"data":"这是第%1段回答的文字。","repeat":true})").arg(i);
    return pieces;
}

// Processor microseconds of this thread to hand every piece to a fresh run (the work of other processes on a
// shared machine does not count).
double runOnce(const QStringList &pieces)
{
    FlowDebugRun run;
    QList<TestMessage> messages;
    const double start = threadCpuMicroseconds();
    for (const QString &piece : pieces)
        run.handle(piece, messages);
    const double us = threadCpuMicroseconds() - start;
    benchmark::DoNotOptimize(messages);
    return us;
}

void BM_ObjectInPieces(benchmark::State &state)
{
    const QStringList pieces = objectInPieces(int(state.range(0)));
    for (auto _ : state)
        runOnce(pieces);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ObjectInPieces)->Arg(400)->Arg(4000)->Unit(benchmark::kMicrosecond);

void BM_RepeatLines(benchmark::State &state)
{
    const QStringList pieces = repeatLines(int(state.range(0)));
    for (auto _ : state)
        runOnce(pieces);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_RepeatLines)->Arg(400)->Arg(4000)->Unit(benchmark::kMicrosecond);

void printRatios()
{
    const QStringList smallObject = objectInPieces(400);
    const QStringList largeObject = objectInPieces(4000);
    printGrowthRatio(
        "debug run, one line in pieces", "400 pieces", [&] { return runOnce(smallObject); }, "4,000 pieces",
        [&] { return runOnce(largeObject); }, 12);
    const QStringList smallRepeat = repeatLines(400);
    const QStringList largeRepeat = repeatLines(4000);
    printGrowthRatio(
        "debug run, repeat lines", "400 lines", [&] { return runOnce(smallRepeat); }, "4,000 lines",
        [&] { return runOnce(largeRepeat); }, 12);
}

} // namespace

int main(int argc, char **argv)
{
    return runWidgetBenchmarks(argc, argv, printRatios);
}
