// What a signed-in start leaves alone until it is needed: the chat and "My" tabs' pages (and the chat's lists) until
// their tab is first chosen, the web engine (its module and Qt's library) and the
// OpenGL context it shares until the first web page is shown, the MathJax engine (its module and Qt Qml) until the
// first formula, the code highlighter (its module, source-highlight and Boost.Regex) until the first code block, and
// the console dashboard's charts (their library, Qt Charts and Qt OpenGL) until the dashboard is made, and the audio
// module (FFmpeg, SoundTouch, Qt Multimedia and libpulse) until the first player is made; each still works once loaded.
#include "backends/qx_be_dashboard.h"
#include "client/credential_store.h"
#include "client/qx_api.h"
#include "common/qx_webbrowser.h"
#include "main/tovik_main.h"
#include "markdown_custom/mathjax_engine.h"
#include "markdown_custom/qx_code_wrapper.h"
#include "markdown_custom/qx_markdown_view.h"
#include "qx_widget/qx_audio_engine.h"
#include "support/ui_helpers.h"
#include "support/web_test_main.h"
#include "tone.h"

#include <QDir>
#include <QFile>
#include <QOpenGLContext>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTextEdit>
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

// The libraries a part of the application loads on first use, by the file names the loader asks for.
struct LazyPart
{
    const char *what;
    QList<const char *> libraries;
};

const QList<LazyPart> &lazyParts()
{
    static const QList<LazyPart> parts{
        {"code highlighter", {"libApp_Highlight.so", "libsource-highlight.so.4", "libboost_regex.so.1.74.0"}},
        {"dashboard charts",
         {"libApp_Charts.so", "libQt6Charts.so.6", "libQt6OpenGL.so.6", "libQt6OpenGLWidgets.so.6"}},
        {"audio",
         {"libApp_Audio.so", "libavformat.so.59", "libavcodec.so.59", "libswresample.so.4", "libSoundTouch.so.1",
          "libQt6Multimedia.so.6", "libpulse.so.0"}},
    };
    return parts;
}

// Whether every library of the part is mapped (`mapped` true) or none is (false); names the first that differs.
bool partMapped(const LazyPart &part, bool mapped, QByteArray *differs)
{
    for (const char *library : part.libraries)
        if (libraryMapped(library) != mapped) {
            *differs = QByteArray(part.what) + ": " + library + (mapped ? " not mapped" : " mapped");
            return false;
        }
    return true;
}

// The number of distinct colours in the widget's picture.
int colourCount(QWidget *widget)
{
    const QImage image = widget->grab().toImage();
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2)
            colours.insert(image.pixel(x, y));
    return int(colours.size());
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
        QByteArray differs;
        for (const LazyPart &part : lazyParts())
            QVERIFY2(partMapped(part, false, &differs), differs.constData());

        // only the recordings' tab has its page; the chat's is made (and loads its lists) when first chosen, and
        // each page then stays in its tab
        auto *tabs = qobject_cast<Tovik_main *>(home->tabsPage());
        QVERIFY(tabs);
        QVERIFY(tabs->page(0) && tabs->page(0)->isVisible());
        QVERIFY(!tabs->page(1) && !tabs->page(2));
        QVERIFY(fx.standin().requestsTo(QStringLiteral("/grouplist")).isEmpty());

        // text without formulas starts nothing
        {
            QX_MarkdownView plain;
            plain.setMarkdown(QStringLiteral("No **formula** here"));
            plain.show();
            QCoreApplication::processEvents();
            QVERIFY(!threadRunning("MathJax"));
            QVERIFY(!libraryMapped("libQt6Qml.so.6"));
        }

        QWidget *recordings = tabs->page(0);
        tabs->navigationItems()[1]->click();
        QWidget *chat = tabs->page(1);
        QVERIFY(chat && chat->inherits("Tovik_Chat"));
        QVERIFY(chat->isVisible());
        // the chat page starts the formula engine on its worker, so the first answer's formulas are typeset as they
        // come rather than shown as their source for the seconds the engine takes to start
        QVERIFY(TestEnv::waitUntil([] { return threadRunning("MathJax") && libraryMapped("libQt6Qml.so.6"); }));
        QVERIFY(!tabs->page(2));
        QVERIFY(TestEnv::waitUntil([&] { return !fx.standin().requestsTo(QStringLiteral("/grouplist")).isEmpty(); }));
        tabs->pageController()->setCurrentIndex(2); // a change of page made by the view itself
        QVERIFY(tabs->page(2) && tabs->page(2)->inherits("Tovik_MeContainer") && tabs->page(2)->isVisible());
        QCOMPARE(tabs->selectedIndex(), 2);
        tabs->_onItemTapped(0);
        QCOMPARE(tabs->page(0), recordings);
        QCOMPARE(tabs->page(1), chat);

        // a formula is typeset by the running engine
        QX_MarkdownView formula;
        formula.resize(600, 300);
        formula.setMarkdown(QStringLiteral("Energy $E=mc^2$ here"));
        formula.show();
        QVERIFY(TestEnv::waitUntil(
            [&] { return MathJaxEngine::instance().queued() == 0 && !formula.hasPendingResources(); }, 60000));
        QVERIFY(threadRunning("MathJax"));
        QVERIFY(libraryMapped("libQt6Qml.so.6"));
        QVERIFY2(partMapped(lazyParts()[0], false, &differs), differs.constData());

        // the first code block loads the highlighter, and its keywords and comments are coloured
        QX_MarkdownView code;
        code.resize(600, 200);
        code.setMarkdown(QStringLiteral("```python\nimport os  # the system\n```\n"));
        code.show();
        QCoreApplication::processEvents();
        QVERIFY2(partMapped(lazyParts()[0], true, &differs), differs.constData());
        auto *wrapper = code.findChild<CodeWrapperWidget *>();
        QVERIFY(wrapper);
        auto *edit = qobject_cast<QTextEdit *>(wrapper->codeView());
        QVERIFY(edit);
        const auto formatOf = [edit](const QString &word) {
            QTextCursor cursor(edit->document());
            cursor.setPosition(int(edit->toPlainText().indexOf(word)) + 1);
            return cursor.charFormat();
        };
        QVERIFY(formatOf(QStringLiteral("import")).foreground() != formatOf(QStringLiteral("os")).foreground());
        QVERIFY(formatOf(QStringLiteral("system")).fontItalic());
        QVERIFY2(partMapped(lazyParts()[1], false, &differs), differs.constData());

        // the console's dashboard loads its charts, which draw the summary
        Tovik_API api(fx.host());
        runTask(api.initialized());
        api.scheme = fx.scheme();
        api.host = fx.host();
        api.accessToken = fx.signIn();
        api.isBackendUser = true;
        QVERIFY(runTask(api.switchtobackend()) && runTask(api.gettoplevelodmlist()));
        api.isBackendMode = true;
        Tovik_Backend_Dashboard dashboard(&api);
        dashboard.resize(1600, 1200);
        dashboard.show();
        QSignalSpy loaded(&dashboard, &Tovik_Backend_Dashboard::summaryLoaded);
        QVERIFY(loaded.wait());
        QVERIFY2(partMapped(lazyParts()[1], true, &differs), differs.constData());
        QVERIFY(dashboard.pie() && dashboard.pie()->inherits("DashboardPie"));
        QCOMPARE(dashboard.lineCharts().size(), 3);
        for (QWidget *chart : dashboard.lineCharts())
            QVERIFY(chart->inherits("DashboardLineChart"));
        // the pie's slices and the trend's line and axes, not an empty box
        QVERIFY2(colourCount(dashboard.pie()) > 5, qPrintable(QString::number(colourCount(dashboard.pie()))));
        QVERIFY(colourCount(dashboard.lineCharts()[0]) > 3);

        // the first player starts the audio module's load (on a worker), which then reads a file
        QVERIFY2(partMapped(lazyParts()[2], false, &differs), differs.constData());
        {
            QTemporaryDir dir;
            const QString wav = TestEnv::writeFile(dir, QStringLiteral("tone.wav"), wavFile(tonePcm(8000, 1.0), 8000));
            QX_AudioEngine player;
            QVERIFY(TestEnv::waitUntil([&] { return partMapped(lazyParts()[2], true, &differs); }));
            player.setSource(wav);
            QVERIFY(TestEnv::waitUntil([&] { return player.isReady() && player.duration() == 1000; }));
        }

        // the first web page loads the engine, once the control has drawn the page's ground
        QX_Web web(QStringLiteral("data:text/html,<p>hello</p>"));
        web.show();
        QVERIFY(TestEnv::waitUntil([&] { return !QX_Web::available() || web.view() != nullptr; }));
        QCOMPARE(QX_Web::available(), webEngineMapped());
        QCOMPARE(QX_Web::available(), web.view() != nullptr);
    }
};

LUMORA_WEB_TEST_MAIN(TestStartupLazy)

#include "tst_startup_lazy.moc"
