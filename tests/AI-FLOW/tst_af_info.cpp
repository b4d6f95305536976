// The workspace's statistics pane (the monitoring page on the MONITOR_HOST setting, kept on its own origin, filling
// the pane; its dealer-change routine in the client's slot) and the developer information (credit sums, labels with
// the colon of their language, the application id, the secret key shown only as a mask and copied whole, never on
// the console or in a toast).
#include "AI-FLOW/af_dashboard.h"
#include "AI-FLOW/af_devinfo.h"
#include "AI-FLOW/af_main.h"
#include "common/qx_icon_button.h"
#include "common/qx_network_image.h"
#include "common/qx_webbrowser.h"
#include "shell/app_localizations.h"
#include "shell/navigator.h"
#include "state/root_state.h"
#include "support/client_fixture.h"
#include "support/console_capture.h"
#include "support/page_fixtures.h"
#include "support/screenshots.h"
#include "support/test_env.h"
#include "support/ui_helpers.h"
#include "support/web_test_main.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QLabel>
#include <QtTest>

namespace {

const char *const kSecret = "sk-9f3b7c1e5a2d4b6c8e0f";

QStringList labelTexts(QWidget *page, const QString &name = {})
{
    QStringList out;
    for (QLabel *l : page->findChildren<QLabel *>(name))
        out << l->text();
    return out;
}

} // namespace

class TestAfInfo : public QObject, public ClientPanes
{
    Q_OBJECT
public slots:
    // the system browser, while a test asks for it
    void ignoreUrl(const QUrl &) {}

private slots:
    void initTestCase()
    {
        TestEnv::init();
        startClient();
    }
    void init()
    {
        api()->userRecord = Json::parse(R"({"username": "开发者小王", "appid": "app-20261215-lumora",
            "all_charge_token": 100, "all_free_token": 50, "charge_token_usage": 30, "free_token_usage": 12})");
        api()->userRecord["appsecretkey"] = kSecret;
    }
    void cleanup() { closePanes(); }
    void cleanupTestCase() { client.reset(); }

    void creditSums_data();
    void creditSums();
    void labelsEndInTheColonOfTheirLanguage_data();
    void labelsEndInTheColonOfTheirLanguage();
    void secretIsMaskedAndCopiedWhole();
    void appIdIsShownAndCopied();
    void monitoringPageOnItsOwnOrigin();
    void dashboardTakesTheDealerSlot();
    void workspaceOpensOnTheMonitoringPageAtFullSize();
    void statisticsGroundIsBlackUntilThePageDraws_data();
    void statisticsGroundIsBlackUntilThePageDraws();
    void statisticsScreenshots();
    void screenshots();

private:
};

void TestAfInfo::creditSums_data()
{
    QTest::addColumn<QString>("record");
    QTest::addColumn<QString>("available");
    QTest::addColumn<QString>("used");
    QTest::newRow("100 + 50") << R"({"all_charge_token": 100, "all_free_token": 50, "charge_token_usage": 7,
                                     "free_token_usage": 3})"
                              << "150"
                              << "10";
    QTest::newRow("reals") << R"({"all_charge_token": 0.5, "all_free_token": 2, "charge_token_usage": 1.25,
                                  "free_token_usage": 0})"
                           << "2.5"
                           << "1.25";
    QTest::newRow("large") << R"({"all_charge_token": 9000000000, "all_free_token": 1, "charge_token_usage": 0,
                                  "free_token_usage": 0})"
                           << "9000000001"
                           << "0";
    // counts at the largest integer add up to the largest, never wrap round
    QTest::newRow("two largest") << R"({"all_charge_token": 9223372036854775807, "all_free_token": 9223372036854775807,
                                        "charge_token_usage": 9223372036854775807, "free_token_usage": 5})"
                                 << "9223372036854775807"
                                 << "9223372036854775807";
    QTest::newRow("missing and text") << R"({"all_charge_token": "40", "free_token_usage": null})"
                                      << "40"
                                      << "0";
}

void TestAfInfo::creditSums()
{
    QFETCH(QString, record);
    QFETCH(QString, available);
    QFETCH(QString, used);
    api()->userRecord = Json::parse(record.toStdString());
    auto *page = openPane<AIFlow_DevInfo>();
    QCOMPARE(page->findChild<QLabel *>(QStringLiteral("totalAvailable"))->text(), available);
    QCOMPARE(page->findChild<QLabel *>(QStringLiteral("totalUsed"))->text(), used);
}

void TestAfInfo::labelsEndInTheColonOfTheirLanguage_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QStringList>("labels");
    QTest::newRow("Chinese") << "zh" << QStringList{"总可用AI豆：", "已用AI豆：", "用户APP ID：", "用户Secret Key："};
    QTest::newRow("English") << "en"
                             << QStringList{
                                    "Total Available AI Beans:", "Used AI Beans:", "User APP ID:", "User Secret Key:"};
}

void TestAfInfo::labelsEndInTheColonOfTheirLanguage()
{
    QFETCH(QString, language);
    QFETCH(QStringList, labels);
    AppLocalizations::activate(language);
    auto *page = openPane<AIFlow_DevInfo>();
    QCOMPARE(labelTexts(page, QStringLiteral("infoLabel")), labels);
    QVERIFY(labelTexts(page).contains(language == QLatin1String("zh") ? QStringLiteral("开发者信息")
                                                                      : QStringLiteral("Developer Information")));
    QCOMPARE(page->findChild<QLabel *>(QStringLiteral("devName"))->text(), QStringLiteral("开发者小王"));
}

void TestAfInfo::secretIsMaskedAndCopiedWhole()
{
    const ConsoleCapture console;
    auto *page = openPane<AIFlow_DevInfo>();
    const QString mask = page->findChild<QLabel *>(QStringLiteral("secretKey"))->text();
    QCOMPARE(mask, AIFlow_DevInfo::maskedSecret());
    QVERIFY(!mask.isEmpty());
    for (const QChar ch : mask)
        QCOMPARE(ch, QChar(0x2022));
    // none of the key's characters is on screen, in a label or a tooltip
    for (QWidget *w : page->findChildren<QWidget *>()) {
        QVERIFY(!w->toolTip().contains(QLatin1String(kSecret)));
        if (auto *l = qobject_cast<QLabel *>(w))
            QVERIFY2(!l->text().contains(QLatin1String("sk-")), qPrintable(l->text()));
    }
    // the mask does not tell the key's length
    api()->userRecord["appsecretkey"] = "short";
    auto *other = new AIFlow_DevInfo(api());
    QCOMPARE(other->findChild<QLabel *>(QStringLiteral("secretKey"))->text(), mask);
    delete other;
    api()->userRecord["appsecretkey"] = kSecret;

    QX_IconButton *copy = page->findChild<QX_IconButton *>(QStringLiteral("copySecret"));
    QVERIFY(copy);
    QTest::mouseClick(copy, Qt::LeftButton);
    QCOMPARE(QGuiApplication::clipboard()->text(), QLatin1String(kSecret));
    QVERIFY(TestEnv::waitUntil([] { return openToastTexts().contains(QStringLiteral("Copy successful")); }));
    for (const QString &toast : openToastTexts())
        QVERIFY(!toast.contains(QLatin1String(kSecret)));
    QVERIFY(!ConsoleCapture::anyLineContains(QLatin1String(kSecret)));
}

void TestAfInfo::appIdIsShownAndCopied()
{
    const QString longId = QStringLiteral("app-") + QString(200, QLatin1Char('7'));
    api()->userRecord["appid"] = longId.toStdString();
    auto *page = openPane<AIFlow_DevInfo>();
    auto *label = page->findChild<QLabel *>(QStringLiteral("appId"));
    // one line, cut with an ellipsis
    QVERIFY(label->text().endsWith(QStringLiteral("…")));
    QVERIFY(!label->text().contains(QLatin1Char('\n')));
    QTest::mouseClick(page->findChild<QX_IconButton *>(QStringLiteral("copyAppId")), Qt::LeftButton);
    QCOMPARE(QGuiApplication::clipboard()->text(), longId);
    QVERIFY(TestEnv::waitUntil([] { return openToastTexts().contains(QStringLiteral("Copy successful")); }));
}

void TestAfInfo::monitoringPageOnItsOwnOrigin()
{
    auto *pane = openPane<AIFlow_Dashboard>();
    const QUrl url(pane->web()->url);
    // the host is the build setting, which the tests point at the stand-in
    QCOMPARE(url.scheme(), QStringLiteral("https"));
    QCOMPARE(url.authority(), client->fx.host());
    QCOMPARE(url.path(), QStringLiteral("/bigdata-v2/"));
    QCOMPARE(url.fragment(), QStringLiteral("/monitor"));
    QCOMPARE(pane->web()->allowedOrigin(), QUrl(QStringLiteral("https://") + client->fx.host()));
    // another origin opens in the system browser, not in the pane
    QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "ignoreUrl");
    QVERIFY(!pane->web()->acceptNavigation(QUrl(QStringLiteral("https://ads.example.org/"))));
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    QVERIFY(!pane->web()->acceptNavigation(QUrl(QStringLiteral("file:///etc/passwd"))));
    QVERIFY(pane->web()->acceptNavigation(QUrl(QStringLiteral("https://") + client->fx.host() + "/bigdata-v2/x")));
    if (QX_Web::available()) {
        QVERIFY(TestEnv::waitUntil([&] { return !s().requestsTo(QStringLiteral("/bigdata-v2/")).isEmpty(); }, 60000));
        QVERIFY(TestEnv::waitUntil(
            [&] { return pane->web()->view() && pane->web()->view()->property("title").toString() == "monitor"; },
            60000));
    }
}

void TestAfInfo::dashboardTakesTheDealerSlot()
{
    bool otherCalled = false;
    api()->onODMChange = [&otherCalled]() { otherCalled = true; };
    // every web page fetches its page itself (no page shares a cache with another): the wait below is for this one's
    s().clearLog();
    auto *pane = openPane<AIFlow_Dashboard>();
    QVERIFY(api()->onODMChange);
    // the page's own load first
    if (QX_Web::available())
        QVERIFY(TestEnv::waitUntil(
            [&] { return !s().requestsTo(QStringLiteral("/bigdata-v2/")).isEmpty() && !pane->web()->loading(); },
            60000));
    QTest::qWait(100);
    s().clearLog();
    api()->onODMChange();
    QVERIFY(!otherCalled);
    // a dealer change reloads nothing here
    QTest::qWait(100);
    // (the web view may still ask for the page's icon, which it does on its own after a load)
    QStringList logged;
    for (const LoggedRequest &r : s().log()) {
        if (r.path != QLatin1String("/favicon.ico"))
            logged << r.method + QLatin1Char(' ') + r.path;
    }
    QVERIFY2(logged.isEmpty(), qPrintable(logged.join(QStringLiteral(", "))));
    // the slot outlives the pane harmlessly
    nav.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    api()->onODMChange();
    Q_UNUSED(pane);
}

void TestAfInfo::workspaceOpensOnTheMonitoringPageAtFullSize()
{
    nav = std::make_unique<Navigator>(new QWidget);
    nav->resize(1100, 760);
    nav->show();
    auto *home = new AIFlowHomepage(api(), false, QStringLiteral("AI Flow"));
    nav->pushDetached(home);
    QVERIFY(TestEnv::waitUntil([&] { return nav->top() == home; }));
    QCoreApplication::processEvents();
    auto *dashboard = qobject_cast<AIFlow_Dashboard *>(home->pane());
    QVERIFY(dashboard);
    QCOMPARE(dashboard->width(), int(home->paneWidth()));
    QVERIFY(TestEnv::waitUntil([&] { return dashboard->web()->geometry() == dashboard->rect(); }));
    nav->resize(1300, 800);
    QVERIFY(TestEnv::waitUntil([&] { return dashboard->width() == 1300 - 265; }));
    QVERIFY(TestEnv::waitUntil([&] { return dashboard->web()->geometry() == dashboard->rect(); }));
}

void TestAfInfo::statisticsGroundIsBlackUntilThePageDraws_data()
{
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
}

void TestAfInfo::statisticsGroundIsBlackUntilThePageDraws()
{
    // the pane is a black page: what shows while the engine starts and the page loads is black too, never the look's
    // white window colour
    QFETCH(bool, dark);
    Screenshots::setTheme(dark);
    auto *pane = new AIFlow_Dashboard(api());
    nav = std::make_unique<Navigator>(pane);
    nav->resize(768, 600);
    nav->show();
    // before the engine is asked for (one turn of the event loop after the control was shown)
    QVERIFY(!pane->web()->view());
    const QImage before = pane->web()->grab().toImage();
    QCOMPARE(before.pixelColor(before.width() / 2, before.height() / 2), QColor(Qt::black));
    if (QX_Web::available()) {
        QVERIFY(TestEnv::waitUntil([&] { return pane->web()->view() != nullptr; }, 60000));
        // the page's own window, which shows until the page draws
        QWidget *window = pane->web()->view()->window();
        QVERIFY(window != pane->window());
        QCOMPARE(window->palette().color(QPalette::Window), QColor(Qt::black));
        QVERIFY(window->autoFillBackground());
    }
    // the other look keeps the black
    Screenshots::setTheme(!dark);
    QCOMPARE(pane->web()->palette().color(QPalette::Window), QColor(Qt::black));
    Screenshots::setTheme(false);
}

void TestAfInfo::statisticsScreenshots()
{
    // the workspace opened on the statistics pane, at 768 px, in both languages and looks, the moment the pane shows
    for (const char *language : {"zh", "en"}) {
        AppLocalizations::activate(QString::fromLatin1(language));
        const auto shots = Screenshots::saveLightDark(
            QStringLiteral("af_statistics_768_%1").arg(QString::fromLatin1(language)), [this]() {
                auto navigator = std::make_unique<Navigator>(new QWidget);
                navigator->resize(768, 600);
                navigator->show();
                navigator->pushDetached(new AIFlowHomepage(api(), false, QStringLiteral("AI Flow")));
                QCoreApplication::processEvents();
                return std::unique_ptr<QWidget>(std::move(navigator));
            });
        QVERIFY(!shots.light.isNull() && !shots.dark.isNull());
    }
    AppLocalizations::activate(QStringLiteral("en"));
}

void TestAfInfo::screenshots()
{
    auto *page = openPane<AIFlow_DevInfo>();
    QVERIFY(TestEnv::waitUntil([&] {
        auto *avatar = page->findChild<QX_NetworkImage *>(QStringLiteral("devAvatar"));
        return avatar && avatar->state() != QX_NetworkImage::State::Loading;
    }));
    const auto shots = Screenshots::saveLightDark(QStringLiteral("af_devinfo"), [this] {
        auto widget = std::make_unique<AIFlow_DevInfo>(api());
        widget->resize(1000, 560);
        return std::unique_ptr<QWidget>(std::move(widget));
    });
    QVERIFY(!shots.light.isNull() && !shots.dark.isNull());
    Q_UNUSED(page);
}

LUMORA_WEB_TEST_MAIN(TestAfInfo)
#include "tst_af_info.moc"
