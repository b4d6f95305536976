// The chat page with short and long chats: opening a chat (time to the first drawn frame, and the memory its rows
// take) and the cost of one streamed piece of an answer, for a chat of 20 and of 2,000 exchanges in the same run.
// Goals: opening the long chat within 3x and a streamed piece within 1.5x of the short chat's figure.
#include "app/qx_chat.h"
#include "app/qx_chat_messages.h"
#include "client/qx_api.h"
#include "main/app_localizations.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

// Resident memory of the process in KiB.
long residentKiB()
{
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> parts = f.readAll().split(' ');
    return parts.size() > 1 ? parts.at(1).toLong() * 4 : 0;
}

Json makeChat(int exchanges)
{
    Json list = Json::array();
    for (int i = 0; i < exchanges; ++i) {
        Json r = Json::object();
        r["id"] = 1000 + i;
        r["request"] = "Question " + std::to_string(i) + ": how does the formula work?";
        r["content"] = "Answer " + std::to_string(i) +
                       ". The energy is $E=mc^2$ and the sum is\n\n$$\\sum_{k=1}^{n} k = \\frac{n(n+1)}{2}$$\n\n"
                       "```cpp\nint total(int n) { return n * (n + 1) / 2; }\n```\n\n| a | b |\n|---|---|\n| 1 | 2 |\n";
        r["model"] = "ali";
        r["prompt_template"] = "普通聊天";
        r["created_time"] = "2026-01-02 03:04:05";
        list.push_back(r);
    }
    return list;
}

struct Page
{
    std::unique_ptr<Tovik_API> api;
    std::unique_ptr<Tovik_Chat> page;
    explicit Page(int exchanges)
    {
        api = std::make_unique<Tovik_API>(QStringLiteral("127.0.0.1:9"));
        api->scheme = QStringLiteral("http");
        api->avatarUrl.clear();
        page = std::make_unique<Tovik_Chat>(api.get());
        page->resize(1200, 800);
        page->show();
        QCoreApplication::processEvents();
        api->chatMessages = makeChat(exchanges);
    }
};

void BM_OpenChat(benchmark::State &state)
{
    const int exchanges = int(state.range(0));
    long memory = 0;
    int built = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Page p(exchanges);
        const long before = residentKiB();
        state.ResumeTiming();
        // what a finished load does, then the first frame
        p.page->showLoadedMessages();
        p.page->grab();
        state.PauseTiming();
        memory = residentKiB() - before;
        built = p.page->messageList()->builtRowCount();
        state.ResumeTiming();
    }
    state.counters["rows_built"] = built;
    state.counters["rss_kib"] = double(memory);
}
BENCHMARK(BM_OpenChat)->Arg(20)->Arg(2000)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_StreamPiece(benchmark::State &state)
{
    const int exchanges = int(state.range(0));
    Page p(exchanges);
    p.page->showLoadedMessages();
    p.page->grab();
    const QStringList pieces = {
        QStringLiteral("Streaming a line of the answer with $x^2$ inside.\n"), QStringLiteral("\n"),
        QStringLiteral("- a point with **bold** text\n"), QStringLiteral("| 1 | 2 |\n"), QStringLiteral("more text "),
    };
    int n = 0;
    p.page->beginAnswer(QStringLiteral("question"));
    for (auto _ : state) {
        const Json line = Json::object({{"code", 1}, {"respid", 7}, {"content", pieces.at(n++ % pieces.size()).toStdString()}});
        p.page->receiveLine(QString::fromStdString(line.dump()));
        QCoreApplication::processEvents();
        if (n % 200 == 0) {
            // a fresh answer now and then, so every run streams into answers of the same lengths
            state.PauseTiming();
            p.page->receiveLine(QStringLiteral(R"({"code":0,"msgid":1,"id":5,"chatname":"x"})"));
            p.page->beginAnswer(QStringLiteral("question"));
            QCoreApplication::processEvents();
            state.ResumeTiming();
        }
    }
}
BENCHMARK(BM_StreamPiece)->Arg(20)->Arg(2000)->Unit(benchmark::kMicrosecond)->Iterations(600);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    AppLocalizations::activate(QStringLiteral("en"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
