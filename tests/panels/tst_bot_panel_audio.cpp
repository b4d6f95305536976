// The user's own audio attachments in the bot panel, in every format its file picker offers as audio (mp3, wav, m4a,
// ogg), listened to at a null sink of the test's own: each one sent is played through the sent message's audio
// element and heard whole, a click on the seek bar is heard at its target, a file that is not audio shows the
// broken-file picture with a console line that names what came without blaming the service, and pictures of the
// panel playing an Ogg and an M4A attachment in both looks.
#include "audio_formats.h"
#include "client/qx_network_cache.h"
#include "panels/qx_llm_chat.h"
#include "qx_widget/qx_audio_engine.h"
#include "qx_widget/qx_audio_player.h"
#include "qx_widget/qx_player_widget.h"
#include "shell/app_localizations.h"
#include "support/bot_panel_fixture.h"
#include "support/console_capture.h"
#include "support/listening.h"
#include "support/screenshots.h"
#include "support/test_env.h"

#include <QSlider>
#include <QTest>
#include <QToolButton>

class TestBotPanelAudio : public QObject, public BotPanelFixture
{
    Q_OBJECT

    // Attaches the file, sends it with a line of text, and finds the sent message's player once it has loaded the
    // file or given up.
    void sendAttachment(const QString &path, QPointer<QX_AudioPlayer> &player)
    {
        runTask(panel->uploadattachFile(path));
        QCOMPARE(panel->attachmentList().size(), size_t(1));
        QCOMPARE(QString::fromStdString(panel->attachmentList()[0].value("type", std::string())),
                 QStringLiteral("audio"));
        type(QStringLiteral("Listen to my recording"));
        QTRY_VERIFY_WITH_TIMEOUT(!panel->isSending(), 10000);
        QWidget *userRow = panel->rowWidgets().value(0);
        QVERIFY(userRow);
        QTRY_COMPARE_WITH_TIMEOUT(userRow->findChildren<QX_AudioPlayer *>().size(), 1, 10000);
        player = userRow->findChildren<QX_AudioPlayer *>().first();
        QTRY_VERIFY_WITH_TIMEOUT(player->loaded() || player->failed(), 20000);
    }

    // The stand-in's spoken recording in `format`, sent as the file `name`: its player has loaded it and shows its
    // bar with the length.
    void sendRecording(const QString &format, const QString &name, QPointer<QX_AudioPlayer> &player)
    {
        const QByteArray bytes = standinAudioFormatBytes(format);
        QVERIFY2(!bytes.isEmpty(), "the stand-in cannot make the format (is ffmpeg installed?)");
        sendAttachment(writeFile(name, bytes), player);
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(player->loaded(), qPrintable(format + QStringLiteral(" was not loaded")));
        QTRY_VERIFY_WITH_TIMEOUT(player->bar()->face() == Tovik_PlayerWidget::Face::Bar, 15000);
        QTRY_VERIFY_WITH_TIMEOUT(player->bar()->duration().has_value(), 15000);
    }

    // A click on the player's play button, as the user presses it.
    static void pressPlay(QX_AudioPlayer *player)
    {
        QTest::mouseClick(player->bar()->findChild<QToolButton *>(QStringLiteral("play_button")), Qt::LeftButton);
    }

private slots:
    void initTestCase()
    {
        TestEnv::init();
        AppLocalizations::activate(QStringLiteral("en"));
        start();
    }
    void init()
    {
        newCase();
        makePanel();
    }
    void cleanup()
    {
        closePanel();
        Screenshots::setTheme(false);
    }
    void cleanupTestCase() { stop(); }

    // Each format sent as the user's attachment plays whole: the bar shows the file's length, the sound starts soon
    // after the press and no second of it is missing.
    void attachmentIsHeardWhole_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("name");
        QTest::addColumn<SinkState>("sinkState");
        // the formats go through the sink states in turn
        int n = 0;
        const auto row = [&n](const QString &tag, const QString &format, const QString &name) {
            const std::vector<SinkState> states = testedSinkStates();
            const SinkState state = states[size_t(n++) % states.size()];
            QTest::newRow(qPrintable(tag + QStringLiteral(", ") + sinkStateName(state))) << format << name << state;
        };
        row(QStringLiteral("AAC in M4A"), QStringLiteral("m4a"), QStringLiteral("voice.m4a"));
        row(QStringLiteral("AAC in M4A, index at the end"), QStringLiteral("m4a-index-last"),
            QStringLiteral("voice-index-last.m4a"));
        row(QStringLiteral("Ogg Vorbis"), QStringLiteral("ogg"), QStringLiteral("voice.ogg"));
        row(QStringLiteral("Ogg Opus"), QStringLiteral("opus"), QStringLiteral("voice-opus.ogg"));
        row(QStringLiteral("8-bit WAV"), QStringLiteral("wav-u8"), QStringLiteral("voice-8bit.wav"));
        row(QStringLiteral("24-bit WAV"), QStringLiteral("wav-s24"), QStringLiteral("voice-24bit.wav"));
    }
    void attachmentIsHeardWhole()
    {
        QFETCH(QString, format);
        QFETCH(QString, name);
        QFETCH(SinkState, sinkState);
        ListeningSink sink(sinkState);
        QVERIFY2(sink.ok(), qPrintable(sink.error()));
        QPointer<QX_AudioPlayer> player;
        sendRecording(format, name, player);
        if (QTest::currentTestFailed())
            return;
        const QString file = OssFileCache::localPathFor(player->url);
        const std::vector<qint16> reference = decodeForListening(file);
        QVERIFY2(!reference.empty(), qPrintable(QStringLiteral("ffmpeg cannot decode ") + file));
        const qint64 fileMs = qint64(reference.size()) * 1000 / 16000;
        const qint64 length = *player->bar()->duration();
        QVERIFY2(qAbs(length - fileMs) < 300,
                 qPrintable(QStringLiteral("the bar shows %1 ms for a file of %2 ms").arg(length).arg(fileMs)));

        PositionWatch watch(player->player());
        const qint64 press = sink.actionMs();
        pressPlay(player);
        QTRY_VERIFY2_WITH_TIMEOUT(watch.completions() == 1, qPrintable(watch.describe()), length + 30000);
        const Heard heard = listenBack(sink, file, press, 0);
        QVERIFY2(heard.failure.isEmpty(), qPrintable(heard.failure));
        QVERIFY2(heard.within(1500), qPrintable(heard.latencyText()));
        // the bar follows the sound: it moves once the sink has played what it had rendered ahead
        QVERIFY2(watch.firstPast(0, press) - press < 1500 + sink.aheadAtMs(press), qPrintable(watch.describe()));
    }

    // A click on an M4A attachment's seek bar while it plays: what follows is heard from the target on, to the end.
    void clickSeekIsHeardAtItsTarget_data() { addSinkStateRows(); }
    void clickSeekIsHeardAtItsTarget()
    {
        QFETCH(SinkState, sinkState);
        ListeningSink sink(sinkState);
        QVERIFY2(sink.ok(), qPrintable(sink.error()));
        QPointer<QX_AudioPlayer> player;
        sendRecording(QStringLiteral("m4a"), QStringLiteral("voice.m4a"), player);
        if (QTest::currentTestFailed())
            return;
        const QString file = OssFileCache::localPathFor(player->url);
        const qint64 length = *player->bar()->duration();
        PositionWatch watch(player->player());
        const qint64 press = sink.actionMs();
        pressPlay(player);
        QVERIFY2(TestEnv::waitUntil([&] { return player->player()->position() > 3000; }, 30000),
                 qPrintable(watch.describe()));
        auto *slider = player->bar()->findChild<QSlider *>(QStringLiteral("seekSlider"));
        QVERIFY(slider);
        const qint64 clickAt = sink.actionMs();
        QTest::mouseClick(slider, Qt::LeftButton, {}, seekBarPoint(slider, 0.6));
        const qint64 target = player->player()->position();
        QVERIFY2(qAbs(target - length * 6 / 10) < length / 50,
                 qPrintable(QStringLiteral("clicked at 60 %, went to %1 of %2 ms").arg(target).arg(length)));
        QTRY_VERIFY2_WITH_TIMEOUT(watch.completions() == 1, qPrintable(watch.describe()), length + 30000);
        const Heard before = listenBack(sink, file, press, 0, 3000);
        QVERIFY2(before.failure.isEmpty(), qPrintable(before.failure));
        const Heard after = listenBack(sink, file, clickAt, target, -1, 1500);
        QVERIFY2(after.failure.isEmpty(), qPrintable(after.failure));
        QVERIFY2(after.within(1500), qPrintable(after.latencyText()));
    }

    // A file named as audio that is not: the broken-file picture, and a console line that says what came. The file
    // is the user's own: the line does not say the service sent it.
    void unplayableAttachmentIsNotBlamedOnTheService()
    {
        ConsoleCapture console;
        QPointer<QX_AudioPlayer> player;
        sendAttachment(writeFile(QStringLiteral("notes.ogg"), "These are my notes, saved under the wrong name.\n"),
                       player);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(player->failed());
        QCOMPARE(player->bar()->face(), Tovik_PlayerWidget::Face::Outdated);
        QString line;
        for (const QString &l : ConsoleCapture::lines())
            if (l.contains(QStringLiteral("Error loading audio source")))
                line = l;
        QVERIFY2(!line.isEmpty(), qPrintable(ConsoleCapture::text()));
        QVERIFY2(line.contains(QStringLiteral("not audio")), qPrintable(line));
        QVERIFY2(!line.contains(QStringLiteral("service")), qPrintable(line));
    }

    // Pictures of the panel while an Ogg and then an M4A attachment play: each bar shows its position and length.
    void picturesWhileOggAndM4aPlay()
    {
        ListeningSink sink; // the sound goes to a sink of the test's own, not the machine's speakers
        QVERIFY2(sink.ok(), qPrintable(sink.error()));
        for (const QString &format : {QStringLiteral("ogg"), QStringLiteral("m4a")}) {
            QPointer<QX_AudioPlayer> player;
            sendRecording(format, QStringLiteral("voice.") + format, player);
            if (QTest::currentTestFailed())
                return;
            pressPlay(player);
            QTRY_VERIFY_WITH_TIMEOUT(player->player()->position() > 2500, 30000);
            const auto shots = Screenshots::saveLightDark(panel.get(), QStringLiteral("bot_panel_plays_") + format,
                                                          []() { QTest::qWait(700); });
            QVERIFY(!shots.light.isNull() && !shots.dark.isNull());
            QVERIFY(player);
            QCOMPARE(player->bar()->face(), Tovik_PlayerWidget::Face::Bar);
            QVERIFY2(player->player()->state() == QX_AudioEngine::State::Playing,
                     qPrintable(player->bar()->timeText()));
            player->player()->stop();
            // the next one is sent in a panel of its own, so the picture shows one attachment
            closePanel();
            newCase();
            makePanel();
        }
    }
};

QTEST_MAIN(TestBotPanelAudio)
#include "tst_bot_panel_audio.moc"
