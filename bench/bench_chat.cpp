// The chat page with short and long chats: opening a chat (time to the first drawn frame, and the memory its rows
// take) and the cost of one streamed piece of an answer, for a chat of 20 and of 2,000 exchanges in the same run.
// Goals: opening the long chat within 3x and a streamed piece within 1.5x of the short chat's figure; a streamed
// piece at most 2 ms in a 1 KB and in a 50 KB answer alike; at most one repaint a display frame however fast pieces
// arrive. Both figures are printed after the table.
#include "app/qx_chat.h"
#include "app/qx_chat_messages.h"
#include "client/qx_api.h"
#include "shell/app_localizations.h"
#include "support/repaint_counter.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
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

// Streams one 40-character piece of an answer as the stream does and lets the page show it completely (its append,
// the row's new height and the repaint): each piece has a frame of its own here, the worst case.
void streamPiece(Page &p, const QString &content, int respid = 7)
{
    const Json line = Json::object({{"code", 1}, {"respid", respid}, {"content", content.toStdString()}});
    p.page->receiveLine(QString::fromStdString(line.dump()));
    // the view's frame, the list's layout, the repaint: a few turns of the event loop
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

// One piece streamed into an answer that is one growing loose list (its items go on in lazy lines and hold
// formulas), in a chat of 20 and of 2,000 exchanges.
std::map<int, double> g_listPieceUs;

void BM_StreamPiece(benchmark::State &state)
{
    ChatAnswerView::setPaced(false);
    const int exchanges = int(state.range(0));
    Page p(exchanges);
    p.page->showLoadedMessages();
    p.page->grab();
    const QStringList pieces = {
        QStringLiteral("Streaming a line of the answer with $x^2$ inside.\n"),
        QStringLiteral("\n"),
        QStringLiteral("- a point with **bold** text\n"),
        QStringLiteral("| 1 | 2 |\n"),
        QStringLiteral("more text "),
    };
    int n = 0;
    p.page->beginAnswer(QStringLiteral("question"));
    QElapsedTimer timer;
    double total = 0;
    for (auto _ : state) {
        timer.start();
        streamPiece(p, pieces.at(n++ % pieces.size()));
        total += double(timer.nsecsElapsed()) / 1000.0;
        if (n % 200 == 0) {
            // a fresh answer now and then, so every run streams into answers of the same lengths
            state.PauseTiming();
            p.page->receiveLine(QStringLiteral(R"({"code":0,"msgid":1,"id":5,"chatname":"x"})"));
            p.page->beginAnswer(QStringLiteral("question"));
            QCoreApplication::processEvents();
            state.ResumeTiming();
        }
    }
    g_listPieceUs[exchanges] = total / double(state.iterations());
    ChatAnswerView::setPaced(true);
}
BENCHMARK(BM_StreamPiece)->Arg(20)->Arg(2000)->Unit(benchmark::kMicrosecond)->Iterations(600);

// An answer of about `bytes` of paragraphs, and the 40-character pieces that continue it.
QString answerOf(int bytes)
{
    QString text;
    for (int i = 0; text.size() < bytes; ++i)
        text += QStringLiteral("Paragraph %1 of the long answer, long enough to wrap a line or two in the view. "
                               "It has **bold** words and `code` in it.\n\n")
                    .arg(i);
    return text;
}
const QString kPiece = QStringLiteral("forty characters of the growing answer. ");

// One piece streamed into an answer of 1 KB and of 50 KB (each piece shown in a frame of its own).
std::map<int, double> g_pieceUs;

void BM_StreamPieceLongAnswer(benchmark::State &state)
{
    ChatAnswerView::setPaced(false);
    const int bytes = int(state.range(0));
    Page p(20);
    p.page->showLoadedMessages();
    int n = 0;
    auto fresh = [&]() {
        p.page->receiveLine(QStringLiteral(R"({"code":0,"msgid":1,"id":5,"chatname":"x"})"));
        p.page->beginAnswer(QStringLiteral("question"));
        streamPiece(p, answerOf(bytes));
    };
    fresh();
    QElapsedTimer timer;
    double total = 0;
    for (auto _ : state) {
        timer.start();
        streamPiece(p, ++n % 8 == 0 ? QStringLiteral("end.\n\nNew paragraph ") : kPiece);
        total += double(timer.nsecsElapsed()) / 1000.0;
        if (n % 100 == 0) {
            state.PauseTiming();
            fresh(); // the answer stays near its size
            state.ResumeTiming();
        }
    }
    g_pieceUs[bytes] = total / double(state.iterations());
    ChatAnswerView::setPaced(true);
}
BENCHMARK(BM_StreamPieceLongAnswer)->Arg(1024)->Arg(50 * 1024)->Unit(benchmark::kMicrosecond)->Iterations(300);

// Pieces arriving far faster than display frames (one every millisecond for half a second): how often the window
// is repainted, per display frame of 16.7 ms.
double g_repaintsPerFrame = 0;

void BM_StreamBurst(benchmark::State &state)
{
    Page p(20);
    p.page->showLoadedMessages();
    RepaintCounter counter;
    p.page->installEventFilter(&counter);
    double perFrame = 0;
    for (auto _ : state) {
        p.page->receiveLine(QStringLiteral(R"({"code":0,"msgid":1,"id":5,"chatname":"x"})"));
        p.page->beginAnswer(QStringLiteral("question"));
        streamPiece(p, answerOf(4096));
        // what the page does on its own first (requests to the absent service fail, the side bar shows it)
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < 300)
            QCoreApplication::processEvents();
        counter.reset();
        QElapsedTimer timer;
        timer.start();
        int pieces = 0;
        while (timer.elapsed() < 500) {
            const Json line = Json::object({{"code", 1}, {"respid", 7}, {"content", kPiece.toStdString()}});
            p.page->receiveLine(QString::fromStdString(line.dump()));
            ++pieces;
            QElapsedTimer gap;
            gap.start();
            while (gap.nsecsElapsed() < 1000000)
                QCoreApplication::processEvents();
        }
        perFrame = counter.perDisplayFrame();
        state.counters["pieces"] = pieces;
    }
    state.counters["repaints_per_frame"] = perFrame;
    g_repaintsPerFrame = perFrame;
}
BENCHMARK(BM_StreamBurst)->Unit(benchmark::kMillisecond)->Iterations(1);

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
    if (g_listPieceUs.count(20) && g_listPieceUs.count(2000))
        std::printf("streamed piece in a growing list: 20 exchanges %.0f us, 2,000 exchanges %.0f us (goal: each <= "
                    "2000 us)\n",
                    g_listPieceUs[20], g_listPieceUs[2000]);
    if (g_pieceUs.count(1024) && g_pieceUs.count(50 * 1024))
        std::printf("streamed piece: 1 KB answer %.0f us, 50 KB answer %.0f us (goal: each <= 2000 us), ratio %.2f\n",
                    g_pieceUs[1024], g_pieceUs[50 * 1024], g_pieceUs[50 * 1024] / g_pieceUs[1024]);
    if (g_repaintsPerFrame > 0)
        std::printf("repaints per display frame with a piece every millisecond: %.2f (goal: at most 1)\n",
                    g_repaintsPerFrame);
    benchmark::Shutdown();
    return 0;
}
