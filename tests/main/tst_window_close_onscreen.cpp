// Closing the program's window through the window manager (WM_DELETE_WINDOW sent over the X server, as a window
// manager's close button or Alt+F4 sends it) on a real window under Xvfb: a flow with unsaved changes asks what
// leaving it asks; Cancel keeps the window and the flow, No closes without saving, Yes saves and closes; a page that
// asks nothing lets the window close at once. Screenshots of the question in the light and the dark look, in Chinese
// and in English.
#include "AI-FLOW/af_flow_design.h"
#include "common/qx_app_bar.h"
#include "common/qx_close_guard.h"
#include "main_host_window.h"
#include "shell/app_localizations.h"
#include "shell/app_view.h"
#include "shell/navigator.h"
#include "support/client_fixture.h"
#include "support/flow_args.h"
#include "support/screenshots.h"
#include "support/test_env.h"
#include "support/ui_helpers.h"

#include <QGuiApplication>
#include <QtTest>
#include <xcb/xcb.h>

namespace {

xcb_atom_t atom(xcb_connection_t *c, const char *name)
{
    xcb_intern_atom_reply_t *reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(qstrlen(name)), name), nullptr);
    const xcb_atom_t a = reply ? reply->atom : XCB_ATOM_NONE;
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

} // namespace

class TestWindowCloseOnscreen : public QObject
{
    Q_OBJECT
    std::unique_ptr<ClientFixture> client;
    std::unique_ptr<MainHostWindow> window;
    Navigator *nav = nullptr;

    // The program's window with the designer on the flow, above the home page (and `above` over it, when given).
    AIFlowDesignHomepage *openWindow(const FlowDesignerArgs &args, QWidget *above = nullptr)
    {
        window = std::make_unique<MainHostWindow>();
        window->awakeFromNib();
        nav = new Navigator(new QWidget);
        window->appView()->setRootWidget(nav);
        window->resize(1280, 800);
        window->show();
        [&] { QVERIFY(QTest::qWaitForWindowExposed(window.get())); }();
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
