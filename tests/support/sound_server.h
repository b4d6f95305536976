#pragma once
// The sound server (PulseAudio) ended and started again, as a user restarting it does (when a headset misbehaves), and
// the streams this program plays there. Header only: the audio stress test's sanitizer build links none of the test
// helpers.
#include <QCoreApplication>
#include <QProcess>
#include <QStringList>
#include <QTest>

#include <vector>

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

// This program's playback streams at the server: each one's sink input and the sink it plays on (by index).
struct OurStream
{
    QString input;
    QString sink;
};
inline std::vector<OurStream> ourStreamList(bool *answered = nullptr)
{
    QProcess p;
    p.start(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("sink-inputs")});
    const bool done = p.waitForFinished(10000);
    if (answered)
        *answered = done;
    std::vector<OurStream> streams;
    if (!done)
        return streams;
    const QString pid = QString::number(QCoreApplication::applicationPid());
    OurStream current;
    for (const QString &raw : QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.startsWith(QLatin1String("Sink Input #")))
            current = OurStream{line.mid(12), QString()};
        else if (line.startsWith(QLatin1String("Sink:")))
            current.sink = line.mid(5).trimmed();
        else if (line == QStringLiteral("application.process.id = \"%1\"").arg(pid))
            streams.push_back(current);
    }
    return streams;
}

// The sinks (by index) that this program's playback streams play on, one entry per stream.
inline QStringList ourStreams()
{
    bool answered = false;
    QStringList sinks;
    for (const OurStream &s : ourStreamList(&answered))
        sinks << s.sink;
    return answered ? sinks : QStringList{QStringLiteral("pactl did not answer")};
}

// The sink inputs (by index) of this program's playback streams.
inline QStringList ourSinkInputs()
{
    QStringList inputs;
    for (const OurStream &s : ourStreamList())
        inputs << s.input;
    return inputs;
}

} // namespace sound_server
