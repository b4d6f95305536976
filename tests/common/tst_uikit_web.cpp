// The web page control: the permission and error dialogs, and (where the engine is built) a page that loads and is
// refused pop-up windows.
#include "app/qx_webbrowser.h"
#include "support/test_env.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#ifdef LUMORA_WITH_WEBENGINE
#include <QWebEnginePage>
#include <QWebEngineView>
#endif

namespace {
QDialog *visibleDialog(const QString &name)
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *d = qobject_cast<QDialog *>(w); d && d->isVisible() && d->objectName() == name)
            return d;
    return nullptr;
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
        auto task = askWebPermission("MediaAudioCapture", QUrl("https://user:pw@maps.example.org:8443/map.html?access_token=t"));
        QDialog *dialog = visibleDialog("webPermissionDialog");
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), QString("WebView permission requested"));
        QCOMPARE(dialog->findChild<QLabel *>("permissionText")->text(),
                 QString("WebView has requested permission 'MediaAudioCapture'"));
        // the origin is named, without credentials, path or query
        QCOMPARE(dialog->findChild<QLabel *>("permissionOrigin")->text(), QString("https://maps.example.org:8443"));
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

    void pageLoadsAndRefusesPopups()
    {
        QX_Web web("data:text/html,<html><body style='background:transparent'>hello</body></html>");
        web.resize(400, 300);
        web.show();
        if (!QX_Web::available()) {
            QVERIFY(web.view() == nullptr); // stays empty and asks nothing
            return;
        }
#ifdef LUMORA_WITH_WEBENGINE
        QList<bool> states;
        connect(&web, &QX_Web::loadingChanged, this, [&](bool loading) { states << loading; });
        QVERIFY(TestEnv::waitUntil([&] { return states.size() >= 2 && !states.last(); }, 60000));
        QCOMPARE(states.first(), true);
        auto *view = qobject_cast<QWebEngineView *>(web.view());
        QVERIFY(view);
        std::optional<bool> refused;
        view->page()->runJavaScript("window.open('about:blank') === null",
                                    [&](const QVariant &v) { refused = v.toBool(); });
        QVERIFY(TestEnv::waitUntil([&] { return refused.has_value(); }, 30000));
        QVERIFY(*refused);
        QVERIFY(visibleDialog("webErrorDialog") == nullptr);
        // an address that cannot be loaded is reported in the error dialog
        QX_Web bad("no address here");
        bad.show();
        QVERIFY(TestEnv::waitUntil([&] { return bad.findChild<QDialog *>("webErrorDialog") != nullptr; }));
        QVERIFY(!bad.loading());
#endif
    }
};

int main(int argc, char **argv)
{
    // the web engine's sandbox cannot run as root in CI
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    qputenv("QT_QUICK_BACKEND", "software");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    TestUikitWeb test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_uikit_web.moc"
