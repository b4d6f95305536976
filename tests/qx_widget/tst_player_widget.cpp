// The transport bar and the URL player on the app's own player (QX_AudioEngine), with generated WAV and MP3 files.
// What the player plays is listened to at a null sink of the test's own (support/listening.h): a play to the end,
// the speeds (tempo changed, pitch kept) and a file still being written.
#include "audio_formats.h"
#include "client/qx_network_cache.h"
#include "common/qx_mp3_encoder.h"
#include "qx_widget/qx_audio_engine.h"
#include "qx_widget/qx_audio_player.h"
#include "qx_widget/qx_player_time.h"
#include "qx_widget/qx_player_widget.h"
#include "support/id3_tag.h"
#include "support/listening.h"
#include "support/standin_fixture.h"
#include "support/test_env.h"
#include "tone.h"

#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QSignalSpy>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <cmath>

namespace {
QByteArray mp3Of(const QByteArray &pcm16k)
{
    Mp3Encoder encoder;
    QByteArray mp3;
    runTask(encoder.encode(pcm16k, [&](QByteArray b) { mp3 += b; }));
    mp3 += runTask(encoder.flush());
    return mp3;
}

// ID3 tags one after another, `total` bytes of them at least.
QByteArray endlessTags(qsizetype total)
{
    QByteArray out;
    while (out.size() < total)
        out += id3v2Tag(64 * 1024);
    return out;
}

// 440 Hz beats of uneven lengths and pauses, 4 s in all (3.5 s from the first beat's start to the last one's end):
// a rhythm a listener places without doubt.
QByteArray beats()
{
    const double pattern[][2] = {{0.3, 0.4}, {0.6, 0.2}, {0.2, 0.6}, {0.5, 0.3}, {0.4, 0.5}};
    QByteArray pcm;
    for (const auto &[on, off] : pattern)
        pcm += tonePcm(16000, on, 440.0, 0.5) + QByteArray(qsizetype(16000 * off) * 2, '\0');
    return pcm;
}

// The pitch of the loud part of a recording, in Hz: rising crossings (from below -1000 to above 1000, so that the
// codec's noise near zero counts nothing) over the time of its loud 10-ms windows.
double pitchOf(const std::vector<qint16> &samples)
{
    qint64 crossings = 0, loudWindows = 0;
    bool low = false;
    for (size_t w = 0; (w + 1) * 160 < samples.size(); ++w) {
        double sum = 0;
        for (size_t i = w * 160; i < (w + 1) * 160; ++i)
            sum += double(samples[i]) * samples[i];
        const bool loud = std::sqrt(sum / 160) >= 3000;
        loudWindows += loud;
        for (size_t i = w * 160; i < (w + 1) * 160; ++i) {
            if (samples[i] < -1000) {
                low = true;
            } else if (samples[i] > 1000 && low) {
                low = false;
                crossings += loud;
            }
        }
    }
    return loudWindows > 0 ? double(crossings) / (double(loudWindows) * 0.01) : 0.0;
}

// The longest silence (10-ms windows quieter than a steady tone is) in [fromMs, toMs) of a recording, in ms.
qint64 longestSilenceMs(const std::vector<qint16> &samples, qint64 fromMs, qint64 toMs)
{
    qint64 longest = 0, run = 0;
    for (qint64 ms = qMax<qint64>(0, fromMs); ms + 10 <= toMs && size_t((ms + 10) * 16) <= samples.size(); ms += 10) {
        double sum = 0;
        for (size_t i = size_t(ms * 16); i < size_t((ms + 10) * 16); ++i)
            sum += double(samples[i]) * samples[i];
        run = std::sqrt(sum / 160) < 300 ? run + 10 : 0;
        longest = qMax(longest, run);
    }
    return longest;
}

// A file made by the ffmpeg tool from a lavfi source, or "" when it could not be.
QString makeWithFfmpeg(const QString &path, const QString &source, const QStringList &codec)
{
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 QStringList{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"),
                             QStringLiteral("lavfi"), QStringLiteral("-i"), source} +
                     codec + QStringList{path});
    return ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0 ? path : QString();
}

// How long a recording sounds, from its first to its last loud sample, in ms.
qint64 soundingMs(const std::vector<qint16> &samples)
{
    qint64 first = -1, last = -1;
    for (size_t i = 0; i < samples.size(); ++i) {
        if (qAbs(samples[i]) > 2000) {
            if (first < 0)
                first = qint64(i);
            last = qint64(i);
        }
    }
    return first < 0 ? 0 : (last - first) * 1000 / 16000;
}
} // namespace

class TestPlayerWidget : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    QString m_longWav;
    QString m_shortMp3;
    QString m_beatsMp3;

    QString writeFile(const QString &name, const QByteArray &data) { return TestEnv::writeFile(m_dir, name, data); }

    static bool waitReady(QX_AudioEngine &player)
    {
        const bool ok = TestEnv::waitUntil([&] { return player.isReady() && player.duration() > 0; }, 20000);
        if (!ok)
            qWarning() << "not ready:" << player.errorString();
        return ok;
    }

private slots:
    void initTestCase()
    {
        TestEnv::init();
        // 200 s of 8 kHz WAV, 1 s of MP3 from the kit's own encoder, and 4 s of uneven beats
        m_longWav = writeFile("long.wav", wavFile(tonePcm(8000, 200.0), 8000));
        m_shortMp3 = writeFile("short.mp3", mp3Of(tonePcm(16000, 1.0)));
        m_beatsMp3 = writeFile("beats.mp3", mp3Of(beats()));
        QVERIFY(!m_longWav.isEmpty() && !m_shortMp3.isEmpty() && !m_beatsMp3.isEmpty());
        // steady tones of 12 s, whose silences can only be the output's: in stereo Vorbis at 44.1 kHz, in mono MP3
        // at 22.05 kHz
        const QString tone = QStringLiteral("sine=frequency=440:sample_rate=%1:duration=12");
        QVERIFY(
            !makeWithFfmpeg(m_dir.filePath("tone-44k-stereo.ogg"), tone.arg(44100), {"-ac", "2", "-c:a", "libvorbis"})
                 .isEmpty());
        QVERIFY(!makeWithFfmpeg(m_dir.filePath("tone-22k-mono.mp3"), tone.arg(22050),
                                {"-ac", "1", "-c:a", "libmp3lame", "-b:a", "24k"})
                     .isEmpty());
        // and in a VBR MP3 at 22.05 kHz: a steady tone takes frames of a few dozen bytes, whose data reach back
        // through many frames before them
        QVERIFY(!makeWithFfmpeg(m_dir.filePath("tone-22k-vbr.mp3"), tone.arg(22050),
                                {"-ac", "1", "-c:a", "libmp3lame", "-q:a", "7"})
                     .isEmpty());
    }

    void timeMath_data()
    {
        QTest::addColumn<qint64>("position");
        QTest::addColumn<qint64>("duration");
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("slider");
        QTest::newRow("65.8 of 200 s") << qint64(65800) << qint64(200000) << "0:01:05 / 0:03:20" << 0.329;
        QTest::newRow("over an hour") << qint64(3723999) << qint64(7200000) << "1:02:03 / 2:00:00"
                                      << 3723999 / 7200000.0;
        QTest::newRow("at the end") << qint64(200000) << qint64(200000) << "0:03:20 / 0:03:20" << 0.0;
        QTest::newRow("past the end") << qint64(200500) << qint64(200000) << "0:03:20 / 0:03:20" << 0.0;
        QTest::newRow("at the start") << qint64(0) << qint64(200000) << "0:00:00 / 0:03:20" << 0.0;
        QTest::newRow("no duration yet") << qint64(5000) << qint64(-1) << "0:00:05 / " << 0.0;
    }
    void timeMath()
    {
        QFETCH(qint64, position);
        QFETCH(qint64, duration);
        QFETCH(QString, text);
        QFETCH(double, slider);
        const std::optional<qint64> d = duration < 0 ? std::nullopt : std::optional<qint64>(duration);
        QCOMPARE(playerTimeText(position, d), text);
        QVERIFY(qAbs(playerSliderValue(position, d) - slider) < 1e-9);
        QCOMPARE(playerSeekTarget(0.5, 200000), qint64(100000));
        QCOMPARE(playerSeekTarget(0.3333333, 1000), qint64(333));
    }

    void outdatedAndWaitingFaces()
    {
        QX_AudioEngine player;
        Tovik_PlayerWidget outdated(&player, {}, {}, true);
        QCOMPARE(outdated.face(), Tovik_PlayerWidget::Face::Outdated);
        QCOMPARE(outdated.findChild<QLabel *>("outdatePicture")->size(), QSize(64, 64));
        Tovik_PlayerWidget waiting(&player);
        QCOMPARE(waiting.face(), Tovik_PlayerWidget::Face::Waiting); // no source, no position yet
        QCOMPARE(waiting.speedText(), QString("1.0X"));
    }

    // The length comes from the frames, exact before anything plays: the kit's encoder adds at most two frames of
    // delay and padding; a WAV file's from its header. A file that is no audio fails with a message and never shows
    // the bar; one cut off plays what is there.
    void lengthFromTheFile_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<qint64>("least");
        QTest::addColumn<qint64>("most");
        for (double seconds : {0.5, 3.0, 61.0}) {
            const qint64 ms = qint64(seconds * 1000);
            QTest::addRow("MP3 of %g s", seconds) << mp3Of(tonePcm(16000, seconds)) << ms << ms + 150;
        }
        const QByteArray mp3 = mp3Of(tonePcm(16000, 3.0));
        QTest::newRow("MP3 behind an ID3 tag")
            << QByteArray("ID3\x04\x00\x00\x00\x00\x00\x0A", 10) + QByteArray(10, '\0') + mp3 << qint64(3000)
            << qint64(3150);
        // a cover picture larger than FFmpeg's own probe looks into, and tags that go on past any cover
        QTest::newRow("MP3 behind a cover of 1.1 MB") << id3v2Tag(1100 * 1000) + mp3 << qint64(3000) << qint64(3150);
        QTest::newRow("MP3 behind a cover of 8 MB and a second tag")
            << id3v2Tag(8 * 1000 * 1000) + id3v2Tag(300) + mp3 << qint64(3000) << qint64(3150);
        QTest::newRow("MP3 behind 17 MB of tags") << endlessTags(17 * 1000 * 1000) + mp3 << qint64(-1) << qint64(-1);
        QTest::newRow("MP3 cut off in a frame") << mp3.chopped(mp3.size() / 2 + 7) << qint64(1300) << qint64(1600);
        QTest::newRow("WAV of 1 s") << wavFile(tonePcm(8000, 1.0), 8000) << qint64(1000) << qint64(1000);
        QTest::newRow("no audio") << QByteArray(4096, char(0xFF)) << qint64(-1) << qint64(-1);
        QTest::newRow("text") << QByteArray("<html>not found</html>") << qint64(-1) << qint64(-1);
        QTest::newRow("empty") << QByteArray() << qint64(-1) << qint64(-1);
    }
    void lengthFromTheFile()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(qint64, least);
        QFETCH(qint64, most);
        const QString path = writeFile(QStringLiteral("length-%1").arg(QTest::currentDataTag()), bytes);
        QX_AudioEngine player;
        Tovik_PlayerWidget bar(&player);
        QSignalSpy errors(&player, &QX_AudioEngine::errorOccurred);
        player.setSource(path);
        if (least < 0) {
            QVERIFY(errors.wait(20000));
            QVERIFY(!player.isReady());
            QVERIFY(!player.errorString().isEmpty());
            QCOMPARE(bar.face(), Tovik_PlayerWidget::Face::Waiting); // the owner shows the picture
            player.play();                                           // nothing to play: no crash, no sound
            QCOMPARE(player.state(), QX_AudioEngine::State::Stopped);
            return;
        }
        QVERIFY(waitReady(player));
        QVERIFY2(player.duration() >= least && player.duration() <= most,
                 qPrintable(QString::number(player.duration())));
        QCOMPARE(bar.duration(), std::optional<qint64>(player.duration()));
        QCOMPARE(bar.face(), Tovik_PlayerWidget::Face::Bar);
        QVERIFY(errors.isEmpty());
    }

    // Dragging the slider to the middle of 200 s seeks to 100,000 ms and reports it; a click anywhere on the track
    // seeks there (not a page step); the arrow keys step and report too. The speed menu sets the player's rate.
    void seekingWithTheBar()
    {
        QX_AudioEngine player;
        player.setSource(m_longWav);
        QList<qint64> clicks;
        QList<qint64> positions;
        Tovik_PlayerWidget bar(
            &player, [&](qint64 p) { positions << p; }, [&](qint64 p) { clicks << p; });
        bar.resize(420, 80);
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        QVERIFY(waitReady(player));
        QVERIFY(TestEnv::waitUntil([&] { return bar.face() == Tovik_PlayerWidget::Face::Bar && bar.duration(); }));
        QCOMPARE(*bar.duration(), qint64(200000));
        QCOMPARE(bar.findChild<QLabel *>("timeText")->text(), QString("0:00:00 / 0:03:20"));
        auto *slider = bar.findChild<QSlider *>("seekSlider");

        // dragged to the middle
        slider->setValue(slider->maximum() / 2);
        QCOMPARE(clicks, QList<qint64>{100000});
        QCOMPARE(player.position(), qint64(100000));
        QCOMPARE(positions.last(), qint64(100000)); // position events reach the caller
        QCOMPARE(bar.timeText(), QString("0:01:40 / 0:03:20"));

        // a click on the track at a quarter and at 90 %: there, each reported once (a pixel is half a second)
        for (double at : {0.25, 0.9}) {
            clicks.clear();
            QTest::mouseClick(slider, Qt::LeftButton, {}, seekBarPoint(slider, at));
            QCOMPARE(clicks.size(), 1);
            QVERIFY2(qAbs(clicks.first() - qint64(at * 200000)) <= 1500, qPrintable(QString::number(clicks.first())));
            QCOMPARE(player.position(), clicks.first());
            QVERIFY(qAbs(bar.sliderValue() - at) < 0.01);
        }
        // pressed on the track and dragged on: every step seeks and is reported
        clicks.clear();
        QTest::mousePress(slider, Qt::LeftButton, {}, seekBarPoint(slider, 0.5));
        QMouseEvent move(QEvent::MouseMove, seekBarPoint(slider, 0.6), slider->mapToGlobal(seekBarPoint(slider, 0.6)),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(slider, &move);
        QTest::mouseRelease(slider, Qt::LeftButton, {}, seekBarPoint(slider, 0.6));
        QVERIFY2(clicks.size() >= 2, qPrintable(QString::number(clicks.size())));
        QVERIFY(qAbs(clicks.first() - 100000) <= 1500);
        QVERIFY(qAbs(clicks.last() - 120000) <= 1500);
        QCOMPARE(player.position(), clicks.last());
        // the arrow keys: a hundredth of the length each
        clicks.clear();
        const qint64 before = player.position();
        slider->setFocus();
        QTest::keyClick(slider, Qt::Key_Right);
        QCOMPARE(clicks.size(), 1);
        QVERIFY(qAbs(clicks.first() - (before + 2000)) <= 2);
        QTest::keyClick(slider, Qt::Key_Left);
        QCOMPARE(clicks.size(), 2);
        QVERIFY(qAbs(clicks.last() - before) <= 2);

        // speeds
        bar.chooseSpeed("3.0X");
        QCOMPARE(bar.speedText(), QString("3.0X"));
        QCOMPARE(player.playbackRate(), 3.0);
        QCOMPARE(bar.findChild<QToolButton *>("speedButton")->text(), QString("3.0X"));
        bar.chooseSpeed("0.5X");
        QCOMPARE(player.playbackRate(), 0.5);
    }

    // Played to its end, listened to: heard whole; the bar returns to the play icon at 0:00:00 with the slider at its
    // start. Pause holds the sound and the position; resume goes on from there.
    void playToTheEnd_data() { addSinkStateRows(); }
    void playToTheEnd()
    {
        QFETCH(SinkState, sinkState);
        ListeningSink sink(sinkState);
        QVERIFY2(sink.ok(), qPrintable(sink.error()));
        QX_AudioEngine player;
        player.setSource(m_beatsMp3);
        Tovik_PlayerWidget bar(&player);
        bar.show();
        QVERIFY(waitReady(player));
        PositionWatch watch(&player);
        auto *play = bar.findChild<QToolButton *>("play_button");
        const qint64 press = sink.actionMs();
        play->click();
        QCOMPARE(bar.playerState(), QX_AudioEngine::State::Playing);
        QVERIFY(play->property("showsPause").toBool());
        // paused within the second beat for a second: silence, the position stands
        QVERIFY(TestEnv::waitUntil([&] { return player.position() > 1200; }, 20000));
        play->click();
        QCOMPARE(player.state(), QX_AudioEngine::State::Paused);
        const qint64 pausedAt = player.position();
        const qint64 pauseMs = ListeningSink::msNow();
        QTest::qWait(1000);
        QCOMPARE(player.position(), pausedAt);
        const qint64 resume = sink.actionMs();
        play->click();
        QVERIFY(TestEnv::waitUntil([&] { return watch.completions() == 1; }, 20000));
        QVERIFY(TestEnv::waitUntil([&] { return bar.playerState() != QX_AudioEngine::State::Playing; }));
        QVERIFY(!play->property("showsPause").toBool());
        QVERIFY(bar.timeText().startsWith("0:00:00 / "));
        QCOMPARE(bar.sliderValue(), 0.0);

        const Heard first = listenBack(sink, m_beatsMp3, press, 0, pausedAt - 200);
        QVERIFY2(first.failure.isEmpty(), qPrintable(first.failure));
        QVERIFY2(first.within(1500), qPrintable(first.latencyText()));
        const Heard rest = listenBack(sink, m_beatsMp3, resume, pausedAt, -1, 1500);
        QVERIFY2(rest.failure.isEmpty(), qPrintable(rest.failure));
        // nothing sounds while paused
        const std::vector<qint16> heard = sink.samples();
        const SoundMatch recording(heard, heard);
        const qint64 quietFrom = pauseMs - sink.startMs(pauseMs) + 300, quietTo = resume - sink.startMs(resume) - 150;
        const qint64 sound = recording.firstSoundMs(quietFrom);
        QVERIFY2(
            sound < 0 || sound >= quietTo,
            qPrintable(QStringLiteral("sound at %1 ms while paused (%2..%3)").arg(sound).arg(quietFrom).arg(quietTo)));
    }

    // The speeds change the tempo and keep the pitch: 4 s of 440 Hz beats last 2 s at 2.0X and 8 s at 0.5X, and still
    // sound at 440 Hz.
    void speedsKeepThePitch_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<double>("rate");
        QTest::addColumn<SinkState>("sinkState");
        for (const auto &[label, rate] : {std::pair{"2.0X", 2.0}, std::pair{"0.5X", 0.5}})
            forEachSinkState(label, [&](const char *tag, SinkState state) {
                QTest::newRow(tag) << QString::fromLatin1(label) << rate << state;
            });
    }
    void speedsKeepThePitch()
    {
        QFETCH(QString, label);
        QFETCH(double, rate);
        QFETCH(SinkState, sinkState);
        ListeningSink sink(sinkState);
        QVERIFY2(sink.ok(), qPrintable(sink.error()));
        QX_AudioEngine player;
        player.setSource(m_beatsMp3);
        Tovik_PlayerWidget bar(&player);
        QVERIFY(waitReady(player));
        bar.chooseSpeed(label);
        QSignalSpy completed(&player, &QX_AudioEngine::playbackCompleted);
        const size_t from = sink.samples().size();
        bar._play();
        QVERIFY(completed.wait(30000));
        QTest::qWait(300);
        const std::vector<qint16> all = sink.samples();
        const std::vector<qint16> heard(all.begin() + qsizetype(from), all.end());
        const qint64 expected = qint64(3500 / rate); // from the first beat's start to the last one's end
        QVERIFY2(qAbs(soundingMs(heard) - expected) < 250,
                 qPrintable(QStringLiteral("sounded %1 ms, expected %2").arg(soundingMs(heard)).arg(expected)));
        QVERIFY2(qAbs(pitchOf(heard) - 440.0) < 30, qPrintable(QString::number(pitchOf(heard))));
    }

    // A change of speed while it plays goes on from where it stood, at once and without a gap: a steady tone sped up
    // and slowed down four times, heard with no silence beyond the short ones a busy output leaves. (A mono MP3 at
    // 22.05 kHz fell silent for 0.15-0.2 s at each change where a stereo Vorbis file at 44.1 kHz did not; a VBR one,
    // whose frames are a few dozen bytes, for 0.2 s after the fix for it.)
    void speedChangesWithoutGap_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<SinkState>("sinkState");
        for (const char *file : {"tone-44k-stereo.ogg", "tone-22k-mono.mp3", "tone-22k-vbr.mp3"})
            forEachSinkState(QString::fromLatin1(file), [&](const char *tag, SinkState state) {
                QTest::newRow(tag) << QString::fromLatin1(file) << state;
            });
    }
    void speedChangesWithoutGap()
    {
        QFETCH(QString, file);
        QFETCH(SinkState, sinkState);
        ListeningSink sink(sinkState);
        QVERIFY2(sink.ok(), qPrintable(sink.error()));
        QX_AudioEngine player;
        player.setSource(m_dir.filePath(file));
        Tovik_PlayerWidget bar(&player);
        QVERIFY(waitReady(player));
        bar._play();
        QVERIFY(TestEnv::waitUntil([&] { return player.position() > 1000; }, 20000));
        const qint64 from = ListeningSink::msNow();
        for (const char *label : {"1.5X", "0.75X", "2.0X", "1.0X"}) {
            bar.chooseSpeed(QString::fromLatin1(label));
            QTest::qWait(800);
        }
        const qint64 to = ListeningSink::msNow();
        QCOMPARE(player.state(), QX_AudioEngine::State::Playing);
        player.pause();
        QTest::qWait(300);
        const std::vector<qint16> heard = sink.samples();
        const qint64 start = sink.startMs(from);
        const qint64 silence = longestSilenceMs(heard, from - start, to - start);
        QVERIFY2(silence <= 80, qPrintable(QStringLiteral("silent for %1 ms around a change of speed").arg(silence)));
    }

    // A file still being written plays from what has arrived, waits (does not end) where the bytes stop, goes on as
    // they come and ends with the file: heard whole. A failed download stops it with the reason.
    void fileStillArriving_data() { addSinkStateRows(); }
    void fileStillArriving()
    {
        QFETCH(SinkState, sinkState);
        ListeningSink sink(sinkState);
        QVERIFY2(sink.ok(), qPrintable(sink.error()));
        QFile source(m_beatsMp3);
        QVERIFY(source.open(QIODevice::ReadOnly));
        const QByteArray whole = source.readAll();
        const QString partial = m_dir.filePath("arriving.part");
        QFile out(partial);
        QVERIFY(out.open(QIODevice::WriteOnly));
        qint64 written = whole.size() / 5;
        out.write(whole.left(written));
        out.flush();
        QX_AudioEngine player;
        Tovik_PlayerWidget bar(&player);
        player.setGrowingSource(partial, written, whole.size());
        QVERIFY(waitReady(player));
        QVERIFY2(qAbs(player.duration() - 4000) < 300, qPrintable(QString::number(player.duration())));
        PositionWatch watch(&player);
        const qint64 press = sink.actionMs();
        player.play();
        // the bytes stop at a fifth: the position stops short of it, and nothing ends
        QVERIFY(TestEnv::waitUntil([&] { return player.position() > 200; }, 20000));
        QTest::qWait(2000);
        QCOMPARE(watch.completions(), 0);
        QVERIFY2(player.position() < 1000, qPrintable(QString::number(player.position())));
        QCOMPARE(player.state(), QX_AudioEngine::State::Playing);
        // the rest arrives, then the file is complete
        out.write(whole.mid(written));
        out.flush();
        out.close();
        player.sourceGrew(whole.size());
        player.sourceComplete(partial);
        QVERIFY(TestEnv::waitUntil([&] { return watch.completions() == 1; }, 20000));
        const std::vector<qint16> reference = decodeForListening(m_beatsMp3);
        const SoundMatch match(reference, sink.samples());
        qint64 start = -1;
        // heard in order, the first beat from the press, the rest after the wait
        const QString early =
            match.heardWhole(0, 600, press - sink.startMs(press) - 100, press - sink.startMs(press) + 3000, &start);
        QVERIFY2(early.isEmpty(), qPrintable(early));
        const std::optional<HeardAt> last = match.find(3000, 1000, start, match.recordingMs());
        QVERIFY(last && last->likeness > 0.8);
        QVERIFY(last->recordingMs > start + 3000);
        QCOMPARE(player.duration(), qint64(reference.size() * 1000 / 16000));

        // a download that fails stops the player, with the reason
        QX_AudioEngine failing;
        QSignalSpy errors(&failing, &QX_AudioEngine::errorOccurred);
        failing.setGrowingSource(partial, 0, whole.size());
        failing.play();
        failing.sourceFailed(QStringLiteral("the download was cut off"));
        QCOMPARE(errors.size(), 1);
        QCOMPARE(errors.first().first().toString(), QStringLiteral("the download was cut off"));
        QCOMPARE(failing.state(), QX_AudioEngine::State::Stopped);
    }

    void audioPlayerFromUrl()
    {
        StandinFixture fx(false);
        const QByteArray wav = wavFile(tonePcm(8000, 3.0), 8000);
        fx->route("GET", "/files/tone.wav",
                  [wav](const HttpRequest &, Responder r) { r->send(200, "audio/wav", wav); });
        const QString url = fx.scheme() + "://" + fx.host() + "/files/tone.wav";
        {
            QX_AudioPlayer player(url, 300, 90);
            QCOMPARE(player.size(), QSize(300, 90));
            QVERIFY(!player.started()); // nothing is fetched before it is shown
            player.show();
            QVERIFY(player.started());
            QVERIFY(TestEnv::waitUntil([&] { return player.loaded() || player.failed(); }, 15000));
            QVERIFY(player.loaded());
            QCOMPARE(player.player()->state(), QX_AudioEngine::State::Stopped); // the user presses play
            QVERIFY(TestEnv::waitUntil([&] { return player.bar()->face() == Tovik_PlayerWidget::Face::Bar; }, 15000));
            // the bar fills the player's box, and the length shows before play is pressed
            QCOMPARE(player.bar()->width(), 300);
            QVERIFY(TestEnv::waitUntil([&] { return player.bar()->timeText() == "0:00:00 / 0:00:03"; }, 15000));
        }
        // a second player for the same address finds the file in the cache
        QX_AudioPlayer again(url, 160, 80);
        again.show();
        QVERIFY(TestEnv::waitUntil([&] { return again.loaded(); }, 15000));
        QCOMPARE(fx->requestsTo("/files/tone.wav").size(), 1);
    }

    // An MP3 whose tags hold a cover picture of megabytes plays through the cache and the decoder, from the file
    // while it still arrives: its length is the sound's, and it plays to its end. Tags that go on past any cover are
    // refused as no audio, and nothing is kept.
    void coverArtThroughTheCache_data()
    {
        QTest::addColumn<QByteArray>("tags");
        QTest::addColumn<bool>("plays");
        QTest::newRow("cover of 1.1 MB") << id3v2Tag(1100 * 1000) << true;
        QTest::newRow("cover of 8 MB") << id3v2Tag(8 * 1000 * 1000) << true;
        QTest::newRow("17 MB of tags") << endlessTags(17 * 1000 * 1000) << false;
    }
    void coverArtThroughTheCache()
    {
        QFETCH(QByteArray, tags);
        QFETCH(bool, plays);
        StandinFixture fx(false);
        QFile source(m_shortMp3);
        QVERIFY(source.open(QIODevice::ReadOnly));
        const QByteArray body = tags + source.readAll();
        const QString name = QStringLiteral("covered-%1.mp3").arg(QTest::currentDataTag()).replace(' ', '-');
        // paced: the player is given the file while the rest of it still comes
        fx->fileBytesPerSecond = 4 * 1024 * 1024;
        fx->route("GET", "/files/" + name,
                  [&fx, body](const HttpRequest &, Responder r) { fx->sendFile(r, "audio/mpeg", body); });
        QX_AudioPlayer player(fx.scheme() + "://" + fx.host() + "/files/" + name, 300, 90);
        PositionWatch watch(player.player());
        player.show();
        QVERIFY(TestEnv::waitUntil([&] { return player.loaded() || player.failed(); }, 20000));
        if (!plays) {
            QVERIFY(player.failed());
            QCOMPARE(player.bar()->face(), Tovik_PlayerWidget::Face::Outdated);
            return;
        }
        QVERIFY(player.loaded());
        QVERIFY2(TestEnv::waitUntil([&] { return player.player()->isReady(); }, 20000),
                 qPrintable(player.player()->errorString()));
        QVERIFY(TestEnv::waitUntil([&] { return player.player()->duration() >= 1000; }, 20000));
        QVERIFY2(player.player()->duration() <= 1150, qPrintable(QString::number(player.player()->duration())));
        if (!QX_AudioEngine::hasOutputDevice())
            return;
        player.player()->play();
        QVERIFY(TestEnv::waitUntil([&] { return watch.completions() == 1; }, 20000));
        QVERIFY(player.player()->errorString().isEmpty());
    }

    // A playlist of MPEG-TS segments on a slow line, the cache empty, by one player and by two at once (a prompt and
    // its answer in the bot panel): each gets the file, shows its length and plays it to its end, and one download
    // serves them.
    void playlistOnASlowLine_data()
    {
        QTest::addColumn<int>("players");
        QTest::newRow("one player") << 1;
        QTest::newRow("two players at once") << 2;
    }
    void playlistOnASlowLine()
    {
        QFETCH(int, players);
        ListeningSink sink; // the sound goes to a sink of the test's own
        QVERIFY2(sink.ok(), qPrintable(sink.error()));
        StandinFixture fx(false);
        OssFileCache::clear();
        fx->fileBytesPerSecond = 8000;
        const QString url = standinAudioFormatUrl(fx.standin(), QStringLiteral("hls-ts"));
        std::vector<std::unique_ptr<QX_AudioPlayer>> all;
        std::vector<std::unique_ptr<PositionWatch>> shown;
        for (int i = 0; i < players; ++i) {
            all.push_back(std::make_unique<QX_AudioPlayer>(url, 300, 90));
            shown.push_back(std::make_unique<PositionWatch>(all.back()->player()));
        }
        for (const auto &p : all)
            p->show();
        QVERIFY(TestEnv::waitUntil(
            [&] {
                return std::all_of(all.begin(), all.end(),
                                   [](const auto &p) { return p->player()->isReady() || p->failed(); });
            },
            60000));
        for (const auto &p : all) {
            QVERIFY2(!p->failed(), qPrintable(p->player()->errorString()));
            p->player()->play();
        }
        const auto describe = [&] {
            QStringList lines;
            for (const auto &w : shown)
                lines << w->describe();
            return lines.join(QStringLiteral(" / "));
        };
        QVERIFY2(TestEnv::waitUntil(
                     [&] {
                         return std::all_of(shown.begin(), shown.end(),
                                            [](const auto &w) { return w->completions() == 1; });
                     },
                     120000),
                 qPrintable(describe()));
        // the whole file, as decoded apart from the players
        const std::vector<qint16> reference = decodeForListening(OssFileCache::localPathFor(url));
        QVERIFY(!reference.empty());
        const qint64 length = qint64(reference.size()) * 1000 / 16000;
        for (int i = 0; i < players; ++i) {
            QX_AudioEngine *player = all[size_t(i)]->player();
            QVERIFY2(player->errorString().isEmpty(), qPrintable(player->errorString()));
            QVERIFY2(qAbs(player->duration() - length) < 300,
                     qPrintable(QStringLiteral("%1 ms of %2").arg(player->duration()).arg(length)));
            // it went through the whole file: the last positions shown are near its end
            qint64 furthest = 0;
            for (const PositionWatch::Shown &s : shown[size_t(i)]->shown())
                furthest = qMax(furthest, s.position);
            QVERIFY2(furthest > length - 1000, qPrintable(describe()));
        }
        QCOMPARE(fx->requestsTo(QUrl(url).path()).size(), 1);
    }

    void audioPlayerFailure_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("not found") << "/files/missing.wav";
        QTest::newRow("not audio") << "/files/page.mp3";
    }
    void audioPlayerFailure()
    {
        QFETCH(QString, path);
        StandinFixture fx(false);
        fx->route("GET", "/files/page.mp3",
                  [](const HttpRequest &, Responder r) { r->send(200, "audio/mpeg", "<html>gone</html>"); });
        QX_AudioPlayer player(fx.scheme() + "://" + fx.host() + path, 160, 80);
        player.show();
        QVERIFY(TestEnv::waitUntil([&] { return player.failed(); }, 15000));
        QCOMPARE(player.bar()->face(), Tovik_PlayerWidget::Face::Outdated);
        player.bar()->_play(); // nothing to play: no crash
        QCOMPARE(player.player()->state(), QX_AudioEngine::State::Stopped);
    }
};

QTEST_MAIN(TestPlayerWidget)
#include "tst_player_widget.moc"
