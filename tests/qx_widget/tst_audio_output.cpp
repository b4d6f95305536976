// A player's output heard at the sink (ListeningSink: a null sink of the test's own, recorded):
// - seeks are heard from their targets, each at once, on the one stream the player keeps;
// - a file that arrives slower than it plays is heard in long pieces, not in fragments: the output waits, the
//   position held, until a few seconds are there (or the rest of the file), then goes on;
// - the stream a player leaves behind to hold its sink low goes when that sink goes;
// - a page of many ready players holds only a few streams at the sound server, and a press on each plays it;
// - a sound server restarted under playing, paused and ready players (and one made while it was away): each plays at
//   its next press, the first as soon as any, and a press that no server answers says why and can be made again;
//   twenty restarts leave no connection of the old servers behind;
// - a chained Ogg file of two rates: its length, a seek into each chain heard at its place, a replay heard whole.
#include "qx_widget/qx_audio_engine.h"
#include "qx_widget/qx_player_widget.h"
#include "support/listening.h"
#include "support/sound_server.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

// A file made by the ffmpeg tool from a lavfi source, or "" (with the reason in *error).
QString makeAudio(const QTemporaryDir &dir, const QString &name, const QString &source, const QStringList &codec,
                  QString *error)
{
    const QString path = dir.filePath(name);
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 QStringList{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"),
                             QStringLiteral("lavfi"), QStringLiteral("-i"), source} +
                     codec + QStringList{path});
    if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0) {
        *error =
            QStringLiteral("ffmpeg could not make %1: %2").arg(name, QString::fromUtf8(ffmpeg.readAllStandardError()));
        return {};
    }
    return path;
}

// The stretches of sound in a recording (16 kHz mono) as [from, to) in ms: 10-ms pieces louder than `floor`, with
// gaps shorter than `bridgeMs` bridged.
std::vector<std::pair<qint64, qint64>> soundRuns(const std::vector<qint16> &samples, double floor, qint64 bridgeMs)
{
    std::vector<std::pair<qint64, qint64>> runs;
    const size_t step = 160;
    for (size_t i = 0; i + step <= samples.size(); i += step) {
        double sum = 0;
        for (size_t k = i; k < i + step; ++k)
            sum += double(samples[k]) * samples[k];
        if (std::sqrt(sum / step) < floor)
            continue;
        const qint64 at = qint64(i / step) * 10;
        if (!runs.empty() && at - runs.back().second <= bridgeMs)
            runs.back().second = at + 10;
        else
            runs.emplace_back(at, at + 10);
    }
    return runs;
}

} // namespace

class TestAudioOutput : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QString error;
        // bursts of a tone of irregular lengths: every stretch sounds unlike the others, so it is found where it plays
        m_pattern =
            makeAudio(m_dir, QStringLiteral("pattern.mp3"),
                      QStringLiteral("aevalsrc=0.5*sin(2*PI*440*t)*gt(sin(7.3*t)*sin(3.1*t+1)+0.3*sin(17*t)\\,0.1)"
                                     ":s=22050:d=14"),
                      {QStringLiteral("-b:a"), QStringLiteral("48k")}, &error);
        // a steady tone, whose silences can only be the output's
        m_tone = makeAudio(
            m_dir, QStringLiteral("tone.mp3"), QStringLiteral("sine=frequency=440:sample_rate=22050:duration=8"),
            {QStringLiteral("-b:a"), QStringLiteral("48k"), QStringLiteral("-ac"), QStringLiteral("1")}, &error);
        // another program's sound
        m_wav = makeAudio(m_dir, QStringLiteral("other.wav"),
                          QStringLiteral("sine=frequency=330:sample_rate=16000:duration=0.5"), {}, &error);
        // a chained Ogg file (two files joined, as joined recordings are): 4 s of bursts at 44.1 kHz in stereo, then
        // the next 4 s of them (another tone) at 22.05 kHz in mono; every stretch sounds unlike the others
        const QString chains[] = {
            makeAudio(m_dir, QStringLiteral("chain-1.ogg"),
                      QStringLiteral("aevalsrc=0.5*sin(2*PI*440*t)*gt(sin(7.3*t)*sin(3.1*t+1)+0.3*sin(17*t)\\,0.1)"
                                     ":s=44100:d=4"),
                      {QStringLiteral("-ac"), QStringLiteral("2"), QStringLiteral("-c:a"), QStringLiteral("libvorbis")},
                      &error),
            makeAudio(m_dir, QStringLiteral("chain-2.ogg"),
                      QStringLiteral(
                          "aevalsrc=0.5*sin(2*PI*660*t)*gt(sin(7.3*(t+4))*sin(3.1*(t+4)+1)+0.3*sin(17*(t+4))\\,0.1)"
                          ":s=22050:d=4"),
                      {QStringLiteral("-ac"), QStringLiteral("1"), QStringLiteral("-c:a"), QStringLiteral("libvorbis")},
                      &error),
        };
        QVERIFY2(error.isEmpty(), qPrintable(error));
        m_chained = m_dir.filePath(QStringLiteral("chained.ogg"));
        QFile joined(m_chained);
        QVERIFY(joined.open(QIODevice::WriteOnly));
        for (const QString &chain : chains) {
            QFile in(chain);
            QVERIFY(in.open(QIODevice::ReadOnly));
            joined.write(in.readAll());
            const std::vector<qint16> samples = decodeForListening(chain);
            QVERIFY(samples.size() > 3 * 16000);
            m_chainedSound.insert(m_chainedSound.end(), samples.begin(), samples.end());
        }
    }

    // Seeks forward and back while it plays: each is heard from its target, the whole stretch after it, and soon
    // (the bound is loose; bench_audio measures).
    void seeksHeardFromTheirTargets()
    {
        ListeningSink sink;
        if (!sink.ok())
            QSKIP(qPrintable(sink.error()));
        QX_AudioEngine engine;
        engine.setSource(m_pattern);
        QVERIFY(QTest::qWaitFor([&] { return engine.isReady(); }, 10000));
        engine.play();
        // the seeks come once the play is heard: a first stream on a sink that was idle can wait behind what the sound
        // server had rendered ahead (up to its latency; the press's own figure is bench_audio's), which is no seek's
        QVERIFY(QTest::qWaitFor([&] { return engine.position() >= 1000; }, 10000));
        const qint64 targets[] = {8000, 2500, 11000};
        std::vector<qint64> at;
        for (const qint64 target : targets) {
            at.push_back(ListeningSink::msNow());
            engine.setPosition(target);
            QTest::qWait(1800);
        }
        engine.pause();
        QStringList faults;
        for (size_t i = 0; i < at.size(); ++i) {
            const Heard heard = listenBack(sink, m_pattern, at[i], targets[i], targets[i] + 1500, 1000);
            if (!heard.failure.isEmpty())
                faults << QStringLiteral("seek to %1 ms: %2").arg(targets[i]).arg(heard.failure);
        }
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }

    // A download slower than the file plays (a little over half its rate), pressed once the player is ready: after
    // what had arrived by the press, every piece heard is about 2 s or longer but the last, the whole file is heard,
    // and the position never goes back.
    void slowLineHeardInLongPieces()
    {
        ListeningSink sink;
        if (!sink.ok())
            QSKIP(qPrintable(sink.error()));
        QFile in(m_tone);
        QVERIFY(in.open(QIODevice::ReadOnly));
        const QByteArray bytes = in.readAll();
        const qint64 bytesPerSecond = bytes.size() / 8; // the file's own rate
        const QString path = m_dir.filePath(QStringLiteral("arriving.mp3"));
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        qint64 at = bytesPerSecond / 4;
        out.write(bytes.left(at));
        out.flush();

        QX_AudioEngine engine;
        PositionWatch watch(&engine);
        engine.setGrowingSource(path, at, bytes.size());
        // the download: 55% of the file's rate, in pieces every 50 ms, on this thread as the cache's download does
        QTimer line;
        line.setInterval(50);
        QObject::connect(&line, &QTimer::timeout, &engine, [&] {
            const qint64 n = qMin<qint64>(bytes.size() - at, bytesPerSecond * 55 / 100 / 20);
            out.write(bytes.constData() + at, n);
            out.flush();
            at += n;
            engine.sourceGrew(at);
            if (at == bytes.size()) {
                line.stop();
                out.close();
                engine.sourceComplete(path);
            }
        });
        line.start();
        QVERIFY(QTest::qWaitFor([&] { return engine.isReady(); }, 10000));
        QTest::qWait(1200);
        engine.play();
        QVERIFY2(QTest::qWaitFor([&] { return watch.completions() > 0; }, 40000), "the play did not end");
        QTest::qWait(300);
        const std::vector<qint16> recording = sink.samples();
        const auto runs = soundRuns(recording, 400, 100);
        QStringList pieces;
        qint64 heard = 0;
        bool shortPiece = false;
        for (size_t i = 0; i < runs.size(); ++i) {
            const qint64 length = runs[i].second - runs[i].first;
            heard += length;
            pieces << QString::number(length);
            // the first piece is what had arrived when the user pressed (a press is heard at once)
            if (i > 0 && i + 1 < runs.size() && length < 1800)
                shortPiece = true;
        }
        const QString told = QStringLiteral("pieces heard (ms): %1").arg(pieces.join(QLatin1Char(' ')));
        QVERIFY2(!shortPiece && runs.size() <= 4, qPrintable(told));
        QVERIFY2(heard >= 7600 && heard <= 8600, qPrintable(told));
        qint64 last = -1;
        qint64 lastAt = 0;
        QStringList back;
        for (const PositionWatch::Shown &shown : watch.shown()) {
            if (shown.position == 0 && last > 7000)
                break; // the end: back to the start
            if (shown.position < last)
                back << QStringLiteral("%1@%2 after %3@%4").arg(shown.position).arg(shown.atMs).arg(last).arg(lastAt);
            last = shown.position;
            lastAt = shown.atMs;
        }
        QVERIFY2(back.isEmpty(),
                 qPrintable(QStringLiteral("the position went back: ") + back.join(QStringLiteral(", "))));
    }

    // A player that goes leaves its stream to hold its sink low until the next player there is up. When that sink
    // goes away (a device unplugged, a sink unloaded) the sound server moves the streams on it elsewhere: the one
    // left must go then, not hold another sink at a low latency for clients that never asked for it (a recorder at
    // its default latency then found its sink in another state than it is in without us).
    void streamLeftByAPlayerGoesWithItsSink()
    {
        {
            auto first = std::make_unique<ListeningSink>();
            if (!first->ok())
                QSKIP(qPrintable(first->error()));
            QX_AudioEngine engine;
            engine.setSource(m_tone);
            QVERIFY(QTest::qWaitFor([&] { return engine.isReady(); }, 10000));
            engine.play();
            QTest::qWait(500);
            engine.pause();
        }
        // the player and its sink are gone: nothing of ours plays anywhere
        QStringList left;
        const bool gone = QTest::qWaitFor(
            [&] {
                left = sound_server::ourStreams();
                return left.isEmpty();
            },
            5000);
        QVERIFY2(gone, qPrintable(QStringLiteral("streams of ours left on: ") + left.join(QStringLiteral(", "))));
        // and a sink made next is in the state its own clients make
        ListeningSink next(SinkState::DefaultRecorder);
        QVERIFY2(next.ok(), qPrintable(next.error()));
    }

    // A page of many players (the pen chat makes one per voice message and keeps them all), every one ready and none
    // pressed: they hold no more streams at the sound server than the few idle ones the app keeps (it takes 256 a
    // sink across all programs: 300 players held 256, the others failed when pressed with "Too large", and so did
    // another program). Another program plays meanwhile, and a press on each player still plays it, heard.
    void manyReadyPlayersHoldFewStreams()
    {
        ListeningSink sink(SinkState::LowLatencyClient);
        if (!sink.ok())
            QSKIP(qPrintable(sink.error()));
        constexpr int kPlayers = 300;
        constexpr int kIdleKept = 4; // the stopped players that keep their streams (qx_audio_engine.cpp)
        std::vector<std::unique_ptr<QX_AudioEngine>> players;
        for (int i = 0; i < kPlayers; ++i) {
            players.push_back(std::make_unique<QX_AudioEngine>());
            players.back()->setSource(m_pattern);
        }
        QVERIFY(QTest::qWaitFor(
            [&] { return std::all_of(players.begin(), players.end(), [](auto &p) { return p->isReady(); }); }, 60000));
        QTest::qWait(200); // what the server says of the streams
        const QStringList held = sound_server::ourStreams();
        QVERIFY2(
            held.size() <= kIdleKept,
            qPrintable(
                QStringLiteral("%1 ready players hold %2 streams at the sound server").arg(kPlayers).arg(held.size())));

        // another program plays on the same sink meanwhile
        QProcess other;
        other.setProcessChannelMode(QProcess::MergedChannels);
        other.start(QStringLiteral("paplay"), {QStringLiteral("--device=") + sink.sinkName(), m_wav});
        QVERIFY(other.waitForFinished(20000));
        QVERIFY2(other.exitCode() == 0, qPrintable(QStringLiteral("paplay: ") + QString::fromUtf8(other.readAll())));

        // a press on each plays it (the position is what the sink has played), and stopped again it lets its stream
        // go in turn; the first, one in the middle and the last are listened to
        QStringList faults;
        for (int i = 0; i < kPlayers; ++i) {
            QX_AudioEngine &player = *players[size_t(i)];
            QSignalSpy errors(&player, &QX_AudioEngine::errorOccurred);
            const bool listen = i == 0 || i == kPlayers / 2 || i == kPlayers - 1;
            const qint64 press = sink.actionMs();
            player.play();
            if (!QTest::qWaitFor([&] { return player.position() >= (listen ? 1500 : 100) || !errors.isEmpty(); },
                                 10000) ||
                !errors.isEmpty()) {
                faults << QStringLiteral("player %1: %2")
                              .arg(i)
                              .arg(errors.isEmpty() ? QStringLiteral("nothing played")
                                                    : errors.first().first().toString());
                continue;
            }
            player.stop();
            if (listen) {
                const Heard heard = listenBack(sink, m_pattern, press, 0, 1000, 1000);
                if (!heard.within(300))
                    faults << QStringLiteral("player %1: %2 %3").arg(i).arg(heard.failure, heard.latencyText());
            }
            if (i % 50 == 0 && sound_server::ourStreams().size() > kIdleKept)
                faults << QStringLiteral("after player %1: %2 streams").arg(i).arg(sound_server::ourStreams().size());
        }
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }

    // The sound server restarted (as a user does when a headset misbehaves) under a player that plays, one paused
    // mid-play and one ready: each plays at its next press, from where it stood, heard at a sink of the new server.
    // A press while no server answers says so, in words, on a bar that stays pressable (the file is fine), and the
    // next press once the server is back plays. A player made while the server was away plays on the server too (it
    // kept Qt's fallback output for good, every press heard some 1.5 s late), and the first press after the restart
    // is heard as any press is: the players' streams are back on the sink before it (none held it at a low latency,
    // and the first sound waited behind the 2 s the idle sink had rendered ahead).
    void soundServerRestarted()
    {
        if (!QX_AudioEngine::hasOutputDevice())
            QSKIP("no audio output (run inside scripts/with-session-services)");
        // before the restart they play on the default sink: a test's own would go with the server
        qunsetenv("LUMORA_AUDIO_OUTPUT");
        QX_AudioEngine playing, paused, ready, pressedAlone;
        for (QX_AudioEngine *p : {&playing, &paused, &ready, &pressedAlone})
            p->setSource(m_pattern);
        QVERIFY(QTest::qWaitFor([&] { return playing.isReady() && paused.isReady() && ready.isReady(); }, 10000));
        QVERIFY(QTest::qWaitFor([&] { return pressedAlone.isReady(); }, 10000));
        Tovik_PlayerWidget bar(&pressedAlone);
        playing.play();
        paused.play();
        QVERIFY(QTest::qWaitFor([&] { return playing.position() > 1000 && paused.position() > 1000; }, 10000));
        paused.pause();

        QVERIFY2(sound_server::stop(), "the sound server did not end");
        QStringList faults;
        // the one that played stands paused where the sound stopped
        (void)QTest::qWaitFor([&] { return playing.state() != QX_AudioEngine::State::Playing; }, 5000);
        if (playing.state() != QX_AudioEngine::State::Paused)
            faults << QStringLiteral("the player that played stands %1, not paused, once the server went")
                          .arg(QVariant::fromValue(playing.state()).toString());
        // a player made while no server answers
        QX_AudioEngine madeWhileAway;
        madeWhileAway.setSource(m_pattern);
        QVERIFY(QTest::qWaitFor([&] { return madeWhileAway.isReady(); }, 10000));
        // a press that no server answers: it says why, and the bar stays as it was, pressable
        QSignalSpy errors(&pressedAlone, &QX_AudioEngine::errorOccurred);
        bar._play();
        (void)QTest::qWaitFor([&] { return !bar.outputProblemText().isEmpty(); }, 10000);
        if (bar.face() != Tovik_PlayerWidget::Face::Bar || !errors.isEmpty() ||
            !bar.toolTip().contains(QStringLiteral("no sound server answers")) ||
            pressedAlone.state() != QX_AudioEngine::State::Stopped || bar.starting())
            faults << QStringLiteral("a press with no server: %1 errors, the bar shows %2 with the tooltip \"%3\", "
                                     "the player stands %4")
                          .arg(errors.size())
                          .arg(bar.face() == Tovik_PlayerWidget::Face::Outdated ? "the bad file's picture"
                               : bar.face() == Tovik_PlayerWidget::Face::Bar    ? "its bar"
                                                                                : "the spinner")
                          .arg(bar.toolTip())
                          .arg(QVariant::fromValue(pressedAlone.state()).toString());

        // The new server's default sink is listened to, as a user hears the default output. The players that held
        // streams hold them again once it answers (paused, or stopped among the last few), on its default sink (a
        // device not there yet is named, so that none opens on the listening sink while it is set up with no client)
        qputenv("LUMORA_AUDIO_OUTPUT", "a sink that comes later");
        QVERIFY2(sound_server::start(), "the sound server did not start again");
        // a device of the new server's own as its default (the stand-in sink a server makes while it has none goes
        // when the listening sink comes, and would hand its streams to it while it is set up)
        QProcess load;
        load.start(QStringLiteral("pactl"), {QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                                             QStringLiteral("sink_name=lumora_restarted_default")});
        QVERIFY(load.waitForFinished(20000) && load.exitCode() == 0);
        const QString defaultModule = QString::fromUtf8(load.readAllStandardOutput()).trimmed();
        QVERIFY(sound_server::pactl({QStringLiteral("set-default-sink"), QStringLiteral("lumora_restarted_default")}));
        const auto unload = qScopeGuard([&] { sound_server::pactl({QStringLiteral("unload-module"), defaultModule}); });
        const bool back = QTest::qWaitFor([&] { return sound_server::ourStreams().size() >= 2; }, 5000);
        ListeningSink sink;
        QVERIFY2(sink.ok(), qPrintable(sink.error()));
        // the user picks the listening sink as the device: the streams there are moved to it
        for (const QString &input : sound_server::ourSinkInputs())
            sound_server::pactl({QStringLiteral("move-sink-input"), input, sink.sinkName()});
        // what the sink rendered ahead before they came plays out (a null sink takes nothing back): a press comes
        // seconds after a restart, not at once; with no stream of ours there the sink stays far ahead
        (void)QTest::qWaitFor([&] { return sink.aheadAtMs(sink.actionMs()) < 200; }, 5000);
        if (!back)
            faults << QStringLiteral("no stream of the players came back with the server: %1")
                          .arg(sound_server::ourStreams().join(QStringLiteral(", ")));
        bool first = true;
        for (const auto &[name, player] :
             {std::pair{"playing", &playing}, std::pair{"paused", &paused}, std::pair{"ready", &ready},
              std::pair{"pressed alone while away", &pressedAlone}, std::pair{"made while away", &madeWhileAway}}) {
            const QString row = first ? QStringLiteral("%1 (the first press after the restart)").arg(name)
                                      : QString::fromLatin1(name);
            QSignalSpy errors(player, &QX_AudioEngine::errorOccurred);
            QSignalSpy unavailable(player, &QX_AudioEngine::outputUnavailable);
            const qint64 from = player->position();
            const qint64 press = sink.actionMs();
            player->play();
            if (!QTest::qWaitFor([&] { return player->position() > from + 1500 || !errors.isEmpty() ||
                                              !unavailable.isEmpty(); },
                                 10000) ||
                !errors.isEmpty() || !unavailable.isEmpty()) {
                faults << QStringLiteral("%1: %2 at its press")
                              .arg(row, !errors.isEmpty()        ? errors.first().first().toString()
                                        : !unavailable.isEmpty() ? unavailable.first().at(1).toString()
                                                                 : QStringLiteral("nothing played"));
                first = false;
                continue;
            }
            player->pause();
            const Heard heard = listenBack(sink, m_pattern, press, from, from + 1000, 1000);
            // the first press is heard as soon as any: the streams back on the sink hold it low before it
            if (first ? !heard.failure.isEmpty() || heard.latencyMs > 300 : !heard.within(300))
                faults << QStringLiteral("%1, from %2 ms: %3 %4").arg(row).arg(from).arg(heard.failure,
                                                                                          heard.latencyText());
            first = false;
        }
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }

    // Each restart of the sound server under a player: the connection that went with the old server is freed, its
    // main loop's thread and all (they stayed for the program's life), and the player plays at its next press.
    void restartsLeaveNothingBehind()
    {
        if (!QX_AudioEngine::hasOutputDevice())
            QSKIP("no audio output (run inside scripts/with-session-services)");
        qunsetenv("LUMORA_AUDIO_OUTPUT");
        QX_AudioEngine player;
        player.setSource(m_tone);
        QVERIFY(QTest::qWaitFor([&] { return player.isReady(); }, 10000));
        const auto threads = [] { return QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(); };
        const auto pressAndHear = [&]() -> bool {
            QSignalSpy unavailable(&player, &QX_AudioEngine::outputUnavailable);
            const qint64 from = player.position();
            player.play();
            const bool played = QTest::qWaitFor(
                [&] { return player.position() > from + 200 || !unavailable.isEmpty(); }, 10000);
            player.pause();
            return played && unavailable.isEmpty();
        };
        QVERIFY2(pressAndHear(), "the player did not play before the restarts");
        QTest::qWait(1000); // the threads of the start (the module's load, the first connection) have ended
        const qsizetype before = threads();
        for (int i = 0; i < 20; ++i) {
            QVERIFY2(sound_server::stop(), "the sound server did not end");
            (void)QTest::qWaitFor([&] { return player.state() != QX_AudioEngine::State::Playing; }, 5000);
            QVERIFY2(sound_server::start(), "the sound server did not start again");
            QVERIFY2(pressAndHear(), qPrintable(QStringLiteral("no play after restart %1").arg(i + 1)));
            if (player.position() > 6000)
                player.setPosition(0);
        }
        QTest::qWait(1000);
        const qsizetype after = threads();
        QVERIFY2(after <= before + 2, qPrintable(QStringLiteral("threads: %1 before 20 restarts, %2 after")
                                                     .arg(before)
                                                     .arg(after)));
    }

    // A chained Ogg file of two rates (44.1 kHz stereo, then 22.05 kHz mono): its length is the two chains', a seek
    // into each is heard from its target, and a play from the start after the end (a replay) is heard whole. FFmpeg's
    // demuxer knows only the times of the chain it read last: every seek and replay landed in the last chain, and the
    // length was some 27 hours.
    void chainedOggSeeksAndReplays()
    {
        ListeningSink sink(SinkState::LowLatencyClient);
        if (!sink.ok())
            QSKIP(qPrintable(sink.error()));
        QX_AudioEngine engine;
        PositionWatch watch(&engine);
        engine.setSource(m_chained);
        QVERIFY(QTest::qWaitFor([&] { return engine.isReady() && engine.duration() > 0; }, 10000));
        const qint64 chainsMs = qint64(m_chainedSound.size()) * 1000 / 16000;
        QVERIFY2(
            qAbs(engine.duration() - chainsMs) <= 100,
            qPrintable(QStringLiteral("length %1 ms, the chains last %2 ms").arg(engine.duration()).arg(chainsMs)));
        engine.play();
        QVERIFY(QTest::qWaitFor([&] { return engine.position() >= 500; }, 10000));
        struct Part
        {
            QString what;
            qint64 atMs, fromMs, toMs;
        };
        std::vector<Part> parts;
        for (const qint64 target : {5500, 1500}) { // into the second chain, then back into the first
            parts.push_back({QStringLiteral("seek to %1 ms").arg(target), sink.actionMs(), target, target + 1200});
            engine.setPosition(target);
            QTest::qWait(1600);
        }
        QVERIFY(QTest::qWaitFor([&] { return watch.completions() == 1; }, 15000));
        parts.push_back({QStringLiteral("the replay"), sink.actionMs(), 0, chainsMs - 100});
        engine.play();
        QVERIFY(QTest::qWaitFor([&] { return watch.completions() == 2; }, 15000));
        QTest::qWait(200);
        const std::vector<qint16> recording = sink.samples();
        const SoundMatch match(m_chainedSound, recording);
        QStringList faults;
        for (const Part &part : parts) {
            const qint64 at = part.atMs - sink.startMs(part.atMs);
            const QString heard = match.heardWhole(part.fromMs, part.toMs, at - 50, at + 1000);
            if (!heard.isEmpty())
                faults << part.what + QStringLiteral(": ") + heard;
        }
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }

private:
    QTemporaryDir m_dir;
    QString m_pattern;
    QString m_tone;
    QString m_wav;
    QString m_chained;
    std::vector<qint16> m_chainedSound; // its chains as decoded apart, one after the other (16 kHz mono)
};

QTEST_MAIN(TestAudioOutput)
#include "tst_audio_output.moc"
