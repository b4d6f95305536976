// The bot chat panel against the stand-in service: sending, the streamed answer with its tool labels, attachments
// and their uploads, clearing the history, push-to-talk through the PulseAudio null source (the upload decoded with
// LAME's decoder), and screenshots of the
// panel in both brightnesses (test artefacts under <build>/tests/artefacts/bot_panel).
#include "client/qx_api.h"
#include "client/qx_json.h"
#include "common/qx_bubble_text.h"
#include "common/qx_file_picker.h"
#include "common/qx_icons.h"
#include "common/qx_message_sendbar.h"
#include "common/qx_overlay.h"
#include "common/qx_progress.h"
#include "common/qx_recorder.h"
#include "common/qx_row_stack.h"
#include "common/qx_toast.h"
#include "markdown_custom/qx_markdown_view.h"
#include "panels/qx_llm_chat.h"
#include "panels/qx_llm_chat_logic.h"
#include "qx_widget/qx_audio_player.h"
#include "qx_widget/qx_player_widget.h"
#include "shell/app_localizations.h"
#include "state/root_state.h"
#include "support/bot_panel_fixture.h"
#include "support/mp3_check.h"
#include "support/screenshots.h"
#include "support/standin_fixture.h"
#include "support/test_env.h"
#include "support/ui_helpers.h"

#include <QAudioDevice>
#include <QBuffer>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QMediaDevices>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>

namespace {
// Takes the last entry of openDialogs() as the dialog on top and gives null when none is open, so
// callers can test for "no dialog" or poll until one comes up.
QX_OverlayDialog *topOverlay()
{
    const auto open = QX_OverlayDialog::openDialogs();
    return open.isEmpty() ? nullptr : open.last();
}

// All label texts of the overlay on top (empty without one).
QStringList overlayTexts()
{
    // The labels are looked up afresh at each call, so a QTRY condition can call this again and
    // again while a dialog is still being built.
    QStringList texts;
    if (QX_OverlayDialog *d = topOverlay())
        for (auto *l : d->findChildren<QLabel *>())
            texts << l->text();
    return texts;
}

// Finds the button by its messageResult property and not by its caption, so it works in either
// language. The tests press 1 to confirm and 0 to cancel. A failed check here leaves this helper
// and marks the test as failed, but the calling test function itself runs on.
void pressOverlayButton(int result)
{
    QX_OverlayDialog *d = topOverlay();
    QVERIFY(d);
    for (auto *b : d->findChildren<QPushButton *>())
        if (b->property("messageResult").toInt() == result) {
            // The search ends with the click, because the click may close the dialog whose buttons
            // are being walked.
            b->click();
            return;
        }
    QFAIL("no such button");
}

QString contentOf(const Json &entry)
{
    return jStr(entry, "content");
}

} // namespace

class TestBotPanel : public QObject, public BotPanelFixture
{
    Q_OBJECT

    static QByteArray pngBytes() { return TestEnv::solidPng(8, 8, Qt::magenta); }

    // Six messages long enough to take a few lines each in a narrow panel, each answered.
    void sendUntilTheListOutgrowsItsBox()
    {
        for (int i = 0; i < 6; ++i) {
            type(QStringLiteral("message %1, long enough to take a few lines in its bubble when the panel is narrow, "
                                "so that the list outgrows its box")
                     .arg(i));
            // Each answer is awaited before the next message goes out. A message sent while
            // another answer streams would leave that earlier answer empty, as
            // sendingWhileAnswerStreams shows, and the list would then be shorter than the callers
            // count on.
            QTRY_VERIFY(!panel->isSending());
        }
    }

private slots:
    void initTestCase()
    {
        TestEnv::init();
        // The tests compare English dialog and toast texts, so the language is fixed here and does
        // not follow the machine's locale.
        AppLocalizations::activate(QStringLiteral("en"));
        start();
    }
    void init()
    {
        newCase();
        // Most tests start from this saved bot, and id 7 is what the request check in
        // answerWithToolCallHtmlAndAudio expects as botid. Tests that need another bot call
        // makePanel() again with their own entry.
        makePanel(Json::parse(R"({"id":7,"name":"helper"})"));
    }
    void cleanup()
    {
        closePanel();
        // The look lives in the root store and outlasts the panel. ChangeThemeEvent switches to
        // the other look and does not set a given one, so it is sent only when the test ended
        // dark; sent without the check, it would turn a light look dark.
        if (isDark())
            rootStore().dispatch(ChangeThemeEvent());
    }
    void cleanupTestCase() { stop(); }

    void unsavedBotAsksToSave()
    {
        makePanel(Json::object());
        // type() both enters the text and sends it. The empty object has no id, which is what
        // makes the panel treat the bot as not saved and refuse the message, keeping the text in
        // the field.
        type(QStringLiteral("hello"));
        QTRY_VERIFY(overlayTexts().contains(QStringLiteral("Please save the bot first")));
        QVERIFY(overlayTexts().contains(QStringLiteral("Information")));
        QVERIFY(panel->messageList().empty());
        QCOMPARE(panel->messageBar()->textField()->toPlainText(), QStringLiteral("hello"));
        // A missing request can only be checked after giving a wrongly sent one time to arrive.
        // Without the wait the list of requests would be empty in either case.
        QTest::qWait(50);
        QVERIFY(fx->standin().requestsTo(QStringLiteral("/bot")).isEmpty());
    }

    void unsavedBotAsksToSaveInChinese()
    {
        AppLocalizations::activate(QStringLiteral("zh"));
        makePanel(Json::object());
        type(QStringLiteral("你好"));
        QTRY_VERIFY(overlayTexts().contains(QStringLiteral("请先保存bot")));
        QVERIFY(overlayTexts().contains(QStringLiteral("信息")));
        QVERIFY(panel->messageList().empty());
        // The language is global to the process, so English is put back for the tests that follow.
        AppLocalizations::activate(QStringLiteral("en"));
    }

    void blankTextIsNotSent()
    {
        type(QStringLiteral("  \n  "));
        QTest::qWait(50);
        QVERIFY(panel->messageList().empty());
        // No dialog may open either: blank text is dropped in silence, unlike a message to an
        // unsaved bot, which is answered with a dialog.
        QVERIFY(topOverlay() == nullptr);
        QVERIFY(fx->standin().requestsTo(QStringLiteral("/bot")).isEmpty());
    }

    void answerWithToolCallHtmlAndAudio()
    {
        // The spaces around the question test the trimming: the entry and the prompt in the
        // request both read "what is new?". The entries are checked with no wait in between, so
        // the panel has to add both of them before type() returns.
        type(QStringLiteral("  what is new?  "));
        // the user's entry and the empty bot entry, newest first; the bot's shows a spinner until text arrives
        QCOMPARE(panel->messageList().size(), size_t(2));
        QCOMPARE(jStr(panel->messageList()[1], "src"), QStringLiteral("APP"));
        QCOMPARE(contentOf(panel->messageList()[1]), QStringLiteral("what is new?"));
        QVERIFY(panel->isSending());
        QTRY_VERIFY(!panel->isSending());

        const auto requests = fx->standin().requestsTo(QStringLiteral("/bot"));
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0].param(QStringLiteral("botid")), QStringLiteral("7"));
        // The whole body is compared, not just the prompt, so a message without attachments must
        // not carry a "files" key.
        QCOMPARE(requests[0].json(), Json::parse(R"({"prompt":"what is new?"})"));
        // 300000 ms are five minutes, the time the client lets an answer take before it gives up
        // receiving.
        QCOMPARE(api->receiveTimeoutMs(), 300000);

        // The message keeps the raw text with its HTML, and the markdown view turns it into styled
        // text and a player later. That is why tags are expected here and must be gone from the
        // shown blocks further down.
        const Json &answer = panel->messageList()[0];
        QCOMPARE(jStr(answer, "src"), QStringLiteral("BOT"));
        QVERIFY(contentOf(answer).contains(QStringLiteral("<strong>")));
        QVERIFY(contentOf(answer).contains(QStringLiteral("<audio src=\"")));
        QCOMPARE(answer["function_call"], Json::parse(R"([{"name":"web_search","finished":true}])"));

        // rows top to bottom: the question, then the answer with its one finished tool label
        const QList<QWidget *> rows = panel->rowWidgets();
        // The rows run the other way round from messageList(): with two messages, rows[0] shows
        // messageList()[1], the question, and rows[1] shows messageList()[0], the answer. The
        // other tests index both lists by the same rule.
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows[0]->objectName(), QStringLiteral("userRow"));
        QCOMPARE(rows[1]->objectName(), QStringLiteral("botRow"));
        QVERIFY(rows[0]->geometry().bottom() < rows[1]->geometry().top());
        const auto labels = rows[1]->findChildren<QLabel *>(QStringLiteral("toolLabel"));
        QCOMPARE(labels.size(), 1);
        QCOMPARE(labels[0]->text(), QStringLiteral("调用web_search"));
        QCOMPARE(rows[1]->findChildren<QLabel *>(QStringLiteral("toolFinished")).size(), 1);
        QVERIFY(rows[1]->findChildren<QWidget *>(QStringLiteral("toolRunning")).isEmpty());
        // the answer is markdown: the HTML run shows as styled text, the audio element as a player
        QStringList shown;
        for (auto *block : rows[1]->findChildren<QX_MdTextBlock *>())
            shown << block->plainText();
        QVERIFY2(shown.join(' ').contains(QStringLiteral("加粗")), qPrintable(shown.join('|')));
        QVERIFY(!shown.join(' ').contains(QStringLiteral("<strong>")));
        auto *audioBox = rows[1]->findChild<QWidget *>(QStringLiteral("audioBox"));
        QVERIFY(audioBox);
        QCOMPARE(audioBox->size(), QSize(160, 80));
        QTRY_VERIFY(audioBox->findChild<QX_AudioPlayer *>()); // the box takes its player once it stands in the row
        // the user's bubble stands at the right, the bot's at the left
        auto *userBubble = rows[0]->findChild<QX_Text_Bubble *>();
        auto *botBubble = rows[1]->findChild<QX_Text_Bubble *>();
        QVERIFY(userBubble->isSender);
        QVERIFY(!botBubble->isSender);
        // Each bubble's own x is relative to its parent, and the two have different parents. Both
        // corners are therefore mapped into the panel before they are compared.
        QVERIFY(userBubble->mapTo(panel.get(), QPoint(0, 0)).x() > botBubble->mapTo(panel.get(), QPoint(0, 0)).x());
    }

    // A voice message of the user's own shows the same player, at the same size, as an audio line of the bot's
    // answer: the whole bar with its slider and times, in both looks, in a wide and in narrow panels.
    void userVoiceMessageHasTheBotsPlayer_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("1000") << 1000;
        QTest::newRow("560") << 560;
        QTest::newRow("400") << 400;
    }
    void userVoiceMessageHasTheBotsPlayer()
    {
        QFETCH(int, width);
        panel->resize(width, 720);
        const QString demo =
            fx->scheme() + QStringLiteral("://") + fx->host() + QStringLiteral("/botfile/demo-answer.wav");
        const ApiReply wav = runTask(api->httpGet(demo));
        QVERIFY(wav.transportOk() && !wav.body.isEmpty());
        runTask(panel->uploadattachFile(writeFile(QStringLiteral("voice.wav"), wav.body)));
        QCOMPARE(panel->attachmentList().size(), size_t(1));
        // The upload has to be over before the message is sent, since the panel refuses to send
        // while an attachment is still uploading.
        QVERIFY(!jBool(panel->attachmentList()[0], "uploading"));
        // The script is written with single quotes to spare escapes, and replace() turns them into
        // the double quotes of the audio element. The line with code 1 carries the answer's text
        // and the line with code 0 ends the stream.
        setScript({botLine(1, QStringLiteral("Heard it:\n\n<audio src='{{audio}}'>").replace('\'', '"')),
                   botLine(0, QString())});
        type(QStringLiteral("listen"));
        QTRY_VERIFY(!panel->isSending());
        const QList<QWidget *> rows = panel->rowWidgets();
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows[0]->objectName(), QStringLiteral("userRow"));
        auto *userBox = rows[0]->findChild<QWidget *>(QStringLiteral("audioBox"));
        auto *botBox = rows[1]->findChild<QWidget *>(QStringLiteral("audioBox"));
        QVERIFY(userBox && botBox);
        QX_AudioPlayer *userPlayer = nullptr;
        QX_AudioPlayer *botPlayer = nullptr;
        // The assignments stand inside the condition so that each retry looks the players up
        // again. A box gets its player some time after the row is built, and a single lookup could
        // find null.
        QTRY_VERIFY((userPlayer = userBox->findChild<QX_AudioPlayer *>()) &&
                    (botPlayer = botBox->findChild<QX_AudioPlayer *>()));
        QTRY_VERIFY(userPlayer->loaded() && botPlayer->loaded());
        QTest::qWait(100);
        for (QWidget *box : {userBox, botBox}) {
            QCOMPARE(box->size(), QSize(160, 80));
            // the box stands whole inside its bubble: nothing of the player is cut away
            const QRect inRow(box->mapTo(box->window(), QPoint(0, 0)), box->size());
            QWidget *bubble = box->parentWidget();
            while (bubble && !qobject_cast<QX_Text_Bubble *>(bubble))
                bubble = bubble->parentWidget();
            QVERIFY(bubble);
            // The box and its bubble are both mapped into window coordinates, because contains()
            // means something only when the two rectangles share one origin.
            const QRect bubbleRect(bubble->mapTo(box->window(), QPoint(0, 0)), bubble->size());
            QVERIFY(bubbleRect.contains(inRow));
            // Lying inside the bubble is not enough, since a parent further up could still clip
            // the box. visibleRegion() takes such clipping into account, so its bounds equal the
            // full 160x80 only when no edge is cut off.
            QVERIFY2(box->visibleRegion().boundingRect() == box->rect(),
                     qPrintable(QStringLiteral("%1x%2 shown of 160x80")
                                    .arg(box->visibleRegion().boundingRect().width())
                                    .arg(box->visibleRegion().boundingRect().height())));
        }
        QCOMPARE(userPlayer->size(), botPlayer->size());
        QCOMPARE(userPlayer->bar()->size(), botPlayer->bar()->size());
        Screenshots::setTheme(false);
        for (const bool dark : {false, true}) {
            Screenshots::setTheme(dark);
            QTest::qWait(100);
            // the players may have moved into new rows of the new look
            const QList<QX_AudioPlayer *> players = panel->findChildren<QX_AudioPlayer *>();
            // Exactly two players also means that no row of the previous look is left behind; the
            // wait above gives replaced rows time to go.
            QCOMPARE(players.size(), 2);
            const QImage shot = panel->grab().toImage();
            for (QX_AudioPlayer *p : players) {
                auto *slider = p->bar()->findChild<QSlider *>(QStringLiteral("seekSlider"));
                QVERIFY(slider);
                QVERIFY(slider->isVisible());
                // The width also keeps the sampling below meaningful. At 60 pixels x runs from 20
                // to 55, which makes 36 samples, and more than 27 of them must stand out. A slider
                // of 24 pixels or less would give no samples at all, and the check would fail with
                // 0 > 0.
                QVERIFY2(slider->width() >= 60, qPrintable(QString::number(slider->width())));
                // the remaining track stands out from the bubble it is drawn on (the handle is at the start)
                bool inUserRow = false;
                // Walks up from the player to see whether it stands in the user's row. The
                // question and answer bubbles have different colours, and the track has to be
                // compared with the one it is really drawn on.
                for (QWidget *w = p; w; w = w->parentWidget())
                    inUserRow = inUserRow || w->objectName() == QLatin1String("userRow");
                // The colours are read after setTheme(), so they belong to the look that the
                // picture was taken in.
                const QColor bubble =
                    inUserRow ? qx_theme::theme().questionBubbleColor : qx_theme::theme().answerBubbleColor;
                const QPoint origin = slider->mapTo(panel.get(), QPoint(0, 0));
                // The grabbed picture is in device pixels while widget positions are in logical
                // ones. At a ratio of 2, the logical x 100 is found at pixel 200.
                const qreal dpr = shot.devicePixelRatio();
                int apart = 0;
                int samples = 0;
                // Starts at 20 to step over the handle at the beginning of the track and stops 4
                // pixels short of the end. At each x the strongest contrast within two pixels of
                // the middle line counts, so the track need not lie on one exact row of pixels.
                for (int x = 20; x < slider->width() - 4; ++x, ++samples) {
                    int best = 0;
                    for (int dy = -2; dy <= 2; ++dy) {
                        const QColor c = shot.pixelColor(int((origin.x() + x) * dpr),
                                                         int((origin.y() + slider->height() / 2 + dy) * dpr));
                        best = qMax(best, qAbs(c.lightness() - bubble.lightness()));
                    }
                    // Lightness runs from 0 to 255, and a column counts as visible from a
                    // difference of 40. Three quarters of the columns have to pass, which leaves
                    // room for softened edges.
                    apart += best >= 40 ? 1 : 0;
                }
                QVERIFY2(apart > samples * 3 / 4, qPrintable(QStringLiteral("%1 of %2 track pixels stand out (%3)")
                                                                 .arg(apart)
                                                                 .arg(samples)
                                                                 .arg(dark ? "dark" : "light")));
            }
        }
        Screenshots::setTheme(false);
        // The width in the name keeps the pictures of the three data rows from overwriting each
        // other.
        const QString shot = QStringLiteral("bot_panel_user_voice_%1").arg(width);
        Screenshots::save(panel.get(), shot);
        Screenshots::setTheme(true);
        QTest::qWait(200);
        Screenshots::save(panel.get(), shot);
        Screenshots::setTheme(false);
    }

    void toolLabelRunsThenFinishes()
    {
        // With 150 ms between the lines the running state lasts long enough for the polling below
        // to see it.
        fx->standin().streamDelayMs = 150;
        // The tool is announced twice with code 2 and finished once with code 3. The two
        // announcements must share one label, and the finish must turn that same label over
        // instead of adding a second.
        setScript({R"({"code":2,"msg":"search"})", R"({"code":2,"msg":"search"})", R"({"code":3,"msg":"search"})",
                   R"({"code":0,"msg":""})"});
        type(QStringLiteral("go"));
        QWidget *row = nullptr;
        // value(1) gives null while the row does not exist yet, and the && then skips the lookup,
        // so the condition can be polled from the start.
        QTRY_VERIFY((row = panel->rowWidgets().value(1)) &&
                    row->findChildren<QWidget *>(QStringLiteral("toolRunning")).size() == 1);
        QCOMPARE(row->findChildren<QLabel *>(QStringLiteral("toolLabel")).size(), 1);
        QTRY_VERIFY(!panel->isSending());
        // The row is fetched again, because the lines that arrived in the meantime may have
        // replaced the widget found above.
        row = panel->rowWidgets().value(1);
        QCOMPARE(row->findChildren<QLabel *>(QStringLiteral("toolLabel")).size(), 1);
        QCOMPARE(row->findChildren<QLabel *>(QStringLiteral("toolFinished")).size(), 1);
        fx->standin().streamDelayMs = 5;
    }

    void codeOneReplacesTheAnswer_data()
    {
        QTest::addColumn<QString>("second");
        QTest::newRow("goes on") << QStringLiteral("abc");
        QTest::newRow("other text") << QStringLiteral("xy");
        QTest::newRow("shorter") << QStringLiteral("a");
    }

    void codeOneReplacesTheAnswer()
    {
        // each line's text is the whole answer so far, shown as it is whether or not it goes on from the last one
        QFETCH(QString, second);
        // The line is built with the JSON library and not pasted together, so the text is escaped
        // properly whatever a data row holds.
        const QString line = QString::fromStdString(Json::object({{"code", 1}, {"msg", second.toStdString()}}).dump());
        setScript({QStringLiteral(R"({"code":1,"msg":"ab"})"), line, QStringLiteral(R"({"code":0,"msg":""})")});
        type(QStringLiteral("spell"));
        QTRY_VERIFY(!panel->isSending());
        // The three rows tell replacing from other ways of merging. After "ab", appending "abc"
        // would give "ababc", and keeping the longer text would leave "ab" where the last line
        // says "a".
        QCOMPARE(contentOf(panel->messageList()[0]), second);
        auto *view = panel->rowWidgets().value(1)->findChild<QX_MarkdownView *>(QStringLiteral("markdown"));
        QVERIFY(view);
        // The view is checked besides the stored message, since the row could still show the
        // earlier text while the entry is already right.
        QCOMPARE(view->markdown(), second);
    }

    void emptyAnswerShowsEmptyBubble()
    {
        setScript({R"({"code":0,"msg":""})"});
        type(QStringLiteral("say nothing"));
        // while sending, the empty answer is a spinner
        QVERIFY(panel->rowWidgets().value(1)->findChild<QX_CircularProgress *>());
        QTRY_VERIFY(!panel->isSending());
        // The sending flag can drop before the row has been brought up to date, so the spinner's
        // end is polled for and not checked at once.
        QTRY_VERIFY(!panel->rowWidgets().value(1)->findChild<QX_CircularProgress *>());
        QVERIFY(panel->rowWidgets().value(1)->findChild<QWidget *>(QStringLiteral("bubbleContent")));
    }

    void failedCallAndErrorLine_data()
    {
        QTest::addColumn<bool>("serverFails");
        QTest::addColumn<QString>("content");
        QTest::newRow("status 500") << true << "Call fail";
        QTest::newRow("error line") << false << "bot not found";
    }
    void failedCallAndErrorLine()
    {
        QFETCH(bool, serverFails);
        QFETCH(QString, content);
        if (serverFails)
            fx->standin().failNext(QStringLiteral("/bot"), FailMode::Status500);
        else
            makePanel(Json::parse(R"({"id":0})"));
        type(QStringLiteral("hi"));
        QTRY_VERIFY(!panel->isSending());
        QCOMPARE(contentOf(panel->messageList()[0]), content);
    }

    void attachmentUploadsAndGoesWithTheMessage()
    {
        const QString path = writeFile(QStringLiteral("a.png"), pngBytes());
        runTask(panel->uploadattachFile(path));
        QCOMPARE(panel->attachmentList().size(), size_t(1));
        // A copy is taken here because sending empties the attachment list. The copy serves
        // further down to check that the request's "files" holds this very entry.
        const Json a = panel->attachmentList()[0];
        QCOMPARE(jStr(a, "type"), QStringLiteral("image"));
        QVERIFY(!jBool(a, "uploading"));
        // The progress is a floating-point fraction, so it is compared with a bound just under 1
        // and not for equality.
        QVERIFY(jDouble(a, "progress") > 0.99);
        const QString url = jStr(a, "url");
        QVERIFY(url.startsWith(fx->scheme() + QStringLiteral("://")));
        const auto uploads = fx->standin().requestsTo(QStringLiteral("/botuploadfile"));
        QCOMPARE(uploads.size(), 1);
        QCOMPARE(uploads[0].param(QStringLiteral("oss")), QStringLiteral("true"));
        const auto parts = parseMultipart(uploads[0].body, uploads[0].contentType);
        QCOMPARE(parts.size(), 1);
        QCOMPARE(parts[0].name, QStringLiteral("file"));
        QCOMPARE(parts[0].filename, QStringLiteral("a.png"));
        QCOMPARE(parts[0].data, pngBytes());
        // its tile: the picture and a close button
        QVERIFY(panel->attachStrip()->isVisible());
        QCOMPARE(panel->attachStrip()->findChildren<QWidget *>(QStringLiteral("attachTile")).size(), 1);
        QVERIFY(panel->attachStrip()->findChild<QWidget *>(QStringLiteral("attachClose")));

        type(QStringLiteral("hello"));
        // The message shown gains a markdown image line for the file, while the request further
        // down keeps the two apart: its prompt is the bare "hello" and the attachment goes into
        // "files".
        QCOMPARE(contentOf(panel->messageList()[1]),
                 QStringLiteral("hello\n\n![a.png](") + url + QStringLiteral(")\n"));
        QVERIFY(panel->attachmentList().empty());
        QTRY_COMPARE(fx->standin().requestsTo(QStringLiteral("/bot")).size(), 1);
        const Json body = fx->standin().requestsTo(QStringLiteral("/bot"))[0].json();
        QCOMPARE(body["prompt"], Json("hello"));
        QCOMPARE(body["files"], Json::array({a}));
        QTRY_VERIFY(!panel->isSending());
        QVERIFY(!panel->attachStrip()->isVisible());
    }

    void attachButtonPicksThroughTheFilePicker()
    {
        const QString path = writeFile(QStringLiteral("picked.png"), pngBytes());
        // a cancel adds nothing, then a pick adds and uploads the file
        QX_FilePicker::setTestAnswers({{}, {path}});
        QTest::mouseClick(panel->attachButton(), Qt::LeftButton);
        // One answer left shows that the first pick has really run. Without this the empty
        // attachment list would also pass before the picker had even been asked.
        QTRY_COMPARE(QX_FilePicker::testAnswersLeft(), qsizetype(1));
        QTest::qWait(50);
        QVERIFY(panel->attachmentList().empty());
        const QX_FilePicker::Request asked = QX_FilePicker::lastRequest();
        QCOMPARE(asked.mode, QX_FilePicker::Mode::OpenFile);
        QCOMPARE(asked.title, QStringLiteral("Select File"));
        // every kind together first, then each by its name
        QCOMPARE(asked.nameFilters, QX_FilePicker::kindFilters(qx_llm_chat::pickerExtensions()));
        for (const QString &pattern : {QStringLiteral("*.pdf"), QStringLiteral("*.png"), QStringLiteral("*.ogg")})
            QVERIFY2(asked.nameFilters[0].contains(pattern), qPrintable(asked.nameFilters[0]));
        QVERIFY(asked.nameFilters.contains(QStringLiteral("PDF files (*.pdf)")));

        QTest::mouseClick(panel->attachButton(), Qt::LeftButton);
        QTRY_COMPARE(panel->attachmentList().size(), size_t(1));
        // The entry appears in the list before its upload ends and gets its url afterwards, so the
        // url is what shows that the upload is over.
        QTRY_VERIFY(!jStr(panel->attachmentList()[0], "url").isEmpty());
        QCOMPARE(jStr(panel->attachmentList()[0], "filename"), QStringLiteral("picked.png"));
        const auto uploads = fx->standin().requestsTo(QStringLiteral("/botuploadfile"));
        QCOMPARE(uploads.size(), 1);
        QCOMPARE(parseMultipart(uploads[0].body, uploads[0].contentType)[0].data, pngBytes());
    }

    // The refused names show what is judged: "a.png.opus" fails because its last extension counts,
    // whatever stands before it, and "notes" has none at all. "PHOTO.JPG" passes because case does
    // not matter.
    void pickedKindIsChecked_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("type"); // empty: refused
        QTest::newRow("a kind the picker does not offer") << "voice.opus"
                                                          << "";
        QTest::newRow("an offered kind after another") << "a.png.opus"
                                                       << "";
        QTest::newRow("no extension") << "notes"
                                      << "";
        QTest::newRow("an offered picture, upper case") << "PHOTO.JPG"
                                                        << "image";
        QTest::newRow("an offered sound") << "clip.ogg"
                                          << "audio";
    }
    void pickedKindIsChecked()
    {
        // a name typed into the picker's field is not held to its filter: the panel judges the picked file itself
        QFETCH(QString, name);
        QFETCH(QString, type);
        // The refused files hold the same bytes as the accepted "clip.ogg", so the name alone must
        // make the difference. The picture gets real PNG data although it is named JPG.
        const QString path = writeFile(name, type == QLatin1String("image") ? pngBytes() : QByteArray("OggS0000"));
        QX_FilePicker::setTestAnswers({{path}});
        QTest::mouseClick(panel->attachButton(), Qt::LeftButton);
        if (type.isEmpty()) {
            QTRY_VERIFY(overlayTexts().join(QLatin1Char(' ')).contains(QStringLiteral("not supported")));
            // The message has to list the accepted kinds too, and two neighbours from that list
            // stand for the whole of it.
            QVERIFY(overlayTexts().join(QLatin1Char(' ')).contains(QStringLiteral("m4a, ogg")));
            pressOverlayButton(1);
            QVERIFY(panel->attachmentList().empty());
            QVERIFY(fx->standin().requestsTo(QStringLiteral("/botuploadfile")).isEmpty());
            return;
        }
        QTRY_COMPARE(panel->attachmentList().size(), size_t(1));
        QCOMPARE(jStr(panel->attachmentList()[0], "type"), type);
        QTRY_COMPARE(fx->standin().requestsTo(QStringLiteral("/botuploadfile")).size(), 1);
    }

    void closedDuringThePickTouchesNothing()
    {
        // the panel goes while its picker dialog is open: the dialog goes with it, nothing is uploaded
        QX_FilePicker::setTestAnswers({});
        QTest::mouseClick(panel->attachButton(), Qt::LeftButton);
        QTRY_VERIFY(QX_FilePicker::currentDialog());
        // A QPointer turns null when its dialog is deleted. The dialog is a child of the panel, so
        // deleting the panel must delete it as well, which the check after reset() relies on.
        QPointer<QFileDialog> dialog = QX_FilePicker::currentDialog();
        QCOMPARE(dialog->parentWidget(), panel.get());
        panel.reset();
        QVERIFY(!dialog);
        // Runs the event loop for a while, so that whatever was still waiting for the pick gets
        // its chance to go on and would show itself by touching the deleted panel or by uploading.
        QTest::qWait(100);
        QVERIFY(!QX_FilePicker::currentDialog());
        QVERIFY(fx->standin().requestsTo(QStringLiteral("/botuploadfile")).isEmpty());
    }

    void closeButtonRemovesWithoutRequest()
    {
        runTask(panel->uploadattachFile(writeFile(QStringLiteral("REPORT.PDF"), "%PDF-1.4\n")));
        QCOMPARE(jStr(panel->attachmentList()[0], "type"), QStringLiteral("document"));
        // The upload's own request is cleared from the log first. The later check then covers
        // requests of every kind and not just those to one path.
        fx->standin().clearLog();
        auto *close = panel->attachStrip()->findChild<QWidget *>(QStringLiteral("attachClose"));
        QVERIFY(close);
        QTest::mouseClick(close, Qt::LeftButton);
        QTRY_VERIFY(panel->attachmentList().empty());
        QVERIFY(fx->standin().log().isEmpty());
    }

    void fifoIsRefusedAtOnce()
    {
        // a FIFO named like a document would block the window while read: refused before it is opened, with the
        // size limit in the message; nothing is sent
        const QString fifo = tmp.filePath(QStringLiteral("pipe.pdf"));
        QCOMPARE(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
        runTask(panel->uploadattachFile(fifo));
        QTRY_VERIFY(overlayTexts().contains(QStringLiteral("Only regular files can be uploaded, of at most 50 MB")));
        // The first dialog is closed before the next refusal, so that the texts read afterwards
        // come from the new dialog.
        pressOverlayButton(1);
        QVERIFY(panel->attachmentList().empty());
        QVERIFY(fx->standin().requestsTo(QStringLiteral("/botuploadfile")).isEmpty());
        // a file that is larger than the limit is refused the same way
        QFile big(tmp.filePath(QStringLiteral("big.pdf")));
        // resize() sets the length without writing the content. The size is 52428801 bytes, one
        // more than 50 MB, the smallest that has to be refused.
        QVERIFY(big.open(QIODevice::WriteOnly) && big.resize(50LL * 1024 * 1024 + 1));
        big.close();
        runTask(panel->uploadattachFile(big.fileName()));
        QTRY_VERIFY(overlayTexts().contains(QStringLiteral("The file is too large; the limit is 50 MB")));
        pressOverlayButton(1);
        QVERIFY(panel->attachmentList().empty());
        QVERIFY(fx->standin().requestsTo(QStringLiteral("/botuploadfile")).isEmpty());
    }

    void pendingUploadHoldsTheSendBack()
    {
        fx->standin().failNext(QStringLiteral("/botuploadfile"), FailMode::Stall);
        // Started without runTask(), because the stalled upload does not end and waiting for it
        // would hang the test. It goes on whenever the event loop runs.
        panel->uploadattachFile(writeFile(QStringLiteral("slow.mp3"), QByteArray(2048, 'x')));
        QTRY_COMPARE(panel->attachmentList().size(), size_t(1));
        QVERIFY(jBool(panel->attachmentList()[0], "uploading"));
        // still uploading: a ring, no close button
        QVERIFY(panel->attachStrip()->findChild<QWidget *>(QStringLiteral("uploadRing")));
        QVERIFY(!panel->attachStrip()->findChild<QWidget *>(QStringLiteral("attachClose")));
        type(QStringLiteral("with the file"));
        QTRY_VERIFY(overlayTexts().join(' ').contains(QStringLiteral("still uploading")));
        QVERIFY(panel->messageList().empty());
        // the refused text stays in the field, to be sent once the file is there
        QCOMPARE(panel->messageBar()->textField()->toPlainText(), QStringLiteral("with the file"));
        QCOMPARE(panel->attachmentList().size(), size_t(1));
        QVERIFY(fx->standin().requestsTo(QStringLiteral("/bot")).isEmpty());
    }

    void failedUploadCanBeRemoved()
    {
        fx->standin().failNext(QStringLiteral("/botuploadfile"), FailMode::Status500);
        runTask(panel->uploadattachFile(writeFile(QStringLiteral("b.png"), pngBytes())));
        QCOMPARE(panel->attachmentList().size(), size_t(1));
        const Json a = panel->attachmentList()[0];
        // A failed upload looks like a running one in its data: uploading stays true and the url
        // stays empty. The panel still tells the two apart, with another message when sending and
        // with a close button on the tile, which a running upload does not have.
        QVERIFY(jBool(a, "uploading"));
        QCOMPARE(jStr(a, "url"), QString());
        QVERIFY(panel->attachStrip()->findChild<QWidget *>(QStringLiteral("uploadRing")));
        type(QStringLiteral("try"));
        QTRY_VERIFY(overlayTexts().join(' ').contains(QStringLiteral("failed to upload")));
        QVERIFY(panel->messageList().empty());
        QPlainTextEdit *field = panel->messageBar()->textField();
        QCOMPARE(field->toPlainText(), QStringLiteral("try"));
        // The dialog is closed before the tile is clicked, so that nothing lies over the panel any
        // more.
        topOverlay()->dismiss();
        auto *close = panel->attachStrip()->findChild<QWidget *>(QStringLiteral("attachClose"));
        QVERIFY(close);
        QTest::mouseClick(close, Qt::LeftButton);
        QTRY_VERIFY(panel->attachmentList().empty());
        // the kept text is sent as it stands
        QTest::keyClick(field, Qt::Key_Return);
        QTRY_COMPARE(fx->standin().requestsTo(QStringLiteral("/bot")).size(), 1);
        QVERIFY(field->toPlainText().isEmpty());
        QTRY_VERIFY(!panel->isSending());
    }

    void clearHistoryKeepsAttachments()
    {
        type(QStringLiteral("one"));
        QTRY_VERIFY(!panel->isSending());
        runTask(panel->uploadattachFile(writeFile(QStringLiteral("keep.png"), pngBytes())));
        QCOMPARE(panel->attachmentList().size(), size_t(1));

        QTest::mouseClick(panel->clearButton(), Qt::LeftButton);
        QTRY_VERIFY(overlayTexts().contains(QStringLiteral("Are you sure you want to clear the message history?")));
        pressOverlayButton(0); // Cancel
        QTest::qWait(50);
        QVERIFY(fx->standin().requestsTo(QStringLiteral("/clearbotmessages")).isEmpty());
        // One message and its answer make the two entries; a cancelled clearing leaves both and
        // asks nothing of the service.
        QCOMPARE(panel->messageList().size(), size_t(2));

        QTest::mouseClick(panel->clearButton(), Qt::LeftButton);
        QTRY_VERIFY(topOverlay());
        pressOverlayButton(1);
        // The list empties once the service has answered, so it is polled for. Clearing covers the
        // conversation and its rows, while an attachment not sent yet belongs to the next message
        // and stays.
        QTRY_VERIFY(panel->messageList().empty());
        QCOMPARE(fx->standin().requestsTo(QStringLiteral("/clearbotmessages")).size(), 1);
        QVERIFY(panel->rowWidgets().isEmpty());
        QCOMPARE(panel->attachmentList().size(), size_t(1));
    }

    void lookChangeKeepsTheReadersPlace()
    {
        // the other look builds the rows again: the conversation stays where the user reads, not at its newest end
        sendUntilTheListOutgrowsItsBox();
        auto *scroll = panel->findChild<QScrollArea *>(QStringLiteral("messageScroll"));
        QVERIFY(scroll);
        QScrollBar *bar = scroll->verticalScrollBar();
        // The maximum has to be above 0, or the second half would hold for a list that does not
        // scroll at all and the rest of the test would prove nothing.
        QTRY_VERIFY(bar->maximum() > 0 && bar->value() == bar->maximum());
        // triggerAction() moves the bar as a user's action does and also sends actionTriggered,
        // which setValue() would not.
        bar->triggerAction(QAbstractSlider::SliderToMinimum);
        QCOMPARE(bar->value(), 0);
        // The look is changed there and back, so the rows are rebuilt twice and the place is
        // checked after each. The same scroll bar is used throughout; only what it scrolls is
        // replaced.
        rootStore().dispatch(ChangeThemeEvent());
        QTest::qWait(200);
        QCOMPARE(bar->value(), 0);
        rootStore().dispatch(ChangeThemeEvent());
        QTest::qWait(200);
        QCOMPARE(bar->value(), 0);
        // a new message goes to the newest end again
        type(QStringLiteral("one more"));
        QTRY_VERIFY(!panel->isSending());
        QTRY_COMPARE(bar->value(), bar->maximum());
    }

    void answerStreamingOnKeepsTheReadersPlace()
    {
        // an answer that goes on streaming after the user moved up to read does not take the list back down; the
        // next message does
        sendUntilTheListOutgrowsItsBox();
        QScrollBar *bar = panel->findChild<QScrollArea *>(QStringLiteral("messageScroll"))->verticalScrollBar();
        fx->standin().streamDelayMs = 150;
        type(QStringLiteral("a slow answer"));
        QTRY_VERIFY(!contentOf(panel->messageList()[0]).isEmpty()); // its first line is in
        // Makes sure that the answer is still streaming when the user scrolls up. If it had
        // already ended, no later line could pull the list down and the test would pass without
        // testing anything.
        QVERIFY(panel->isSending());
        bar->triggerAction(QAbstractSlider::SliderToMinimum);
        QCOMPARE(bar->value(), 0);
        QTRY_VERIFY(!panel->isSending());
        // A scroll to the end could still follow the last line after sending has ended, so the
        // position is judged only after this pause.
        QTest::qWait(300);
        fx->standin().streamDelayMs = 5;
        QVERIFY2(bar->value() == 0, qPrintable(QStringLiteral("the list went to %1 of %2 while the user read above")
                                                   .arg(bar->value())
                                                   .arg(bar->maximum())));
        type(QStringLiteral("one more"));
        QTRY_VERIFY(!panel->isSending());
        QTRY_COMPARE(bar->value(), bar->maximum());
    }

    void failedClearShowsToast()
    {
        type(QStringLiteral("one"));
        QTRY_VERIFY(!panel->isSending());
        fx->standin().failNext(QStringLiteral("/clearbotmessages"), FailMode::Refuse);
        QTest::mouseClick(panel->clearButton(), Qt::LeftButton);
        QTRY_VERIFY(topOverlay());
        pressOverlayButton(1);
        QTRY_VERIFY(openFailureToastTexts().contains(QStringLiteral("Failed to clear message history")));
        // A refused request keeps both entries: the panel may drop the conversation only after the
        // service has cleared its own.
        QCOMPARE(panel->messageList().size(), size_t(2));
    }

    void sendingWhileAnswerStreams()
    {
        // The slow stream keeps the first answer empty until the second message has been sent; the
        // checks at the end depend on that order.
        fx->standin().streamDelayMs = 120;
        type(QStringLiteral("first"));
        QTRY_COMPARE(fx->standin().requestsTo(QStringLiteral("/bot")).size(), 1);
        type(QStringLiteral("second"));
        // The newest come first: index 0 is the second answer, 1 "second", 2 the first answer and
        // 3 "first".
        QCOMPARE(panel->messageList().size(), size_t(4));
        QTRY_VERIFY(!panel->isSending());
        QTest::qWait(400); // both streams have ended
        fx->standin().streamDelayMs = 5;
        // the lines of both answers went to the newest entry; the first answer stayed empty
        QVERIFY(contentOf(panel->messageList()[0]).contains(QStringLiteral("收到：")));
        QCOMPARE(contentOf(panel->messageList()[2]), QString());
    }

    void bubbleWidthsFollowTheText()
    {
        setScript({botLine(1, QStringLiteral("<audio src='{{audio}}'>").replace('\'', '"')), botLine(0, QString())});
        type(QStringLiteral("a"));
        QTRY_VERIFY(!panel->isSending());
        auto *box = panel->rowWidgets().value(1)->findChild<QWidget *>(QStringLiteral("bubbleContent"));
        QVERIFY(box);
        // an entry holding only an audio line measures 160: W = 160 + 28
        QCOMPARE(panel->_getTextWidth(panel->messageList()[0]), 160.0);
        QCOMPARE(box->sizeHint().width(), 188);
        // the user's one-letter message is narrow
        auto *userBox = panel->rowWidgets().value(0)->findChild<QWidget *>(QStringLiteral("bubbleContent"));
        QVERIFY(userBox->sizeHint().width() < 60);
    }

    // The user's avatar is fetched once and kept for later rows; a resize builds no row again (its avatar and
    // players stay), it only gives the bubbles their new widths.
    void avatarIsFetchedOnce()
    {
        setScript({botLine(1, QStringLiteral("ok")), botLine(0, QString())});
        type(QStringLiteral("one"));
        QTRY_VERIFY(!panel->isSending());
        type(
            QStringLiteral("two, with a text long enough for the widest bubble: it is as wide as the panel lets it be, "
                           "and a wider panel gives it more room"));
        QTRY_VERIFY(!panel->isSending());
        // Collects the avatar labels from the rows as they are now. Comparing two such lists
        // compares pointers, so equal lists mean the very same widgets and not just similar ones.
        const auto avatars = [this] {
            QList<QLabel *> out;
            for (QWidget *row : panel->rowWidgets())
                if (auto *a = row->findChild<QLabel *>(QStringLiteral("avatar")))
                    out << a;
            return out;
        };
        QTRY_COMPARE(avatars().size(), 2);
        const QList<QLabel *> before = avatars();
        const QList<QWidget *> rows = panel->rowWidgets();
        // Row 2 is the second question, after the first question and its answer. The same message
        // is messageList()[1], which the loop uses for the text width.
        auto *userBox = rows.value(2)->findChild<QWidget *>(QStringLiteral("bubbleContent"));
        QVERIFY(userBox);
        QCOMPARE(userBox->sizeHint().width(), 1000 - 200); // L = min(panel width, 1280) - 200
        // The widest bubble allowed is 900 at 1100, 1080 at 1500, where the cap of 1280 takes
        // effect, and 400 at 600. The order grows past the cap and then shrinks below the starting
        // width, so both directions are covered.
        for (int w : {1100, 1500, 600}) {
            panel->resize(w, 720);
            QCoreApplication::processEvents();
            QCOMPARE(panel->width(), w); // also narrower than it was: the panel follows its window both ways
            for (auto *area :
                 panel->findChildren<QFrame *>(QRegularExpression(QStringLiteral("^(messageArea|inputArea)$"))))
                QCOMPARE(area->width(), qMin(w, 1280));
            QCOMPARE(panel->rowWidgets(), rows);
            QCOMPARE(avatars(), before);
            QCOMPARE(userBox->sizeHint().width(),
                     int(qx_llm_chat::bubbleContentWidth(panel->_getTextWidth(panel->messageList()[1]), w)));
        }
        // the stand-in's picture (not the person icon) in every user row
        const QImage icon =
            qxIcon(QStringLiteral("person"), qx_theme::theme().menuIconColor, 32).pixmap(32, 32).toImage();
        QTRY_VERIFY(avatars().first()->pixmap().toImage() != icon);
        QTRY_VERIFY(avatars().last()->pixmap().toImage() == avatars().first()->pixmap().toImage());
        // Counted after both rows show the picture, since a second fetch could otherwise still be
        // on its way.
        QCOMPARE(fx->standin().requestsTo(QStringLiteral("/img/user.png")).size(), 1);
    }

    // A streamed line builds and measures the newest row only: with a long history it measures as few rows as with
    // a short one, leaves the history's rows as they are, and the list stays at its newest end.
    void streamedLineTouchesOnlyTheNewestRow()
    {
        QList<quint64> measures;
        for (int history : {2, 60}) {
            Json offline = Json::parse(R"({"id":3,"name":"offline"})");
            // without a service every send ends at once with the client's failure line
            Tovik_Common_Chat p(nullptr, offline);
            p.resize(1000, 720);
            p.show();
            QVERIFY(QTest::qWaitForWindowExposed(&p));
            // Each send adds a question and an answer, so half as many sends make the history: 30
            // for 60 entries. With the final question and its answer the list then has 62 rows.
            for (int i = 0; i < history / 2; ++i)
                runTask(p._sendmessage(QStringLiteral("question %1").arg(i)));
            runTask(p._sendmessage(QStringLiteral("the question")));
            QTest::qWait(50); // the new rows settle
            auto *stack = p.findChild<QX_RowStack *>(QStringLiteral("messageList"));
            auto *scroll = p.findChild<QScrollArea *>(QStringLiteral("messageScroll"));
            QVERIFY(stack && scroll);
            QList<QWidget *> rows = p.rowWidgets();
            QCOMPARE(rows.size(), history + 2);
            // The count is taken after the new rows have settled, so that the measuring done for
            // the history is not charged to the streamed lines.
            const quint64 measured = stack->measureCount();
            QString answer;
            // The lines are handed straight to onBotLine() with the whole answer so far, as the
            // service would send them. Events are processed after each one, because several lines
            // laid out in one go would hide what a single line costs.
            for (int k = 0; k < 8; ++k) {
                answer += QStringLiteral("a line of the answer that grows by one more line each time.\n\n");
                p.onBotLine(botLine(1, answer));
                QCoreApplication::processEvents();
            }
            measures << stack->measureCount() - measured;
            QCOMPARE(contentOf(p.messageList()[0]), answer);
            // the answer's view shows the whole answer
            auto *view = p.rowWidgets().last()->findChild<QX_MarkdownView *>(QStringLiteral("markdown"));
            QVERIFY(view);
            QCOMPARE(view->markdown(), answer);
            // the history's rows are the same widgets, stacked without gaps or overlaps down to the answer
            const QList<QWidget *> now = p.rowWidgets();
            // The first history + 1 rows are the history and the new question. Equal pointers mean
            // that none of them was built again while the answer grew.
            QCOMPARE(now.mid(0, history + 1), rows.mid(0, history + 1));
            // QRect::bottom() is the last row of pixels inside, hence the + 1, and 12 is the gap
            // between rows. A row at 0 with height 40 has its bottom at 39, so the next one starts
            // at 52.
            for (int i = 1; i < now.size(); ++i)
                QCOMPARE(now[i]->y(), now[i - 1]->geometry().bottom() + 1 + 12);
            QCOMPARE(now.last()->geometry().bottom() + 1, stack->contentHeight());
            QCOMPARE(now.last()->height(), now.last()->heightForWidth(stack->width()));
            QScrollBar *bar = scroll->verticalScrollBar();
            QTRY_COMPARE(bar->value(), bar->maximum());
            // The short history may fit into the box without scrolling, so a range above 0 is
            // asked of the long one only.
            if (history > 2)
                QVERIFY(bar->maximum() > 0);
        }
        // The two counts are compared with each other and not with a fixed number, so the test
        // holds however often one row is measured, as long as the history's length does not add to
        // it.
        QVERIFY2(measures[1] <= measures[0],
                 qPrintable(
                     QStringLiteral("%1 rows measured, %2 with the short history").arg(measures[1]).arg(measures[0])));
    }

    // With a long history scrolled to its newest end, a streamed line does not repaint the message area behind the
    // list (the list fills its own background), the scroll bar repaints only when its handle moves, and the window
    // shows what a fresh paint of the list shows (nothing stale, the handle where it belongs), at the newest end.
    void streamedLineRepaintsOnlyTheListAndAMovedHandle()
    {
        Json offline = Json::parse(R"({"id":3,"name":"offline"})");
        Tovik_Common_Chat p(nullptr, offline);
        p.resize(1000, 720);
        p.show();
        QVERIFY(QTest::qWaitForWindowExposed(&p));
        for (int i = 0; i < 60; ++i)
            runTask(p._sendmessage(QStringLiteral("question %1").arg(i)));
        runTask(p._sendmessage(QStringLiteral("the question")));
        auto *scroll = p.findChild<QScrollArea *>(QStringLiteral("messageScroll"));
        auto *area = p.findChild<QFrame *>(QStringLiteral("messageArea"));
        QVERIFY(scroll && area);
        QScrollBar *bar = scroll->verticalScrollBar();
        QString answer;
        const auto streamLine = [&] {
            answer += QStringLiteral("a line of the answer, forty characters.\n\n");
            p.onBotLine(botLine(1, answer));
            QCoreApplication::processEvents();
            QTest::qWait(5); // the scroll to the newest end and the repaint
        };
        // One line is streamed before the counters are set, so that the first scroll to the end
        // and its repaints are not counted.
        streamLine();
        QTRY_COMPARE(bar->value(), bar->maximum());

        // Counts paint events and gathers the painted region in the watched widget's own
        // coordinates. It returns false, so the widget still gets the event and paints as usual.
        struct PaintCounter : QObject
        {
            int paints = 0;
            QRegion painted;
            bool eventFilter(QObject *, QEvent *event) override
            {
                if (event->type() == QEvent::Paint) {
                    ++paints;
                    painted += static_cast<QPaintEvent *>(event)->region();
                }
                return false;
            }
        } areaPaints, barPaints, rowPaints;
        area->installEventFilter(&areaPaints);
        bar->installEventFilter(&barPaints);
        QWidget *newest = p.rowWidgets().last();
        newest->installEventFilter(&rowPaints);
        const int before = bar->maximum();
        for (int k = 0; k < 5; ++k)
            streamLine();
        // The answer must really have made the list longer, and the newest row must have been
        // painted. Otherwise the untouched area behind the list would prove nothing.
        QVERIFY(bar->maximum() > before);
        QTRY_COMPARE(bar->value(), bar->maximum());
        QVERIFY(rowPaints.paints > 0);
        // The viewport is mapped into the message area, because the painted region was gathered in
        // that area's coordinates.
        const QRect list(scroll->viewport()->mapTo(area, QPoint(0, 0)), scroll->viewport()->size());
        QVERIFY2(!areaPaints.painted.intersects(list), "the area behind the list was painted");
        // The lower edge of the newest row meets the lower edge of the viewport, so the list
        // stands at its very end and not a few pixels short of it.
        QCOMPARE(newest->mapTo(scroll->viewport(), QPoint(0, newest->height())).y(), scroll->viewport()->height());

        QTest::qWait(20);
        const QRect shownArea(scroll->mapTo(&p, QPoint(0, 0)), scroll->size());
        // grabWindow() reads what the screen shows at present, while grab() has the widgets paint
        // themselves anew. A part that was wrongly left unpainted is therefore stale in the first
        // picture and right in the second. Both are brought to RGB32 so that the pixel format
        // alone makes no difference.
        const QImage shown =
            p.screen()
                ->grabWindow(p.winId(), shownArea.x(), shownArea.y(), shownArea.width(), shownArea.height())
                .toImage()
                .convertToFormat(QImage::Format_RGB32);
        const QImage fresh = p.grab(shownArea).toImage().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(shown.size(), fresh.size());
        QVERIFY(shown == fresh);
        Screenshots::saveLightDark(&p, QStringLiteral("bot_panel_long_history"));
        // a pixel more of a long list leaves the handle where it is: no repaint; half the list moves it: a repaint
        barPaints.paints = 0;
        for (int k = 0; k < 3; ++k) {
            bar->setRange(0, bar->maximum() + 1);
            bar->setValue(bar->maximum());
            QCoreApplication::processEvents();
        }
        QCOMPARE(barPaints.paints, 0);
        // Half the range makes the handle clearly longer, which has to be painted. This also shows
        // that the counter still works and that the 0 above was not just a filter that heard
        // nothing.
        bar->setRange(0, bar->maximum() / 2);
        QTRY_VERIFY(barPaints.paints > 0);
    }

    void pushToTalkUploadsDecodableMp3()
    {
        if (QMediaDevices::defaultAudioInput().isNull())
            QSKIP("no audio input: run under scripts/with-session-services");
        QTest::mousePress(panel->micButton(), Qt::LeftButton);
        QVERIFY(panel->isRecording());
        QVERIFY(panel->audioToast());
        QCOMPARE(panel->audioToast()->text(), QStringLiteral("Recording........"));
        QTest::qWait(1500);
        QTest::mouseRelease(panel->micButton(), Qt::LeftButton);
        QVERIFY(!panel->isRecording());
        // the toast stays until the upload has ended
        QVERIFY(panel->audioToast());
        // Encoding and uploading follow the release, so this waits up to 20 seconds instead of the
        // usual five of QTRY_VERIFY. The toast's end is the sign that the attachment is complete.
        QTRY_VERIFY_WITH_TIMEOUT(!panel->audioToast(), 20000);
        QCOMPARE(panel->attachmentList().size(), size_t(1));
        const Json a = panel->attachmentList()[0];
        QCOMPARE(jStr(a, "type"), QStringLiteral("audio"));
        QVERIFY(jStr(a, "filename").endsWith(QStringLiteral(".mp3")));
        // 36 characters of name and 4 for ".mp3".
        QCOMPARE(jStr(a, "filename").size(), 36 + 4);
        QVERIFY(!jBool(a, "uploading"));

        const auto uploads = fx->standin().requestsTo(QStringLiteral("/botuploadfile"));
        QCOMPARE(uploads.size(), 1);
        const auto parts = parseMultipart(uploads[0].body, uploads[0].contentType);
        QCOMPARE(parts.size(), 1);
        const QByteArray mp3 = parts[0].data;
        // The uploaded bytes must be the ones the recorder produced, so whatever is found out
        // about the file below holds for both.
        QCOMPARE(mp3, panel->lastRecording());
        bool whole = false;
        const int frames = Mp3Check::frames(mp3, &whole);
        QVERIFY(whole);
        // 1.5 s at 16 kHz is 41 frames of 576 samples; the flush makes sure the tail is there
        QVERIFY2(frames >= 30, qPrintable(QString::number(frames)));
        // and a real decoder reads every frame of it back as samples
        const qint64 samples = Mp3Check::decodedSamples(mp3);
        qInfo().noquote() << QStringLiteral("push-to-talk: %1 frames, %2 samples decoded").arg(frames).arg(samples);
        // The decoder may hold back up to two frames but must not give more than the frames
        // contain. For 41 frames that allows 22464 to 23616 samples.
        QVERIFY2(samples >= qint64(frames - 2) * 576 && samples <= qint64(frames) * 576,
                 qPrintable(QStringLiteral("%1 samples from %2 frames").arg(samples).arg(frames)));
        QVERIFY2(samples >= 16000, qPrintable(QString::number(samples))); // at least one second of the 1.5 held

        // kept as a test artefact. (The null source records silence, and GStreamer's decoder here stops on such an
        // all-silent file with "Internal data stream error"; so it is decoded above with LAME's decoder. The
        // encoder's own test decodes its output of a tone with GStreamer.)
        const QString outDir = QCoreApplication::applicationDirPath() + QStringLiteral("/artefacts/bot_panel");
        QDir().mkpath(outDir);
        // QFile::copy() does not overwrite, so the file of an earlier run is removed first or the
        // copy would fail.
        QFile::remove(outDir + QStringLiteral("/push_to_talk.mp3"));
        QVERIFY(QFile::copy(writeFile(QStringLiteral("voice.mp3"), mp3), outDir + QStringLiteral("/push_to_talk.mp3")));

        // it goes with the next message as an audio line
        type(QStringLiteral("listen"));
        QVERIFY(contentOf(panel->messageList()[1]).contains(QStringLiteral("<audio src=\"") + jStr(a, "url")));
        QTRY_VERIFY(!panel->isSending());
    }

    void noMicrophoneSaysSoAndSendsNothing()
    {
        // The recorder's input is a setting shared by all panels, and a name that no device has
        // brings about the missing microphone on any machine. It is set back to empty after the
        // release, so that later recordings use the usual input.
        QX_HoldToTalkRecorder::setAudioInput(QStringLiteral("no such microphone"));
        QTest::mousePress(panel->micButton(), Qt::LeftButton);
        QVERIFY(!panel->isRecording());
        QTRY_VERIFY(overlayTexts().join(' ').contains(QStringLiteral("No microphone")));
        // The release without a recording is part of the test: it must not end, encode or upload
        // anything.
        QTest::mouseRelease(panel->micButton(), Qt::LeftButton);
        QX_HoldToTalkRecorder::setAudioInput({});
        QTest::qWait(100);
        QVERIFY(!panel->isRecording());
        QVERIFY(!panel->audioToast());
        QVERIFY(panel->attachmentList().empty());
        QVERIFY(panel->lastRecording().isEmpty());
        QVERIFY(fx->standin().requestsTo(QStringLiteral("/botuploadfile")).isEmpty());
    }

    void recordingEndsWithThePanel()
    {
        if (QMediaDevices::defaultAudioInput().isNull())
            QSKIP("no audio input: run under scripts/with-session-services");
        QTest::mousePress(panel->micButton(), Qt::LeftButton);
        QVERIFY(panel->isRecording());
        QTest::qWait(300);
        // The QPointer shows whether the toast was really deleted along with the panel. The button
        // is never released here, so the panel's end alone has to stop the recording and drop it
        // without an upload.
        QPointer<QX_Toast> toast = panel->audioToast();
        panel.reset();
        QTest::qWait(200);
        QVERIFY(!toast);
        QVERIFY(fx->standin().requestsTo(QStringLiteral("/botuploadfile")).isEmpty());
    }

    void screenshots()
    {
        // The first tool is announced and finished, while "weather" gets no line with code 3, so
        // the pictures show both kinds of tool label above styled text and a player.
        setScript({R"({"code":2,"msg":"web_search"})", R"({"code":3,"msg":"web_search"})",
                   R"({"code":2,"msg":"weather"})",
                   botLine(1, QStringLiteral("Here is <strong>bold HTML</strong> and <b>plain b</b> text.\n\n"
                                             "<audio src='{{audio}}'>")
                                  .replace('\'', '"')),
                   R"({"code":0,"msg":""})"});
        const QString outDir = QCoreApplication::applicationDirPath() + QStringLiteral("/artefacts/bot_panel");
        QVERIFY(QDir().mkpath(outDir));
        // This file goes out with the message and shows in the user's bubble. The one attached
        // inside the loop is not sent and stays in the strip below.
        runTask(panel->uploadattachFile(writeFile(QStringLiteral("notes.pdf"), "%PDF-1.4\n")));
        type(QStringLiteral("What is the weather like?"));
        QTRY_VERIFY(!panel->isSending());
        for (const QString &name : {QStringLiteral("light"), QStringLiteral("dark")}) {
            // The test starts light, so a single switch before the second picture makes it dark;
            // the check after it makes sure that each file gets the look in its name.
            if (name == QLatin1String("dark"))
                rootStore().dispatch(ChangeThemeEvent());
            QCOMPARE(isDark(), name == QLatin1String("dark"));
            // Attached anew in each pass and never sent, so the dark picture has one tile more in
            // its strip than the light one.
            runTask(panel->uploadattachFile(writeFile(QStringLiteral("song.ogg"), "OggS")));
            QTest::qWait(300);
            const QPixmap shot = panel->grab();
            QVERIFY(!shot.isNull());
            QVERIFY(shot.save(outDir + QStringLiteral("/bot_panel_") + name + QStringLiteral(".png")));
        }
    }
};

// Supplies main() with the application object that widgets need. The moc output is included after
// it because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(TestBotPanel)
#include "tst_bot_panel.moc"
