// Benefit packages and WeChat QR payment against the stand-in: the device rule, the payment road with its checks
// every 3 seconds, the 21-failure time-out, cancel, give mode, and the order history cards.
#include "app/qx_orders.h"
#include "app/qx_orders_history.h"
#include "client/qx_api.h"
#include "client/qx_json.h"
#include "common/qx_overlay.h"
#include "main/app_frame.h"
#include "shell/app_localizations.h"
#include "shell/navigator.h"
#include "state/root_state.h"
#include "support/screenshots.h"
#include "support/standin_fixture.h"
#include "support/test_env.h"
#include "support/ui_helpers.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

// Drives the package page and the order history page against a scripted local server, and judges
// them by three things: the widgets on screen, the open messages and the server's request log. The
// server fixture lives for the whole run, while the client and the navigator are made anew for the
// cases and torn down after them. A case sets up devices, payment state or a failure first, then
// opens the page, because loading starts when the page is pushed. Purchases go through makePage
// and buyAndConfirm; waits that follow check that nothing further is sent.
class TestOrdersPay : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void devicePackageWithoutDeviceAsksNothing();
    void deviceChoiceFollowsThePackage();
    void paidOnTheFifthCheck();
    void twentyOneFailedChecksTimeOut();
    void cancelStopsTheChecksAtOnce_data();
    void cancelStopsTheChecksAtOnce();
    void paymentFailures_data();
    void paymentFailures();
    void noPackagesNoAction();
    void giveModeClosesWithTheChoice_data();
    void giveModeClosesWithTheChoice();
    void historyCards();
    void historyNarrowWindow();
    void historyShowsWholeValues_data();
    void historyShowsWholeValues();
    void screenshot();

private:
    QX_ChatOrders *makePage(bool give = false, const QString &user = {});
    // Picks a package, presses Buy and confirms.
    void buyAndConfirm(QX_ChatOrders *page, int index);

    // Shared by all cases, so init clears its log and state. The order of these three members
    // matters too: they are destroyed in reverse, navigator first and server last.
    std::unique_ptr<StandinFixture> fx;
    std::unique_ptr<Tovik_API> api;
    std::unique_ptr<Navigator> nav;
};

void TestOrdersPay::initTestCase()
{
    TestEnv::init();
    fx = std::make_unique<StandinFixture>();
    fx->pointAppAtStandin();
    AppLocalizations::activate(QStringLiteral("zh"));
    // the console's device list of a user (positional rows: item 2 name, item 3 id)
    fx->standin().route("GET", QStringLiteral("/backend/getdevices"), [](const HttpRequest &req, Responder r) {
        Json body = Json::object();
        body["devices"] = Json::array();
        // Only alice owns a device; another user, such as bob in the give mode rows, gets an empty
        // list.
        if (req.param(QStringLiteral("user")) == QLatin1String("alice"))
            body["devices"].push_back(
                Json::array({1, "alice", "客厅录音笔", "860000000000001", "", "2026-01-01", "KVD"}));
        Standin::sendOk(r, body);
    });
}

void TestOrdersPay::init()
{
    rootStore().reset();
    fx->standin().clearLog();
    // Drops the payment script, such as paidOnCheck, that an earlier case left behind. The tables
    // are not touched here, so the history cases fill "orders" themselves.
    fx->standin().state = Json::object();
    api = signedInClient(*fx);
    api->devices = {};
}

void TestOrdersPay::cleanup()
{
    // Messages and payment dialogs can still be open when a case ends; left open, their texts
    // would show up in the next case's openMessageTexts().
    for (QX_OverlayDialog *d : QX_OverlayDialog::openDialogs())
        d->dismiss();
    // The navigator goes before the client, because its pages were given a raw pointer to that
    // client.
    nav.reset();
    api.reset();
    // Objects released with deleteLater() normally wait for the event loop. Sending the deferred
    // deletes now destroys them within this case instead of during the next one.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

QX_ChatOrders *TestOrdersPay::makePage(bool give, const QString &user)
{
    auto *root = new QWidget;
    nav = std::make_unique<Navigator>(root);
    nav->resize(1000, 800);
    nav->show();
    auto *page = new QX_ChatOrders(api.get(), give, user);
    QSignalSpy loaded(page, &QX_ChatOrders::loaded);
    nav->pushDetached(page);
    // The signal may already have fired inside pushDetached. Waiting without this test would then
    // sit out the full 10 seconds for a second emission. The result of the wait is not checked, so
    // a page whose packages failed to load is returned as well.
    if (loaded.isEmpty())
        loaded.wait(10000);
    return page;
}

void TestOrdersPay::buyAndConfirm(QX_ChatOrders *page, int index)
{
    page->selectPackage(index);
    page->actionButton()->click();
    // The question names the chosen package, so finding this text also proves that selectPackage
    // took effect before the purchase is confirmed.
    const QString expected = QStringLiteral("确认购买") + jStr(page->pearproducts(), "benefit_name");
    QVERIFY(TestEnv::waitUntil([&] { return openMessageTexts().contains(expected); }));
    openDialogButton(QStringLiteral("确定"))->click();
}

void TestOrdersPay::devicePackageWithoutDeviceAsksNothing()
{
    auto *page = makePage();
    QCOMPARE(int(page->packages().size()), 2);
    QCOMPARE(page->cards().size(), 2);
    page->selectPackage(1); // havedevice 1
    page->actionButton()->click();
    QVERIFY(TestEnv::waitUntil([&] { return openMessageTexts().contains(QStringLiteral("没有设备可以购买套餐")); }));
    // Gives a request sent by mistake the time to reach the log; checking at once could pass too
    // early.
    QTest::qWait(200);
    QVERIFY(fx->standin().requestsTo("/new_get_pay_info").isEmpty());
}

void TestOrdersPay::deviceChoiceFollowsThePackage()
{
    // Set before makePage, so the page finds both devices when it is built and preselects the
    // first.
    api->devices = {DeviceRow::of("860000000000001", "录音笔A", "KVD"), DeviceRow::of("860000000000002", "B", "KVD")};
    auto *page = makePage();
    QCOMPARE(page->selectedDevice(), QStringLiteral("860000000000001"));
    QVERIFY(!page->deviceBox()->isVisible()); // package 0 needs no device
    page->selectPackage(1);
    QVERIFY(page->deviceBox()->isVisible());
    QCOMPARE(page->deviceBox()->count(), 2);
    QCOMPARE(page->deviceBox()->itemText(0), QStringLiteral("录音笔A(860000000000001)"));
    page->selectDevice(QStringLiteral("860000000000002"));
    // Going to package 0 hides the choice and going back shows it again; the second device must
    // survive this round trip and not fall back to the first.
    page->selectPackage(0);
    page->selectPackage(1);
    QCOMPARE(page->selectedDevice(), QStringLiteral("860000000000002")); // kept across package changes
    QVERIFY(fx->standin().requestsTo("/backend/getdevices").isEmpty());  // normal mode asks for no devices

    // the device goes with the payment request of a device package
    buyAndConfirm(page, 1);
    QVERIFY(TestEnv::waitUntil([&] { return fx->standin().requestsTo("/new_get_pay_info").size() == 1; }));
    const auto info = fx->standin().requestsTo("/new_get_pay_info")[0];
    QCOMPARE(info.param("devid"), QStringLiteral("860000000000002"));
    QCOMPARE(info.param("productid"), QStringLiteral("2"));
    QCOMPARE(info.param("page"), QStringLiteral("PC"));
    // the order that follows is awaited here: a request still under way would be logged in the next case
    QVERIFY(TestEnv::waitUntil([&] { return page->payDialog() != nullptr; }));
}

void TestOrdersPay::paidOnTheFifthCheck()
{
    fx->standin().state["payment"]["paidOnCheck"] = 5;
    auto *page = makePage();
    QElapsedTimer clock;
    buyAndConfirm(page, 0);
    QVERIFY(TestEnv::waitUntil([&] { return page->payDialog() != nullptr; }));
    clock.start();
    const auto info = fx->standin().requestsTo("/new_get_pay_info");
    QCOMPARE(info.size(), 1);
    QVERIFY(!info[0].hasParam("devid")); // a package without a device sends none
    QCOMPARE(fx->standin().requestsTo("/wechat_pay").size(), 1);
    auto *qr = page->payDialog()->findChild<QLabel *>(QStringLiteral("payQr"));
    QVERIFY(qr && !qr->pixmap().isNull());
    QCOMPARE(qr->size(), QSize(320, 320));

    QVERIFY(TestEnv::waitUntil([&] { return !page->payDialog(); }, 30000));
    // Five checks at 3 second steps take about 15 seconds. The clock starts only once the polling
    // has noticed the dialog, slightly late, so the bound leaves one second of slack.
    QVERIFY(clock.elapsed() >= 14000); // checks every 3 seconds, the first 3 seconds after the dialog opened
    QCOMPARE(fx->standin().requestsTo("/checkorders").size(), 5);
    QVERIFY(TestEnv::waitUntil([&] { return openMessageTexts().contains(QStringLiteral("购买成功")); }));
    QVERIFY(!page->checking());
    // Longer than one 3 second interval, so a timer still running after the payment would add a
    // sixth check.
    QTest::qWait(3500);
    QCOMPARE(fx->standin().requestsTo("/checkorders").size(), 5);
}

void TestOrdersPay::twentyOneFailedChecksTimeOut()
{
    fx->standin().state["payment"]["paidOnCheck"] = 0; // never paid
    // A static value shared by all pages, so it is set before the purchase and put back below. At
    // 100 ms the 21 checks take about 2 seconds; at 3 seconds they would take 63, beyond the 30
    // second wait.
    QX_ChatOrders::checkIntervalMs = 100;
    auto *page = makePage();
    buyAndConfirm(page, 0);
    // Must be registered before the message is logged. Qt Test then keeps it out of the output,
    // and also fails the case if it never comes.
    QTest::ignoreMessage(QtInfoMsg, "timeout------------------");
    QVERIFY(TestEnv::waitUntil([&] { return openMessageTexts().contains(QStringLiteral("扫码超时")); }, 30000));
    QX_ChatOrders::checkIntervalMs = 3000;
    QCOMPARE(page->failedChecks(), 21);
    QVERIFY(!page->payDialog());
    // Five of the shortened intervals if the page kept the 100 ms step, enough for a 22nd check to
    // show up.
    QTest::qWait(500);
    QCOMPARE(fx->standin().requestsTo("/checkorders").size(), 21);
}

void TestOrdersPay::cancelStopsTheChecksAtOnce_data()
{
    QTest::addColumn<bool>("tapOutside");
    QTest::newRow("cancel") << false;
    QTest::newRow("tap outside") << true;
}

void TestOrdersPay::cancelStopsTheChecksAtOnce()
{
    QFETCH(bool, tapOutside);
    fx->standin().state["payment"]["paidOnCheck"] = 0;
    auto *page = makePage();
    buyAndConfirm(page, 0);
    // Waits for the first check, so the cancel hits a payment whose checks are known to be
    // running.
    QVERIFY(TestEnv::waitUntil([&] { return fx->standin().requestsTo("/checkorders").size() == 1; }));
    QX_OverlayDialog *dialog = page->payDialog();
    QVERIFY(dialog);
    if (tapOutside)
        QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(3, 3));
    else
        dialog->findChild<QPushButton *>(QStringLiteral("payCancel"))->click();
    // Nothing waits between the click and this line: the checks have to be off as soon as the
    // click returns, not at the next tick.
    QVERIFY(!page->checking());
    // One second more than the interval, so a check that was still scheduled would raise the count
    // to 2.
    QTest::qWait(4000);
    QCOMPARE(fx->standin().requestsTo("/checkorders").size(), 1);
    QVERIFY(openMessageTexts().isEmpty());
}

void TestOrdersPay::paymentFailures_data()
{
    QTest::addColumn<QString>("path");
    // The fail mode travels as an int and is cast back in the test, which spares the enum a
    // metatype declaration.
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("message");
    QTest::newRow("pay info fails") << "/new_get_pay_info" << int(FailMode::Status500) << "获取支付信息失败";
    QTest::newRow("pay info not JSON") << "/new_get_pay_info" << int(FailMode::PlainText) << "获取支付信息失败";
    QTest::newRow("payment refused") << "/wechat_pay" << int(FailMode::Refuse) << "支付失败";
    QTest::newRow("payment fails") << "/wechat_pay" << int(FailMode::Cut) << "支付失败";
}

void TestOrdersPay::paymentFailures()
{
    QFETCH(QString, path);
    QFETCH(int, mode);
    QFETCH(QString, message);
    // The failure applies to the next request on that path. Neither path is used while the page
    // loads, so it waits there until the purchase is confirmed.
    fx->standin().failNext(path, FailMode(mode));
    auto *page = makePage();
    buyAndConfirm(page, 0);
    QVERIFY(TestEnv::waitUntil([&] { return openMessageTexts().contains(message); }));
    QVERIFY(!page->payDialog());
    QVERIFY(fx->standin().requestsTo("/checkorders").isEmpty());
}

void TestOrdersPay::noPackagesNoAction()
{
    // Armed before makePage, since the page asks for its packages while loading.
    fx->standin().failNext("/getallbenefits", FailMode::Status500);
    auto *page = makePage();
    QCOMPARE(page->cards().size(), 0);
    QVERIFY(!page->deviceBox()->isVisible());
    page->actionButton()->click();
    // The button must stay silent without a package: no message and no confirmation may appear in
    // this time.
    QTest::qWait(200);
    QVERIFY(QX_OverlayDialog::openDialogs().isEmpty());
}

void TestOrdersPay::giveModeClosesWithTheChoice_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<int>("package");
    QTest::addColumn<QString>("devid");
    QTest::newRow("device package") << "alice" << 1 << "860000000000001";
    QTest::newRow("device package, user without device") << "bob" << 1 << "";
    QTest::newRow("package without device") << "alice" << 0 << "";
}

void TestOrdersPay::giveModeClosesWithTheChoice()
{
    QFETCH(QString, user);
    QFETCH(int, package);
    QFETCH(QString, devid);
    auto *root = new QWidget;
    // makePage is not used here, because it pushes the page detached and this case needs the value
    // that push() returns.
    nav = std::make_unique<Navigator>(root);
    nav->show();
    auto *page = new QX_ChatOrders(api.get(), true, user);
    QVERIFY(!page->findChild<QWidget *>(QStringLiteral("appBar"))); // give mode has no app bar
    QCOMPARE(page->actionButton()->text(), QStringLiteral("立刻赠送"));
    QVariant result;
    bool done = false;
    // Runs the push as a coroutine and stores what the page closes with. The captures are
    // references held by the closure, not by the coroutine frame, so task, result and done must
    // all outlive the suspended push.
    auto task = [&]() -> QCoro::Task<> {
        result = co_await nav->push(page);
        done = true;
    };
    task();
    // The task starts running at the call, so the page is already pushed when this spy is
    // attached. That works because loaded is emitted later, from the event loop.
    QSignalSpy loaded(page, &QX_ChatOrders::loaded);
    QVERIFY(loaded.wait(10000));
    QCOMPARE(fx->standin().requestsTo("/getallbenefits")[0].param("user"), user);
    page->selectPackage(package);
    page->actionButton()->click();
    QVERIFY(TestEnv::waitUntil([&] { return done; }));
    const QVariantMap choice = result.toMap();
    QCOMPARE(choice.value("confirm").toBool(), true);
    // Product ids count from 1 and package indexes from 0: package 1 gives product id 2, the same
    // id the payment request carries in deviceChoiceFollowsThePackage.
    QCOMPARE(choice.value("productid").toLongLong(), package + 1);
    QCOMPARE(choice.value("devid").toString(), devid);
    QVERIFY(fx->standin().requestsTo("/new_get_pay_info").isEmpty());
}

void TestOrdersPay::historyCards()
{
    Json &orders = fx->standin().table("orders");
    // Each order has up to eight fields, and an empty device_id or iccid leaves its row out. LM1
    // has both empty and shows 8 - 2 = 6 values, LM2 shows all 8. LM3 lacks the device_id key,
    // which is shown as "null" and not left out, while its empty iccid is dropped, so it shows 7.
    orders = Json::parse(R"([
        {"order_number": "LM1", "product_name": "基础包", "product_description": "d", "order_amount": 9.9,
         "act_amount": 9.9, "device_id": "", "iccid": "", "order_time": "2026-01-01 10:00:00"},
        {"order_number": "LM2", "product_name": "流量包", "product_description": "d", "order_amount": 29,
         "act_amount": 29, "device_id": "860000000000001", "iccid": "8986001", "order_time": "2026-01-02 10:00:00"},
        {"order_number": "LM3", "product_name": "旧单", "product_description": "d", "order_amount": 1,
         "act_amount": 1, "iccid": "", "order_time": "2026-01-03 10:00:00"}])");
    auto *root = new QWidget;
    nav = std::make_unique<Navigator>(root);
    nav->resize(1200, 800);
    nav->show();
    auto *history = new Tovik_OrdersHistory(api.get());
    QSignalSpy loaded(history, &Tovik_OrdersHistory::loaded);
    nav->pushDetached(history);
    QVERIFY(loaded.wait(10000));
    const auto cards = history->cards();
    QCOMPARE(cards.size(), 3);
    auto values = [](QWidget *card) {
        QStringList out;
        for (QLabel *l : card->findChildren<QLabel *>(QStringLiteral("orderValue")))
            out << l->text();
        return out;
    };
    QCOMPARE(values(cards[0]).size(), 6);
    QCOMPARE(values(cards[1]).size(), 8);
    QVERIFY(values(cards[2]).contains(QStringLiteral("null"))); // no "device_id" key
    QCOMPARE(values(cards[2]).size(), 7);
    QCOMPARE(cards[0]->size(), QSize(382, 220)); // 350 x 220 and 16 px either side
    // Cards 382 px wide fit three times into the 1200 px window (1146 px), so the first two must
    // start at the same height.
    QCOMPARE(cards[0]->y(), cards[1]->y());      // several share a line
}

void TestOrdersPay::historyNarrowWindow()
{
    fx->standin().table("orders") = Json::parse(
        R"([{"order_number": "LM1", "product_name": "p", "device_id": "", "iccid": ""},
            {"order_number": "LM2", "product_name": "q", "device_id": "", "iccid": ""}])");
    auto *root = new QWidget;
    nav = std::make_unique<Navigator>(root);
    // Too narrow for two cards of 382 px side by side, which would need 764 px.
    nav->resize(500, 800);
    nav->show();
    auto *history = new Tovik_OrdersHistory(api.get());
    QSignalSpy loaded(history, &Tovik_OrdersHistory::loaded);
    nav->pushDetached(history);
    QVERIFY(loaded.wait(10000));
    QVERIFY(TestEnv::waitUntil([&] { return history->cards().size() == 2; }));
    const auto cards = history->cards();
    QVERIFY(cards[1]->y() > cards[0]->y()); // one card per line
    // More than the 382 px of the wide layout, so the card must have stretched with the window and
    // not merely wrapped onto its own line.
    QVERIFY(cards[0]->width() > 400);
}

void TestOrdersPay::historyShowsWholeValues_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<int>("width");
    QTest::newRow("en wide") << "en" << 1200;
    QTest::newRow("zh wide") << "zh" << 1200;
    QTest::newRow("en narrow") << "en" << 560;
}

// Every value shows whole (a space does not end it) and every label shows whole, in both languages, wide and narrow.
void TestOrdersPay::historyShowsWholeValues()
{
    QFETCH(QString, language);
    QFETCH(int, width);
    // Activated before the page is built, so its labels are created in the language of the row.
    AppLocalizations::activate(language);
    // All eight fields are filled, so no row is left out and the label count below is fixed. The
    // description is long enough to need wrapping, and the order number and iccid contain spaces.
    const Json orders = Json::parse(
        R"([{"order_number": "LM 2026 0001", "product_name": "Basic Pack Plus 30 days",
             "product_description": "Cloud transcription for one device, thirty days, renewed by hand",
             "order_amount": 9.9, "act_amount": 9.9, "device_id": "860000000000001", "iccid": "8986 0012 3456",
             "order_time": "2026-01-01 10:00:00"}])");
    fx->standin().table("orders") = orders;
    auto *root = new QWidget;
    nav = std::make_unique<Navigator>(root);
    nav->resize(width, 800);
    nav->show();
    auto *history = new Tovik_OrdersHistory(api.get());
    QSignalSpy loaded(history, &Tovik_OrdersHistory::loaded);
    nav->pushDetached(history);
    QVERIFY(loaded.wait(10000));
    QVERIFY(TestEnv::waitUntil([&] { return history->cards().size() == 1 && history->cards()[0]->isVisible(); }));
    QWidget *card = history->cards()[0];
    // Lets pending layout events run, so the sizes measured below are the final ones.
    QCoreApplication::processEvents();

    // a label or value has the room for all its lines, inside the card
    auto shownWhole = [card](QLabel *l) {
        // The label's position is relative to its own parent, so it is mapped into the card's
        // coordinates before testing that it lies inside.
        const QRect inCard(l->mapTo(card, QPoint(0, 0)), l->size());
        // For a wrapping label the height depends on the width it was given; sizeHint() assumes a
        // width of its own and could ask for too little or too much.
        const int needed = l->wordWrap() ? l->heightForWidth(l->width()) : l->sizeHint().height();
        return l->isVisible() && l->height() >= needed && card->rect().contains(inCard);
    };
    const QList<QLabel *> values = card->findChildren<QLabel *>(QStringLiteral("orderValue"));
    QStringList shown;
    for (QLabel *v : values) {
        QVERIFY2(shownWhole(v), qPrintable(v->text()));
        shown << v->text();
    }
    const Json &o = orders[0];
    // Compares the list as a whole, so a missing, extra or reordered value fails too. The amounts
    // are numbers in the JSON and are expected as plain "9.9".
    QCOMPARE(shown, QStringList({jStr(o, "order_number"), jStr(o, "product_name"), jStr(o, "product_description"),
                                 QStringLiteral("9.9"), QStringLiteral("9.9"), jStr(o, "device_id"), jStr(o, "iccid"),
                                 jStr(o, "order_time")}));
    // a value that fits on one line is not broken at its space
    QLabel *time = values.last();
    QVERIFY(time->fontMetrics().horizontalAdvance(time->text()) <= time->width());
    QCOMPARE(time->height(), time->heightForWidth(time->width()));
    // Below two line spacings means a single line, although the time contains a space at which it
    // could wrap.
    QVERIFY(time->height() < 2 * time->fontMetrics().lineSpacing());

    // the label column fits its longest label: nothing is cut
    const QList<QLabel *> labels = card->findChildren<QLabel *>(QStringLiteral("orderLabel"));
    QCOMPARE(labels.size(), 8);
    for (QLabel *l : labels) {
        // contentsRect() leaves out margins and frame, so this compares the text with the width
        // really available to it.
        QVERIFY2(l->fontMetrics().horizontalAdvance(l->text()) <= l->contentsRect().width(), qPrintable(l->text()));
        QVERIFY2(shownWhole(l), qPrintable(l->text()));
    }
    // Separates the 1200 px rows from the 560 px one, where the card follows the window and has no
    // fixed width.
    if (width > 600)
        QCOMPARE(card->width(), 382); // still 350 wide, 16 px either side
    if (language == QLatin1String("en") && width > 600)
        Screenshots::saveLightDark(card->window(), QStringLiteral("order_history_en"));
    // initTestCase activates Chinese only once, and other cases look for Chinese message texts, so
    // the language is put back.
    AppLocalizations::activate(QStringLiteral("zh"));
}

void TestOrdersPay::screenshot()
{
    // With a device present and package 1 selected, the picture includes the device choice.
    api->devices = {DeviceRow::of("860000000000001", "录音笔A", "KVD")};
    const auto shots = Screenshots::saveLightDark(QStringLiteral("orders"), [this]() {
        auto *page = makePage();
        page->selectPackage(1);
        // cards made while the page is on screen are shown from the event loop
        TestEnv::waitUntil([&] { return page->cards().size() == 2 && page->cards().last()->isVisible(); });
        // Ownership passes to the caller and nav becomes null. With get() in place of release(),
        // the next makePage or cleanup would delete a widget that the returned pointer owns as
        // well.
        return std::unique_ptr<QWidget>(nav.release());
    });
    QVERIFY(!shots.light.isNull() && !shots.dark.isNull());
}

QTEST_MAIN(TestOrdersPay)
#include "tst_orders_pay.moc"
