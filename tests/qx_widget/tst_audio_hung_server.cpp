// A sound server that has the program's connection and stops answering (stopped with SIGSTOP, as a hung server
// is): a press on a player never holds the window (beyond what its thread waits for a core on a busy machine) while
// its stream is opened; the bar shows that it is starting, and
// the press fails within a few seconds with the reason, on a bar that stays pressable. Once the server answers again
// the next press plays. The server is the test's own (a PulseAudio of its own runtime folder): the session's serves
// the other tests.
#include "qx_widget/qx_audio_engine.h"
#include "qx_widget/qx_player_widget.h"
#include "support/screenshots.h"
#include "support/sound_server.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>
#include <signal.h>

namespace {

// The time this thread has waited to be run since it started (ns; the second figure of its schedstat): on a machine
// busy with other work a thread that could go on waits for a core, which no program of ours can help.
qint64 runQueueWaitNs()
{
    QFile stat(QStringLiteral("/proc/thread-self/schedstat"));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    return stat.readAll().split(' ').value(1).toLongLong();
}

// The longest the GUI thread left a 10-ms timer waiting while it lives, less what it waited for a core meanwhile:
// what a user's window stood still for the program's sake (a wait on the sound server, a lock it holds).
class GuiWatch
{
public:
    GuiWatch()
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { note(); });
        m_queued = runQueueWaitNs();
        m_since.start();
        m_clock.start();
        m_timer.start();
    }
    qint64 longestMs()
    {
        note();
        return m_longest;
    }
    qint64 longestWallMs() const { return m_longestWall; }
    // when the longest ended, ms after the watch began
    qint64 longestAtMs() const { return m_longestAt; }

private:
    void note()
    {
        const qint64 gap = m_since.restart();
        const qint64 queued = runQueueWaitNs();
        const qint64 own = gap - (queued - m_queued) / 1000000;
        m_queued = queued;
        if (own > m_longest)
            m_longestAt = m_clock.elapsed();
        m_longest = qMax(m_longest, own);
        m_longestWall = qMax(m_longestWall, gap);
    }

    QTimer m_timer;
    QElapsedTimer m_since;
    QElapsedTimer m_clock;
    qint64 m_longestAt = 0;
    qint64 m_queued = 0;
    qint64 m_longest = 0;
    qint64 m_longestWall = 0;
};

} // namespace

class TestAudioHungServer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // a sound server of this test's own, found by its runtime folder (set before anything connects)
        const QString runtime = m_dir.filePath(QStringLiteral("pulse"));
        QVERIFY(QDir().mkpath(runtime));
        qputenv("PULSE_RUNTIME_PATH", runtime.toUtf8());
        qunsetenv("PULSE_SERVER");
        qunsetenv("LUMORA_AUDIO_OUTPUT");
        // off the session's bus: its name there is the session server's
        QProcess daemon;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        daemon.setProcessEnvironment(env);
        daemon.setStandardOutputFile(QProcess::nullDevice());
        daemon.setStandardErrorFile(QProcess::nullDevice());
        daemon.start(QStringLiteral("pulseaudio"),
                     {QStringLiteral("-D"), QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--log-target=stderr")});
        if (!daemon.waitForFinished(20000) ||
            !QTest::qWaitFor([] { return sound_server::pactl({QStringLiteral("info")}); }, 20000))
            QSKIP("no PulseAudio server of the test's own could be started (scripts/install-deps installs it)");
        QFile pid(runtime + QStringLiteral("/pid"));
        QVERIFY(pid.open(QIODevice::ReadOnly));
        m_pid = pid.readAll().trimmed().toInt();
        QVERIFY(m_pid > 0);

        QProcess ffmpeg;
        m_tone = m_dir.filePath(QStringLiteral("tone.mp3"));
        ffmpeg.start(QStringLiteral("ffmpeg"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"),
                                                QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                                QStringLiteral("sine=frequency=440:sample_rate=22050:duration=8"),
                                                QStringLiteral("-b:a"), QStringLiteral("48k"), m_tone});
        QVERIFY2(ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0, "ffmpeg could not make the tone");
    }
    void cleanupTestCase()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGCONT);
            sound_server::stop();
        }
    }

    // Six ready players (the oldest has let its stream go: only a few stopped players keep theirs), the server
    // stopped: a press on the oldest opens its stream without the window waiting for the server, shows the clock
    // meanwhile, and fails in bound with the reason; the bar is the bar, and the player stands as it stood. The
    // server goes on: the next press plays.
    void pressWithAStoppedServer()
    {
        std::vector<std::unique_ptr<QX_AudioEngine>> players;
        for (int i = 0; i < 6; ++i) {
            players.push_back(std::make_unique<QX_AudioEngine>());
            players.back()->setSource(m_tone);
            QVERIFY(QTest::qWaitFor([&] { return players.back()->isReady(); }, 10000));
        }
        QTest::qWait(300); // the streams opened at ready are up, the oldest's let go
        QX_AudioEngine &oldest = *players.front();
        Tovik_PlayerWidget bar(&oldest);

        QVERIFY(::kill(m_pid, SIGSTOP) == 0);
        GuiWatch watch;
        QSignalSpy unavailable(&oldest, &QX_AudioEngine::outputUnavailable);
        QSignalSpy errors(&oldest, &QX_AudioEngine::errorOccurred);
        QElapsedTimer since;
        since.start();
        bar._play();
        const qint64 pressMs = watch.longestMs();
        const bool startingShown = bar.starting();
        const bool failed = QTest::qWaitFor([&] { return !unavailable.isEmpty(); }, 15000);
        const qint64 tookMs = since.elapsed();
        const qint64 stillMs = watch.longestMs();
        ::kill(m_pid, SIGCONT);

        qInfo().noquote() << QStringLiteral("the GUI thread's longest stall: %1 ms (%2 ms with its waits for a core), "
                                            "%3 ms after the press; the press failed after %4 ms")
                                 .arg(stillMs)
                                 .arg(watch.longestWallMs())
                                 .arg(watch.longestAtMs())
                                 .arg(tookMs);
        QStringList faults;
        if (stillMs > 100)
            faults << QStringLiteral("the GUI thread stood still %1 ms, ending %2 ms after the press (%3 ms with its "
                                     "waits for a core; the press itself: %4 ms; the press failed after %5 ms)")
                          .arg(stillMs)
                          .arg(watch.longestAtMs())
                          .arg(watch.longestWallMs())
                          .arg(pressMs)
                          .arg(tookMs);
        if (!startingShown)
            faults << QStringLiteral("the bar did not show that the press was starting");
        if (!failed)
            faults << QStringLiteral("the press did not fail within 15 s (%1 errors)").arg(errors.size());
        else if (tookMs > 6000)
            faults << QStringLiteral("the press failed after %1 ms").arg(tookMs);
        if (failed && (bar.face() != Tovik_PlayerWidget::Face::Bar || !errors.isEmpty() || bar.starting() ||
                       oldest.state() != QX_AudioEngine::State::Stopped ||
                       !bar.toolTip().contains(QStringLiteral("does not answer"))))
            faults << QStringLiteral("after the press: %1 errors, the %2, starting %3, the player %4, tooltip \"%5\"")
                          .arg(errors.size())
                          .arg(bar.face() == Tovik_PlayerWidget::Face::Bar ? "bar" : "bar's stand-in")
                          .arg(bar.starting())
                          .arg(QVariant::fromValue(oldest.state()).toString(), bar.toolTip());

        // for a look by eye: the bar that says why, at the width of a chat's player and of the recording page's
        bar.resize(420, 80);
        Screenshots::saveLightDark(&bar, QStringLiteral("player_bar_no_output_en"));
        bar.resize(160, 80);
        Screenshots::saveLightDark(&bar, QStringLiteral("player_bar_no_output_en_narrow"));

        // the server answers again: the next press plays
        QSignalSpy again(&oldest, &QX_AudioEngine::outputUnavailable);
        bar._play();
        if (!QTest::qWaitFor([&] { return oldest.position() > 500 || !again.isEmpty(); }, 10000) || !again.isEmpty())
            faults << QStringLiteral("the press once the server answered again: %1")
                          .arg(again.isEmpty() ? QStringLiteral("nothing played") : again.first().at(1).toString());
        else if (!bar.toolTip().isEmpty())
            faults << QStringLiteral("the bar still says \"%1\" while it plays").arg(bar.toolTip());
        bar._pause();
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }

private:
    QTemporaryDir m_dir;
    QString m_tone;
    qint64 m_pid = 0;
};

QTEST_MAIN(TestAudioHungServer)
#include "tst_audio_hung_server.moc"
