// Zoom and pan of a diagram with n elements and 2n connections (a third of them segmented with bend points), each
// element, arrow parameter set and bend point observed by one listener as the canvas's views would; and writing and
// reading the document of such a diagram. Sizes 100 and 1,000 run side by side. After the table, the cost of 1,000
// elements against 100 is printed for each (linear: about 10; goal for zoom and pan: at most 12), from the medians of
// rounds that alternate between the sizes (run with --benchmark_filter=NONE for these lines alone).
#include "AI-FLOW/qx_diagram/src/dashboard.h"
#include "bench_ratio.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

struct Diagram
{
    Dashboard dashboard;
    std::vector<Subscription> views;
    long long redraws = 0;
};

void build(Diagram &diagram, int n)
{
    Dashboard &d = diagram.dashboard;
    d.dashboardSize = {1600, 900};
    for (int i = 0; i < n; ++i) {
        auto e =
            FlowElement::create(0xFFFFFFFF, Json{{"type", "LLM"}, {"index", i}},
                                {Handler::leftCenter, Handler::rightCenter}, ElementKind::rectangle, {250, 120},
                                QStringLiteral("元素 %1").arg(i), {.position = {(i % 40) * 300.0, (i / 40) * 200.0}});
        d.addElement(e);
    }
    for (int i = 0; i < n; ++i) {
        FlowElement &source = *d.elements[i];
        d.addNextById(source, d.elements[(i + 1) % n]->id, ArrowParams::create());
        d.addNextById(source, d.elements[(i + 7) % n]->id,
                      ArrowParams::create({.style = i % 3 == 0 ? ArrowStyle::segmented : ArrowStyle::curve}));
        if (i % 3 == 0) {
            source.next.last().pivots->append(Pivot::create(source.position + QPointF(400, 50)));
            source.next.last().pivots->append(Pivot::create(source.position + QPointF(600, -50)));
        }
    }
    auto count = [&diagram] { ++diagram.redraws; };
    diagram.views.push_back(d.subscribe(count));
    diagram.views.push_back(d.gridBackgroundParams.subscribe(count));
    for (const ElementPtr &e : std::as_const(d.elements)) {
        diagram.views.push_back(e->subscribe(count));
        for (const ConnectionParams &c : std::as_const(e->next)) {
            diagram.views.push_back(c.arrowParams->subscribe(count));
            for (const auto &p : std::as_const(*c.pivots))
                diagram.views.push_back(p->subscribe(count));
        }
    }
}

// One zoom step, in and out by turns.
void zoomOnce(Diagram &diagram, bool &in)
{
    diagram.dashboard.setZoomFactor(in ? 1.25 : 1.0, QPointF(800, 450));
    in = !in;
}

// One pan step, back and forth by turns.
void panOnce(Diagram &diagram, double &sign)
{
    diagram.dashboard.panBy({3 * sign, -2 * sign});
    diagram.dashboard.notifyListeners(); // the canvas redraws after a pan
    sign = -sign;
}

void BM_DiagramZoom(benchmark::State &state)
{
    Diagram diagram;
    build(diagram, int(state.range(0)));
    bool in = true;
    for (auto _ : state)
        zoomOnce(diagram, in);
    benchmark::DoNotOptimize(diagram.redraws);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DiagramZoom)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

void BM_DiagramPan(benchmark::State &state)
{
    Diagram diagram;
    build(diagram, int(state.range(0)));
    double sign = 1;
    for (auto _ : state)
        panOnce(diagram, sign);
    benchmark::DoNotOptimize(diagram.redraws);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DiagramPan)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

void BM_DocumentWrite(benchmark::State &state)
{
    Diagram diagram;
    build(diagram, int(state.range(0)));
    qsizetype bytes = 0;
    for (auto _ : state) {
        const QString text = diagram.dashboard.prettyJson();
        bytes = text.size();
        benchmark::DoNotOptimize(text.constData());
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_DocumentWrite)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_DocumentRead(benchmark::State &state)
{
    Diagram diagram;
    build(diagram, int(state.range(0)));
    const QString text = diagram.dashboard.prettyJson();
    for (auto _ : state) {
        Dashboard d;
        const DocumentResult r = d.loadDashboardFromString(text);
        if (!r.ok())
            state.SkipWithError("document did not read back");
        benchmark::DoNotOptimize(d.elements.size());
    }
    state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_DocumentRead)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

// The thread's processor time of one call of `op`, in microseconds, over a round of at least 50 ms (the clock is
// read after batches of calls that double in size: reading it costs more than a small diagram's pan).
double roundUs(const std::function<void()> &op)
{
    const double start = threadCpuMicroseconds();
    long calls = 0;
    for (long batch = 1;; batch *= 2) {
        for (long i = 0; i < batch; ++i)
            op();
        calls += batch;
        if (threadCpuMicroseconds() - start >= 50e3)
            break;
    }
    return (threadCpuMicroseconds() - start) / double(calls);
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Prints the cost of one operation on 100 and on 1,000 elements and their ratio: medians of 7 rounds each, the
// rounds of the two sizes taken by turns so that a change in the machine's load falls on both.
void printGrowth(const char *what, const std::function<std::function<void()>(Diagram &)> &operation, const char *goal)
{
    Diagram small;
    Diagram large;
    build(small, 100);
    build(large, 1000);
    const std::function<void()> onSmall = operation(small);
    const std::function<void()> onLarge = operation(large);
    std::vector<double> smallUs;
    std::vector<double> largeUs;
    for (int round = 0; round < 7; ++round) {
        smallUs.push_back(roundUs(onSmall));
        largeUs.push_back(roundUs(onLarge));
    }
    const double s = median(smallUs);
    const double l = median(largeUs);
    std::printf("%s: 100 elements %.1f us, 1,000 elements %.1f us, ratio %.1f (linear: 10%s)\n", what, s, l, l / s,
                goal);
}

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printGrowth(
        "zoom", [](Diagram &d) -> std::function<void()> { return [&d, in = true]() mutable { zoomOnce(d, in); }; },
        ", goal: at most 12");
    printGrowth(
        "pan", [](Diagram &d) -> std::function<void()> { return [&d, sign = 1.0]() mutable { panOnce(d, sign); }; },
        ", goal: at most 12");
    printGrowth(
        "document write",
        [](Diagram &d) -> std::function<void()> {
            return [&d] { benchmark::DoNotOptimize(d.dashboard.prettyJson().size()); };
        },
        "");
    printGrowth(
        "document read",
        [](Diagram &d) -> std::function<void()> {
            return [text = d.dashboard.prettyJson()] {
                Dashboard read;
                benchmark::DoNotOptimize(read.loadDashboardFromString(text).ok());
            };
        },
        "");
    return 0;
}
