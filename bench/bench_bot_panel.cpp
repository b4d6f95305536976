// The bot chat panel while an answer streams: the cost of one streamed line of the answer with no history and with
// 400 messages of history before it (goal: the long history within 1.5x of the empty one; a line must not measure,
// serialise or build the rows of the history again).
#include "bench_ratio.h"
#include "client/qx_json.h"
#include "common/qx_toast.h"
#include "panels/qx_llm_chat.h"
#include "shell/app_localizations.h"

#include <QElapsedTimer>
#include <QStandardPaths>
#include <algorithm>
#include <memory>
#include <vector>

namespace {

struct Panel
{
    Json bot = Json::parse(R"({"id":1,"name":"helper"})");
    std::unique_ptr<Tovik_Common_Chat> panel;
    // A panel without a service: every send ends at once with the client's failure line, leaving two messages.
    explicit Panel(int history)
    {
        panel = std::make_unique<Tovik_Common_Chat>(nullptr, bot);
        panel->resize(1000, 720);
        panel->show();
        QCoreApplication::processEvents();
        for (int i = 0; i < history / 2; ++i) {
            panel->_sendmessage(QStringLiteral("Question %1: how does the formula work?").arg(i));
            QCoreApplication::processEvents();
        }
    }
};

// The cost of one streamed line: on the wall clock and in this thread's processor time, in microseconds.
struct LineCost
{
    double wallUs = 0;
    double cpuUs = 0;
};

// Streams `lines` lines of an answer (the answer so far, 40 characters longer each time), each with its repaint;
// the mean cost of a line. Kept out of line so that a profile can collect this loop alone.
[[gnu::noinline]] LineCost streamLines(Tovik_Common_Chat &panel, int lines)
{
    QString content;
    QElapsedTimer timer;
    timer.start();
    const double cpuStart = threadCpuMicroseconds();
    for (int k = 0; k < lines; ++k) {
        content += QStringLiteral("forty characters of the growing answer. ");
        Json line = Json::object();
        line["code"] = 1;
        line["msg"] = content.toStdString();
        panel.onBotLine(QString::fromStdString(line.dump()));
        QCoreApplication::processEvents();
    }
    return {double(timer.nsecsElapsed()) / 1000.0 / lines, (threadCpuMicroseconds() - cpuStart) / lines};
}

// Mean cost of one streamed line with its repaint, after `history` messages.
LineCost lineCost(int history, int lines)
{
    Panel p(history);
    p.panel->_sendmessage(QStringLiteral("the question"));
    QCoreApplication::processEvents();
    return streamLines(*p.panel, lines);
}

void BM_BotLine(benchmark::State &state)
{
    double cpu = 0;
    for (auto _ : state) {
        const LineCost cost = lineCost(int(state.range(0)), 50);
        state.SetIterationTime(cost.wallUs / 1e6);
        cpu += cost.cpuUs;
    }
    state.counters["cpu_us"] = cpu / double(state.iterations());
}
BENCHMARK(BM_BotLine)->Arg(0)->Arg(400)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(3);

// The growth lines: medians of rounds that take the short and the long panel in turn (a load that comes and goes
// weighs on both alike).
void printLineRatios()
{
    std::vector<double> wall[2], cpu[2];
    for (int round = 0; round < 5; ++round)
        for (int i : {0, 1}) {
            const LineCost cost = lineCost(i ? 400 : 0, 50);
            wall[i].push_back(cost.wallUs);
            cpu[i].push_back(cost.cpuUs);
        }
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    printRatio("bot panel: a streamed line, processor time", "no history", median(cpu[0]), "400 messages",
               median(cpu[1]), 1.5);
    printRatio("bot panel: a streamed line, wall time", "no history", median(wall[0]), "400 messages", median(wall[1]),
               1.5);
}

} // namespace

int main(int argc, char **argv)
{
    QStandardPaths::setTestModeEnabled(true);
    return runWidgetBenchmarks(argc, argv, printLineRatios, [] { AppLocalizations::activate(QStringLiteral("en")); });
}
