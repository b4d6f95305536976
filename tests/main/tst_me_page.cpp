// The "My" page against the stand-in: the developer button's condition, the credits, the back-office check and the
// console road with its switch-back, the rows' pages, log-out and the hidden debug switch.
#include "AI-FLOW/af_main.h"
#include "app/qx_help.h"
#include "app/qx_orders.h"
#include "app/qx_privacy.h"
#include "app/qx_settings.h"
#include "app/qx_unregister_user.h"
#include "backends/qx_backends.h"
#include "client/qx_api.h"
#include "common/qx_network_image.h"
#include "common/qx_toast.h"
#include "main/app_frame.h"
#include "main/qx_me.h"
#include "shell/app_localizations.h"
#include "shell/navigator.h"
#include "state/root_state.h"
#include "support/screenshots.h"
#include "support/standin_fixture.h"
#include "support/test_env.h"
#include "support/ui_helpers.h"
#include "support/web_test_main.h"

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QtTest>

class TestMePage : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void developerButton_data();
    void developerButton();
    void creditsAreSummed_data();
    void creditsAreSummed();
    void backOfficeCheckShowsTheRow();
    void workspaceVisitShowsTheRow();
    void consoleRoadSwitchesBack();
    void unchangedTokenMeansNoSwitchBack();
    void failedSwitchBackKeepsTheNormalToken();
    void refusedConsoleShowsTheMessage_data();
    void refusedConsoleShowsTheMessage();
    void hugeConsoleTokenIsRefused();
    void rowsOpenTheirPages_data();
    void rowsOpenTheirPages();
    void versionRowChangesNothing();
    void logoutGoesThroughTheSlot();
    void debugRowTogglesAndStoresTheFlag();
    void followsAThemeSwitchMadeElsewhere();
    void screenshots();

private:
    Tovik_MeContainer *makePage();
    void tap(QWidget *w);
    void longPress(QWidget *w);

    std::unique_ptr<StandinFixture> fx;
    // The page receives this as a plain pointer, so it must outlive nav. The order of the members
    // ensures the same at the end, since they are destroyed in reverse.
    std::unique_ptr<Tovik_API> api;
    std::unique_ptr<Navigator> nav;
    // The normal user's token as it was after signing in. The console tests compare with it to see
    // whether the client changed over or came back.
    QString token;
};

void TestMePage::initTestCase()
{
    TestEnv::init();
    fx = std::make_unique<StandinFixture>();
    fx->pointAppAtStandin();
    AppLocalizations::activate(QStringLiteral("zh"));
}

void TestMePage::init()
{
    TestEnv::clearPreferences();
    rootStore().reset();
    fx->standin().clearLog();
    // Drops what an earlier test set, such as backendUser, so that its answer cannot decide the
    // next test.
    fx->standin().state = Json::object();
    api = signedInClient(*fx);
    token = api->accessToken;
    // Fetches the user record the page is built from. The log is cleared once more afterwards, so
    // the sign-in and this request do not appear in the counts.
    QVERIFY(runTask(api->checkuser()));
    fx->standin().clearLog();
}

void TestMePage::cleanup()
{
    nav.reset();
    api.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

Tovik_MeContainer *TestMePage::makePage()
{
    auto *page = new Tovik_MeContainer(api.get());
    // Assigning a new navigator destroys the one from an earlier call, so a page pointer obtained
    // before must not be used after calling this again.
    nav = std::make_unique<Navigator>(page);
    nav->resize(1000, 800);
    // A widget counts as visible once its window is shown too, and some tests check isVisible() on
    // rows.
    nav->show();
    return page;
}

void TestMePage::tap(QWidget *w)
{
    // A failed check leaves this helper but not the test that called it. The failure is recorded
    // and the caller goes on.
    QVERIFY(w);
    QTest::mousePress(w, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseRelease(w, Qt::LeftButton, {}, QPoint(5, 5));
}

void TestMePage::longPress(QWidget *w)
{
    QVERIFY(w);
    // what the long press starts may rebuild the page, and the pressed widget with it
    QPointer<QWidget> pressed(w);
    QTest::mousePress(w, Qt::LeftButton, {}, QPoint(2, 2));
    // Holds the button long enough to count as a long press. Events are handled meanwhile, so the
    // page may react before the release.
    QTest::qWait(700);
    if (pressed)
        QTest::mouseRelease(pressed, Qt::LeftButton, {}, QPoint(2, 2));
}

void TestMePage::developerButton_data()
{
    QTest::addColumn<QString>("record");
    QTest::addColumn<bool>("offered");
    // The button needs an appid that is a non-empty text and a paid balance above zero. The
    // balance may come as text, "5" counting as 5, but an appid given as the number 12 is not
    // accepted.
    QTest::newRow("no appid") << R"({"all_charge_token": 100})" << false;
    QTest::newRow("empty appid") << R"({"appid": "", "all_charge_token": 100})" << false;
    QTest::newRow("paid balance 0") << R"({"appid": "a1", "all_charge_token": 0})" << false;
    QTest::newRow("negative balance") << R"({"appid": "a1", "all_charge_token": -3})" << false;
    QTest::newRow("paid balance 1") << R"({"appid": "a1", "all_charge_token": 1})" << true;
    QTest::newRow("balance as text") << R"({"appid": "a1", "all_charge_token": "5"})" << true;
    QTest::newRow("appid not a text") << R"({"appid": 12, "all_charge_token": 5})" << false;
}

void TestMePage::developerButton()
{
    QFETCH(QString, record);
    QFETCH(bool, offered);
    // The record must be in place before makePage: the next check looks at the button right after
    // the page is built, with no wait for an update.
    api->userRecord = Json::parse(record.toStdString());
    auto *page = makePage();
    // A button that is not offered does not exist, so the page returns null for it and not a
    // hidden widget.
    QCOMPARE(page->developerButton() != nullptr, offered);
    if (offered) {
        page->developerButton()->click();
        QVERIFY(TestEnv::waitUntil([&] { return qobject_cast<AIFlowHomepage *>(nav->top()); }));
    }
}

void TestMePage::creditsAreSummed_data()
{
    QTest::addColumn<QString>("counts");
    QTest::addColumn<QString>("shown");
    // Paid and free counts are added on both lines: 100 + 20 gives 120 available and 7 + 3 gives
    // 10 used.
    QTest::newRow("small") << R"("all_charge_token": 100, "all_free_token": 20, "charge_token_usage": 7,
                                 "free_token_usage": 3)"
                           << QStringLiteral("总可用AI豆：120\n已用AI豆：10");
    // counts at the largest integer (or past it: 1e300) add up to the largest, never wrap round
    QTest::newRow("largest") << R"("all_charge_token": 9223372036854775807, "all_free_token": 1e300,
                                   "charge_token_usage": 9223372036854775807, "free_token_usage": 9223372036854775807)"
                             << QStringLiteral("总可用AI豆：9223372036854775807\n已用AI豆：9223372036854775807");
    // The limit at the top must not swallow negative counts: 9223372036854775807 - 5 is still
    // shown as 9223372036854775802.
    QTest::newRow("largest and a negative") << R"("all_charge_token": 9223372036854775807, "all_free_token": -5,
                                                  "charge_token_usage": 0, "free_token_usage": 0)"
                                            << QStringLiteral("总可用AI豆：9223372036854775802\n已用AI豆：0");
}

void TestMePage::creditsAreSummed()
{
    QFETCH(QString, counts);
    QFETCH(QString, shown);
    // The data rows hold just the counts. The name and the braces are added here to make a full
    // record.
    api->userRecord =
        Json::parse((QStringLiteral(R"({"username": "张三", )") + counts + QLatin1Char('}')).toStdString());
    auto *page = makePage();
    QCOMPARE(page->creditsLabel()->text(), shown);
    QVERIFY(page->findChild<QLabel *>(QStringLiteral("meUserName")));
    QCOMPARE(page->findChild<QLabel *>(QStringLiteral("meUserName"))->text(), QStringLiteral("张三"));
}

void TestMePage::backOfficeCheckShowsTheRow()
{
    auto *page = makePage();
    QVERIFY(!page->row(QStringLiteral("rowBackend"))); // hidden until the check has answered, even for staff
    fx->standin().state["backendUser"] = false;
    // Emits the signal directly, which leaves the gesture out. The second half of the test goes
    // through a real press with longPress.
    emit page->avatar()->longPressed();
    QVERIFY(TestEnv::waitUntil([&] { return fx->standin().requestsTo("/checkbackenduser").size() == 1; }));
    // The log shows that the request arrived, not that its answer was handled. The pause leaves
    // time for a wrongly added row to appear.
    QTest::qWait(300);
    QVERIFY(!page->row(QStringLiteral("rowBackend")));

    fx->standin().state["backendUser"] = true;
    longPress(page->avatar());
    QVERIFY(TestEnv::waitUntil([&] { return page->row(QStringLiteral("rowBackend")) != nullptr; }));
    // The second long press sent a request of its own, so the earlier "no" was not kept as the
    // answer.
    QCOMPARE(fx->standin().requestsTo("/checkbackenduser").size(), 2);
}

// The workspace runs the back-office check when it opens: back on the My page, the row follows its answer without a
// long press.
void TestMePage::workspaceVisitShowsTheRow()
{
    // An appid and a positive balance are what makes the page offer the developer button that
    // leads to the workspace.
    api->userRecord = Json::parse(R"({"username": "张三", "appid": "a1", "all_charge_token": 5})");
    auto *page = makePage();
    QVERIFY(!page->row(QStringLiteral("rowBackend")));
    QVERIFY(page->developerButton());
    page->developerButton()->click();
    QVERIFY(TestEnv::waitUntil([&] { return qobject_cast<AIFlowHomepage *>(nav->top()); }));
    // Waits for the answer before going back. Leaving earlier would make the row depend on how
    // fast the reply was.
    QVERIFY(TestEnv::waitUntil([&] { return api->isBackendUser; }));
    nav->pop();
    QVERIFY(TestEnv::waitUntil([&] { return nav->top() == page && page->isVisible(); }));
    QVERIFY(TestEnv::waitUntil(
        [&] {
            // Looks the row up anew on each round, since the page may create it during the wait.
            // The null check covers the time before that.
            QWidget *row = page->row(QStringLiteral("rowBackend"));
            return row && row->isVisible();
        },
        2000));
}

void TestMePage::consoleRoadSwitchesBack()
{
    // Setting the flag before the page is built makes the row available without running the check.
    api->isBackendUser = true;
    auto *page = makePage();
    tap(page->row(QStringLiteral("rowBackend")));
    QVERIFY(TestEnv::waitUntil([&] { return qobject_cast<Tovik_BackendAdmin *>(nav->top()); }));
    QVERIFY(api->isBackendMode);
    QVERIFY(api->accessToken != token); // the back-office token
    QCOMPARE(fx->standin().requestsTo("/backend/getodmlist").size(), 1);

    // Leaving the console is what starts the switch-back. The mode goes off when it has succeeded,
    // so that is the sign to wait for.
    nav->pop();
    QVERIFY(TestEnv::waitUntil([&] { return !api->isBackendMode; }));
    const auto back = fx->standin().requestsTo("/swithtonormaluser");
    QCOMPARE(back.size(), 1);
    QCOMPARE(back[0].param("access_token"), token); // the switch-back carries the kept normal token
    QVERIFY(fx->standin().tokenKind(api->accessToken) == QStringLiteral("user"));
}

void TestMePage::unchangedTokenMeansNoSwitchBack()
{
    api->isBackendUser = true;
    auto *page = makePage();
    tap(page->row(QStringLiteral("rowBackend")));
    QVERIFY(TestEnv::waitUntil([&] { return qobject_cast<Tovik_BackendAdmin *>(nav->top()); }));
    api->accessToken = token; // the console left with the token the page kept
    nav->pop();
    // Gives a request that must not be made time to reach the log before the log is checked.
    QTest::qWait(500);
    QVERIFY(fx->standin().requestsTo("/swithtonormaluser").isEmpty());
    // In consoleRoadSwitchesBack the mode goes off with the switch-back. None takes place here, so
    // it stays on.
    QVERIFY(api->isBackendMode);
}

void TestMePage::failedSwitchBackKeepsTheNormalToken()
{
    api->isBackendUser = true;
    auto *page = makePage();
    tap(page->row(QStringLiteral("rowBackend")));
    QVERIFY(TestEnv::waitUntil([&] { return qobject_cast<Tovik_BackendAdmin *>(nav->top()); }));
    // Prepared once the console is open, so that entering it succeeds and the refusal meets the
    // way back.
    fx->standin().failNext("/swithtonormaluser", FailMode::Refuse);
    nav->pop();
    QVERIFY(TestEnv::waitUntil([&] { return fx->standin().requestsTo("/swithtonormaluser").size() == 1; }));
    QTest::qWait(300);
    // Even though the service refused, the client must not go on with the back-office token: it
    // takes up the one the page kept. The mode stays on, because the switch itself did not
    // succeed.
    QCOMPARE(api->accessToken, token);
    QVERIFY(api->isBackendMode);
    // the next request of any page carries the normal token
    QVERIFY(runTask(api->checkuser()));
    // Checks what really went out, since the token held by the client and the one in its requests
    // could differ.
    QCOMPARE(fx->standin().requestsTo("/user").last().param("access_token"), token);
}

void TestMePage::refusedConsoleShowsTheMessage_data()
{
    // what failed, then the reason as the failure lines word it: the service's own message, or what went wrong
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("shown");
    // The three rows share the beginning of the line and differ in the reason: a message sent by
    // the service, a bad HTTP status, or a reply that cannot be parsed.
    QTest::newRow("refused") << int(FailMode::Refuse) << QStringLiteral("进入后台管理失败：refused");
    QTest::newRow("status 500") << int(FailMode::Status500) << QStringLiteral("进入后台管理失败：服务回复了 HTTP 500");
    QTest::newRow("not JSON") << int(FailMode::PlainText) << QStringLiteral("进入后台管理失败：服务的回复不是 JSON");
}

void TestMePage::refusedConsoleShowsTheMessage()
{
    QFETCH(int, mode);
    QFETCH(QString, shown);
    api->isBackendUser = true;
    auto *page = makePage();
    // Must come before the tap, which sends the request that is meant to fail.
    fx->standin().failNext("/backend/switchtobackend", FailMode(mode));
    tap(page->row(QStringLiteral("rowBackend")));
    // the wait shows at once; the refusal ends it and its message is what stays
    QVERIFY(!QX_Toast::openToasts().isEmpty());
    // Keeps the text of the waiting toast, so that the loop further down can tell whether it is
    // still open beside the error.
    const QString waiting = QX_Toast::openToasts().last()->text();
    QVERIFY(TestEnv::waitUntil([&] {
        const auto toasts = QX_Toast::openToasts();
        return !toasts.isEmpty() && toasts.last()->text() == shown;
    }));
    QTest::qWait(50);
    for (QX_Toast *t : QX_Toast::openToasts())
        QVERIFY2(t->text() != waiting, qPrintable(t->text()));
    QCOMPARE(QX_Toast::openToasts().last()->text(), shown);
    // A depth of 1 means the page is still alone in the navigator: the console was not opened,
    // even briefly underneath.
    QCOMPARE(nav->depth(), 1);
    QVERIFY(!api->isBackendMode);
    QCOMPARE(api->accessToken, token);
    QVERIFY(fx->standin().requestsTo("/backend/getodmlist").isEmpty());
}

void TestMePage::hugeConsoleTokenIsRefused()
{
    // a token of 30 MB would go out with every console request: it is refused with a message, the user's stays
    api->isBackendUser = true;
    auto *page = makePage();
    fx->standin().route("GET", QStringLiteral("/backend/switchtobackend"), [](const HttpRequest &, Responder r) {
        Json body = Json::object();
        // Code 0 marks the reply as a success, so the size of the token, 31457280 characters, is
        // what remains as the reason to refuse it.
        body["code"] = 0;
        body["access_token"] = std::string(30 * 1024 * 1024, 'a');
        Standin::sendJson(r, body);
    });
    tap(page->row(QStringLiteral("rowBackend")));
    // the stand-in writes the 30 MB reply on this thread, which takes a while on a busy machine
    QVERIFY(TestEnv::waitUntil(
        [&] {
            const auto toasts = QX_Toast::openToasts();
            return !toasts.isEmpty() && toasts.last()->text() == QStringLiteral("后台令牌无效，已拒绝");
        },
        60000));
    QCOMPARE(nav->depth(), 1);
    QVERIFY(!api->isBackendMode);
    // The oversized token must not reach the client at all. The request at the end of the test
    // confirms it from the service's side.
    QCOMPARE(api->accessToken, token);
    QVERIFY(fx->standin().requestsTo("/backend/getodmlist").isEmpty());
    // a later request carries the user's token
    QVERIFY(runTask(api->checkuser()));
    QCOMPARE(fx->standin().requestsTo("/user").last().param("access_token"), token);
}

void TestMePage::rowsOpenTheirPages_data()
{
    QTest::addColumn<QString>("row");
    QTest::addColumn<QString>("page");
    QTest::newRow("settings") << "rowSettings"
                              << "QX_ChatSettings";
    QTest::newRow("orders") << "rowOrders"
                            << "QX_ChatOrders";
    QTest::newRow("help") << "rowHelp"
                          << "QX_Chathelp";
    QTest::newRow("privacy") << "rowPrivacy"
                             << "QX_ChatPrivacy";
    QTest::newRow("cancel account") << "rowUnregister"
                                    << "Tovik_Unregister_User";
}

void TestMePage::rowsOpenTheirPages()
{
    QFETCH(QString, row);
    QFETCH(QString, page);
    auto *me = makePage();
    tap(me->row(row));
    QVERIFY(TestEnv::waitUntil([&] { return nav->depth() == 2; }));
    // The meta-object gives the name of the class the page was really created as, so the data rows
    // can name their pages as plain text.
    QCOMPARE(QString::fromLatin1(nav->top()->metaObject()->className()), page);
    if (auto *privacy = qobject_cast<QX_ChatPrivacy *>(nav->top()))
        QVERIFY(!privacy->agreeButton()); // opened without an answer callback
}

void TestMePage::versionRowChangesNothing()
{
    auto *me = makePage();
    // This is also a check: QtTest fails the function if the announced message does not appear,
    // which proves that the tap reached the row.
    QTest::ignoreMessage(QtInfoMsg, "hello,world");
    tap(me->row(QStringLiteral("rowVersion")));
    QCOMPARE(nav->depth(), 1);
}

void TestMePage::logoutGoesThroughTheSlot()
{
    auto *me = makePage();
    auto *button = me->findChild<QPushButton *>(QStringLiteral("logoutButton"));
    QVERIFY(button);
    button->click(); // no slot: nothing happens
    // Declared before the handler that writes to it. It collects each call, so the number of calls
    // is tested along with the argument.
    QList<bool> asked;
    api->onLogout = [&](bool ask) { asked << ask; };
    button->click();
    // One entry means the click made before the handler was set did not count later. True means
    // the page wants the user to be asked first.
    QCOMPARE(asked, QList<bool>{true});
}

void TestMePage::debugRowTogglesAndStoresTheFlag()
{
    auto *me = makePage();
    QVERIFY(!me->debugSwitch());
    longPress(me->filingLine());
    QVERIFY(TestEnv::waitUntil([&] { return me->debugSwitch() != nullptr; }));
    QVERIFY(me->row(QStringLiteral("rowDebug"))->isVisible());
    // Off at first because init cleared the preferences from which the flag is read.
    QCOMPARE(me->debugSwitch()->isChecked(), false);
    me->debugSwitch()->click();
    // A settings object made on the spot reads the stored value, so this shows that the click was
    // saved and not just displayed.
    QCOMPARE(QSettings(QStringLiteral("Lumora"), QStringLiteral("Lumora")).value("tovikDebug").toBool(), true);
    // The same gesture hides the row again, and the page then returns null for the switch.
    longPress(me->filingLine());
    QVERIFY(TestEnv::waitUntil([&] { return me->debugSwitch() == nullptr; }));
}

namespace {
// The mean luminance of a region of a picture, and its lightest pixel's.
struct Light
{
    double mean = 0;
    int brightest = 0;
};
Light lightOf(const QImage &image, const QRect &area)
{
    Light l;
    qint64 sum = 0;
    int n = 0;
    // bottom() and right() of a QRect are the last row and column inside it, so both loops include
    // them. The area must lie within the image; areaOf sees to that by clipping.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            // qGray weighs red, green and blue as 11, 16 and 5 parts of 32: the colour 24, 24, 28
            // gives 788 / 32, cut to 24.
            const int v = qGray(image.pixel(x, y));
            sum += v;
            ++n;
            l.brightest = qMax(l.brightest, v);
        }
    // An empty area has no pixels to divide by and gives 0, which would pass as dark. The callers
    // therefore check that the area is not empty first.
    l.mean = n ? double(sum) / n : 0;
    return l;
}
} // namespace

// The page was built in the light look and is hidden (another tab is shown) when the user switches to dark: shown
// again, all of it is dark with light text, the header, the name and credit lines and the rows alike.
void TestMePage::followsAThemeSwitchMadeElsewhere()
{
    Tovik_MeContainer *page = makePage();
    // Lets the page finish its layout and painting in the light look, so that the switch meets a
    // page that was really in use.
    QCoreApplication::processEvents();
    nav->hide();
    Screenshots::setTheme(true);
    nav->show();
    QTest::qWait(50);
    const QImage shot = page->grab().toImage();
    // Turns the widget's place into page coordinates and clips it to the picture. A name that is
    // not found gives an empty area, which the checks report under that name.
    const auto areaOf = [page, &shot](const char *name) {
        auto *w = page->findChild<QWidget *>(QLatin1String(name));
        return w ? QRect(w->mapTo(page, QPoint(0, 0)), w->size()).intersected(shot.rect()) : QRect();
    };
    for (const char *name : {"meHeader", "rowSettings", "rowOrders", "meRows"}) {
        const QRect area = areaOf(name);
        QVERIFY2(!area.isEmpty(), name);
        // The mean suits whole surfaces: light text covers a small part of a row and hardly lifts
        // it, while a row left in the light look would go far above 100.
        QVERIFY2(lightOf(shot, area).mean < 100,
                 qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(name)).arg(lightOf(shot, area).mean)));
    }
    // the texts are light on the dark ground
    for (const char *name : {"meUserName", "meCredits"}) {
        const QRect area = areaOf(name);
        QVERIFY2(!area.isEmpty(), name);
        // For text the lightest pixel counts. The mean of such an area is mostly background and
        // would say little about the letters.
        QVERIFY2(lightOf(shot, area).brightest > 180,
                 qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(name)).arg(lightOf(shot, area).brightest)));
    }
    Screenshots::saveLightDark(nav.get(), QStringLiteral("me_after_switch"));
    // The theme belongs to the whole program and not to this page, so it is put back to light
    // here.
    Screenshots::setTheme(false);
}

void TestMePage::screenshots()
{
    api->isBackendUser = true;
    // The function builds a page of its own for each look, so neither picture depends on a switch
    // made while the page exists.
    const auto shots = Screenshots::saveLightDark(QStringLiteral("me_page"), [this]() {
        auto *me = makePage();
        // Waits until the avatar has either loaded or failed, so that the picture does not catch
        // it halfway.
        TestEnv::waitUntil([&] { return me->avatar()->state() != QX_NetworkImage::State::Loading; });
        // Hands the navigator and its page over to the caller. nav is null afterwards, so the next
        // makePage and cleanup do not delete it a second time.
        return std::unique_ptr<QWidget>(nav.release());
    });
    QVERIFY(!shots.light.isNull() && !shots.dark.isNull());
}

// (the workspace it opens shows the monitoring web page)
LUMORA_WEB_TEST_MAIN(TestMePage)
#include "tst_me_page.moc"
