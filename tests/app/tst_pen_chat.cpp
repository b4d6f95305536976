// The dictionary pen's chat against the stand-in, with the real microphone path (the PulseAudio null source under
// scripts/with-session-services): the three kinds of message and one of no known kind, newest at the bottom; a sent
// text shown at once, a failed one back in the field; hold-to-talk sending a decodable MP3 as a multipart file, a tap
// sending an empty voice message, the back action sending a recording in progress, a failed voice message kept for
// another try; the refresh. Screenshots of the conversation.
#include "app/qx_spotting_pen_chat.h"
#include "client/qx_api.h"
#include "client/qx_network_cache.h"
#include "common/qx_app_bar.h"
#include "common/qx_bubble_text.h"
#include "common/qx_message_sendbar.h"
#include "common/qx_mp3_encoder.h"
#include "common/qx_network_image.h"
#include "common/qx_recorder.h"
#include "common/qx_toast.h"
#include "qx_widget/qx_audio_player.h"
#include "qx_widget/qx_audio_source.h"
#include "qx_widget/qx_mp3_length.h"
#include "qx_widget/qx_player_time.h"
#include "qx_widget/qx_player_widget.h"
#include "shell/app_localizations.h"
#include "shell/navigator.h"
#include "state/root_state.h"
#include "support/console_capture.h"
#include "support/mp3_check.h"
#include "support/page_fixtures.h"
#include "support/screenshots.h"
#include "support/standin_fixture.h"
#include "support/test_env.h"
#include "support/ui_helpers.h"
#include "tone.h"

#include <QAudioFormat>
#include <QAudioOutput>
#include <QAudioSource>
#include <QElapsedTimer>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QPlainTextEdit>
#include <QToolButton>
#include <QtTest>

namespace {
const QString kPen = QStringLiteral("860000000000002");

bool haveMicrophone()
{
    return !QMediaDevices::defaultAudioInput().isNull();
}

// The microphone here (a null source) hands a stream that opens the sound since it last delivered: seconds of it
// after an idle while. A stream of this function's own takes that sound, so that a recording started after it gets at
// most the sound from the moment this function began. False when the microphone delivers nothing.
bool drainMicrophone()
{
    QAudioFormat format;
    format.setSampleRate(16000);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);
    QAudioSource source(QMediaDevices::defaultAudioInput(), format);
    QIODevice *stream = source.start();
    if (!stream || !TestEnv::waitUntil([&] { return !stream->readAll().isEmpty(); }, 5000))
        return false;
    source.stop();
    return true;
}

// A tone of that length encoded as the chat sends voice messages.
QByteArray mp3Tone(double seconds)
{
    Mp3Encoder encoder;
    QByteArray mp3;
    runTask(encoder.encode(tonePcm(16000, seconds), [&](QByteArray b) { mp3 += b; }));
    mp3 += runTask(encoder.flush());
    return mp3;
}

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The positions a player reports while it is heard (playing with its sound on), from the moment `from` holds until
// playback stops after being heard.
class HeardPositions
{
public:
    HeardPositions(QMediaPlayer *player, std::function<bool()> from) : m_player(player)
    {
        QObject::connect(player, &QMediaPlayer::positionChanged, &m_context, [this, from](qint64 p) {
            const bool heard = m_player->playbackState() == QMediaPlayer::PlayingState &&
                               m_player->mediaStatus() != QMediaPlayer::EndOfMedia && m_player->audioOutput() &&
                               !m_player->audioOutput()->isMuted();
            m_all << QStringLiteral("%1%2").arg(p).arg(heard ? "" : "(unheard)");
            if (heard && from() && !m_ended)
                m_heard << p;
        });
        QObject::connect(player, &QMediaPlayer::playbackStateChanged, &m_context,
                         [this](QMediaPlayer::PlaybackState s) {
                             m_all << QStringLiteral("state %1").arg(s);
                             if (s != QMediaPlayer::PlayingState && !m_heard.isEmpty())
                                 m_ended = true;
                         });
        QObject::connect(player, &QMediaPlayer::mediaStatusChanged, &m_context,
                         [this](QMediaPlayer::MediaStatus s) { m_all << QStringLiteral("status %1").arg(s); });
        QObject::connect(player, &QMediaPlayer::durationChanged, &m_context,
                         [this](qint64 ms) { m_all << QStringLiteral("length %1").arg(ms); });
    }
    bool ended() const { return m_ended; }
    const QList<qint64> &positions() const { return m_heard; }
    QString describe() const { return QStringLiteral("reports: ") + m_all.join(QLatin1Char(' ')); }

private:
    QMediaPlayer *m_player;
    QObject m_context;
    QList<qint64> m_heard;
    QStringList m_all;
    bool m_ended = false;
};

// The file part of a voice message's form.
MultipartPart voicePart(const LoggedRequest &r)
{
    for (const MultipartPart &p : parseMultipart(r.body, r.contentType))
        if (p.name == QLatin1String("content"))
            return p;
    return {};
}
} // namespace

class TestPenChat : public QObject, public SignedInPages
{
    Q_OBJECT

    Tovik_Spotting_pen_Chat *openChat()
    {
        showNavigator(900, 760);
        auto *chat = new Tovik_Spotting_pen_Chat(api.get(), kPen, QStringLiteral("词典笔"));
        nav->pushDetached(chat);
        QSignalSpy loaded(chat, &Tovik_Spotting_pen_Chat::loaded);
        if (chat->loading() && !loaded.wait(10000))
            return nullptr;
        standin().clearLog();
        return chat;
    }

private slots:
    void initTestCase()
    {
        TestEnv::init();
        startStandin();
    }
    void init()
    {
        AppLocalizations::activate(QStringLiteral("zh"));
        signIn();
        api->avatarUrl = fx->scheme() + "://" + fx->host() + "/img/user.png";
    }
    void cleanup()
    {
        standin().fileBytesPerSecond = 0;
        standin().fileCutAfter = -1;
        Screenshots::setTheme(false);
        dismissDialogs();
        closeToasts();
        closePages();
    }

    void threeKindsOfMessage()
    {
        const QString base = fx->scheme() + "://" + fx->host();
        standin().route("GET", "/nothing-here",
                        [](const HttpRequest &, Responder r) { r->send(404, "text/plain", "no"); });
        Tovik_Spotting_pen_Chat *page = openChat();
        QVERIFY(page);
        QCOMPARE(page->appBar()->title(), QStringLiteral("词典笔-聊天"));
        QCOMPARE(page->messageBar()->textField()->placeholderText(), QStringLiteral("请输入文字"));
        const QList<QWidget *> rows = page->rows();
        QCOMPARE(rows.size(), 7);
        // the newest at the bottom: the app's good-night text, at the right with the user's avatar
        QCOMPARE(rows[0]->property("contentType").toString(), QStringLiteral("TEXT"));
        QVERIFY(rows[0]->property("mine").toBool());
        QCOMPARE(rows[0]->findChild<QLabel *>("messageText")->text(), QStringLiteral("明天继续复习，晚安！"));
        QVERIFY(rows[0]->findChild<QX_Text_Bubble *>()->isSender);
        QVERIFY(rows[0]->findChild<QX_NetworkImage *>("userAvatar"));
        QVERIFY(!rows[0]->findChild<QLabel *>("penPicture"));
        // the pen's: its picture at the left, a bubble of the other side
        QCOMPARE(rows[6]->property("contentType").toString(), QStringLiteral("TEXT"));
        QVERIFY(!rows[6]->property("mine").toBool());
        QVERIFY(rows[6]->findChild<QLabel *>("penPicture"));
        QVERIFY(!rows[6]->findChild<QX_Text_Bubble *>()->isSender);
        // a voice message of each side and the pen's picture
        QVERIFY(rows[1]->findChild<QX_AudioPlayer *>());
        QVERIFY(rows[2]->findChild<QX_AudioPlayer *>());
        QCOMPARE(rows[2]->findChild<QX_AudioPlayer *>()->width(), page->width() / 2);
        auto *image = rows[3]->findChild<QX_NetworkImage *>("messageImage");
        QVERIFY(image);
        QVERIFY(TestEnv::waitUntil([&] { return image->state() == QX_NetworkImage::State::Loaded; }));
        QCOMPARE(image->width(), page->width() / 2);

        // a kind of its own shows only the picture or the avatar; a picture that does not load, the placeholder
        standin().table("penchat").push_back(Json::object(
            {{"devid", toStd(kPen)}, {"src_dev", toStd(kPen)}, {"content", "x"}, {"content_type", "VIDEO"}}));
        standin().table("penchat").push_back(Json::object({{"devid", toStd(kPen)},
                                                           {"src_dev", toStd(kPen)},
                                                           {"content", toStd(base + "/nothing-here")},
                                                           {"content_type", "IMAGE"}}));
        runTask(page->init(false));
        const QList<QWidget *> after = page->rows();
        QCOMPARE(after.size(), 9);
        auto *broken = after[0]->findChild<QX_NetworkImage *>("messageImage");
        QVERIFY(broken);
        QVERIFY(TestEnv::waitUntil([&] { return broken->state() == QX_NetworkImage::State::Failed; }));
        QCOMPARE(broken->size(), QSize(64, 64));
        // the shipped "expired" picture at 64 x 64, not a stand-in drawn from the logo
        QVERIFY(QFile::exists(QStringLiteral(":/assets/images/outdate.png")));
        const QImage shown = broken->pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
        const QImage shipped =
            QImage(QStringLiteral(":/assets/images/outdate.png")).convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(shipped.size(), QSize(64, 64));
        QCOMPARE(shown.size(), QSize(64, 64));
        QCOMPARE(shown, shipped);
        QVERIFY(after[1]->findChild<QLabel *>("penPicture"));
        QVERIFY(!after[1]->findChild<QX_Text_Bubble *>());
        QVERIFY(!after[1]->findChild<QX_NetworkImage *>());
        QVERIFY(!after[1]->findChild<QX_AudioPlayer *>());
    }

    // Each voice message plays its own file: two sent recordings are listed by addresses that differ in their path,
    // and each player's local copy holds the bytes that were sent. The bar fills the half-width box.
    void eachVoiceMessagePlaysItsOwnFile()
    {
        QList<QByteArray> sentFiles;
        for (double seconds : {0.6, 1.2}) {
            const QByteArray mp3 = mp3Tone(seconds);
            QVERIFY(
                runTask(api->sendMicroChatMessage(kPen, QStringLiteral("voice.mp3"), QStringLiteral("AUDIO"), mp3)));
            sentFiles << mp3;
        }
        QVERIFY(sentFiles[0] != sentFiles[1]);
        Tovik_Spotting_pen_Chat *page = openChat();
        QVERIFY(page);
        // the newest two rows, oldest of them first
        QList<QX_AudioPlayer *> players;
        for (int row : {1, 0})
            players << page->rows()[row]->findChild<QX_AudioPlayer *>();
        QVERIFY(players[0] && players[1]);
        QVERIFY(QUrl(players[0]->url).path() != QUrl(players[1]->url).path());
        for (int i = 0; i < 2; ++i) {
            QX_AudioPlayer *player = players[i];
            QVERIFY(TestEnv::waitUntil([&] { return player->loaded() || player->failed(); }, 15000));
            QVERIFY(player->loaded());
            QFile local(player->player()->source().toLocalFile());
            QVERIFY(local.open(QIODevice::ReadOnly));
            QCOMPARE(local.readAll(), sentFiles[i]);
            // the bar takes the whole box, and shows the length as soon as the file is here (before play)
            QCOMPARE(player->bar()->width(), player->width());
            QVERIFY(player->bar()->duration().has_value());
            QVERIFY2(
                player->bar()->timeText().endsWith(i == 0 ? QStringLiteral("/ 0:00:00") : QStringLiteral("/ 0:00:01")),
                qPrintable(player->bar()->timeText()));
        }
    }

    // A voice message on a slow line plays from its first bytes: the length shows (reckoned from the announced size)
    // and the position moves while the file still downloads. The complete file then lands in the cache with the
    // bytes sent; a seek asked meanwhile is made on it; the next player of the message reads the cache.
    void voiceMessagePlaysFromItsFirstBytes_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void voiceMessagePlaysFromItsFirstBytes()
    {
        // the look is chosen first: the chat builds its rows anew for another look
        QFETCH(bool, dark);
        Screenshots::setTheme(dark);
        const QByteArray mp3 = mp3Tone(4.0);
        QVERIFY(runTask(api->sendMicroChatMessage(kPen, QStringLiteral("voice.mp3"), QStringLiteral("AUDIO"), mp3)));
        standin().fileBytesPerSecond = 3000; // below the 4,000 bytes a second that playback takes
        QElapsedTimer clock;
        Tovik_Spotting_pen_Chat *page = openChat();
        QVERIFY(page);
        QX_AudioPlayer *player = page->rows()[0]->findChild<QX_AudioPlayer *>();
        QVERIFY(player);
        clock.start();
        const QString cached = OssFileCache::localPathFor(player->url);
        QVERIFY(TestEnv::waitUntil(
            [&] { return player->bar()->face() == Tovik_PlayerWidget::Face::Bar || player->failed(); }, 15000));
        QVERIFY(!player->failed());
        QVERIFY(player->source()->streaming());
        QVERIFY(!QFile::exists(cached));
        // the length before the file is here
        QVERIFY(player->bar()->duration().has_value());
        QVERIFY2(qAbs(*player->bar()->duration() - mp3DurationMs(mp3)) < 200,
                 qPrintable(QString::number(*player->bar()->duration())));
        QVERIFY2(player->bar()->timeText().endsWith(QStringLiteral("/ 0:00:04")),
                 qPrintable(player->bar()->timeText()));

        player->bar()->_play();
        QVERIFY(TestEnv::waitUntil([&] { return player->player()->position() > 0 || player->loaded(); }, 15000));
        const qint64 firstPosition = clock.elapsed();
        QVERIFY(!Screenshots::save(nav.get(), QStringLiteral("pen_chat_voice_starting")).isNull());
        QVERIFY(!player->loaded());
        QVERIFY(!QFile::exists(cached));
        QCOMPARE(player->player()->playbackState(), QMediaPlayer::PlayingState);
        QVERIFY(player->player()->mediaStatus() == QMediaPlayer::BufferedMedia ||
                player->player()->mediaStatus() == QMediaPlayer::BufferingMedia);

        // a seek while the download runs is made once the file is complete, where the stream could not be: what is
        // heard of the file starts at the asked position and runs on from there to the end, without the start again
        // (the file may play unheard to learn its length first)
        HeardPositions heard(player->player(), [&] { return player->loaded(); });
        player->bar()->slideTo(0.25);
        const qint64 target = playerSeekTarget(0.25, *player->bar()->duration());
        QVERIFY(TestEnv::waitUntil([&] { return player->loaded() || player->failed(); }, 20000));
        const qint64 complete = clock.elapsed();
        QVERIFY(player->loaded());
        QCOMPARE(player->player()->source().toLocalFile(), cached);
        QCOMPARE(fileBytes(cached), mp3);
        QCOMPARE(*player->bar()->duration(), mp3DurationMs(mp3));
        QVERIFY2(TestEnv::waitUntil([&] { return heard.ended(); }, 20000), qPrintable(heard.describe()));
        QVERIFY2(!heard.positions().isEmpty(), qPrintable(heard.describe()));
        for (qsizetype i = 0; i < heard.positions().size(); ++i) {
            const qint64 p = heard.positions()[i];
            QVERIFY2(p >= target - 150,
                     qPrintable(QStringLiteral("heard %1 ms, asked %2; ").arg(p).arg(target) + heard.describe()));
            QVERIFY2(i == 0 || p >= heard.positions()[i - 1], qPrintable(heard.describe()));
        }
        QVERIFY2(heard.positions().first() < target + 1000, qPrintable(heard.describe()));
        QVERIFY2(heard.positions().last() >= mp3DurationMs(mp3) - 500, qPrintable(heard.describe()));
        // it plays to its end and can be played again, from the file
        QVERIFY(TestEnv::waitUntil([&] { return player->bar()->playerState() == QMediaPlayer::StoppedState; }, 15000));
        QCOMPARE(player->bar()->position(), std::optional<qint64>(0));

        // the next player of the message reads the cache
        standin().clearLog();
        runTask(page->init(false));
        QX_AudioPlayer *again = page->rows()[0]->findChild<QX_AudioPlayer *>();
        QVERIFY(again && again != player);
        QVERIFY(TestEnv::waitUntil([&] { return again->bar()->face() == Tovik_PlayerWidget::Face::Bar; }, 15000));
        QVERIFY2(again->bar()->timeText().endsWith(QStringLiteral("/ 0:00:04")), qPrintable(again->bar()->timeText()));
        QElapsedTimer fromCache;
        fromCache.start();
        const HeardPositions heardAgain(again->player(), [] { return true; });
        again->bar()->_play();
        QVERIFY2(TestEnv::waitUntil([&] { return again->player()->position() > 0; }, 15000),
                 qPrintable(heardAgain.describe()));
        QVERIFY(again->loaded());
        QCOMPARE(again->player()->source().toLocalFile(), cached);
        for (const LoggedRequest &r : standin().log())
            QVERIFY2(!r.path.startsWith(QLatin1String("/penchatfile")), qPrintable(r.path));
        // the figures behind the change: waiting for the whole file took its download and then the start from the
        // cache; playing from the first bytes takes the first position
        qInfo().noquote() << QStringLiteral(
                                 "slow voice message: first position after %1 ms; complete file after %2 ms, "
                                 "a start from the cache %3 ms")
                                 .arg(firstPosition)
                                 .arg(complete)
                                 .arg(fromCache.elapsed());
    }

    // A download cut off halfway shows the failure (the expired picture), stops the stream and leaves nothing of the
    // file in the cache; the console has the address without its signature.
    void cutOffVoiceMessageShowsTheFailure()
    {
        const QByteArray mp3 = mp3Tone(3.0);
        QVERIFY(runTask(api->sendMicroChatMessage(kPen, QStringLiteral("voice.mp3"), QStringLiteral("AUDIO"), mp3)));
        standin().fileBytesPerSecond = 4000;
        standin().fileCutAfter = mp3.size() / 2;
        ConsoleCapture console;
        Tovik_Spotting_pen_Chat *page = openChat();
        QVERIFY(page);
        QX_AudioPlayer *player = page->rows()[0]->findChild<QX_AudioPlayer *>();
        QVERIFY(player);
        const QString cached = OssFileCache::localPathFor(player->url);
        QVERIFY(TestEnv::waitUntil(
            [&] { return player->bar()->face() == Tovik_PlayerWidget::Face::Bar || player->failed(); }, 15000));
        player->bar()->_play();
        QVERIFY(TestEnv::waitUntil([&] { return player->failed(); }, 20000));
        QCOMPARE(player->bar()->face(), Tovik_PlayerWidget::Face::Outdated);
        QVERIFY(!player->loaded());
        QVERIFY(player->player()->source().isEmpty());
        QCOMPARE(player->player()->playbackState(), QMediaPlayer::StoppedState);
        QVERIFY(!QFile::exists(cached));
        const QString stem = QFileInfo(cached).completeBaseName();
        for (const QString &name : QDir(OssFileCache::cacheDir()).entryList(QDir::Files | QDir::Hidden))
            QVERIFY2(!name.contains(stem), qPrintable(name));
        QVERIFY(console.anyLineContains(QStringLiteral("Error loading audio source")));
        QVERIFY(!console.text().contains(QStringLiteral("Signature=")));
        QVERIFY(!console.text().contains(QUrl(player->url).query()));
    }

    void refreshReloadsEverything()
    {
        Tovik_Spotting_pen_Chat *page = openChat();
        QVERIFY(page);
        QSignalSpy loaded(page, &Tovik_Spotting_pen_Chat::loaded);
        QTest::mouseClick(page->findChild<QWidget *>("refreshButton"), Qt::LeftButton, {}, QPoint(10, 10));
        QVERIFY(page->loading());
        QVERIFY(page->findChild<QWidget *>("chatLoading")->isVisible());
        // a second press before the answer sends nothing: one request in flight
        QTest::mouseClick(page->findChild<QWidget *>("refreshButton"), Qt::LeftButton, {}, QPoint(10, 10));
        QVERIFY(loaded.wait(10000));
        QVERIFY(!page->loading());
        QTest::qWait(100);
        QCOMPARE(loaded.count(), 1);
        QCOMPARE(standin().requestsTo("/getmicrochat").size(), 1);
        QCOMPARE(standin().requestsTo("/getmicrochat").last().param("last"), QStringLiteral("false"));
        QCOMPARE(page->rows().size(), 7);
    }

    void sendText()
    {
        Tovik_Spotting_pen_Chat *page = openChat();
        QVERIFY(page);
        QPlainTextEdit *field = page->messageBar()->textField();
        QSignalSpy sent(page, &Tovik_Spotting_pen_Chat::sent);
        field->setPlainText(QStringLiteral("  单词 serendipity 怎么读？ "));
        page->messageBar()->send();
        QVERIFY(sent.wait(10000));
        QCOMPARE(sent.last().at(1).toBool(), true);
        const auto parts = parseMultipart(standin().requestsTo("/sendText").last().body,
                                          standin().requestsTo("/sendText").last().contentType);
        QCOMPARE(QString::fromUtf8(parts.last().data), QStringLiteral("单词 serendipity 怎么读？"));
        // shown at the bottom at once, without a reload
        QCOMPARE(page->rows().size(), 8);
        QCOMPARE(page->rows()[0]->findChild<QLabel *>("messageText")->text(),
                 QStringLiteral("单词 serendipity 怎么读？"));
        QVERIFY(standin().requestsTo("/getmicrochat").isEmpty());
        QVERIFY(field->toPlainText().isEmpty());

        // a refused send adds nothing, says so and puts the text back
        standin().failNext("/sendText", FailMode::Refuse);
        field->setPlainText(QStringLiteral("第二句"));
        page->messageBar()->send();
        QVERIFY(sent.wait(10000));
        QCOMPARE(sent.last().at(1).toBool(), false);
        QCOMPARE(page->rows().size(), 8);
        QCOMPARE(field->toPlainText(), QStringLiteral("第二句"));
        QVERIFY(openToastTexts().contains(QStringLiteral("发送失败，文字已保留")));
    }

    void holdToTalkSendsDecodableMp3()
    {
        if (!haveMicrophone())
            QSKIP("no audio input: run under scripts/with-session-services");
        Tovik_Spotting_pen_Chat *page = openChat();
        QVERIFY(page);
        QSignalSpy loaded(page, &Tovik_Spotting_pen_Chat::loaded);
        QTest::mousePress(page->micButton(), Qt::LeftButton);
        QVERIFY(page->recording());
        QVERIFY(openToastTexts().contains(QStringLiteral("录音中........")));
        QTest::qWait(1500);
        QTest::mouseRelease(page->micButton(), Qt::LeftButton);
        QVERIFY(!page->recording());
        QVERIFY(!openToastTexts().contains(QStringLiteral("录音中........")));
        // sent, then the newest messages are loaded and the voice message shows at the bottom
        QVERIFY(loaded.wait(15000));
        QCOMPARE(loaded.last().at(0).toBool(), true);
        const auto sends = standin().requestsTo("/sendAudio");
        QCOMPARE(sends.size(), 1);
        const MultipartPart file = voicePart(sends.last());
        QVERIFY(file.filename.endsWith(QStringLiteral(".mp3")));
        QCOMPARE(QUuid(file.filename.chopped(4)).version(), QUuid::Random);
        bool whole = false;
        QVERIFY(Mp3Check::frames(file.data, &whole) > 10);
        QVERIFY(whole);
        QVERIFY(Mp3Check::decodedSamples(file.data) > 16000); // more than a second
        QCOMPARE(standin().requestsTo("/getmicrochat").last().param("last"), QStringLiteral("true"));
        QCOMPARE(page->rows().size(), 8);
        QCOMPARE(page->rows()[0]->property("contentType").toString(), QStringLiteral("AUDIO"));
        QVERIFY(page->rows()[0]->property("mine").toBool());
    }

    void tapSendsAnEmptyVoiceMessage()
    {
        if (!haveMicrophone())
            QSKIP("no audio input: run under scripts/with-session-services");
        Tovik_Spotting_pen_Chat *page = openChat();
        QVERIFY(page);
        QSignalSpy loaded(page, &Tovik_Spotting_pen_Chat::loaded);
        QElapsedTimer since;
        since.start();
        QVERIFY(drainMicrophone());
        QTest::mousePress(page->micButton(), Qt::LeftButton);
        QTest::mouseRelease(page->micButton(), Qt::LeftButton);
        const qint64 heldMs = since.elapsed();
        QVERIFY(loaded.wait(15000));
        const auto sends = standin().requestsTo("/sendAudio");
        QCOMPARE(sends.size(), 1);
        const MultipartPart file = voicePart(sends.last());
        QVERIFY(file.filename.endsWith(QStringLiteral(".mp3")));
        // Nothing (or next to nothing) was recorded: at most the sound of the time since the microphone was drained
        // (a frame holds 576 samples, 36 ms at 16 kHz), one frame more, and the two frames an empty take has (the
        // encoder's delay). A tap under load takes longer and may record that much more.
        bool whole = false;
        const int frames = Mp3Check::frames(file.data, &whole);
        QVERIFY(whole);
        const qint64 heldFrames = (heldMs * 16 + 575) / 576;
        QVERIFY2(frames <= heldFrames + 1 + 2,
                 qPrintable(QStringLiteral("%1 frames after %2 ms").arg(frames).arg(heldMs)));
    }

    void noMicrophoneNoRecording()
    {
        QX_HoldToTalkRecorder::setAudioInputProvider([] { return QAudioDevice(); });
        Tovik_Spotting_pen_Chat *page = openChat();
        QVERIFY(page);
        QSignalSpy loaded(page, &Tovik_Spotting_pen_Chat::loaded);
        QTest::mousePress(page->micButton(), Qt::LeftButton);
        QVERIFY(!page->recording());
        QVERIFY(!openToastTexts().contains(QStringLiteral("录音中........")));
        QTest::mouseRelease(page->micButton(), Qt::LeftButton);
        // the release still asks for the newest messages
        QVERIFY(loaded.wait(10000));
        QVERIFY(standin().requestsTo("/sendAudio").isEmpty());
        QX_HoldToTalkRecorder::setAudioInputProvider({});
    }

    void backWhileRecordingSendsIt()
    {
        if (!haveMicrophone())
            QSKIP("no audio input: run under scripts/with-session-services");
        Tovik_Spotting_pen_Chat *page = openChat();
        QVERIFY(page);
        QTest::mousePress(page->micButton(), Qt::LeftButton);
        QVERIFY(page->recording());
        QTest::qWait(600);
        page->appBar()->backButton()->click();
        QVERIFY(TestEnv::waitUntil([&] { return nav->depth() == 1; }));
        QVERIFY(TestEnv::waitUntil([&] { return standin().requestsTo("/sendAudio").size() == 1; }));
        const MultipartPart file = voicePart(standin().requestsTo("/sendAudio").last());
        QVERIFY(Mp3Check::decodedSamples(file.data) > 0);
        QVERIFY(!openToastTexts().contains(QStringLiteral("录音中........")));
    }

    void failedVoiceMessageIsKept()
    {
        if (!haveMicrophone())
            QSKIP("no audio input: run under scripts/with-session-services");
        Tovik_Spotting_pen_Chat *page = openChat();
        QVERIFY(page);
        standin().failNext("/sendAudio", FailMode::Status500);
        QSignalSpy sent(page, &Tovik_Spotting_pen_Chat::sent);
        QTest::mousePress(page->micButton(), Qt::LeftButton);
        QTest::qWait(500);
        QTest::mouseRelease(page->micButton(), Qt::LeftButton);
        QVERIFY(sent.wait(15000));
        QCOMPARE(sent.last().at(1).toBool(), false);
        QVERIFY(page->hasPendingVoice());
        QVERIFY(page->findChild<QToolButton *>("resendVoiceButton")->isVisible());
        QVERIFY(openToastTexts().contains(QStringLiteral("语音发送失败，可重新发送")));
        const QByteArray first = voicePart(standin().requestsTo("/sendAudio").last()).data;
        // sent again: the same recording
        page->findChild<QToolButton *>("resendVoiceButton")->click();
        QVERIFY(sent.wait(15000));
        QCOMPARE(sent.last().at(1).toBool(), true);
        QCOMPARE(voicePart(standin().requestsTo("/sendAudio").last()).data, first);
        QVERIFY(!page->hasPendingVoice());
        QVERIFY(!page->findChild<QToolButton *>("resendVoiceButton")->isVisible());
    }

    void screenshots()
    {
        // the newest: a picture that does not load (the placeholder), under the voice messages (after the
        // conversation's seed, which the first listing makes)
        runTask(api->getMicroChatMessage(kPen, false));
        standin().route("GET", "/gone.png", [](const HttpRequest &, Responder r) { r->send(404, "text/plain", "no"); });
        standin().table("penchat").push_back(
            Json::object({{"devid", toStd(kPen)},
                          {"src_dev", toStd(kPen)},
                          {"content", toStd(fx->scheme() + "://" + fx->host() + "/gone.png")},
                          {"content_type", "IMAGE"}}));
        const auto shots = Screenshots::saveLightDark(
            QStringLiteral("pen_chat"),
            [this]() {
                openChat();
                return std::unique_ptr<QWidget>(nav.release());
            },
            [](QWidget *w) {
                auto *page = w->findChild<Tovik_Spotting_pen_Chat *>();
                TestEnv::waitUntil(
                    [&] {
                        for (auto *image : page->findChildren<QX_NetworkImage *>())
                            if (image->state() == QX_NetworkImage::State::Loading)
                                return false;
                        for (auto *player : page->findChildren<QX_AudioPlayer *>())
                            if (!player->loaded() && !player->failed())
                                return false;
                        return true;
                    },
                    15000);
                QTest::qWait(500);
            });
        QVERIFY(!shots.light.isNull() && !shots.dark.isNull());
    }
};

QTEST_MAIN(TestPenChat)
#include "tst_pen_chat.moc"
