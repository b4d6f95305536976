// The transport bar and the URL player, on a real QMediaPlayer with generated WAV and MP3 files.
#include "common/qx_mp3_encoder.h"
#include "qx_widget/qx_audio_player.h"
#include "qx_widget/qx_mp3_length.h"
#include "qx_widget/qx_player_time.h"
#include "qx_widget/qx_player_widget.h"
#include "support/standin_fixture.h"
#include "support/test_env.h"
#include "tone.h"

#include <QAudioOutput>
#include <QFile>
#include <QLabel>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

class TestPlayerWidget : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    QString m_longWav;
    QString m_shortMp3;

    QString writeFile(const QString &name, const QByteArray &data) { return TestEnv::writeFile(m_dir, name, data); }

    static bool waitLoaded(QMediaPlayer &player)
    {
        const bool ok = TestEnv::waitUntil(
            [&] { return player.mediaStatus() == QMediaPlayer::LoadedMedia && player.duration() > 0; }, 20000);
        if (!ok)
            qWarning() << "status" << player.mediaStatus() << "duration" << player.duration() << player.errorString();
        return ok;
    }

private slots:
    void initTestCase()
    {
        TestEnv::init();
        // 200 s of 8 kHz WAV, and 1 s of MP3 from the kit's own encoder
        m_longWav = writeFile("long.wav", wavFile(tonePcm(8000, 200.0), 8000));
        Mp3Encoder encoder;
        QByteArray mp3;
        runTask(encoder.encode(tonePcm(16000, 1.0), [&](QByteArray b) { mp3 += b; }));
        mp3 += runTask(encoder.flush());
        m_shortMp3 = writeFile("short.mp3", mp3);
        QVERIFY(!m_longWav.isEmpty() && !m_shortMp3.isEmpty());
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
        QMediaPlayer player;
        Tovik_PlayerWidget outdated(&player, {}, {}, true);
        QCOMPARE(outdated.face(), Tovik_PlayerWidget::Face::Outdated);
        QCOMPARE(outdated.findChild<QLabel *>("outdatePicture")->size(), QSize(64, 64));
        Tovik_PlayerWidget waiting(&player);
        QCOMPARE(waiting.face(), Tovik_PlayerWidget::Face::Waiting); // no source, no position yet
        QCOMPARE(waiting.speedText(), QString("1.0X"));
    }

    void seekHalfOf200Seconds()
    {
        QMediaPlayer player;
        QAudioOutput output;
        output.setVolume(0);
        player.setAudioOutput(&output); // as the pages do: gstreamer wants a linked audio branch
        player.setSource(QUrl::fromLocalFile(m_longWav));
        QList<qint64> clicks;
        QList<qint64> positions;
        Tovik_PlayerWidget bar(
            &player, [&](qint64 p) { positions << p; }, [&](qint64 p) { clicks << p; });
        bar.resize(420, 80);
        bar.show();
        QVERIFY(waitLoaded(player));
        QVERIFY(TestEnv::waitUntil([&] { return bar.face() == Tovik_PlayerWidget::Face::Bar && bar.duration(); }));
        QVERIFY(qAbs(*bar.duration() - 200000) < 50);
        QCOMPARE(bar.findChild<QLabel *>("timeText")->text(), QString("0:00:00 / 0:03:20"));
        // the user drags the slider to the middle
        auto *slider = bar.findChild<QSlider *>("seekSlider");
        slider->setValue(slider->maximum() / 2);
        QCOMPARE(clicks.size(), 1);
        QVERIFY(qAbs(clicks.first() - *bar.duration() / 2) <= 1);
        QVERIFY(TestEnv::waitUntil([&] { return qAbs(player.position() - clicks.first()) < 1000; }, 10000));
        QVERIFY(TestEnv::waitUntil([&] { return !positions.isEmpty(); }, 10000)); // position events reach the caller
        // speeds
        bar.chooseSpeed("3.0X");
        QCOMPARE(bar.speedText(), QString("3.0X"));
        QCOMPARE(player.playbackRate(), 3.0);
        QCOMPARE(bar.findChild<QToolButton *>("speedButton")->text(), QString("3.0X"));
        bar.chooseSpeed("0.5X");
        QCOMPARE(player.playbackRate(), 0.5);
    }

    void playToTheEnd()
    {
        QMediaPlayer player;
        QAudioOutput output;
        output.setVolume(0);
        player.setAudioOutput(&output);
        player.setSource(QUrl::fromLocalFile(m_shortMp3));
        Tovik_PlayerWidget bar(&player);
        bar.show();
        // a plain MP3 stream carries no length: the player learns it while it plays
        QVERIFY(TestEnv::waitUntil([&] { return player.mediaStatus() == QMediaPlayer::LoadedMedia; }, 20000));
        bool errored = false;
        connect(&player, &QMediaPlayer::errorOccurred, this, [&] { errored = true; });
        bar.findChild<QToolButton *>("play_button")->click();
        QCOMPARE(bar.playerState(), QMediaPlayer::PlayingState);
        QVERIFY(bar.findChild<QToolButton *>("play_button")->property("showsPause").toBool());
        if (!TestEnv::waitUntil([&] { return player.mediaStatus() == QMediaPlayer::EndOfMedia || errored; }, 15000) ||
            errored)
            QSKIP("no audio output to play through on this machine");
        QVERIFY(TestEnv::waitUntil([&] { return bar.playerState() != QMediaPlayer::PlayingState; }));
        QVERIFY(!bar.findChild<QToolButton *>("play_button")->property("showsPause").toBool());
        QVERIFY(bar.timeText().startsWith("0:00:00 / "));
        QCOMPARE(bar.sliderValue(), 0.0);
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
            QCOMPARE(player.player()->playbackState(), QMediaPlayer::StoppedState); // the user presses play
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

    // An MP3's length from its frames (the kit's encoder writes MPEG 2 Layer III at 16 kHz); nothing for other bytes.
    void mp3LengthFromFrames()
    {
        for (double seconds : {0.5, 3.0, 61.0}) {
            Mp3Encoder encoder;
            QByteArray mp3;
            runTask(encoder.encode(tonePcm(16000, seconds), [&](QByteArray b) { mp3 += b; }));
            mp3 += runTask(encoder.flush());
            const qint64 ms = mp3DurationMs(mp3);
            // the encoder adds up to two frames (72 ms) of delay and padding
            QVERIFY2(ms >= qint64(seconds * 1000) && ms <= qint64(seconds * 1000) + 150,
                     qPrintable(QString::number(ms)));
            // behind an ID3 tag, and with a frame cut off at the end
            QByteArray tagged = QByteArray("ID3\x04\x00\x00\x00\x00\x00\x0A", 10) + QByteArray(10, '\0') + mp3;
            QCOMPARE(mp3DurationMs(tagged), ms);
            QVERIFY(mp3DurationMs(mp3.chopped(50)) < ms);
            // reckoned from the first kilobyte and the whole size (a file still downloading): the same length at a
            // constant bit rate, within a frame
            for (const QByteArray &file : {mp3, tagged}) {
                const qint64 reckoned = mp3EstimatedDurationMs(file.left(1024), file.size());
                QVERIFY2(qAbs(reckoned - ms) <= 72, qPrintable(QString::number(reckoned)));
            }
            QCOMPARE(mp3EstimatedDurationMs(mp3.left(1024), -1), 0);
        }
        QCOMPARE(mp3EstimatedDurationMs(QByteArray(4096, char(0xFF)), 4096), 0);
        QCOMPARE(mp3EstimatedDurationMs(wavFile(tonePcm(8000, 1.0), 8000), 16044), 0);
        QCOMPARE(mp3DurationMs(QByteArray()), 0);
        QCOMPARE(mp3DurationMs(wavFile(tonePcm(8000, 1.0), 8000)), 0);
        QCOMPARE(mp3DurationMs(QByteArray(4096, char(0xFF))), 0);
    }

    void audioPlayerFailure()
    {
        StandinFixture fx(false);
        QX_AudioPlayer player(fx.scheme() + "://" + fx.host() + "/files/missing.wav", 160, 80);
        player.show();
        QVERIFY(TestEnv::waitUntil([&] { return player.failed(); }, 15000));
        QVERIFY(!player.loaded());
        QCOMPARE(player.bar()->face(), Tovik_PlayerWidget::Face::Outdated);
    }
};

QTEST_MAIN(TestPlayerWidget)
#include "tst_player_widget.moc"
