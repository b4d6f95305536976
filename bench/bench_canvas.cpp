// Frame time of the diagram canvas while one element is dragged: a pointer move on the element, then the repaint
// it causes, in a diagram of 10 and of 1,000 elements (two connections each, a third of them segmented with bend
// points), the dragged element with the same neighbours in both. Prints the ratio of the two (goal: <= 2, the
// cost of a frame must not grow with the diagram).
// Selecting an element on the flow designer page, with the page's own element views (title and parameter editors),
// until the canvas has settled, in a diagram of 10 and of 1,000 elements: goal <= 2 and under one display frame.
// Zooming the same page in and out (the views are rescaled, not made anew), 10 and 1,000 elements: printed with
// the time per element view (a zoom has to touch each of them).
#include "AI-FLOW/af_flow_design.h"
#include "AI-FLOW/qx_diagram/src/element_widget.h"
#include "AI-FLOW/qx_diagram/src/flow_chart.h"
#include "bench_ratio.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int draggedIndex = 2;

// The component data of a language model with a long text, a number and a one-line parameter.
Json designerData(int i)
{
    Json properties = Json::object();
    properties["prompt"] = Json{{"title", "提示词"}, {"type", "string"}, {"maxLength", 4000}, {"value", "总结"}};
    properties["temperature"] =
        Json{{"title", "温度"}, {"type", "number"}, {"minimum", 0}, {"maximum", 2}, {"value", 0.7}};
    properties["model"] = Json{{"title", "模型"}, {"type", "string"}, {"value", "qwen"}};
    return Json{{"title", "大模型"},
                {"type", "LLM"},
                {"name", "LLM" + std::to_string(i)},
                {"properties", properties},
                {"OutputMapValue", Json::array()}};
}

// A diagram of n elements in rows of 40, each linked to the next. For the designer: elements with the designer's
// component data (250 x 350) and nothing more; otherwise boxes of 200 x 100 with a second link to the element
// seven on, a third of them segmented with two bend points.
std::shared_ptr<Dashboard> buildDiagram(int n, bool designer = false)
{
    auto d = std::make_shared<Dashboard>();
    const QSizeF size = designer ? QSizeF(250, 350) : QSizeF(200, 100);
    const double rowHeight = designer ? 420 : 200;
    for (int i = 0; i < n; ++i) {
        auto e = FlowElement::create(0xFFFFFFFF, designer ? designerData(i) : Json{{"type", "LLM"}, {"index", i}},
                                     {Handler::leftCenter, Handler::rightCenter}, ElementKind::rectangle, size,
                                     QStringLiteral("元素 %1").arg(i));
        e->position = {40.0 + (i % 40) * 300, 40.0 + (i / 40) * rowHeight};
        d->elements << e;
    }
    // Connections only forwards, so that the dragged element has the same arrows whatever the size.
    for (int i = 0; i < n; ++i) {
        FlowElement &source = *d->elements[i];
        if (i + 1 < n)
            d->addNextById(source, d->elements[i + 1]->id, ArrowParams::create({.style = ArrowStyle::curve}));
        if (!designer && i + 7 < n) {
            const bool segmented = i % 3 == 0;
            d->addNextById(source, d->elements[i + 7]->id,
                           ArrowParams::create({.style = segmented ? ArrowStyle::segmented : ArrowStyle::curve}));
            if (segmented)
                *source.next.last().pivots << Pivot::create(source.position + QPointF(400, 150))
                                           << Pivot::create(source.position + QPointF(600, 50));
        }
    }
    return d;
}

// A canvas of 1600 x 900 showing the diagram, with the pointer down on the dragged element.
struct DragScene
{
    std::shared_ptr<Dashboard> dashboard;
    std::unique_ptr<FlowChart> chart;
    ElementWidget *view = nullptr;
    QPointF pointer; // canvas coordinates
    bool forth = true;

    explicit DragScene(int n) : dashboard(buildDiagram(n))
    {
        chart = std::make_unique<FlowChart>(dashboard, FlowChartCallbacks{});
        chart->resize(1600, 900);
        chart->show();
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        view = chart->viewOf(*dashboard->elements[draggedIndex]);
        pointer = dashboard->elements[draggedIndex]->position + QPointF(60, 40);
        send(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton);
        // Past the drag distance: from here on every move moves the element.
        pointer += QPointF(30, 30);
        send(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton);
        QCoreApplication::processEvents();
    }

    ~DragScene() { send(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton); }

    void send(QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons)
    {
        const QPointF local = view->mapFrom(chart.get(), pointer);
        QMouseEvent e(type, local, pointer, chart->mapToGlobal(pointer), button, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(view, &e);
    }

    // One frame: the pointer moves 12 pixels and the canvas repaints what changed.
    void frame()
    {
        pointer += forth ? QPointF(12, 5) : QPointF(-12, -5);
        forth = !forth;
        send(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton);
        QCoreApplication::processEvents();
    }
};

double frameTimeUs(int n, int frames)
{
    DragScene scene(n);
    for (int i = 0; i < 10; ++i)
        scene.frame();
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < frames; ++i)
        scene.frame();
    return double(t.nsecsElapsed()) / 1000.0 / frames;
}

void BM_DragElement(benchmark::State &state)
{
    DragScene scene(int(state.range(0)));
    for (auto _ : state)
        scene.frame();
}
BENCHMARK(BM_DragElement)->Arg(10)->Arg(1000)->Unit(benchmark::kMicrosecond);

void BM_RedrawCanvas(benchmark::State &state)
{
    auto d = buildDiagram(int(state.range(0)));
    FlowChart chart(d, FlowChartCallbacks{});
    chart.resize(1600, 900);
    chart.show();
    for (auto _ : state) {
        chart.redrawNow();
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}
BENCHMARK(BM_RedrawCanvas)->Arg(10)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(5);

// The flow designer page (no service behind it) showing a flow of n language-model elements.
struct DesignerScene
{
    std::unique_ptr<AIFlowDesignHomepage> page;
    int turn = 0;

    explicit DesignerScene(int n)
    {
        FlowDesignerArgs args;
        args.name = QStringLiteral("bench");
        args.callid = QStringLiteral("bench");
        args.content = buildDiagram(n, true)->prettyJson();
        page = std::make_unique<AIFlowDesignHomepage>(nullptr, true, args);
        page->resize(1600, 1000);
        page->show();
        settle();
        select();
    }

    static void settle()
    {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // One selection: the second and third element in turn, then what it asks for (redraws, repaints).
    void select()
    {
        page->updateElementSelected(page->dashboard().elements[1 + (turn++ % 2)]);
        settle();
    }

    // One zoom: in and out in turn (1.2 and 1, about the canvas centre), then what it asks for.
    void zoom()
    {
        if (turn++ % 2)
            page->zoomOut();
        else
            page->zoomIn();
        settle();
    }
};

// The time of one step of the designer scene (after a few to warm up), in microseconds.
double designerStepUs(int n, int rounds, void (DesignerScene::*step)())
{
    DesignerScene scene(n);
    for (int i = 0; i < 4; ++i)
        (scene.*step)();
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < rounds; ++i)
        (scene.*step)();
    return double(t.nsecsElapsed()) / 1000.0 / rounds;
}

void BM_SelectElement(benchmark::State &state)
{
    DesignerScene scene(int(state.range(0)));
    for (auto _ : state)
        scene.select();
}
BENCHMARK(BM_SelectElement)->Arg(10)->Arg(1000)->Unit(benchmark::kMicrosecond);

void BM_ZoomDesigner(benchmark::State &state)
{
    DesignerScene scene(int(state.range(0)));
    for (auto _ : state)
        scene.zoom();
}
BENCHMARK(BM_ZoomDesigner)->Arg(10)->Arg(1000)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    return runWidgetBenchmarks(argc, argv, [] {
        printGrowthRatio(
            "drag frame", "10 elements", [] { return frameTimeUs(10, 200); }, "1000 elements",
            [] { return frameTimeUs(1000, 200); }, 2);
        const double small = medianOfRounds(3, [] { return designerStepUs(10, 40, &DesignerScene::select); });
        const double large = medianOfRounds(3, [] { return designerStepUs(1000, 40, &DesignerScene::select); });
        printRatio("select element", "10 elements", small, "1000 elements", large, 2);
        std::printf("select element: 1000 elements %.1f us (goal < one display frame, 16667 us)\n", large);
        const double zoomSmall = medianOfRounds(3, [] { return designerStepUs(10, 20, &DesignerScene::zoom); });
        const double zoomLarge = medianOfRounds(3, [] { return designerStepUs(1000, 10, &DesignerScene::zoom); });
        std::printf("zoom: 10 elements %.1f us (%.1f us an element), 1000 elements %.1f us (%.1f us an element)\n",
                    zoomSmall, zoomSmall / 10, zoomLarge, zoomLarge / 1000);
    });
}
