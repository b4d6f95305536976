// Zoom and pan of a diagram with n elements and 2n connections (a third of them segmented with bend points), each
// element, arrow parameter set and bend point observed by one listener as the canvas's views would; and writing and
// reading the document of such a diagram. Sizes 100 and 1,000 run side by side; the cost of 1,000 against 100 is
// printed after the table for zoom and pan (linear: about 10; goal: at most 12).
#include "AI-FLOW/qx_diagram/src/dashboard.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

// the thread's processor time of one operation, by operation and size
std::map<std::pair<std::string, int>, double> g_costNs;

double threadNs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e9 + double(t.tv_nsec);
}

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

void BM_DiagramZoom(benchmark::State &state)
{
    Diagram diagram;
    build(diagram, int(state.range(0)));
    bool in = true;
    const double start = threadNs();
    for (auto _ : state) {
        diagram.dashboard.setZoomFactor(in ? 1.25 : 1.0, QPointF(800, 450));
        in = !in;
    }
    g_costNs[{"zoom", int(state.range(0))}] = (threadNs() - start) / double(state.iterations());
    benchmark::DoNotOptimize(diagram.redraws);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DiagramZoom)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

void BM_DiagramPan(benchmark::State &state)
{
    Diagram diagram;
    build(diagram, int(state.range(0)));
    double sign = 1;
    const double start = threadNs();
    for (auto _ : state) {
        diagram.dashboard.panBy({3 * sign, -2 * sign});
        diagram.dashboard.notifyListeners(); // the canvas redraws after a pan
        sign = -sign;
    }
    g_costNs[{"pan", int(state.range(0))}] = (threadNs() - start) / double(state.iterations());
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

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (const char *what : {"zoom", "pan"}) {
        const double small = g_costNs[{what, 100}];
        const double large = g_costNs[{what, 1000}];
        if (small > 0 && large > 0)
            std::printf("%s: 100 elements %.1f us, 1,000 elements %.1f us, ratio %.1f (linear: 10, goal: at most 12)\n",
                        what, small / 1000, large / 1000, large / small);
    }
    return 0;
}
