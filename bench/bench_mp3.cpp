// MP3 encoding of 60 s of 16 kHz mono PCM with Mp3Encoder (in 100-ms blocks, as the recorder delivers them, then the
// flush), beside Debian's `lame` command-line encoder on the same PCM in the same run (raw input, mono, 32 kbit/s).
// Prints both times and the ratio; the goal is a ratio within 1.2.
#include "common/qx_mp3_encoder.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdio>

namespace {
// Times two ways of encoding the same synthetic minute of PCM: in process through Mp3Encoder, and
// through an external lame process that reads it from a temporary file. Both benchmarks take their
// input from one shared buffer, built on first use. Each leaves its mean wall time in a global,
// which main reads once the benchmarks have run, so a ratio appears only when both got to their
// end.
const QByteArray &pcm60s()
{
    static const QByteArray pcm = [] {
        const int rate = 16000;
        const int n = rate * 60;
        // 960,000 samples of two bytes, 1,920,000 bytes; left uninitialized because the loop
        // writes every sample.
        QByteArray out(n * 2, Qt::Uninitialized);
        auto *s = reinterpret_cast<qint16 *>(out.data());
        // speech-like: a few tones with a slow envelope
        for (int i = 0; i < n; ++i) {
            const double t = double(i) / rate;
            // The envelope swings between 0 and 1 and the tone amplitudes add up to 0.5, so a
            // sample stays within about 16,384 either way and cannot overflow 16 bits.
            const double env = 0.5 + 0.5 * std::sin(2 * M_PI * 0.7 * t);
            const double v = env * (0.3 * std::sin(2 * M_PI * 220 * t) + 0.15 * std::sin(2 * M_PI * 660 * t) +
                                    0.05 * std::sin(2 * M_PI * 1800 * t));
            s[i] = qint16(std::lround(v * 32767));
        }
        return out;
    }();
    return pcm;
}

// Mean seconds per iteration; 0 means the benchmark did not run to its end.
double g_encoderSeconds = 0;
double g_lameSeconds = 0;

QByteArray encodeWithMp3Encoder()
{
    const QByteArray &pcm = pcm60s();
    Mp3Encoder encoder;
    QByteArray mp3;
    // 1,600 samples of two bytes are 100 ms at 16 kHz, so the minute splits into exactly 600
    // blocks.
    const int block = 1600 * 2;
    std::vector<QCoro::Task<>> pending;
    for (qsizetype at = 0; at < pcm.size(); at += block)
        pending.push_back(encoder.encode(pcm.mid(at, block), [&mp3](QByteArray b) { mp3 += b; }));
    // The callbacks write to the local mp3 by reference, so every task must finish before this
    // function returns, and before the flush adds the tail.
    for (auto &t : pending)
        QCoro::waitFor(std::move(t));
    mp3 += QCoro::waitFor(encoder.flush());
    return mp3;
}
} // namespace

static void BM_Mp3Encoder60s(benchmark::State &state)
{
    qint64 bytes = 0;
    QElapsedTimer clock;
    double total = 0;
    for (auto _ : state) {
        clock.start();
        bytes = encodeWithMp3Encoder().size();
        total += clock.nsecsElapsed() / 1e9;
    }
    g_encoderSeconds = total / double(state.iterations());
    state.counters["mp3_bytes"] = double(bytes);
}
BENCHMARK(BM_Mp3Encoder60s)->Unit(benchmark::kMillisecond)->Iterations(5);

static void BM_LameCommandLine60s(benchmark::State &state)
{
    const QString lame = QStandardPaths::findExecutable(QStringLiteral("lame"));
    if (lame.isEmpty()) {
        state.SkipWithError("the lame command-line encoder is not installed (Debian package lame)");
        return;
    }
    QTemporaryDir dir;
    const QString in = dir.filePath(QStringLiteral("in.raw"));
    const QString out = dir.filePath(QStringLiteral("out.mp3"));
    QFile f(in);
    if (!f.open(QIODevice::WriteOnly)) {
        state.SkipWithError("cannot write the PCM file");
        return;
    }
    f.write(pcm60s());
    f.close();
    // Raw PCM has no header: rate, width, sign and channel count must match what pcm60s makes.
    const QStringList args{QStringLiteral("--quiet"), QStringLiteral("-r"), QStringLiteral("-s"), QStringLiteral("16"),
                           QStringLiteral("--bitwidth"), QStringLiteral("16"), QStringLiteral("--signed"),
                           QStringLiteral("--little-endian"), QStringLiteral("-m"), QStringLiteral("m"),
                           QStringLiteral("-b"), QStringLiteral("32"), in, out};
    QElapsedTimer clock;
    double total = 0;
    for (auto _ : state) {
        // Started before the process, so its launch and file access count too.
        clock.start();
        QProcess p;
        p.start(lame, args);
        // Also false if lame cannot start or takes over two minutes.
        if (!p.waitForFinished(120000) || p.exitCode() != 0) {
            state.SkipWithError("lame failed");
            return;
        }
        total += clock.nsecsElapsed() / 1e9;
    }
    g_lameSeconds = total / double(state.iterations());
    state.counters["mp3_bytes"] = double(QFileInfo(out).size());
}
BENCHMARK(BM_LameCommandLine60s)->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char **argv)
{
    // QCoro::waitFor and QProcess need an application object.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // Builds the PCM now, so that the first timed iteration does not pay for it.
    pcm60s();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_encoderSeconds > 0 && g_lameSeconds > 0)
        std::printf("Mp3Encoder %.1f ms, lame command line %.1f ms, ratio %.2f (goal: at most 1.20)\n",
                    g_encoderSeconds * 1000, g_lameSeconds * 1000, g_encoderSeconds / g_lameSeconds);
    else
        std::printf("Mp3Encoder %.1f ms; the lame command line did not run\n", g_encoderSeconds * 1000);
    return 0;
}
