// The pages that are not built yet open from where the app opens them: the workspace panes from the workspace
// home, the console pages from the console frame, the designer from the flow manager (it closes with true), the
// summary tab from the recording-pen page once shown; each with its app bar and title.
#include "AI-FLOW/af_bots.h"
#include "AI-FLOW/af_flow.h"
#include "AI-FLOW/af_flow_design.h"
#include "AI-FLOW/af_main.h"
#include "app/qx_kvd_audio.h"
#include "app/qx_kvd_summary.h"
#include "backends/qx_backends.h"
#include "backends/qx_be_odm_detail.h"
#include "common/qx_app_bar.h"
#include "common/qx_placeholder_page.h"
#include "shell/app_localizations.h"
#include "shell/navigator.h"
#include "support/client_fixture.h"
#include "support/screenshots.h"
#include "support/test_env.h"
#include "support/ui_helpers.h"
#include "support/web_test_main.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabBar>
#include <QToolButton>
#include <QtTest>

namespace {

// The pages opened from pages whose openers need data (a tapped record, a card, a route's arguments).
struct DirectPage
{
    const char *name;
    std::function<QWidget *(Tovik_API *)> make;
    QString title;
    bool stub = true; // shows the "not yet built" note
};

TreeNodePtr recordLeaf()
{
    auto day = std::make_shared<TreeNodeData>(QStringLiteral("2025-01-01"), 1, 1);
    auto leaf = std::make_shared<TreeNodeData>(QStringLiteral("09:30:00 | 00:00:05"), 2, 2);
    day->addChild(leaf);
    leaf->record().devType = QStringLiteral("SPOTTING");
    static QList<TreeNodePtr> keep; // the leaf's parent stays as long as the tree would keep it
    keep << day;
    return leaf;
}

const QList<DirectPage> &directPages()
{
    static const QList<DirectPage> pages{
        {"AIFlowDesignHomepage",
         [](Tovik_API *api) { return new AIFlowDesignHomepage(api, false, FlowDesignerArgs{}); }, "AI Flow", false},
    };
    return pages;
}

} // namespace

class TestStubPages : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        TestEnv::init();
        AppLocalizations::activate(QStringLiteral("en"));
        client = std::make_unique<ClientFixture>();
    }
    void cleanup()
    {
        nav.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    void cleanupTestCase() { client.reset(); }

    void workspacePanes_data();
    void workspacePanes();
    void workspaceHeadingAndDividersAreInert();
    void consolePages_data();
    void consolePages();
    void flowManagerOpensTheDesigner();
    void recordingPenMakesTheSummaryTabWhenShown();
    void pagesOpenedWithTheirInputs_data();
    void pagesOpenedWithTheirInputs();
    void screenshots();

private:
    Tovik_API *api() { return client->api.get(); }
    // A navigator whose home is a blank page, with `page` pushed above it.
    template <typename Page> Page *open(Page *page)
    {
        nav = std::make_unique<Navigator>(new QWidget);
        nav->resize(1100, 760);
        nav->show();
        nav->pushDetached(page);
        [&] { QVERIFY(TestEnv::waitUntil([&] { return nav->top() == page; })); }();
        return page;
    }
    static QPushButton *button(QWidget *in, const QString &name, const QString &text)
    {
        for (QPushButton *b : in->findChildren<QPushButton *>(name))
            if (b->text() == text && b->isVisible())
                return b;
        return nullptr;
    }
    // The page's own app bar: the first one under it.
    static QX_AppBar *appBar(QWidget *page) { return page ? page->findChild<QX_AppBar *>() : nullptr; }
    static bool showsNote(QWidget *page)
    {
        for (QLabel *note : page->findChildren<QLabel *>(QStringLiteral("stubNote")))
            if (note->isVisible())
                return true;
        return false;
    }

    std::unique_ptr<ClientFixture> client;
    std::unique_ptr<Navigator> nav;
};

void TestStubPages::workspacePanes_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("pane");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("botType");
    QTest::newRow("plugins") << "API Plugin"
                             << "AIFlow_Pluginmanager"
                             << "" // built: no stub note
                             << "";
    QTest::newRow("flows") << "FLOW Management"
                           << "AIFlow_Flowmanager"
                           << ""
                           << "";
}

void TestStubPages::workspacePanes()
{
    QFETCH(QString, entry);
    QFETCH(QString, pane);
    QFETCH(QString, title);
    QFETCH(QString, botType);
    auto *home = open(new AIFlowHomepage(api(), false, QStringLiteral("AI Flow")));
    // the statistics pane shows first
    QCOMPARE(home->pane()->metaObject()->className(), "AIFlow_Dashboard");
    QPushButton *row = button(home, QStringLiteral("menuEntry"), entry);
    QVERIFY(row);
    QWidget *before = home->pane();
    const bool chosenAlready = home->selectedIndex() == 0 && entry == QLatin1String("Information Statistics");
    row->click();
    QWidget *shown = home->pane();
    // a fresh pane for every other choice; the chosen row keeps its pane
    QVERIFY(chosenAlready ? shown == before : shown != before);
    QCOMPARE(QString::fromLatin1(shown->metaObject()->className()), pane);
    QVERIFY(shown->isVisible());
    if (title.isEmpty()) {
        QVERIFY(!showsNote(shown));
        return;
    }
    QVERIFY(showsNote(shown));
    QVERIFY(appBar(shown));
    QCOMPARE(appBar(shown)->title(), title);
    if (auto *bots = qobject_cast<AIFlow_Botsmanager *>(shown))
        QCOMPARE(bots->type(), botType);
}

void TestStubPages::workspaceHeadingAndDividersAreInert()
{
    auto *home = open(new AIFlowHomepage(api(), false, QStringLiteral("AI Flow")));
    QCOMPARE(home->findChildren<QPushButton *>(QStringLiteral("menuEntry")).size(), 8);
    QCOMPARE(home->findChildren<QWidget *>(QStringLiteral("menuDivider")).size(), 3);
    QPushButton *heading = home->findChild<QPushButton *>(QStringLiteral("menuHeading"));
    QVERIFY(heading);
    QCOMPARE(heading->text(), QStringLiteral("Personal Space"));
    QWidget *pane = home->pane();
    QTest::mouseClick(heading, Qt::LeftButton);
    QCOMPARE(home->pane(), pane);
    QCOMPARE(home->selectedIndex(), 0);
}

void TestStubPages::consolePages_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("title");
    QTest::newRow("home") << "Home"
                          << "Tovik_Backend_Dashboard"
                          << ""; // built: no stub note
    QTest::newRow("users") << "User Management"
                           << "Tovik_Backend_Users"
                           << ""; // built
    QTest::newRow("devices") << "Device Management"
                             << "Tovik_Backend_Devices"
                             << ""; // built
    QTest::newRow("employees") << "Employee Account Management"
                               << "Tovik_Backend_Employee"
                               << ""; // built
    QTest::newRow("products") << "Product Management"
                              << "Tovik_Backend_Products"
                              << ""; // built
    QTest::newRow("orders") << "Order Management"
                            << "Tovik_Backend_Orders"
                            << ""; // built
    QTest::newRow("commission") << "Subordinate Commission Management"
                                << "QWidget"
                                << "";
    QTest::newRow("dealers") << "Dealer Management"
                             << "Tovik_ODMManager"
                             << ""; // built: no stub note
    QTest::newRow("settings") << "System Settings"
                              << "Tovik_Backend_Setup"
                              << ""; // built
}

void TestStubPages::consolePages()
{
    QFETCH(QString, entry);
    QFETCH(QString, page);
    QFETCH(QString, title);
    api()->isBackendUser = true; // the console is opened only for a back-office user
    auto *console = open(new Tovik_BackendAdmin(api(), QStringLiteral("Background Management")));
    QCOMPARE(appBar(console)->title(), QStringLiteral("Background Management"));
    // nothing is chosen at first
    QCOMPARE(console->pane()->objectName(), QStringLiteral("emptyPane"));
    QCOMPARE(console->findChildren<QPushButton *>(QStringLiteral("menuEntry")).size(), 9);
    QCOMPARE(console->findChildren<QWidget *>(QStringLiteral("menuDivider")).size(), 4);
    QPushButton *row = button(console, QStringLiteral("menuEntry"), entry);
    QVERIFY(row);
    row->click();
    QWidget *shown = console->pane();
    QVERIFY(shown);
    QCOMPARE(QString::fromLatin1(shown->metaObject()->className()), page);
    QVERIFY(shown->isVisible());
    if (title.isEmpty()) {
        // an entry without a page shows an empty pane; a built page no stub note
        if (page == QLatin1String("QWidget"))
            QVERIFY(!appBar(shown));
        QVERIFY(!showsNote(shown));
        return;
    }
    QVERIFY(showsNote(shown));
    QCOMPARE(appBar(shown)->title(), title);
}

void TestStubPages::flowManagerOpensTheDesigner()
{
    auto *home = open(new AIFlowHomepage(api(), false, QStringLiteral("AI Flow")));
    button(home, QStringLiteral("menuEntry"), QStringLiteral("FLOW Management"))->click();
    auto *flows = qobject_cast<AIFlow_Flowmanager *>(home->pane());
    QVERIFY(flows);
    QVERIFY(TestEnv::waitUntil([&] { return !flows->isBusy(); }));
    button(flows, QStringLiteral("addFlow"), QStringLiteral("Add FLOW"))->click();
    QVERIFY(waitDialog());
    answerDialog(1); // the proposed name
    AIFlowDesignHomepage *designer = nullptr;
    QVERIFY(TestEnv::waitUntil([&] { return (designer = qobject_cast<AIFlowDesignHomepage *>(nav->top())); }));
    QVERIFY(designer->editable());
    QVERIFY(designer->args().isnew);
    QCOMPARE(designer->args().name, QStringLiteral("FLOW"));
    QCOMPARE(appBar(designer)->title(), QStringLiteral("AI Flow"));

    QSignalSpy popped(nav.get(), &Navigator::popped);
    // a new flow is a change: leaving asks, and Yes saves it and closes with true
    QVERIFY(TestEnv::waitUntil([&] { return designer->isReady(); }));
    appBar(designer)->backButton()->click();
    QVERIFY(waitDialog());
    answerDialog(1);
    QVERIFY(TestEnv::waitUntil([&] { return nav->top() == home; }));
    QCOMPARE(popped.size(), 1);
    QCOMPARE(popped[0][1].toBool(), true); // the designer closes with true: the list reloads
    QVERIFY(TestEnv::waitUntil([&] { return flows->reloads() == 1; }));
}

void TestStubPages::recordingPenMakesTheSummaryTabWhenShown()
{
    TreeNodePtr leaf = recordLeaf();
    leaf->record().devType = QStringLiteral("KVD");
    leaf->record().titleText = QStringLiteral("Weekly meeting");
    auto *page = open(new Tovik_KVD_AudioPlayer(api(), QStringLiteral("APP"), leaf));
    QCOMPARE(page->node, leaf); // the tree's own leaf, not a copy
    QCOMPARE(page->titleLine(), QStringLiteral("Weekly meeting"));
    QCOMPARE(page->tabs()->tabText(0), QStringLiteral("Audio Transcription"));
    QCOMPARE(page->tabs()->tabText(1), QStringLiteral("Document Summary"));
    QVERIFY(!page->summary());
    QVERIFY(page->findChildren<Tovik_KVD_Summary *>().isEmpty());

    page->tabs()->setCurrentIndex(1);
    QPointer<Tovik_KVD_Summary> summary = page->summary();
    QVERIFY(summary);
    QVERIFY(page->isAncestorOf(summary));
    QVERIFY(summary->isVisible());
    QVERIFY(!summary->summarizing());
    // the tab is made once and kept across tab changes
    page->tabs()->setCurrentIndex(0);
    QVERIFY(!summary->isVisible());
    page->tabs()->setCurrentIndex(1);
    QCOMPARE(page->summary(), summary.data());
    QCOMPARE(page->findChildren<Tovik_KVD_Summary *>().size(), 1);
}

void TestStubPages::pagesOpenedWithTheirInputs_data()
{
    QTest::addColumn<int>("which");
    for (int i = 0; i < directPages().size(); ++i)
        QTest::newRow(directPages()[i].name) << i;
}

void TestStubPages::pagesOpenedWithTheirInputs()
{
    QFETCH(int, which);
    const DirectPage &entry = directPages()[which];
    QWidget *page = open(entry.make(api()));
    QCOMPARE(page->metaObject()->className(), entry.name);
    QCOMPARE(page->objectName(), QString::fromLatin1(entry.name));
    QCOMPARE(showsNote(page), entry.stub);
    QX_AppBar *bar = appBar(page);
    QVERIFY(bar);
    QCOMPARE(bar->title(), entry.title);
}

void TestStubPages::screenshots()
{
    const auto shots = Screenshots::saveLightDark(QStringLiteral("stub_workspace"), [this]() {
        auto *home = open(new AIFlowHomepage(api(), false, QStringLiteral("AI Flow")));
        button(home, QStringLiteral("menuEntry"), QStringLiteral("FLOW Management"))->click();
        QCoreApplication::processEvents();
        return std::unique_ptr<QWidget>(nav.release());
    });
    QVERIFY(!shots.light.isNull() && !shots.dark.isNull());
    // the page follows the look
    QVERIFY(qGray(shots.light.pixel(shots.light.width() - 20, shots.light.height() - 20)) > 128);
    QVERIFY(qGray(shots.dark.pixel(shots.dark.width() - 20, shots.dark.height() - 20)) < 128);
}

// (the workspace opens on the monitoring web page)
LUMORA_WEB_TEST_MAIN(TestStubPages)
#include "tst_stub_pages.moc"
