// The device strip against the stand-in: the reload with statuses read one after another, the recording pen's popup
// (status, battery, firmware, edit, delete), the add dialog's checks and type choice, the refresh spinner and the
// dictionary pen's page.
#include "app/qx_devices.h"
#include "app/qx_spotting_pen.h"
#include "client/qx_api.h"
#include "client/qx_json.h"
#include "common/qx_battery_icon.h"
#include "common/qx_icon_button.h"
#include "common/qx_overlay.h"
#include "common/qx_popupwindow.h"
#include "common/qx_toast.h"
#include "shell/app_localizations.h"
#include "shell/navigator.h"
#include "state/root_state.h"
#include "support/console_capture.h"
#include "support/page_fixtures.h"
#include "support/standin_fixture.h"
#include "support/test_env.h"
#include "support/ui_helpers.h"
#include "support/web_test_main.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

namespace {
// Polls the application's widgets, because the ways of opening the dialog used here hand no
// pointer back: AddDevice is called without keeping its result, and the popup's icons are tapped.
// Returns null when none becomes visible before the wait runs out, so callers check the result
// before using it.
DeviceInputDialog *openDeviceDialog()
{
    DeviceInputDialog *found = nullptr;
    TestEnv::waitUntil([&] {
        // Visibility is part of the match because one test can open several dialogs in turn, and
        // one that was closed may still exist as a widget when the next is looked for.
        for (QWidget *w : QApplication::allWidgets())
            if (auto *d = qobject_cast<DeviceInputDialog *>(w); d && d->isVisible())
                found = d;
        return found != nullptr;
    });
    return found;
}

// Reads the toasts that exist at this moment, visible or not, in no fixed order. Tests therefore
// ask whether a text is contained, and do so inside a wait, since a toast follows the service's
// answer.
QStringList toastTexts()
{
    QStringList out;
    for (QWidget *w : QApplication::allWidgets())
        if (auto *t = qobject_cast<QX_Toast *>(w))
            out << t->text();
    return out;
}
} // namespace

class TestDeviceStrip : public QObject, public SignedInPages
{
    Q_OBJECT

    Tovik_Devices *openStrip()
    {
        // The strip is a child of the host, which becomes the navigator's root page, so the strip
        // goes when the host does. It starts its first load without init() being called here.
        auto *host = new QWidget;
        auto *strip = new Tovik_Devices(api.get(), host);
        strip->setGeometry(0, 0, 800, 100);
        showNavigator(800, 600, host);
        // The wait counts only a signal that arrives while it runs, so nothing that spins the
        // event loop until the load has finished may be put before it. The signal comes after the
        // statuses have been read, so a returned strip already has them in api->devices. Null
        // means that ten seconds passed without it.
        QSignalSpy reloaded(strip, &Tovik_Devices::reloaded);
        if (!reloaded.wait(10000))
            return nullptr;
        return strip;
    }
    // Opens the recording pen's popup of the card at `index`.
    QWidget *openPopup(Tovik_Devices *strip, int index)
    {
        // Only an index of a recording pen makes sense here: tapping a dictionary pen pushes a
        // page and gives no "kvdInfo" widget. The popup is looked up straight after the tap with
        // no wait, so it has to be built within tapCard. The result is null if the layer or the
        // widget is absent.
        strip->tapCard(index);
        QWidget *layer = popupMenuLayer();
        return layer ? layer->findChild<QWidget *>("kvdInfo") : nullptr;
    }
    static void tapIcon(QWidget *w)
    {
        // QVERIFY returns from the function it stands in, so with a null widget the failure is
        // recorded and the click skipped, but the calling test carries on to its next line.
        QVERIFY(w);
        QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(5, 5));
    }

private slots:
    void initTestCase()
    {
        TestEnv::init();
        startStandin();
    }
    void init()
    {
        // The language is set again for each test because it outlasts a test: two of them switch
        // to English, and the others compare Chinese texts.
        AppLocalizations::activate(QStringLiteral("zh"));
        signIn();
    }
    void cleanup()
    {
        // Runs after failed tests too, so it has to clear whatever may be left open. Device
        // dialogs are rejected on their own here, since a visible one left behind would be picked
        // up by the next test's openDeviceDialog(), which searches the whole application. The
        // pages go last, after what lies over them.
        dismissDialogs();
        for (QWidget *w : QApplication::allWidgets())
            if (auto *d = qobject_cast<DeviceInputDialog *>(w))
                d->reject();
        hidePopupMenu();
        closePages();
    }

    void batteryLevels_data()
    {
        QTest::addColumn<QString>("battery");
        QTest::addColumn<double>("level");
        QTest::addColumn<QString>("shown");
        // The level is the percentage as a fraction: "85" becomes 0.85 and is written as "85%".
        // Text that is no number, an empty text and a negative value all give 0.
        QTest::newRow("85") << "85" << 0.85 << "85%";
        QTest::newRow("unknown") << "unknown" << 0.0 << "0%";
        QTest::newRow("-5") << "-5" << 0.0 << "0%";
        QTest::newRow("not a number") << "abc" << 0.0 << "0%";
        QTest::newRow("empty") << "" << 0.0 << "0%";
        // The two steps treat the top end differently: batteryLevel passes 150 on as 1.5, and
        // levelText limits what is written to "100%". Moving the limit into batteryLevel would
        // break this row.
        QTest::newRow("over 100: no upper bound") << "150" << 1.5 << "100%";
    }
    void batteryLevels()
    {
        QFETCH(QString, battery);
        QFETCH(double, level);
        QFETCH(QString, shown);
        // For doubles QCOMPARE allows a tiny relative difference, which suits 0.85, but against an
        // expected 0.0 it leaves no room: those rows need a true zero.
        QCOMPARE(Tovik_Devices::batteryLevel(battery), level);
        Tovik_BatteryIcon icon(Tovik_Devices::batteryLevel(battery));
        QCOMPARE(Tovik_BatteryIcon::levelText(icon.level()), shown);
    }

    void deviceNumbers_data()
    {
        QTest::addColumn<QString>("number");
        QTest::addColumn<bool>("valid");
        QTest::newRow("15 digits") << "860000000000009" << true;
        QTest::newRow("14 digits") << "86000000000000" << false;
        QTest::newRow("16 digits") << "8600000000000090" << false;
        // Fourteen digits and a letter make 15 characters, so a check of the length alone would
        // let this through; the row with a trailing space works the same way.
        QTest::newRow("a letter") << "86000000000000a" << false;
        // Full-width digits count as digits in Unicode, and QChar::isDigit() accepts them. The
        // check has to ask for the ASCII characters 0 to 9.
        QTest::newRow("full-width digits") << "８６００００００００００００９" << false;
        QTest::newRow("a space") << "86000000000000 " << false;
        QTest::newRow("empty") << "" << false;
    }
    void deviceNumbers()
    {
        QFETCH(QString, number);
        QFETCH(bool, valid);
        QCOMPARE(Tovik_Devices::isDeviceNumber(number), valid);
    }

    void reloadReadsStatusesInTurn()
    {
        Tovik_Devices *strip = openStrip();
        QVERIFY(strip);
        QCOMPARE(strip->cards().size(), 2);
        // Each entry is the path, with ":" and the device number added when the request has one.
        // Comparing the whole list checks the order and also that no status was asked for twice.
        QStringList order;
        for (const LoggedRequest &r : standin().log())
            if (r.path.startsWith("/getdevices") || r.path.startsWith("/checkdevicestatus"))
                order << r.path + (r.hasParam("devid") ? ":" + r.param("devid") : QString());
        QCOMPARE(order, (QStringList{"/getdevices", "/checkdevicestatus:860000000000001",
                                     "/checkdevicestatus:860000000000002"}));
        // the strip writes status and battery into the client's rows
        QCOMPARE(api->devices[0].status, QStringLiteral("online"));
        QCOMPARE(api->devices[0].battery, QStringLiteral("85"));
        QCOMPARE(api->devices[1].status, QStringLiteral("offline"));
        // a failed status request: offline and an empty battery
        standin().failNext("/checkdevicestatus", FailMode::Status500);
        // The injected failure hits one request, and the statuses are read in list order, so it
        // falls on the first device. The three checks after the call run before the event loop
        // does: busy() must already be true when the call returns, with the spinner in place of
        // the refresh button and refreshButton() null until the round ends.
        strip->refresh_device_status();
        QVERIFY(strip->busy());
        QVERIFY(strip->findChild<QWidget *>("devicesSpinner"));
        QVERIFY(!strip->refreshButton());
        QVERIFY(TestEnv::waitUntil([&] { return !strip->busy(); }));
        // After the failure the row holds the word "unknown" in place of the earlier "85";
        // batteryLevel turns that word into 0.
        QCOMPARE(api->devices[0].battery, QStringLiteral("unknown"));
        QVERIFY(strip->refreshButton() && strip->addButton());
        // a failed device list keeps what is shown
        standin().failNext("/getdevices", FailMode::Status500);
        runTask(strip->init());
        QCOMPARE(strip->cards().size(), 2);
    }

    // A reload keeps the cards on screen while the list comes (no spinner in their place), then shows them all
    // offline, then with their statuses.
    void reloadKeepsTheCardsShown()
    {
        Tovik_Devices *strip = openStrip();
        QVERIFY(strip);
        QCOMPARE(strip->cards().size(), 2);
        standin().failNext("/getdevices", FailMode::Stall);
        strip->init(); // not awaited: the list never comes
        // The count is 2 because the first request came from openStrip(). Waiting for it makes
        // sure that the reload is really under way before the cards are checked.
        QVERIFY(TestEnv::waitUntil([&] { return standin().requestsTo("/getdevices").size() == 2; }));
        QVERIFY(!strip->findChild<QWidget *>("devicesSpinner"));
        QCOMPARE(strip->cards().size(), 2);
        for (QWidget *card : strip->cards())
            QVERIFY(card->isVisible());
        // the next reload answers: the cards come back with their statuses
        QSignalSpy reloaded(strip, &Tovik_Devices::reloaded);
        // The earlier init() is still hanging on its stalled request at this point, so a reload
        // must not wait for, or be refused because of, one that has not ended.
        strip->init();
        QVERIFY(!strip->findChild<QWidget *>("devicesSpinner"));
        QVERIFY(reloaded.wait(10000));
        QCOMPARE(api->devices[0].status, QStringLiteral("online"));
    }

    void noDevicesShowsTheButtonsOnly()
    {
        standin().state["devicesSeeded"] = true;
        Tovik_Devices *strip = openStrip();
        QVERIFY(strip);
        QVERIFY(strip->cards().isEmpty());
        QVERIFY(strip->refreshButton()->isVisible());
        QVERIFY(strip->addButton()->isVisible());
    }

    void popupShowsStatusAndBattery_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("battery");
        QTest::addColumn<QString>("stateText");
        QTest::addColumn<QString>("color");
        QTest::addColumn<QString>("shown");
        QTest::newRow("online") << "online"
                                << "85"
                                << "(Online)"
                                << "#2e7d32"
                                << "85%";
        QTest::newRow("offline, unknown battery") << "offline"
                                                  << "unknown"
                                                  << "(Offline)"
                                                  << "#d32f2f"
                                                  << "0%";
        // Only "online" gives the green "(Online)". A status the strip does not know, such as
        // "sleeping", is shown like "offline", in red.
        QTest::newRow("other status, negative battery") << "sleeping"
                                                        << "-5"
                                                        << "(Offline)"
                                                        << "#d32f2f"
                                                        << "0%";
    }
    void popupShowsStatusAndBattery()
    {
        QFETCH(QString, status);
        QFETCH(QString, battery);
        QFETCH(QString, stateText);
        QFETCH(QString, color);
        QFETCH(QString, shown);
        // Activated before the strip and its popup are built, so that their labels are made with
        // the English texts compared below.
        AppLocalizations::activate(QStringLiteral("en"));
        standin().state["devicesSeeded"] = true;
        standin().table("devices").push_back(Json::array({1, 7, "会议笔", "860000000000007", "k", "", "KVD"}));
        // Status and battery are keyed by device number and reach the strip through the status
        // request, not through the list row. The number must match the row added above, or the
        // values under test never reach the card.
        standin().state["deviceStatus"]["860000000000007"] =
            Json::object({{"status", status.toStdString()}, {"battery", battery.toStdString()}});
        Tovik_Devices *strip = openStrip();
        QVERIFY(strip);
        QWidget *popup = openPopup(strip, 0);
        QVERIFY(popup);
        auto *state = popup->findChild<QLabel *>("deviceState");
        QCOMPARE(state->text(), stateText);
        QVERIFY(state->styleSheet().contains(color));
        QCOMPARE(Tovik_BatteryIcon::levelText(popup->findChild<Tovik_BatteryIcon *>("deviceBattery")->level()), shown);
        QStringList lines;
        for (QLabel *l : popup->findChildren<QLabel *>())
            lines << l->text();
        QVERIFY(lines.contains("Device No.:860000000000007"));
    }

    void firmwareCheck_data()
    {
        QTest::addColumn<bool>("offered");
        QTest::addColumn<int>("answer");
        // With no firmware offered no question is asked, so the answer column is not used in this
        // row.
        QTest::newRow("none offered") << false << 1;
        QTest::newRow("offered, cancelled") << true << 0;
        QTest::newRow("offered, confirmed") << true << 1;
    }
    void firmwareCheck()
    {
        QFETCH(bool, offered);
        QFETCH(int, answer);
        if (!offered)
            standin().failNext("/checkfota", FailMode::Refuse);
        Tovik_Devices *strip = openStrip();
        QVERIFY(strip);
        QWidget *popup = openPopup(strip, 0);
        QVERIFY(popup);
        popup->findChild<QPushButton *>("firmwareLink")->click();
        // The popup has to be gone as soon as the link is clicked, before the service has
        // answered, so that the toast or question that follows does not compete with it.
        QVERIFY(!popupMenuVisible());
        if (!offered) {
            QVERIFY(TestEnv::waitUntil([&] { return toastTexts().contains("没有可更新的固件"); }));
            return;
        }
        QVERIFY(waitDialog());
        QCOMPARE(openMessageTexts(), QStringList{"有新固件，是否确认更新？"});
        answerDialog(answer);
        QTest::qWait(100);
        const auto requests = standin().requestsTo("/devfotarequest");
        if (answer == 0) {
            QVERIFY(requests.isEmpty());
            return;
        }
        QVERIFY(TestEnv::waitUntil([&] { return !standin().requestsTo("/devfotarequest").isEmpty(); }));
        QCOMPARE(standin().requestsTo("/devfotarequest")[0].param("otapath"), QStringLiteral("fota/KVD/v2.1.0.bin"));
        QVERIFY(
            TestEnv::waitUntil([&] { return toastTexts().contains("请求固件更新成功，设备下次开机自动更新固件"); }));
    }

    void addDialogChecksAndSends()
    {
        Tovik_Devices *strip = openStrip();
        QVERIFY(strip);
        standin().clearLog();
        tapIcon(strip->addButton());
        DeviceInputDialog *d = openDeviceDialog();
        QVERIFY(d);
        QCOMPARE(d->windowTitle(), QStringLiteral("请输入设备信息"));
        // shown as the app's other dialogs: an overlay that dims the window, not a window of its own
        QVERIFY(!d->isWindow());
        QVERIFY(d->overlay() && QX_OverlayDialog::openDialogs().contains(d->overlay()));
        QCOMPARE(d->overlay()->geometry(), d->overlay()->parentWidget()->rect());
        QCOMPARE(d->overlay()->findChild<QLabel *>("messageTitle")->text(), QStringLiteral("请输入设备信息"));
        // a tap outside the panel keeps it open
        QTest::mouseClick(d->overlay(), Qt::LeftButton, {}, QPoint(2, 2));
        QVERIFY(d->isVisible());
        QCOMPARE(d->typeBox()->currentText(), QStringLiteral("Lumora云词典笔"));
        QCOMPARE(d->descriptionField()->text(), QStringLiteral("我的Lumora云词典笔"));
        // choosing the recording pen replaces even a typed description
        d->descriptionField()->setText("客厅");
        d->typeBox()->setCurrentIndex(1);
        // QComboBox emits activated() only for a choice made by the user, not for
        // setCurrentIndex(), so the test emits it by hand. The description is replaced on that
        // signal.
        emit d->typeBox()->activated(1);
        QCOMPARE(d->descriptionField()->text(), QStringLiteral("我的Lumora云录音笔"));
        // a wrong number is refused when Confirm is pressed, and the dialog stays
        d->numberField()->setText("86000000000000");
        d->confirm();
        QVERIFY(d->isVisible());
        QVERIFY(d->numberError()->isVisible());
        QCOMPARE(d->numberError()->text(), QStringLiteral("请输入15位数字的设备号码"));
        QVERIFY(standin().requestsTo("/adddevice").isEmpty());
        d->numberField()->setText("860000000000009");
        d->confirm();
        QVERIFY(TestEnv::waitUntil([&] { return !standin().requestsTo("/adddevice").isEmpty(); }));
        const LoggedRequest add = standin().requestsTo("/adddevice")[0];
        QCOMPARE(add.param("devid"), QStringLiteral("860000000000009"));
        QCOMPARE(add.param("devdesc"), QStringLiteral("我的Lumora云录音笔"));
        QCOMPARE(add.param("devtype"), QStringLiteral("KVD"));
        QVERIFY(TestEnv::waitUntil([&] { return toastTexts().contains("添加设备成功"); }));
        // Two seeded pens and the added one make 3. The new card comes with the reload that
        // follows the answer, hence the wait.
        QVERIFY(TestEnv::waitUntil([&] { return strip->cards().size() == 3; }));
    }

    void addedDictionaryPenAndRefusal()
    {
        AppLocalizations::activate(QStringLiteral("en"));
        Tovik_Devices *strip = openStrip();
        QVERIFY(strip);
        standin().failNext("/adddevice", FailMode::Refuse);
        strip->AddDevice({});
        DeviceInputDialog *d = openDeviceDialog();
        QVERIFY(d);
        QCOMPARE(d->windowTitle(), QStringLiteral("请输入设备Information"));
        QCOMPARE(d->descriptionField()->text(), QStringLiteral("我的Lumora Cloud Dictionary Pen"));
        d->numberField()->setText("860000000000010");
        d->confirm();
        QVERIFY(TestEnv::waitUntil([&] { return !openMessageTexts().isEmpty(); }));
        // The type box was not touched, so this is the type sent for the dialog's first entry, the
        // dictionary pen.
        QCOMPARE(standin().requestsTo("/adddevice")[0].param("devtype"), QStringLiteral("SPOTTING"));
        // A refusal is reported in a message dialog, not a toast: the localized text, a colon,
        // then the service's own message, here "refused".
        QCOMPARE(openMessageTexts(), QStringList{"Failed to add device:refused"});
    }

    void cancellingSendsNothing()
    {
        Tovik_Devices *strip = openStrip();
        QVERIFY(strip);
        standin().clearLog();
        // the add dialog
        strip->AddDevice({});
        DeviceInputDialog *d = openDeviceDialog();
        QVERIFY(d);
        d->overlay()->findChild<QPushButton *>("cancelButton")->click();
        // the edit dialog
        tapIcon(openPopup(strip, 0)->findChild<QWidget *>("editDevice"));
        d = openDeviceDialog();
        QVERIFY(d);
        // When editing there is no number field at all and numberField() is null, so code shared
        // with the add dialog must test it before use. The device number is fixed once a pen has
        // been added.
        QVERIFY(!d->numberField());
        QCOMPARE(d->descriptionField()->text(), QStringLiteral("我的录音笔"));
        d->reject();
        // the delete question, cancelled and tapped outside
        for (int round = 0; round < 2; ++round) {
            tapIcon(openPopup(strip, 0)->findChild<QWidget *>("deleteDevice"));
            QVERIFY(waitDialog());
            QCOMPARE(openMessageTexts(), QStringList{"确认删除设备-我的录音笔"});
            if (round == 0)
                answerDialog(0);
            else
                dismissDialogs();
            // The first question must be fully gone before the next round, or waitDialog() could
            // be satisfied by the old one.
            QTRY_VERIFY(openMessageTexts().isEmpty());
        }
        QTest::qWait(100);
        // Everything logged since clearLog() must be a list or status read. Those two are allowed
        // because they change nothing; a request to any other path fails the test and is named in
        // the output.
        for (const LoggedRequest &r : standin().log())
            QVERIFY2(r.path == "/checkdevicestatus" || r.path == "/getdevices", qPrintable(r.path));
        QVERIFY(standin().requestsTo("/adddevice").isEmpty());
        QVERIFY(standin().requestsTo("/deldevice").isEmpty());
    }

    void editAndDelete()
    {
        Tovik_Devices *strip = openStrip();
        QVERIFY(strip);
        tapIcon(openPopup(strip, 0)->findChild<QWidget *>("editDevice"));
        DeviceInputDialog *d = openDeviceDialog();
        QVERIFY(d);
        d->descriptionField()->setText("会议室的笔");
        d->confirm();
        QVERIFY(TestEnv::waitUntil([&] { return toastTexts().contains("修改设备成功"); }));
        // An edit goes to the same address as an add and carries the existing device number, so
        // the service tells the two apart by that number.
        const LoggedRequest edit = standin().requestsTo("/adddevice")[0];
        QCOMPARE(edit.param("devid"), QStringLiteral("860000000000001"));
        QCOMPARE(edit.param("devtype"),
                 QStringLiteral("KVD")); // the row's own type
        // Waited for separately from the toast, as the new name reaches the client's rows on its
        // own schedule.
        QVERIFY(TestEnv::waitUntil([&] { return api->devices[0].name() == "会议室的笔"; }));
        // delete: refused shows the service's message, confirmed reloads without the pen
        standin().failNext("/deldevice", FailMode::Refuse);
        tapIcon(openPopup(strip, 0)->findChild<QWidget *>("deleteDevice"));
        QVERIFY(waitDialog());
        answerDialog(1);
        QVERIFY(TestEnv::waitUntil([&] { return openMessageTexts() == QStringList{"删除设备失败:refused"}; }));
        dismissDialogs();
        QTRY_VERIFY(openMessageTexts().isEmpty());
        tapIcon(openPopup(strip, 0)->findChild<QWidget *>("deleteDevice"));
        QVERIFY(waitDialog());
        answerDialog(1);
        QVERIFY(TestEnv::waitUntil([&] { return strip->cards().size() == 1; }));
        QCOMPARE(standin().requestsTo("/deldevice").last().param("devid"), QStringLiteral("860000000000001"));
    }

    void manyDevicesBuildOnlyWhatIsNearTheView()
    {
        // many devices: the list is read off the GUI thread (its pace is bench_page_lists's); only the cards near the
        // view are built, wherever the view is; the last card's popup opens
        const int rows = 100000;
        standin().manyRowsCount = rows;
        standin().failNext("/getdevices", FailMode::ManyRows);
        // openStrip() is not used here: it waits for the signal that follows the last status, and
        // 100,000 statuses read one after another would not fit in its ten seconds. The wait below
        // ends as soon as the list is loaded and the first cards stand.
        auto *host = new QWidget;
        auto *strip = new Tovik_Devices(api.get(), host);
        strip->setGeometry(0, 0, 800, 100);
        showNavigator(800, 600, host);
        QVERIFY(TestEnv::waitUntil([&] { return !strip->loading() && !strip->cards().isEmpty(); }, 60000));
        QCoreApplication::processEvents();
        QCOMPARE(int(api->devices.size()), rows);
        const auto indexes = [strip]() {
            QList<int> out;
            // Once only some cards are built, a card's place in cards() no longer equals its row,
            // so the row is read from the card's property.
            for (QWidget *card : strip->cards())
                out << card->property("cardIndex").toInt();
            return out;
        };
        QVERIFY2(strip->cards().size() < 40, qPrintable(QString::number(strip->cards().size())));
        QCOMPARE(indexes().first(), 0);
        // The last row, 99999, has no card yet, so tapCard has to move the view there and build it
        // before the popup can open. The checks after it show that card 0 was let go, so the
        // number of cards stays bounded and does not grow with each move.
        QWidget *popup = openPopup(strip, rows - 1);
        QVERIFY(popup);
        QVERIFY(indexes().contains(rows - 1));
        QVERIFY2(strip->cards().size() < 40, qPrintable(QString::number(strip->cards().size())));
        QVERIFY(!indexes().contains(0));
        QVERIFY(popup->findChild<QLabel *>("deviceState"));
        delete host; // the statuses of the many devices are not waited for
    }

    void nullRowsAreLeftOut()
    {
        // a null before every row: the devices show, the nulls are left out with a console line
        ConsoleCapture console;
        standin().failNext("/getdevices", FailMode::NullRows);
        Tovik_Devices *strip = openStrip();
        QVERIFY(strip);
        QCOMPARE(strip->cards().size(), 2);
        // The nulls are missing from the client's rows as well as from the cards, so a card's
        // index still points at its own row in api->devices.
        QCOMPARE(int(api->devices.size()), 2);
        QVERIFY(ConsoleCapture::anyLineContains(QStringLiteral("left out 2 rows that are not lists")));
    }

    void dictionaryPenOpensItsPage()
    {
        Tovik_Devices *strip = openStrip();
        QVERIFY(strip);
        standin().clearLog();
        strip->tapCard(1);
        QVERIFY(TestEnv::waitUntil([&] { return nav->depth() == 2; }));
        QVERIFY(qobject_cast<Tovik_Spotting_Pen *>(nav->top()));
        // The layer may never have been created in this test, so null is as good as hidden.
        QVERIFY(!popupMenuLayer() || !popupMenuVisible());
        // closed without deleting: nothing reloads
        nav->pop(false);
        QTest::qWait(100);
        QVERIFY(standin().requestsTo("/getdevices").isEmpty());
        // closed with true (the pen was deleted there): the strip reloads
        strip->tapCard(1);
        QVERIFY(TestEnv::waitUntil([&] { return nav->depth() == 2; }));
        // The value given to pop() is what the strip acts on. The log was cleared before the first
        // tap and was still empty of list requests after pop(false), so a /getdevices found now
        // can only come from this close.
        nav->pop(true);
        QVERIFY(TestEnv::waitUntil([&] { return !standin().requestsTo("/getdevices").isEmpty(); }));
    }
};

// the dictionary pen opens on its location tab, a web page
LUMORA_WEB_TEST_MAIN(TestDeviceStrip)
#include "tst_device_strip.moc"
