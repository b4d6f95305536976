// The bot chat panel's attachments and players against the stand-in: every attachment line shows as its picture,
// player or link in any order; an audio player keeps its state while the rows around it are built again (a formula
// arrives, the look changes, the panel is resized), and a playing one plays on, heard whole, while the next question
// is answered; the input bar and its icons follow the look; and pictures of the
// panel with attachments in mixed order in both looks.
#include "client/qx_api.h"
#include "client/qx_json.h"
#include "client/qx_network_cache.h"
#include "common/qx_message_sendbar.h"
#include "common/qx_overlay.h"
#include "common/qx_toast.h"
#include "markdown_custom/qx_custom_node.h"
#include "markdown_custom/qx_markdown_view.h"
#include "panels/qx_llm_chat.h"
#include "qx_widget/qx_audio_engine.h"
#include "qx_widget/qx_audio_player.h"
#include "qx_widget/qx_player_widget.h"
#include "shell/app_localizations.h"
#include "spoken_audio.h"
#include "state/root_state.h"
#include "support/bot_panel_fixture.h"
#include "support/listening.h"
#include "support/screenshots.h"
#include "support/sound_server.h"
#include "support/standin_fixture.h"
#include "support/test_env.h"
#include "tone.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <functional>

namespace {
int pixelsNear(const QImage &img, const QColor &color, int tolerance = 60)
{
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor p = img.pixelColor(x, y);
            n += qAbs(p.red() - color.red()) + qAbs(p.green() - color.green()) + qAbs(p.blue() - color.blue()) <
                 tolerance;
        }
    return n;
}
} // namespace

class TestBotPanelLook : public QObject, public BotPanelFixture
{
    Q_OBJECT

    // Types the text, presses Return and waits for the answer to end.
    void send(const QString &text)
    {
        type(text);
        QTRY_VERIFY_WITH_TIMEOUT(!panel->isSending(), 10000);
    }

    // Asks for an answer whose audio element plays the sentences spoken (served under the name), and finds its
    // player loaded and showing its bar; the address goes to url.
    void askForSpokenAnswer(const QStringList &sentences, const QString &name, QPointer<QX_AudioPlayer> &player,
                            QString &url)
    {
        const SpokenRecording spoken = spokenRecording({sentences}, QStringLiteral("en"));
        QVERIFY(!spoken.audio.isEmpty());
        const QByteArray audio = spoken.audio, mime = spoken.mime;
        fx->standin().route("GET", "/botfile/" + name,
                            [audio, mime](const HttpRequest &, Responder r) { r->send(200, mime, audio); });
        url = fx->scheme() + "://" + fx->host() + "/botfile/" + name;
        setScript(
            {botLine(1, QStringLiteral("Listen:\n\n<audio src=\"") + url + QStringLiteral("\">\n")), botLine(0, "")});
        send(QStringLiteral("say it"));
        QWidget *botRow = panel->rowWidgets().value(1);
        QVERIFY(botRow);
        QTRY_COMPARE_WITH_TIMEOUT(playersIn(botRow).size(), 1, 10000);
        player = playersIn(botRow).first();
        QTRY_VERIFY_WITH_TIMEOUT(player->loaded() || player->failed(), 15000);
        QVERIFY(player->loaded());
        QTRY_VERIFY_WITH_TIMEOUT(player->bar()->face() == Tovik_PlayerWidget::Face::Bar, 15000);
    }

    void attach(const QString &kind)
    {
        if (kind == QLatin1String("audio"))
            runTask(panel->uploadattachFile(writeFile(QStringLiteral("voice.wav"), wavFile(tonePcm(8000, 3.0), 8000))));
        else if (kind == QLatin1String("image"))
            runTask(panel->uploadattachFile(
                writeFile(QStringLiteral("photo.png"), TestEnv::solidPng(48, 32, Qt::magenta))));
        else
            runTask(panel->uploadattachFile(writeFile(QStringLiteral("notes.pdf"), "%PDF-1.4\n")));
    }

    // The players in a row, in text order.
    static QList<QX_AudioPlayer *> playersIn(QWidget *row) { return row->findChildren<QX_AudioPlayer *>(); }

    // The bot answers with an audio element: its player, once it has loaded (or failed).
    void answerWithAudio(QPointer<QX_AudioPlayer> &player)
    {
        setScript({botLine(1, QStringLiteral("Listen:\n\n<audio src=\"{{audio}}\">\n")), botLine(0, "")});
        send(QStringLiteral("play something"));
        QWidget *botRow = panel->rowWidgets().value(1);
        QVERIFY(botRow);
        QTRY_COMPARE_WITH_TIMEOUT(playersIn(botRow).size(), 1, 10000);
        player = playersIn(botRow).first();
        QTRY_VERIFY_WITH_TIMEOUT(player->loaded() || player->failed(), 15000);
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

    void attachmentLinesInAnyOrder_data()
    {
        QTest::addColumn<QStringList>("kinds");
        QTest::newRow("audio, image, document") << QStringList{"audio", "image", "document"};
        QTest::newRow("audio, document, image") << QStringList{"audio", "document", "image"};
        QTest::newRow("image, audio, document") << QStringList{"image", "audio", "document"};
        QTest::newRow("document, audio, image") << QStringList{"document", "audio", "image"};
    }
    void attachmentLinesInAnyOrder()
    {
        QFETCH(QStringList, kinds);
        for (const QString &kind : kinds)
            attach(kind);
        QTRY_VERIFY_WITH_TIMEOUT(panel->attachmentList().size() == 3, 10000);
        send(QStringLiteral("with files"));
        QWidget *userRow = panel->rowWidgets().value(0);
        QVERIFY(userRow);
        QCOMPARE(userRow->objectName(), QStringLiteral("userRow"));
        // no line is shown as its markdown source
        QStringList shown;
        int embeds = 0;
        bool linked = false;
        for (auto *block : userRow->findChildren<QX_MdTextBlock *>()) {
            shown << block->plainText();
            embeds += int(block->embeds().size());
            linked = linked || block->document()->toHtml().contains(QStringLiteral("href="));
        }
        const QString text = shown.join(QLatin1Char('|'));
        QVERIFY2(!text.contains(QStringLiteral("![")) && !text.contains(QStringLiteral("](")), qPrintable(text));
        QVERIFY2(!text.contains(QStringLiteral("<audio")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("notes.pdf")), qPrintable(text));
        QVERIFY(linked);
        QCOMPARE(embeds, 2); // the player and the picture
        QTRY_COMPARE(userRow->findChildren<QWidget *>(QStringLiteral("audioBox")).size(), 1);
        QTRY_COMPARE(playersIn(userRow).size(), 1);
    }

    void playerKeepsItsStateThroughRebuilds()
    {
        QPointer<QX_AudioPlayer> player;
        answerWithAudio(player);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(player->loaded());
        QTRY_VERIFY_WITH_TIMEOUT(player->bar()->duration().has_value(), 15000);
        player->bar()->chooseSpeed(QStringLiteral("1.5X"));
        player->player()->setPosition(600); // a stopped player stands where it is put (the answer is 1 s long)
        QCOMPARE(player->bar()->position(), std::optional<qint64>(600));
        const qint64 position = 600;

        auto stillThere = [&]() {
            QWidget *row = panel->rowWidgets().value(1);
            return player && row && playersIn(row).value(0) == player.data() && player->isVisible();
        };
        auto checkState = [&](const char *step) {
            QVERIFY2(player, step);
            QCOMPARE(player->bar()->speedText(), QStringLiteral("1.5X"));
            QCOMPARE(player->player()->playbackRate(), 1.5);
            QVERIFY2(qAbs(player->bar()->position().value_or(-1) - position) < 200, step);
        };
        // a formula arrives beside it: the row and its text are built again
        panel->onBotLine(
            botLine(1, QStringLiteral("Listen to $x^2$:\n\n<audio src=\"") + player->url + QStringLiteral("\">\n")));
        QTRY_VERIFY(stillThere());
        checkState("formula");
        // the other look
        rootStore().dispatch(ChangeThemeEvent());
        QTRY_VERIFY(stillThere());
        checkState("theme");
        // another width
        panel->resize(760, 720);
        QTRY_VERIFY(stillThere());
        checkState("resize");
        QCOMPARE(AudioNode::keptPlayerCount(panel.get()), 0); // none waits: each is in its box again
        // cleared: the players of the conversation end
        panel->clearHistory();
        QTRY_VERIFY(!QX_OverlayDialog::openDialogs().isEmpty());
        for (auto *b : QX_OverlayDialog::openDialogs().last()->findChildren<QPushButton *>())
            if (b->property("messageResult").toInt() == 1)
                b->click();
        QTRY_VERIFY(panel->messageList().empty());
        QTRY_VERIFY(player.isNull());
    }

    // A press while no sound server answers is not the file's failure: the audio element's player says why in the
    // user's language, keeps its bar (not the bad file's picture) through a change of look (the player waits for the
    // new box and is taken again), and the next press once the server is back plays. (It showed the bad file's picture
    // with an English tooltip for good: presses did nothing until the page was opened anew.)
    void pressWithNoSoundServer()
    {
        if (!QX_AudioEngine::hasOutputDevice())
            QSKIP("no audio output (run inside scripts/with-session-services)");
        qunsetenv("LUMORA_AUDIO_OUTPUT");
        QPointer<QX_AudioPlayer> player;
        answerWithAudio(player);
        if (QTest::currentTestFailed())
            return;
        QTRY_VERIFY_WITH_TIMEOUT(player->bar()->face() == Tovik_PlayerWidget::Face::Bar, 15000);

        QVERIFY2(sound_server::stop(), "the sound server did not end");
        AppLocalizations::activate(QStringLiteral("zh"));
        player->bar()->_play();
        QTRY_VERIFY_WITH_TIMEOUT(!player->bar()->outputProblemText().isEmpty(), 10000);
        const QString said = player->bar()->toolTip();
        AppLocalizations::activate(QStringLiteral("en"));
        QStringList faults;
        if (!said.contains(QStringLiteral("没有声音服务器应答")))
            faults << QStringLiteral("in Chinese the player says \"%1\"").arg(said);
        // the other look: the row is built again and takes the same player
        rootStore().dispatch(ChangeThemeEvent());
        QTRY_VERIFY(player && playersIn(panel->rowWidgets().value(1)).value(0) == player.data() && player->isVisible());
        Screenshots::save(panel.get(), QStringLiteral("bot_panel_press_with_no_sound_server"));
        if (player->failed() || player->bar()->face() != Tovik_PlayerWidget::Face::Bar)
            faults << QStringLiteral("after the change of look the player shows %1")
                          .arg(player->bar()->face() == Tovik_PlayerWidget::Face::Outdated ? "the bad file's picture"
                                                                                            : "the spinner");
        QVERIFY2(sound_server::start(), "the sound server did not start again");
        const qint64 from = player->player()->position();
        player->bar()->_play();
        if (!TestEnv::waitUntil([&] { return player->player()->position() > from + 300; }, 10000))
            faults << QStringLiteral("the press once the server was back did not play (the bar says \"%1\")")
                          .arg(player->bar()->toolTip());
        player->bar()->_pause();
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }

    // A spoken answer's audio element is heard whole, listened to at a null sink of the test's own: the sound starts
    // soon after the press and no second of it is missing; a second play after the end is heard whole again.
    void spokenAnswerIsHeardWhole_data() { addSinkStateRows(); }
    void spokenAnswerIsHeardWhole()
    {
        QFETCH(SinkState, sinkState);
        ListeningSink sink(sinkState);
        QVERIFY2(sink.ok(), qPrintable(sink.error()));
        QPointer<QX_AudioPlayer> player;
        QString url;
        askForSpokenAnswer({QStringLiteral("Here is the answer you asked for."),
                            QStringLiteral("It is spoken, one word after another."),
                            QStringLiteral("Listen to the end.")},
                           QStringLiteral("spoken-answer.mp3"), player, url);
        if (QTest::currentTestFailed())
            return;
        const QString file = OssFileCache::localPathFor(url);
        PositionWatch watch(player->player());
        for (int round = 1; round <= 2; ++round) {
            const qint64 press = sink.actionMs();
            player->bar()->_play();
            QTRY_VERIFY_WITH_TIMEOUT(watch.completions() == round, 30000);
            const Heard heard = listenBack(sink, file, press, 0);
            QVERIFY2(heard.failure.isEmpty(), qPrintable(QStringLiteral("play %1: ").arg(round) + heard.failure));
            QVERIFY2(heard.within(1500), qPrintable(heard.latencyText()));
            // the bar follows the sound: it moves once the sink has played what it had rendered ahead
            QVERIFY2(watch.firstPast(0, press) - press < 1500 + sink.aheadAtMs(press), qPrintable(watch.describe()));
        }
    }

    // A spoken answer plays on, at its place, while the conversation is built again around it: the next question
    // sent and its answer streamed in, another width, the other look. The same player stays in a shown row, its
    // position goes on rising, and the answer is heard whole.
    void spokenAnswerPlaysOnThroughRebuilds_data() { addSinkStateRows(); }
    void spokenAnswerPlaysOnThroughRebuilds()
    {
        QFETCH(SinkState, sinkState);
        ListeningSink sink(sinkState);
        QVERIFY2(sink.ok(), qPrintable(sink.error()));
        QPointer<QX_AudioPlayer> player;
        QString url;
        askForSpokenAnswer({QStringLiteral("Here is the answer you asked for."),
                            QStringLiteral("It is spoken, one word after another."),
                            QStringLiteral("Listen to the end."),
                            QStringLiteral("Nothing of it may be lost while you go on asking.")},
                           QStringLiteral("spoken-on.mp3"), player, url);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(player->bar()->duration().has_value());
        const qint64 length = *player->bar()->duration();
        const QString file = OssFileCache::localPathFor(url);
        QX_AudioEngine *engine = player->player();
        PositionWatch watch(engine);
        const qint64 press = sink.actionMs();
        player->bar()->_play();

        auto inShownRow = [&]() {
            if (!player || !player->isVisible())
                return false;
            const QList<QWidget *> rows = panel->rowWidgets();
            for (QWidget *w = player->parentWidget(); w; w = w->parentWidget())
                if (rows.contains(w))
                    return true;
            return false;
        };
        const QList<std::pair<const char *, std::function<void()>>> steps = {
            {"the next question and its answer",
             [&] {
                 setScript({botLine(1, QStringLiteral("A formula, $x^2$, and some words.")), botLine(0, "")});
                 type(QStringLiteral("and then?"));
             }},
            {"another width", [&] { panel->resize(panel->width() - 120, panel->height()); }},
            {"the other look", [&] { rootStore().dispatch(ChangeThemeEvent()); }},
        };
        for (int i = 0; i < steps.size(); ++i) {
            const char *step = steps[i].first;
            const qint64 at = length * (i + 1) / 5;
            QTRY_VERIFY2_WITH_TIMEOUT(engine->position() > at, step, 30000);
            steps[i].second();
            QTRY_VERIFY2_WITH_TIMEOUT(inShownRow(), step, 5000);
            QCOMPARE(player->player(), engine);
            const qint64 now = engine->position();
            QTRY_VERIFY2_WITH_TIMEOUT(engine->position() > now + 200, qPrintable(watch.describe()), 5000);
            QCOMPARE(engine->state(), QX_AudioEngine::State::Playing);
        }
        QTRY_VERIFY_WITH_TIMEOUT(!panel->isSending(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(watch.completions() == 1, length + 30000);
        const Heard heard = listenBack(sink, file, press, 0);
        QVERIFY2(heard.failure.isEmpty(), qPrintable(heard.failure));
    }

    void inputBarAndIconsFollowTheLook()
    {
        rootStore().dispatch(ChangeThemeEvent());
        QVERIFY(isDark());
        const QColor icon = qx_theme::theme().menuIconColor;
        QTRY_VERIFY(pixelsNear(panel->clearButton()->grab().toImage(), icon) > 10);
        QVERIFY(pixelsNear(panel->attachButton()->grab().toImage(), icon) > 10);
        QCOMPARE(panel->messageBar()->grab().toImage().pixelColor(2, 2), QX_MessageBar::barColor());
        QVERIFY(QX_MessageBar::barColor().lightness() < 100);
    }

    void pictureWithAttachmentsInMixedOrder()
    {
        setScript({botLine(2, "web_search"), botLine(3, "web_search"),
                   botLine(1, QStringLiteral("Here are your files, in another order:\n\n<audio src=\"{{audio}}\">\n"
                                             "[report.pdf](https://example.com/report.pdf)\n"
                                             "<audio src=\"{{audio}}\">\n")),
                   botLine(0, "")});
        for (const QString &kind : {QStringLiteral("audio"), QStringLiteral("image"), QStringLiteral("document")})
            attach(kind);
        QTRY_VERIFY_WITH_TIMEOUT(panel->attachmentList().size() == 3, 10000);
        send(QStringLiteral("Here are a recording, a photo and notes"));
        attach(QStringLiteral("image")); // one waits in the strip
        const auto shots = Screenshots::saveLightDark(panel.get(), QStringLiteral("bot_panel_attachments"),
                                                      []() { QTest::qWait(1500); });
        QVERIFY(!shots.light.isNull() && !shots.dark.isNull());
    }
};

QTEST_MAIN(TestBotPanelLook)
#include "tst_bot_panel_look.moc"
