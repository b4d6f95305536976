// Every page that loads a list says so when the load fails, and a retry brings the list: one table over the pages of
// the recordings, the workspace and the console, each against the stand-in's failure modes (a body that is not JSON,
// status 500, JSON nested too deep to read) on the route it loads from, plus a list with a null before every row
// (the rows show, or the failure does: never a silent empty page).
#include "AI-FLOW/af_bots.h"
#include "AI-FLOW/af_flow.h"
#include "AI-FLOW/af_flow_design.h"
#include "AI-FLOW/af_main.h"
#include "AI-FLOW/af_plugins.h"
#include "AI-FLOW/af_qa.h"
#include "AI-FLOW/af_workspace_page.h"
#include "app/qx_devices.h"
#include "app/qx_kvd_audio.h"
#include "app/qx_kvd_summary.h"
#include "app/qx_select_flow.h"
#include "app/qx_server_files.h"
#include "app/recording_tree.h"
#include "backends/qx_be_devices.h"
#include "backends/qx_be_employee.h"
#include "backends/qx_be_odm_card.h"
#include "backends/qx_be_odmmanager.h"
#include "common/qx_be_table.h"
#include "common/qx_load_failure.h"
#include "qx_widget/qx_treeview.h"
#include "shell/app_localizations.h"
#include "shell/navigator.h"
#include "state/root_state.h"
#include "support/client_fixture.h"
#include "support/screenshots.h"
#include "support/test_env.h"
#include "support/ui_helpers.h"
#include "support/web_test_main.h"

#include <QLabel>
#include <QPushButton>
#include <QtTest>
#include <functional>

namespace {

// Used in two places that have to agree: prepare() seeds a summary under this path plus "|flow1",
// and the summaries case gives its leaf the same path as serverFile.
const QString kSummaryPath = QStringLiteral("APP/rec/failures.mp3");

// A page under test: how to make it, the route it loads its list from (and how many requests to it the first load
// makes), whether it is a console page, and how many rows of content it shows.
struct PageCase
{
    // Given as it stands to failNext() and requestsTo(), so it is the path alone, without host or
    // query.
    QString route;
    // Passed to failNext() as its count. It has to match the first load: with too few, part of
    // that load would be answered normally; with too many, a failure would be left over for the
    // retry.
    int requests = 1;
    // Chooses which access token and which isBackendMode value prepare() puts into the client.
    bool console = false;
    // Called by open(), after prepare() has run, so it may still change the client's cached data
    // before the page exists.
    std::function<QWidget *(Tovik_API *)> make;
    // Zero means no content yet: settled() waits for more than zero, and the retry test demands
    // zero while the failure line shows. The static_casts inside hold because the widget comes
    // from make() of the same entry.
    std::function<int(QWidget *)> shown;
};

// The visible failure line in the page, or null.
QX_LoadFailure *visibleFailure(QWidget *page)
{
    // The search goes through all descendants. isVisible() is also false when an ancestor is
    // hidden, so a failure line in a hidden pane, or in a page not shown yet, does not count.
    for (QX_LoadFailure *f : page->findChildren<QX_LoadFailure *>())
        if (f->isVisible())
            return f;
    return nullptr;
}

// Counts widgets that are shown together with all their ancestors, so the result is 0 until the
// window is shown. A widget scrolled out of sight still counts.
template <typename W> int visibleCount(const QList<W *> &widgets)
{
    int n = 0;
    for (W *w : widgets)
        n += w->isVisible() ? 1 : 0;
    return n;
}

// Finds widgets by object name, at any depth below the page, for pages whose rows are not reached
// through an accessor. Renaming such an object makes the count 0, and the case then fails as if
// nothing had loaded.
int visibleNamed(QWidget *page, const char *name)
{
    int n = 0;
    for (QWidget *w : page->findChildren<QWidget *>(QString::fromLatin1(name)))
        n += w->isVisible() ? 1 : 0;
    return n;
}

// Built on the first call and shared by every test after that. QMap sorts its keys, so test rows
// come in alphabetical order of page, not in the order written here. Look up only names that are
// in the table: operator[] on an unknown one would insert an entry with empty functions.
QMap<QString, PageCase> &cases()
{
    static QMap<QString, PageCase> table;
    if (!table.isEmpty())
        return table;
    table["own bots"] = {QStringLiteral("/botlist"), 1, false,
                         [](Tovik_API *api) { return new AIFlow_Botsmanager(api, QString()); },
                         [](QWidget *p) { return visibleCount(static_cast<AIFlow_Botsmanager *>(p)->cards()); }};
    // Two requests go to the same route in the first load, so failNext("/botlist", mode, 2) fails
    // both and no cards come from the second one.
    table["public bots"] = {QStringLiteral("/botlist"), 2, false,
                            [](Tovik_API *api) { return new AIFlow_Botsmanager(api, QStringLiteral("SHARED")); },
                            [](QWidget *p) { return visibleCount(static_cast<AIFlow_Botsmanager *>(p)->cards()); }};
    table["flows"] = {QStringLiteral("/flowlist"), 1, false, [](Tovik_API *api) { return new AIFlow_Flowmanager(api); },
                      [](QWidget *p) { return visibleCount(static_cast<AIFlow_Flowmanager *>(p)->frame()->cards()); }};
    table["device strip"] = {QStringLiteral("/getdevices"), 1, false,
                             [](Tovik_API *api) {
                                 // Emptied here because prepare() does not reset the device list;
                                 // devices kept from an earlier case could otherwise count as
                                 // content.
                                 api->devices = {};
                                 return new Tovik_Devices(api);
                             },
                             [](QWidget *p) { return int(static_cast<Tovik_Devices *>(p)->cards().size()); }};
    table["plugins"] = {
        QStringLiteral("/pluginlist"), 1, false, [](Tovik_API *api) { return new AIFlow_Pluginmanager(api); },
        [](QWidget *p) { return visibleCount(static_cast<AIFlow_Pluginmanager *>(p)->frame()->cards()); }};
    table["knowledge bases"] = {QStringLiteral("/qalist"), 1, false,
                                [](Tovik_API *api) {
                                    auto *home = new AIFlowHomepage(api, false, QStringLiteral("AI Flow"));
                                    // Row 8 opens the pane that the counting function below
                                    // expects to be an AIFlow_QA.
                                    home->tapRow(8);
                                    return home;
                                },
                                [](QWidget *p) {
                                    // A missing pane or one of another type gives null and counts
                                    // as 0, so the test goes on waiting instead of using a wrong
                                    // cast.
                                    auto *qa = qobject_cast<AIFlow_QA *>(static_cast<AIFlowHomepage *>(p)->pane());
                                    return qa ? visibleCount(qa->cards()) : 0;
                                }};
    table["component palette"] = {
        QStringLiteral("/getcomponentdef"), 1, false,
        [](Tovik_API *api) { return new AIFlowDesignHomepage(api, true, FlowDesignerArgs{}); },
        [](QWidget *p) { return visibleNamed(p, "paletteRow"); }};
    table["study history"] = {QStringLiteral("/getdevrecordex"), 1, false,
                              [](Tovik_API *api) {
                                  return new Tovik_ServerFile(api, QStringLiteral("860000000000002"),
                                                              QStringLiteral("SPOTTING"), QStringLiteral("pen"));
                              },
                              [](QWidget *p) {
                                  auto *history = static_cast<Tovik_ServerFile *>(p);
                                  // Records count only while the tree is on screen; ones held
                                  // behind a failure line are no content for the user.
                                  return history->treeView()->isVisible() ? int(history->tree().records().size()) : 0;
                              }};
    table["flow sheet"] = {QStringLiteral("/getdevflow"), 1, false,
                           [](Tovik_API *api) {
                               api->deviceFlows = Json::array(); // not cached: the sheet loads it
                               return new Tovik_Select_Flow(api);
                           },
                           [](QWidget *p) { return visibleNamed(p, "flowCell"); }};
    table["summaries"] = {QStringLiteral("/getallsummary"), 1, false,
                          [](Tovik_API *api) {
                              // A small tree by hand, one day with one recording, in place of a
                              // loaded recordings list.
                              auto day = std::make_shared<TreeNodeData>(QStringLiteral("2025-01-01"), 1, 1);
                              auto leaf = std::make_shared<TreeNodeData>(QStringLiteral("09:30:00"), 2, 2);
                              day->addChild(leaf);
                              leaf->record().serverFile = kSummaryPath;
                              leaf->record().devType = QStringLiteral("KVD");
                              leaf->record().text = QStringLiteral("text");
                              // The page is given only the leaf, so without this list the day
                              // would lose its last owner when the lambda returns. It grows by one
                              // day per run of the case and is kept until the program ends.
                              static QList<TreeNodePtr> kept; // the day lives as long as a tree would keep it
                              kept << day;
                              return new Tovik_KVD_Summary(api, leaf);
                          },
                          [](QWidget *p) { return visibleNamed(p, "summaryScroll"); }};
    table["dealers"] = {QStringLiteral("/backend/getodmlist"), 1, true,
                        [](Tovik_API *api) { return new Tovik_ODMManager(api); },
                        [](QWidget *p) { return visibleCount(static_cast<Tovik_ODMManager *>(p)->cards()); }};
    table["console devices"] = {QStringLiteral("/backend/getdevicelist"), 1, true,
                                [](Tovik_API *api) { return new Tovik_Backend_Devices(api); },
                                [](QWidget *p) {
                                    auto *page = static_cast<ConsoleGridPage *>(p);
                                    // As with the study history, the total counts only while the
                                    // table itself is visible, so a total kept behind the failure
                                    // line reads as 0.
                                    return page->table()->isVisible() ? int(page->total()) : 0;
                                }};
    table["console employees"] = {QStringLiteral("/backend/getemployeelist"), 1, true,
                                  [](Tovik_API *api) { return new Tovik_Backend_Employee(api); },
                                  [](QWidget *p) {
                                      auto *page = static_cast<ConsoleGridPage *>(p);
                                      return page->table()->isVisible() ? int(page->total()) : 0;
                                  }};
    return table;
}

} // namespace

class TestPageFailures : public QObject
{
    Q_OBJECT
    std::unique_ptr<ClientFixture> client;
    // Holds the window of the current row with the page under test as its root. cleanup() resets
    // it so that no page lives on into the next row.
    std::unique_ptr<Navigator> nav;
    QString userToken;
    // Empty until the first console case has entered the console, then reused by the later ones.
    QString consoleToken;
    Json seeded;

    // Belongs to the client fixture, so it can be used only after initTestCase() has made that.
    Standin &standin() { return client->standin(); }

    // The client in the mode the page needs, the stand-in as seeded.
    void prepare(bool console)
    {
        standin().state = seeded;
        // Added on each call, since the snapshot restored just above was taken without it. The
        // full key is "APP/rec/failures.mp3|flow1".
        standin().state["summaries"][toStd(kSummaryPath + QStringLiteral("|flow1"))] =
            Json::object({{"summary", "saved"}, {"translate", ""}});
        Tovik_API *api = client->api.get();
        // nothing cached from an earlier case: a page that shows its cache while it loads shows nothing
        api->odmList = {};
        api->qaList = {};
        // These caches are set to an empty array, not to a null value.
        for (Json *cache :
             {&api->botList, &api->sharedBotList, &api->pluginList, &api->sharedPluginList, &api->deviceFlows})
            *cache = Json::array();
        if (console) {
            // The console is entered once for the whole run. Later console cases only put the kept
            // token and the mode flag back, which a user case in between has replaced.
            if (consoleToken.isEmpty()) {
                QVERIFY(client->enterConsole());
                consoleToken = api->accessToken;
            }
            api->accessToken = consoleToken;
            api->isBackendMode = true;
        } else {
            api->accessToken = userToken;
            api->isBackendMode = false;
        }
        // Last, so that requests made while entering the console are not in the log that the tests
        // count.
        standin().clearLog();
    }

    // Makes the page the root of a fresh navigator and shows it in a window of fixed size, which
    // the width check of the failure line relies on. The returned pointer is good only until nav
    // is reset.
    QWidget *open(const PageCase &c)
    {
        QWidget *page = c.make(client->api.get());
        nav = std::make_unique<Navigator>(page);
        nav->resize(1200, 800);
        nav->show();
        return page;
    }

    // The page has settled: a failure shows, or content does.
    static bool settled(QWidget *page, const PageCase &c) { return visibleFailure(page) || c.shown(page) > 0; }

private slots:
    void initTestCase()
    {
        TestEnv::init();
        // The tests compare the failure line with its English text, so the language must not
        // depend on the machine.
        AppLocalizations::activate(QStringLiteral("en"));
        client = std::make_unique<ClientFixture>();
        userToken = client->api->accessToken;
        seeded = standin().state;
    }

    // Runs after every row, also after one that failed half way, so each row starts without
    // dialogs or pages of the one before.
    void cleanup()
    {
        dismissDialogs();
        nav.reset();
        rootStore().reset();
        // Objects given to deleteLater() are freed only when their event is delivered. Asking for
        // it here frees them now, not in the middle of the next row.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void failureShowsAndRetryRecovers_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<int>("mode");
        const std::pair<const char *, FailMode> modes[] = {{"not JSON", FailMode::PlainText},
                                                           {"status 500", FailMode::Status500},
                                                           {"deep nesting", FailMode::DeepNesting}};
        // One row for each pair of page and mode: 13 pages and 3 modes give 39 rows, named like
        // "dealers, status 500". The mode travels as an int and is cast back in the test, so the
        // enum needs no registration as a meta type.
        for (const QString &page : cases().keys())
            for (const auto &[name, mode] : modes)
                QTest::newRow(qPrintable(page + QStringLiteral(", ") + QLatin1String(name))) << page << int(mode);
    }

    void failureShowsAndRetryRecovers()
    {
        QFETCH(QString, page);
        QFETCH(int, mode);
        const PageCase &c = cases()[page];
        prepare(c.console);
        standin().failNext(c.route, FailMode(mode), c.requests);
        QWidget *shownPage = open(c);
        // (generous: a page with a web view starts slowly on a busy machine)
        QVERIFY(TestEnv::waitUntil([&] { return settled(shownPage, c); }, 30000));
        QX_LoadFailure *failure = visibleFailure(shownPage);
        QVERIFY2(failure, "no failure line");
        // Failure and content exclude each other: no rows may stand beside the failure line.
        QCOMPARE(c.shown(shownPage), 0);
        QVERIFY(failure->text().startsWith(QStringLiteral("Loading failed: ")));
        // Something has to follow the prefix, so a failure without a reason does not pass.
        QVERIFY(failure->text().size() > QStringLiteral("Loading failed: ").size());
        QVERIFY(failure->text().size() < 260); // one short line, never the reply
        // Counted before the click, so the comparison at the end proves that the retry sent a
        // request of its own and did not just uncover rows already loaded.
        const qsizetype before = standin().requestsTo(c.route).size();
        failure->retryButton()->click();
        QVERIFY(TestEnv::waitUntil([&] { return c.shown(shownPage) > 0; }, 30000));
        QVERIFY(!visibleFailure(shownPage));
        QVERIFY(standin().requestsTo(c.route).size() > before);
    }

    void failureLineTellsThatRequestsReason_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("line");
        const struct
        {
            const char *name;
            FailMode mode;
            QString line;
        } modes[] = {
            {"status 500", FailMode::Status500,
             QStringLiteral("Loading failed: the service answered with HTTP status 500")},
            {"not JSON", FailMode::PlainText, QStringLiteral("Loading failed: the service's reply is not JSON")},
            {"refused", FailMode::Refuse, QStringLiteral("Loading failed: refused")}, // the service's own words
            // and the transport's own words in brackets
            {"cut", FailMode::Cut, QStringLiteral("Loading failed: the service did not answer (")},
        };
        // 13 pages and 4 modes give 52 rows. The expected line goes with the mode alone, so every
        // page has to word the same failure the same way.
        for (const QString &page : cases().keys())
            for (const auto &m : modes)
                QTest::newRow(qPrintable(page + QStringLiteral(", ") + QLatin1String(m.name)))
                    << page << int(m.mode) << m.line;
    }

    void failureLineTellsThatRequestsReason()
    {
        // the line says why this page's request failed, never a message an earlier request left, and it stands on
        // one row where the pane has room for it
        QFETCH(QString, page);
        QFETCH(int, mode);
        QFETCH(QString, line);
        const PageCase &c = cases()[page];
        prepare(c.console);
        // Planted as a leftover: a page that showed the client's last message in place of its own
        // request's reason would fail the comparison below.
        client->api->msg = QStringLiteral("an earlier message");
        standin().failNext(c.route, FailMode(mode), c.requests);
        QWidget *shownPage = open(c);
        QVERIFY(TestEnv::waitUntil([&] { return settled(shownPage, c); }));
        QX_LoadFailure *failure = visibleFailure(shownPage);
        QVERIFY2(failure, "no failure line");
        const QString shown = failure->text();
        // The cut connection is compared by its beginning only, since the words in the brackets
        // come from the transport; the other modes must match to the letter.
        QVERIFY2(FailMode(mode) == FailMode::Cut ? shown.startsWith(line) : shown == line, qPrintable(shown));
        // Lets pending layout work finish, so that the sizes measured below are the final ones.
        QCoreApplication::processEvents();
        auto *label = failure->findChild<QLabel *>(QStringLiteral("loadFailureText"));
        QVERIFY(label);
        const int oneRow = label->fontMetrics().horizontalAdvance(shown);
        const QMargins sides = failure->layout()->contentsMargins();
        // The width left for the text. With a pane of 800, margins of 10 on each side and a button
        // of 80, room is 800 - 20 - 12 - 80 = 688. A text 500 wide then has to stay on one row
        // (688 > 502). One 700 wide may wrap, but its label must be at least 686 wide. The 2
        // pixels are slack in both checks.
        const int room = failure->width() - sides.left() - sides.right() - 12 - failure->retryButton()->width();
        // A height below two line spacings means one row of text, without demanding an exact label
        // height.
        if (room > oneRow + 2)
            QVERIFY2(label->height() < 2 * label->fontMetrics().lineSpacing(),
                     qPrintable(QStringLiteral("%1 px wide, %2 px high in a pane of %3 px")
                                    .arg(label->width())
                                    .arg(label->height())
                                    .arg(failure->width())));
        else
            QVERIFY(label->width() >= room - 2); // wraps only in all the room the pane has
    }

    void nullRowsNeverLeaveASilentPage_data()
    {
        QTest::addColumn<QString>("page");
        for (const QString &page : cases().keys())
            QTest::newRow(qPrintable(page)) << page;
    }

    void nullRowsNeverLeaveASilentPage()
    {
        // a null before every row: the rows show (a bad row is skipped), or the failure does with a retry that
        // brings them
        QFETCH(QString, page);
        const PageCase &c = cases()[page];
        prepare(c.console);
        standin().failNext(c.route, FailMode::NullRows, c.requests);
        QWidget *shownPage = open(c);
        QVERIFY(TestEnv::waitUntil([&] { return settled(shownPage, c); }));
        // Both outcomes are allowed here, but a failure has to be cured by its retry. The check
        // after this block then holds for either path.
        if (QX_LoadFailure *failure = visibleFailure(shownPage)) {
            failure->retryButton()->click();
            QVERIFY(TestEnv::waitUntil([&] { return c.shown(shownPage) > 0; }));
        }
        QVERIFY(c.shown(shownPage) > 0);
    }

    // These names are compared in the test itself, which does not use the page table; a name other
    // than "device strip" would take the knowledge base branch.
    void stallShowsTheWaitAndEnds_data()
    {
        QTest::addColumn<QString>("page");
        QTest::newRow("device strip") << QStringLiteral("device strip");
        QTest::newRow("knowledge bases") << QStringLiteral("knowledge bases");
    }

    void stallShowsTheWaitAndEnds()
    {
        // a request that never answers: the page shows its wait at once, the client's receive time-out ends it with
        // the failure line, and a retry brings the list
        QFETCH(QString, page);
        prepare(false);
        // Has to stand before the client below is made, and ends with this function, so the other
        // tests keep their usual time-out.
        TestEnv::ScopedSetting timeout("REQUEST_TIMEOUT_SECONDS", "2");
        Tovik_API quick(client->fx.host()); // made while the short time-out holds
        runTask(quick.initialized());
        quick.scheme = client->api->scheme;
        quick.host = client->api->host;
        quick.accessToken = userToken;
        QWidget *shown = nullptr;
        // Both are filled per page and capture the raw page pointer, so they may be called only
        // while nav is alive.
        std::function<bool()> waiting;
        std::function<int()> content;
        if (page == QLatin1String("device strip")) {
            standin().failNext(QStringLiteral("/getdevices"), FailMode::Stall);
            auto *strip = new Tovik_Devices(&quick);
            shown = strip;
            waiting = [strip] { return visibleNamed(strip, "devicesSpinner") > 0; };
            content = [strip] { return int(strip->cards().size()); };
        } else {
            standin().failNext(QStringLiteral("/qalist"), FailMode::Stall);
            auto *home = new AIFlowHomepage(&quick, false, QStringLiteral("AI Flow"));
            home->tapRow(8);
            shown = home;
            // Asks for the pane anew on each call; while it is not an AIFlow_QA this is false and
            // the wait below goes on. The frame must be visible too, since a busy frame nobody
            // sees is no sign of waiting.
            waiting = [home] {
                auto *qa = qobject_cast<AIFlow_QA *>(home->pane());
                return qa && qa->frame()->isBusy() && qa->frame()->isVisible();
            };
            content = [home] {
                auto *qa = qobject_cast<AIFlow_QA *>(home->pane());
                return qa ? visibleCount(qa->cards()) : 0;
            };
        }
        nav = std::make_unique<Navigator>(shown);
        nav->resize(1200, 800);
        nav->show();
        // One second is less than the 2 seconds of the time-out, so the wait has to be seen before
        // the failure can replace it.
        QVERIFY(TestEnv::waitUntil(waiting, 1000));
        QVERIFY(!visibleFailure(shown));
        QVERIFY(TestEnv::waitUntil([&] { return visibleFailure(shown) != nullptr; }, 15000));
        // The sign of waiting must be gone once the failure shows, or the page would look as if it
        // were still loading.
        QVERIFY(!waiting());
        visibleFailure(shown)->retryButton()->click();
        QVERIFY(TestEnv::waitUntil([&] { return content() > 0; }));
        QVERIFY(!visibleFailure(shown));
        // The page holds a pointer to the local client, which is destroyed when this function
        // returns, and cleanup() runs only after that. So the page, and what it left to
        // deleteLater(), has to go here.
        nav.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void screenshots_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("language");
        // 5 pages in 2 languages give 10 rows.
        for (const char *page : {"study history", "dealers", "console devices", "component palette", "public bots"})
            for (const char *language : {"zh", "en"})
                QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(QLatin1String(page), QLatin1String(language))))
                    << QString::fromLatin1(page) << QString::fromLatin1(language);
    }

    void screenshots()
    {
        // the failure line where the content would be, light and dark, for a look by eye
        QFETCH(QString, page);
        QFETCH(QString, language);
        // Before the page is made, so that it builds its texts in this language.
        AppLocalizations::activate(language);
        const PageCase &c = cases()[page];
        prepare(c.console);
        standin().failNext(c.route, FailMode::Status500, c.requests);
        QWidget *shownPage = open(c);
        QVERIFY(TestEnv::waitUntil([&] { return visibleFailure(shownPage) != nullptr; }));
        // Spaces become underscores: "study history" in "zh" gives load_failure_study_history_zh.
        QString name = QStringLiteral("load_failure_") + page + QLatin1Char('_') + language;
        name.replace(QLatin1Char(' '), QLatin1Char('_'));
        const Screenshots::Pair shots = Screenshots::saveLightDark(nav.get(), name);
        QVERIFY(!shots.light.isNull() && !shots.dark.isNull());
        // Back to English for later tests, which compare the failure line with its English text.
        AppLocalizations::activate(QStringLiteral("en"));
    }

    void transcriptTabShowsTheWaitAndTheFailure_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("reason"); // the failure line after "Loading failed: "
        QTest::newRow("status 500") << int(FailMode::Status500) << "the service answered with HTTP status 500";
        QTest::newRow("stall, then retry") << int(FailMode::Stall) << "the service did not answer in time";
        QTest::newRow("cut") << int(FailMode::Cut) << "the service did not answer";
    }

    void transcriptTabShowsTheWaitAndTheFailure()
    {
        // the recording page reads a transcript the recordings tab has not: a spinner meanwhile, the failure line
        // with the request's own reason and a retry when it cannot be fetched
        QFETCH(int, mode);
        QFETCH(QString, reason);
        prepare(false);
        Tovik_API *api = client->api.get();
        const QString all;
        // Fills api->fileList, from which the tree below is built in the same way for each row.
        QVERIFY(runTask(api->getfilelist(all)));
        RecordingTree tree;
        for (const ServiceFile &e : api->fileList)
            tree.addEntry(e);
        TreeNodePtr leaf;
        // leaves() gives raw pointers but the page takes a shared one. For the first leaf with a
        // transcript address, the owning pointer is therefore looked up among its parent's
        // children; making a new shared pointer from the raw one would free the node twice.
        for (TreeNodeData *l : tree.leaves())
            if (!l->record().textUrl.isEmpty() && !leaf)
                for (const TreeNodePtr &child : l->parent->children)
                    if (child.get() == l)
                        leaf = child;
        QVERIFY(leaf);
        // A null text stands for a transcript not read yet, which is different from an empty one.
        // The wait after the retry relies on the same distinction.
        QVERIFY(leaf->record().text.isNull());
        const QString route = QUrl(leaf->record().textUrl).path();
        standin().failNext(route, FailMode(mode));
        TestEnv::ScopedSetting timeout("REQUEST_TIMEOUT_SECONDS", "1");
        auto *page = new Tovik_KVD_AudioPlayer(api, QStringLiteral("APP"), leaf);
        nav = std::make_unique<Navigator>(page);
        nav->resize(900, 800);
        nav->show();
        // Checked without waiting: the spinner has to be there as soon as the page is shown,
        // before the event loop has had time to bring a reply.
        QVERIFY(page->transcriptWait()->isVisible());
        QVERIFY(TestEnv::waitUntil([&] { return page->transcriptFailure()->isVisible(); }, 15000));
        const QString line = page->transcriptFailure()->text();
        // Compared by its beginning, because after a cut connection more text may follow the
        // reason.
        QVERIFY2(line.startsWith(QStringLiteral("Loading failed: ") + reason), qPrintable(line));
        // An error text that quoted the requested address could carry its signature or a token
        // onto the screen, so neither may appear in the line.
        QVERIFY2(!line.contains(QLatin1String("sig=")) && !line.contains(QLatin1String("token")), qPrintable(line));
        page->transcriptFailure()->retryButton()->click();
        // The retry writes the transcript into the leaf's own record, which the tree shares, so
        // success can be read there and not only on the page.
        QVERIFY(TestEnv::waitUntil([&] { return !leaf->record().text.isNull(); }));
        QVERIFY(!page->transcriptFailure()->isVisible());
        QVERIFY(!page->transcriptWait()->isVisible());
    }
};

LUMORA_WEB_TEST_MAIN(TestPageFailures)
#include "tst_page_failures.moc"
