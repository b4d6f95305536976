// After a log-out (or an account cancellation, which ends with one) nothing of the user who left reaches the next
// one on the same running app: replies of the ended session that come back late are dropped, every network client's
// cookies are gone, the audio file cache is empty and its running downloads stopped, the stored tokens are removed,
// web pages keep nothing; a log-out inside the console closes it and signs nobody in again; the sign-in pane
// replaces the user's tabs, and their players stop, at the log-out itself.
//
// The stand-in plays a service with two users: requests carrying the first user's token are Alice's, any other
// token is Bob's.
#include "app/qx_devices.h"
#include "app/qx_unregister_user.h"
#include "backends/qx_backends.h"
#include "client/credential_store.h"
#include "client/list_reply.h"
#include "client/qx_api.h"
#include "client/qx_json.h"
#include "client/qx_network_cache.h"
#include "client/session_cookies.h"
#include "client/session_end.h"
#include "common/qx_load_failure.h"
#include "common/qx_mp3_encoder.h"
#include "common/qx_webbrowser.h"
#include "main/main.h"
#include "main/qx_me.h"
#include "main/restartwidget.h"
#include "main/tovik.h"
#include "main/tovik_home_page.h"
#include "main/tovik_main.h"
#include "qx_widget/qx_audio_engine.h"
#include "qx_widget/qx_audio_player.h"
#include "shell/app_localizations.h"
#include "shell/app_view.h"
#include "shell/navigator.h"
#include "state/root_state.h"
#include "support/standin_fixture.h"
#include "support/test_env.h"
#include "support/ui_helpers.h"
#include "support/web_test_main.h"
#include "tone.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QNetworkCookie>
#include <QtTest>
#include <functional>

namespace {

// The cells of a device row as "/getdevices" sends them: [row id, user, name, id, key, bound, type].
Json deviceRows(const QString &owner, int count)
{
    Json rows = Json::array();
    for (int i = 0; i < count; ++i) {
        const std::string id = QStringLiteral("86%1").arg(owner == QLatin1String("Alice") ? 1 : 2).toStdString() +
                               QStringLiteral("%1").arg(i, 13, 10, QLatin1Char('0')).toStdString();
        rows.push_back(Json::array({i + 1, toStd(owner), toStd(owner + QStringLiteral("Device%1").arg(i)), id,
                                    "key" + std::to_string(i), "2026-01-01 00:00:00", "KVD"}));
    }
    return rows;
}

// The names on the device strip's cards (a card paints its name and gives it as its tool tip), and every label text.
QString stripTexts(Tovik_Devices *strip)
{
    QStringList out;
    for (QWidget *card : strip->cards())
        out << card->toolTip();
    for (QLabel *l : strip->findChildren<QLabel *>())
        out << l->text();
    return out.join(QLatin1Char(' '));
}

// The files under a folder, partial ones included.
QStringList filesUnder(const QString &dir)
{
    QStringList out;
    QDir d(dir);
    for (const QFileInfo &f : d.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot))
        out << f.fileName();
    return out;
}

// About `bytes` bytes of silent MPEG-2 layer III frames (16 kHz mono, 32 kbit/s, 144 bytes each): what the audio
// cache takes for a recording.
QByteArray silentMp3(int bytes)
{
    QByteArray frame(144, '\0');
    frame[0] = char(0xFF);
    frame[1] = char(0xF3);
    frame[2] = char(0x48);
    frame[3] = char(0xC0);
    return frame.repeated(qMax(1, bytes / frame.size()));
}

QByteArray page(const QByteArray &script)
{
    return "<!DOCTYPE html><html><head><meta charset='utf-8'><title>start</title></head><body><script>" + script +
           "</script></body></html>";
}

} // namespace

class TestSessionEnd : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void lateRepliesOfTheLastUserAreDropped();
    void consoleLogoutClosesTheConsole();
    void logoutLeavesTheUserViewAtOnce();
    void storesAreEmptied_data();
    void storesAreEmptied();

private:
    Standin &standin() { return fx->standin(); }
    Tovik_API *client() { return view->findChild<RestartWidget *>()->child()->client(); }
    // Starts the app signed in as Alice; false when the tabs do not show.
    bool startAsAlice();
    // Signs Bob in through the sign-in pane's code; false when the tabs do not show.
    bool signInBob(TovikHomePage *home);
    QString userOf(const HttpRequest &req) const
    {
        return req.param(QStringLiteral("access_token")) == aliceToken ? QStringLiteral("Alice")
                                                                       : QStringLiteral("Bob");
    }
    QString base() const { return fx->scheme() + QStringLiteral("://") + fx->host(); }
    // Waits until no request has reached the service for a while.
    bool waitQuiet()
    {
        qsizetype seen = -1;
        QElapsedTimer still;
        return TestEnv::waitUntil([&] {
            if (standin().log().size() != seen) {
                seen = standin().log().size();
                still.start();
            }
            return still.elapsed() > 700;
        });
    }

    std::unique_ptr<StandinFixture> fx;
    std::unique_ptr<AppView> view;
    QString aliceToken;
    // while set, Alice's device list is answered only when the test says so (a slow list)
    bool holdAliceDevices = false;
    Responder heldDevices;
    int aliceDeviceCount = 3;
    int bobDeviceCount = 2;
    // the Cookie header of every request to the cookie route, by who asked
    QStringList cookiesSent;
};

void TestSessionEnd::initTestCase()
{
    TestEnv::init();
    fx = std::make_unique<StandinFixture>();
    fx->pointAppAtStandin();
    qputenv("LUMORA_DEFAULT_LOCALE", "zh");
    Standin &s = standin();
    s.route("GET", QStringLiteral("/user"), [this, &s](const HttpRequest &req, Responder r) {
        if (!s.requireToken(req, r))
            return;
        Json body = Json::object();
        body["username"] = toStd(userOf(req) + QStringLiteral("User"));
        body["userimg"] = "/img/user.png";
        body["last_chatid"] = -1;
        body["access_token"] = toStd(req.param(QStringLiteral("access_token")));
        Standin::sendOk(r, body);
    });
    s.route("GET", QStringLiteral("/getdevices"), [this, &s](const HttpRequest &req, Responder r) {
        if (!s.requireToken(req, r))
            return;
        const QString who = userOf(req);
        if (who == QLatin1String("Alice") && holdAliceDevices) {
            heldDevices = r;
            return;
        }
        Standin::sendOk(r, Standin::body("devices", deviceRows(who, who == QLatin1String("Alice") ? aliceDeviceCount
                                                                                                  : bobDeviceCount)));
    });
    // sets a cookie naming who asked, and records the cookies each request brought
    s.route("GET", QStringLiteral("/lumora-test/cookie"), [this, &s](const HttpRequest &req, Responder r) {
        cookiesSent << QString::fromLatin1(req.header("cookie"));
        const QByteArray who = userOf(req).toLatin1();
        r->send(200, "application/json", QByteArray(R"({"code":0,"list":[{"who":")") + who + R"("}]})",
                {{"Set-Cookie", "who=" + who + "; Path=/"}});
    });
    s.route("GET", QStringLiteral("/lumora-test/recording.mp3"),
            [&s](const HttpRequest &, Responder r) { s.sendFile(r, "audio/mpeg", silentMp3(64 * 1024)); });
    s.route("GET", QStringLiteral("/lumora-test/long-recording.mp3"),
            [&s](const HttpRequest &, Responder r) { s.sendFile(r, "audio/mpeg", silentMp3(2 * 1024 * 1024)); });
    // a minute of tone, as the recorder encodes it
    Mp3Encoder encoder;
    QByteArray toneMp3;
    runTask(encoder.encode(tonePcm(16000, 60.0), [&](QByteArray b) { toneMp3 += b; }));
    toneMp3 += runTask(encoder.flush());
    s.route("GET", QStringLiteral("/lumora-test/tone.mp3"),
            [&s, toneMp3](const HttpRequest &, Responder r) { s.sendFile(r, "audio/mpeg", toneMp3); });
}

void TestSessionEnd::init()
{
    TestEnv::clearPreferences();
    runTask(CredentialStore::remove(QStringLiteral("accessToken")));
    runTask(CredentialStore::remove(QStringLiteral("backend_accessToken")));
    resetAppGlobals();
    rootStore().reset();
    standin().clearLog();
    standin().state = Json::object();
    standin().fileBytesPerSecond = 0;
    holdAliceDevices = false;
    heldDevices.reset();
    aliceDeviceCount = 3;
    bobDeviceCount = 2;
    cookiesSent.clear();
    SessionCookieJar::clear();
    QDir(OssFileCache::cacheDir()).removeRecursively();
}

void TestSessionEnd::cleanup()
{
    view.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (heldDevices)
        heldDevices->cut();
    heldDevices.reset();
}

bool TestSessionEnd::startAsAlice()
{
    aliceToken = fx->signIn();
    runTask(CredentialStore::write(QStringLiteral("accessToken"), aliceToken));
    TovikHomePage *home = startApp(view);
    return home && home->pageIndex() == 1 && home->tabsPage();
}

bool TestSessionEnd::signInBob(TovikHomePage *home)
{
    home->onCode(QStringLiteral("code-of-bob"), QStringLiteral("state-bob"), nullptr);
    return TestEnv::waitUntil([&] { return home->pageIndex() == 1 && home->tabsPage(); });
}

// Alice's slow device list and her recording's download are running when she logs out; Bob signs in. Nothing of
// Alice reaches Bob: her late list is dropped (and its request aborted), her cookie is neither kept nor sent, her
// recordings are gone from the cache and the download stopped; Bob's own first load, failing, shows the failure line
// (there is nothing of anyone to keep), and his retry shows his devices.
void TestSessionEnd::lateRepliesOfTheLastUserAreDropped()
{
    holdAliceDevices = true;
    QVERIFY(startAsAlice());
    TovikHomePage *home = view->findChild<TovikHomePage *>();
    Tovik_API *api = client();
    // the recordings tab's device strip asked for Alice's list, which does not come yet
    QVERIFY(TestEnv::waitUntil([&] { return heldDevices != nullptr; }));

    // Alice's cookie, set through the shared client, goes out on the list downloads too: one jar for all
    const QString cookieUrl = QStringLiteral("/lumora-test/cookie");
    QVERIFY(runTask(api->getObject(cookieUrl)).has_value());
    const RowConversion keep = [](Json &row) -> std::optional<Json> { return row; };
    QVERIFY(runTask(getRows(api, nullptr, cookieUrl, {}, "list", RowKind::Objects, keep))->usable("cookie:"));
    QCOMPARE(cookiesSent, (QStringList{QString(), QStringLiteral("who=Alice")}));

    // one recording of Alice's is in the cache, another on its way (slowly)
    const QString kept = runTask(OssFileCache::getFile(base() + QStringLiteral("/lumora-test/recording.mp3")));
    QVERIFY(QFileInfo::exists(kept));
    standin().fileBytesPerSecond = 64 * 1024;
    const OssFileCache::Opened opened = OssFileCache::open(base() + QStringLiteral("/lumora-test/long-recording.mp3"));
    QVERIFY(opened.download);
    QSharedPointer<CacheDownload> download = opened.download;
    QVERIFY(TestEnv::waitUntil([&] { return download->bytesReceived() > 0; }));

    // Alice logs out while both run
    standin().clearLog();
    api->onLogout(false);
    QVERIFY(TestEnv::waitUntil([&] { return home->pageIndex() == 0; }));
    // the slow list's request was given up, and the download stopped without leaving a file
    QVERIFY(TestEnv::waitUntil([&] { return !heldDevices->connected(); }));
    QVERIFY(TestEnv::waitUntil([&] { return download->isFinished(); }));
    QVERIFY(download->path().isEmpty());
    QCOMPARE(filesUnder(OssFileCache::cacheDir()), QStringList());
    QVERIFY(SessionCookieJar::sessionCookies().isEmpty());
    QVERIFY(api->dio->cookieJar()->cookiesForUrl(QUrl(base() + cookieUrl)).isEmpty());

    // Alice's list is answered after all, too late: it goes nowhere
    Standin::sendOk(heldDevices, Standin::body("devices", deviceRows(QStringLiteral("Alice"), 3)));
    heldDevices.reset();

    // Bob signs in; his first device list fails
    standin().failNext(QStringLiteral("/getdevices"), FailMode::Status500);
    QVERIFY(signInBob(home));
    auto *tabs = static_cast<Tovik_main *>(home->tabsPage());
    auto *strip = tabs->findChild<Tovik_Devices *>();
    QVERIFY(strip);
    QX_LoadFailure *failure = nullptr;
    QVERIFY(TestEnv::waitUntil([&] {
        failure = strip->findChild<QX_LoadFailure *>();
        return failure && failure->isVisible() && !strip->loading();
    }));
    QVERIFY(api->devices.empty());
    QVERIFY2(!stripTexts(strip).contains(QStringLiteral("Alice")), qPrintable(stripTexts(strip)));

    // his retry brings his own devices, and only them
    failure->retryButton()->click();
    QVERIFY(TestEnv::waitUntil([&] { return stripTexts(strip).contains(QStringLiteral("BobDevice0")); }));
    QCOMPARE(api->devices.size(), qsizetype(2));
    for (const DeviceRow &device : std::as_const(api->devices))
        QVERIFY(device.name().startsWith(QStringLiteral("Bob")));
    QCOMPARE(strip->cards().size(), 2);
    QVERIFY2(!stripTexts(strip).contains(QStringLiteral("Alice")), qPrintable(stripTexts(strip)));

    // Bob's requests carry none of Alice's cookies, whichever client makes them
    cookiesSent.clear();
    QVERIFY(runTask(api->getObject(cookieUrl)).has_value());
    QVERIFY(runTask(getRows(api, nullptr, cookieUrl, {}, "list", RowKind::Objects, keep))->usable("cookie:"));
    QCOMPARE(cookiesSent, (QStringList{QString(), QStringLiteral("who=Bob")}));
    // and after the log-out itself, nothing went out with Alice's token
    for (const LoggedRequest &r : standin().log())
        QVERIFY2(r.path == QLatin1String("/logout") || r.param(QStringLiteral("access_token")) != aliceToken,
                 qPrintable(r.path));
}

// "退出登录" in the console: the console closes with the log-out, without a switch back with the kept token (no
// request with a token and none of the console's after the log-out at all), and the sign-in pane is what shows.
void TestSessionEnd::consoleLogoutClosesTheConsole()
{
    standin().state["backendUser"] = true;
    aliceDeviceCount = 0; // no status reading of the recordings tab runs on
    QVERIFY(startAsAlice());
    TovikHomePage *home = view->findChild<TovikHomePage *>();
    Tovik_API *api = client();
    auto *tabs = static_cast<Tovik_main *>(home->tabsPage());
    api->isBackendUser = true; // as the back-office check finds
    tabs->_onItemTapped(2);
    Tovik_MeContainer *me = nullptr;
    QVERIFY(TestEnv::waitUntil([&] { return (me = tabs->findChild<Tovik_MeContainer *>()) != nullptr; }));
    QVERIFY(TestEnv::waitUntil([&] { return me->row(QStringLiteral("rowBackend")) != nullptr; }));
    QWidget *row = me->row(QStringLiteral("rowBackend"));
    QTest::mousePress(row, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseRelease(row, Qt::LeftButton, {}, QPoint(5, 5));
    Navigator *nav = Navigator::of(me);
    QVERIFY(nav);
    QVERIFY(TestEnv::waitUntil([&] { return qobject_cast<Tovik_BackendAdmin *>(nav->top()) != nullptr; }));
    QVERIFY(api->isBackendMode);
    const QString consoleToken = api->accessToken;
    QVERIFY(consoleToken != aliceToken);

    // the console's user menu asks for the log-out with a question, as its "退出登录" entry does
    api->onLogout(true);
    QPushButton *confirm = nullptr;
    QVERIFY(TestEnv::waitUntil([&] { return (confirm = openDialogButton(QStringLiteral("确定"))) != nullptr; }));
    // what the console asked for on opening has arrived: from here on, every request is made after the log-out
    QVERIFY(waitQuiet());
    standin().clearLog();
    confirm->click();
    QVERIFY(TestEnv::waitUntil([&] { return home->pageIndex() == 0; }));
    QCOMPARE(standin().requestsTo(QStringLiteral("/logout")).size(), 1);

    // the console has closed by itself: no console window is left, nothing switches back, nobody is signed in
    QVERIFY(!qobject_cast<Tovik_BackendAdmin *>(nav->top()));
    QCOMPARE(nav->depth(), 1);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(view->findChildren<Tovik_BackendAdmin *>().isEmpty());
    for (QWidget *w : QApplication::topLevelWidgets())
        QVERIFY2(!w->isVisible() || !qobject_cast<Tovik_BackendAdmin *>(w), qPrintable(w->objectName()));
    QTest::qWait(500); // a switch back, or a list of the console, would have been asked by now
    QVERIFY(standin().requestsTo(QStringLiteral("/swithtonormaluser")).isEmpty());
    for (const LoggedRequest &r : standin().log()) {
        if (r.path == QLatin1String("/logout"))
            continue; // the log-out itself carries the token it ends
        QVERIFY2(!r.path.startsWith(QLatin1String("/backend/")), qPrintable(r.path));
        QVERIFY2(!r.hasParam(QStringLiteral("access_token")), qPrintable(r.path));
    }
    QCOMPARE(home->pageIndex(), 0);
    QVERIFY(home->signInPane() && home->signInPane()->isVisible());
    QVERIFY(api->accessToken.isEmpty());
    QVERIFY(api->userRecord.is_null());
    QVERIFY(!api->isBackendMode);
    QVERIFY(runTask(CredentialStore::read(QStringLiteral("accessToken"))).isEmpty());
}

// A log-out in the main window: at the moment the session ends (before the stored tokens are removed) a playing
// player of the user's has stopped, the tabs are gone from view and the sign-in pane shows.
void TestSessionEnd::logoutLeavesTheUserViewAtOnce()
{
    aliceDeviceCount = 0;
    QVERIFY(startAsAlice());
    TovikHomePage *home = view->findChild<TovikHomePage *>();
    Tovik_API *api = client();
    QPointer<QWidget> tabs = home->tabsPage();
    QVERIFY(tabs->isVisible());
    // one of Alice's recordings plays in her tabs
    QPointer<QX_AudioPlayer> player =
        new QX_AudioPlayer(base() + QStringLiteral("/lumora-test/tone.mp3"), 320, 80, Qt::AlignCenter, tabs);
    player->show();
    QVERIFY(TestEnv::waitUntil([&] { return player->player()->isReady() || player->failed(); }, 15000));
    QVERIFY(!player->failed());
    QX_AudioEngine *engine = player->player();
    engine->play();
    QVERIFY(TestEnv::waitUntil([&] { return engine->position() > 200; }, 15000));
    QCOMPARE(engine->state(), QX_AudioEngine::State::Playing);

    struct
    {
        bool seen = false, stopped = false, paneShown = false, tabsHidden = false, tokenGone = false;
    } atEnd;
    // told after the home page (which listened first), while logout still has the stored tokens to remove
    QObject watch;
    sessionEnd::listen(&watch, [&](Tovik_API *) {
        atEnd.seen = true;
        atEnd.stopped = !player || player->player()->state() == QX_AudioEngine::State::Stopped;
        atEnd.paneShown = home->pageIndex() == 0 && home->signInPane() && home->signInPane()->isVisible();
        atEnd.tabsHidden = !tabs || !tabs->isVisible();
        atEnd.tokenGone = api->accessToken.isEmpty();
    });
    api->onLogout(false);
    QVERIFY(TestEnv::waitUntil([&] { return atEnd.seen; }));
    QVERIFY(atEnd.tokenGone);
    QVERIFY(atEnd.stopped);
    QVERIFY(atEnd.paneShown);
    QVERIFY(atEnd.tabsHidden);
    // and the log-out completes on the sign-in pane, the player silent
    QVERIFY(TestEnv::waitUntil([&] { return !tabs; }));
    QCOMPARE(home->pageIndex(), 0);
    QVERIFY(home->signInPane()->isVisible());
    QVERIFY(runTask(CredentialStore::read(QStringLiteral("accessToken"))).isEmpty());
}

void TestSessionEnd::storesAreEmptied_data()
{
    QTest::addColumn<bool>("cancel");
    QTest::newRow("log-out") << false;
    QTest::newRow("account cancellation") << true;
}

// Every store that holds something of the user, filled during Alice's session, is empty once it ended, whichever
// way it ended.
void TestSessionEnd::storesAreEmptied()
{
    QFETCH(bool, cancel);
    QVERIFY(startAsAlice());
    TovikHomePage *home = view->findChild<TovikHomePage *>();
    Tovik_API *api = client();

    // the client's lists, as Alice's pages filled them
    std::vector<std::pair<const char *, Json *>> lists = {
        {"groupList", &api->groupList},
        {"orders", &api->orders},
        {"qaResults", &api->qaResults},
        {"pluginList", &api->pluginList},
        {"sharedPluginList", &api->sharedPluginList},
        {"botList", &api->botList},
        {"sharedBotList", &api->sharedBotList},
        {"models", &api->models},
        {"topOdmList", &api->topOdmList},
        {"roles", &api->roles},
        {"priceBaseList", &api->priceBaseList},
        {"employeeList", &api->employeeList},
        {"benefitsList", &api->benefitsList},
        {"permissionTemplate", &api->permissionTemplate},
        {"productTypes", &api->productTypes},
        {"deviceTypes", &api->deviceTypes},
        {"devicePresets", &api->devicePresets},
        {"deviceFlows", &api->deviceFlows},
        {"chatMessages", &api->chatMessages},
        {"userList", &api->userList},
        {"deviceList", &api->deviceList},
        {"productionTestList", &api->productionTestList},
        {"odmOrders", &api->odmOrders},
        {"permittedMenus", &api->permittedMenus},
    };
    for (auto &[name, list] : lists)
        *list = Json::array({Json::object({{"owner", "Alice"}})});
    api->fileList = {ServiceFile{QStringLiteral("APP/r/1.mp3"), "https://h/Alice", 1}};
    api->devices = {DeviceRow::of("860000000000001", "Alice", "KVD")};
    api->odmList = {DealerRow::fromRow(Json::array({1, "Alice"}))};
    api->qaList = {KnowledgeBaseRow::fromRecord(Json::object({{"qatitle", "Alice"}}))};
    api->flowList = api->sharedFlowList = {FlowRow::fromRow(Json::object({{"name", "Alice"}}))};
    api->chatList = {ChatRow{1, -1, QStringLiteral("Alice")}};
    api->userCount = api->deviceCount = api->productionTestCount = api->odmOrderCount = 7;
    api->isBackendUser = api->isBackendMode = api->topOdmLoaded = true;
    api->selectedOdmId = 3;
    // the cookie jars, the console's stored token, one cached recording
    QVERIFY(runTask(api->getObject(QStringLiteral("/lumora-test/cookie"))).has_value());
    QVERIFY(!SessionCookieJar::sessionCookies().isEmpty());
    QVERIFY(runTask(CredentialStore::write(QStringLiteral("backend_accessToken"), fx->signIn())));
    QVERIFY(!runTask(OssFileCache::getFile(base() + QStringLiteral("/lumora-test/recording.mp3"))).isEmpty());
    QVERIFY(!filesUnder(OssFileCache::cacheDir()).isEmpty());

    // a web page of Alice's session leaves a cookie and stored data behind in its engine, and is closed
    std::unique_ptr<StandinFixture> web;
    const bool withWeb = QX_Web::available();
    if (withWeb) {
        web = std::make_unique<StandinFixture>(false);
        (*web)->route("GET", QStringLiteral("/set.html"), [](const HttpRequest &, Responder r) {
            r->send(200, "text/html; charset=utf-8",
                    page("document.cookie = 'who=Alice; path=/'; localStorage.setItem('who', 'Alice');"
                         "document.title = 'set';"),
                    {{"Set-Cookie", "server=Alice; Path=/"}});
        });
        (*web)->route("GET", QStringLiteral("/read.html"), [](const HttpRequest &req, Responder r) {
            const QByteArray sent = req.header("cookie");
            r->send(200, "text/html; charset=utf-8",
                    page("document.title = 'cookies:' + (document.cookie || 'none') + ' storage:' + "
                         "(localStorage.getItem('who') || 'none') + ' sent:" +
                         (sent.isEmpty() ? QByteArray("none") : sent) + "';"));
        });
        QX_Web alicePage(QStringLiteral("http://") + web->host() + QStringLiteral("/set.html"));
        alicePage.resize(300, 200);
        alicePage.show();
        QVERIFY(TestEnv::waitUntil(
            [&] { return alicePage.view() && alicePage.view()->property("title").toString() == "set"; }, 60000));
    }

    // the session ends
    if (cancel) {
        Navigator *nav = view->findChild<Navigator *>();
        QVERIFY(nav);
        auto *cancellation = new Tovik_Unregister_User(api);
        nav->pushDetached(cancellation);
        cancellation->applyButton()->click();
        QVERIFY(TestEnv::waitUntil([&] { return openDialogButton(QStringLiteral("确定")) != nullptr; }));
        openDialogButton(QStringLiteral("确定"))->click();
    } else {
        api->onLogout(false);
    }
    QVERIFY(TestEnv::waitUntil([&] { return home->pageIndex() == 0; }, 30000));
    QVERIFY(
        TestEnv::waitUntil([&] { return runTask(CredentialStore::read(QStringLiteral("accessToken"))).isEmpty(); }));

    // memory lists
    for (auto &[name, list] : lists)
        QVERIFY2(list->empty(), name);
    QVERIFY(api->fileList.isEmpty());
    QVERIFY(api->odmList.isEmpty());
    QVERIFY(api->qaList.isEmpty() && api->flowList.isEmpty() && api->sharedFlowList.isEmpty());
    QVERIFY(api->devices.isEmpty());
    QVERIFY(api->chatList.isEmpty());
    QCOMPARE(api->userCount + api->deviceCount + api->productionTestCount + api->odmOrderCount, 0);
    QVERIFY(!api->isBackendUser && !api->isBackendMode && !api->topOdmLoaded);
    QCOMPARE(api->selectedOdmId, -2);
    QVERIFY(api->accessToken.isEmpty() && api->userRecord.is_null());
    // cookie jars: the one store, and what the clients would send
    QVERIFY(SessionCookieJar::sessionCookies().isEmpty());
    QVERIFY(api->dio->cookieJar()->cookiesForUrl(QUrl(base() + QStringLiteral("/lumora-test/cookie"))).isEmpty());
    // disk cache
    QCOMPARE(filesUnder(OssFileCache::cacheDir()), QStringList());
    // keychain: the user's and the console's tokens
    QVERIFY(runTask(CredentialStore::read(QStringLiteral("backend_accessToken"))).isEmpty());
    // web profile: the next page of the same site finds nothing and is sent nothing
    if (withWeb) {
        QX_Web nextPage(QStringLiteral("http://") + web->host() + QStringLiteral("/read.html"));
        nextPage.resize(300, 200);
        nextPage.show();
        QVERIFY(TestEnv::waitUntil(
            [&] {
                return nextPage.view() &&
                       nextPage.view()->property("title").toString().startsWith(QStringLiteral("cookies:"));
            },
            60000));
        QCOMPARE(nextPage.view()->property("title").toString(), QStringLiteral("cookies:none storage:none sent:none"));
    }
}

LUMORA_WEB_TEST_MAIN(TestSessionEnd)

#include "tst_session_end.moc"
