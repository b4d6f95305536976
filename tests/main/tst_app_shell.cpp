// The application shell: store and theme, localization, window set-up, root and restart, home page and tabs,
// and the program's plug-in registration - run against the stand-in service.
#include "app/qx_chat.h"
#include "app/qx_chat_messages.h"
#include "app/qx_chat_tree.h"
#include "app/qx_chat_widgets.h"
#include "client/build_settings.h"
#include "client/credential_store.h"
#include "client/qx_api.h"
#include "client/qx_json.h"
#include "common/qx_other.h"
#include "common/qx_overlay.h"
#include "common/qx_progress.h"
#include "main/app_frame.h"
#include "main/main.h"
#include "main/restartwidget.h"
#include "main/tovik.h"
#include "main/tovik_home_page.h"
#include "main/tovik_main.h"
#include "markdown_custom/qx_md_text_block.h"
#include "plugins/generated_plugin_registrant.h"
#include "qx_widget/qx_treeview.h"
#include "shell/app_localizations.h"
#include "shell/app_view.h"
#include "shell/navigator.h"
#include "state/root_state.h"
#include "support/standin_fixture.h"
#include "support/test_env.h"
#include "support/ui_helpers.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QtTest>

class TestAppShell : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void themeToggles();
    void paletteSlots();
    void localizationDelegate();
    void maximiseRule_data();
    void maximiseRule();
    void pluginsRegisteredInOrder();
    void hostHonoursTheDebugFlag();
    void restartKeepsOrReplacesTheClient();
    void savedTokenOpensTheTabs();
    void withoutTokenTheSignInPaneShows();
    void logoutCancelledMakesNoRequest();
    void logoutConfirmedReturnsToSignIn();
    void logoutForgetsTheUser();
    void refusedCodeShowsLoginFailed();
    void tabsSwitchWithoutLosingPages();

private:
    std::unique_ptr<StandinFixture> fx;
    // Filled by startApp. It stays null in tests that build no running program, and resetting a
    // null pointer in cleanup does nothing.
    std::unique_ptr<AppView> view;
};

void TestAppShell::initTestCase()
{
    TestEnv::init();
    fx = std::make_unique<StandinFixture>();
    fx->pointAppAtStandin();
    qputenv("LUMORA_DEBUG_HOST", "127.0.0.1:1"); // a host the production flag must not use
    // The dialog and tab tests look for Chinese texts such as 确定, so the locale is chosen before
    // the first start of the program.
    qputenv("LUMORA_DEFAULT_LOCALE", "zh");
}

void TestAppShell::init()
{
    TestEnv::clearPreferences();
    // The token is removed apart from the preferences. One left by an earlier test would make the
    // next start open the tabs where the sign-in pane is expected.
    runTask(CredentialStore::remove(QStringLiteral("accessToken")));
    resetAppGlobals();
    rootStore().reset();
    // Several tests compare exact request counts, such as one call of /user, so requests of the
    // previous test must not be in the log.
    fx->standin().clearLog();
}

void TestAppShell::cleanup()
{
    view.reset();
    // deleteLater merely queues a deletion. A null receiver flushes the queued deletions of all
    // objects, so nothing of this view is still waiting when the next test begins.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void TestAppShell::themeToggles()
{
    QVERIFY(!isDark());
    int notified = 0;
    auto c = connect(&rootStore(), &RootStore::changed, this, [&] { ++notified; });
    rootStore().dispatch(ChangeThemeEvent());
    QVERIFY(isDark());
    // Compares addresses, so the current theme has to be the dark palette object itself and not a
    // copy with equal colours.
    QCOMPARE(&qx_theme::theme(), &qx_theme::dark());
    rootStore().dispatch(ChangeThemeEvent());
    QVERIFY(!isDark());
    QCOMPARE(notified, 2);
    // Language and route still have their reset values: the theme event must leave the rest of the
    // state alone.
    QCOMPARE(rootStore().state().language, QStringLiteral("en"));
    QCOMPARE(rootStore().state().route, QStringLiteral("/readme"));
    // The lambda refers to the local counter while the store lives on, so a later change would
    // write to a dead variable if the connection stayed.
    disconnect(c);
}

void TestAppShell::paletteSlots()
{
    // rgba() packs a colour as alpha, red, green, blue. 0xFF18181C in the next line is therefore
    // opaque with red 0x18, green 0x18 and blue 0x1C.
    QCOMPARE(qx_theme::light().backgroundColor.rgba(), 0xFFFFFFFFu);
    QCOMPARE(qx_theme::dark().backgroundColor.rgba(), 0xFF18181Cu);
    QCOMPARE(qx_theme::light().progressColor.rgba(), 0xFFF44336u);
    QCOMPARE(qx_theme::dark().menuIconColor.rgba(), 0xFF69F0AEu);
    QCOMPARE(qx_theme::light().panelColor.rgba(), 0xFFFAF9F8u);
    QCOMPARE(qx_theme::dark().accentColor.rgba(), 0xFF008800u);
}

void TestAppShell::localizationDelegate()
{
    QVERIFY(_AppLocalizationsDelegate::isSupported(QStringLiteral("en")));
    // A region suffix must not get in the way: zh_CN is accepted on the strength of its language.
    QVERIFY(_AppLocalizationsDelegate::isSupported(QStringLiteral("zh_CN")));
    QVERIFY(!_AppLocalizationsDelegate::isSupported(QStringLiteral("fr")));
    // The cast checks the concrete class behind the base pointer. The temporary that load returns
    // lives until the end of the expression, so get() is valid here.
    QVERIFY(dynamic_cast<AppLocalizationsZh *>(_AppLocalizationsDelegate::load(QStringLiteral("zh")).get()));
    try {
        _AppLocalizationsDelegate::load(QStringLiteral("fr"));
        // Reached if load returns without throwing. QFAIL records the failure and leaves the
        // function.
        QFAIL("an unsupported locale must fail");
    } catch (const std::invalid_argument &e) {
        QVERIFY(QString::fromUtf8(e.what()).contains(QStringLiteral("\"fr\"")));
    }
    AppLocalizations::activate(QStringLiteral("de")); // unsupported stored language: English
    // zhEn follows the language activated last: its second argument comes back after the fallback
    // to English, its first one after zh.
    QCOMPARE(zhEn("我的", "My"), QStringLiteral("My"));
    AppLocalizations::activate(QStringLiteral("zh"));
    QCOMPARE(zhEn("我的", "My"), QStringLiteral("我的"));
}

void TestAppShell::maximiseRule_data()
{
    // The limit counts as large enough, and both sides must reach it: 1919 x 1200 misses the width
    // by one and 2560 x 1079 the height by one, so both are maximised although the other side is
    // ample.
    QTest::addColumn<QSizeF>("size");
    QTest::addColumn<bool>("maximise");
    QTest::newRow("exactly 1920x1080") << QSizeF(1920, 1080) << false;
    QTest::newRow("larger") << QSizeF(2560, 1440) << false;
    QTest::newRow("narrow but tall") << QSizeF(1919, 1200) << true;
    QTest::newRow("wide but short") << QSizeF(2560, 1079) << true;
    QTest::newRow("small") << QSizeF(1280, 800) << true;
}

void TestAppShell::maximiseRule()
{
    QFETCH(QSizeF, size);
    QFETCH(bool, maximise);
    QCOMPARE(windowNeedsMaximise(size), maximise);
    // Does not depend on the row. It pins the number format, where a whole size still gets one
    // decimal: 1600 becomes 1600.0.
    QCOMPARE(formatScreenResolution(QSizeF(1600, 1200)), QStringLiteral("Screen Resolution: 1600.0px x 1200.0px"));
}

void TestAppShell::pluginsRegisteredInOrder()
{
    QMainWindow window;
    window.setGeometry(100, 100, 800, 600);
    // The window takes ownership in setCentralWidget and deletes the view when it goes out of
    // scope.
    auto *v = new AppView;
    const QRect frame = window.geometry();
    window.setCentralWidget(v);
    // Sets the frame again once the central widget is in, so that the comparison after the
    // registration shows what the registration itself did to the window.
    window.setGeometry(frame);
    RegisterGeneratedPlugins(v);
    const QStringList expected = {"AudioSessionPlugin", "AudioPlayerPlugin",   "DropTargetPlugin",   "DeviceInfoPlugin",
                                  "PathProviderPlugin", "AudioRecorderPlugin", "ClipboardPlugin",    "ScreenInfoPlugin",
                                  "PreferencesPlugin",  "UrlLauncherPlugin",   "WindowManagerPlugin"};
    // Comparing the lists checks the order and the number of entries too, so a plug-in registered
    // twice would fail here.
    QCOMPARE(v->registeredPlugins(), expected);
    // A name in the list is not enough: the plug-in must also be reachable under that name with
    // its own type.
    QVERIFY(v->facility<WindowManagerApi>(QStringLiteral("WindowManagerPlugin")));
    QCOMPARE(window.geometry(), frame); // the window keeps its frame
    // the set-up asks for 1920 x 1080 and maximises a smaller view
    window.show();
    runTask(windows_initialized(v));
    // Waits because a window system may apply the maximised state some time after it was asked
    // for.
    QVERIFY(TestEnv::waitUntil([&] { return window.isMaximized(); }));
}

void TestAppShell::hostHonoursTheDebugFlag()
{
    {
        Tovik root;
        // Declared after root and so destroyed before it: the widgets go first, then the root with
        // the client they were built on.
        std::unique_ptr<QWidget> frame(root.buildWithPreferences());
        QCOMPARE(serverHost, fx->host());
        QCOMPARE(root.client()->host, fx->host());
        QCOMPARE(wechatAppId, BuildSettings::productionWeChatAppId());
    }
    // The first root has set the host and the app id. Without the reset the second half could pass
    // or fail on values left over from the first.
    resetAppGlobals();
    QSettings prefs(QStringLiteral("Lumora"), QStringLiteral("Lumora"));
    prefs.setValue(QStringLiteral("tovikDebug"), true);
    // Writes the flag out before the next root reads its preferences through a settings object of
    // its own.
    prefs.sync();
    {
        Tovik root;
        std::unique_ptr<QWidget> frame(root.buildWithPreferences());
        QVERIFY(debugMode);
        QCOMPARE(root.client()->host, QStringLiteral("127.0.0.1:1"));
        QCOMPARE(wechatAppId, BuildSettings::defaultWeChatAppId()); // the entry did not run the domain test
    }
}

void TestAppShell::restartKeepsOrReplacesTheClient()
{
    startApp(view);
    auto *restart = view->findChild<RestartWidget *>();
    QVERIFY(restart);
    // Watches the client without owning it and turns null if the client is destroyed. The
    // comparison after the first restart then fails if the old object is gone.
    QPointer<Tovik_API> first = restart->child()->client();
    QVERIFY(first);
    restart->restart();
    // one frame of progress before the frame is rebuilt
    QVERIFY(restart->current()->findChild<QX_CircularProgress *>());
    QVERIFY(TestEnv::waitUntil([&] { return restart->current()->findChild<AppFrame *>() != nullptr; }));
    // The host is the same as before, so the restart must go on with the very same client object.
    QCOMPARE(restart->child()->client(), first.data());

    QSettings prefs(QStringLiteral("Lumora"), QStringLiteral("Lumora"));
    // With the flag stored the next restart arrives at another host, and that is the case in which
    // the client has to be replaced.
    prefs.setValue(QStringLiteral("tovikDebug"), true);
    prefs.sync();
    // Takes a widget from inside the restart widget, as a page would pass itself, and has to find
    // the restart widget from there.
    RestartWidget::restartApp(restart->current());
    QVERIFY(TestEnv::waitUntil([&] { return restart->current()->findChild<AppFrame *>() != nullptr; }));
    // A raw pointer could equal the new client by chance if its memory were used again. The
    // QPointer gives null once the old client is destroyed.
    QVERIFY(restart->child()->client() != first.data());
    QCOMPARE(restart->child()->client()->host, QStringLiteral("127.0.0.1:1"));
}

void TestAppShell::savedTokenOpensTheTabs()
{
    const QString token = fx->signIn();
    QVERIFY(runTask(CredentialStore::write(QStringLiteral("accessToken"), token)));
    QElapsedTimer timer;
    // Started before startApp, so the measured time covers the whole start and with it the
    // one-second wait.
    timer.start();
    TovikHomePage *home = startApp(view);
    QVERIFY(home);
    QCOMPARE(home->pageIndex(), 1);
    QVERIFY(timer.elapsed() >= 1000); // the start check waits one second
    QVERIFY(home->tabsPage() && home->tabsPage()->isVisible());
    const auto users = fx->standin().requestsTo(QStringLiteral("/user"));
    // A failed comparison leaves the function, so the next line reads the first entry with exactly
    // one in the list.
    QCOMPARE(users.size(), 1);
    QCOMPARE(users[0].param(QStringLiteral("access_token")), token);
}

void TestAppShell::withoutTokenTheSignInPaneShows()
{
    TovikHomePage *home = startApp(view);
    QVERIFY(home);
    // Index 0 is the sign-in pane and index 1 the tabs. The result rests on init having removed
    // the saved token.
    QCOMPARE(home->pageIndex(), 0);
    QVERIFY(home->signInPane() && home->signInPane()->isVisible());
}

void TestAppShell::logoutCancelledMakesNoRequest()
{
    runTask(CredentialStore::write(QStringLiteral("accessToken"), fx->signIn()));
    TovikHomePage *home = startApp(view);
    QCOMPARE(home->pageIndex(), 1);
    Tovik_API *api = view->findChild<RestartWidget *>()->child()->client();
    // True asks the user first; logoutForgetsTheUser passes false and gets no dialog.
    api->onLogout(true);
    QPushButton *cancel = nullptr;
    // The condition stores the button it finds, so the pointer is ready for the click once the
    // wait succeeds.
    QVERIFY(TestEnv::waitUntil([&] { return (cancel = openDialogButton(QStringLiteral("取消"))) != nullptr; }));
    cancel->click();
    // A request that must not come cannot be waited for. The fixed pause gives a wrong one time to
    // reach the log.
    QTest::qWait(200);
    QCOMPARE(home->pageIndex(), 1);
    QVERIFY(fx->standin().requestsTo(QStringLiteral("/logout")).isEmpty());
}

void TestAppShell::logoutConfirmedReturnsToSignIn()
{
    runTask(CredentialStore::write(QStringLiteral("accessToken"), fx->signIn()));
    TovikHomePage *home = startApp(view);
    Tovik_API *api = view->findChild<RestartWidget *>()->child()->client();
    api->onLogout(true);
    QPushButton *confirm = nullptr;
    QVERIFY(TestEnv::waitUntil([&] { return (confirm = openDialogButton(QStringLiteral("确定"))) != nullptr; }));
    confirm->click();
    QVERIFY(TestEnv::waitUntil([&] { return home->pageIndex() == 0; }));
    QCOMPARE(fx->standin().requestsTo(QStringLiteral("/logout")).size(), 1);
    // Reads the store anew on each round, since the token may be removed a little after the page
    // has changed.
    QVERIFY(
        TestEnv::waitUntil([&] { return runTask(CredentialStore::read(QStringLiteral("accessToken"))).isEmpty(); }));
    QVERIFY(home->signInPane()->isVisible());
    QVERIFY(!home->tabsPage()); // the tabs are disposed when left
    // Asks the restart widget for its client again instead of using api, so the check applies to
    // whichever client is current after the log-out.
    QVERIFY(view->findChild<RestartWidget *>()->child()->client()->accessToken.isEmpty());

    // the next start of the program does not sign the user in again
    view.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The first start asked for /user with the token that was then valid. That entry would fail
    // the loop at the end if it stayed in the log.
    fx->standin().clearLog();
    TovikHomePage *again = startApp(view);
    QVERIFY(again);
    QCOMPARE(again->pageIndex(), 0);
    QVERIFY(again->signInPane()->isVisible());
    // the start may ask who is signed in, but never with the old token
    for (const LoggedRequest &r : fx->standin().requestsTo(QStringLiteral("/user")))
        QVERIFY2(r.param(QStringLiteral("access_token")).isEmpty(), qPrintable(QString::fromLatin1(r.rawQuery)));
}

namespace {

// Every text that a page shows: labels, buttons, edits, the rows of trees and lists, and markdown text.
QStringList shownTexts(QWidget *root)
{
    // The search takes in hidden descendants too, so a text left on a tab that is not in front is
    // found as well. A widget adds one text at most, from the first type that matches.
    QStringList out;
    for (QWidget *w : root->findChildren<QWidget *>()) {
        if (auto *e = qobject_cast<ChatElideLabel *>(w))
            out << e->text();
        else if (auto *l = qobject_cast<QLabel *>(w))
            out << l->text();
        else if (auto *b = qobject_cast<QAbstractButton *>(w))
            out << b->text();
        else if (auto *e = qobject_cast<QLineEdit *>(w))
            out << e->text();
        else if (auto *m = qobject_cast<QX_MdTextBlock *>(w))
            out << m->plainText();
    }
    return out;
}

// The stand-in as one user sees it: the record, one chat with one exchange, one order, one device.
Json userState(const char *name, qint64 lastChat, qint64 chatId, const char *chatName, const char *question,
               const char *order)
{
    Json s = Json::object();
    // last_chatid decides what opens at the start: 5 selects the first user's chat, while -1
    // leaves the second user with none chosen.
    s["user"] = Json::object({{"username", name}, {"userimg", "/img/user.png"}, {"last_chatid", lastChat}});
    // Group -1 means ungrouped. The chat is filed in the folder that the test later opens through
    // kUngroupedId.
    s["chats"] = Json::array({Json::object({{"id", chatId}, {"chatname", chatName}, {"group_id", -1}})});
    s["groups"] = Json::array();
    // The message id comes from the chat id, 50 for chat 5 and 70 for chat 7, so the two users
    // share none. The answer repeats the question and carries the user's name as well.
    s["messages"] = Json::array({Json::object({{"id", chatId * 10},
                                               {"request", question},
                                               {"content", std::string(question) + " - answered"},
                                               {"model", "ali"},
                                               {"prompt_template", "普通聊天"},
                                               {"created_time", "2026-01-02 03:04:05"},
                                               {"chatid", chatId}})});
    s["orders"] = Json::array({Json::object({{"order_number", order}, {"product_name", order}})});
    return s;
}

} // namespace

// Signing in as another user in the same running app shows nothing of the one who logged out, on any tab.
void TestAppShell::logoutForgetsTheUser()
{
    Standin &s = fx->standin();
    const Json savedState = s.state;
    // The name, chat, question and order all begin with Alice, so one search for that word finds a
    // leftover of any of them.
    s.state = userState("AliceUser", 5, 5, "AliceChat", "AliceQuestion", "AliceOrder");
    runTask(CredentialStore::write(QStringLiteral("accessToken"), fx->signIn()));
    TovikHomePage *home = startApp(view);
    QVERIFY(home);
    QCOMPARE(home->pageIndex(), 1);
    Tovik_API *api = view->findChild<RestartWidget *>()->child()->client();
    auto *tabs = static_cast<Tovik_main *>(home->tabsPage());
    tabs->_onItemTapped(1);
    auto *chat = tabs->findChild<Tovik_Chat *>();
    QVERIFY(chat);
    // A's chat is open and shows its exchange
    QVERIFY(TestEnv::waitUntil([&] { return chat->selectedId() == 5 + 100000000 && !chat->loading(); }));
    QVERIFY(TestEnv::waitUntil([&] { return shownTexts(tabs).join(' ').contains(QStringLiteral("AliceQuestion")); }));
    QVERIFY(shownTexts(tabs).contains(QStringLiteral("AliceChat"))); // the tree's rows count as shown
    QVERIFY(runTask(api->getorderlist()));
    QCOMPARE(api->orders.size(), 1u);
    // Devices and files are filled in by hand. Without content in them the checks for emptiness
    // after the log-out would prove nothing.
    api->devices = {DeviceRow::of("860000000000001", "AliceDevice", "KVD")};
    api->fileList = {ServiceFile{QStringLiteral("/860000000000001/AliceFile.mp3"), {}, 0}};

    // the log-out forgets A: nothing of A stays in the client
    api->onLogout(false);
    QVERIFY(TestEnv::waitUntil([&] { return home->pageIndex() == 0; }));
    QVERIFY(api->accessToken.isEmpty());
    QVERIFY(api->userRecord.is_null());
    for (const Json *cache : {&api->chatMessages, &api->groupList, &api->orders, &api->botList, &api->topOdmList})
        QVERIFY(cache->empty());
    QVERIFY(api->flowList.isEmpty());
    QVERIFY(api->devices.isEmpty());
    QVERIFY(api->fileList.isEmpty());
    QVERIFY(api->chatList.isEmpty());
    QVERIFY(!api->isBackendMode && !api->isBackendUser && !api->topOdmLoaded);
    // The same client signs the next user in, so clearing it must leave a cookie jar in place.
    QVERIFY(api->dio->cookieJar());

    // B signs in: a chat exists but none is chosen (last_chatid -1), so the pane shows what the client holds
    s.state = userState("BobUser", -1, 7, "BobChat", "BobQuestion", "BobOrder");
    home->onCode(QStringLiteral("code-of-b"), QStringLiteral("state-b"), nullptr);
    QVERIFY(TestEnv::waitUntil([&] { return home->pageIndex() == 1 && home->tabsPage(); }));
    QCOMPARE(jStr(api->userRecord, "username"), QStringLiteral("BobUser"));
    // The log-out disposed of the first tabs page. The old tabs and chat pointers are dead and
    // both must be looked up again.
    tabs = static_cast<Tovik_main *>(home->tabsPage());
    tabs->_onItemTapped(1);
    chat = tabs->findChild<Tovik_Chat *>();
    QVERIFY(chat);
    // B's tree is B's own, fetched for B: B's chat is filed, A's is not there
    QVERIFY(TestEnv::waitUntil([&] { return chat->treeLoaded(); }));
    TreeNodeData *bobChat = chat->node(ChatTree::treeIdOfChat(7));
    QVERIFY(bobChat);
    QCOMPARE(bobChat->title, QStringLiteral("BobChat"));
    QVERIFY(!chat->node(ChatTree::treeIdOfChat(5)));
    // nothing is chosen, so the folders stay closed; B opens the ungrouped one and sees the chat's row
    auto *tree = chat->findChild<QXTreeView *>();
    QVERIFY(tree);
    // The tree is tapped by row, so the folder's node is turned into its present row. A negative
    // result would mean that no such row is listed.
    const int folderRow = chat->controller()->indexOfItem(chat->node(ChatTree::kUngroupedId));
    QVERIFY(folderRow >= 0);
    tree->tapRow(folderRow);
    QVERIFY(TestEnv::waitUntil([&] { return shownTexts(tabs).contains(QStringLiteral("BobChat")); }));
    // Opening the folder must not select the chat in it, which is why no message is held or built
    // in the next two lines.
    QCOMPARE(chat->selectedId(), TreeId(-1));
    QVERIFY(api->chatMessages.empty());
    QCOMPARE(chat->messageList()->builtRowCount(), 0);
    // Goes through the three tabs, with a pause on each, so that what a page loads or builds when
    // it is shown is searched too.
    for (int tab = 0; tab < 3; ++tab) {
        tabs->_onItemTapped(tab);
        QTest::qWait(200);
        const QString all = shownTexts(tabs).join(' ');
        QVERIFY2(!all.contains(QStringLiteral("Alice")), qPrintable(QStringLiteral("tab %1: %2").arg(tab).arg(all)));
    }
    s.state = savedState;
}

void TestAppShell::refusedCodeShowsLoginFailed()
{
    TovikHomePage *home = startApp(view);
    QCOMPARE(home->pageIndex(), 0);
    home->onCode(QStringLiteral("denied"), QStringLiteral("s"), nullptr);
    // The refusal comes back as a reply, so the dialog appears some time after onCode has
    // returned.
    QVERIFY(TestEnv::waitUntil([&] { return !QX_OverlayDialog::openDialogs().isEmpty(); }));
    QX_OverlayDialog *dialog = QX_OverlayDialog::openDialogs().last();
    QStringList texts;
    for (QLabel *l : dialog->findChildren<QLabel *>())
        texts << l->text();
    QVERIFY(texts.contains(QStringLiteral("登录失败"))); // without the service's message
    QVERIFY(texts.contains(QStringLiteral("错误")));
    QCOMPARE(home->pageIndex(), 0);
    QVERIFY(fx->standin().requestsTo(QStringLiteral("/user")).size() == 1); // only the start check
}

void TestAppShell::tabsSwitchWithoutLosingPages()
{
    runTask(CredentialStore::write(QStringLiteral("accessToken"), fx->signIn()));
    TovikHomePage *home = startApp(view);
    QCOMPARE(home->pageIndex(), 1);
    auto *tabs = qobject_cast<Tovik_main *>(home->tabsPage());
    QVERIFY(tabs);
    QCOMPARE(tabs->navigationItems().size(), 3);
    QCOMPARE(tabs->navigationItems()[1]->text(), QStringLiteral("智能聊天"));
    // Remembers the page object itself. Finding the same address after the switches shows that the
    // page was kept and not built again.
    QWidget *chat = tabs->pageController()->widget(1);
    tabs->navigationItems()[1]->click();
    QCOMPARE(tabs->selectedIndex(), 1);
    QCOMPARE(tabs->pageController()->currentWidget(), chat); // a jump, at once
    tabs->_onItemTapped(2);
    tabs->_onItemTapped(1);
    QCOMPARE(tabs->pageController()->widget(1), chat); // the pages live as long as the tabs page
    QVERIFY(pushInitialized);
}

// The class is declared in this source file, so its moc output is included below. Without it the
// slots and the meta-object would be undefined.
QTEST_MAIN(TestAppShell)
#include "tst_app_shell.moc"
