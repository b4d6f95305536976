// The recording-pen page following playback: position updates (the look-up of the played sentence, its highlight
// and the follow scroll, painted on screen) for a 3-hour transcript of 20,000 sentences and a 3-minute one, in the
// same run. Goal: the cost of an update does not grow with the transcript (ratio at most 1.5); the ratio is printed
// at the end. Then the transcript pane with a transcript near the size bound (160,000 sentences): the blocks set, the
// first paint, a resize and a jump far down, each painted. Goal: each at most 100 ms.
#include "app/qx_kvd_audio.h"
#include "bench_ratio.h"
#include "client/qx_api.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QStandardPaths>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <functional>
#include <memory>

namespace {

// `count` sentences about 540 ms long, the speaker changing every 6 sentences, in paragraphs of 40 sentences (about
// the 1250 characters the recordings tab cuts a long paragraph to).
QString transcriptOf(int count)
{
    Json list = Json::array();
    Json sentences = Json::array();
    std::string text;
    for (int i = 0; i < count; ++i) {
        const std::string s = "Sentence " + std::to_string(i) + " of the recording. ";
        const qint64 begin = qint64(i % 40) * 540;
        sentences.push_back(
            Json::object({{"text", s}, {"begin_time", begin}, {"end_time", begin + 540}, {"spk", (i / 6) % 4}}));
        text += s;
        if (i % 40 == 39 || i == count - 1) {
            list.push_back(Json::object({{"text", text}, {"sentences", sentences}}));
            sentences = Json::array();
            text.clear();
        }
    }
    return QString::fromStdString(list.dump());
}

struct Page
{
    std::unique_ptr<Tovik_API> api;
    TreeNodePtr day;
    std::unique_ptr<Tovik_KVD_AudioPlayer> page;
    qint64 length = 0;

    explicit Page(int sentences)
    {
        api = std::make_unique<Tovik_API>(QStringLiteral("127.0.0.1:9"));
        day = std::make_shared<TreeNodeData>(QStringLiteral("2025-01-01"), 1, 1);
        auto leaf = std::make_shared<TreeNodeData>(QStringLiteral("09:30:00 | 03:00:00"), 2, 2);
        day->addChild(leaf);
        leaf->record().textJson = transcriptOf(sentences);
        leaf->record().text = QStringLiteral("Sentence 0");
        page = std::make_unique<Tovik_KVD_AudioPlayer>(api.get(), QStringLiteral("APP"), leaf);
        page->resize(1000, 800);
        page->show();
        // a long paragraph list has its blocks built on a worker: wait for them
        QElapsedTimer wait;
        wait.start();
        do
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        while (page->blocks().isEmpty() && wait.elapsed() < 60000);
        if (page->blocks().isEmpty())
            qFatal("the transcript's blocks were not built");
        length = page->blocks().isEmpty() ? 0 : page->blocks().last().end_time;
    }

    // One position update as playback delivers it (every 100 ms of the recording): the check and the repaint.
    void tick(qint64 &position)
    {
        position = (position + 100) % length;
        page->checksentence(position);
        page->pane()->viewport()->repaint();
    }
};

constexpr int kShort = 333;  // 3 minutes
constexpr int kLong = 20000; // 3 hours

void BM_PositionUpdates(benchmark::State &state)
{
    Page page(int(state.range(0)));
    qint64 position = 0;
    for (auto _ : state)
        page.tick(position);
    state.SetItemsProcessed(state.iterations());
    state.counters["layouts_per_update"] =
        benchmark::Counter(double(page.page->pane()->layoutCount()) / double(state.iterations()));
}
BENCHMARK(BM_PositionUpdates)->Arg(kShort)->Arg(kLong)->Unit(benchmark::kMicrosecond);

// Microseconds per update over 2,000 updates.
double perUpdate(Page &page)
{
    qint64 position = 0;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < 2000; ++i)
        page.tick(position);
    return double(timer.nsecsElapsed()) / 1000.0 / 2000.0;
}

// Milliseconds one step takes, painted.
double paintedStepMs(KVD_TranscriptPane &pane, const std::function<void()> &step)
{
    QElapsedTimer timer;
    timer.start();
    step();
    pane.viewport()->repaint();
    return double(timer.nsecsElapsed()) / 1e6;
}

void longTranscriptSteps()
{
    constexpr int kSentences = 160000;
    const QList<transcript::TranscriptBlock> blocks = transcript::buildBlocks(transcriptOf(kSentences)).blocks;
    KVD_TranscriptPane pane;
    pane.resize(950, 550);
    pane.show();
    QCoreApplication::processEvents();
    const double set = paintedStepMs(pane, [&] { pane.setBlocks(&blocks, QStringLiteral("09:30:00")); });
    const double resize = paintedStepMs(pane, [&] { pane.resize(650, 550); });
    const double jump = paintedStepMs(pane, [&] { pane.jumpTo(pane.contentHeight() * 0.9); });
    const double longest = std::max({set, resize, jump});
    std::printf("long transcript (%d sentences, %lld blocks): blocks set and painted %.1f ms, resize %.1f ms, far "
                "jump %.1f ms, %d pieces laid out (goal <= 100 ms each: %s)\n",
                kSentences, qlonglong(blocks.size()), set, resize, jump, pane.laidOutPieces(),
                longest <= 100 ? "met" : "NOT met");
}

} // namespace

int main(int argc, char **argv)
{
    return runWidgetBenchmarks(
        argc, argv,
        [] {
            Page small(kShort), large(kLong);
            printGrowthRatio(
                "position updates", "3 minutes (333 sentences)", [&] { return perUpdate(small); },
                "3 hours (20,000 sentences)", [&] { return perUpdate(large); }, 1.5);
            longTranscriptSteps();
        },
        [] { QStandardPaths::setTestModeEnabled(true); });
}
