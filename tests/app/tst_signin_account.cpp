// The account pages (privacy, settings, account cancellation) and the mobile sign-in panes with e-mail
// registration, against the stand-in.
#include "app/qx_privacy.h"
#include "app/qx_register_user.h"
#include "app/qx_settings.h"
#include "app/qx_unregister_user.h"
#include "client/qx_api.h"
#include "client/qx_json.h"
#include "app/qx_mobile_wechatlogin.h"
#include "common/qx_network_image.h"
#include "common/qx_overlay.h"
#include "app/qx_user_login.h"
#include "app/wechat_mobile_sdk.h"
#include "shell/app_localizations.h"
#include "shell/navigator.h"
#include "state/root_state.h"
#include "support/standin_fixture.h"
#include "support/screenshots.h"
#include "support/test_env.h"
#include "support/ui_helpers.h"

#include <QCheckBox>
#include <QCoroSignal>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QtTest>

class TestSigninAccount : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void privacyPageButtons();
    void settingsSwitchKeepsTheNewValue();
    void cancellationRefusedFirstStep();
    void cancellationRefusedSecondStep();
    void cancellationSucceedsAndLogsOut();
    void cancellationWithoutLogoutSlot();
    void randomKeys();
    void mobilePaneWithoutWeChat();
    void mobilePaneWeChatRoad();
    void passwordSignInHandsTheFields();
    void registration_data();
    void registration();

private:
    void confirmCancellation(Tovik_Unregister_User *page);

    // Members are destroyed in reverse order, so pages in nav go before the client they point to,
    // and the client before its server.
    std::unique_ptr<StandinFixture> fx;
    std::unique_ptr<Tovik_API> api;
    std::unique_ptr<Navigator> nav;
};

void TestSigninAccount::initTestCase()
{
    TestEnv::init();
    fx = std::make_unique<StandinFixture>();
    fx->pointAppAtStandin();
    // Button and message lookups below use literal Chinese texts and would find nothing in another
    // language.
    AppLocalizations::activate(QStringLiteral("zh"));
}

void TestSigninAccount::init()
{
    rootStore().reset();
    fx->standin().clearLog();
    fx->standin().state = Json::object();
    // Signing in comes after clearLog(), so anything it requests stays in the log that
    // registration() compares as a whole.
    api = signedInClient(*fx);
    // The empty widget is the home route, which is why depth() == 1 means "back home" in the
    // cancellation tests.
    nav = std::make_unique<Navigator>(new QWidget);
    nav->resize(900, 700);
    nav->show();
}

void TestSigninAccount::cleanup()
{
    for (QX_OverlayDialog *d : QX_OverlayDialog::openDialogs())
        d->dismiss();
    // The pages hold api.get() as a raw pointer, so the navigator has to go before the client.
    nav.reset();
    api.reset();
    // Drops a FakeWeChat left by a test; it points to a string list on that test's stack, which no
    // longer exists here.
    WeChatMobileSdk::instance().setBackend(nullptr);
    // Carries out pending deleteLater() calls now, so no widget of this test lives on into the
    // next one.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void TestSigninAccount::privacyPageButtons()
{
    api->privacyText = QStringLiteral("# 隐私\n\n条款正文");
    // Without an answer callback the page is for reading only and creates neither button; with
    // one, as below, each click reports true or false.
    QX_ChatPrivacy plain(api.get());
    QVERIFY(!plain.agreeButton() && !plain.rejectButton());
    QVERIFY(plain.textView()->toPlainText().contains(QStringLiteral("条款正文")));

    QList<bool> answers;
    auto *page = new QX_ChatPrivacy(api.get(), [&](bool a) { answers << a; });
    nav->pushDetached(page);
    page->agreeButton()->click();
    page->rejectButton()->click();
    page->agreeButton()->click();
    QCOMPARE(answers, (QList<bool>{true, false, true}));
    QCOMPARE(nav->top(), page); // the page stays open
}

void TestSigninAccount::settingsSwitchKeepsTheNewValue()
{
    api->userOptions = Tovik_API::defaultUserOptions();
    auto *page = new QX_ChatSettings(api.get());
    nav->pushDetached(page);
    QVERIFY(page->cloudSwitch()->isChecked());
    page->cloudSwitch()->click();
    QVERIFY(TestEnv::waitUntil([&] { return fx->standin().requestsTo("/setuseroption").size() == 1; }));
    // The fallback is true, so a request that lacks the key fails the comparison instead of
    // passing as false.
    QCOMPARE(fx->standin().requestsTo("/setuseroption")[0].json().value("cloudregnition", true), false);

    // the service unreachable: the switch and the client's options still hold the new value
    fx->standin().failNext("/setuseroption", FailMode::Status500);
    page->cloudSwitch()->click();
    QVERIFY(TestEnv::waitUntil([&] { return fx->standin().requestsTo("/setuseroption").size() == 2; }));
    // Leaves time for the error reply to be processed; checking at once could pass before a switch
    // that reverts had done so.
    QTest::qWait(200);
    QVERIFY(page->cloudSwitch()->isChecked());
    QCOMPARE(jBool(api->userOptions, "cloudregnition"), true);
}

// Opens the confirmation and accepts it, leaving the page to run its deletions asynchronously. A
// failed QVERIFY returns from this helper alone, so the calling test still runs on to its own
// checks.
void TestSigninAccount::confirmCancellation(Tovik_Unregister_User *page)
{
    page->applyButton()->click();
    QVERIFY(TestEnv::waitUntil([&] { return openDialogButton(QStringLiteral("确定")) != nullptr; }));
    QVERIFY(openMessageTexts().first().startsWith(QStringLiteral("确认是否确认注销账户")));
    openDialogButton(QStringLiteral("确定"))->click();
}

void TestSigninAccount::cancellationRefusedFirstStep()
{
    auto *page = new Tovik_Unregister_User(api.get());
    nav->pushDetached(page);
    // "取消" changes nothing
    page->applyButton()->click();
    QVERIFY(TestEnv::waitUntil([&] { return openDialogButton(QStringLiteral("取消")) != nullptr; }));
    openDialogButton(QStringLiteral("取消"))->click();
    QVERIFY(!page->deleting());

    // Armed after the cancelled attempt, so the failure is meant for the deletion that
    // confirmCancellation() starts.
    fx->standin().failNext("/deleteuser_dbdata", FailMode::Refuse);
    confirmCancellation(page);
    QVERIFY(TestEnv::waitUntil([&] { return openMessageTexts().contains(QStringLiteral("删除用户历史数据失败")); }));
    // The step values can be read across the two refusal tests: 1 is a step not finished, 2 one
    // that succeeded, 3 one that failed.
    QCOMPARE(page->historyStep(), 3);
    QCOMPARE(page->cloudStep(), 1); // never started: keeps its spinner
    QVERIFY(!page->applyButton()->isEnabled());
    // An absent request can only be shown by waiting: a second step started in spite of the
    // failure would be logged within this time.
    QTest::qWait(300);
    QVERIFY(fx->standin().requestsTo("/deleteuser_clouddata").isEmpty());
}

void TestSigninAccount::cancellationRefusedSecondStep()
{
    auto *page = new Tovik_Unregister_User(api.get());
    nav->pushDetached(page);
    fx->standin().failNext("/deleteuser_clouddata", FailMode::Status500);
    confirmCancellation(page);
    QVERIFY(TestEnv::waitUntil([&] { return openMessageTexts().contains(QStringLiteral("删除用户云存储数据失败")); }));
    // The history was already deleted when the cloud step failed, so the first step keeps its
    // success value.
    QCOMPARE(page->historyStep(), 2);
    QCOMPARE(page->cloudStep(), 3);
    QCOMPARE(nav->top(), page);
    // the page as the failure leaves it, behind the message (an artefact for a look)
    QVERIFY(!Screenshots::save(nav.get(), QStringLiteral("cancel_account_failed")).isNull());
}

void TestSigninAccount::cancellationSucceedsAndLogsOut()
{
    // With this page the depth is 3 at the time of confirming, so a single pop would leave 2 and
    // fail the depth check below.
    nav->pushDetached(new QWidget); // a page between home and the cancellation page
    auto *page = new Tovik_Unregister_User(api.get());
    nav->pushDetached(page);
    QList<bool> asked;
    int depthAtLogout = -1;
    api->onLogout = [&](bool ask) {
        asked << ask;
        // Recorded inside the callback, because the depth read afterwards would not tell whether
        // the return home came before the logout.
        depthAtLogout = nav->depth();
    };
    confirmCancellation(page);
    QVERIFY(TestEnv::waitUntil([&] { return !asked.isEmpty(); }));
    QCOMPARE(asked, QList<bool>{false}); // logs out without asking
    QCOMPARE(depthAtLogout, 1);          // back at the home route first
    const auto &log = fx->standin().log();
    // Both start at -1, so a missing request fails the final check; the cloud deletion must have
    // the higher log index.
    int db = -1, cloud = -1;
    for (int i = 0; i < log.size(); ++i) {
        if (log[i].path == QLatin1String("/deleteuser_dbdata"))
            db = i;
        if (log[i].path == QLatin1String("/deleteuser_clouddata"))
            cloud = i;
    }
    QVERIFY(db >= 0 && cloud > db);
}

void TestSigninAccount::cancellationWithoutLogoutSlot()
{
    auto *page = new Tovik_Unregister_User(api.get());
    nav->pushDetached(page);
    // An empty callback must not be called, and the page must still go home: the depth falls from
    // 2 to 1.
    api->onLogout = nullptr;
    confirmCancellation(page);
    QVERIFY(TestEnv::waitUntil([&] { return nav->depth() == 1; }));
}

void TestSigninAccount::randomKeys()
{
    static const QRegularExpression shape(QStringLiteral("^[a-zA-Z0-9]{16}$"));
    const QString a = generateRandomString();
    const QString b = generateRandomString();
    QVERIFY(shape.match(a).hasMatch() && shape.match(b).hasMatch());
    // With 62 possible characters in 16 places, two equal keys by chance are out of the question,
    // so equality means the generator repeats itself.
    QVERIFY(a != b);

    // the captcha picture's address changes with each tap
    QX_User_login card(api.get(), [](QString, QString, QString, QString) -> QCoro::Task<bool> { co_return true; });
    // Kept as a copy, since the tap below replaces the key and with it the address.
    const QString first = card.captchaUrl();
    QCOMPARE(first, QStringLiteral("https://%1/backend/captcha?rkey=%2").arg(fx->host(), card.captchaKey()));
    QVERIFY(!first.contains(QStringLiteral("access_token")));
    card.findChild<QPushButton *>(QStringLiteral("captchaTap"))->click();
    QVERIFY(card.captchaUrl() != first);
    QVERIFY(TestEnv::waitUntil([&] { return card.captcha()->state() == QX_NetworkImage::State::Loaded; }));
}

void TestSigninAccount::mobilePaneWithoutWeChat()
{
    QX_Mobile_login pane([](QString, QString, Json) -> QCoro::Task<> { co_return; }, fx->host(), api.get());
    pane.show();
    // The WeChat button may appear only some time after show(), as the next test's wait allows
    // for, so its absence is checked after a pause.
    QTest::qWait(100);
    QVERIFY(!pane.weChatInstalled());
    QVERIFY(!pane.weChatButton()->isVisible());
    QVERIFY(pane.passwordButton()->isVisible());
}

namespace {
// Stands for an installed WeChat and notes each authorization request as "scope|state|flag", for
// example "snsapi_userinfo|abc|0" when nonAutomatic is false. The list belongs to the test, which
// must keep it alive while the backend is in use.
struct FakeWeChat : WeChatMobileSdk::Backend
{
    QStringList *auths;
    explicit FakeWeChat(QStringList *a) : auths(a) {}
    bool registerApp(const QString &, const QString &) override { return true; }
    bool isInstalled() override { return true; }
    bool sendAuth(const QString &scope, const QString &state, bool nonAutomatic) override
    {
        *auths << scope + QLatin1Char('|') + state + QLatin1Char('|') + (nonAutomatic ? "1" : "0");
        return true;
    }
};
} // namespace

void TestSigninAccount::mobilePaneWeChatRoad()
{
    QStringList auths;
    WeChatMobileSdk::instance().setBackend(std::make_unique<FakeWeChat>(&auths));
    QList<QStringList> results;
    auto *pane = new QX_Mobile_login(
        [&](QString code, QString state, Json map) -> QCoro::Task<> {
            // The third entry is "1" when the map is null, which lets one string list comparison
            // cover all three arguments.
            results << QStringList{code, state, QString::number(map.is_null())};
            co_return;
        },
        fx->host(), api.get());
    nav->pushDetached(pane);
    QVERIFY(TestEnv::waitUntil([&] { return pane->weChatButton()->isVisible(); }));
    pane->weChatButton()->click();
    QVERIFY(pane->busy());
    QVERIFY(TestEnv::waitUntil([&] { return auths.size() == 1; }));
    const QString state = QString::fromStdString(fx->standin().state["wechat"]["states"].back().get<std::string>());
    QCOMPARE(auths[0], QStringLiteral("snsapi_userinfo|%1|0").arg(state));
    QVERIFY(fx->standin().requestsTo("/getstate")[0].paramNames().isEmpty()); // no token

    // an authorization without a code is not handed on; it ends the attempt
    WeChatMobileSdk::instance().deliver({true, 0, QString(), state, {}});
    // Checked without an event loop turn: deliver() reaches the pane directly.
    QVERIFY(!pane->busy());
    QVERIFY(TestEnv::waitUntil([&] { return openMessageTexts().contains(QStringLiteral("登录失败")); }));
    QVERIFY(results.isEmpty());

    // The same state with a code is still accepted after the failed attempt, and the callback has
    // run by the time deliver() returns.
    WeChatMobileSdk::instance().deliver({true, 0, QStringLiteral("wx-code"), state, {}});
    QCOMPARE(results.size(), 1);
    QCOMPARE(results[0], (QStringList{QStringLiteral("wx-code"), state, QStringLiteral("1")}));

    // a refused state shows the connection message
    fx->standin().failNext("/getstate", FailMode::Refuse);
    pane->weChatButton()->click();
    QVERIFY(
        TestEnv::waitUntil([&] { return openMessageTexts().contains(QStringLiteral("链接服务器失败，请检查网络")); }));
    // Still the one request from the first click: without a state from the server no authorization
    // is sent.
    QCOMPARE(auths.size(), 1);
}

void TestSigninAccount::passwordSignInHandsTheFields()
{
    QList<std::pair<QStringList, Json>> results;
    // the home page's handling of the result ends when the test says so
    QTimer handled;
    handled.setSingleShot(true);
    auto *pane = new QX_Mobile_login(
        [&results, &handled](QString code, QString state, Json map) -> QCoro::Task<> {
            // A coroutine lambda's captures live in the lambda object, while this local lives in
            // the coroutine frame and stays valid across the suspension.
            QTimer *done = &handled;
            results.push_back({{code, state}, map});
            co_await qCoro(done, &QTimer::timeout);
        },
        fx->host(), api.get());
    nav->pushDetached(pane);
    pane->passwordButton()->click();
    QX_User_login *card = nullptr;
    QVERIFY(TestEnv::waitUntil([&] {
        // The dialog opens asynchronously, so the search is repeated; the assignment in the
        // condition leaves card set to the first match.
        for (QX_OverlayDialog *d : QX_OverlayDialog::openDialogs())
            if ((card = d->findChild<QX_User_login *>()))
                return true;
        return false;
    }));
    card->userField()->setText(QStringLiteral("zhang"));
    // the password stays empty: the fields go on unchecked
    card->codeField()->setText(QStringLiteral("1234"));
    // Read before the click, so the comparison uses the key that belonged to the fields when they
    // were submitted.
    const QString key = card->captchaKey();
    card->loginButton()->click();
    QVERIFY(TestEnv::waitUntil([&] { return results.size() == 1; }));
    // The password road reuses the callback's two strings: the user name comes as code and the
    // password as state, with logintype in the map telling the roads apart.
    QCOMPARE(results[0].first, (QStringList{QStringLiteral("zhang"), QString()}));
    QCOMPARE(jStr(results[0].second, "logintype"), QStringLiteral("userpwd"));
    QCOMPARE(jStr(results[0].second, "captcha_key"), key);
    QCOMPARE(jStr(results[0].second, "captcha_text"), QStringLiteral("1234"));
    // the card stays busy, and the dialog open, until the home page has handled the sign-in
    QTest::qWait(200);
    QVERIFY(card->busy());
    QVERIFY(!card->loginButton()->isEnabled());
    QCOMPARE(QX_OverlayDialog::openDialogs().size(), 1);
    // The callback is already waiting for this signal, since it suspends right after storing the
    // result; a timeout fired earlier would have been missed.
    handled.start(0);
    QVERIFY(TestEnv::waitUntil([&] { return QX_OverlayDialog::openDialogs().isEmpty(); }));
}

void TestSigninAccount::registration_data()
{
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("confirm");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("message");   // the message shown, empty when the dialog completes
    // Also steers the test: two or more paths mean that the dialog must reach its second step.
    QTest::addColumn<QStringList>("paths"); // the requests made, in order
    // Without an "@" the address is turned down locally, so not even the check for an existing
    // user is sent.
    QTest::newRow("no at sign") << "someone.example.com"
                                << ""
                                << ""
                                << ""
                                << "请输入一个合法的邮箱地址" << QStringList{};
    QTest::newRow("address taken") << "taken@example.com"
                                   << ""
                                   << ""
                                   << ""
                                   << "邮箱已经被注册用户，请换一个邮箱" << QStringList{"/checkreguserexists"};
    // The passwords are compared before sending: the e-mail code was requested, but no
    // /registeruser follows.
    QTest::newRow("passwords differ") << "new@example.com"
                                      << "pw1"
                                      << "pw2"
                                      << "123456"
                                      << "两次输入的密码不一致" << QStringList{"/checkreguserexists", "/sendemailcode"};
    QTest::newRow("missing code") << "new@example.com"
                                  << "pw1"
                                  << "pw1"
                                  << ""
                                  << "请填写所有必填字段" << QStringList{"/checkreguserexists", "/sendemailcode"};
    QTest::newRow("refused") << "new@example.com"
                             << "pw1"
                             << "pw1"
                             << "000000"
                             << "注册用户失败，错误信息:验证码错误"
                             << QStringList{"/checkreguserexists", "/sendemailcode", "/registeruser"};
    QTest::newRow("registered") << "new@example.com"
                                << "pw1"
                                << "pw1"
                                << "123456"
                                << "" << QStringList{"/checkreguserexists", "/sendemailcode", "/registeruser"};
}

void TestSigninAccount::registration()
{
    QFETCH(QString, email);
    QFETCH(QString, password);
    QFETCH(QString, confirm);
    QFETCH(QString, code);
    QFETCH(QString, message);
    QFETCH(QStringList, paths);
    showRegistrationDialog(nav.get(), api.get());
    QVERIFY(!QX_OverlayDialog::openDialogs().isEmpty());
    QX_OverlayDialog *dialog = QX_OverlayDialog::openDialogs().last();
    auto *reg = dialog->findChild<RegisterDialog *>();
    reg->emailField()->setText(email);
    reg->nextButton()->click();
    if (paths.size() >= 2) {
        QVERIFY(TestEnv::waitUntil([&] { return reg->step() == 2; }));
        QCOMPARE(reg->nextButton()->text(), QStringLiteral("完成"));
        reg->codeField()->setText(code);
        reg->nicknameField()->setText(QStringLiteral("小明"));
        reg->passwordField()->setText(password);
        reg->confirmField()->setText(confirm);
        // The same button now submits the second step; on the first it checked the address and
        // asked for the code.
        reg->nextButton()->click();
    }
    if (message.isEmpty()) {
        QVERIFY(TestEnv::waitUntil([&] { return QX_OverlayDialog::openDialogs().isEmpty(); }));
    } else {
        QVERIFY(TestEnv::waitUntil([&] { return openMessageTexts().contains(message); }));
    }
    // Gives an unexpected extra request time to be logged before the whole list is compared.
    QTest::qWait(200);
    QStringList made;
    // The terms and the captcha picture are loaded beside the registration, so they are left out;
    // everything else must match in number and order.
    for (const LoggedRequest &r : fx->standin().log())
        if (r.path != QLatin1String("/privacy.md") && r.path != QLatin1String("/backend/captcha"))
            made << r.path;
    QCOMPARE(made, paths);
    // Holds for the refused row as well as the registered one: the fields must be sent correctly
    // whatever the answer.
    if (paths.contains("/registeruser")) {
        const LoggedRequest r = fx->standin().requestsTo("/registeruser")[0];
        QCOMPARE(r.param("email"), email);
        QCOMPARE(r.param("nickname"), QStringLiteral("小明"));
    }
}

// Provides main() with a widget application. Each data row of registration() gets its own init()
// and cleanup(), and the moc include is needed because the class is declared in a .cpp file.
QTEST_MAIN(TestSigninAccount)
#include "tst_signin_account.moc"
