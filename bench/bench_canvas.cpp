// Frame time of the diagram canvas while one element is dragged: a pointer move on the element, then the repaint
// it causes, in a diagram of 10 and of 1,000 elements (two connections each, a third of them segmented with bend
// points), the dragged element with the same neighbours in both. Prints the ratio of the two (goal: <= 2, the
// cost of a frame must not grow with the diagram).
// The flow designer page with a flow made from the stand-in's own component definitions (every kind the palette
// offers, mixed, each with its editors: choices, spinners, long texts, key-value lists, lines), linked in a chain, at
// 10, 300 and 1,000 elements. Each row times one step until the next frame has been painted (the page's deferred
// work, layouts and repaints included): opening the flow from its document, importing it again from a file,
// selecting an element, a frame of dragging one, a zoom step, editing one element (a long text, a choice, a
// key-value list), the publish switch and opening the test window. Goals at 300 elements: an edit, the switch and
// the test window <= 50 ms, a zoom step <= 150 ms, opening or importing <= 1 s; and 1,000 vs 10 elements <= 2 for
// dragging, selecting and editing. Each row prints its figures, its goal and "met" or "NOT met".
// `--benchmark_filter=NONE` skips the table and prints the rows alone; QT_QPA_PLATFORM=xcb under xvfb-run times the
// page on a real X server.
#include "AI-FLOW/af_flow_component.h"
#include "AI-FLOW/af_flow_design.h"
#include "AI-FLOW/af_flow_element.h"
#include "AI-FLOW/af_flow_test.h"
#include "AI-FLOW/qx_diagram/src/element_widget.h"
#include "AI-FLOW/qx_diagram/src/flow_chart.h"
#include "aiflow_components.h"
#include "bench_ratio.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QMouseEvent>
#include <QTemporaryDir>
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

// ---- the flow designer page ---------------------------------------------------------------------------------------

// The stand-in's component definitions as the palette offers them.
const Json &paletteEntries()
{
    static const Json entries = [] {
        Json out = Json::array();
        for (const Json &definition : componentDefinitions())
            out.push_back(FlowComponent::makePaletteEntry(definition));
        return out;
    }();
    return entries;
}

// The record of a key-value list.
Json record(const std::string &key, const char *description)
{
    Json r = Json::object();
    r[key] = "";
    r["description"] = description;
    r["datatype"] = "string";
    return r;
}

// A flow of n elements made as the palette makes them, in rows of 40, each linked to the next: the flow's input
// (with two parameters) and output first, then every other kind in turn, each with its editors (choices, spinners,
// long texts, key-value lists with a record, lines).
std::shared_ptr<Dashboard> buildFlow(int n)
{
    const Json &entries = paletteEntries();
    FlowComponent::ChoiceLists lists;
    lists.knowledgeBases << QStringLiteral("产品手册") << QStringLiteral("客服问答");
    lists.flows << QStringLiteral("会议纪要") << QStringLiteral("周报");
    auto d = std::make_shared<Dashboard>();
    for (int i = 0; i < n; ++i) {
        const size_t kind = i < 2 ? size_t(i) : 2 + size_t(i - 2) % (entries.size() - 2);
        auto e = FlowComponent::makeComponentElement(entries[kind], i, {}, 0xFFFFFFFF, lists);
        Json &props = FlowComponent::properties(e->data);
        for (auto it = props.begin(); it != props.end(); ++it)
            if (FlowElementView::editorFor(it.value()) == FlowElementView::Editor::KeyValue)
                it.value()["value"] = i == 0 ? Json::array({record("text", "会议转写"), record("lang", "语言")})
                                             : Json::array({record("q" + std::to_string(i), "问题")});
        e->position = {40.0 + (i % 40) * 300, 40.0 + (i / 40) * 700};
        d->elements << e;
    }
    for (int i = 0; i + 1 < n; ++i)
        d->addNextById(*d->elements[i], d->elements[i + 1]->id, ArrowParams::create({.style = ArrowStyle::curve}));
    return d;
}

// Runs what a step asked for until the next frame has been painted: the canvas's deferred work, layouts, repaints
// and deferred deletes.
void settle()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

// The flow designer page (no service behind it) showing the flow of n elements, opened from its document.
struct DesignerScene
{
    std::unique_ptr<AIFlowDesignHomepage> page;
    QString document;
    int turn = 0;
    double openUs = 0;

    explicit DesignerScene(int n) : document(buildFlow(n)->prettyJson())
    {
        QElapsedTimer t;
        t.start();
        FlowDesignerArgs args;
        args.name = QStringLiteral("bench");
        args.callid = QStringLiteral("bench");
        args.content = document;
        page = std::make_unique<AIFlowDesignHomepage>(nullptr, true, args);
        page->resize(1600, 1000);
        page->show();
        settle();
        openUs = double(t.nsecsElapsed()) / 1000.0;
        showFromStart();
        select();
    }

    // Pans the canvas so that the flow's first row is shown from its start at zoom 1 (opening and importing centre
    // the first element; the rows leave the canvas as they found it).
    void showFromStart()
    {
        dashboard().setZoomFactor(1); // after an odd number of zoom steps
        settle();
        dashboard().panBy(QPointF(40, 40) - dashboard().elements.first()->position);
        page->chart()->relayout();
        settle();
        onCanvas.clear();
        for (ElementWidget *view : page->chart()->elementViews())
            if (!view->isHidden())
                onCanvas[FlowComponent::dataType(view->element()->data)] << view->element();
    }

    Dashboard &dashboard() const { return page->dashboard(); }

    // The elements of a type that lie on the canvas (a user edits and drags what is shown), found once after the
    // flow was shown from its start.
    QHash<QString, QList<ElementPtr>> onCanvas;
    const QList<ElementPtr> &shown(const char *type) const
    {
        const auto found = onCanvas.constFind(QLatin1String(type));
        if (found == onCanvas.cend() || found->isEmpty())
            std::abort();
        return *found;
    }
    // The element edited by the text and choice steps: a language model on the canvas, two in turn if there are.
    ElementPtr edited() const
    {
        const QList<ElementPtr> &models = shown("LLM");
        return models[turn % models.size()];
    }

    // One selection: the second and third element in turn.
    void select()
    {
        page->updateElementSelected(dashboard().elements[1 + (turn++ % 2)]);
        settle();
    }

    // One zoom: in and out in turn (1.2 and 1, about the canvas centre).
    void zoom()
    {
        if (turn++ % 2)
            page->zoomOut();
        else
            page->zoomIn();
        settle();
    }

    // One drag of a prompt element on the canvas: pointer down, six frames of movement, back where it was, up.
    void drag()
    {
        const ElementPtr e = shown("PROMPT").first();
        ElementWidget *view = page->chart()->viewOf(*e);
        FlowChart *chart = page->chart();
        const auto send = [&](QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons) {
            QMouseEvent m(type, view->mapFrom(chart, at), at, chart->mapToGlobal(at), button, buttons, Qt::NoModifier);
            QCoreApplication::sendEvent(view, &m);
        };
        const QPointF grasp = e->position + QPointF(60, 40);
        send(QEvent::MouseButtonPress, grasp, Qt::LeftButton, Qt::LeftButton);
        for (int i = 0; i < 6; ++i) {
            const QPointF step = i == 5 ? QPointF() : QPointF(30 + (i % 2) * 12, 30 + (i % 2) * 5);
            send(QEvent::MouseMove, grasp + step, Qt::NoButton, Qt::LeftButton);
            settle();
        }
        send(QEvent::MouseButtonRelease, grasp, Qt::LeftButton, Qt::NoButton);
        settle();
    }

    // A long text confirmed in the text editor.
    void editText()
    {
        const ElementPtr e = edited();
        FlowComponent::properties(e->data)["system"]["value"] = "你是一名会议秘书" + std::to_string(turn++);
        page->elementEdited(e);
        settle();
    }

    // Another choice in a choice editor.
    void editChoice()
    {
        ElementWidget *view = page->chart()->viewOf(*edited());
        auto *content = view ? qobject_cast<FlowElementView *>(view->content()) : nullptr;
        QWidget *box = content ? content->editorBox(QStringLiteral("model")) : nullptr;
        auto *combo = box ? box->findChild<QComboBox *>() : nullptr;
        if (!combo)
            std::abort();
        emit combo->activated(turn++ % 2);
        settle();
    }

    // A record added to or removed from a key-value list (the prompt's variables), as the list stores it.
    void editKeyValue()
    {
        const ElementPtr e = shown("PROMPT").first();
        Json &value = FlowComponent::properties(e->data)["variables"]["value"];
        if (turn++ % 2)
            value.erase(value.size() - 1);
        else
            value.push_back(record("extra", "补充"));
        page->elementEdited(e);
        settle();
    }

    // The publish switch on and off in turn.
    void publish()
    {
        page->setPublish(turn++ % 2 == 0);
        settle();
    }

    // The test window opened (timed) and closed.
    void openTestWindow()
    {
        page->openTestWindow();
        settle();
    }
    void closeTestWindow()
    {
        emit page->testWindow()->closeRequested();
        settle();
    }

    // The flow imported again from a file.
    void import(const QString &path)
    {
        const DocumentResult loaded = dashboard().loadDashboard(path);
        if (!loaded.ok())
            std::abort();
        page->imported();
        settle();
    }
};

// The time of one step of the designer scene (after a few to warm up), in microseconds; `after` runs untimed after
// each step.
double stepUs(DesignerScene &scene, int rounds, void (DesignerScene::*step)(), void (DesignerScene::*after)() = nullptr)
{
    for (int i = 0; i < 2; ++i) {
        (scene.*step)();
        if (after)
            (scene.*after)();
    }
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer t;
        t.start();
        (scene.*step)();
        times.push_back(double(t.nsecsElapsed()) / 1000.0);
        if (after)
            (scene.*after)();
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

struct Row
{
    const char *what;
    double goalUs;          // at 300 elements; 0: no goal of its own
    std::vector<double> us; // at 10, 300, 1000 elements
};

void designerRows()
{
    // BENCH_CANVAS_SIZES="300" (sizes separated by commas) times other sizes, for a profile of one of them
    std::vector<int> sizes = {10, 300, 1000};
    if (const QString given = qEnvironmentVariable("BENCH_CANVAS_SIZES"); !given.isEmpty()) {
        sizes.clear();
        for (const QString &n : given.split(QLatin1Char(',')))
            if (n.toInt() > 0)
                sizes.push_back(n.toInt());
        if (sizes.empty())
            return;
    }
    std::vector<Row> rows = {{"open the flow", 1e6, {}},   {"import the flow", 1e6, {}},
                             {"select an element", 0, {}}, {"drag an element (frame)", 0, {}},
                             {"zoom step", 150e3, {}},     {"edit a long text", 50e3, {}},
                             {"edit a choice", 50e3, {}},  {"edit a key-value list", 50e3, {}},
                             {"publish switch", 50e3, {}}, {"open the test window", 50e3, {}}};
    QTemporaryDir dir;
    for (int n : sizes) {
        DesignerScene scene(n);
        const QString file = dir.filePath(QStringLiteral("flow%1.json").arg(n));
        {
            QFile f(file);
            if (!f.open(QIODevice::WriteOnly))
                std::abort();
            f.write(scene.document.toUtf8());
        }
        const int rounds = n >= 1000 ? 5 : 9;
        std::vector<double> figures;
        figures.push_back(scene.openUs);
        QElapsedTimer t;
        t.start();
        scene.import(file);
        figures.push_back(double(t.nsecsElapsed()) / 1000.0);
        scene.showFromStart();
        figures.push_back(stepUs(scene, rounds, &DesignerScene::select));
        scene.showFromStart();
        figures.push_back(stepUs(scene, rounds, &DesignerScene::drag) / 7); // seven frames a drag
        scene.showFromStart();
        figures.push_back(stepUs(scene, rounds, &DesignerScene::zoom));
        scene.showFromStart();
        figures.push_back(stepUs(scene, rounds, &DesignerScene::editText));
        scene.showFromStart();
        figures.push_back(stepUs(scene, rounds, &DesignerScene::editChoice));
        scene.showFromStart();
        figures.push_back(stepUs(scene, rounds, &DesignerScene::editKeyValue));
        scene.showFromStart();
        figures.push_back(stepUs(scene, rounds, &DesignerScene::publish));
        scene.showFromStart();
        figures.push_back(stepUs(scene, rounds, &DesignerScene::openTestWindow, &DesignerScene::closeTestWindow));
        scene.showFromStart();
        for (size_t i = 0; i < rows.size(); ++i)
            rows[i].us.push_back(figures[i]);
    }
    std::printf("\nflow designer page, elements of every kind from the stand-in's definitions, until painted:\n");
    std::printf("%-26s", "elements:");
    for (int n : sizes)
        std::printf(" %12d", n);
    std::printf("   goal at 300\n");
    for (const Row &r : rows) {
        std::printf("%-26s", r.what);
        for (double us : r.us)
            std::printf(" %9.1f ms", us / 1000);
        const auto at300 = std::find(sizes.begin(), sizes.end(), 300);
        if (r.goalUs > 0 && at300 != sizes.end()) {
            const double us = r.us[size_t(at300 - sizes.begin())];
            std::printf("   <= %.0f ms: %s", r.goalUs / 1000, us <= r.goalUs ? "met" : "NOT met");
        }
        std::printf("\n");
    }
    if (sizes.front() != 10 || sizes.back() != 1000)
        return;
    const auto ratio = [&rows](const char *what, size_t i) {
        const double r = rows[i].us.back() / rows[i].us[0];
        std::printf("%s, 1000 vs 10 elements: ratio %.2f (goal <= 2): %s\n", what, r, r <= 2 ? "met" : "NOT met");
    };
    ratio("drag an element", 3);
    ratio("select an element", 2);
    for (size_t i : {5, 6, 7})
        ratio(rows[i].what, i);
}
} // namespace

int main(int argc, char **argv)
{
    return runWidgetBenchmarks(argc, argv, [] {
        printGrowthRatio(
            "drag frame", "10 elements", [] { return frameTimeUs(10, 200); }, "1000 elements",
            [] { return frameTimeUs(1000, 200); }, 2);
        designerRows();
    });
}
