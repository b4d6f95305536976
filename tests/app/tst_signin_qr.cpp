// The WeChat QR sign-in pane against the scripted stand-in: the long-poll road and its pacing, the end states, the
// failure form and its retry, closing the pane, and the privacy consent on the card.
#include "app/qx_desktop_wechatlogin.h"
#include "app/qx_privacy.h"
#include "client/credential_store.h"
#include "client/qx_api.h"
#include "common/qx_network_image.h"
#include "common/qx_overlay.h"
#include "main/app_frame.h"
#include "main/main.h"
#include "main/tovik_home_page.h"
#include "shell/app_localizations.h"
#include "shell/app_view.h"
#include "state/root_state.h"
#include "support/colour_contrast.h"
#include "support/screenshots.h"
#include "support/standin_fixture.h"
#include "support/test_env.h"
#include "support/ui_helpers.h"

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QtTest>

struct LoginCall
{
    QString code;
    QString state;
    Json map;
};

class TestSigninQr : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void resultCode_data();
    void resultCode();
    void pollReplyLosesTheCode_data();
    void pollReplyLosesTheCode();
    void qrPageAddress();
    void scanThenConfirmHandsOneResult();
    void refusedOnThePhoneEndsWithoutRetry();
    void expiredCodeOffersRefresh();
    void failedRoadShowsTheInitFailure_data();
    void failedRoadShowsTheInitFailure();
    void refusedStateKeepsTheSpinner();
    void pageWithoutImageSendsNoPoll();
    void closedPaneIssuesNoFurtherRequest();
    void privacyConsentOnTheCard();
    void privacyDialogWithdrawsOnTapOutside();
    void privacyLinkReadsOnTheCard_data();
    void privacyLinkReadsOnTheCard();
    void signInReachesTheTabsAndClosesThePane();
    void savedTokenStartsNoSignInRoad();
    void screenshots();

private:
    QX_Desktop_Wechat_login *makePane();
    Json &wechat() { return fx->standin().state["wechat"]; }
    // A step is a status such as "404", an object with status and code, or an object with "raw"
    // for a reply sent as it stands.
    void script(const Json &steps) { wechat()["script"] = steps; }
    QList<LoggedRequest> polls() const { return fx->standin().requestsTo(QStringLiteral("/connect/l/qrconnect")); }

    std::unique_ptr<StandinFixture> fx;
    std::unique_ptr<Tovik_API> api;
    std::unique_ptr<QWidget> window;
    std::unique_ptr<AppView> view;
    QList<LoginCall> calls;
};

void TestSigninQr::initTestCase()
{
    TestEnv::init();
    fx = std::make_unique<StandinFixture>();
    fx->pointAppAtStandin();
    AppLocalizations::activate(QStringLiteral("zh"));
}

void TestSigninQr::init()
{
    // Comes before the client is built, because the consent given on the card is stored in the
    // settings and would carry over from another test.
    TestEnv::clearPreferences();
    rootStore().reset();
    fx->standin().clearLog();
    // Replaces just the WeChat part, which drops the script, issued states and poll times of the
    // previous test.
    fx->standin().state["wechat"] = Json::object();
    // A poll without a scripted answer stays open far longer than a test runs, so the number of
    // polls stays put while a test looks at it.
    wechat()["holdMs"] = 60000;
    api = std::make_unique<Tovik_API>(fx->host());
    runTask(api->initialized());
    // Without consent the card shows a picture in place of the QR code, so the tests start with
    // consent; privacyConsentOnTheCard() takes it back.
    api->agreePrivacy = true;
    calls.clear();
}

void TestSigninQr::cleanup()
{
    // The views go first because their panes use the client through a raw pointer.
    view.reset();
    window.reset();
    api.reset();
    for (QX_OverlayDialog *d : QX_OverlayDialog::openDialogs())
        d->dismiss();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Builds a pane in a window of its own and shows it. Assigning window destroys the previous one
// together with its pane, and the layout makes the new pane a child of the window, so the caller
// must not delete it.
QX_Desktop_Wechat_login *TestSigninQr::makePane()
{
    window = std::make_unique<QWidget>();
    window->resize(900, 700);
    auto *layout = new QVBoxLayout(window.get());
    auto *pane = new QX_Desktop_Wechat_login(api.get(), QStringLiteral("wx_test_app"), fx->host(),
                                             [this](QString code, QString state, Json map) -> QCoro::Task<> {
                                                 calls << LoginCall{code, state, map};
                                                 // Makes the lambda a coroutine that finishes at
                                                 // once, so the pane never waits for its result to be
                                                 // handled.
                                                 co_return;
                                             });
    layout->addWidget(pane);
    window->show();
    return pane;
}

void TestSigninQr::pollReplyLosesTheCode_data()
{
    QTest::addColumn<QString>("reply");
    QTest::newRow("single quotes") << QStringLiteral("window.wx_errcode=405;window.wx_code='C0DE1';");
    QTest::newRow("double quotes") << QStringLiteral("window.wx_errcode=405;window.wx_code=\"C0DE1\";");
    QTest::newRow("no quotes") << QStringLiteral("window.wx_errcode=405;window.wx_code=C0DE1;");
    // The reader goes by position and not by name, so the value of any second assignment counts as
    // the code and must be hidden too.
    QTest::newRow("another name") << QStringLiteral("window.wx_errcode=405;x=C0DE1");
}

// The console line of a poll reply keeps the status and leaves out whatever the reader would take as the code.
void TestSigninQr::pollReplyLosesTheCode()
{
    QFETCH(QString, reply);
    // First proves that the reader does find the code in this reply; otherwise its absence from
    // the redacted line would mean little. Double quotes are removed here because the comparison
    // is about the code alone.
    QCOMPARE(QX_Desktop_Wechat_login::getResultCode(reply, 1).remove(QLatin1Char('"')), QStringLiteral("C0DE1"));
    const QString shown = QX_Desktop_Wechat_login::redactPollReply(reply);
    QVERIFY2(!shown.contains(QStringLiteral("C0DE1")), qPrintable(shown));
    QVERIFY(shown.startsWith(QStringLiteral("window.wx_errcode=405;")));
}

void TestSigninQr::resultCode_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("throws");
    // Split at the semicolons this gives three pieces: the status, the code, and an empty one
    // after the last semicolon, which is why index 2 throws.
    const QString reply = QStringLiteral("window.wx_errcode=405;window.wx_code='0a1B2c';");
    QTest::newRow("status") << reply << 0 << QStringLiteral("405") << false;
    QTest::newRow("code without quotes") << reply << 1 << QStringLiteral("0a1B2c") << false;
    QTest::newRow("empty last piece") << reply << 2 << QString() << true;
    QTest::newRow("no such piece") << reply << 5 << QString() << true;
    QTest::newRow("not an assignment") << QStringLiteral("timeout") << 0 << QString() << true;
    // An empty value is still an assignment: it gives an empty string and no exception, unlike a
    // piece without an equals sign.
    QTest::newRow("empty code") << QStringLiteral("window.wx_errcode=408;window.wx_code='';") << 1 << QString()
                                << false;
}

void TestSigninQr::resultCode()
{
    QFETCH(QString, text);
    QFETCH(int, index);
    QFETCH(QString, expected);
    QFETCH(bool, throws);
    bool threw = false;
    QString got;
    // Only std::out_of_range counts as the expected failure; an exception of another type is not
    // caught here.
    try {
        got = QX_Desktop_Wechat_login::getResultCode(text, index);
    } catch (const std::out_of_range &) {
        threw = true;
    }
    QCOMPARE(threw, throws);
    if (!throws)
        QCOMPARE(got, expected);
}

void TestSigninQr::qrPageAddress()
{
    // the login host contains the production domain (the stand-in's address), so the redirect goes to the
    // production host; only the scheme's colon and slashes and the slash after the host are encoded
    const QString url = QX_Desktop_Wechat_login::qrPageUrl(QStringLiteral("wx app"), fx->host(),
                                                           QStringLiteral("get_page_code"), QStringLiteral("st&1"));
    // Sequences such as %2F and %3A look like place markers to arg(), but one call replaces only
    // the lowest number, here both places of %1. A second chained arg() would damage the escapes.
    QCOMPARE(url, QStringLiteral("https://%1/connect/qrconnect?appid=wx%20app&redirect_uri=https%3A%2F%2F%1%2F"
                                 "get_page_code&response_type=code&scope=snsapi_login&state=st%261#wechat_redirect")
                      .arg(fx->host()));
    // a login host outside the production domain redirects to the debug host
    qputenv("LUMORA_DEBUG_HOST", "debug.example.org");
    const QString debug = QX_Desktop_Wechat_login::qrPageUrl(QStringLiteral("a"), QStringLiteral("other.host"),
                                                             QStringLiteral("p"), QStringLiteral("s"));
    // Put back before the check, because a failed QVERIFY returns at once and would leave the
    // other host set for later tests.
    qputenv("LUMORA_DEBUG_HOST", fx->host().toUtf8());
    QVERIFY(debug.contains(QStringLiteral("redirect_uri=https%3A%2F%2Fdebug.example.org%2Fp&")));
}

void TestSigninQr::scanThenConfirmHandsOneResult()
{
    // Five answers for five polls: 408 asks again, 404 reports the scan, and 405 brings the code.
    // The later 408 and 404 show that the pace after the scan stays slow.
    script(Json::parse(R"(["408", "404", "408", "404", {"status": "405", "code": "CODE-42"}])"));
    auto *pane = makePane();
    QCOMPARE(api->scheme, QStringLiteral("https"));
    QCOMPARE(api->host, fx->host());
    QVERIFY(TestEnv::waitUntil([&] { return polls().size() >= 2; }));
    QVERIFY(TestEnv::waitUntil([&] { return pane->statusText() == QStringLiteral("微信扫码成功，请点击确认"); }));
    QCOMPARE(pane->statusColor(), QColor(0xCD, 0xDC, 0x39));
    // Three pauses of 3 seconds lie between the second and the fifth poll, so at least 9 seconds
    // pass before the result; hence the longer limit.
    QVERIFY(TestEnv::waitUntil([&] { return calls.size() == 1; }, 20000));
    QCOMPARE(calls[0].code, QStringLiteral("CODE-42"));
    // The state handed over must be the one the server issued for this road, not one made up by
    // the pane.
    QCOMPARE(calls[0].state, QString::fromStdString(wechat()["states"].back().get<std::string>()));
    QVERIFY(calls[0].map.is_null());
    QCOMPARE(pane->statusText(), QStringLiteral("登录成功"));

    const auto p = polls();
    QCOMPARE(p.size(), 5);
    // "&last=404" until the first 404 has arrived, never after
    QVERIFY(p[0].hasParam(QStringLiteral("last")) && p[1].hasParam(QStringLiteral("last")));
    for (int i = 2; i < 5; ++i)
        QVERIFY(!p[i].hasParam(QStringLiteral("last")));
    for (const auto &poll : p) {
        QVERIFY(!poll.param(QStringLiteral("uuid")).isEmpty());
        QVERIFY(poll.param(QStringLiteral("_")).toLongLong() > 1600000000000LL);
    }
    // before the scan the next poll follows at once; after it each follows by 3 seconds
    const Json &times = wechat()["pollTimes"];
    // Well under the 3-second pause, so a pane that paused already before the scan would fail
    // here.
    QVERIFY(times[1].get<qint64>() - times[0].get<qint64>() < 2500);
    // Starts at 2 because poll 1 brought the first 404: the gap from poll 1 to poll 2 is the first
    // slow one. The limit leaves 100 ms for timing.
    for (int i = 2; i < 5; ++i)
        QVERIFY2(times[i].get<qint64>() - times[i - 1].get<qint64>() >= 2900, qPrintable(QString::number(i)));
    // the road ended: no request follows and exactly one result was handed over
    QTest::qWait(3500);
    QCOMPARE(polls().size(), 5);
    QCOMPARE(calls.size(), 1);
}

void TestSigninQr::refusedOnThePhoneEndsWithoutRetry()
{
    // The 404 comes first so that the refusal is met in the slow phase, as after a real scan; the
    // limit below allows for the pause.
    script(Json::parse(R"(["404", "403"])"));
    auto *pane = makePane();
    QVERIFY(TestEnv::waitUntil([&] { return pane->statusText() == QStringLiteral("登录拒绝"); }, 15000));
    QCOMPARE(pane->statusColor(), QColor(0xF4, 0x43, 0x36));
    QVERIFY(!pane->refreshOffered());
    // Longer than the pause, so a poll scheduled in spite of the refusal would show up in the
    // count.
    QTest::qWait(3500);
    QCOMPARE(polls().size(), 2);
    QVERIFY(calls.isEmpty());
}

void TestSigninQr::expiredCodeOffersRefresh()
{
    script(Json::parse(R"(["402"])"));
    auto *pane = makePane();
    QVERIFY(TestEnv::waitUntil([&] { return pane->refreshOffered(); }));
    QCOMPARE(pane->statusText(), QStringLiteral("等待超时"));
    QCOMPARE(pane->statusColor(), QColor(0xF4, 0x43, 0x36));
    QVERIFY(pane->refreshButton()->isVisible());
    // Kept to tell the new code from the old one, since the pane goes on showing the old address
    // for a while after the click.
    const QString oldImage = pane->imageUrl();
    QCOMPARE(fx->standin().requestsTo(QStringLiteral("/getstate")).size(), 1);

    pane->refreshButton()->click();
    // These checks run without an event loop turn after the click, so they see what the click
    // itself resets, before any reply arrives.
    QVERIFY(!pane->refreshButton()->isVisible());
    QCOMPARE(pane->statusText(), QStringLiteral("请使用手机微信扫扫一扫登录"));
    QCOMPARE(pane->statusColor(), qx_theme::theme().textColor);
    QCOMPARE(pane->imageUrl(), oldImage); // the old code stays until the new one is set
    QVERIFY(TestEnv::waitUntil([&] { return fx->standin().requestsTo(QStringLiteral("/getstate")).size() == 2; }));
    QVERIFY(TestEnv::waitUntil([&] { return pane->imageUrl() != oldImage; }));
    // One poll from the expired road and one from the new road; the refresh starts over with a new
    // state and does not resume the old polling.
    QVERIFY(TestEnv::waitUntil([&] { return polls().size() == 2; }));
}

void TestSigninQr::failedRoadShowsTheInitFailure_data()
{
    QTest::addColumn<QString>("path");
    // FailMode travels as an int, which QtTest can store as it is, and is cast back in the test.
    // In the last row the path is empty and the 0 goes unused.
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("pollReply");
    QTest::newRow("state request fails") << QStringLiteral("/getstate") << int(FailMode::Status500) << QString();
    QTest::newRow("state is not JSON") << QStringLiteral("/getstate") << int(FailMode::PlainText) << QString();
    QTest::newRow("QR page fails") << QStringLiteral("/connect/qrconnect") << int(FailMode::Cut) << QString();
    // "garbage" holds no assignment, the case in which getResultCode() throws; the pane has to
    // turn that into the same failure form.
    QTest::newRow("poll reply without assignments") << QString() << 0 << QStringLiteral("garbage");
}

void TestSigninQr::failedRoadShowsTheInitFailure()
{
    QFETCH(QString, path);
    QFETCH(int, mode);
    QFETCH(QString, pollReply);
    if (!path.isEmpty())
        fx->standin().failNext(path, FailMode(mode));
    if (!pollReply.isEmpty()) {
        Json step = Json::object();
        step["raw"] = pollReply.toStdString();
        script(Json::array({step}));
    }
    auto *pane = makePane();
    QVERIFY(TestEnv::waitUntil([&] { return pane->statusText() == QStringLiteral("初始化微信登录失败"); }));
    // Three blanks, not an empty string: the blank address makes the picture fail and offer the
    // retry, while an empty one means still waiting.
    QCOMPARE(pane->imageUrl(), QStringLiteral("   "));
    // the blank address does not load: the refresh icon stands in for the code, and a tap retries
    QVERIFY(TestEnv::waitUntil([&] { return pane->qrImage()->state() == QX_NetworkImage::State::Failed; }));
    // Counted here because the number of state requests before the tap differs in no row from what
    // the road made; the tap must add exactly one.
    const int before = fx->standin().requestsTo(QStringLiteral("/getstate")).size();
    emit pane->qrImage()->tappedOnFailure();
    // The tap empties the address at once, which takes the pane from the failure form back to
    // waiting.
    QCOMPARE(pane->imageUrl(), QString());
    QVERIFY(
        TestEnv::waitUntil([&] { return fx->standin().requestsTo(QStringLiteral("/getstate")).size() == before + 1; }));
    // In the last row a poll was already made before the retry, so the new image address is what
    // proves that the second road got through.
    QVERIFY(TestEnv::waitUntil([&] { return polls().size() >= 1 && pane->imageUrl().startsWith("https://"); }));
    QVERIFY(calls.isEmpty());
}

void TestSigninQr::refusedStateKeepsTheSpinner()
{
    // A refused connection is treated unlike an error status or a reply that is not JSON: the
    // address stays empty and the failure form does not appear.
    fx->standin().failNext(QStringLiteral("/getstate"), FailMode::Refuse);
    auto *pane = makePane();
    QVERIFY(TestEnv::waitUntil([&] { return !fx->standin().requestsTo(QStringLiteral("/getstate")).isEmpty(); }));
    QTest::qWait(500);
    QCOMPARE(pane->imageUrl(), QString());
    QVERIFY(!pane->qrImage()->isVisible());
    QVERIFY(fx->standin().requestsTo(QStringLiteral("/connect/qrconnect")).isEmpty());
    QVERIFY(!pane->refreshOffered());
}

void TestSigninQr::pageWithoutImageSendsNoPoll()
{
    wechat()["noImage"] = true;
    auto *pane = makePane();
    // With no image in the page, the address the pane puts together is nothing but scheme and
    // host, which then fails to load.
    QVERIFY(TestEnv::waitUntil([&] { return pane->imageUrl() == QStringLiteral("https://") + fx->host(); }));
    QVERIFY(TestEnv::waitUntil([&] { return pane->qrImage()->state() == QX_NetworkImage::State::Failed; }));
    QTest::qWait(500);
    QVERIFY(polls().isEmpty());
}

void TestSigninQr::closedPaneIssuesNoFurtherRequest()
{
    // closed while a poll is held
    makePane();
    QVERIFY(TestEnv::waitUntil([&] { return polls().size() == 1; }));
    // Destroys the pane while its request is still open; the wait that follows would reveal a poll
    // sent on its behalf.
    window.reset();
    QTest::qWait(1000);
    QCOMPARE(polls().size(), 1);

    // closed during the 3-second pause after the scan
    fx->standin().clearLog();
    script(Json::parse(R"(["404"])"));
    auto *pane = makePane();
    QVERIFY(TestEnv::waitUntil([&] { return pane->statusText() == QStringLiteral("微信扫码成功，请点击确认"); }));
    window.reset();
    // Must outlast the 3-second pause, since it is the end of that pause that could bring another
    // poll or touch the destroyed pane.
    QTest::qWait(4000);
    QCOMPARE(polls().size(), 1);
    QVERIFY(calls.isEmpty());
}

void TestSigninQr::privacyConsentOnTheCard()
{
    // Set before the pane is built, so the card starts without consent.
    api->agreePrivacy = false;
    auto *pane = makePane();
    QVERIFY(TestEnv::waitUntil([&] { return polls().size() == 1; })); // the road runs without consent
    QVERIFY(pane->privacyPicture()->isVisible());
    QVERIFY(!pane->qrImage()->isVisible());
    QVERIFY(!pane->privacyCheckBox()->isChecked());

    // The click changes the client's flag and the stored setting together, and swaps the picture
    // for the QR code that was being prepared meanwhile.
    pane->privacyCheckBox()->click();
    QVERIFY(api->agreePrivacy);
    QVERIFY(pane->qrImage()->isVisible());
    QVERIFY(!pane->privacyPicture()->isVisible());
    QVERIFY(TestEnv::waitUntil([&] { return pane->qrImage()->state() == QX_NetworkImage::State::Loaded; }));
    QCOMPARE(QSettings().value(QStringLiteral("agreePrivacy")).toBool(), true);

    pane->privacyCheckBox()->click();
    QVERIFY(!api->agreePrivacy);
    QCOMPARE(QSettings().value(QStringLiteral("agreePrivacy")).toBool(), false);
}

void TestSigninQr::privacyLinkReadsOnTheCard_data()
{
    QTest::addColumn<bool>("dark");
    QTest::addColumn<double>("least");
    // the light card keeps the kit's link blue, as links are everywhere in the light look
    QTest::newRow("light") << false << 3.0;
    QTest::newRow("dark") << true << 4.5;
}

// The link to the terms stands out from the card (the contrast at the letters' cores): in the dark look as body
// text must.
void TestSigninQr::privacyLinkReadsOnTheCard()
{
    QFETCH(bool, dark);
    QFETCH(double, least);
    // Set before makePane(), so the card is built in the look under test.
    Screenshots::setTheme(dark);
    auto *pane = makePane();
    QLabel *link = pane->privacyLink();
    QVERIFY(TestEnv::waitUntil([&] { return link->isVisible(); }));
    QWidget *card = link->parentWidget();
    QCOMPARE(card->objectName(), QStringLiteral("wechatCard"));
    // The card is grabbed, not the link, so the card's ground lies behind the letters; geometry()
    // is already in the parent's coordinates.
    const QImage shot = card->grab(link->geometry()).toImage();
    // Read while the tested look is still active, as the theme is switched back below.
    const QColor ground = qx_theme::theme().backgroundColor;
    const double shown = contrast(strongestPixel(shot, ground), ground);
    // Switched back before the comparison, because a failed check returns at once and later tests
    // would run in the dark look.
    Screenshots::setTheme(false);
    QVERIFY2(shown >= least, qPrintable(QString::number(shown)));
}

void TestSigninQr::privacyDialogWithdrawsOnTapOutside()
{
    api->privacyText = QStringLiteral("# 条款\n\n第一条");
    auto *pane = makePane();
    QVERIFY(pane->privacyCheckBox()->isChecked());
    emit pane->privacyLink()->linkActivated(QStringLiteral("#privacy"));
    QX_OverlayDialog *dialog = nullptr;
    QVERIFY(TestEnv::waitUntil([&] { return !QX_OverlayDialog::openDialogs().isEmpty(); }));
    dialog = QX_OverlayDialog::openDialogs().last();
    // With the window at 900 by 700 the panel is 800 by 600, which leaves room around it for the
    // tap outside.
    QCOMPARE(dialog->panel()->size(), QSize(window->width() - 100, window->height() - 100));
    auto *terms = dialog->findChild<QX_ChatPrivacy *>();
    QVERIFY(terms);
    QVERIFY(!terms->agreeButton()); // the dialog carries the actions, not the embedded page
    QVERIFY(terms->textView()->toPlainText().contains(QStringLiteral("第一条")));
    // The click goes to the dialog itself, and the point near its corner misses the panel; it
    // counts as a refusal and withdraws the consent given earlier.
    QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(5, 5));
    QVERIFY(TestEnv::waitUntil([&] { return !api->agreePrivacy; }));
    QVERIFY(!pane->privacyCheckBox()->isChecked());
    QCOMPARE(QSettings().value(QStringLiteral("agreePrivacy")).toBool(), false);

    // "同意" agrees again
    emit pane->privacyLink()->linkActivated(QStringLiteral("#privacy"));
    QVERIFY(TestEnv::waitUntil([&] { return !QX_OverlayDialog::openDialogs().isEmpty(); }));
    // Found by object name, because this button belongs to the dialog and the embedded page has
    // none.
    QX_OverlayDialog::openDialogs().last()->findChild<QPushButton *>(QStringLiteral("privacyAgree"))->click();
    QVERIFY(TestEnv::waitUntil([&] { return api->agreePrivacy; }));
    QVERIFY(pane->privacyCheckBox()->isChecked());
}

void TestSigninQr::signInReachesTheTabsAndClosesThePane()
{
    // the whole road in the application: no saved token, the pane signs in, the tabs replace it
    runTask(CredentialStore::remove(QStringLiteral("accessToken")));
    script(Json::parse(R"(["404", {"status": "405", "code": "CODE-7"}])"));
    resetAppGlobals();
    TovikHomePage *home = startApp(view);
    QVERIFY(home && home->signInPane());
    // A QPointer turns null when the widget is deleted, so it can show that the pane is really
    // gone and not merely hidden.
    QPointer<QWidget> pane = home->signInPane();
    QVERIFY(qobject_cast<QX_Desktop_Wechat_login *>(pane));
    QVERIFY(TestEnv::waitUntil([&] { return home->pageIndex() == 1; }, 20000));
    const auto exchange = fx->standin().requestsTo(QStringLiteral("/login_page_code"));
    // The code from the poll must be exchanged exactly once, and it must be the scripted one.
    QCOMPARE(exchange.size(), 1);
    QCOMPARE(exchange[0].param(QStringLiteral("code")), QStringLiteral("CODE-7"));
    QVERIFY(home->tabsPage() && home->tabsPage()->isVisible());
    // the pane is closed with the switch to the tabs: nothing polls behind them
    QVERIFY(TestEnv::waitUntil([&] { return !pane; }));
    QVERIFY(!home->signInPane());
    // The local name hides the method polls(), hence the this-> in the calls around it.
    const int polls = this->polls().size();
    QCOMPARE(polls, 2);
    QTest::qWait(3500);
    QCOMPARE(this->polls().size(), polls);
}

void TestSigninQr::savedTokenStartsNoSignInRoad()
{
    // the pane is made only when it is shown: a saved token that still signs in starts no sign-in road
    runTask(CredentialStore::write(QStringLiteral("accessToken"), fx->signIn()));
    resetAppGlobals();
    TovikHomePage *home = startApp(view);
    QVERIFY(home);
    QCOMPARE(home->pageIndex(), 1);
    QTest::qWait(500);
    QVERIFY(!home->signInPane());
    QVERIFY(fx->standin().requestsTo(QStringLiteral("/getstate")).isEmpty());
    QVERIFY(polls().isEmpty());
    // Removed again so that the saved sign-in does not reach a later start of the application.
    runTask(CredentialStore::remove(QStringLiteral("accessToken")));
}

void TestSigninQr::screenshots()
{
    const auto shots = Screenshots::saveLightDark(QStringLiteral("signin_qr"), [this]() {
        auto *pane = makePane();
        TestEnv::waitUntil([&] { return pane->qrImage()->state() == QX_NetworkImage::State::Loaded; });
        // Hands the window over to the caller and leaves the member null, so the next makePane()
        // does not destroy a widget still being saved.
        return std::unique_ptr<QWidget>(window.release());
    });
    QVERIFY(!shots.light.isNull() && !shots.dark.isNull());
    // the failure form: the large grey refresh icon in place of the code
    const auto failed = Screenshots::saveLightDark(QStringLiteral("signin_qr_failed"), [this]() {
        // Armed inside the builder, because a failure is used up by one request and each pane
        // built here needs its own.
        fx->standin().failNext(QStringLiteral("/getstate"), FailMode::PlainText);
        auto *pane = makePane();
        // Without consent the picture would cover the place of the refresh icon that this shot is
        // meant to show.
        if (!pane->privacyCheckBox()->isChecked())
            pane->privacyCheckBox()->click();
        TestEnv::waitUntil([&] { return pane->qrImage()->state() == QX_NetworkImage::State::Failed; });
        return std::unique_ptr<QWidget>(window.release());
    });
    QVERIFY(!failed.light.isNull() && !failed.dark.isNull());
}

QTEST_MAIN(TestSigninQr)
#include "tst_signin_qr.moc"
