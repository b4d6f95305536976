// The recordings tree: filing pages of service entries (recordings with transcript and title companions) into day
// folders and expanding them all in the view, for 100 recordings over 3 days and 10,000 over 300 days in the same
// run; and scrolling the expanded tree, which builds only the rows on screen. Goal: the cost grows linearly (at most
// 120x for 100x the recordings); the ratio is printed at the end. The ratios compare CPU time: on a machine shared
// with other work, wall time measures the other work as much as this one.
#include "app/recording_tree.h"
#include "qx_widget/qx_treeview.h"

#include <QApplication>
#include <QLabel>
#include <QScrollBar>
#include <QStandardPaths>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>

namespace {

// The entries of `count` recordings spread over `days` days, in the service's order (by name within the folder):
// each recording with a transcript, every fifth with a title.
Json makeEntries(int count, int days)
{
    Json list = Json::array();
    const int perDay = qMax(1, count / days);
    for (int i = 0; i < count; ++i) {
        const qint64 n = 10000000 + qint64(i / perDay) * 86400 + (i % perDay) * 60;
        const QString stem = QStringLiteral("860000000000001/rec/%1").arg(n);
        for (const char *ext : {"mp3", "title", "txt"}) {
            if (QLatin1String(ext) == QLatin1String("title") && i % 5 != 0)
                continue;
            Json e = Json::object();
            e["file"] = (stem + QLatin1Char('.') + QLatin1String(ext)).toStdString();
            e["url"] = ("https://h/audiofile?name=" + stem + QLatin1Char('.') + QLatin1String(ext)).toStdString();
            e["size"] = 409600;
            list.push_back(e);
        }
    }
    return list;
}

QWidget *row(QWidget *parent, TreeNodeData *node)
{
    return new QLabel(node->title, parent);
}

int rowHeight(const TreeNodeData *node)
{
    return node->level == 1 ? 45 : 90;
}

// Files the entries in pages of 100, as the tab does, and expands every day folder in the view.
void buildAndExpand(const Json &entries, QXTreeViewController &controller, QXTreeView &view)
{
    RecordingTree tree;
    for (const Json &e : entries)
        if (const auto title = tree.addEntry(e))
            title->leaf->record().titleText = QStringLiteral("title"); // the fetched text
    for (const TreeNodePtr &day : tree.nodes)
        day->expanded = true;
    controller.treeNodes = tree.nodes;
    controller.notifyListeners();
    benchmark::DoNotOptimize(view.rowCount());
}

void BM_BuildTree(benchmark::State &state)
{
    const int count = int(state.range(0));
    const Json entries = makeEntries(count, count == 100 ? 3 : 300);
    QXTreeViewController controller;
    QXTreeView view(row, &controller);
    view.setRowHeights(rowHeight);
    view.resize(800, 900);
    for (auto _ : state)
        buildAndExpand(entries, controller, view);
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_BuildTree)->Arg(100)->Arg(10000)->Unit(benchmark::kMicrosecond);

// One scroll step of the expanded tree: the rows that come on screen are built, the others dropped.
void BM_ScrollTree(benchmark::State &state)
{
    const int count = int(state.range(0));
    QXTreeViewController controller;
    QXTreeView view(row, &controller);
    view.setRowHeights(rowHeight);
    view.resize(800, 900);
    view.show();
    buildAndExpand(makeEntries(count, count == 100 ? 3 : 300), controller, view);
    QScrollBar *bar = view.verticalScrollBar();
    int mostBuilt = 0;
    int value = 0;
    for (auto _ : state) {
        value = (value + 450) % qMax(1, bar->maximum());
        bar->setValue(value);
        mostBuilt = qMax(mostBuilt, view.builtRowCount());
        state.PauseTiming();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // the dropped rows
        state.ResumeTiming();
    }
    // 900 px of rows at least 45 px high: 21 rows at most, whatever the tree's size
    state.counters["most_rows_built"] = mostBuilt;
    if (mostBuilt > 900 / 45 + 1)
        state.SkipWithError("scrolling built rows that are not on screen");
}
BENCHMARK(BM_ScrollTree)->Arg(100)->Arg(10000)->Unit(benchmark::kMicrosecond);

// Prints the runs as usual and keeps their times for the ratios.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    std::map<std::string, double> times; // run name -> CPU time per iteration
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &r : runs)
            if (r.run_type == Run::RT_Iteration && !r.error_occurred)
                times[r.benchmark_name()] = r.GetAdjustedCPUTime();
        ConsoleReporter::ReportRuns(runs);
    }
    void printRatio(const char *name, double goal)
    {
        const std::string small = std::string(name) + "/100", large = std::string(name) + "/10000";
        if (!times.count(small) || !times.count(large) || times[small] <= 0)
            return;
        const double ratio = times[large] / times[small];
        std::printf("%s: 100 recordings %.0f us, 10,000 recordings %.0f us (CPU): %.1fx (goal <= %gx): %s\n", name,
                    times[small], times[large], ratio, goal, ratio <= goal ? "met" : "NOT met");
    }
};

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("BM_BuildTree", 120);
    reporter.printRatio("BM_ScrollTree", 1.5);
    benchmark::Shutdown();
    return 0;
}
