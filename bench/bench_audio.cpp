// The players' answer at the output, listened to at a PulseAudio null sink of the benchmark's own (the tests'
// listening helper, tests/support/listening.h), as a user hears it, in each state a user's sound server is found in:
// no other client (the server renders the sink up to two seconds ahead), a recorder at its default latency, a
// low-latency client. The recorder leaves the sink as it found it, and the recording's clock is set by a click played
// into the sink at a known moment before each round (ListeningSink::mark()), so a sound is never placed before the
// press that made it: a figure below zero is an error of the clock, printed as such, never "met".
// Measured: from a press to the first sound of the file, and from a seek to the sound of its target, for a spoken
// recording in the cache and for one still arriving over a slow line (the stand-in sending it at 8,000 bytes a
// second, twice what playback takes), through the cache and the source helper as the pages use them. The table has
// one row per case and state (an iteration is one round: mark, load, press, seek; its time is the press's), then each
// figure is printed as the median of the rounds with the worst round beside it, its goal and "met" or "NOT met" (by
// the median), and the rounds that miss the goal: the first sound within 300 ms
// of the press, the target heard within 150 ms of the seek and starting within 100 ms of it. The press is also given
// less what the sink had rendered ahead at it: the sound server's part where a stream lowers an idle null sink's
// latency (docs/DESIGN.md, "Sink states"). Places in the recording are found by matching the file's loudness (10 ms
// steps).
// Then a press on a player whose stream was let go: the first of eight players made ready one after another (the app
// keeps only a few idle streams, qx_audio_engine.cpp), pressed as a user presses an older voice message; goal as the
// press's. Then a click-seek with every core busy (a busy loop per core beside the player, as a build or a video call
// makes it): the recording as MP3 and as AAC in MP4 (made from it by the ffmpeg tool), played from the local file; the
// goal is the target heard within 150 ms of the seek. And the time a chained Ogg file of 3,000 chains of 50 ms takes
// to get ready (goal: 1 s). Run inside scripts/with-session-services (it needs PulseAudio);
// `--rounds=N` (5), `--states=0,1,2` (all: no other client, a default recorder, a low-latency client).
#include "client/qx_network_cache.h"
#include "qx_widget/qx_audio_engine.h"
#include "qx_widget/qx_audio_source.h"
#include "spoken_audio.h"
#include "support/listening.h"
#include "support/standin_fixture.h"
#include "support/test_env.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>

namespace {

struct Figures
{
    std::vector<double> press;     // ms from the press to the file's start heard
    std::vector<double> pressOwn;  // the same, less what the sink had rendered ahead at the press
    std::vector<double> seek;      // ms from the seek to its target heard
    std::vector<double> seekError; // ms between the target and where the sound after the seek starts in the file
};

// How far before the press or seek its sound is looked for: nothing can sound before it, but the recording's clock
// (the mark's own latency) and the 10-ms windows may place a prompt sound a little early, which then shows as a
// figure below zero, an error. Looking much earlier would match what played before a seek.
constexpr qint64 kEarliestMs = 50;

// A round that could not be measured says why on the console, and counts as not measured.
bool why(const char *what)
{
    std::fprintf(stderr, "bench_audio: a round not measured: %s\n", what);
    return false;
}

double median(std::vector<double> v)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void report(const char *what, const std::vector<double> &runs, double goal)
{
    const double m = median(runs);
    const auto lowest = std::min_element(runs.begin(), runs.end());
    const double worst = runs.empty() ? 0.0 : *std::max_element(runs.begin(), runs.end());
    // the rounds (from 1, in the order run) that miss the goal: a median met may hide a round a user waited long in
    std::string missed;
    for (size_t i = 0; i < runs.size(); ++i)
        if (runs[i] > goal)
            missed += (missed.empty() ? "" : ",") + std::to_string(i + 1);
    // nothing sounds before it is played: a figure below zero says the recording's clock is wrong
    const char *verdict = runs.empty()  ? "NOT met (nothing measured)"
                          : *lowest < 0 ? "ERROR: a figure below zero, the recording's clock is wrong"
                          : m <= goal   ? "met"
                                        : "NOT met";
    std::printf("%-40s median %6.0f ms, worst %6.0f ms, best %.0f ms, %zu rounds (goal <= %.0f ms) %s; %s\n", what,
                m, worst, runs.empty() ? 0.0 : *lowest, runs.size(), goal, verdict,
                runs.empty()     ? "no round measured"
                : missed.empty() ? "every round met it"
                                 : ("rounds that miss: " + missed).c_str());
}

// A seek to 100 ms before the next word at least 1.5 s ahead of where the player stands, and what is heard of it:
// the time from the seek to the target heard, and how far from the target the sound after it starts.
bool seekAndListen(ListeningSink &sink, QX_AudioEngine &player, const std::vector<qint16> &reference,
                   const SoundMatch &heardSoFar, Figures &figures)
{
    const qint64 word = heardSoFar.nextOnsetMs(player.position() + 1500);
    if (word < 0)
        return why("no word ahead to seek to");
    const qint64 target = word - 100;
    const qint64 seekMs = ListeningSink::msNow();
    player.setPosition(target);
    // long enough for a stream that waits behind two seconds the sound server rendered ahead
    QTest::qWait(4000);
    player.stop();
    const SoundMatch heard(reference, sink.samples());
    const qint64 seekAt = seekMs - sink.startMs(seekMs);
    // the target's first half second, and the second after it: the sound after the seek began at the target when
    // both sit where one puts the other
    const std::optional<HeardAt> at = heard.find(target, 500, seekAt - kEarliestMs, seekAt + 3000);
    const std::optional<HeardAt> after = heard.find(target + 500, 1000, seekAt, seekAt + 3500);
    if (!at || at->likeness < 0.6 || !after || after->likeness < 0.6)
        return why("the target was not heard after the seek");
    figures.seek.push_back(double(at->recordingMs - seekAt));
    figures.seekError.push_back(double(qAbs(at->recordingMs - (after->recordingMs - 500))));
    return true;
}

// A press on a ready player, and the time to the first sound of the file heard.
bool pressAndListen(ListeningSink &sink, QX_AudioEngine &player, const std::vector<qint16> &reference, Figures &figures)
{
    const qint64 press = sink.actionMs();
    player.play();
    if (!TestEnv::waitUntil([&] { return player.position() > 1500; }, 20000))
        return why("the player did not play 1.5 s");
    SoundMatch heard(reference, sink.samples());
    // where the file's first second sounds in the recording: there its start was heard
    const qint64 pressAt = press - sink.startMs(press);
    const std::optional<HeardAt> start = heard.find(0, 1000, pressAt - kEarliestMs, pressAt + 3000);
    if (!start || start->likeness < 0.6)
        return why("the start was not heard after the press");
    figures.press.push_back(double(start->recordingMs - pressAt));
    figures.pressOwn.push_back(double(std::max<qint64>(0, start->recordingMs - pressAt - sink.aheadAtMs(press))));
    // a seek to 100 ms before a word ahead (within what has arrived on the slow line)
    return seekAndListen(sink, player, reference, heard, figures);
}

// One round: load, press, then a seek a little before a word once it plays; the figures from the recording.
bool round(StandinFixture &fx, ListeningSink &sink, const QString &url, const std::vector<qint16> &reference, bool slow,
           Figures &figures)
{
    OssFileCache::clear();
    if (!sink.mark())
        return why("the mark was not heard");
    fx->fileBytesPerSecond = slow ? 8000 : 0;
    if (!slow && runTask(OssFileCache::getFile(url)).isEmpty())
        return why("the file could not be cached");
    QX_AudioEngine player;
    QX_AudioSource source(&player);
    source.load(url);
    if (!TestEnv::waitUntil([&] { return player.isReady(); }, 20000))
        return why("the player did not get ready");
    return pressAndListen(sink, player, reference, figures);
}

// One round on a page of many players (a conversation's voice messages): eight made ready one after another, then
// the first pressed, the one that stood idle longest (the app keeps only a few idle streams, so its stream was let go
// and the press opens a new one), and a seek once it plays.
bool letGoRound(ListeningSink &sink, const QString &file, const std::vector<qint16> &reference, Figures &figures)
{
    if (!sink.mark())
        return why("the mark was not heard");
    std::vector<std::unique_ptr<QX_AudioEngine>> players;
    for (int i = 0; i < 8; ++i) {
        players.push_back(std::make_unique<QX_AudioEngine>());
        players.back()->setSource(file);
        if (!TestEnv::waitUntil([&] { return players.back()->isReady(); }, 20000))
            return why("a player did not get ready");
    }
    return pressAndListen(sink, *players.front(), reference, figures);
}

// A busy loop on every core while it lives.
class BusyCores
{
public:
    BusyCores()
    {
        for (unsigned i = 0; i < std::max(1u, std::thread::hardware_concurrency()); ++i)
            m_threads.emplace_back([this] {
                volatile quint64 n = 0;
                while (!m_stop.load(std::memory_order_relaxed))
                    n = n + 1;
            });
    }
    ~BusyCores()
    {
        m_stop = true;
        for (std::thread &t : m_threads)
            t.join();
    }

private:
    std::atomic<bool> m_stop{false};
    std::vector<std::thread> m_threads;
};

// One round with every core busy: the local file played, then a click-seek a little before a word ahead; the time
// from the seek to its target heard.
bool busyRound(ListeningSink &sink, const QString &file, const std::vector<qint16> &reference, Figures &figures)
{
    if (!sink.mark())
        return why("the mark was not heard");
    QX_AudioEngine player;
    player.setSource(file);
    if (!TestEnv::waitUntil([&] { return player.isReady(); }, 20000))
        return why("the player did not get ready");
    BusyCores busy;
    player.play();
    if (!TestEnv::waitUntil([&] { return player.position() > 1500; }, 20000))
        return why("the player did not play 1.5 s");
    return seekAndListen(sink, player, reference, SoundMatch(reference, sink.samples()), figures);
}

// The sink of the state being measured: one at a time, since the sound server renders every sink on its own clock.
class Sinks
{
public:
    ListeningSink *get(SinkState state)
    {
        if (!m_sink || m_sink->state() != state) {
            m_sink.reset();
            m_sink = std::make_unique<ListeningSink>(state);
            if (m_sink->ok())
                std::printf("sink with %s: latency configured at %lld ms\n", qPrintable(sinkStateName(state)),
                            qlonglong(m_sink->configuredLatencyMs()));
            else
                std::fprintf(stderr, "bench_audio: %s\n", qPrintable(m_sink->error()));
        }
        return m_sink->ok() ? m_sink.get() : nullptr;
    }

private:
    std::unique_ptr<ListeningSink> m_sink;
};

std::string benchName(const char *what, SinkState state)
{
    QString name = sinkStateName(state);
    name.replace(QLatin1Char(' '), QLatin1Char('_'));
    return std::string(what) + "/" + name.toStdString();
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int rounds = 5;
    std::vector<SinkState> states(std::begin(kSinkStates), std::end(kSinkStates));
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--rounds=", 9) == 0)
            rounds = std::max(1, std::atoi(argv[i] + 9));
        if (std::strncmp(argv[i], "--states=", 9) == 0) {
            states.clear();
            for (const QString &n : QString::fromUtf8(argv[i] + 9).split(QLatin1Char(',')))
                if (n.toInt() >= 0 && n.toInt() < 3)
                    states.push_back(kSinkStates[n.toInt()]);
        }
    }
    QApplication app(argc, argv);
    TestEnv::init();
    Sinks sinks;
    if (!sinks.get(states.front()))
        return 1;
    StandinFixture fx;
    fx.pointAppAtStandin();
    const SpokenRecording spoken = spokenRecording(
        {{QStringLiteral("The meeting starts at nine."), QStringLiteral("First we look at the figures of the week."),
          QStringLiteral("Then each team tells what it plans."), QStringLiteral("We end with the questions.")},
         {QStringLiteral("Thank you all for coming."), QStringLiteral("The notes follow by mail.")}},
        QStringLiteral("en"));
    const QByteArray audio = spoken.audio;
    fx->route("GET", "/bench/spoken.mp3",
              [&fx, audio](const HttpRequest &, Responder r) { fx->sendFile(r, "audio/mpeg", audio); });
    const QString url = fx.scheme() + "://" + fx.host() + "/bench/spoken.mp3";
    const QString file = OssFileCache::localPathFor(url);
    runTask(OssFileCache::getFile(url));
    const std::vector<qint16> reference = decodeForListening(file);
    if (reference.empty()) {
        std::fprintf(stderr, "bench_audio: the spoken recording cannot be decoded\n");
        return 1;
    }
    std::printf("spoken recording: %zu bytes, %.1f s\n", size_t(audio.size()), double(reference.size()) / 16000);
    // the recording as a file of its own (the rounds above empty the cache), and as AAC in MP4 made by the ffmpeg tool
    QTemporaryDir dir;
    const QString mp3 = dir.filePath(QStringLiteral("spoken.mp3"));
    QFile::copy(file, mp3);
    const QString aac = dir.filePath(QStringLiteral("spoken.m4a"));
    {
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"),
                     {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-i"), file,
                      QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-b:a"), QStringLiteral("64k"),
                      aac});
        if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0)
            std::fprintf(stderr, "bench_audio: ffmpeg could not make the AAC recording\n");
    }
    const QString busyFiles[2] = {mp3, aac};
    const char *busyNames[2] = {"MP3", "AAC"};
    // a chained Ogg file of 3,000 chains of 50 ms (joined short recordings): from the source set to the player ready
    // with its length (it took 20 s when every chain was opened to be measured)
    double chainsOpenMs = -1;
    qint64 chainsLengthMs = -1;
    {
        const QString tiny = dir.filePath(QStringLiteral("tiny.ogg"));
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"),
                                                QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                                QStringLiteral("sine=frequency=440:sample_rate=8000:duration=0.05"),
                                                QStringLiteral("-c:a"), QStringLiteral("libvorbis"), tiny});
        QFile in(tiny);
        QFile chains(dir.filePath(QStringLiteral("chains.ogg")));
        if (ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0 && in.open(QIODevice::ReadOnly) &&
            chains.open(QIODevice::WriteOnly)) {
            chains.write(in.readAll().repeated(3000));
            chains.close();
            QX_AudioEngine player;
            QElapsedTimer clock;
            clock.start();
            player.setSource(chains.fileName());
            if (TestEnv::waitUntil([&] { return player.isReady() && player.duration() > 0; }, 60000)) {
                chainsOpenMs = double(clock.elapsed());
                chainsLengthMs = player.duration();
            }
        }
    }
    // per state: the figures of each case and the rounds that could not be measured
    struct StateFigures
    {
        Figures play[2]; // cached, slow line
        int playFailed[2] = {0, 0};
        Figures busy[2]; // MP3, AAC
        int busyFailed[2] = {0, 0};
        Figures letGo; // a press on a player whose stream was let go
        int letGoFailed = 0;
    };
    std::map<SinkState, StateFigures> all;
    for (const SinkState state : states) {
        StateFigures &sf = all[state];
        for (const bool slow : {false, true}) {
            benchmark::RegisterBenchmark(
                benchName(slow ? "BM_PlayAndSeek/slow_line" : "BM_PlayAndSeek/cached", state).c_str(),
                [&, slow, state](benchmark::State &st) {
                    Figures &f = sf.play[slow];
                    ListeningSink *sink = sinks.get(state);
                    for (auto _ : st) {
                        if (!sink || !round(fx, *sink, url, reference, slow, f)) {
                            ++sf.playFailed[slow];
                            st.SetIterationTime(0);
                            continue;
                        }
                        st.SetIterationTime(f.press.back() / 1000.0);
                    }
                    st.counters["seek_ms"] = median(f.seek);
                    st.counters["seek_error_ms"] = median(f.seekError);
                })
                ->Iterations(rounds)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
        }
        for (const int kind : {0, 1}) {
            benchmark::RegisterBenchmark(
                benchName(kind == 0 ? "BM_SeekAllCoresBusy/mp3" : "BM_SeekAllCoresBusy/aac", state).c_str(),
                [&, kind, state](benchmark::State &st) {
                    Figures &f = sf.busy[kind];
                    ListeningSink *sink = sinks.get(state);
                    for (auto _ : st) {
                        if (!sink || !busyRound(*sink, busyFiles[kind], reference, f)) {
                            ++sf.busyFailed[kind];
                            st.SetIterationTime(0);
                            continue;
                        }
                        st.SetIterationTime(f.seek.back() / 1000.0);
                    }
                    st.counters["seek_error_ms"] = median(f.seekError);
                })
                ->Iterations(rounds)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
        }
        benchmark::RegisterBenchmark(benchName("BM_PressStreamLetGo", state).c_str(),
                                     [&, state](benchmark::State &st) {
                                         ListeningSink *sink = sinks.get(state);
                                         for (auto _ : st) {
                                             if (!sink || !letGoRound(*sink, mp3, reference, sf.letGo)) {
                                                 ++sf.letGoFailed;
                                                 st.SetIterationTime(0);
                                                 continue;
                                             }
                                             st.SetIterationTime(sf.letGo.press.back() / 1000.0);
                                         }
                                     })
            ->Iterations(rounds)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    std::printf("-- a chained Ogg file of 3,000 chains of 50 ms (length told: %lld ms of 150000)\n",
                static_cast<long long>(chainsLengthMs));
    report("source set -> ready", chainsOpenMs < 0 ? std::vector<double>{} : std::vector<double>{chainsOpenMs}, 1000);
    for (const SinkState state : states) {
        const StateFigures &sf = all[state];
        std::printf("== sink with %s\n", qPrintable(sinkStateName(state)));
        for (const bool slow : {false, true}) {
            std::printf("-- %s (%d of %d rounds measured)\n", slow ? "slow line" : "cached",
                        rounds - sf.playFailed[slow], rounds);
            report("press -> first sound", sf.play[slow].press, 300);
            // a stream that lowers an idle null sink's latency waits behind what the sink had rendered: the server's
            // part, which a sound card's sink takes back (it rewinds) and a null sink does not
            report("  beyond the sink's render-ahead", sf.play[slow].pressOwn, 300);
            report("seek -> target heard", sf.play[slow].seek, 150);
            report("seek: heard from the target within", sf.play[slow].seekError, 100);
        }
        for (const int kind : {0, 1}) {
            std::printf("-- %s, every core busy (%d of %d rounds measured)\n", busyNames[kind],
                        rounds - sf.busyFailed[kind], rounds);
            report("seek -> target heard, cores busy", sf.busy[kind].seek, 150);
            report("seek: heard from the target within", sf.busy[kind].seekError, 100);
        }
        std::printf("-- the first of eight ready players, its stream let go (%d of %d rounds measured)\n",
                    rounds - sf.letGoFailed, rounds);
        report("press -> first sound", sf.letGo.press, 300);
        report("  beyond the sink's render-ahead", sf.letGo.pressOwn, 300);
        report("seek -> target heard", sf.letGo.seek, 150);
    }
    benchmark::Shutdown();
    return 0;
}
