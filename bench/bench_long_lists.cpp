// The workspace's lists (flows, knowledge bases, a knowledge base's documents), the chat page's conversation list and
// the console dashboard's trend charts with 3,000 and 300,000 rows (points, for the dashboard: as many in each of its
// three series) from the stand-in service (loopback HTTP, the service on a thread of its own), in the same run. For
// each load, from the request until the page shows it and is painted: the longest time the GUI thread did not get
// round to a 10 ms heartbeat, how far the peak resident memory rose above where it stood, against the reply's size,
// and the process's peak (which holds the stand-in and the reply's bytes it serves besides the page). Goals: no block
// longer than 100 ms, growth at most 10 times the reply, the process below 400 MB. The table's time is the whole
// load; the goal lines follow it.
#include "AI-FLOW/af_flow.h"
#include "AI-FLOW/af_qa.h"
#include "AI-FLOW/af_qa_detail.h"
#include "AI-FLOW/af_workspace_page.h"
#include "app/qx_chat.h"
#include "backends/qx_be_dashboard.h"
#include "bench_list_load.h"
#include "bench_ratio.h"
#include "client/qx_api.h"

#include <QCoroTask>
#include <QDate>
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
constexpr double kProcessGoalMb = 400;

struct Context
{
    Service service;
    Tovik_API *api = nullptr;
    // the templates' list as the stand-in sends it (the flow list's load asks for it too)
    QByteArray templates;
};
Context ctx;

// One page whose list is measured: its name in the lines, the route of its list, how its reply of `rows` rows is
// made, how the page is opened and when it shows the list.
struct ListPage
{
    const char *name;
    QString path;
    std::function<QByteArray(int rows)> reply;
    std::function<QWidget *()> open;
    std::function<bool(QWidget *)> shown;
};

std::map<std::pair<std::string, int>, Figures> results;

// The stand-in's many-rows reply of `path`: its own reply with the list grown to `rows` copies of its first row.
QByteArray manyRows(const QString &path, int rows, const ApiParams &params = {})
{
    ctx.service.onThread([&]() {
        ctx.service.standin->manyRowsCount = rows;
        ctx.service.standin->failNext(path, FailMode::ManyRows);
    });
    const QString url = ctx.api->buildUrl(path, params);
    return QCoro::waitFor(ctx.api->httpGet(url)).body;
}

// The dashboard's reply with `points` daily points in each of its three series (a point a day, back from today).
QByteArray dashboardReply(int points)
{
    QByteArray series = "\"[";
    const QDate last(2026, 12, 16);
    for (int i = 0; i < points; ++i) {
        if (i > 0)
            series += ',';
        series += "{\\\"date\\\":\\\"" + last.addDays(-i).toString(Qt::ISODate).toLatin1() +
                  "\\\",\\\"number\\\":" + QByteArray::number(100 + (i * 7) % 57) + '}';
    }
    series += "]\"";
    const QByteArray areas = R"("[{\"area\":\"广东\",\"number\":120},{\"area\":\"浙江\",\"number\":80}]")";
    return R"({"code":0,"data":[1200,48,30,300,900,75,50,4,)" + series + ',' + series + R"(,90000,7500,6000,198,128,)" +
           series + ',' + areas + "]}";
}

// Serves `body` for `path` from now on (the flow list's shared kind gets the templates).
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

// Runs one load of `page` with `rows` rows; the heartbeat runs throughout.
Figures measure(const ListPage &page, int rows)
{
    Figures f;
    {
        const QByteArray body = page.reply(rows);
        f.replyBytes = body.size();
        serve(page.path, body);
    }
    measureLoad(f, page.open, page.shown);
    // the service lets go of the long reply: it serves its first row from now on (which the many-rows mode grows
    // again for the next load)
    serve(page.path, page.reply(1));
    ctx.api->flowList = {};
    ctx.api->sharedFlowList = {};
    ctx.api->qaList = {};
    ctx.api->chatList = {};
    settle();
    return f;
}

QWidget *sized(QWidget *page)
{
    page->resize(1280, 900);
    page->show();
    return page;
}

QWidget *openFlowList()
{
    return sized(new AIFlow_Flowmanager(ctx.api));
}

bool flowListShown(QWidget *page)
{
    auto *flows = static_cast<AIFlow_Flowmanager *>(page);
    return !flows->isBusy() && !flows->frame()->cards().isEmpty();
}

QWidget *openKnowledgeBases()
{
    auto *page = new AIFlow_QA(ctx.api);
    sized(page);
    page->setListState(true, {});
    // what the workspace does when it opens: the list is loaded and the pane shows it
    QPointer<AIFlow_QA> pane(page);
    [](QPointer<AIFlow_QA> pane) -> QCoro::Task<> {
        Tovik_API *api = ctx.api;
        QCoro::Task<Loaded> loading = api->getqalist();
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

QWidget *openDocuments()
{
    return sized(new AIFlowQADetailHomepage(ctx.api, KnowledgeBaseArgs{QStringLiteral("产品手册"), false, 1}));
}

bool documentsShown(QWidget *page)
{
    auto *detail = static_cast<AIFlowQADetailHomepage *>(page);
    return detail->isLoaded() && detail->documents()->rowCount() > 0;
}

QWidget *openChat()
{
    return sized(new Tovik_Chat(ctx.api));
}

bool chatShown(QWidget *page)
{
    return static_cast<Tovik_Chat *>(page)->treeLoaded();
}

QWidget *openDashboard()
{
    auto *page = new Tovik_Backend_Dashboard(ctx.api);
    QObject::connect(page, &Tovik_Backend_Dashboard::summaryLoaded, page,
                     [page]() { page->setProperty("loaded", true); });
    return sized(page);
}

bool dashboardShown(QWidget *page)
{
    return page->property("loaded").toBool();
}

const std::vector<ListPage> &pages()
{
    static const std::vector<ListPage> table{
        {"flow", QStringLiteral("/flowlist"), [](int rows) { return manyRows(QStringLiteral("/flowlist"), rows); },
         openFlowList, flowListShown},
        {"knowledge-base", QStringLiteral("/qalist"),
         [](int rows) { return manyRows(QStringLiteral("/qalist"), rows); }, openKnowledgeBases, knowledgeBasesShown},
        {"knowledge-base file", QStringLiteral("/qafilelist"),
         [](int rows) {
             return manyRows(QStringLiteral("/qafilelist"), rows, {{QStringLiteral("qa_id"), QStringLiteral("1")}});
         },
         openDocuments, documentsShown},
        {"chat", QStringLiteral("/chatlist"), [](int rows) { return manyRows(QStringLiteral("/chatlist"), rows); },
         openChat, chatShown},
        {"dashboard points", QStringLiteral("/backend/getallsummarydata"), dashboardReply, openDashboard,
         dashboardShown},
    };
    return table;
}

void runPage(benchmark::State &state, int which)
{
    const ListPage &page = pages()[size_t(which)];
    const int rows = int(state.range(0));
    Figures f;
    for (auto _ : state) {
        f = measure(page, rows);
        state.SetIterationTime(f.loadMs / 1e3);
    }
    results[{page.name, rows}] = f;
    state.counters["reply_MB"] = double(f.replyBytes) / (1 << 20);
    state.counters["block_ms"] = f.longestBlockMs;
    state.counters["growth_x"] = f.growthRatio();
    state.counters["peak_MB"] = double(f.peakBytes) / (1 << 20);
    if (!f.shown)
        state.SkipWithError("the list was not shown");
}

const char *verdict(bool met)
{
    return met ? "met" : "NOT met";
}

void printGoals()
{
    for (const ListPage &page : pages())
        for (const int rows : {kSmall, kLarge}) {
            const auto found = results.find({page.name, rows});
            if (found == results.end())
                continue;
            const Figures &f = found->second;
            const double peakMb = double(f.peakBytes) / (1 << 20);
            std::printf("%s list, %d rows: reply %.1f MB, shown after %.0f ms, longest block %.1f ms (goal <= %g: %s), "
                        "memory growth %.1f MB = %.2f x the reply (goal <= %g: %s), process peak %.0f MB (goal < %g: "
                        "%s)\n",
                        page.name, rows, double(f.replyBytes) / (1 << 20), f.loadMs, f.longestBlockMs, kBlockGoalMs,
                        verdict(f.longestBlockMs <= kBlockGoalMs), double(f.growthBytes) / (1 << 20), f.growthRatio(),
                        kGrowthGoal, verdict(f.growthRatio() <= kGrowthGoal), peakMb, kProcessGoalMb,
                        verdict(peakMb < kProcessGoalMb));
        }
    for (const ListPage &page : pages()) {
        const auto small = results.find({page.name, kSmall});
        const auto large = results.find({page.name, kLarge});
        if (small != results.end() && large != results.end())
            printRatio((std::string(page.name) + " list load").c_str(), "3,000 rows", small->second.loadMs * 1e3,
                       "300,000 rows", large->second.loadMs * 1e3, 100);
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
        // a conversation, which the chat list's many rows repeat
        Json &chats = ctx.service.standin->table("chats");
        if (chats.empty())
            chats.push_back(Json{{"id", 1}, {"chatname", "第三季度销售周报整理"}, {"group_id", -1}});
    });
    static Tovik_API api(ctx.service.standin->host());
    QCoro::waitFor(api.initialized());
    api.scheme = ctx.service.standin->scheme();
    ctx.service.onThread([&]() { api.accessToken = ctx.service.standin->issueToken(); });
    api.isBackendUser = true;
    api.isBackendMode = true;
    api.selectedOdmId = -1;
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

void BM_FlowList(benchmark::State &state)
{
    runPage(state, 0);
}

void BM_KnowledgeBaseList(benchmark::State &state)
{
    runPage(state, 1);
}

void BM_KnowledgeBaseFiles(benchmark::State &state)
{
    runPage(state, 2);
}

void BM_ChatList(benchmark::State &state)
{
    runPage(state, 3);
}

void BM_DashboardPoints(benchmark::State &state)
{
    runPage(state, 4);
}

} // namespace

BENCHMARK(BM_FlowList)->Arg(kSmall)->Arg(kLarge)->Iterations(1)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_KnowledgeBaseList)
    ->Arg(kSmall)
    ->Arg(kLarge)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();
BENCHMARK(BM_KnowledgeBaseFiles)
    ->Arg(kSmall)
    ->Arg(kLarge)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();
BENCHMARK(BM_ChatList)->Arg(kSmall)->Arg(kLarge)->Iterations(1)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_DashboardPoints)->Arg(kSmall)->Arg(kLarge)->Iterations(1)->Unit(benchmark::kMillisecond)->UseManualTime();

int main(int argc, char **argv)
{
    const int code = runWidgetBenchmarks(argc, argv, printGoals, setUp);
    ctx.service.stop();
    return code;
}
