// The long lists of the recording pages and the console with many rows from the stand-in service (loopback HTTP, the
// service on a thread of its own): the device strip, the study history, the recordings tab, a recording's saved
// summaries, the dealer cards and the flow picker's catalogue, the console's grids (orders, devices, users: a page
// of 50 asked for; the employees' whole list), and the workspace's knowledge-base query pane (its drop-down of every
// base, the pane opened once the list is in), plugin cards and bot cards, each with 3,000 and 300,000 rows (the cards'
// lists 3,000 only: 300,000 bots or plugins pass the client's bound on a reply's size; --rows=N adds a size, e.g. a
// smaller large case on a busy machine), and the console as it opens on the dealer cards (its dealer drop-down in the
// bar reads the dealer list too). The rows are copies of the stand-in's first row; with --distinct no two are alike
// (every study file with its own name and time, every dealer with its own texts: Standin::distinctRow), as a real
// service's. For each load, from the request until the list is shown and painted: the longest time the GUI thread did
// not get round to a 10 ms heartbeat, and how far the resident memory rose (peak) against the reply's size. Goals: no
// block longer than 100 ms, growth at most 10 times the reply (read on the large replies: a small list is dominated
// by the page itself), and the process's peak resident size below 400 MB. The table's time is the whole load; the
// goal lines follow it, each with "met" or "NOT met".
#include "AI-FLOW/af_bots.h"
#include "AI-FLOW/af_plugins.h"
#include "AI-FLOW/af_qa_search.h"
#include "app/qx_devices.h"
#include "app/qx_kvd_summary.h"
#include "app/qx_new_filelist.h"
#include "app/qx_select_flow.h"
#include "app/qx_server_files.h"
#include "backends/qx_backends.h"
#include "backends/qx_be_devices.h"
#include "backends/qx_be_employee.h"
#include "backends/qx_be_odmmanager.h"
#include "backends/qx_be_orders.h"
#include "backends/qx_be_users.h"
#include "bench_list_load.h"
#include "bench_ratio.h"
#include "client/qx_api.h"
#include "common/qx_be_table.h"
#include "qx_widget/qx_tree_model.h"
#include "standin.h"

#include <QComboBox>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <malloc.h>
#include <map>

namespace {

constexpr double kBlockGoalMs = 100;
constexpr double kGrowthGoal = 10;
constexpr double kProcessGoalMb = 400;
const QString kRecording = QStringLiteral("860000000000001/2026/rec-1.mp3");

// One list: its route, how its page opens and when the page shows it.
struct List
{
    const char *name;
    QByteArray method;
    QString path;
    std::function<QWidget *()> open;
    std::function<bool(QWidget *)> shown;
    ApiParams query = {}; // of the request that makes the many-rows reply (the route answers its first row)
    // the most rows measured (0: any): a list the shared client reads whole is bounded by its reply size
    int mostRows = 0;
};

Service service;
Tovik_API *api = nullptr;
std::map<std::pair<std::string, int>, QByteArray> replies;
std::map<std::pair<std::string, int>, Figures> results;
std::map<std::pair<std::string, int>, qint64> peakKb; // the process's peak resident size after each load
bool distinct = false;                                // --distinct: all-different rows

// The many-rows reply of a list as the stand-in makes it, made once and served again for every load.
QByteArray replyOf(const List &list, int rows)
{
    QByteArray &reply = replies[{list.name, rows}];
    if (!reply.isEmpty())
        return reply;
    service.onThread([&]() {
        service.standin->manyRowsCount = rows;
        service.standin->failNext(list.path, distinct ? FailMode::DistinctRows : FailMode::ManyRows);
    });
    const QString url = api->buildUrl(list.path, list.query);
    Json body = Json::object();
    body["audiofilename"] = kRecording.toStdString();
    const ApiReply raw =
        list.method == "GET" ? QCoro::waitFor(api->httpGet(url)) : QCoro::waitFor(api->httpPostJson(url, body));
    reply = raw.body;
    return reply;
}

Figures measure(const List &list, int rows)
{
    Figures f;
    const QByteArray body = replyOf(list, rows);
    f.replyBytes = body.size();
    service.onThread([&]() {
        service.standin->route(list.method, list.path,
                               [body](const HttpRequest &, Responder r) { r->send(200, "application/json", body); });
    });
    measureLoad(f, list.open, list.shown);
    peakKb[{list.name, rows}] = statusKb("VmHWM:");
    api->devices = {};
    api->fileList = {};
    api->odmOrders = Json::array();
    api->deviceList = Json::array();
    api->userList = Json::array();
    api->employeeList = Json::array();
    api->deviceFlows = Json::array();
    api->odmList = {};
    api->topOdmList = Json::array();
    api->topOdmLoaded = false;
    api->qaList = {};
    api->pluginList = Json::array();
    api->botList = Json::array();
    settle();
    return f;
}

QWidget *sized(QWidget *page, int width, int height)
{
    page->resize(width, height);
    page->show();
    return page;
}

// The query pane as the workspace opens it: once the list of bases is in (the request starts now), in a holder that
// stands for the window.
QWidget *queryPaneAfterTheList()
{
    auto *holder = sized(new QWidget, 1000, 700);
    auto *layout = new QVBoxLayout(holder);
    QCoro::connect(api->getqalist(), holder, [holder, layout](bool) { layout->addWidget(new AIFlow_QASearch(api)); });
    return holder;
}

// A console page shows its grid once its table holds rows.
bool gridShown(QWidget *page)
{
    Tovik_table_display *table = page->findChild<Tovik_table_display *>();
    return table && table->stateManager() && table->stateManager()->rowCount() > 0;
}

const std::vector<List> &lists()
{
    static const std::vector<List> all{
        {"device strip", "GET", QStringLiteral("/getdevices"), []() { return sized(new Tovik_Devices(api), 800, 100); },
         [](QWidget *page) {
             auto *strip = static_cast<Tovik_Devices *>(page);
             return !strip->loading() && !strip->cards().isEmpty();
         }},
        {"study history",
         "GET",
         QStringLiteral("/getdevrecordex"),
         []() {
             return sized(new Tovik_ServerFile(api, QStringLiteral("860000000000002"), QStringLiteral("SPOTTING"),
                                               QStringLiteral("pen")),
                          900, 700);
         },
         [](QWidget *page) { return !static_cast<Tovik_ServerFile *>(page)->loading(); },
         // the pen's own study files: every one a record of its own day and time (the recordings' names are no
         // study files and would make no rows)
         {{QStringLiteral("devid"), QStringLiteral("860000000000002")}}},
        {"recordings", "GET", QStringLiteral("/getdevrecordex"),
         []() { return sized(new Tovik_FileList(api, QStringLiteral("APP"), QStringLiteral("APP")), 900, 700); },
         [](QWidget *page) { return !static_cast<Tovik_FileList *>(page)->loading(); }},
        {"saved summaries", "POST", QStringLiteral("/getallsummary"),
         []() {
             auto node = std::make_shared<TreeNodeData>(QStringLiteral("rec-1"));
             node->record().serverFile = kRecording;
             return sized(new Tovik_KVD_Summary(api, node), 900, 700);
         },
         [](QWidget *page) {
             auto *summary = static_cast<Tovik_KVD_Summary *>(page);
             return !summary->loading() && !summary->chips().isEmpty();
         }},
        {"dealers", "GET", QStringLiteral("/backend/getodmlist"),
         []() { return sized(new Tovik_ODMManager(api), 1280, 900); },
         [](QWidget *page) { return !static_cast<Tovik_ODMManager *>(page)->cards().isEmpty(); }},
        {"device flows", "GET", QStringLiteral("/getdevflow"),
         []() { return sized(new Tovik_Select_Flow(api), 900, 700); },
         [](QWidget *page) {
             return !static_cast<Tovik_Select_Flow *>(page)->loading() &&
                    page->findChild<QWidget *>(QStringLiteral("flowCell")) != nullptr;
         }},
        {"console dealers", "GET", QStringLiteral("/backend/getodmlist"),
         []() {
             // as the "My" page enters the console: the drop-down's list first, then the frame on the dealer cards
             QCoro::waitFor(api->gettoplevelodmlist());
             auto *console = new Tovik_BackendAdmin(api, QStringLiteral("Background Management"));
             console->select(9);
             return sized(console, 1600, 1000);
         },
         [](QWidget *page) {
             auto *cards = qobject_cast<Tovik_ODMManager *>(static_cast<Tovik_BackendAdmin *>(page)->pane());
             return cards && !cards->cards().isEmpty();
         }},
        {"console orders", "GET", QStringLiteral("/backend/getodmorderlist"),
         []() { return sized(new Tovik_Backend_Orders(api), 1400, 900); }, gridShown},
        {"console devices", "GET", QStringLiteral("/backend/getdevicelist"),
         []() { return sized(new Tovik_Backend_Devices(api), 1400, 900); }, gridShown},
        {"console users", "GET", QStringLiteral("/backend/getuserlist"),
         []() { return sized(new Tovik_Backend_Users(api), 1400, 900); }, gridShown},
        {"console employees", "GET", QStringLiteral("/backend/getemployeelist"),
         []() { return sized(new Tovik_Backend_Employee(api), 1400, 900); }, gridShown},
        {"knowledge query pane", "GET", QStringLiteral("/qalist"), queryPaneAfterTheList,
         [](QWidget *holder) {
             auto *pane = holder->findChild<AIFlow_QASearch *>();
             return pane && pane->isVisible() && pane->choice()->count() > 1;
         }},
        {"plugin cards",
         "GET",
         QStringLiteral("/pluginlist"),
         []() { return sized(new AIFlow_Pluginmanager(api), 1400, 900); },
         [](QWidget *page) {
             auto *plugins = static_cast<AIFlow_Pluginmanager *>(page);
             return !plugins->isLoading() &&
                    !plugins->findChildren<QWidget *>(QStringLiteral("workspaceCard")).isEmpty();
         },
         {},
         30000},
        {"bot cards",
         "GET",
         QStringLiteral("/botlist"),
         []() { return sized(new AIFlow_Botsmanager(api, QString()), 1400, 900); },
         [](QWidget *page) {
             auto *bots = static_cast<AIFlow_Botsmanager *>(page);
             return !bots->isLoading() && !bots->cards().isEmpty();
         },
         {},
         30000},
    };
    return all;
}

void BM_List(benchmark::State &state)
{
    const List &list = lists()[size_t(state.range(0))];
    const int rows = int(state.range(1));
    Figures f;
    for (auto _ : state) {
        f = measure(list, rows);
        state.SetIterationTime(f.loadMs / 1e3);
    }
    results[{list.name, rows}] = f;
    state.SetLabel(list.name);
    state.counters["reply_MB"] = double(f.replyBytes) / (1 << 20);
    state.counters["block_ms"] = f.longestBlockMs;
    state.counters["growth_x"] = f.growthRatio();
    if (!f.shown)
        state.SkipWithError("the list was not shown");
}

const char *verdict(bool met)
{
    return met ? "met" : "NOT met";
}

void printGoals()
{
    for (const auto &[key, f] : results)
        std::printf("%s, %d rows: reply %.1f MB, shown after %.0f ms, longest block %.1f ms (goal <= %g: %s), memory "
                    "growth %.1f MB = %.2f x the reply (goal <= %g: %s)\n",
                    key.first.c_str(), key.second, double(f.replyBytes) / (1 << 20), f.loadMs, f.longestBlockMs,
                    kBlockGoalMs, verdict(f.longestBlockMs <= kBlockGoalMs), double(f.growthBytes) / (1 << 20),
                    f.growthRatio(), kGrowthGoal, verdict(f.growthRatio() <= kGrowthGoal));
    for (const auto &[key, kb] : peakKb)
        std::printf("%s, %d rows: process peak %.0f MB (goal < %g: %s)\n", key.first.c_str(), key.second,
                    double(kb) / 1024, kProcessGoalMb, verdict(double(kb) / 1024 < kProcessGoalMb));
}

void setUp()
{
    service.start();
    // one saved summary of the recording: the many-rows reply repeats it
    service.onThread([]() {
        service.standin->state["summaries"][kRecording.toStdString() + "|meeting-summary"] =
            Json::object({{"summary", "## 会议纪要\n\n- 第一项\n- 第二项\n"}, {"translate", ""}});
    });
    api = signedInClient(service);
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &text) {
        if (type >= QtWarningMsg)
            std::fprintf(stderr, "%s\n", qPrintable(text.left(300)));
    });
}

// --rows=N: also measure every list with N rows
std::vector<int> rowCounts(int argc, char **argv)
{
    std::vector<int> counts{3000, 300000};
    for (int i = 1; i < argc; ++i)
        if (QByteArray(argv[i]).startsWith("--rows="))
            counts.push_back(QByteArray(argv[i]).mid(7).toInt());
        else if (QByteArray(argv[i]) == "--only-rows")
            counts.erase(counts.begin(), counts.begin() + 2);
    return counts;
}

} // namespace

int main(int argc, char **argv)
{
    std::vector<char *> args;
    for (int i = 0; i < argc; ++i)
        if (QByteArray(argv[i]) == "--distinct")
            distinct = true;
        else if (!QByteArray(argv[i]).startsWith("--rows=") && QByteArray(argv[i]) != "--only-rows")
            args.push_back(argv[i]);
    for (int list = 0; list < int(lists().size()); ++list)
        for (int rows : rowCounts(argc, argv))
            if (lists()[size_t(list)].mostRows == 0 || rows <= lists()[size_t(list)].mostRows)
                benchmark::RegisterBenchmark("BM_List", BM_List)
                    ->Args({list, rows})
                    ->Iterations(1)
                    ->Unit(benchmark::kMillisecond)
                    ->UseManualTime();
    int count = int(args.size());
    const int code = runWidgetBenchmarks(count, args.data(), printGoals, setUp);
    service.stop();
    return code;
}
