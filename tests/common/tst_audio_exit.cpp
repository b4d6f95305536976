// A program that has played sound ends with its own status and all its output, without tearing down the libraries'
// global objects (Qt 6.4's sound device watcher aborts in libpulse when a device changes during its teardown), also
// while the sound devices change around it (other programs starting and stopping sound).
#include "qx_widget/qx_player_widget.h"
#include "support/test_env.h"
#include "tone.h"

#include <QMediaDevices>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

namespace {

constexpr char kChildVariable[] = "LUMORA_AUDIO_EXIT_CHILD";
constexpr char kMarker[] = "child-played-and-ends";
constexpr char kTeardownMarker[] = "global-teardown-ran";

struct Ended
{
    QProcess::ExitStatus status = QProcess::CrashExit;
    int code = -1;
    QByteArray output;
    QByteArray errors;
};

// Runs this program's child case: it plays a tone through the app's player and ends with one failure, so that its
// status is 1.
Ended runChild()
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kChildVariable), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("childPlaysAndEnds")});
    Ended ended;
    if (!child.waitForFinished(60000)) {
        child.kill();
        child.waitForFinished();
        return ended;
    }
    ended.status = child.exitStatus();
    ended.code = child.exitCode();
    ended.output = child.readAllStandardOutput();
    ended.errors = child.readAllStandardError();
    return ended;
}

} // namespace

class TestAudioExit : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { TestEnv::init(); }

    // what the other cases start as a program of its own
    void childPlaysAndEnds()
    {
        if (!qEnvironmentVariableIsSet(kChildVariable))
            QSKIP("run as a program of its own by the other cases");
        QTemporaryDir dir;
        const QString wav = TestEnv::writeFile(dir, QStringLiteral("tone.wav"), wavFile(tonePcm(8000, 5.0), 8000));
        QVERIFY(!wav.isEmpty());
        QMediaDevices devices; // the device watcher follows the devices while the program runs
        QX_AudioEngine player;
        Tovik_PlayerWidget bar(&player);
        player.setSource(wav);
        player.play();
        QVERIFY(TestEnv::waitUntil([&] { return player.position() > 0; }, 20000));
        // buffered (the output is a pipe): only a flush at the end brings it out
        std::fputs(kMarker, stdout);
        // stands for the libraries' global objects made while the program runs: torn down by exit() unless the
        // program skips that
        static struct Witness
        {
            ~Witness() { std::fputs(kTeardownMarker, stdout); }
        } witness;
        Q_UNUSED(witness);
        QFAIL("ends with one failure on purpose");
    }

    void endsWithItsStatusAndOutput()
    {
        const Ended ended = runChild();
        QCOMPARE(ended.status, QProcess::NormalExit);
        QVERIFY2(!ended.errors.contains("Assertion"), ended.errors.constData());
        QCOMPARE(ended.code, 1);
        QVERIFY2(ended.output.contains(kMarker), ended.output.constData());
        QVERIFY2(ended.output.contains("Totals: "), ended.output.constData());
        // the global objects made while sound was in use are left to the operating system
        QVERIFY2(!ended.output.contains(kTeardownMarker), ended.output.constData());
    }

    void endsCleanlyWhileDevicesChange()
    {
        const QString pactl = QStandardPaths::findExecutable(QStringLiteral("pactl"));
        if (pactl.isEmpty() || QProcess::execute(pactl, {QStringLiteral("info")}) != 0)
            QSKIP("no PulseAudio server to change devices on");
        // the output's volume changes all the time, each change an event for every program that watches the devices
        QProcess churn;
        churn.start(QStringLiteral("bash"),
                    {QStringLiteral("-c"), QStringLiteral("while :; do pactl set-sink-volume @DEFAULT_SINK@ 99%; "
                                                          "pactl set-sink-volume @DEFAULT_SINK@ 100%; done")});
        QVERIFY(churn.waitForStarted());
        for (int run = 0; run < 12; ++run) {
            const Ended ended = runChild();
            QVERIFY2(ended.status == QProcess::NormalExit && ended.code == 1 && ended.output.contains(kMarker),
                     qPrintable(QStringLiteral("run %1: status %2, code %3\n%4")
                                    .arg(run)
                                    .arg(int(ended.status))
                                    .arg(ended.code)
                                    .arg(QString::fromLocal8Bit(ended.errors.right(2000)))));
        }
        churn.kill();
        churn.waitForFinished();
    }
};

QTEST_MAIN(TestAudioExit)
#include "tst_audio_exit.moc"
