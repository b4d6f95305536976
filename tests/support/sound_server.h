#pragma once
// The sound server (PulseAudio) ended and started again, as a user restarting it does (when a headset misbehaves), and
// the streams this program plays there. Header only: the audio stress test's sanitizer build links none of the test
// helpers.
#include <QCoreApplication>
#include <QProcess>
#include <QStringList>
#include <QTest>

namespace sound_server {

// Runs pactl with `args`: whether it answered.
inline bool pactl(const QStringList &args)
{
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    p.start(QStringLiteral("pactl"), args);
    return p.waitForFinished(20000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

inline bool runPulseaudio(const QStringList &args)
{
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
    p.start(QStringLiteral("pulseaudio"), args);
    return p.waitForFinished(20000); // the daemon's first process returns once the server runs
}

// Ended as `pulseaudio --kill` ends it: true once it no longer answers. Its sinks go with it (a test's sink made before
// is gone, and its module's number may be another's on the next server).
inline bool stop()
{
    runPulseaudio({QStringLiteral("--kill")});
    return QTest::qWaitFor([] { return !pactl({QStringLiteral("info")}); }, 20000);
}

// Started again as scripts/with-session-services starts it (PULSE_RUNTIME_PATH is the environment's, the 16 kHz mono
// null source the default microphone): true once it answers.
inline bool start()
{
    runPulseaudio({QStringLiteral("-D"), QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--log-target=stderr")});
    if (!QTest::qWaitFor([] { return pactl({QStringLiteral("info")}); }, 20000))
        return false;
    pactl({QStringLiteral("load-module"), QStringLiteral("module-null-source"), QStringLiteral("source_name=nullsrc"),
           QStringLiteral("rate=16000"), QStringLiteral("channels=1")});
    pactl({QStringLiteral("set-default-source"), QStringLiteral("nullsrc")});
    return true;
}

// The sinks (by index) that this program's playback streams play on, one entry per stream.
inline QStringList ourStreams()
{
    QProcess p;
    p.start(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("sink-inputs")});
    if (!p.waitForFinished(10000))
        return {QStringLiteral("pactl did not answer")};
    const QString pid = QString::number(QCoreApplication::applicationPid());
    QStringList sinks;
    QString sink;
    for (const QString &raw : QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.startsWith(QLatin1String("Sink:")))
            sink = line.mid(5).trimmed();
        else if (line == QStringLiteral("application.process.id = \"%1\"").arg(pid))
            sinks << sink;
    }
    return sinks;
}

} // namespace sound_server
