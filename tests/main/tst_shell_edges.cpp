// Edge cases of the shell against the stand-in: the frame (and its tab bar) takes a new look at once while a page
// built before keeps its colours; a failed password sign-in shows one message and asks nothing more; push
// permission is asked once a run, also across signing out and in.
#include "app/qx_settings.h"
#include "client/credential_store.h"
#include "client/qx_api.h"
#include "common/qx_overlay.h"
#include "main/app_frame.h"
#include "main/main.h"
#include "main/restartwidget.h"
#include "main/tovik.h"
#include "main/tovik_home_page.h"
#include "main/tovik_main.h"
#include "shell/app_view.h"
#include "state/root_state.h"
#include "support/standin_fixture.h"
#include "support/test_env.h"
#include "support/ui_helpers.h"

#include <QApplication>
#include <QLabel>
#include <QRegularExpression>
#include <QToolButton>
#include <QtTest>

namespace {
QStringList g_lines;
QtMessageHandler g_previous = nullptr;
void keepLine(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    g_lines << text;
    if (g_previous)
        g_previous(type, context, text);
}
int linesWith(const QString &part)
{
    int n = 0;
    for (const QString &l : std::as_const(g_lines))
        n += l.contains(part);
    return n;
}
} // namespace

class TestShellEdges : public QObject
{
    Q_OBJECT
    std::unique_ptr<StandinFixture> fx;
    std::unique_ptr<AppView> view;

private slots:
    void initTestCase()
    {
        TestEnv::init();
        fx = std::make_unique<StandinFixture>();
        fx->pointAppAtStandin();
        qputenv("LUMORA_DEFAULT_LOCALE", "zh");
        g_previous = qInstallMessageHandler(keepLine);
    }
    void cleanupTestCase() { qInstallMessageHandler(g_previous); }
    void init()
    {
        TestEnv::clearPreferences();
        runTask(CredentialStore::remove(QStringLiteral("accessToken")));
        resetAppGlobals();
        pushInitialized = false;
        rootStore().reset();
        fx->standin().clearLog();
        g_lines.clear();
    }
    void cleanup()
    {
        for (auto *d : QX_OverlayDialog::openDialogs())
            d->dismiss();
        view.reset();
        rootStore().reset();
        AppFrame::applyTheme();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void frameChangesAtOnceOldPageKeepsItsColours()
    {
        runTask(CredentialStore::write(QStringLiteral("accessToken"), fx->signIn()));
        TovikHomePage *home = startApp(view);
        QVERIFY(home && home->pageIndex() == 1);
        auto *tabs = qobject_cast<Tovik_main *>(home->tabsPage());
        QVERIFY(tabs);
        QWidget *bar = tabs->findChild<QWidget *>(QStringLiteral("bottomNavigationBar"));
        QVERIFY(bar);
        QCOMPARE(bar->grab().toImage().pixelColor(2, 5), qx_theme::light().backgroundColor);
        Tovik_API *api = view->findChild<RestartWidget *>()->child()->client();
        // a page built in the light look, not rebuilt since
        QX_ChatSettings settings(api);
        settings.resize(600, 300);
        settings.show();
        QLabel *label = nullptr; // the row's label (the app bar follows the look on its own)
        for (QLabel *l : settings.findChildren<QLabel *>())
            if (l->text().contains(QStringLiteral("云端自动转写")))
                label = l;
        QVERIFY(label);
        const QString before = label->styleSheet();
        QVERIFY(before.contains(qx_theme::light().textColor.name()));

        rootStore().dispatch(ChangeThemeEvent());
        // the frame at once: the application's palette and the tab bar
        QCOMPARE(QApplication::palette().color(QPalette::Window), qx_theme::dark().backgroundColor);
        QCOMPARE(bar->grab().toImage().pixelColor(2, 5), qx_theme::dark().backgroundColor);
        // the tab bar's items follow at once too: the chosen one blue, the others a neutral grey that reads on the
        // dark bar (not the menu-icon colour, which is green in dark)
        for (QToolButton *item : tabs->navigationItems()) {
            const QRegularExpressionMatch m =
                QRegularExpression(QStringLiteral("color: (#[0-9a-f]{6})")).match(item->styleSheet());
            QVERIFY2(m.hasMatch(), qPrintable(item->styleSheet()));
            const QColor color(m.captured(1));
            if (item == tabs->navigationItems()[tabs->selectedIndex()]) {
                QCOMPARE(color, QColor(0xFF2196F3));
            } else {
                QVERIFY2(color.red() == color.green() && color.green() == color.blue(), qPrintable(color.name()));
                QVERIFY(color != qx_theme::dark().menuIconColor);
                QVERIFY2(color.lightness() - qx_theme::dark().backgroundColor.lightness() > 100,
                         qPrintable(color.name()));
            }
        }
        // the old page keeps its colours until it is built again
        QCOMPARE(label->styleSheet(), before);
        rootStore().dispatch(ChangeThemeEvent());
        QCOMPARE(bar->grab().toImage().pixelColor(2, 5), qx_theme::light().backgroundColor);
    }

    void failedPasswordSignInShowsOneMessage()
    {
        TovikHomePage *home = startApp(view);
        QVERIFY(home && home->pageIndex() == 0);
        fx->standin().clearLog();
        Json map = Json::object();
        map["logintype"] = "userpwd";
        map["captcha_key"] = "k";
        map["captcha_text"] = "t";
        runTask(home->onCode(QStringLiteral("demo"), QStringLiteral("wrong"), map));
        QTest::qWait(300);
        QCOMPARE(QX_OverlayDialog::openDialogs().size(), 1);
        QCOMPARE(openMessageTexts(), QStringList{QStringLiteral("登录失败用户名或密码错误")});
        QVERIFY(dialogText().contains(QStringLiteral("错误")));
        QCOMPARE(home->pageIndex(), 0);
        // the sign-in itself and nothing after it (the pane's own sign-in state polls aside)
        QCOMPARE(fx->standin().requestsTo(QStringLiteral("/login")).size(), 1);
        QVERIFY(fx->standin().requestsTo(QStringLiteral("/user")).isEmpty());
        QVERIFY(fx->standin().requestsTo(QStringLiteral("/login_page_code")).isEmpty());
    }

    void pushPermissionIsAskedOncePerRun()
    {
        runTask(CredentialStore::write(QStringLiteral("accessToken"), fx->signIn()));
        TovikHomePage *home = startApp(view);
        QVERIFY(home && home->pageIndex() == 1);
        QVERIFY(TestEnv::waitUntil([] { return linesWith(QStringLiteral("Push permission granted: ")) == 1; }));
        // out and in again
        runTask(home->logout(false));
        QVERIFY(TestEnv::waitUntil([&] { return home->pageIndex() == 0; }));
        Json map = Json::object();
        map["logintype"] = "userpwd";
        map["captcha_key"] = "k";
        map["captcha_text"] = "t";
        runTask(home->onCode(QStringLiteral("demo"), QStringLiteral("demo"), map));
        QVERIFY(TestEnv::waitUntil([&] { return home->pageIndex() == 1 && home->tabsPage(); }));
        QTest::qWait(300);
        QCOMPARE(linesWith(QStringLiteral("Push permission granted: ")), 1);
        QVERIFY(pushInitialized);
    }
};

QTEST_MAIN(TestShellEdges)
#include "tst_shell_edges.moc"
