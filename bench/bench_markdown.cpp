// The answer view: (1) laying out an answer of 200 paragraphs with 20 formulas, with the formula caches cold and
// warm; (2) streaming: appending a 20-character chunk to a 1 KB and to a 50 KB answer, and their ratio (the append
// cost must not grow with the answer: goal ratio <= 2); (3) parsing one paragraph of hostile text (unclosed comments,
// code spans, links, tags, dollars) of 5 KB and of 50 KB: the cost per byte must not grow with the paragraph (goal
// ratio <= 4); (4) one block growing in 40-character pieces (a 20 KB code block, a 20 KB paragraph, a 500-row
// table): the last pieces may cost at most twice the first ones (goal ratio <= 2); (5) resizing a paragraph of many
// formulas and players (widgets in the text).
#include "bench_ratio.h"
#include "markdown_custom/latex.h"
#include "markdown_custom/mathjax_engine.h"
#include "markdown_custom/qx_custom_node.h"
#include "markdown_custom/qx_markdown_ast.h"
#include "markdown_custom/qx_markdown_view.h"

#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>

namespace {

QString longAnswer(int paragraphs, int formulas, int salt)
{
    QString md;
    for (int i = 0; i < paragraphs; ++i) {
        md += QStringLiteral("第 %1 段 paragraph with some **bold** words and `code` to lay out across the line. ")
                  .arg(i);
        if (formulas > 0 && i % (paragraphs / formulas) == 0)
            md += QStringLiteral("Formula $x_{%1} = \\frac{%2}{n+%1}$ inline.").arg(i).arg(salt);
        md += QStringLiteral("\n\n");
    }
    return md;
}

// One paragraph of `bytes` made of constructs that never close, with dollars between them.
QString hostileParagraph(int bytes)
{
    static const QString unit = QStringLiteral("<!-- $a ` ``x ](y $b <a [c]( www.d$ **e _f ~~");
    QString md;
    while (md.size() < bytes)
        md += unit;
    md.truncate(bytes);
    return md;
}

double parseCostMs(int bytes, int rounds)
{
    const QString md = hostileParagraph(bytes);
    const MdInlineRules rules{std::make_shared<LatexSyntax>()};
    QElapsedTimer timer;
    timer.start();
    for (int r = 0; r < rounds; ++r)
        benchmark::DoNotOptimize(qx_markdown::parseBlocks(md, rules));
    return double(timer.nsecsElapsed()) / 1e6 / rounds;
}

void BM_ParseHostileParagraph(benchmark::State &state)
{
    const QString md = hostileParagraph(int(state.range(0)));
    const MdInlineRules rules{std::make_shared<LatexSyntax>()};
    for (auto _ : state)
        benchmark::DoNotOptimize(qx_markdown::parseBlocks(md, rules));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ParseHostileParagraph)->Arg(5 * 1024)->Arg(50 * 1024)->Unit(benchmark::kMillisecond);

void settle(QX_MarkdownView &view)
{
    MathJaxEngine::instance().waitForIdle();
    while (view.hasPendingResources())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QCoreApplication::processEvents();
}

void BM_LayoutCold(benchmark::State &state)
{
    int salt = 0;
    for (auto _ : state) {
        const QString md = longAnswer(200, 20, ++salt); // new formulas each round: nothing cached
        QX_MarkdownView view;
        view.resize(800, 600);
        view.setMarkdown(md);
        settle(view);
        benchmark::DoNotOptimize(view.heightForWidth(800));
    }
}
BENCHMARK(BM_LayoutCold)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_LayoutWarm(benchmark::State &state)
{
    const QString md = longAnswer(200, 20, 0);
    {
        QX_MarkdownView view;
        view.resize(800, 600);
        view.setMarkdown(md);
        settle(view);
    }
    for (auto _ : state) {
        QX_MarkdownView view;
        view.resize(800, 600);
        view.setMarkdown(md);
        settle(view);
        benchmark::DoNotOptimize(view.heightForWidth(800));
    }
}
BENCHMARK(BM_LayoutWarm)->Unit(benchmark::kMillisecond);

// Mean cost of one 20-character append to an answer of `bytes` (a paragraph break every 10 appends).
double appendCostUs(int bytes, int appends)
{
    QString base;
    int i = 0;
    while (base.toUtf8().size() < bytes)
        base +=
            QStringLiteral("Paragraph %1 of the answer, long enough to wrap a line or two in the view.\n\n").arg(i++);
    QX_MarkdownView view;
    view.resize(800, 600);
    view.setMarkdown(base);
    QCoreApplication::processEvents();
    const QString chunk = QStringLiteral("twenty chars chunk. ");
    QElapsedTimer timer;
    timer.start();
    for (int k = 0; k < appends; ++k) {
        view.appendMarkdown(k % 10 == 9 ? QStringLiteral("end.\n\nNew para ") + chunk.left(6) : chunk);
        QCoreApplication::processEvents();
    }
    return double(timer.nsecsElapsed()) / 1000.0 / appends;
}

void BM_Append(benchmark::State &state)
{
    const int bytes = int(state.range(0));
    for (auto _ : state)
        state.SetIterationTime(appendCostUs(bytes, 100) / 1e6);
}
BENCHMARK(BM_Append)->Arg(1024)->Arg(50 * 1024)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(5);

// One block that grows while it streams in 40-character pieces: a fenced code block of 20 KB, a paragraph of
// 20 KB and a table of 500 rows. The mean cost of a piece over the first and over the last 20 pieces.
enum class Growing { Code, Paragraph, Table };

QString growingBlock(Growing kind)
{
    QString md;
    switch (kind) {
    case Growing::Code:
        md = QStringLiteral("Here is the code:\n\n```cpp\n");
        for (int i = 0; md.size() < 20 * 1024; ++i)
            md += QStringLiteral("    int value%1 = compute(%1) + offset; // step %1\n").arg(i);
        break;
    case Growing::Paragraph:
        md = QStringLiteral("The answer: ");
        for (int i = 0; md.size() < 20 * 1024; ++i)
            md += QStringLiteral("sentence %1 of one long paragraph with **bold** and `code` words. ").arg(i);
        break;
    case Growing::Table:
        md = QStringLiteral("| name | value | note |\n|---|---:|---|\n");
        for (int i = 0; i < 500; ++i)
            md += QStringLiteral("| row %1 | %2 | *note* %1 |\n").arg(i).arg(i * 7);
        break;
    }
    return md;
}

std::pair<double, double> growingPieceCostUs(Growing kind)
{
    const QString md = growingBlock(kind);
    constexpr int kPiece = 40;
    constexpr int kSample = 20;
    QX_MarkdownView view;
    view.resize(800, 600);
    view.show();
    QCoreApplication::processEvents();
    std::vector<double> costs;
    QElapsedTimer timer;
    for (qsizetype pos = 0; pos < md.size(); pos += kPiece) {
        timer.start();
        view.appendMarkdown(md.mid(pos, kPiece));
        QCoreApplication::processEvents();
        costs.push_back(double(timer.nsecsElapsed()) / 1000.0);
    }
    double first = 0;
    double last = 0;
    for (int i = 0; i < kSample; ++i) {
        first += costs[1 + i]; // the first piece builds the block
        last += costs[costs.size() - 1 - i];
    }
    return {first / kSample, last / kSample};
}

// The whole block streamed, for a profile of one kind (0 code, 1 paragraph, 2 table): the mean cost of a piece.
void BM_GrowingBlock(benchmark::State &state)
{
    const auto kind = Growing(state.range(0));
    for (auto _ : state) {
        const auto [first, last] = growingPieceCostUs(kind);
        state.SetIterationTime((first + last) / 2 / 1e6);
        state.counters["first_us"] = first;
        state.counters["last_us"] = last;
    }
}
BENCHMARK(BM_GrowingBlock)->Arg(0)->Arg(1)->Arg(2)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(1);

void printGrowingBlock(const char *what, Growing kind)
{
    std::vector<double> firsts;
    std::vector<double> lasts;
    for (int round = 0; round < 3; ++round) {
        const auto [first, last] = growingPieceCostUs(kind);
        firsts.push_back(first);
        lasts.push_back(last);
    }
    std::sort(firsts.begin(), firsts.end());
    std::sort(lasts.begin(), lasts.end());
    printRatio(what, "first pieces", firsts[1], "last pieces", lasts[1], 2);
}

// One paragraph of 200 inline formulas, each followed by a player (a widget that flows with the text), resized: the
// players are placed anew at each width.
void BM_ResizeParagraphWithControls(benchmark::State &state)
{
    QX_MarkdownView::setAudioWidgetFactory([](const QString &, int, int) -> QWidget * { return new QWidget; });
    QString md = QStringLiteral("Players:");
    for (int i = 0; i < int(state.range(0)); ++i)
        md += QStringLiteral(" step $y_{%1}$ <audio src=\"a%1.mp3\" width=\"24\" height=\"12\"></audio>").arg(i);
    QX_MarkdownView view;
    view.setTagBindings({audioTagBinding(), latexGenerator()});
    view.setTextRunHook(customTextRunMaker());
    view.resize(800, 600);
    view.setMarkdown(md + QLatin1Char('\n'));
    view.show();
    settle(view);
    int width = 800;
    for (auto _ : state) {
        width = width == 800 ? 620 : 800;
        view.resize(width, 600);
        QCoreApplication::processEvents();
    }
    QX_MarkdownView::setAudioWidgetFactory({});
}
BENCHMARK(BM_ResizeParagraphWithControls)->Arg(20)->Arg(200)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    return runWidgetBenchmarks(argc, argv, [] {
        printGrowthRatio(
            "append 20 chars", "1 KB answer", [] { return appendCostUs(1024, 100); }, "50 KB answer",
            [] { return appendCostUs(50 * 1024, 100); }, 2);
        // per KB, so that a linear parse gives 1
        printGrowthRatio(
            "parse a hostile paragraph, per KB", "5 KB", [] { return parseCostMs(5 * 1024, 20) * 1000 / 5; }, "50 KB",
            [] { return parseCostMs(50 * 1024, 4) * 1000 / 50; }, 4);
        printGrowingBlock("a 20 KB code block in 40-char pieces", Growing::Code);
        printGrowingBlock("a 20 KB paragraph in 40-char pieces", Growing::Paragraph);
        printGrowingBlock("a 500-row table in 40-char pieces", Growing::Table);
    });
}
