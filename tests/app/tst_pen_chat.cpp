// The dictionary pen's chat against the stand-in, with the real microphone path (the PulseAudio null source under
// scripts/with-session-services): the three kinds of message and one of no known kind, newest at the bottom; a sent
// text shown at once, a failed one back in the field; hold-to-talk sending a decodable MP3 as a multipart file, a tap
// sending an empty voice message, the back action sending a recording in progress, a failed voice message kept for
// another try; the refresh; a voice message playing on while the list is built again around it. Screenshots of
// the conversation.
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
#include "qx_widget/qx_audio_engine.h"
#include "qx_widget/qx_audio_player.h"
#include "qx_widget/qx_audio_source.h"
#include "qx_widget/qx_player_time.h"
#include "qx_widget/qx_player_widget.h"
#include "shell/app_localizations.h"
#include "shell/navigator.h"
#include "state/root_state.h"
#include "support/console_capture.h"
#include "support/listening.h"
#include "support/microphone.h"
#include "support/mp3_check.h"
#include "support/page_fixtures.h"
#include "support/screenshots.h"
#include "support/scroll_bar_look.h"
#include "support/standin_fixture.h"
#include "support/test_env.h"
#include "support/ui_helpers.h"
#include "tone.h"

#include <QAudioFormat>
#include <QAudioSource>
#include <QBuffer>
#include <QElapsedTimer>
#include <QMediaDevices>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QToolButton>
#include <QtTest>
#include <functional>

namespace {
const QString kPen = QStringLiteral("860000000000002");

// A tone of that length encoded as the chat sends voice messages.
QByteArray mp3Tone(double seconds)
{
    Mp3Encoder encoder;
    QByteArray mp3;
    runTask(encoder.encode(tonePcm(16000, seconds), [&](QByteArray b) { mp3 += b; }));
    mp3 += runTask(encoder.flush());
    return mp3;
}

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

    // A received picture stands half the tab wide whatever its shape, as high as the picture drawn at that width:
    // a wide one, a square one and a tall one.
    void picturesAreHalfTheTabWide_data()
    {
        QTest::addColumn<QSize>("shape");
        QTest::newRow("wide") << QSize(400, 100);
        QTest::newRow("square") << QSize(300, 300);
        QTest::newRow("tall") << QSize(150, 450);
    }
    void picturesAreHalfTheTabWide()
    {
        QFETCH(QSize, shape);
        QImage picture(shape, QImage::Format_RGB32);
        picture.fill(QColor(30, 120, 200));
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        QVERIFY(picture.save(&buffer, "PNG"));
        const QString path = QStringLiteral("/shape-%1.png").arg(QLatin1String(QTest::currentDataTag()));
        standin().route("GET", path, [png](const HttpRequest &, Responder r) { r->send(200, "image/png", png); });
        runTask(api->getMicroChatMessage(kPen, false));
        const QString url = fx->scheme() + "://" + fx->host() + path;
        standin().table("penchat").push_back(Json::object(
            {{"devid", toStd(kPen)}, {"src_dev", toStd(kPen)}, {"content", toStd(url)}, {"content_type", "IMAGE"}}));
        Tovik_Spotting_pen_Chat *page = openChat();
        QVERIFY(page);
        QX_NetworkImage *image = nullptr;
        for (auto *candidate : page->findChildren<QX_NetworkImage *>("messageImage"))
            if (candidate->url() == url)
                image = candidate;
        QVERIFY(image);
        QVERIFY(TestEnv::waitUntil([&] { return image->state() == QX_NetworkImage::State::Loaded; }));
        const int half = page->width() / 2;
        QCOMPARE(image->width(), half);
        QCOMPARE(image->pixmap().width(), half);
        QCOMPARE(image->height(), image->pixmap().height());
        QVERIFY(qAbs(image->height() - half * shape.height() / shape.width()) <= 1);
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
            QFile local(player->source()->localFile());
            QVERIFY(local.open(QIODevice::ReadOnly));
            QCOMPARE(local.readAll(), sentFiles[i]);
            // the bar takes the whole box, and shows the length as soon as the file is here (before play)
            QCOMPARE(player->bar()->width(), player->width());
            // the decoder reads the length on its thread, just after the file is set
            QVERIFY(TestEnv::waitUntil([&] { return player->bar()->duration().has_value(); }, 5000));
            QVERIFY2(
                player->bar()->timeText().endsWith(i == 0 ? QStringLiteral("/ 0:00:00") : QStringLiteral("/ 0:00:01")),
                qPrintable(player->bar()->timeText()));
        }
    }

    // A voice message is heard whole, listened to at the output (a null sink of the test's own): from the cache and
    // over a slow line (played from the download's first bytes), the pen's and the user's own. The sound starts soon
    // after the press, no second of the file is missing or heard twice, and the shown position moves along; a
    // second play after the end is heard whole again; a click on the bar's track seeks there and is heard from there.
    void voiceMessageIsHeardWhole_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<qint64>("bytesPerSecond");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<SinkState>("sinkState");
        const auto rows = [](const QString &tag, int row, qint64 bytesPerSecond, bool dark) {
            forEachSinkState(tag, [&](const char *name, SinkState state) {
                QTest::newRow(name) << row << bytesPerSecond << dark << state;
            });
        };
        rows(QStringLiteral("the pen's, cached"), 2, 0, false);
        rows(QStringLiteral("the pen's, slow line"), 2, 8000, true);
        rows(QStringLiteral("my own, cached, seek by a click"), 1, 0, false);
    }
    void voiceMessageIsHeardWhole()
    {
        QFETCH(int, row);
        QFETCH(qint64, bytesPerSecond);
        QFETCH(bool, dark);
        QFETCH(SinkState, sinkState);
        Screenshots::setTheme(dark);
        ListeningSink sink(sinkState);
        QVERIFY2(sink.ok(), qPrintable(sink.error()));
        OssFileCache::clear();
        standin().fileBytesPerSecond = bytesPerSecond;
        Tovik_Spotting_pen_Chat *page = openChat();
        QVERIFY(page);
        QX_AudioPlayer *player = page->rows()[row]->findChild<QX_AudioPlayer *>();
        QVERIFY(player);
        QVERIFY(TestEnv::waitUntil(
            [&] { return player->bar()->face() == Tovik_PlayerWidget::Face::Bar || player->failed(); }, 30000));
        QVERIFY(!player->failed());
        if (bytesPerSecond > 0)
            QVERIFY(player->source()->streaming()); // pressed while the file still arrives
        else
            QVERIFY(TestEnv::waitUntil([&] { return player->loaded(); }, 30000));
        QVERIFY(TestEnv::waitUntil([&] { return player->bar()->duration().has_value(); }, 5000));
        const qint64 length = *player->bar()->duration();
        QVERIFY2(length > 10000, qPrintable(player->bar()->timeText())); // a spoken message of some 20 s
        const QString file = OssFileCache::localPathFor(player->url);
        auto *play = player->bar()->findChild<QToolButton *>("play_button");

        PositionWatch watch(player->player());
        const bool seeking = row == 1;
        const qint64 press = sink.actionMs();
        QTest::mouseClick(play, Qt::LeftButton);
        QVERIFY(play->property("showsPause").toBool());
        qint64 clickAt = -1, target = -1;
        if (seeking) {
            // once it has played a while, a click at 60 % of the track
            QVERIFY(TestEnv::waitUntil([&] { return player->player()->position() > 3000; }, 30000));
            auto *slider = player->bar()->findChild<QSlider *>("seekSlider");
            clickAt = sink.actionMs();
            QTest::mouseClick(slider, Qt::LeftButton, {}, seekBarPoint(slider, 0.6));
            target = player->player()->position();
            QVERIFY2(qAbs(target - length * 6 / 10) < length / 50,
                     qPrintable(QStringLiteral("clicked at 60 %, went to %1 of %2 ms").arg(target).arg(length)));
        }
        QVERIFY2(TestEnv::waitUntil([&] { return player->player()->position() > length / 2; }, length + 60000),
                 qPrintable(watch.describe()));
        if (row == 2) // in the look of the row: the chat builds its rows anew for another look
            QVERIFY(!Screenshots::save(nav.get(), QStringLiteral("pen_chat_voice_playing")).isNull());
        QVERIFY2(TestEnv::waitUntil([&] { return watch.completions() == 1; }, length + 60000),
                 qPrintable(watch.describe()));
        const qint64 ended = ListeningSink::msNow();
        QVERIFY(!play->property("showsPause").toBool());
        QCOMPARE(player->bar()->timeText().left(8), QStringLiteral("0:00:00 "));
        QVERIFY(QFile::exists(file));

        if (!seeking) {
            const Heard heard = listenBack(sink, file, press, 0);
            QVERIFY2(heard.failure.isEmpty(), qPrintable(heard.failure));
            // a loose bound for a loaded machine: the fault it catches lost the first 3 to 14 s (the benchmark
            // holds the 300 ms goal)
            QVERIFY2(heard.within(1500), qPrintable(heard.latencyText()));
        } else {
            const Heard before = listenBack(sink, file, press, 0, 3000);
            QVERIFY2(before.failure.isEmpty(), qPrintable(before.failure));
            const Heard after = listenBack(sink, file, clickAt, target, -1, 1500);
            QVERIFY2(after.failure.isEmpty(), qPrintable(after.failure));
            QVERIFY2(after.within(1500), qPrintable(after.latencyText()));
        }
        // the bar follows the sound: it moves once the sink has played what it had rendered ahead
        const qint64 moved = watch.firstPast(0, press);
        QVERIFY2(moved >= 0 && moved - press < 1500 + sink.aheadAtMs(press), qPrintable(watch.describe()));
        QVERIFY2(watch.longestStill(moved, ended - 300) < 1000, qPrintable(watch.describe()));

        if (row == 2 && bytesPerSecond == 0) {
            // played again after the end: heard whole again, from the start
            const qint64 again = sink.actionMs();
            QTest::mouseClick(play, Qt::LeftButton);
            QVERIFY2(TestEnv::waitUntil([&] { return watch.completions() == 2; }, length + 60000),
                     qPrintable(watch.describe()));
            const Heard replay = listenBack(sink, file, again, 0);
            QVERIFY2(replay.failure.isEmpty(), qPrintable(replay.failure));
            QVERIFY2(replay.within(1500), qPrintable(replay.latencyText()));
        }
    }

    // A voice message plays on, at its place, while its list is built again around it: a text sent, the newest
    // messages loaded, the whole conversation reloaded, another width, the other look. After each the same player
    // stands in a shown row and its position goes on rising; the message is heard whole, to its end.
    void voiceMessagePlaysOnThroughRebuilds_data() { addSinkStateRows(); }
    void voiceMessagePlaysOnThroughRebuilds()
    {
        QFETCH(SinkState, sinkState);
        ListeningSink sink(sinkState);
        QVERIFY2(sink.ok(), qPrintable(sink.error()));
        OssFileCache::clear();
        Tovik_Spotting_pen_Chat *page = openChat();
        QVERIFY(page);
        QPointer<QX_AudioPlayer> player = page->rows()[2]->findChild<QX_AudioPlayer *>();
        QVERIFY(player);
        QVERIFY(TestEnv::waitUntil([&] { return player->loaded() || player->failed(); }, 30000));
        QVERIFY(player->loaded());
        // the length is told by the decoder shortly after the file is ready
        QVERIFY(TestEnv::waitUntil([&] { return player->bar()->duration().has_value(); }, 5000));
        const qint64 length = *player->bar()->duration();
        QVERIFY2(length > 10000, qPrintable(player->bar()->timeText()));
        const QString file = OssFileCache::localPathFor(player->url);
        QX_AudioEngine *engine = player->player();
        PositionWatch watch(engine);
        const qint64 press = sink.actionMs();
        QTest::mouseClick(player->bar()->findChild<QToolButton *>("play_button"), Qt::LeftButton);

        QSignalSpy sent(page, &Tovik_Spotting_pen_Chat::sent);
        QSignalSpy loaded(page, &Tovik_Spotting_pen_Chat::loaded);
        const QList<std::pair<const char *, std::function<void()>>> steps = {
            {"a text sent",
             [&] {
                 page->messageBar()->textField()->setPlainText(QStringLiteral("听到了吗？"));
                 page->messageBar()->send();
                 QVERIFY(sent.wait(10000));
                 QVERIFY(sent.last().at(1).toBool());
             }},
            {"the newest messages loaded",
             [&] {
                 page->init(true); // not awaited, as after a voice message
                 QVERIFY(loaded.wait(10000));
             }},
            {"the whole conversation reloaded",
             [&] {
                 QTest::mouseClick(page->findChild<QWidget *>("refreshButton"), Qt::LeftButton, {}, QPoint(10, 10));
                 QVERIFY(loaded.wait(10000));
             }},
            {"another width", [&] { nav->resize(nav->width() + 240, nav->height()); }},
            {"the other look", [&] { Screenshots::setTheme(true); }},
        };
        for (int i = 0; i < steps.size(); ++i) {
            const char *step = steps[i].first;
            const qint64 at = length * (i + 1) / 9;
            QVERIFY2(TestEnv::waitUntil([&] { return engine->position() > at; }, 30000), step);
            steps[i].second();
            if (QTest::currentTestFailed())
                return;
            QVERIFY2(player, step);
            QCOMPARE(player->player(), engine);
            QWidget *row = player->parentWidget();
            QVERIFY2(page->rows().contains(row), step);
            QVERIFY2(TestEnv::waitUntil([&] { return player->isVisible(); }, 5000), step);
            const qint64 now = engine->position();
            QVERIFY2(now >= at, step);
            QVERIFY2(TestEnv::waitUntil([&] { return engine->position() > now + 300; }, 5000),
                     qPrintable(QString::fromLatin1(step) + QStringLiteral(": ") + watch.describe()));
            QCOMPARE(engine->state(), QX_AudioEngine::State::Playing);
        }
        QVERIFY2(TestEnv::waitUntil([&] { return watch.completions() == 1; }, length + 60000),
                 qPrintable(watch.describe()));
        const Heard heard = listenBack(sink, file, press, 0);
        QVERIFY2(heard.failure.isEmpty(), qPrintable(heard.failure));
    }

    // Voice messages that share one address (the same recording from both sides, or sent twice) keep their own
    // players through many rebuilds for another width or look: the player that plays stays in its message's row,
    // and no other row takes it or gives it its own.
    void playersStayWithTheirMessages()
    {
        Tovik_Spotting_pen_Chat *page = openChat();
        QVERIFY(page);
        const Json seeded = standin().table("penchat"); // the next test's sign-in seeds the conversation again
        // more messages of both sides with the seeded recording's address, between texts: the two sides' rows
        // interleave, so that a player handed out by address lands in another side's row
        constexpr int kMore = 1;
        std::string address;
        for (const Json &m : seeded)
            if (m.value("content_type", "") == "AUDIO")
                address = m.value("content", "");
        QVERIFY(!address.empty());
        for (int k = 0; k < kMore; ++k) {
            for (const std::string &side : {std::string("APP"), toStd(kPen), std::string("APP")})
                standin().table("penchat").push_back(Json::object(
                    {{"devid", toStd(kPen)}, {"src_dev", side}, {"content", address}, {"content_type", "AUDIO"}}));
            standin().table("penchat").push_back(Json::object(
                {{"devid", toStd(kPen)}, {"src_dev", "APP"}, {"content", "间隔"}, {"content_type", "TEXT"}}));
        }
        runTask(page->init(false));
        QList<QPointer<QX_AudioPlayer>> players;
        for (QWidget *row : page->rows())
            players << row->findChild<QX_AudioPlayer *>();
        QCOMPARE(players.size(), 7 + kMore * 4);
        // the pen's copy of the seeded recording (its app's copy, with the same address, is the row below)
        const int playing = kMore * 4 + 2;
        QVERIFY(players[playing] && players[playing - 1]);
        QCOMPARE(players[playing]->url, players[playing - 1]->url);
        QVERIFY(!page->rows()[playing]->property("mine").toBool());
        // every player has its file (the stand-in serves one download at a time)
        for (const QPointer<QX_AudioPlayer> &p : std::as_const(players))
            QVERIFY(!p || TestEnv::waitUntil([&] { return p->loaded() || p->failed(); }, 30000));
        QVERIFY(players[playing]->loaded());
        QX_AudioEngine *engine = players[playing]->player();
        QTest::mouseClick(players[playing]->bar()->findChild<QToolButton *>("play_button"), Qt::LeftButton);
        QVERIFY(TestEnv::waitUntil([&] { return engine->state() == QX_AudioEngine::State::Playing; }, 10000));

        for (int round = 0; round < 12; ++round) {
            const QString step = QStringLiteral("round %1").arg(round);
            QWidget *before = page->rows().first();
            if (round % 2 == 0)
                nav->resize(nav->width() + (round % 4 == 0 ? 240 : -240), nav->height());
            else
                Screenshots::setTheme(round % 4 == 1);
            QVERIFY2(TestEnv::waitUntil([&] { return page->rows().first() != before; }, 5000), qPrintable(step));
            const QList<QWidget *> rows = page->rows();
            QCOMPARE(rows.size(), players.size());
            for (int r = 0; r < rows.size(); ++r)
                QVERIFY2(rows[r]->findChild<QX_AudioPlayer *>() == players[r].data(),
                         qPrintable(step + QStringLiteral(", row %1").arg(r)));
            QCOMPARE(players[playing]->player(), engine);
            QCOMPARE(engine->state(), QX_AudioEngine::State::Playing);
            QVERIFY(!players[playing - 1]->player() ||
                    players[playing - 1]->player()->state() != QX_AudioEngine::State::Playing);
        }
        // paused, and a moment given, before the page closes: a page closed while its player plays, or just after the
        // pause, holds up the next test's first requests for seconds
        QTest::mouseClick(players[playing]->bar()->findChild<QToolButton *>("play_button"), Qt::LeftButton);
        QVERIFY(TestEnv::waitUntil([&] { return engine->state() != QX_AudioEngine::State::Playing; }, 5000));
        QTest::qWait(500);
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
        QCOMPARE(player->player()->state(), QX_AudioEngine::State::Stopped);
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
        QX_HoldToTalkRecorder::setAudioInput(QStringLiteral("no such microphone"));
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
        QX_HoldToTalkRecorder::setAudioInput({});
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
                // the conversation scrolls by the kit's thin bar in either look, never the platform's light one
                QScrollBar *bar = page->findChild<QScrollArea *>(QStringLiteral("messageList"))->verticalScrollBar();
                QVERIFY(bar->isVisible());
                const QString fault = kitBarFault(bar, isDark());
                QVERIFY2(fault.isEmpty(), qPrintable(fault));
            });
        QVERIFY(!shots.light.isNull() && !shots.dark.isNull());
    }
};

QTEST_MAIN(TestPenChat)
#include "tst_pen_chat.moc"
