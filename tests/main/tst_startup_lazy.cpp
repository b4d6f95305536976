// What a signed-in start leaves alone until it is needed: the web engine (its module and Qt's library) and the
// OpenGL context it shares until the first web page is shown, and the MathJax engine (its module and Qt Qml) until the
// first formula.
#include "common/qx_webbrowser.h"
#include "client/credential_store.h"
#include "markdown_custom/mathjax_engine.h"
#include "markdown_custom/qx_markdown_view.h"
#include "support/ui_helpers.h"
#include "support/web_test_main.h"

#include <QDir>
#include <QFile>
#include <QOpenGLContext>
#include <QtTest>

namespace {
// Whether a thread of this process carries the name (QThread names the system thread after its object name).
bool threadRunning(const QByteArray &name)
{
    const QStringList tasks = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &task : tasks) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == name)
            return true;
    }
    return false;
}
} // namespace

class TestStartupLazy : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { TestEnv::init(); }

    void signedInStartLoadsNoEngine()
    {
        StandinFixture fx;
        fx.pointAppAtStandin();
        QVERIFY(runTask(CredentialStore::write(QStringLiteral("accessToken"), fx.signIn())));
        std::unique_ptr<AppView> view;
        TovikHomePage *home = startApp(view);
        QVERIFY(home);
        QCOMPARE(home->pageIndex(), 1);
        QVERIFY(home->tabsPage() && home->tabsPage()->isVisible());
        // the tabs' first requests answered and painted
        QTest::qWait(500);
        QVERIFY(!webEngineMapped());
        QVERIFY(!libraryMapped("libApp_WebEngine.so"));
        QVERIFY(!QOpenGLContext::globalShareContext());
        QVERIFY(!threadRunning("MathJax"));

        // text without formulas starts nothing; the first formula starts MathJax and is typeset
        QX_MarkdownView plain;
        plain.setMarkdown(QStringLiteral("No **formula** here"));
        plain.show();
        QCoreApplication::processEvents();
        QVERIFY(!threadRunning("MathJax"));
        QVERIFY(!libraryMapped("libQt6Qml.so.6"));
        QX_MarkdownView formula;
        formula.resize(600, 300);
        formula.setMarkdown(QStringLiteral("Energy $E=mc^2$ here"));
        formula.show();
        QVERIFY(TestEnv::waitUntil(
            [&] { return MathJaxEngine::instance().queued() == 0 && !formula.hasPendingResources(); }, 60000));
        QVERIFY(threadRunning("MathJax"));
        QVERIFY(libraryMapped("libQt6Qml.so.6"));

        // the first web page loads the engine
        QX_Web web(QStringLiteral("data:text/html,<p>hello</p>"));
        web.show();
        QCOMPARE(QX_Web::available(), webEngineMapped());
        QCOMPARE(QX_Web::available(), web.view() != nullptr);
    }
};

LUMORA_WEB_TEST_MAIN(TestStartupLazy)

#include "tst_startup_lazy.moc"
