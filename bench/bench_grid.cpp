// The console's table page on the stand-in's 100,000-device list: showing page 1 and page 2,000 (the last) through
// the client and the grid, and scrolling one shown page from top to bottom, in the same run. The last page must
// cost no more than 1.2 times the first; a summary line with both times and their ratio follows the table.
#include "bench_console_session.h"
#include "bench_ratio.h"
#include "common/qx_be_table.h"
#include "support/device_table_pages.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QScrollBar>
#include <QTableView>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>

namespace {

struct Context
{
    Tovik_API *api = nullptr;
    Tovik_table_display *table = nullptr;
};
Context ctx;

// Draws the grid's visible rows once, as a screen update would.
void paintGrid()
{
    QWidget *viewport = ctx.table->grid()->viewport();
    QImage image(viewport->size(), QImage::Format_ARGB32_Premultiplied);
    viewport->render(&image);
}

// Shows one page: request, rows into the grid, one paint. Microseconds.
double showPage(qint64 page)
{
    QElapsedTimer timer;
    timer.start();
    QCoro::waitFor(ctx.table->setPage(page));
    paintGrid();
    const double us = timer.nsecsElapsed() / 1e3;
    if (ctx.table->page() != page || ctx.table->grid()->model()->rowCount() != 50)
        std::fprintf(stderr, "page %lld did not show 50 rows\n", static_cast<long long>(page));
    return us;
}

// Scrolls the shown page from its top to its bottom in steps of one row, painting each step. Microseconds.
double scrollPage()
{
    QScrollBar *bar = ctx.table->grid()->verticalScrollBar();
    QElapsedTimer timer;
    timer.start();
    for (int y = 0; y <= bar->maximum(); y += 45) {
        bar->setValue(y);
        paintGrid();
    }
    bar->setValue(0);
    return timer.nsecsElapsed() / 1e3;
}

void BM_ShowPage(benchmark::State &state)
{
    const qint64 page = state.range(0);
    for (auto _ : state)
        state.SetIterationTime(showPage(page) / 1e6);
    state.SetLabel(page == 1 ? "first page" : "last page");
}

void BM_ScrollPage(benchmark::State &state)
{
    showPage(2000);
    for (auto _ : state)
        state.SetIterationTime(scrollPage() / 1e6);
}

} // namespace

BENCHMARK(BM_ShowPage)->Arg(1)->Arg(2000)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_ScrollPage)->Unit(benchmark::kMillisecond)->UseManualTime();

int main(int argc, char **argv)
{
    QTemporaryDir home;
    useBenchHome(home);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_LOGGING_RULES", "default.info=false");
    QApplication app(argc, argv);

    BenchConsoleSession session;
    if (!session.start())
        return 1;
    session.signIn();
    session.api->selectedOdmId = -1;
    ctx.api = session.api.get();

    TableFetchPage fetch = [](qint64 page, TableStateManager *) { return deviceTablePage(ctx.api, page); };
    Tovik_table_display table(deviceTableColumns(), {QStringLiteral("详情"), QStringLiteral("解绑")}, fetch, {}, 0, 1,
                              0);
    table.resize(1280, 800);
    table.show();
    ctx.table = &table;
    QCoro::waitFor(table.setPage(1)); // warm: connection, fonts, first layout
    if (table.totalpage() != 2000) {
        std::fprintf(stderr, "the device list has %lld pages, not 2,000\n", static_cast<long long>(table.totalpage()));
        return 1;
    }

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    printGrowthRatio(
        "showing a page of the 100,000-device list", "page 1", [] { return showPage(1); }, "page 2000",
        [] { return showPage(2000); }, 1.2);
    std::printf("scrolling a shown page top to bottom: %.1f us\n", medianOfRounds(5, scrollPage));
    return 0;
}
