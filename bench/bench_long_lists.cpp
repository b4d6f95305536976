// The workspace's flow list and knowledge-base list with 3,000 and 300,000 rows from the stand-in service (loopback
// HTTP, the service on a thread of its own), in the same run. For each load, from the request until the list is shown
// and painted: the longest time the GUI thread did not get round to a 10 ms heartbeat, and how far the resident memory
// rose above where it stood, against the reply's size. Goals: no block longer than 100 ms, growth at most 10 times the
// reply. The table's time is the whole load; the goal lines follow it.
#include "AI-FLOW/af_flow.h"
#include "AI-FLOW/af_qa.h"
#include "AI-FLOW/af_workspace_page.h"
#include "bench_list_load.h"
#include "bench_ratio.h"
#include "client/qx_api.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QScrollArea>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>

namespace {

constexpr int kLarge = 300000;
constexpr int kSmall = 3000;
constexpr double kBlockGoalMs = 100;
constexpr double kGrowthGoal = 10;

struct Context
{
    Service service;
    Tovik_API *api = nullptr;
    // the replies as the stand-in's many-rows mode makes them, per list and row count
    std::map<std::pair<QString, int>, QByteArray> replies;
    // the templates' list as the stand-in sends it (the flow list's load asks for it too)
    QByteArray templates;
};
Context ctx;

std::map<std::pair<QString, int>, Figures> results;

// The list's path and query on the service.
QString pathOf(const QString &list)
{
    return list == QLatin1String("flows") ? QStringLiteral("/flowlist") : QStringLiteral("/qalist");
}

// Has the stand-in make the many-rows reply of a list once; its bytes are served again for every load.
QByteArray replyOf(const QString &list, int rows)
{
    auto &reply = ctx.replies[{list, rows}];
    if (!reply.isEmpty())
        return reply;
    const QString path = pathOf(list);
    ctx.service.onThread([&]() {
        ctx.service.standin->manyRowsCount = rows;
        ctx.service.standin->failNext(path, FailMode::ManyRows);
    });
    const QString url = ctx.api->buildUrl(path);
    const ApiReply raw = QCoro::waitFor(ctx.api->httpGet(url));
    reply = raw.body;
    return reply;
}

void serve(const QString &path, const QByteArray &body)
{
    const QByteArray templates = ctx.templates;
    ctx.service.onThread([&]() {
        ctx.service.standin->route("GET", path, [body, templates](const HttpRequest &request, Responder r) {
            const bool shared = request.param(QStringLiteral("flowtype")) == QLatin1String("SHARED");
            r->send(200, "application/json", shared ? templates : body);
        });
    });
}

// Runs one load: `start` begins it, `shown` tells when the list is on screen. The heartbeat runs throughout.
Figures measure(const QString &list, int rows, const std::function<QWidget *()> &start,
                const std::function<bool(QWidget *)> &shown)
{
    Figures f;
    const QByteArray body = replyOf(list, rows);
    f.replyBytes = body.size();
    serve(pathOf(list), body);
    measureLoad(f, start, shown);
    ctx.api->flowList = Json::array();
    ctx.api->sharedFlowList = Json::array();
    ctx.api->qaList = Json::array();
    settle();
    return f;
}

QWidget *openFlowList()
{
    auto *page = new AIFlow_Flowmanager(ctx.api);
    page->resize(1280, 900);
    page->show();
    return page;
}

bool flowListShown(QWidget *page)
{
    auto *flows = static_cast<AIFlow_Flowmanager *>(page);
    return !flows->isBusy() && !flows->frame()->cards().isEmpty();
}

QWidget *openKnowledgeBases()
{
    auto *page = new AIFlow_QA(ctx.api);
    page->resize(1280, 900);
    page->show();
    page->setListState(true, {});
    // what the workspace does when it opens: the list is loaded and the pane shows it
    QPointer<AIFlow_QA> pane(page);
    [](QPointer<AIFlow_QA> pane) -> QCoro::Task<> {
        Tovik_API *api = ctx.api;
        QCoro::Task<bool> loading = api->getqalist();
        const bool loaded = co_await loading;
        if (pane)
            pane->setListState(false, loaded ? QString() : QStringLiteral("failed"));
    }(pane);
    return page;
}

bool knowledgeBasesShown(QWidget *page)
{
    auto *qa = static_cast<AIFlow_QA *>(page);
    return !qa->frame()->isBusy() && (qa->frame()->isFailed() || !qa->cards().isEmpty());
}

void report(benchmark::State &state, const Figures &f)
{
    state.counters["reply_MB"] = double(f.replyBytes) / (1 << 20);
    state.counters["block_ms"] = f.longestBlockMs;
    state.counters["growth_x"] = f.growthRatio();
    if (!f.shown)
        state.SkipWithError("the list was not shown");
}

void runList(benchmark::State &state, const QString &list, const std::function<QWidget *()> &open,
             const std::function<bool(QWidget *)> &shown)
{
    const int rows = int(state.range(0));
    Figures f;
    for (auto _ : state) {
        f = measure(list, rows, open, shown);
        state.SetIterationTime(f.loadMs / 1e3);
    }
    results[{list, rows}] = f;
    report(state, f);
}

void BM_FlowList(benchmark::State &state)
{
    runList(state, QStringLiteral("flows"), openFlowList, flowListShown);
}

void BM_KnowledgeBaseList(benchmark::State &state)
{
    runList(state, QStringLiteral("qa"), openKnowledgeBases, knowledgeBasesShown);
}

void printGoals()
{
    for (const auto &[key, f] : results)
        std::printf("%s list, %d rows: reply %.1f MB, shown after %.0f ms, longest block %.1f ms (goal <= %g: %s), "
                    "memory growth %.1f MB = %.2f x the reply (goal <= %g: %s)\n",
                    key.first == QLatin1String("flows") ? "flow" : "knowledge-base", key.second,
                    double(f.replyBytes) / (1 << 20), f.loadMs, f.longestBlockMs, kBlockGoalMs,
                    f.longestBlockMs <= kBlockGoalMs ? "met" : "NOT met", double(f.growthBytes) / (1 << 20),
                    f.growthRatio(), kGrowthGoal, f.growthRatio() <= kGrowthGoal ? "met" : "NOT met");
    for (const QString &list : {QStringLiteral("flows"), QStringLiteral("qa")}) {
        const auto small = results.find({list, kSmall});
        const auto large = results.find({list, kLarge});
        if (small != results.end() && large != results.end())
            printRatio(list == QLatin1String("flows") ? "flow list load" : "knowledge-base list load", "3,000 rows",
                       small->second.loadMs * 1e3, "300,000 rows", large->second.loadMs * 1e3, 100);
    }
}

void setUp()
{
    ctx.service.start();
    // a flow row as the list carries it, with a short document: 300,000 of them stay within the client's reply bound
    ctx.service.onThread([]() {
        Json &flows = ctx.service.standin->table("flows");
        Json small = flows.at(1);
        small["content"] = R"({"elements":[]})";
        flows.insert(flows.begin(), small);
    });
    static Tovik_API api(ctx.service.standin->host());
    QCoro::waitFor(api.initialized());
    api.scheme = ctx.service.standin->scheme();
    ctx.service.onThread([&]() { api.accessToken = ctx.service.standin->issueToken(); });
    ctx.api = &api;
    const QString templates =
        api.buildUrl(QStringLiteral("/flowlist"), {{QStringLiteral("flowtype"), QStringLiteral("SHARED")}});
    ctx.templates = QCoro::waitFor(api.httpGet(templates)).body;
    // warnings and worse only (QtInfoMsg sorts after them: the list's info lines would pass a plain comparison)
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &text) {
        if (type != QtDebugMsg && type != QtInfoMsg)
            std::fprintf(stderr, "%s\n", qPrintable(text.left(300)));
    });
}

} // namespace

BENCHMARK(BM_FlowList)->Arg(kSmall)->Arg(kLarge)->Iterations(1)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_KnowledgeBaseList)
    ->Arg(kSmall)
    ->Arg(kLarge)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

int main(int argc, char **argv)
{
    const int code = runWidgetBenchmarks(argc, argv, printGoals, setUp);
    ctx.service.stop();
    return code;
}
