// Replies far longer than any page needs, from a hostile or broken service (the stand-in on a thread of its own): the
// dictionary pen's study history whose every study file is 30 MB, a summary and a translation streamed without end
// (30 MB), a
// recording's transcript of 30 MB and one just under the transcript bound (7.5 MB, a real transcript of many hours),
// on the recording page and in the recordings tab (every recording's transcript that long). For each, from opening
// the page until it shows what it keeps (or its failure line), painted: the longest time the GUI thread did not get
// round to a 10 ms heartbeat, how far the peak resident memory rose against what the page keeps (the memory it still
// holds once settled, or the bytes it read when that is more: the bound it stopped at), and the process's peak.
// Goals: no block longer than 100 ms, growth at most 10 times what the page keeps, the process below 400 MB.
#include "app/qx_kvd_audio.h"
#include "app/qx_kvd_summary.h"
#include "app/qx_new_filelist.h"
#include "app/qx_select_flow.h"
#include "app/qx_server_files.h"
#include "app/qx_translate_sheet.h"
#include "app/transcript_text.h"
#include "bench_list_load.h"
#include "bench_ratio.h"
#include "client/qx_api.h"
#include "common/qx_load_failure.h"
#include "markdown_custom/qx_markdown_view.h"
#include "qx_widget/qx_tree_model.h"
#include "standin.h"
#include "storage_address.h"

#include <QApplication>
#include <QCoroTask>
#include <benchmark/benchmark.h>
#include <cstdio>

namespace {

constexpr double kBlockGoalMs = 100;
constexpr double kGrowthGoal = 10;
constexpr double kProcessGoalMb = 400;
constexpr qint64 kHostileBytes = qint64(30) * 1024 * 1024;
constexpr qint64 kLongTranscriptBytes = qint64(7.5 * 1024 * 1024);
const QString kPen = QStringLiteral("860000000000002");

Service service;
Tovik_API *api = nullptr;

// A recording leaf of the APP folder whose transcript is the stand-in's generated one (made as long as asked).
TreeNodePtr recordingLeaf()
{
    static QList<TreeNodePtr> days; // leaves know their day; the days outlive the pages
    auto day = std::make_shared<TreeNodeData>(QStringLiteral("2025-01-01"), 1, 1);
    auto leaf = std::make_shared<TreeNodeData>(QStringLiteral("09:30:00 | 03:00:00"), 2, 2);
    day->addChild(leaf);
    days << day;
    // a recording of its own each time: the service keeps the summaries made of one
    static int number = 7000;
    ++number;
    leaf->record().serverFile = QStringLiteral("APP/rec/%1.mp3").arg(number);
    leaf->record().serverFile = leaf->record().serverFile;
    leaf->record().textUrl = storageAddress(service.standin->scheme() + QStringLiteral("://") + service.standin->host(),
                                         QStringLiteral("/audiofile/"), QStringLiteral("APP/rec/%1.txt").arg(number));
    return leaf;
}

QWidget *sized(QWidget *page, int width, int height)
{
    page->resize(width, height);
    page->show();
    return page;
}

// The flow sheet the summary page opened by itself (no summary saved yet): its first flow is chosen.
bool chooseFirstFlow()
{
    for (QWidget *top : QApplication::topLevelWidgets())
        if (auto *picker = top->findChild<Tovik_Select_Flow *>();
            picker && !picker->loading() && picker->selectedFlowMap()) {
            picker->select(0, 0);
            picker->choose();
            return true;
        }
    return false;
}

// A recording leaf with a short transcript, for the summary page.
TreeNodePtr summaryLeaf()
{
    TreeNodePtr leaf = recordingLeaf();
    leaf->record().text = QStringLiteral("today's meeting");
    leaf->record().devType = QStringLiteral("KVD");
    return leaf;
}

QWidget *openSummaryPage(const TreeNodePtr &leaf)
{
    return sized(new Tovik_KVD_Summary(api, leaf), 900, 700);
}

QWidget *openRecordingPage()
{
    return sized(new Tovik_KVD_AudioPlayer(api, QStringLiteral("APP"), recordingLeaf()), 1000, 800);
}

QWidget *openRecordingsTab()
{
    return sized(new Tovik_FileList(api, QStringLiteral("APP"), QStringLiteral("APP")), 900, 900);
}

// The tab shows its rows and has read the transcripts of those on screen.
bool recordingsTabShown(QWidget *page)
{
    auto *list = static_cast<Tovik_FileList *>(page);
    return !list->loading() && !list->tree().leaves().isEmpty() && !list->fetchingTranscripts();
}

// What the tab read: `each` bytes for every transcript it fetched.
std::function<qint64(QWidget *)> transcriptsReadAt(qint64 each)
{
    return [each](QWidget *page) { return qint64(static_cast<Tovik_FileList *>(page)->transcriptsRead()) * each; };
}

// The hostile service: every transcript `bytes` long.
std::function<void(Standin &)> padTranscripts(qint64 bytes)
{
    return [bytes](Standin &s) { s.state["transcriptPadBytes"] = bytes; };
}

struct Case
{
    const char *name;
    std::function<void(Standin &)> state; // the hostile service
    std::function<QWidget *()> open;
    std::function<bool(QWidget *)> shown;
    std::function<qint64(QWidget *)> readBytes; // what the page read of the reply, measured when shown
};

const std::vector<Case> &cases()
{
    static const std::vector<Case> all{
        {"study history, 30 MB study files", [](Standin &s) { s.state["penStudyPadBytes"] = kHostileBytes; },
         []() {
             return sized(new Tovik_ServerFile(api, kPen, QStringLiteral("SPOTTING"), QStringLiteral("Pen")), 900, 800);
         },
         [](QWidget *page) {
             // the rows on screen show their texts (rows further down read theirs when scrolled to)
             auto *history = static_cast<Tovik_ServerFile *>(page);
             if (history->loading() || history->tree().records().size() < 8)
                 return false;
             for (int i = 0; i < 8; ++i)
                 if (history->tree().records()[i]->record().text.isEmpty())
                     return false;
             return true;
         },
         [](QWidget *page) {
             qint64 read = 0;
             for (TreeNodeData *r : static_cast<Tovik_ServerFile *>(page)->tree().records())
                 read += r->record().text.isEmpty() ? 0 : StudyTree::kStudyHeadBytes;
             return read;
         }},
        {"summary stream, 30 MB", [](Standin &s) { s.state["summary_bytes"] = kHostileBytes; },
         []() { return openSummaryPage(summaryLeaf()); },
         [](QWidget *page) {
             auto *summary = static_cast<Tovik_KVD_Summary *>(page);
             if (!summary->summarizing() && summary->summaryText().isEmpty())
                 chooseFirstFlow();
             // shown: the run has ended and the view has built all of the text
             return !summary->summarizing() && !summary->summaryText().isEmpty() && !summary->summaryView()->building();
         },
         [](QWidget *page) { return qint64(static_cast<Tovik_KVD_Summary *>(page)->summaryText().toUtf8().size()); }},
        {"translation stream, 30 MB", [](Standin &s) { s.state["summary_bytes"] = kHostileBytes; },
         []() {
             const TreeNodePtr leaf = summaryLeaf();
             // a summary saved before: its translation is asked for once the page has loaded it
             service.onThread([&]() {
                 service.standin->state["summaries"][leaf->record().serverFile.toStdString() + "|meeting-summary"] =
                     Json::object({{"summary", "## 会议纪要\n\n- 第一项\n"}, {"translate", ""}});
             });
             return openSummaryPage(leaf);
         },
         [](QWidget *page) {
             auto *summary = static_cast<Tovik_KVD_Summary *>(page);
             if (summary->loading() || summary->records().empty())
                 return false;
             if (!summary->translating() && summary->translateText().isEmpty()) {
                 summary->CallTranslate(Tovik_KVD_AudioPlayer::translateLanguages().first()); // not awaited
                 return false;
             }
             // shown: the run has ended and the sheet has built all of the text
             return !summary->translating() && summary->translateSheet() &&
                    !summary->translateSheet()->view()->building();
         },
         [](QWidget *page) { return qint64(static_cast<Tovik_KVD_Summary *>(page)->translateText().toUtf8().size()); }},
        {"recording page, 30 MB transcript", padTranscripts(kHostileBytes), openRecordingPage,
         [](QWidget *page) {
             auto *player = static_cast<Tovik_KVD_AudioPlayer *>(page);
             return player->transcriptFailure()->isVisible() || !player->blocks().isEmpty();
         },
         [](QWidget *) { return transcript::kMaxTranscriptBytes; }},
        {"recording page, 7.5 MB transcript", padTranscripts(kLongTranscriptBytes), openRecordingPage,
         [](QWidget *page) { return !static_cast<Tovik_KVD_AudioPlayer *>(page)->blocks().isEmpty(); },
         [](QWidget *) { return kLongTranscriptBytes; }},
        {"recordings tab, 30 MB transcripts", padTranscripts(kHostileBytes), openRecordingsTab, recordingsTabShown,
         transcriptsReadAt(transcript::kMaxTranscriptBytes)},
        {"recordings tab, 7.5 MB transcripts", padTranscripts(kLongTranscriptBytes), openRecordingsTab,
         recordingsTabShown, transcriptsReadAt(kLongTranscriptBytes)},
    };
    return all;
}

struct Result
{
    Figures figures;
    qint64 peakKb = 0;
};
std::map<std::pair<std::string, bool>, Result> results; // by case and hostile

// One case, with the service as usual (the page's own cost) or hostile.
void BM_Hostile(benchmark::State &state)
{
    const Case &c = cases()[size_t(state.range(0))];
    const bool hostile = state.range(1) != 0;
    Result r;
    // a first load, not measured, pays what any first use costs (fonts, icons, styles, the client's connections)
    if (!hostile) {
        Figures warm;
        measureLoad(warm, c.open, c.shown);
    }
    for (auto _ : state) {
        if (hostile)
            service.onThread([&]() { c.state(*service.standin); });
        qint64 read = 0;
        measureLoad(r.figures, c.open, [&](QWidget *page) {
            const bool shown = c.shown(page);
            if (shown)
                read = c.readBytes(page);
            return shown;
        });
        r.figures.replyBytes = hostile ? read : 0; // as usual, only the growth is of use
        r.peakKb = statusKb("VmHWM:");
        service.onThread([&]() {
            service.standin->state.erase("penStudyPadBytes");
            service.standin->state.erase("summary_bytes");
            service.standin->state.erase("transcriptPadBytes");
        });
        settle();
        state.SetIterationTime(r.figures.loadMs / 1e3);
    }
    results[{c.name, hostile}] = r;
    state.SetLabel(std::string(c.name) + (hostile ? "" : " (as usual)"));
    state.counters["read_MB"] = double(r.figures.replyBytes) / (1 << 20);
    state.counters["block_ms"] = r.figures.longestBlockMs;
    state.counters["growth_MB"] = double(r.figures.growthBytes) / (1 << 20);
    state.counters["peak_MB"] = double(r.peakKb) / 1024;
    if (!r.figures.shown)
        state.SkipWithError("the page did not show what it keeps");
}

// The reply's cost is the peak growth of the hostile load less that of the same page as usual (the page itself, its
// fonts and pictures), against what the page keeps of the reply: the resident growth it still holds once settled,
// less the page's as usual, or the bytes it read when that is more (a page that stopped at a bound keeps little).
void printGoals()
{
    const auto verdict = [](bool met) { return met ? "met" : "NOT met"; };
    for (const Case &c : cases()) {
        const auto hostile = results.find({c.name, true}), usual = results.find({c.name, false});
        if (hostile == results.end() || usual == results.end())
            continue;
        const Figures &f = hostile->second.figures;
        const Figures &u = usual->second.figures;
        const double mb = 1 << 20;
        const double costMb = double(f.growthBytes - u.growthBytes) / mb;
        const double readMb = double(f.replyBytes) / mb;
        const double keptMb = std::max(readMb, double(f.keptBytes - u.keptBytes) / mb);
        const double ratio = keptMb > 0 ? costMb / keptMb : 0;
        const double peakMb = double(hostile->second.peakKb) / 1024;
        std::printf("%s: read %.2f MB, shown after %.0f ms; longest block %.1f ms (goal <= %g: %s); memory growth "
                    "%.1f MB, %.1f MB more than as usual, the page keeps %.1f MB: %.2f x what it keeps (goal <= %g: "
                    "%s); process peak %.0f MB (goal < %g: %s)\n",
                    c.name, readMb, f.loadMs, f.longestBlockMs, kBlockGoalMs, verdict(f.longestBlockMs <= kBlockGoalMs),
                    double(f.growthBytes) / mb, costMb, keptMb, ratio, kGrowthGoal, verdict(ratio <= kGrowthGoal),
                    peakMb, kProcessGoalMb, verdict(peakMb < kProcessGoalMb));
    }
}

void setUp()
{
    service.start();
    api = signedInClient(service);
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &text) {
        if (type >= QtWarningMsg)
            std::fprintf(stderr, "%s\n", qPrintable(text.left(300)));
    });
}

} // namespace

int main(int argc, char **argv)
{
    for (int i = 0; i < int(cases().size()); ++i)
        benchmark::RegisterBenchmark("BM_Hostile", BM_Hostile)
            ->ArgsProduct({{i}, {0, 1}})
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime();
    const int code = runWidgetBenchmarks(argc, argv, printGoals, setUp);
    service.stop();
    return code;
}
