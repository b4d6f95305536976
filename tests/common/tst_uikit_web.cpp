// The web page control: the permission and error dialogs, the navigation guard's decisions, and (where the engine
// is built) the engine loaded by the first page shown, a page that loads and is refused pop-up windows, and a page
// limited to its origin that stays there.
#include "common/qx_webbrowser.h"
#include "support/standin_fixture.h"
#include "support/test_env.h"
#include "support/web_test_main.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

namespace {
QDialog *visibleDialog(const QString &name)
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *d = qobject_cast<QDialog *>(w); d && d->isVisible() && d->objectName() == name)
            return d;
    return nullptr;
}

// The addresses the desktop was asked to open, by scheme (QDesktopServices' URL handlers).
class DesktopOpener : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl &url) { opened << url; }
};

QByteArray page(const QByteArray &title, const QByteArray &script = {})
{
    return "<!DOCTYPE html><html><head><meta charset='utf-8'><title>" + title + "</title></head><body>" + title +
           "<script>" + script + "</script></body></html>";
}
} // namespace

class TestUikitWeb : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { TestEnv::init(); }

    void permissionDialog_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("decision");
        QTest::newRow("allow") << "allowButton" << int(WebPermissionDecision::allow);
        QTest::newRow("deny") << "denyButton" << int(WebPermissionDecision::deny);
        QTest::newRow("dismissed") << "" << int(WebPermissionDecision::none);
    }
    void permissionDialog()
    {
        QFETCH(QString, button);
        QFETCH(int, decision);
        auto task = askWebPermission("MediaAudioCapture",
                                     QUrl("https://user:pw@maps.example.org:8443/map.html?access_token=t"));
        QDialog *dialog = visibleDialog("webPermissionDialog");
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), QString("WebView permission requested"));
        QCOMPARE(dialog->findChild<QLabel *>("permissionText")->text(),
                 QString("WebView has requested permission 'MediaAudioCapture'"));
        // the origin is named, without credentials, path or query
        QCOMPARE(dialog->findChild<QLabel *>("permissionOrigin")->text(), QString("https://maps.example.org:8443"));
        // "Deny" then "Allow", whatever the platform's own order of buttons
        auto *deny = dialog->findChild<QPushButton *>("denyButton");
        auto *allow = dialog->findChild<QPushButton *>("allowButton");
        QVERIFY(deny->mapTo(dialog, QPoint(0, 0)).x() < allow->mapTo(dialog, QPoint(0, 0)).x());
        if (button.isEmpty())
            dialog->reject();
        else
            dialog->findChild<QPushButton *>(button)->click();
        QCOMPARE(int(runTask(std::move(task))), decision);
    }

    void errorDialog()
    {
        QWidget over;
        showWebPlatformError(&over, "42", "no view");
        QDialog *dialog = over.findChild<QDialog *>("webErrorDialog");
        QVERIFY(dialog && dialog->isVisible());
        QStringList lines;
        for (auto *l : dialog->findChildren<QLabel *>())
            lines << l->text();
        QCOMPARE(lines, (QStringList{"Error", "Code: 42", "Message: no view"}));
        QPushButton *next = dialog->findChild<QPushButton *>();
        QCOMPARE(next->text(), QString("Continue"));
        QPointer<QDialog> guard(dialog);
        next->click();
        QVERIFY(TestEnv::waitUntil([&] { return guard.isNull(); }));
    }

    void navigationDecision_data()
    {
        QTest::addColumn<QString>("allowed");
        QTest::addColumn<QString>("target");
        QTest::addColumn<WebNavigation>("decision");
        const QString site = "https://maps.example.org/map.html?access_token=t&devid=7";
        QTest::newRow("unlimited") << ""
                                   << "https://elsewhere.example.com/" << WebNavigation::load;
        QTest::newRow("unlimited file") << ""
                                        << "file:///etc/passwd" << WebNavigation::load;
        QTest::newRow("same origin, other path")
            << site << "https://maps.example.org/track?id=1#x" << WebNavigation::load;
        QTest::newRow("default port spelled out") << site << "https://maps.example.org:443/" << WebNavigation::load;
        QTest::newRow("host in capitals") << site << "HTTPS://MAPS.Example.ORG/a" << WebNavigation::load;
        QTest::newRow("own blob") << site << "blob:https://maps.example.org/5c1f" << WebNavigation::load;
        QTest::newRow("other host") << site << "https://evil.example.net/" << WebNavigation::openExternally;
        QTest::newRow("other port") << site << "https://maps.example.org:8443/" << WebNavigation::openExternally;
        QTest::newRow("other scheme, same host") << site << "http://maps.example.org/" << WebNavigation::openExternally;
        QTest::newRow("suffix of the host")
            << site << "https://maps.example.org.evil.net/" << WebNavigation::openExternally;
        QTest::newRow("host as user name")
            << site << "https://maps.example.org@evil.net/" << WebNavigation::openExternally;
        QTest::newRow("parent domain") << site << "https://example.org/" << WebNavigation::openExternally;
        QTest::newRow("javascript") << site << "javascript:alert(1)" << WebNavigation::drop;
        QTest::newRow("file") << site << "file:///etc/passwd" << WebNavigation::drop;
        QTest::newRow("data") << site << "data:text/html,<p>x</p>" << WebNavigation::drop;
        QTest::newRow("custom scheme") << site << "lumora-test://maps.example.org/" << WebNavigation::drop;
        QTest::newRow("ftp") << site << "ftp://maps.example.org/" << WebNavigation::drop;
        QTest::newRow("blob of another origin") << site << "blob:https://evil.example.net/5c1f" << WebNavigation::drop;
        QTest::newRow("about") << site << "about:blank" << WebNavigation::drop;
        QTest::newRow("limited to a hostless address") << "data:text/html,x"
                                                       << "data:text/html,x" << WebNavigation::drop;
        QTest::newRow("http page, default port") << "http://127.0.0.1/"
                                                 << "http://127.0.0.1:80/p" << WebNavigation::load;
    }
    void navigationDecision()
    {
        QFETCH(QString, allowed);
        QFETCH(QString, target);
        QFETCH(WebNavigation, decision);
        QCOMPARE(int(webNavigationDecision(QUrl(target), QUrl(allowed))), int(decision));
    }

    void pageLoadsAndRefusesPopups()
    {
        QX_Web web("data:text/html,<html><head><script>document.title = window.open('about:blank') === null ? "
                   "'refused' : 'opened';</script></head><body style='background:transparent'>hello</body></html>");
        web.resize(400, 300);
        // a control that was made but never shown loads no engine
        QVERIFY(!webEngineMapped());
        QVERIFY(web.view() == nullptr);
        web.show();
        if (!QX_Web::available()) {
            QVERIFY(web.view() == nullptr); // stays empty and asks nothing
            QVERIFY(!webEngineMapped());
            return;
        }
        QVERIFY(webEngineMapped());
        QList<bool> states;
        connect(&web, &QX_Web::loadingChanged, this, [&](bool loading) { states << loading; });
        QVERIFY(TestEnv::waitUntil([&] { return states.size() >= 2 && !states.last(); }, 60000));
        QCOMPARE(states.first(), true);
        QWidget *view = web.view();
        QVERIFY(view);
        QVERIFY(TestEnv::waitUntil([&] { return !view->property("title").toString().startsWith("data:"); }, 30000));
        QCOMPARE(view->property("title").toString(), QString("refused"));
        QVERIFY(visibleDialog("webErrorDialog") == nullptr);
        // an address that cannot be loaded is reported in the error dialog
        QX_Web bad("no address here");
        bad.show();
        QVERIFY(TestEnv::waitUntil([&] { return bad.findChild<QDialog *>("webErrorDialog") != nullptr; }));
        QVERIFY(!bad.loading());
    }

    // Leaving the screen while the page still loads: the view goes with the control, and the end of the set-up
    // finds nothing to draw.
    void leavingWhileThePageLoads()
    {
        if (!QX_Web::available())
            QSKIP("this build has no web engine");
        StandinFixture server(false);
        server->route("GET", "/slow.html", [](const HttpRequest &, Responder r) {
            QTimer::singleShot(1500, [r]() { r->send(200, "text/html; charset=utf-8", page("slow")); });
        });
        auto *web = new QX_Web("http://" + server.host() + "/slow.html");
        web->resize(400, 300);
        web->show();
        QVERIFY(TestEnv::waitUntil([&] { return web->loading(); }, 30000));
        QPointer<QWidget> view = web->view();
        QVERIFY(view);
        delete web;
        QVERIFY(view.isNull());
        QTest::qWait(2500); // the page's answer arrives after the control is gone
        QVERIFY(visibleDialog("webErrorDialog") == nullptr);
    }

    // The page draws in a window of its own, embedded where the control is: the window that shows the control does
    // not take over the page's way of drawing (through OpenGL textures), which it would keep after the page is gone.
    // The page's window follows the control and goes with it.
    void thePageHasAWindowOfItsOwn()
    {
        if (!QX_Web::available())
            QSKIP("this build has no web engine");
        QWidget window;
        window.resize(500, 400);
        auto *column = new QVBoxLayout(&window);
        column->setContentsMargins(0, 0, 0, 0);
        auto *web = new QX_Web("data:text/html,<p>statistics</p>", &window);
        column->addWidget(web);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(TestEnv::waitUntil([&] { return web->view() && !web->loading(); }, 60000));
        QPointer<QWidget> pageWindow = web->view()->window();
        QVERIFY(pageWindow != &window);
        QVERIFY(pageWindow->windowHandle());
        QCOMPARE(pageWindow->windowHandle()->parent(), window.windowHandle());
        const bool followed = TestEnv::waitUntil([&] { return pageWindow->size() == web->size(); });
        QVERIFY2(followed, qPrintable(QStringLiteral("page window %1x%2 visible %3, control %4x%5")
                                          .arg(pageWindow->width())
                                          .arg(pageWindow->height())
                                          .arg(pageWindow->isVisible())
                                          .arg(web->width())
                                          .arg(web->height())));
        QVERIFY(pageWindow->isVisible());
        window.resize(640, 480);
        QVERIFY(TestEnv::waitUntil([&] { return pageWindow->size() == web->size(); }));
        delete web;
        QVERIFY(pageWindow.isNull());
    }

    // A page limited to its origin: a link to another origin is refused and opened in the system browser, an
    // address of another scheme is dropped, and an address of its own origin loads.
    void pageStaysOnItsOrigin()
    {
        if (!QX_Web::available())
            QSKIP("this build has no web engine");
        StandinFixture own(false), other(false);
        const QString ownBase = "http://" + own.host();
        const QString otherPage = "http://" + other.host() + "/elsewhere.html";
        // one navigation after the other, each a little after the last was refused
        const QByteArray script = "setTimeout(function() { location.href = '" + otherPage.toUtf8() +
                                  "'; }, 50);"
                                  "setTimeout(function() { location.href = 'lumora-test://" +
                                  own.host().toUtf8() +
                                  "/x'; }, 400);"
                                  "setTimeout(function() { location.href = '/done.html'; }, 800);";
        own->route("GET", "/start.html", [script](const HttpRequest &, Responder r) {
            r->send(200, "text/html; charset=utf-8", page("start", script));
        });
        own->route("GET", "/done.html",
                   [](const HttpRequest &, Responder r) { r->send(200, "text/html; charset=utf-8", page("done")); });
        other->route("GET", "/elsewhere.html",
                     [](const HttpRequest &, Responder r) { r->send(200, "text/html; charset=utf-8", page("other")); });
        DesktopOpener opener;
        for (const char *scheme : {"http", "https", "lumora-test"})
            QDesktopServices::setUrlHandler(scheme, &opener, "open");
        const auto unset = qScopeGuard([] {
            for (const char *scheme : {"http", "https", "lumora-test"})
                QDesktopServices::unsetUrlHandler(scheme);
        });

        QX_Web web(ownBase + "/start.html");
        web.setAllowedOrigin(QUrl(web.url));
        QList<QPair<QUrl, WebNavigation>> refused;
        connect(&web, &QX_Web::navigationRefused, this, [&](const QUrl &url, WebNavigation decision) {
            refused.append({url, decision});
        });
        web.resize(400, 300);
        web.show();
        QVERIFY(TestEnv::waitUntil([&] { return web.view() && web.view()->property("title").toString() == "done"; },
                                   60000));
        QCOMPARE(web.view()->property("url").toUrl(), QUrl(ownBase + "/done.html"));
        // the other origin is refused and handed to the system browser; the other scheme goes nowhere (the guard
        // drops it, if the engine asks at all)
        QVERIFY(!refused.isEmpty());
        QCOMPARE(refused[0].first, QUrl(otherPage));
        QCOMPARE(int(refused[0].second), int(WebNavigation::openExternally));
        for (qsizetype i = 1; i < refused.size(); ++i)
            QCOMPARE(int(refused[i].second), int(WebNavigation::drop));
        // the other origin went to the system browser and nowhere else; the page never fetched it
        QCOMPARE(opener.opened, QList<QUrl>{QUrl(otherPage)});
        QVERIFY(other->requestsTo("/elsewhere.html").isEmpty());
    }
};

LUMORA_WEB_TEST_MAIN(TestUikitWeb)

#include "tst_uikit_web.moc"
