// The audio decoder and engine under stress, with files made by the ffmpeg tool (scripts/install-deps):
// - a file still downloading (written by a thread at a paced rate) with seeks, speed changes and stops at random
//   moments: the decoder comes to the end only after the download is complete, and then at the file's real end,
//   with the exact length;
// - an MPEG-TS file joined from a playlist's segments, arriving slowly: opened from its first packets as MPEG-TS and
//   decoded whole;
// - many short plays made, played and dropped at random moments, and a pause pressed just after the end;
// - players sought, sped up, paused and played at random moments, and dropped at random moments: each keeps one output
//   stream at the sound server through all of it, and a play to the end still ends once, at the end;
// - sinks unloaded at random moments under players that play, pause or are dropped (the stream a dropped player
//   leaves to hold its sink low is then moved or ended by the server): no crash, nothing of ours left on;
// - many players made, pressed, paused, stopped, sought and dropped at random moments, sharing the few idle streams
//   the app keeps (one let go as another stops, while the server still answers it): every press plays, and the
//   streams held stay within the bound;
// - the sound server ended and started again at random moments under players: each plays at its next press.
// The program is built twice: as every test, and with AddressSanitizer from the decoder's and engine's sources alone
// (tst_audio_stress_asan, tests/CMakeLists.txt).
#include "qx_widget/qx_audio_decoder.h"
#include "qx_widget/qx_audio_engine.h"
#include "support/id3_tag.h"
#include "support/sound_server.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace {

// A file made by the ffmpeg tool from a tone (lavfi), or "" (with the reason in *error).
QString makeAudio(const QTemporaryDir &dir, const QString &name, double seconds, const QStringList &codec,
                  QString *error)
{
    const QString path = dir.filePath(name);
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 QStringList{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"),
                             QStringLiteral("lavfi"), QStringLiteral("-i"),
                             QStringLiteral("sine=frequency=330:sample_rate=22050:duration=%1").arg(seconds)} +
                     codec + QStringList{path});
    if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0) {
        *error =
            QStringLiteral("ffmpeg could not make %1: %2").arg(name, QString::fromUtf8(ffmpeg.readAllStandardError()));
        return {};
    }
    return path;
}

// What a decoder told about a file.
struct Told
{
    std::atomic<bool> opened{false};
    std::atomic<qint64> lengthMs{-1};
    std::atomic<int> rate{0};
    std::atomic<int> channels{0};
    std::atomic<bool> failed{false};
    QString error; // set before failed
};

AudioDecoder::Events eventsInto(Told &told)
{
    AudioDecoder::Events events;
    events.opened = [&told](int rate, int channels, qint64 lengthMs, bool exact) {
        told.rate = rate;
        told.channels = channels;
        if (exact)
            told.lengthMs = lengthMs;
        told.opened = true;
    };
    events.lengthKnown = [&told](qint64 ms) { told.lengthMs = ms; };
    events.failed = [&told](const QString &error) {
        told.error = error;
        told.failed = true;
    };
    return events;
}

// Takes what the decoder has (as the output would, faster than it plays); true once it is drained.
bool takeAll(AudioDecoder &decoder)
{
    static thread_local std::vector<qint16> buffer(2 * 8192);
    std::vector<AudioDecoder::Piece> pieces;
    while (decoder.take(buffer.data(), 8192, pieces) > 0)
        pieces.clear();
    return decoder.drained();
}

// The samples a decoder gives from now until it is drained (as many frames as are heard), or -1 past the time.
qint64 framesUntilDrained(AudioDecoder &decoder, const Told &told, int timeoutMs = 20000)
{
    static thread_local std::vector<qint16> buffer(2 * 8192);
    std::vector<AudioDecoder::Piece> pieces;
    qint64 frames = 0;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs && !told.failed) {
        const qint64 n = decoder.take(buffer.data(), 8192, pieces);
        frames += n;
        if (n == 0 && decoder.drained())
            return frames;
        if (n == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return -1;
}

// Writes `bytes` to `path` and decodes that file whole: the frames heard, -1 when it could not be written or the
// decoder did not drain in time; `told` gets what the decoder said.
qint64 framesOfFile(const QString &path, const QByteArray &bytes, Told &told)
{
    {
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
            return -1;
    }
    const std::unique_ptr<AudioDecoder> decoder = AudioDecoder::create(eventsInto(told));
    if (!decoder)
        return -1;
    decoder->start(path);
    return framesUntilDrained(*decoder, told);
}

// The file decoded whole, complete from the start: its length (ms) and the first sample after its end.
std::pair<qint64, qint64> wholeFile(const QString &path)
{
    Told told;
    const std::unique_ptr<AudioDecoder> owned = AudioDecoder::create(eventsInto(told));
    if (!owned)
        return {-1, -1};
    AudioDecoder &decoder = *owned;
    decoder.start(path);
    QElapsedTimer clock;
    clock.start();
    while (!takeAll(decoder) && !told.failed && clock.elapsed() < 20000)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return {told.lengthMs.load(), decoder.endFrame()};
}

// A download writing `bytes` into the file at `path` that a decoder reads as it grows (started here), on a thread of
// its own at a random pace: a first piece of firstMin-firstMax bytes, then pieces of pieceMin-pieceMax bytes every
// waitMin-waitMax ms; the decoder is told of every piece, and of the end.
struct Pace
{
    int firstMin, firstMax, pieceMin, pieceMax, waitMin, waitMax;
};
class Download
{
public:
    Download(const QString &path, const QByteArray &bytes, AudioDecoder &decoder, Pace pace, quint32 seed) : m_out(path)
    {
        QFile::remove(path);
        if (!m_out.open(QIODevice::WriteOnly))
            return;
        decoder.startGrowing(path, 0, bytes.size());
        m_thread = std::thread([&bytes, &decoder, pace, seed, this] {
            QRandomGenerator random(seed);
            qint64 at = 0;
            while (at < bytes.size()) {
                const qint64 n =
                    qMin<qint64>(bytes.size() - at, at == 0 ? random.bounded(pace.firstMin, pace.firstMax)
                                                            : random.bounded(pace.pieceMin, pace.pieceMax));
                m_out.write(bytes.constData() + at, n);
                m_out.flush();
                at += n;
                decoder.arrived(at);
                std::this_thread::sleep_for(std::chrono::milliseconds(random.bounded(pace.waitMin, pace.waitMax)));
            }
            m_done = true;
            decoder.complete();
        });
    }
    ~Download() { join(); }
    Download(const Download &) = delete;
    Download &operator=(const Download &) = delete;

    bool started() const { return m_thread.joinable(); }
    bool done() const { return m_done; }
    void join()
    {
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    QFile m_out;
    std::atomic<bool> m_done{false};
    std::thread m_thread;
};

// The sound server's playback streams (sink inputs) by id.
QStringList sinkInputs()
{
    QProcess pactl;
    pactl.start(QStringLiteral("pactl"),
                {QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sink-inputs")});
    if (!pactl.waitForFinished(10000))
        return {QStringLiteral("pactl did not answer")};
    QStringList ids;
    for (const QString &line : QString::fromUtf8(pactl.readAllStandardOutput()).split(QLatin1Char('\n')))
        if (!line.trimmed().isEmpty())
            ids << line.section(QLatin1Char('\t'), 0, 0);
    return ids;
}

// Runs pactl with `args`; its output, "" when it failed.
QString pactl(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral("pactl"), args);
    if (!p.waitForFinished(10000) || p.exitCode() != 0)
        return {};
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// The stopped players that keep their streams (qx_audio_engine.cpp).
constexpr int kIdleKept = 4;

} // namespace

class TestAudioStress : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QString error;
        // MP3 with an Info header, and without one (its length is then only guessed from the bit rate until the
        // frames are counted); AAC in an ADTS stream; a WAV
        m_growing = {
            makeAudio(m_dir, QStringLiteral("info.mp3"), 30, {QStringLiteral("-b:a"), QStringLiteral("48k")}, &error),
            makeAudio(
                m_dir, QStringLiteral("plain.mp3"), 30,
                {QStringLiteral("-b:a"), QStringLiteral("48k"), QStringLiteral("-write_xing"), QStringLiteral("0")},
                &error),
            makeAudio(m_dir, QStringLiteral("tone.aac"), 30,
                      {QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-b:a"), QStringLiteral("48k")},
                      &error),
        };
        m_short =
            makeAudio(m_dir, QStringLiteral("short.mp3"), 0.4, {QStringLiteral("-b:a"), QStringLiteral("48k")}, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // the MP3 behind a tag with a cover picture larger than FFmpeg's own probe looks into
        QFile info(m_growing[0]);
        QVERIFY(info.open(QIODevice::ReadOnly));
        QFile covered(m_dir.filePath(QStringLiteral("covered.mp3")));
        QVERIFY(covered.open(QIODevice::WriteOnly));
        covered.write(id3v2Tag(1100 * 1000) + info.readAll());
        m_growing << covered.fileName();
    }

    // A download writes the file at a paced rate while the player seeks, changes speed and stops at random moments:
    // the decoder reaches the end only once the whole file is there, and there at the file's real end; the length
    // told is then exact.
    void growingFileEndsOnlyAtItsEnd_data()
    {
        QTest::addColumn<int>("file");
        QTest::newRow("mp3 with an Info header") << 0;
        QTest::newRow("mp3 without one") << 1;
        QTest::newRow("adts aac") << 2;
        // the tag arrives over seconds: the decoder waits for the audio behind it, it does not call it no audio
        QTest::newRow("mp3 behind a cover of 1.1 MB") << 3;
    }
    void growingFileEndsOnlyAtItsEnd()
    {
        QFETCH(int, file);
        const QString source = m_growing[file];
        QFile in(source);
        QVERIFY(in.open(QIODevice::ReadOnly));
        const QByteArray bytes = in.readAll();
        const auto [realMs, realEnd] = wholeFile(source);
        QVERIFY2(realMs > 29000 && realEnd > 0, qPrintable(QStringLiteral("the whole file: %1 ms").arg(realMs)));

        QRandomGenerator random(QRandomGenerator::global()->generate());
        const int rounds = file == 3 ? 8 : 25; // the cover takes a few seconds to arrive
        QStringList faults;
        for (int round = 0; round < rounds; ++round) {
            Told told;
            const std::unique_ptr<AudioDecoder> owned = AudioDecoder::create(eventsInto(told));
            QVERIFY(owned);
            AudioDecoder &decoder = *owned;
            // the download: 1-8 KB every 2-12 ms (the whole file in about a second)
            Download download(m_dir.filePath(QStringLiteral("growing-%1").arg(round)), bytes, decoder,
                              {1024, 8192, 1024, 8192, 2, 12}, random.generate());
            QVERIFY(download.started());
            QElapsedTimer clock;
            clock.start();
            bool endedEarly = false;
            bool drained = false;
            bool done = false;
            bool lastSeek = false;
            while (!done && clock.elapsed() < 30000 && !told.failed) {
                const bool whole = download.done();
                drained = takeAll(decoder);
                // read again after the end was seen: the download may have completed since `whole` was read
                if (drained && !download.done())
                    endedEarly = true;
                if (told.opened && !whole && random.bounded(100) < 4) {
                    // a seek anywhere (often past what has arrived), a speed change or a stop
                    const int rate = told.rate;
                    const double speeds[] = {0.5, 1.0, 1.0, 1.5, 2.0};
                    if (random.bounded(3) < 2)
                        decoder.seek(qint64(random.bounded(realMs)) * rate / 1000, speeds[random.bounded(5)]);
                    else
                        decoder.seek(0, 1.0); // stopped
                } else if (whole && drained) {
                    done = true;
                } else if (whole && !lastSeek) {
                    // once the download is complete: a last seek near the end, played to the end
                    lastSeek = true;
                    decoder.seek(qMax<qint64>(0, realEnd - 2 * told.rate), 1.0);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            download.join();
            if (told.failed)
                faults << QStringLiteral("round %1: the decoder failed").arg(round);
            else if (!done)
                faults << QStringLiteral("round %1: no end within 30 s").arg(round);
            if (endedEarly)
                faults << QStringLiteral("round %1: the end came before the download was complete").arg(round);
            if (done && decoder.endFrame() != realEnd)
                faults << QStringLiteral("round %1: ended at sample %2, the file ends at %3")
                              .arg(round)
                              .arg(decoder.endFrame())
                              .arg(realEnd);
            if (done && told.lengthMs != realMs)
                faults << QStringLiteral("round %1: length %2 ms, the file's is %3 ms")
                              .arg(round)
                              .arg(told.lengthMs.load())
                              .arg(realMs);
        }
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }

    // Files whose rate or channel count changes midway (two pieces of other rates and channels joined): every
    // piece is converted to the output's rate and channels (those told when the file opened), so the samples given
    // last as long as the pieces together (a bare ADTS stream's length counted frame by frame at each one's rate). The
    // same once the stream is opened anew: a seek past what has arrived while the file grows, then a seek back to the
    // start once it is complete.
    void ratesChangingMidway_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("first"); // rate and channels of each piece
        QTest::addColumn<QString>("second");
        for (const char *format : {"adts", "mp3"}) {
            QTest::addRow("%s, stereo 44.1 kHz then mono 22.05 kHz", format) << format << "44100/2"
                                                                             << "22050/1";
            QTest::addRow("%s, mono 22.05 kHz then stereo 44.1 kHz", format) << format << "22050/1"
                                                                             << "44100/2";
        }
    }
    void ratesChangingMidway()
    {
        QFETCH(QString, format);
        QFETCH(QString, first);
        QFETCH(QString, second);
        const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(QRegularExpression("[^a-z0-9]"), "_");
        QString error;
        QStringList pieces;
        for (const QString &piece : {first, second}) {
            const QStringList rateChannels = piece.split(QLatin1Char('/'));
            QStringList codec{QStringLiteral("-ar"), rateChannels[0], QStringLiteral("-ac"), rateChannels[1]};
            if (format == QLatin1String("adts"))
                codec << QStringList{QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-f"),
                                     QStringLiteral("adts")};
            else
                codec << QStringList{QStringLiteral("-c:a"), QStringLiteral("libmp3lame"),
                                     QStringLiteral("-write_xing"), QStringLiteral("0")};
            pieces << makeAudio(m_dir, QStringLiteral("%1-%2.%3").arg(tag).arg(pieces.size()).arg(format), 2.0, codec,
                                &error);
            QVERIFY2(error.isEmpty(), qPrintable(error));
        }
        const qint64 expectedMs = wholeFile(pieces[0]).first + wholeFile(pieces[1]).first;
        QVERIFY(expectedMs > 3900);
        QByteArray joined;
        for (const QString &piece : pieces) {
            QFile in(piece);
            QVERIFY(in.open(QIODevice::ReadOnly));
            joined += in.readAll();
        }
        const QString path = m_dir.filePath(tag + QStringLiteral("-joined.") + format);
        {
            QFile out(path);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(joined);
        }
        const auto heardMs = [](qint64 frames, int rate) {
            return frames < 0 || rate <= 0 ? -1 : frames * 1000 / rate;
        };

        // complete from the start
        {
            Told told;
            const std::unique_ptr<AudioDecoder> decoder = AudioDecoder::create(eventsInto(told));
            QVERIFY(decoder);
            decoder->start(path);
            const qint64 frames = framesUntilDrained(*decoder, told);
            const qint64 ms = heardMs(frames, told.rate);
            QVERIFY2(!told.failed && qAbs(ms - expectedMs) <= 100,
                     qPrintable(QStringLiteral("heard %1 ms of %2 ms %3").arg(ms).arg(expectedMs).arg(told.error)));
        }

        // growing: opened on its first piece (and a little of the second), opened anew by a seek past what has
        // arrived, then complete and played from the start
        const QString growing = m_dir.filePath(tag + QStringLiteral("-growing.") + format);
        QFile out(growing);
        QVERIFY(out.open(QIODevice::WriteOnly));
        const qint64 firstBytes = QFileInfo(pieces[0]).size() + QFileInfo(pieces[1]).size() / 4;
        out.write(joined.left(firstBytes));
        out.flush();
        Told told;
        const std::unique_ptr<AudioDecoder> decoder = AudioDecoder::create(eventsInto(told));
        QVERIFY(decoder);
        decoder->startGrowing(growing, firstBytes, joined.size());
        QVERIFY(QTest::qWaitFor([&] { return told.opened || told.failed; }, 10000));
        QVERIFY2(!told.failed, qPrintable(told.error));
        decoder->seek(qint64(told.rate) * 3, 1.0); // in the second piece, not there yet
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        out.write(joined.mid(firstBytes));
        out.flush();
        decoder->arrived(joined.size());
        decoder->complete();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        decoder->seek(0, 1.0);
        const qint64 frames = framesUntilDrained(*decoder, told);
        const qint64 ms = heardMs(frames, told.rate);
        QVERIFY2(
            !told.failed && qAbs(ms - expectedMs) <= 100,
            qPrintable(
                QStringLiteral("heard %1 ms of %2 ms after opening anew %3").arg(ms).arg(expectedMs).arg(told.error)));
    }

    // A chained Ogg file (two Vorbis or Opus streams one after the other, as joined recordings are, also of two
    // rates): both are heard whole, the length told is the two together (the second one's times start again at 0),
    // and a seek into either chain (or back to the start, as a replay) gives the rest of the file from there.
    void chainedOggHeardWhole_data()
    {
        QTest::addColumn<QString>("codec");
        QTest::addColumn<QString>("first"); // rate and channels of each chain
        QTest::addColumn<QString>("second");
        QTest::newRow("vorbis") << "libvorbis"
                                << "22050/1"
                                << "22050/1";
        QTest::newRow("opus") << "libopus"
                              << "24000/1"
                              << "24000/1";
        QTest::newRow("vorbis, stereo 44.1 kHz then mono 22.05 kHz") << "libvorbis"
                                                                     << "44100/2"
                                                                     << "22050/1";
        QTest::newRow("vorbis, mono 22.05 kHz then stereo 44.1 kHz") << "libvorbis"
                                                                     << "22050/1"
                                                                     << "44100/2";
    }
    void chainedOggHeardWhole()
    {
        QFETCH(QString, codec);
        QFETCH(QString, first);
        QFETCH(QString, second);
        const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(QRegularExpression("[^a-z0-9]"), "_");
        QString error;
        QByteArray joined;
        qint64 expectedMs = 0;
        qint64 firstMs = 0;
        for (const auto &[seconds, format] : {std::pair{2.0, first}, std::pair{3.0, second}}) {
            const QStringList rateChannels = format.split(QLatin1Char('/'));
            const QString piece = makeAudio(m_dir, QStringLiteral("chain-%1-%2.ogg").arg(tag).arg(seconds), seconds,
                                            {QStringLiteral("-ar"), rateChannels[0], QStringLiteral("-ac"),
                                             rateChannels[1], QStringLiteral("-c:a"), codec},
                                            &error);
            QVERIFY2(error.isEmpty(), qPrintable(error));
            expectedMs += wholeFile(piece).first;
            if (firstMs == 0)
                firstMs = expectedMs;
            QFile in(piece);
            QVERIFY(in.open(QIODevice::ReadOnly));
            joined += in.readAll();
        }
        const QString path = m_dir.filePath(QStringLiteral("chained-%1.ogg").arg(tag));
        Told told;
        const qint64 frames = framesOfFile(path, joined, told);
        const qint64 heardMs = frames < 0 || told.rate <= 0 ? -1 : frames * 1000 / told.rate;
        QVERIFY2(!told.failed && qAbs(heardMs - expectedMs) <= 100,
                 qPrintable(QStringLiteral("heard %1 ms of %2 ms %3").arg(heardMs).arg(expectedMs).arg(told.error)));
        QVERIFY2(qAbs(told.lengthMs - expectedMs) <= 100,
                 qPrintable(QStringLiteral("length told %1 ms of %2 ms").arg(told.lengthMs.load()).arg(expectedMs)));

        // seeks: into the second chain, back into the first, to the start
        Told seeking;
        const std::unique_ptr<AudioDecoder> decoder = AudioDecoder::create(eventsInto(seeking));
        QVERIFY(decoder);
        decoder->start(path);
        QVERIFY(QTest::qWaitFor([&] { return seeking.opened || seeking.failed; }, 10000));
        QStringList faults;
        for (const qint64 targetMs : {firstMs + 1000, qint64(500), qint64(0)}) {
            decoder->seek(targetMs * seeking.rate / 1000, 1.0);
            const qint64 rest = framesUntilDrained(*decoder, seeking);
            const qint64 restMs = rest < 0 ? -1 : rest * 1000 / seeking.rate;
            if (qAbs(restMs - (expectedMs - targetMs)) > 100)
                faults << QStringLiteral("from %1 ms: %2 ms heard to the end of %3 ms")
                              .arg(targetMs)
                              .arg(restMs)
                              .arg(expectedMs);
        }
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }

    // A chained Ogg file whose later chain is cut off or damaged keeps the chains that can be measured: its length is
    // theirs, a seek into the first chain plays on from there (it ended the play at once, silent, when one chain
    // could not be measured and all chain data went), and what decodes of the damaged chain follows.
    void damagedLaterChain_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::newRow("cut off in its first audio page") << QStringLiteral("cut early");
        QTest::newRow("cut off mid-way") << QStringLiteral("cut");
        QTest::newRow("cut off in its headers") << QStringLiteral("headers");
        QTest::newRow("bytes overwritten mid-way") << QStringLiteral("overwritten");
    }
    void damagedLaterChain()
    {
        QFETCH(QString, damage);
        QString error;
        const QString first = makeAudio(m_dir, QStringLiteral("whole-3s.ogg"), 3.0,
                                        {QStringLiteral("-ar"), QStringLiteral("44100"), QStringLiteral("-ac"),
                                         QStringLiteral("2"), QStringLiteral("-c:a"), QStringLiteral("libvorbis")},
                                        &error);
        const QString second = makeAudio(m_dir, QStringLiteral("later-4s.ogg"), 4.0,
                                         {QStringLiteral("-c:a"), QStringLiteral("libvorbis")}, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QFile a(first), b(second);
        QVERIFY(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
        QByteArray later = b.readAll();
        if (damage == QLatin1String("cut early")) // its third page (the first of sound) begun, not ended
            later.truncate(later.indexOf("OggS", later.indexOf("OggS", later.indexOf("OggS") + 4) + 4) + 100);
        else if (damage == QLatin1String("cut"))
            later.truncate(later.size() * 6 / 10);
        else if (damage == QLatin1String("headers"))
            later.truncate(200);
        else
            later.replace(later.size() / 2, 600, QByteArray(600, '\x55'));
        const QString path = m_dir.filePath(QStringLiteral("damaged-%1.ogg").arg(QString(damage).replace(' ', '-')));
        Told told;
        const qint64 frames = framesOfFile(path, a.readAll() + later, told);
        QVERIFY2(!told.failed, qPrintable(told.error));
        const qint64 wholeMs = frames < 0 || told.rate <= 0 ? -1 : frames * 1000 / told.rate;
        QStringList faults;
        if (told.lengthMs < 2900)
            faults << QStringLiteral("length told %1 ms: the first chain's 3000 ms are lost").arg(told.lengthMs.load());
        if (wholeMs < 2900)
            faults << QStringLiteral("%1 ms heard from the start").arg(wholeMs);

        Told seeking;
        const std::unique_ptr<AudioDecoder> decoder = AudioDecoder::create(eventsInto(seeking));
        QVERIFY(decoder);
        decoder->start(path);
        QVERIFY(QTest::qWaitFor([&] { return seeking.opened || seeking.failed; }, 10000));
        decoder->seek(qint64(2250) * seeking.rate / 1000, 1.0);
        const qint64 rest = framesUntilDrained(*decoder, seeking);
        const qint64 restMs = rest < 0 ? -1 : rest * 1000 / seeking.rate;
        // the first chain's last 750 ms, and what decodes of the damaged one (as much as from the start)
        if (restMs < 700 || restMs < wholeMs - 2250 - 100)
            faults << QStringLiteral("from 2250 ms: %1 ms heard (%2 ms from the start)").arg(restMs).arg(wholeMs);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }

    // A seek into a steady tone sounds from its target on, also in an MP3 whose frames are a few dozen bytes (VBR at a
    // low rate: a frame's data reach back through the frames before it, and the first 0.2 s after every seek and
    // change of speed came out silent), at normal speed and sped up.
    void mp3SeeksSoundAtOnce_data()
    {
        QTest::addColumn<QStringList>("codec");
        QTest::newRow("CBR 24 kbit/s, 22.05 kHz mono")
            << QStringList{QStringLiteral("-ac"), QStringLiteral("1"), QStringLiteral("-b:a"), QStringLiteral("24k")};
        QTest::newRow("VBR -q:a 7, 22.05 kHz mono")
            << QStringList{QStringLiteral("-ac"), QStringLiteral("1"), QStringLiteral("-q:a"), QStringLiteral("7")};
        QTest::newRow("VBR -q:a 9, 44.1 kHz stereo")
            << QStringList{QStringLiteral("-ar"), QStringLiteral("44100"), QStringLiteral("-ac"), QStringLiteral("2"),
                           QStringLiteral("-q:a"), QStringLiteral("9")};
    }
    void mp3SeeksSoundAtOnce()
    {
        QFETCH(QStringList, codec);
        QString error;
        const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(QRegularExpression("[^a-z0-9]"), "_");
        const QString path = makeAudio(m_dir, QStringLiteral("steady-%1.mp3").arg(tag), 12.0,
                                       codec + QStringList{QStringLiteral("-c:a"), QStringLiteral("libmp3lame")}, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        Told told;
        const std::unique_ptr<AudioDecoder> decoder = AudioDecoder::create(eventsInto(told));
        QVERIFY(decoder);
        decoder->start(path);
        QVERIFY(QTest::qWaitFor([&] { return told.opened || told.failed; }, 10000));
        QVERIFY2(!told.failed, qPrintable(told.error));
        QStringList faults;
        std::vector<qint16> buffer(2 * 1024);
        for (const double seconds : {2.0, 3.37, 5.11, 7.9, 4.2}) {
            for (const double speed : {1.0, 1.5}) {
                decoder->seek(qint64(seconds * told.rate), speed);
                // the first sample louder than a whisper, in the first half second decoded after the seek
                qint64 taken = 0;
                qint64 sound = -1;
                QElapsedTimer clock;
                clock.start();
                std::vector<AudioDecoder::Piece> pieces;
                while (taken < told.rate / 2 && sound < 0 && clock.elapsed() < 10000) {
                    const qint64 n = decoder->take(buffer.data(), 1024, pieces);
                    for (qint64 i = 0; i < n * told.channels && sound < 0; ++i)
                        if (qAbs(buffer[size_t(i)]) > 500)
                            sound = taken + i / told.channels;
                    taken += n;
                    if (n == 0)
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
                const qint64 silentMs = sound < 0 ? -1 : sound * 1000 / told.rate;
                if (sound < 0 || silentMs > 20)
                    faults << QStringLiteral("seek to %1 s at %2x: %3")
                                  .arg(seconds)
                                  .arg(speed)
                                  .arg(sound < 0 ? QStringLiteral("no sound in the first half second")
                                                 : QStringLiteral("silent for its first %1 ms").arg(silentMs));
            }
        }
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }

    // Tiny files: a Vorbis file of 50 ms is 50 ms long at every rate (at 8 kHz it was told as 536,870,962 ms, the
    // Ogg demuxer's last packet ending before the one before it), and a file of 3,000 such chains is 150 s long
    // (opening it is bench_audio's to time).
    void tinyVorbisFiles_data()
    {
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("chains");
        for (const int rate : {8000, 22050, 44100, 48000})
            QTest::newRow(qPrintable(QStringLiteral("50 ms at %1 Hz").arg(rate))) << rate << 1;
        QTest::newRow("3,000 chains of 50 ms at 8 kHz") << 8000 << 3000;
    }
    void tinyVorbisFiles()
    {
        QFETCH(int, rate);
        QFETCH(int, chains);
        QString error;
        const QString one = makeAudio(m_dir, QStringLiteral("tiny-%1.ogg").arg(rate), 0.05,
                                      {QStringLiteral("-ar"), QString::number(rate), QStringLiteral("-c:a"),
                                       QStringLiteral("libvorbis")},
                                      &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QFile in(one);
        QVERIFY(in.open(QIODevice::ReadOnly));
        const QByteArray bytes = in.readAll().repeated(chains);
        Told told;
        const qint64 frames =
            framesOfFile(m_dir.filePath(QStringLiteral("tiny-%1-%2.ogg").arg(rate).arg(chains)), bytes, told);
        QVERIFY2(!told.failed && frames > 0, qPrintable(told.error));
        const qint64 expectedMs = 50 * qint64(chains);
        QVERIFY2(qAbs(told.lengthMs - expectedMs) <= qMax<qint64>(5, expectedMs / 50),
                 qPrintable(QStringLiteral("length told %1 ms of %2 ms").arg(told.lengthMs.load()).arg(expectedMs)));
    }

    // An HLS playlist's MPEG-TS segments joined into one file as the cache does, arriving slowly in pieces of a few
    // hundred bytes (a little faster than it plays): the decoder opens it from its first packets, whatever FFmpeg
    // guesses of the raw frames inside them (a second of silence makes many small AAC frames in one packet, which look
    // like a bare ADTS stream), and gives every sample of it once, ending only at its end.
    void transportStreamArrivingSlowly()
    {
        QTemporaryDir segments;
        QVERIFY(segments.isValid());
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"), {QStringLiteral("-v"),
                                                QStringLiteral("error"),
                                                QStringLiteral("-f"),
                                                QStringLiteral("lavfi"),
                                                QStringLiteral("-i"),
                                                QStringLiteral("sine=frequency=330:sample_rate=22050:duration=4"),
                                                QStringLiteral("-af"),
                                                QStringLiteral("volume=enable='lt(t,1)':volume=0"),
                                                QStringLiteral("-c:a"),
                                                QStringLiteral("aac"),
                                                QStringLiteral("-b:a"),
                                                QStringLiteral("48k"),
                                                QStringLiteral("-f"),
                                                QStringLiteral("hls"),
                                                QStringLiteral("-hls_time"),
                                                QStringLiteral("2"),
                                                QStringLiteral("-hls_playlist_type"),
                                                QStringLiteral("vod"),
                                                QStringLiteral("-hls_segment_filename"),
                                                segments.filePath(QStringLiteral("part-%d.ts")),
                                                segments.filePath(QStringLiteral("list.m3u8"))});
        QVERIFY(ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0);
        QByteArray bytes;
        for (int i = 0; QFile::exists(segments.filePath(QStringLiteral("part-%1.ts").arg(i))); ++i) {
            QFile part(segments.filePath(QStringLiteral("part-%1.ts").arg(i)));
            QVERIFY(part.open(QIODevice::ReadOnly));
            bytes += part.readAll();
        }
        const QString whole = m_dir.filePath(QStringLiteral("joined.ts"));
        Told wholeTold;
        const qint64 realFrames = framesOfFile(whole, bytes, wholeTold);
        QVERIFY2(realFrames > 3 * 22050, qPrintable(wholeTold.error));

        QRandomGenerator random(QRandomGenerator::global()->generate());
        QStringList faults;
        // many rounds: FFmpeg's guess goes wrong for some first pieces only (about one in five of this file's)
        for (int round = 0; round < 16; ++round) {
            Told told;
            const std::unique_ptr<AudioDecoder> owned = AudioDecoder::create(eventsInto(told));
            QVERIFY(owned);
            // the line: the first piece 400-1600 bytes (what the probe sees), then 100-600 bytes every 20-40 ms
            Download download(m_dir.filePath(QStringLiteral("arriving-%1.ts").arg(round)), bytes, *owned,
                              {400, 1600, 100, 600, 20, 40}, random.generate());
            QVERIFY(download.started());
            const qint64 frames = framesUntilDrained(*owned, told, 30000);
            const bool endedEarly = frames >= 0 && !download.done(); // read after the end was seen
            download.join();
            if (told.failed)
                faults << QStringLiteral("round %1: %2").arg(round).arg(told.error);
            else if (endedEarly)
                faults << QStringLiteral("round %1: the end came before the download was complete").arg(round);
            else if (frames != realFrames)
                faults << QStringLiteral("round %1: %2 samples of %3 (-1: no end within 30 s)")
                              .arg(round)
                              .arg(frames)
                              .arg(realFrames);
        }
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }

    // Short plays made, played and dropped, many times: each played to its end completes (once), one dropped
    // while it plays goes quietly, and nothing is touched after it is gone (the sanitizer build sees to that).
    void manyShortPlays()
    {
        if (!QX_AudioEngine::hasOutputDevice())
            QSKIP("no audio output (run inside scripts/with-session-services)");
        QRandomGenerator random(QRandomGenerator::global()->generate());
        int completed = 0;
        int dropped = 0;
        for (int round = 0; round < 120; ++round) {
            auto engine = std::make_unique<QX_AudioEngine>();
            QSignalSpy completions(engine.get(), &QX_AudioEngine::playbackCompleted);
            QSignalSpy errors(engine.get(), &QX_AudioEngine::errorOccurred);
            engine->setSource(m_short);
            engine->play(); // before it is ready: it plays once it is
            const bool drop = random.bounded(4) == 0;
            if (drop) {
                QTest::qWait(random.bounded(600));
                engine.reset();
                ++dropped;
                continue;
            }
            if (random.bounded(3) == 0)
                engine->setPlaybackRate(1.5);
            QVERIFY2(QTest::qWaitFor([&] { return completions.count() > 0 || errors.count() > 0; }, 10000),
                     qPrintable(QStringLiteral("round %1: no end").arg(round)));
            if (!errors.isEmpty())
                QFAIL(qPrintable(QStringLiteral("round %1: %2").arg(round).arg(errors.first().first().toString())));
            QCOMPARE(engine->state(), QX_AudioEngine::State::Stopped);
            QCOMPARE(engine->position(), 0);
            QTest::qWait(random.bounded(60));
            QCOMPARE(completions.count(), 1);
            ++completed;
        }
        QVERIFY(completed > 60 && dropped > 10);
    }

    // Pause pressed after the sound ended but before the player's tick told it: the play completed, and the player
    // stands stopped at the start, not paused.
    void pauseJustAfterTheEnd()
    {
        if (!QX_AudioEngine::hasOutputDevice())
            QSKIP("no audio output (run inside scripts/with-session-services)");
        QX_AudioEngine engine;
        QSignalSpy completions(&engine, &QX_AudioEngine::playbackCompleted);
        engine.setSource(m_short);
        QVERIFY(QTest::qWaitFor([&] { return engine.isReady(); }, 10000));
        engine.play();
        QVERIFY(QTest::qWaitFor([&] { return engine.position() > 0; }, 10000));
        QCOMPARE(engine.state(), QX_AudioEngine::State::Playing);
        // the rest of the file (0.4 s) and the output's buffer and tail played out, with no event handled meanwhile
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        engine.pause();
        QCOMPARE(completions.count(), 1);
        QCOMPARE(engine.state(), QX_AudioEngine::State::Stopped);
        QCOMPARE(engine.position(), 0);
    }

    // Seeks, speed changes, pauses and plays at random moments (and a drop of the player at a random moment in some
    // rounds): the player keeps the one stream it opened when the file was ready (the same sink input at the server
    // before and after), the position stays within the file, no error comes, and a last play from near the end
    // completes once and stands stopped at the start. The sanitizer build sees to what the sound server's late
    // callbacks touch.
    void seeksSpeedsPausesAndDrops()
    {
        if (!QX_AudioEngine::hasOutputDevice())
            QSKIP("no audio output (run inside scripts/with-session-services)");
        QRandomGenerator random(QRandomGenerator::global()->generate());
        const double speeds[] = {0.5, 1.0, 1.5, 2.0, 3.0};
        QStringList faults;
        QStringList lastRound; // the stream the last round's player had (kept to hold the sink once it went)
        for (int round = 0; round < 30 && faults.isEmpty(); ++round) {
            auto engine = std::make_unique<QX_AudioEngine>();
            QSignalSpy completions(engine.get(), &QX_AudioEngine::playbackCompleted);
            QSignalSpy errors(engine.get(), &QX_AudioEngine::errorOccurred);
            engine->setSource(m_growing[round % 3]);
            if (!QTest::qWaitFor([&] { return engine->isReady() && engine->duration() > 0; }, 10000)) {
                faults << QStringLiteral("round %1: not ready").arg(round);
                break;
            }
            const qint64 duration = engine->duration();
            // the stream opens on the output's thread after the player is ready; once it is up, the one the last
            // round's player left to hold the sink goes
            QStringList before;
            (void)QTest::qWaitFor(
                [&] {
                    before = sinkInputs();
                    return before.size() == 1 && before != lastRound;
                },
                3000);
            const bool drop = random.bounded(4) == 0;
            const int actions = int(random.bounded(10, 40));
            engine->play();
            for (int a = 0; a < actions; ++a) {
                QTest::qWait(int(random.bounded(120)));
                switch (random.bounded(5)) {
                case 0:
                case 1:
                    engine->setPosition(qint64(random.bounded(int(duration))));
                    break;
                case 2:
                    engine->setPlaybackRate(speeds[random.bounded(5)]);
                    break;
                case 3:
                    engine->pause();
                    break;
                default:
                    engine->play();
                    break;
                }
                if (engine->position() < 0 || engine->position() > duration)
                    faults << QStringLiteral("round %1: position %2 of %3 ms")
                                  .arg(round)
                                  .arg(engine->position())
                                  .arg(duration);
                if (drop && random.bounded(actions) == 0)
                    break;
            }
            if (!errors.isEmpty())
                faults << QStringLiteral("round %1: %2").arg(round).arg(errors.first().first().toString());
            const QStringList after = sinkInputs();
            lastRound = after;
            if (before.size() != 1 || after != before)
                faults << QStringLiteral("round %1: streams at the server %2 when ready, %3 after the seeks")
                              .arg(round)
                              .arg(before.join(QLatin1Char(',')), after.join(QLatin1Char(',')));
            if (drop) {
                engine.reset(); // while it plays or not
                continue;
            }
            engine->setPlaybackRate(1.0);
            completions.clear(); // a seek near the end may have played to it meanwhile
            engine->setPosition(duration - 400);
            engine->play();
            if (!QTest::qWaitFor([&] { return completions.count() > 0 || errors.count() > 0; }, 10000))
                faults << QStringLiteral("round %1: no end after a play from near the end").arg(round);
            QTest::qWait(int(random.bounded(60)));
            if (completions.count() != 1 || engine->state() != QX_AudioEngine::State::Stopped ||
                engine->position() != 0)
                faults << QStringLiteral("round %1: %2 ends, then state %3 at %4 ms")
                              .arg(round)
                              .arg(completions.count())
                              .arg(int(engine->state()))
                              .arg(engine->position());
        }
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }

    // A sink goes away (unloaded, as an unplugged device does) at a random moment: while its player plays, while it
    // stands paused, or after the player went and left its stream to hold the sink low. The server moves the streams
    // on it to another sink or ends them; a player's stream that is moved plays on there, the one left behind goes.
    // Run under AddressSanitizer too: the server's answers about a stream that goes race with its release.
    void sinksGoingAwayUnderPlayers()
    {
        if (!QX_AudioEngine::hasOutputDevice())
            QSKIP("no audio output (run inside scripts/with-session-services)");
        QRandomGenerator random(QRandomGenerator::global()->generate());
        const QString pid = QString::number(QCoreApplication::applicationPid());
        QStringList faults;
        for (int round = 0; round < 16 && faults.isEmpty(); ++round) {
            const QString name = QStringLiteral("stress_gone_%1_%2").arg(pid).arg(round);
            const QString module = pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                                          QStringLiteral("sink_name=") + name});
            QVERIFY2(!module.isEmpty(), "pactl cannot load a null sink");
            const bool listed = QTest::qWaitFor([&] { return QX_AudioEngine::outputDevices().contains(name); }, 10000);
            QVERIFY2(listed, qPrintable(QStringLiteral("Qt does not list ") + name));
            qputenv("LUMORA_AUDIO_OUTPUT", name.toUtf8());
            auto engine = std::make_unique<QX_AudioEngine>();
            engine->setSource(m_growing[round % 3]);
            if (!QTest::qWaitFor([&] { return engine->isReady(); }, 10000)) {
                faults << QStringLiteral("round %1: not ready").arg(round);
                break;
            }
            engine->play();
            QTest::qWait(int(random.bounded(50, 400)));
            const int when = int(random.bounded(3)); // 0: while it plays, 1: paused, 2: after the player went
            if (when == 1)
                engine->pause();
            if (when == 2)
                engine.reset();
            QTest::qWait(int(random.bounded(30)));
            pactl({QStringLiteral("unload-module"), module});
            QTest::qWait(int(random.bounded(200)));
            if (engine) {
                // it goes on where the server put it, or says the output stopped; it answers either way
                engine->setPosition(1000);
                engine->play();
                QTest::qWait(int(random.bounded(100)));
                engine.reset();
            }
        }
        qunsetenv("LUMORA_AUDIO_OUTPUT");
        // nothing of ours plays on where the server moved it
        QStringList left;
        const bool gone = QTest::qWaitFor(
            [&] {
                left = sound_server::ourStreams();
                return left.isEmpty();
            },
            5000);
        if (!gone)
            faults << QStringLiteral("streams of ours left on sinks ") + left.join(QStringLiteral(", "));
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }

    // Players made, pressed, paused, stopped, sought and dropped at random moments (the GUI thread's) while the sound
    // server's thread answers their streams: no press fails, the streams held stay within the idle ones kept and
    // those of the players that play or stand paused, and a press on every player left plays it. The stopped ones
    // share the idle streams: as one stops, the one stopped longest lets its stream go, which the server may be
    // answering just then (the sanitizer build sees to what that touches).
    void playersComeAndGoOnFewStreams()
    {
        if (!QX_AudioEngine::hasOutputDevice())
            QSKIP("no audio output (run inside scripts/with-session-services)");
        QRandomGenerator random(QRandomGenerator::global()->generate());
        std::vector<std::unique_ptr<QX_AudioEngine>> players;
        QStringList faults;
        int errors = 0;
        const auto make = [&] {
            players.push_back(std::make_unique<QX_AudioEngine>());
            QObject::connect(players.back().get(), &QX_AudioEngine::errorOccurred, players.back().get(),
                             [&](const QString &error) {
                                 if (++errors < 5)
                                     faults << error;
                             });
            players.back()->setSource(m_growing[random.bounded(3)]);
        };
        for (int step = 0; step < 600 && errors == 0; ++step) {
            const int action = int(random.bounded(12));
            if (players.size() < 6 || (action == 0 && players.size() < 24)) {
                make();
            } else if (action == 1) {
                players.erase(players.begin() + random.bounded(int(players.size()))); // whatever it does
            } else {
                QX_AudioEngine &p = *players[size_t(random.bounded(int(players.size())))];
                switch (action % 4) {
                case 0:
                    p.play();
                    break;
                case 1:
                    p.pause();
                    break;
                case 2:
                    p.stop();
                    break;
                default:
                    p.setPosition(random.bounded(20000));
                    break;
                }
            }
            QTest::qWait(int(random.bounded(25)));
            if (step % 25 == 0) {
                const int holding = int(std::count_if(players.begin(), players.end(), [](const auto &p) {
                    return p->state() != QX_AudioEngine::State::Stopped;
                }));
                QTest::qWait(50); // the server's word on streams just closed
                const int held = int(sound_server::ourStreams().size());
                // the idle ones, the players that play or stand paused, and the one a player that went leaves
                if (held > kIdleKept + holding + 1)
                    faults << QStringLiteral("step %1: %2 streams for %3 players, %4 playing or paused")
                                  .arg(step)
                                  .arg(held)
                                  .arg(players.size())
                                  .arg(holding);
            }
        }
        // a press on each player left plays it
        for (size_t i = 0; i < players.size() && errors == 0; ++i) {
            QX_AudioEngine &p = *players[i];
            if (!QTest::qWaitFor([&] { return p.isReady(); }, 10000)) {
                faults << QStringLiteral("player %1 not ready").arg(i);
                continue;
            }
            p.stop();
            p.play();
            if (!QTest::qWaitFor([&] { return p.position() > 100 || errors > 0; }, 10000))
                faults << QStringLiteral("player %1: nothing played at its press").arg(i);
            p.stop();
        }
        players.clear();
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
        // all gone: at most the stream that holds the sink low is left
        QVERIFY(QTest::qWaitFor([] { return sound_server::ourStreams().size() <= 1; }, 5000));
    }

    // The sound server ended at a random moment under players that play, stand paused, stand ready or were just
    // dropped, and started again: no crash, and each player left plays at its next press on the new server.
    void soundServerRestartsUnderPlayers()
    {
        if (!QX_AudioEngine::hasOutputDevice())
            QSKIP("no audio output (run inside scripts/with-session-services)");
        QRandomGenerator random(QRandomGenerator::global()->generate());
        QStringList faults;
        for (int round = 0; round < 6 && faults.isEmpty(); ++round) {
            std::vector<std::unique_ptr<QX_AudioEngine>> players;
            for (int i = 0; i < 5; ++i) {
                players.push_back(std::make_unique<QX_AudioEngine>());
                players.back()->setSource(m_growing[i % 3]);
            }
            QVERIFY(QTest::qWaitFor(
                [&] { return std::all_of(players.begin(), players.end(), [](auto &p) { return p->isReady(); }); },
                10000));
            for (auto &p : players)
                if (random.bounded(3) > 0)
                    p->play();
            QTest::qWait(int(random.bounded(400)));
            for (auto &p : players)
                if (random.bounded(3) == 0)
                    p->pause();
            if (random.bounded(2) == 0)
                players.pop_back(); // its stream left to hold the sink
            QTest::qWait(int(random.bounded(50)));
            QVERIFY2(sound_server::stop(), "the sound server did not end");
            // presses while no server answers (each fails, told apart from a file's failure), and a player made
            QTest::qWait(int(random.bounded(200)));
            for (auto &p : players)
                if (random.bounded(2) == 0)
                    p->play();
            players.push_back(std::make_unique<QX_AudioEngine>());
            players.back()->setSource(m_growing[round % 3]);
            QTest::qWait(int(random.bounded(200)));
            QVERIFY2(sound_server::start(), "the sound server did not start again");
            QTest::qWait(int(random.bounded(600))); // the server watch may be opening the players' streams again
            for (size_t i = 0; i < players.size(); ++i) {
                QX_AudioEngine &p = *players[i];
                if (!QTest::qWaitFor([&] { return p.isReady(); }, 10000)) {
                    faults << QStringLiteral("round %1, player %2: never ready").arg(round).arg(i);
                    continue;
                }
                p.pause(); // a press of the downtime may still wait for its output
                QSignalSpy errors(&p, &QX_AudioEngine::errorOccurred);
                QSignalSpy unavailable(&p, &QX_AudioEngine::outputUnavailable);
                const qint64 from = p.position();
                p.play();
                if (!QTest::qWaitFor([&] { return p.position() > from + 100 || !errors.isEmpty() ||
                                                  !unavailable.isEmpty(); },
                                     10000) ||
                    !errors.isEmpty() || !unavailable.isEmpty())
                    faults << QStringLiteral("round %1, player %2: %3")
                                  .arg(round)
                                  .arg(i)
                                  .arg(!errors.isEmpty()        ? errors.first().first().toString()
                                       : !unavailable.isEmpty() ? unavailable.first().at(1).toString()
                                                                : QStringLiteral("nothing played at its press"));
            }
        }
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }

private:
    QTemporaryDir m_dir;
    QStringList m_growing;
    QString m_short;
};

QTEST_GUILESS_MAIN(TestAudioStress)
#include "tst_audio_stress.moc"
