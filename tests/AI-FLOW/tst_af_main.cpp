// The AI Flow workspace home: the menu and the pane of the chosen row, the width test at 768 (drawer below it),
// the inert heading and dividers, fresh bot lists per row with their own type, labels in English, the light/dark
// switch, and the start-up requests with their failure.
#include "AI-FLOW/af_bots.h"
#include "AI-FLOW/af_flow.h"
#include "AI-FLOW/af_main.h"
#include "AI-FLOW/af_qa.h"
#include "AI-FLOW/af_qa_detail.h"
#include "AI-FLOW/af_qa_search.h"
#include "AI-FLOW/af_workspace_page.h"
#include "common/qx_load_failure.h"
#include "common/qx_app_bar.h"
#include "common/qx_drawer.h"
#include "common/qx_icon_button.h"
#include "shell/app_localizations.h"
#include "shell/navigator.h"
#include "state/root_state.h"
#include "support/client_fixture.h"
#include "support/compact_rows.h"
#include "support/screenshots.h"
#include "support/test_env.h"
#include "support/ui_helpers.h"
#include "support/web_test_main.h"

#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QToolButton>
#include <QtTest>

class TestAfMain : public QObject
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
        rootStore().reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    void cleanupTestCase() { client.reset(); }

    void opensOnTheStatistics();
    void widthDecidesMenuOrDrawer_data();
    void widthDecidesMenuOrDrawer();
    void drawerSelectsAndStaysOpen();
    void headingAndDividersAreInert();
    void botListsAreFreshWithTheirOwnType();
    void paneKeepsItsStateWhileItsRowStaysChosen();
    void labelsFollowTheLanguage_data();
    void labelsFollowTheLanguage();
    void lightDarkSwitchesAtOnce();
    void switchMadeElsewhereReachesTheHome();
    void startupRequests();
    void failedKnowledgeBaseRequestKeepsTheCache();
    void knowledgeBaseFailureGoesOnceTheListLoads();
    void knowledgeBaseFailureOutlivesALookSwitch();
    void everyPaneIsUsableAtTheNarrowestColumnWidth_data();
    void everyPaneIsUsableAtTheNarrowestColumnWidth();
    void tabRowStaysInPlaceWhenTheHeaderButtonsHide_data();
    void tabRowStaysInPlaceWhenTheHeaderButtonsHide();
    void screenshots();

private:
    Tovik_API *api() { return client->api.get(); }
    AIFlowHomepage *open(int width = 1100, int height = 760)
    {
        nav = std::make_unique<Navigator>(new QWidget);
        nav->resize(width, height);
        nav->show();
        auto *page = new AIFlowHomepage(api(), false, QStringLiteral("AI Flow"));
        nav->pushDetached(page);
        [&] { QVERIFY(TestEnv::waitUntil([&] { return nav->top() == page; })); }();
        QCoreApplication::processEvents();
        return page;
    }
    static AIFlowMenuRow *row(AIFlowHomepage *home, int index)
    {
        for (auto *r : home->leftbar()->findChildren<AIFlowMenuRow *>())
            if (r->index() == index && !r->property("gone").toBool())
                return r;
        return nullptr;
    }
    static AIFlowMenuRow *rowNamed(AIFlowHomepage *home, const QString &label)
    {
        for (auto *r : home->leftbar()->findChildren<AIFlowMenuRow *>())
            if (r->text() == label)
                return r;
        return nullptr;
    }
    // The workspace on the knowledge-base pane, whose list failed to load (refused) as the workspace opened.
    AIFlow_QA *openFailedKnowledgeBase(AIFlowHomepage **home)
    {
        client->standin().failNext(QStringLiteral("/qalist"), FailMode::Refuse);
        *home = open();
        (*home)->tapRow(8);
        settle();
        auto *qa = qobject_cast<AIFlow_QA *>((*home)->pane());
        if (!qa || !TestEnv::waitUntil([&] { return qa->frame()->isFailed(); }))
            return nullptr;
        return qa;
    }
    // Lets the old menu rows and panes go.
    static void settle()
    {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }

    std::unique_ptr<ClientFixture> client;
    std::unique_ptr<Navigator> nav;
};

void TestAfMain::opensOnTheStatistics()
{
    AIFlowHomepage *home = open();
    QCOMPARE(home->selectedIndex(), 0);
    QCOMPARE(home->pane()->metaObject()->className(), "AIFlow_Dashboard");
    QCOMPARE(home->appBar()->title(), QStringLiteral("GPTs App"));
    // the chosen label is the only accent-coloured one
    QCOMPARE(home->menuTable().size(), 12);
    for (AIFlowMenuRow *r : home->leftbar()->findChildren<AIFlowMenuRow *>())
        QCOMPARE(r->labelColor(), r->index() == 0 ? qx_theme::light().progressColor : qx_theme::light().textColor);
    // the user menu: the light/dark button, no avatar, no dealer choice (console mode is off)
    QVERIFY(home->appBar()->findChild<QToolButton *>(QStringLiteral("darkLightButton")));
    QVERIFY(!home->appBar()->findChild<QWidget *>(QStringLiteral("userMenuButton")));
    QVERIFY(!home->appBar()->findChild<QWidget *>(QStringLiteral("odmDropDown")));
    // the workspace lies above "My": the back button closes it
    QVERIFY(home->appBar()->backButton()->isVisible());
    home->appBar()->backButton()->click();
    QVERIFY(TestEnv::waitUntil([&] { return nav->top() != home; }));
}

void TestAfMain::widthDecidesMenuOrDrawer_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("wide");
    QTest::newRow("767: drawer") << 767 << false;
    QTest::newRow("768: column") << 768 << true;
    QTest::newRow("1280: column") << 1280 << true;
    QTest::newRow("400: drawer") << 400 << false;
}

void TestAfMain::widthDecidesMenuOrDrawer()
{
    QFETCH(int, width);
    QFETCH(bool, wide);
    // opened wide and narrowed, or opened narrow and widened: the same layout either way
    AIFlowHomepage *home = open(wide ? 700 : 1100);
    nav->resize(width, 760);
    settle();
    QCOMPARE(home->window()->width(), width);
    QCOMPARE(home->isWide(), wide);
    const QWidget *body = home->pane()->parentWidget();
    QCOMPARE(home->appBar()->isDrawerButtonVisible(), !wide);
    QCOMPARE(home->appBar()->drawerButton()->isVisible(), !wide);
    QCOMPARE(home->appBar()->backButton()->isVisible(), wide);
    if (wide) {
        QCOMPARE(home->paneWidth(), double(body->width() - 265));
        QCOMPARE(home->pane()->geometry(), QRect(260, 0, body->width() - 265, body->height()));
        QCOMPARE(home->leftbar()->parentWidget(), body);
        QCOMPARE(home->leftbar()->geometry(), QRect(0, 0, 260, body->height()));
        QVERIFY(home->leftbar()->isVisible());
        QVERIFY(!home->drawer()->isVisible());
    } else {
        QCOMPARE(home->paneWidth(), double(body->width()));
        QCOMPARE(home->pane()->geometry(), QRect(0, 0, body->width(), body->height()));
        QCOMPARE(home->leftbar()->parentWidget(), home->drawer()->panel());
        QVERIFY(!home->drawer()->isVisible());
        home->appBar()->drawerButton()->click();
        QVERIFY(home->drawer()->isVisible());
        QVERIFY(home->leftbar()->isVisible());
        QVERIFY(row(home, 11)->isVisible());
    }
}

void TestAfMain::drawerSelectsAndStaysOpen()
{
    AIFlowHomepage *home = open(600);
    home->appBar()->drawerButton()->click();
    QVERIFY(home->drawer()->isVisible());
    QWidget *before = home->pane();
    QTest::mouseClick(rowNamed(home, QStringLiteral("API Plugin")), Qt::LeftButton);
    settle();
    QCOMPARE(home->selectedIndex(), 5);
    QVERIFY(home->pane() != before);
    QCOMPARE(home->pane()->metaObject()->className(), "AIFlow_Pluginmanager");
    QVERIFY(home->drawer()->isVisible()); // until the user dismisses it
    QCOMPARE(row(home, 5)->labelColor(), qx_theme::light().progressColor);
    // a tap on the scrim dismisses it
    QTest::mouseClick(home->drawer(), Qt::LeftButton, {}, QPoint(home->drawer()->width() - 5, 100));
    QVERIFY(!home->drawer()->isVisible());
    // widening the window puts the menu back into the body
    nav->resize(1000, 760);
    settle();
    QVERIFY(home->isWide());
    QVERIFY(home->leftbar()->isVisible());
    QCOMPARE(home->selectedIndex(), 5);
}

void TestAfMain::headingAndDividersAreInert()
{
    AIFlowHomepage *home = open();
    QWidget *pane = home->pane();
    QCOMPARE(home->leftbar()->findChildren<QWidget *>(QStringLiteral("menuDivider")).size(), 3);
    AIFlowMenuRow *heading = rowNamed(home, QStringLiteral("Personal Space"));
    QVERIFY(heading);
    QCOMPARE(heading->objectName(), QStringLiteral("menuHeading"));
    QTest::mouseClick(heading, Qt::LeftButton);
    for (QWidget *divider : home->leftbar()->findChildren<QWidget *>(QStringLiteral("menuDivider")))
        QTest::mouseClick(divider, Qt::LeftButton);
    for (int index : {2, 3, 7, 10, -1, 12})
        home->tapRow(index);
    settle();
    QCOMPARE(home->selectedIndex(), 0);
    QCOMPARE(home->pane(), pane);
    QCOMPARE(home->leftbar()->findChildren<QPushButton *>(QStringLiteral("menuEntry")).size(), 8);
}

void TestAfMain::botListsAreFreshWithTheirOwnType()
{
    AIFlowHomepage *home = open();
    QTest::mouseClick(rowNamed(home, QStringLiteral("GPTs App")), Qt::LeftButton);
    settle();
    QPointer<AIFlow_Botsmanager> shared = qobject_cast<AIFlow_Botsmanager *>(home->pane());
    QVERIFY(shared);
    QCOMPARE(shared->type(), QStringLiteral("SHARED"));
    QCOMPARE(shared->property("identityKey").toString(), home->uniqueKey());
    QVERIFY(!home->uniqueKey().isEmpty());

    QTest::mouseClick(rowNamed(home, QStringLiteral("GPTs App Management")), Qt::LeftButton);
    settle();
    QPointer<AIFlow_Botsmanager> own = qobject_cast<AIFlow_Botsmanager *>(home->pane());
    QVERIFY(own);
    QVERIFY(!shared); // the public list is gone with its state
    QCOMPARE(own->type(), QString());
    QVERIFY(!own->property("identityKey").isValid());

    QTest::mouseClick(rowNamed(home, QStringLiteral("GPTs App")), Qt::LeftButton);
    settle();
    auto *again = qobject_cast<AIFlow_Botsmanager *>(home->pane());
    QVERIFY(again && again != own.data());
    QVERIFY(!own);
    QCOMPARE(again->type(), QStringLiteral("SHARED"));
    QCOMPARE(again->property("identityKey").toString(), home->uniqueKey()); // one key for the page's lifetime
}

void TestAfMain::paneKeepsItsStateWhileItsRowStaysChosen()
{
    AIFlowHomepage *home = open();
    home->tapRow(6);
    settle();
    QPointer<QWidget> flows = home->pane();
    QCOMPARE(flows->metaObject()->className(), "AIFlow_Flowmanager");
    home->tapRow(6); // the same row again: a redraw, the same pane
    home->SwitchDarkLight();
    settle();
    QCOMPARE(home->pane(), flows.data());
    QVERIFY(flows && flows->isVisible());
}

void TestAfMain::labelsFollowTheLanguage_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QStringList>("labels");
    QTest::newRow("en") << "en"
                        << QStringList{"Information Statistics",
                                       "GPTs App",
                                       "Personal Space",
                                       "GPTs App Management",
                                       "API Plugin",
                                       "FLOW Management",
                                       "Vector Knowledge Base Management",
                                       "Vector Knowledge Base Query",
                                       "Developer Basic Information"};
    QTest::newRow("zh") << "zh"
                        << QStringList{"信息统计", "GPTs应用",       "个人空间",       "GPTs应用管理",  "API插件",
                                       "FLOW管理", "向量知识库管理", "向量知识库查询", "开发者基础信息"};
}

void TestAfMain::labelsFollowTheLanguage()
{
    QFETCH(QString, language);
    QFETCH(QStringList, labels);
    AppLocalizations::activate(language);
    AIFlowHomepage *home = open();
    QStringList shown;
    for (const auto &entry : home->menuTable())
        if (entry.name != QStringLiteral("-"))
            shown << entry.name;
    AppLocalizations::activate(QStringLiteral("en"));
    QCOMPARE(shown, labels);
    QStringList rows;
    for (AIFlowMenuRow *r : home->leftbar()->findChildren<AIFlowMenuRow *>())
        rows << r->text();
    QCOMPARE(rows, labels);
    QCOMPARE(home->appBar()->title(), language == QLatin1String("zh") ? QStringLiteral("GPTs应用") : "GPTs App");
    // a language change rebuilds the table
    QEvent change(QEvent::LanguageChange);
    QCoreApplication::sendEvent(home, &change);
    settle();
    QCOMPARE(home->menuTable().first().name, QStringLiteral("Information Statistics"));
}

void TestAfMain::lightDarkSwitchesAtOnce()
{
    AIFlowHomepage *home = open();
    home->tapRow(9);
    settle();
    QVERIFY(!isDark());
    auto *button = home->appBar()->findChild<QToolButton *>(QStringLiteral("darkLightButton"));
    QCOMPARE(button->property("iconName").toString(), QStringLiteral("dark"));
    button->click();
    settle();
    QVERIFY(isDark());
    QCOMPARE(row(home, 9)->labelColor(), qx_theme::dark().progressColor);
    QCOMPARE(row(home, 0)->labelColor(), qx_theme::dark().textColor);
    QCOMPARE(home->palette().color(QPalette::Window), qx_theme::dark().backgroundColor);
    // the rebuilt user menu offers the way back, and it works as well
    QList<QToolButton *> buttons = home->appBar()->findChildren<QToolButton *>(QStringLiteral("darkLightButton"));
    QCOMPARE(buttons.size(), 1);
    QCOMPARE(buttons.first()->property("iconName").toString(), QStringLiteral("light"));
    buttons.first()->click();
    settle();
    QVERIFY(!isDark());
    QCOMPARE(row(home, 9)->labelColor(), qx_theme::light().progressColor);
}

// A switch made on another page (the bot designer's own button dispatches to the store) reaches the home's app bar
// and menu: the button offers the way back and the labels take the new palette, without a redraw of the home.
void TestAfMain::switchMadeElsewhereReachesTheHome()
{
    AIFlowHomepage *home = open();
    home->tapRow(5);
    settle();
    for (const bool dark : {true, false}) {
        rootStore().dispatch(ChangeThemeEvent());
        settle();
        QCOMPARE(isDark(), dark);
        const QList<QToolButton *> buttons =
            home->appBar()->findChildren<QToolButton *>(QStringLiteral("darkLightButton"));
        QCOMPARE(buttons.size(), 1);
        QCOMPARE(buttons.first()->property("iconName").toString(),
                 dark ? QStringLiteral("light") : QStringLiteral("dark"));
        const qx_theme_color &c = dark ? qx_theme::dark() : qx_theme::light();
        QCOMPARE(row(home, 5)->labelColor(), c.progressColor);
        QCOMPARE(row(home, 0)->labelColor(), c.textColor);
    }
}

void TestAfMain::startupRequests()
{
    Standin &s = client->standin();
    s.clearLog();
    s.state["backendUser"] = true;
    api()->isBackendUser = false;
    api()->selectedOdmId = 5;
    api()->qaList = {};
    const Json seeded = s.table("qa");
    s.table("qa") = Json::parse(R"([{"id": 1, "qatitle": "Manuals", "files": ["a.pdf"]}])");
    QTest::ignoreMessage(QtInfoMsg, "get qalist successfully");
    open();
    QVERIFY(TestEnv::waitUntil([&] {
        const auto log = s.log();
        return !log.isEmpty() && log.last().path == QLatin1String("/checkbackenduser") &&
               !s.requestsTo(QStringLiteral("/qalist")).isEmpty();
    }));
    QVERIFY(TestEnv::waitUntil([&] { return api()->isBackendUser; }));
    QCOMPARE(api()->selectedOdmId, -1);
    QCOMPARE(api()->qaList.size(), qsizetype(1));
    // one after the other: the knowledge bases first
    QStringList order;
    for (const LoggedRequest &r : s.log())
        if (r.path == QLatin1String("/qalist") || r.path == QLatin1String("/checkbackenduser"))
            order << r.path;
    // (a page of an earlier test may still finish its own check first)
    QCOMPARE(order.count(QStringLiteral("/qalist")), 1);
    QCOMPARE(order.mid(order.indexOf(QStringLiteral("/qalist"))), (QStringList{"/qalist", "/checkbackenduser"}));
    s.table("qa") = seeded;
}

void TestAfMain::failedKnowledgeBaseRequestKeepsTheCache()
{
    Standin &s = client->standin();
    s.clearLog();
    const Json cached = Json::parse(R"([{"id": 9, "qatitle": "Kept", "filelist": []}])");
    api()->qaList = KnowledgeBaseRow::listOf(cached);
    api()->isBackendUser = true;
    s.state["backendUser"] = false;
    s.failNext(QStringLiteral("/qalist"), FailMode::Status500);
    AIFlowHomepage *home = open();
    QVERIFY(TestEnv::waitUntil([&] { return !api()->isBackendUser; }));
    QCOMPARE(recordsOf(api()->qaList), cached);
    QVERIFY(openMessageTexts().isEmpty()); // nothing is shown to the user
    QCOMPARE(home->selectedIndex(), 0);
    s.state["backendUser"] = true;
}

void TestAfMain::knowledgeBaseFailureGoesOnceTheListLoads()
{
    // the list fails as the workspace opens: the pane shows the line; a base made from it reloads the list, which
    // loads, and the line goes, also when the pane is made again
    Standin &s = client->standin();
    const Json seeded = s.table("qa");
    AIFlowHomepage *home = nullptr;
    AIFlow_QA *qa = openFailedKnowledgeBase(&home);
    QVERIFY(qa);
    AIFlowWorkspacePage *frame = qa->frame();
    QVERIFY(frame->loadFailure()->text().contains(QStringLiteral("refused")));

    qa->addBase();
    QVERIFY(waitDialog());
    answerDialog(1, QStringLiteral("新库"));
    QVERIFY(TestEnv::waitUntil([&] { return qobject_cast<AIFlowQADetailHomepage *>(nav->top()) != nullptr; }));
    auto *detail = qobject_cast<AIFlowQADetailHomepage *>(nav->top());
    // the first document made the base on the service; the page learns of it as after an upload
    s.table("qa").push_back(Json::parse(R"({"id": 77, "qatitle": "新库", "files": ["a.md"]})"));
    runTask(detail->onUploadResult(77));
    QVERIFY(api()->checkQAExists(QStringLiteral("新库")));
    detail->appBar()->backButton()->click();
    QVERIFY(TestEnv::waitUntil([&] { return nav->top() == home; }));
    QVERIFY(TestEnv::waitUntil([&] { return !frame->isFailed() && !frame->isBusy(); }));
    QVERIFY(!frame->loadFailure()->isVisible());
    QVERIFY(!qa->cards().isEmpty());

    home->tapRow(5);
    settle();
    home->tapRow(8);
    settle();
    auto *again = home->pane()->findChild<AIFlowWorkspacePage *>();
    QVERIFY(again);
    QVERIFY(!again->isFailed());
    s.table("qa") = seeded;
}

// A failed load's line stays through a switch of the look (the pane draws its cards again then) and goes only with a
// load that succeeds: its retry loads the list, and the cards come.
void TestAfMain::knowledgeBaseFailureOutlivesALookSwitch()
{
    AIFlowHomepage *home = nullptr;
    AIFlow_QA *qa = openFailedKnowledgeBase(&home);
    QVERIFY(qa);
    AIFlowWorkspacePage *frame = qa->frame();
    const QString reason = frame->loadFailure()->text();
    for (const bool dark : {true, false}) {
        rootStore().dispatch(ChangeThemeEvent());
        settle();
        QCOMPARE(isDark(), dark);
        QVERIFY2(frame->isFailed() && frame->loadFailure()->isVisible(),
                 dark ? "the line went with the switch to dark" : "the line went with the switch back to light");
        QCOMPARE(frame->loadFailure()->text(), reason);
        QPushButton *retry = frame->loadFailure()->retryButton();
        QVERIFY(retry && retry->isVisible());
    }
    // the retry loads the list: now the line goes and the cards come
    frame->loadFailure()->retryButton()->click();
    QVERIFY(TestEnv::waitUntil([&] { return !frame->isFailed() && !frame->isBusy(); }));
    QVERIFY(!qa->cards().isEmpty());
    rootStore().dispatch(ChangeThemeEvent());
    settle();
    QVERIFY(!frame->isFailed());
}

void TestAfMain::everyPaneIsUsableAtTheNarrowestColumnWidth_data()
{
    QTest::addColumn<QString>("language");
    QTest::newRow("English") << QStringLiteral("en");
    QTest::newRow("Chinese") << QStringLiteral("zh");
}

// At a window of 768 (the narrowest with the menu column) every pane keeps its buttons whole and within the pane,
// and its cards and their buttons within the width of the card area (nothing to scroll sideways to).
void TestAfMain::everyPaneIsUsableAtTheNarrowestColumnWidth()
{
    QFETCH(QString, language);
    AppLocalizations::activate(language);
    api()->qaResults = Json::parse(R"([
        {"filename": "annual-report-2026.pdf", "page_content": "Revenue grew by a fifth over the year.", "score": 0.92},
        {"filename": "faq.md", "page_content": "How do I reset the pen?", "score": 0.81}])");
    AIFlowHomepage *home = open(768, 760);
    QVERIFY(home->isWide());
    for (int index : {1, 4, 5, 6, 8, 9, 11}) {
        home->tapRow(index);
        settle();
        QWidget *pane = home->pane();
        // the pane's lists loaded and laid out
        TestEnv::waitUntil([&] {
            for (auto *page : pane->findChildren<AIFlowWorkspacePage *>())
                if (page->isBusy())
                    return false;
            return true;
        });
        QTest::qWait(100);
        const QString where = QStringLiteral("row %1").arg(index);
        for (QPushButton *b : pane->findChildren<QPushButton *>()) {
            if (!b->isVisible())
                continue;
            const QRect r(b->mapTo(pane, QPoint(0, 0)), b->size());
            QVERIFY2(b->width() >= b->sizeHint().width(),
                     qPrintable(where + ": " + b->text() + " squeezed to " + QString::number(b->width()) + " of " +
                                QString::number(b->sizeHint().width()) + " in a pane " +
                                QString::number(pane->width())));
            QVERIFY2(r.left() >= 0 && r.right() < pane->width(), qPrintable(where + ": " + b->text() + " outside"));
        }
        for (auto *page : pane->findChildren<AIFlowWorkspacePage *>()) {
            const QWidget *area = page->scrollArea()->viewport();
            for (QWidget *card : page->cards()) {
                QVERIFY2(card->mapTo(area, QPoint(card->width(), 0)).x() <= area->width(),
                         qPrintable(where + ": a card of " + QString::number(card->width()) + " in " +
                                    QString::number(area->width())));
                for (QX_IconButton *button : card->findChildren<QX_IconButton *>())
                    QVERIFY2(button->mapTo(area, QPoint(button->width(), 0)).x() <= area->width(),
                             qPrintable(where + ": a card's button outside"));
            }
        }
        if (auto *query = pane->findChild<AIFlow_QASearch *>()) {
            QCOMPARE(query->cards().size(), 2);
            QVERIFY(query->cards()[0]->width() < AIFlow_QASearch::kCardWidth);
            // the search row: the base, the query and the search button side by side, none over another, all
            // within the pane
            QList<QRect> boxes;
            for (const char *name : {"baseChoice", "queryField", "searchButton"}) {
                auto *w = query->findChild<QWidget *>(QLatin1String(name));
                QVERIFY(w && w->isVisible());
                boxes << QRect(w->mapTo(pane, QPoint(0, 0)), w->size());
                QVERIFY2(boxes.last().right() < pane->width(), name);
            }
            QVERIFY2(boxes[0].right() < boxes[1].left() && boxes[1].right() < boxes[2].left(),
                     qPrintable(QStringLiteral("query field %1..%2, search button from %3")
                                    .arg(boxes[1].left())
                                    .arg(boxes[1].right())
                                    .arg(boxes[2].left())));
            QVERIFY(boxes[1].width() >= 120); // room for a few words
        }
        if (auto *flows = pane->findChild<AIFlow_Flowmanager *>()) {
            // two to a row, each with room for a name of some ten characters beside a badge
            QVERIFY(!flows->frame()->cards().isEmpty());
            for (QWidget *card : flows->frame()->cards())
                QVERIFY2(card->width() >= 190, qPrintable(QString::number(card->width())));
        }
    }
    AppLocalizations::activate(QStringLiteral("en"));
}

void TestAfMain::tabRowStaysInPlaceWhenTheHeaderButtonsHide_data()
{
    everyPaneIsUsableAtTheNarrowestColumnWidth_data();
}

// The flow manager and the plugin list hide their header buttons under the second tab. At 768 the buttons stand on
// a row of their own under the title: the tab row must not move up when they hide, or a second tap at the same
// place misses.
void TestAfMain::tabRowStaysInPlaceWhenTheHeaderButtonsHide()
{
    QFETCH(QString, language);
    AppLocalizations::activate(language);
    client->standin().state["backendUser"] = true;
    api()->isBackendUser = true;
    AIFlowHomepage *home = open(768, 760);
    int checked = 0;
    for (int index : {1, 4, 5, 6, 8, 9, 11}) {
        home->tapRow(index);
        settle();
        QWidget *pane = home->pane();
        for (auto *page : pane->findChildren<AIFlowWorkspacePage *>()) {
            TestEnv::waitUntil([&] { return !page->isBusy(); });
            QList<QPushButton *> tabs;
            for (QPushButton *b : page->findChildren<QPushButton *>())
                if (b->objectName().endsWith(QLatin1String("Tab")) && b->isVisible())
                    tabs << b;
            if (tabs.size() < 2 || !page->buttonsWrapped())
                continue;
            const int y = tabs[1]->mapTo(pane, QPoint(0, 0)).y();
            for (QPushButton *tab : {tabs[1], tabs[0], tabs[1]}) {
                QTest::mouseClick(tab, Qt::LeftButton);
                settle();
                QTest::qWait(50);
                QCOMPARE(page->chosenTab(), tab);
                QCOMPARE(tabs[1]->mapTo(pane, QPoint(0, 0)).y(), y);
            }
            Screenshots::saveLightDark(nav.get(), QStringLiteral("af_tabs_kept_768_%1_%2").arg(index).arg(language));
            ++checked;
        }
    }
    // in English both headers wrap at 768 (the flow manager and the plugin list); the Chinese texts may fit
    if (language == QLatin1String("en"))
        QVERIFY(checked >= 2);
    client->standin().state["backendUser"] = false;
    AppLocalizations::activate(QStringLiteral("en"));
}

void TestAfMain::screenshots()
{
    const auto wideShots = Screenshots::saveLightDark(QStringLiteral("af_main_wide"), [this]() {
        AIFlowHomepage *home = open(1100, 700);
        home->tapRow(6);
        settle();
        return std::unique_ptr<QWidget>(nav.release());
    });
    QVERIFY(!wideShots.light.isNull() && !wideShots.dark.isNull());
    const auto narrowShots = Screenshots::saveLightDark(QStringLiteral("af_main_narrow_drawer"), [this]() {
        AIFlowHomepage *home = open(700, 640);
        home->appBar()->drawerButton()->click();
        settle();
        return std::unique_ptr<QWidget>(nav.release());
    });
    QVERIFY(!narrowShots.light.isNull() && !narrowShots.dark.isNull());
    // the menu follows the look: its background at the left edge, below the app bar
    QVERIFY(qGray(wideShots.light.pixel(5, 600)) > 128);
    QVERIFY(qGray(wideShots.dark.pixel(5, 600)) < 128);

    // the knowledge-base query (with results) and the flow manager at 768 and 1100, in both languages
    api()->qaResults = Json::parse(R"([
        {"filename": "annual-report-2026.pdf", "page_content": "Revenue grew by a fifth over the year; the recording pens sold best in the fourth quarter.", "score": 0.92},
        {"filename": "售后手册.md", "page_content": "长按电源键十秒可以重置录音笔。重置不会删除已经上传的录音。", "score": 0.81}])");
    for (const QString &language : {QStringLiteral("en"), QStringLiteral("zh")}) {
        AppLocalizations::activate(language);
        for (const int width : {768, 1100}) {
            for (const auto &[index, name] : {std::pair{9, "af_query"}, std::pair{6, "af_flows"},
                                              std::pair{4, "af_bots"}, std::pair{5, "af_plugins"}}) {
                const auto shots = Screenshots::saveLightDark(
                    QStringLiteral("%1_%2_%3").arg(QLatin1String(name)).arg(width).arg(language),
                    [this, width, index]() {
                        AIFlowHomepage *home = open(width, 700);
                        home->tapRow(index);
                        settle();
                        return std::unique_ptr<QWidget>(nav.release());
                    },
                    [](QWidget *) { QTest::qWait(300); });
                QVERIFY(!shots.light.isNull() && !shots.dark.isNull());
            }
        }
    }
    // the knowledge-base pane after a failed load, drawn again in the other look: the line and its retry stay
    for (const QString &language : {QStringLiteral("en"), QStringLiteral("zh")}) {
        AppLocalizations::activate(language);
        AIFlowHomepage *home = nullptr;
        QVERIFY(openFailedKnowledgeBase(&home));
        nav->resize(1100, 700);
        // the same pane in both looks: the dark one is drawn after the switch
        const auto failed = Screenshots::saveLightDark(nav.get(), QStringLiteral("af_qa_failed_%1").arg(language),
                                                       []() { QTest::qWait(300); });
        QVERIFY(!failed.light.isNull() && !failed.dark.isNull());
    }
    AppLocalizations::activate(QStringLiteral("en"));
}

// (the workspace opens on the monitoring web page)
LUMORA_WEB_TEST_MAIN(TestAfMain)
#include "tst_af_main.moc"
