// Closing the program's window through the window manager (WM_DELETE_WINDOW sent over the X server, as a window
// manager's close button or Alt+F4 sends it) on a real window under Xvfb: a flow with unsaved changes asks what
// leaving it asks; Cancel keeps the window and the flow, No closes without saving, Yes saves and closes; a page that
// asks nothing lets the window close at once. A voice message that the pen chat sends as it is left is sent before
// the window closes (the window says so meanwhile), and one that fails keeps the window open. Screenshots of the
// question in the light and the dark look, in Chinese and in English.
#include "AI-FLOW/af_flow_design.h"
#include "app/qx_spotting_pen_chat.h"
#include "common/qx_app_bar.h"
#include "common/qx_close_guard.h"
#include "common/qx_toast.h"
#include "main_host_window.h"
#include "shell/app_localizations.h"
#include "shell/app_view.h"
#include "shell/navigator.h"
#include "support/client_fixture.h"
#include "support/flow_args.h"
#include "support/microphone.h"
#include "support/mp3_check.h"
#include "support/screenshots.h"
#include "support/test_env.h"
#include "support/ui_helpers.h"

#include <QGuiApplication>
#include <QToolButton>
#include <QtTest>
#include <xcb/xcb.h>

namespace {

xcb_atom_t atom(xcb_connection_t *c, const char *name)
{
    xcb_intern_atom_reply_t *reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(qstrlen(name)), name), nullptr);
    const xcb_atom_t a = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(reply);
    return a;
}

// What a window manager sends when the user closes a window: WM_PROTOCOLS / WM_DELETE_WINDOW, from a connection of
// its own.
bool closeAsTheWindowManagerDoes(QWidget *window)
{
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    if (!c || xcb_connection_has_error(c))
        return false;
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = xcb_window_t(window->winId());
    message.type = atom(c, "WM_PROTOCOLS");
    message.data.data32[0] = atom(c, "WM_DELETE_WINDOW");
    message.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(c, 0, message.window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&message));
    // a round trip: the server has handled the message before this connection goes
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    xcb_disconnect(c);
    return true;
}

// The voice file of a sent voice message's form.
QByteArray voiceFile(const LoggedRequest &r)
{
    for (const MultipartPart &p : parseMultipart(r.body, r.contentType))
        if (p.name == QLatin1String("content"))
            return p.data;
    return {};
}

} // namespace

class TestWindowCloseOnscreen : public QObject
{
    Q_OBJECT
    std::unique_ptr<ClientFixture> client;
    std::unique_ptr<MainHostWindow> window;
    Navigator *nav = nullptr;

    // The program's window, shown with a page stack of an empty root.
    void showWindow(int width, int height)
    {
        window = std::make_unique<MainHostWindow>();
        window->awakeFromNib();
        nav = new Navigator(new QWidget);
        window->appView()->setRootWidget(nav);
        window->resize(width, height);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }

    // The program's window with the designer on the flow, above the home page (and `above` over it, when given).
    AIFlowDesignHomepage *openWindow(const FlowDesignerArgs &args, QWidget *above = nullptr)
    {
        showWindow(1280, 800);
        auto *page = new AIFlowDesignHomepage(client->api.get(), true, args);
        nav->pushDetached(page);
        [&] { QVERIFY(TestEnv::waitUntil([&] { return nav->top() == page && page->isReady(); })); }();
        if (above) {
            nav->pushDetached(above);
            [&] { QVERIFY(TestEnv::waitUntil([&] { return nav->top() == above; })); }();
        }
        QTest::qWait(200);
        return page;
    }

private slots:
    void initTestCase()
    {
        TestEnv::init();
        QVERIFY2(QGuiApplication::platformName() == QLatin1String("xcb"),
                 "this test closes a real window: run it under xvfb-run with QT_QPA_PLATFORM=xcb");
        AppLocalizations::activate(QStringLiteral("en"));
        client = std::make_unique<ClientFixture>();
    }
    void cleanup()
    {
        dismissDialogs();
        window.reset();
        AppLocalizations::activate(QStringLiteral("en"));
    }
    void cleanupTestCase() { client.reset(); }

    void closeAsksWhatLeavingAsks_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("pageAbove");
        QTest::addColumn<bool>("closes");
        QTest::addColumn<int>("saves");
        QTest::newRow("Cancel keeps the window and the changes") << 0 << false << false << 0;
        QTest::newRow("No closes without saving") << 2 << false << true << 0;
        QTest::newRow("Yes saves, then closes") << 1 << false << true << 1;
        QTest::newRow("the flow beneath another page asks too") << 0 << true << false << 0;
    }
    void closeAsksWhatLeavingAsks()
    {
        QFETCH(int, answer);
        QFETCH(bool, pageAbove);
        QFETCH(bool, closes);
        QFETCH(int, saves);
        AIFlowDesignHomepage *page = openWindow(newFlow(QStringLiteral("Closing")), pageAbove ? new QWidget : nullptr);
        QVERIFY(page->changed());
        client->standin().clearLog();

        QVERIFY(closeAsTheWindowManagerDoes(window.get()));
        QVERIFY2(waitDialog(), "closing the window with unsaved changes asked nothing");
        QCOMPARE(openMessageTexts(), QStringList{"Flow has changed, save it?"});
        QVERIFY2(window->isVisible(), "the window closed while the question was open");
        // a second close while the question is open asks nothing more
        QVERIFY(closeAsTheWindowManagerDoes(window.get()));
        QTest::qWait(300);
        QCOMPARE(openMessageTexts().size(), 1);
        QVERIFY(window->isVisible());

        answerDialog(answer);
        if (closes) {
            QVERIFY2(TestEnv::waitUntil([&] { return !window->isVisible(); }), "the window stayed open");
        } else {
            QTest::qWait(500);
            QVERIFY2(window->isVisible(), "Cancel closed the window");
            QVERIFY(page->changed());
            QVERIFY(!window->findChild<QX_CloseGuard *>()->isAsking());
            // and the next close asks again
            QVERIFY(closeAsTheWindowManagerDoes(window.get()));
            QVERIFY(waitDialog());
            answerDialog(0);
        }
        QCOMPARE(client->standin().requestsTo(QStringLiteral("/updateflow")).size(), saves);
    }

    // A flow opened and left unchanged asks nothing: the window closes at once.
    void unchangedFlowClosesAtOnce()
    {
        const Json flows = client->standin().table("flows");
        AIFlowDesignHomepage *page = openWindow(argsOf(flows[0]));
        QVERIFY(!page->changed());
        QVERIFY(closeAsTheWindowManagerDoes(window.get()));
        QVERIFY(TestEnv::waitUntil([&] { return !window->isVisible(); }));
        QVERIFY(openMessageTexts().isEmpty());
    }

    // The window is closed while a voice message is being recorded: the pen chat stops the recording and sends it as
    // it is left. The process must not end under the upload: the window says it is sending and closes once the
    // message is in; a failed send keeps the window open and says so, the message kept for another try.
    void closeWhileAVoiceMessageRecords_data()
    {
        QTest::addColumn<int>("fail");
        QTest::addColumn<bool>("closes");
        QTest::newRow("sent, then the window closes") << int(FailMode::SlowReply) << true;
        QTest::newRow("a failed send keeps the window") << int(FailMode::Status500) << false;
    }
    void closeWhileAVoiceMessageRecords()
    {
        QFETCH(int, fail);
        QFETCH(bool, closes);
        if (!drainMicrophone())
            QSKIP("no audio input: run under scripts/with-session-services");
        showWindow(1024, 768);
        auto *page = new Tovik_Spotting_pen_Chat(client->api.get(), QStringLiteral("860000000000002"),
                                                 QStringLiteral("词典笔"));
        QSignalSpy loaded(page, &Tovik_Spotting_pen_Chat::loaded);
        QSignalSpy sent(page, &Tovik_Spotting_pen_Chat::sent);
        nav->pushDetached(page);
        QVERIFY(loaded.wait(10000));
        client->standin().clearLog();
        client->standin().replyDelayMs = 1500;
        client->standin().failNext(QStringLiteral("/sendAudio"), FailMode(fail));

        QTest::mousePress(page->micButton(), Qt::LeftButton);
        QVERIFY(page->recording());
        QTest::qWait(1500);
        QVERIFY(closeAsTheWindowManagerDoes(window.get()));
        QVERIFY2(TestEnv::waitUntil([&] { return !page->recording(); }), "the close left the recording running");
        QVERIFY2(window->isVisible(), "the window closed while the voice message was being sent");
        if (closes) {
            // (a refusal comes at once: its note may come and go between two looks)
            const auto noteShown = [&] {
                auto *note = window->findChild<QX_Toast *>(QStringLiteral("closeWaitsForWork"));
                return note && note->isVisible();
            };
            QVERIFY2(TestEnv::waitUntil(noteShown), "the window does not say that it is sending");
            QVERIFY(!Screenshots::save(window.get(), QStringLiteral("window_close_sending_en")).isNull());
        }
        QVERIFY2(TestEnv::waitUntil([&] { return !sent.isEmpty(); }, 15000), "the voice message was never sent");
        QCOMPARE(client->standin().requestsTo(QStringLiteral("/sendAudio")).size(), 1);
        bool whole = false;
        const QByteArray mp3 = voiceFile(client->standin().requestsTo(QStringLiteral("/sendAudio")).last());
        QVERIFY2(Mp3Check::frames(mp3, &whole) > 28, "the message holds less than a second"); // 27.8 frames a second
        QCOMPARE(sent.last().at(1).toBool(), closes);
        if (closes) {
            QVERIFY2(TestEnv::waitUntil([&] { return !window->isVisible(); }),
                     "the window stayed open once it was sent");
            QVERIFY(openMessageTexts().isEmpty());
            return;
        }
        QVERIFY2(waitDialog(), "a failed send said nothing");
        QCOMPARE(openMessageTexts(),
                 QStringList{"The voice message was not sent, so the window stayed open; it can be sent again"});
        QTest::qWait(300);
        QVERIFY2(window->isVisible(), "the window closed though the voice message was not sent");
        QVERIFY(page->hasPendingVoice());
        QVERIFY(!window->findChild<QX_CloseGuard *>()->isAsking());
        answerDialog(1);
        // the next close asks nothing and closes: the user was told
        QVERIFY(closeAsTheWindowManagerDoes(window.get()));
        QVERIFY(TestEnv::waitUntil([&] { return !window->isVisible(); }));
    }

    void screenshots()
    {
        // the question takes its colours when it opens: it is opened in each look
        for (const char *language : {"zh", "en"})
            for (const bool dark : {false, true}) {
                AppLocalizations::activate(QString::fromLatin1(language));
                Screenshots::setTheme(dark);
                openWindow(newFlow(QStringLiteral("Closing")));
                QVERIFY(closeAsTheWindowManagerDoes(window.get()));
                QVERIFY(waitDialog());
                QTest::qWait(300);
                const QString name = QStringLiteral("window_close_question_%1").arg(QString::fromLatin1(language));
                QVERIFY(!Screenshots::save(window.get(), name).isNull());
                answerDialog(0);
                window.reset();
            }
        Screenshots::setTheme(false);
    }
};

QTEST_MAIN(TestWindowCloseOnscreen)
#include "tst_window_close_onscreen.moc"
