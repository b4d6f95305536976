// The bot chat panel while an answer streams: the cost of one streamed line of the answer with no history and with
// 400 messages of history before it (goal: the long history within 1.5x of the empty one; a line must not measure,
// serialise or build the rows of the history again).
#include "bench_ratio.h"
#include "client/qx_json.h"
#include "panels/qx_llm_chat.h"
#include "common/qx_toast.h"
#include "shell/app_localizations.h"

#include <QElapsedTimer>
#include <QStandardPaths>
#include <memory>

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

// Streams `lines` lines of an answer (the answer so far, 40 characters longer each time), each with its repaint;
// the elapsed time in microseconds. Kept out of line so that a profile can collect this loop alone.
[[gnu::noinline]] double streamLines(Tovik_Common_Chat &panel, int lines)
{
    QString content;
    QElapsedTimer timer;
    timer.start();
    for (int k = 0; k < lines; ++k) {
        content += QStringLiteral("forty characters of the growing answer. ");
        Json line = Json::object();
        line["code"] = 1;
        line["msg"] = content.toStdString();
        panel.onBotLine(QString::fromStdString(line.dump()));
        QCoreApplication::processEvents();
    }
    return double(timer.nsecsElapsed()) / 1000.0;
}

// Mean cost of one streamed line with its repaint.
double lineCostUs(int history, int lines)
{
    Panel p(history);
    p.panel->_sendmessage(QStringLiteral("the question"));
    QCoreApplication::processEvents();
    return streamLines(*p.panel, lines) / lines;
}

void BM_BotLine(benchmark::State &state)
{
    for (auto _ : state)
        state.SetIterationTime(lineCostUs(int(state.range(0)), 50) / 1e6);
}
BENCHMARK(BM_BotLine)->Arg(0)->Arg(400)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    QStandardPaths::setTestModeEnabled(true);
    return runWidgetBenchmarks(
        argc, argv,
        [] {
            printGrowthRatio(
                "bot panel: a streamed line", "no history", [] { return lineCostUs(0, 50); }, "400 messages",
                [] { return lineCostUs(400, 50); }, 1.5);
        },
        [] { AppLocalizations::activate(QStringLiteral("en")); });
}
