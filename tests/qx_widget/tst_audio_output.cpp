// A player's output heard at the sink (ListeningSink: a null sink of the test's own, recorded):
// - seeks are heard from their targets, each at once, on the one stream the player keeps;
// - a file that arrives slower than it plays is heard in long pieces, not in fragments: the output waits, the
//   position held, until a few seconds are there (or the rest of the file), then goes on;
// - the stream a player leaves behind to hold its sink low goes when that sink goes.
#include "qx_widget/qx_audio_engine.h"
#include "support/listening.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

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
        QVERIFY2(error.isEmpty(), qPrintable(error));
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
                left = lumoraSinkInputs();
                return left.isEmpty();
            },
            5000);
        QVERIFY2(gone, qPrintable(QStringLiteral("streams of ours left on: ") + left.join(QStringLiteral(", "))));
        // and a sink made next is in the state its own clients make
        ListeningSink next(SinkState::DefaultRecorder);
        QVERIFY2(next.ok(), qPrintable(next.error()));
    }

private:
    // The sinks (by name) that playback streams of this program play on.
    static QStringList lumoraSinkInputs()
    {
        QProcess pactl;
        pactl.start(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("sink-inputs")});
        if (!pactl.waitForFinished(10000))
            return {QStringLiteral("pactl did not answer")};
        QStringList sinks;
        QString sink;
        const QString pid = QString::number(QCoreApplication::applicationPid());
        for (const QString &raw : QString::fromUtf8(pactl.readAllStandardOutput()).split(QLatin1Char('\n'))) {
            const QString line = raw.trimmed();
            if (line.startsWith(QLatin1String("Sink:")))
                sink = line.mid(5).trimmed();
            else if (line == QStringLiteral("application.process.id = \"%1\"").arg(pid))
                sinks << sink;
        }
        return sinks;
    }

    QTemporaryDir m_dir;
    QString m_pattern;
    QString m_tone;
};

QTEST_MAIN(TestAudioOutput)
#include "tst_audio_output.moc"
