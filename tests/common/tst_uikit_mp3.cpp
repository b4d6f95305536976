// The MP3 encoder: blocks come back in call order, the flush keeps the tail, and the result decodes to the length of
// the input (checked by the MPEG frame headers and by a real decoder).
#include "common/qx_mp3_encoder.h"
#include "tone.h"
#include "support/test_env.h"

#include <QAudioDecoder>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {
struct FrameScan
{
    int frames = 0;
    bool consistent = true; // every frame MPEG-2 layer III, 16 kHz, 32 kbit/s, mono
};

// Walks the MPEG audio frames from the first byte on.
FrameScan scanFrames(const QByteArray &mp3)
{
    FrameScan scan;
    const auto *d = reinterpret_cast<const uchar *>(mp3.constData());
    int pos = 0;
    while (pos + 4 <= mp3.size()) {
        if (d[pos] != 0xFF || (d[pos + 1] & 0xE0) != 0xE0) {
            scan.consistent = false;
            break;
        }
        const int version = (d[pos + 1] >> 3) & 3; // 2 = MPEG-2
        const int layer = (d[pos + 1] >> 1) & 3;   // 1 = layer III
        const int bitrateIndex = d[pos + 2] >> 4;  // MPEG-2 layer III: 4 = 32 kbit/s
        const int rateIndex = (d[pos + 2] >> 2) & 3; // MPEG-2: 2 = 16 kHz
        const int padding = (d[pos + 2] >> 1) & 1;
        const int mode = d[pos + 3] >> 6;          // 3 = mono
        if (version != 2 || layer != 1 || bitrateIndex != 4 || rateIndex != 2 || mode != 3)
            scan.consistent = false;
        const int length = 72 * 32000 / 16000 + padding; // 144 bytes a frame
        if (pos + length > mp3.size())
            break; // a frame cut off at the end
        pos += length;
        ++scan.frames;
    }
    if (pos != mp3.size())
        scan.consistent = false;
    return scan;
}

QByteArray encodeAll(const QByteArray &pcm, int blockSamples, bool flush, QList<int> *order = nullptr)
{
    Mp3Encoder encoder;
    QList<QByteArray> pieces;
    std::vector<QCoro::Task<>> pending;
    int index = 0;
    for (int at = 0; at < pcm.size(); at += blockSamples * 2, ++index) {
        const int i = index;
        pieces << QByteArray();
        // handed over without waiting for the previous block
        pending.push_back(encoder.encode(pcm.mid(at, blockSamples * 2), [&pieces, order, i](QByteArray bytes) {
            pieces[i] = bytes;
            if (order)
                *order << i;
        }));
    }
    for (auto &task : pending)
        runTask(std::move(task));
    QByteArray out;
    for (const auto &piece : pieces)
        out += piece;
    if (flush)
        out += runTask(encoder.flush());
    return out;
}
} // namespace

class TestUikitMp3 : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;

private slots:
    void initTestCase() { TestEnv::init(); }

    void blocksComeBackInOrder()
    {
        QList<int> order;
        encodeAll(tonePcm(16000, 2.0), 1000, false, &order);
        QCOMPARE(order.size(), 32);
        for (int i = 0; i < order.size(); ++i)
            QCOMPARE(order[i], i);
    }

    void flushKeepsTheTail()
    {
        const QByteArray pcm = tonePcm(16000, 1.0);
        const QByteArray withoutFlush = encodeAll(pcm, 1600, false);
        const QByteArray mp3 = encodeAll(pcm, 1600, true);
        const FrameScan open = scanFrames(withoutFlush);
        const FrameScan full = scanFrames(mp3);
        QVERIFY(full.consistent);
        QVERIFY(open.frames > 0); // may end inside a frame that LAME has not finished
        // LAME holds back the last frames until the flush
        QVERIFY2(full.frames > open.frames, qPrintable(QString("%1 vs %2").arg(full.frames).arg(open.frames)));
        // every input sample is in a frame: 576 samples a frame, plus the encoder's delay and padding
        QVERIFY(full.frames * 576 >= 16000);
        QVERIFY(full.frames * 576 <= 16000 + 3 * 576);
        // the same encoder makes a fresh stream after a flush
        Mp3Encoder encoder;
        QByteArray first, second;
        runTask(encoder.encode(pcm, [&](QByteArray b) { first += b; }));
        first += runTask(encoder.flush());
        runTask(encoder.encode(pcm, [&](QByteArray b) { second += b; }));
        second += runTask(encoder.flush());
        QCOMPARE(first, second);
    }

    void emptyAndOddBlocks()
    {
        Mp3Encoder encoder;
        QByteArray got = "x";
        runTask(encoder.encode(QByteArray(), [&](QByteArray b) { got = b; }));
        QVERIFY(got.isEmpty());
        runTask(encoder.encode(QByteArray(3, '\0'), [&](QByteArray) {})); // a stray byte is ignored
        QVERIFY(scanFrames(runTask(encoder.flush())).consistent);
    }

    void decodesToAboutOneSecond()
    {
        const QByteArray mp3 = encodeAll(tonePcm(16000, 1.0), 1600, true);
        const QString path = m_dir.filePath("tone.mp3");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(mp3);
        f.close();
        QAudioDecoder decoder;
        QAudioFormat format;
        format.setSampleRate(16000);
        format.setChannelCount(1);
        format.setSampleFormat(QAudioFormat::Int16);
        decoder.setAudioFormat(format);
        decoder.setSource(QUrl::fromLocalFile(path));
        qint64 decodedUs = 0;
        double peak = 0;
        bool done = false;
        bool failed = false;
        connect(&decoder, &QAudioDecoder::bufferReady, this, [&] {
            const QAudioBuffer buffer = decoder.read();
            decodedUs += buffer.duration();
            if (buffer.format().sampleFormat() == QAudioFormat::Int16) {
                const auto *s = buffer.constData<qint16>();
                for (qsizetype i = 0; i < buffer.sampleCount(); ++i)
                    peak = qMax(peak, qAbs(s[i]) / 32768.0);
            } else if (buffer.format().sampleFormat() == QAudioFormat::Float) {
                const auto *s = buffer.constData<float>();
                for (qsizetype i = 0; i < buffer.sampleCount(); ++i)
                    peak = qMax(peak, double(qAbs(s[i])));
            }
        });
        connect(&decoder, &QAudioDecoder::finished, this, [&] { done = true; });
        connect(&decoder, qOverload<QAudioDecoder::Error>(&QAudioDecoder::error), this, [&] { failed = true; });
        decoder.start();
        QVERIFY(TestEnv::waitUntil([&] { return done || failed; }, 20000));
        QVERIFY2(!failed, qPrintable(decoder.errorString()));
        QVERIFY2(qAbs(decodedUs - 1000000) < 120000, qPrintable(QString::number(decodedUs)));
        QVERIFY2(peak > 0.25 && peak < 0.6, qPrintable(QString::number(peak))); // the 0.4 tone survived
    }
};

QTEST_MAIN(TestUikitMp3)
#include "tst_uikit_mp3.moc"
