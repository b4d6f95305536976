// The bot lists and the public-bot chat: cards of the own list with tags, delete and edit; the public list without
// tags, delete or add; what opens from each and the reload of the own list when it closes; delete asked first and
// its failure; cut names and descriptions; logo addresses that carry the token but never reach the console.
#include "AI-FLOW/af_bot_design.h"
#include "AI-FLOW/af_bots.h"
#include "AI-FLOW/af_gpts_chat.h"
#include "common/qx_app_bar.h"
#include "common/qx_icon_button.h"
#include "common/qx_load_failure.h"
#include "common/qx_message_sendbar.h"
#include "common/qx_network_image.h"
#include "common/qx_toast.h"
#include "panels/qx_llm_chat.h"
#include "shell/app_localizations.h"
#include "shell/navigator.h"
#include "state/root_state.h"
#include "support/client_fixture.h"
#include "support/screenshots.h"
#include "support/test_env.h"
#include "support/ui_helpers.h"

#include <QAbstractScrollArea>
#include <QDir>
#include <QLabel>
#include <QNetworkReply>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QToolButton>
#include <QtTest>

namespace {
QStringList g_messages;
void keepMessage(QtMsgType, const QMessageLogContext &, const QString &text)
{
    g_messages << text;
}
} // namespace

class TestAfBots : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        TestEnv::init();
        AppLocalizations::activate(QStringLiteral("en"));
    }
    void init() { client = std::make_unique<ClientFixture>(); }
    void cleanup()
    {
        dismissDialogs();
        nav.reset();
        client.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void ownListShowsItsBotsWithTags();
    void publicListHasNoTagsDeleteOrAdd();
    void emptyCacheShowsTheHeaderAlone();
    void closingTheChatReloadsTheOwnList();
    void publicChatShowsTheBotAndTalksToIt();
    void deleteIsAskedFirst_data();
    void deleteIsAskedFirst();
    void reloadKeepsTheScrollPosition();
    void thousandsOfBotsBuildWhatIsShown();
    void failedDeleteShowsAToast();
    void addAndEditOpenTheDesigner_data();
    void addAndEditOpenTheDesigner();
    void longTextsAreCut();
    void logoAddressesCarryTheTokenButAreNeverPrinted();
    void logosOfManyCardsStartNoThreadEach();
    void aLogoGivenAnotherAddressLetsGoOfItsDownload();
    void scrollBarIsTheKitsThinBar_data();
    void scrollBarIsTheKitsThinBar();
    void failureStandsUnderTheHeader();
    void screenshots();

private:
    Tovik_API *api() { return client->api.get(); }
    Standin &standin() { return client->standin(); }
    AIFlow_Botsmanager *openList(const QString &type)
    {
        auto *list = new AIFlow_Botsmanager(api(), type);
        nav = std::make_unique<Navigator>(list);
        nav->resize(1100, 760);
        nav->show();
        [&] { QVERIFY(TestEnv::waitUntil([&] { return !list->isLoading(); })); }();
        QCoreApplication::processEvents();
        return list;
    }
    static QWidget *card(AIFlow_Botsmanager *list, const QString &name)
    {
        for (QWidget *c : list->cards())
            if (c->property("botName").toString() == name)
                return c;
        return nullptr;
    }
    static QStringList cardNames(AIFlow_Botsmanager *list)
    {
        QStringList names;
        for (QWidget *c : list->cards())
            names << c->property("botName").toString();
        return names;
    }
    static QString tagOf(QWidget *card)
    {
        auto *tag = card->findChild<QLabel *>(QStringLiteral("botTag"));
        return tag ? tag->text() : QString();
    }
    static void tap(QWidget *card, const char *button)
    {
        auto *b = card ? card->findChild<QX_IconButton *>(QString::fromLatin1(button)) : nullptr;
        QVERIFY(b);
        QTest::mouseClick(b, Qt::LeftButton);
    }
    // Goes back from the page on top.
    void back()
    {
        auto *bar = nav->top()->findChild<QX_AppBar *>();
        QVERIFY(bar && bar->backButton()->isVisible());
        bar->backButton()->click();
    }
    // The own-list reloads since the log was cleared.
    int ownReloads()
    {
        int n = 0;
        for (const LoggedRequest &r : standin().requestsTo(QStringLiteral("/botlist")))
            if (r.param(QStringLiteral("bottype")).isEmpty())
                ++n;
        return n;
    }

    // Sixty more bots of the list's type than the stand-in holds (restored by the guard it returns): a list to
    // scroll.
    auto manyBots(const QString &type = QString())
    {
        Json &bots = standin().table("bots");
        const Json saved = bots;
        for (int i = 0; i < 60; ++i) {
            Json bot = saved.at(0);
            bot["id"] = 1000 + i;
            bot["name"] = "Scroll " + std::to_string(i);
            bot["type"] = type.toStdString();
            bots.push_back(bot);
        }
        return qScopeGuard([this, saved] { standin().table("bots") = saved; });
    }

    std::unique_ptr<ClientFixture> client;
    std::unique_ptr<Navigator> nav;
};

void TestAfBots::ownListShowsItsBotsWithTags()
{
    AIFlow_Botsmanager *list = openList(QString());
    // both lists are loaded, the own first
    const auto loads = standin().requestsTo(QStringLiteral("/botlist"));
    QCOMPARE(loads.size(), 2);
    QCOMPARE(loads[0].param(QStringLiteral("bottype")), QString());
    QCOMPARE(loads[1].param(QStringLiteral("bottype")), QStringLiteral("SHARED"));
    QCOMPARE(list->titleLabel()->text(), QStringLiteral("GPTs App Management"));
    QVERIFY(list->addButton() && list->addButton()->isVisible());
    QCOMPARE(list->addButton()->text(), QStringLiteral("Add Bot"));
    QCOMPARE(cardNames(list),
             (QStringList{QStringLiteral("客服助手"), QStringLiteral("公共百科"), QStringLiteral("会议助手")}));
    QCOMPARE(tagOf(card(list, QStringLiteral("客服助手"))), QString());
    QCOMPARE(tagOf(card(list, QStringLiteral("公共百科"))), QStringLiteral("已公开"));
    QCOMPARE(tagOf(card(list, QStringLiteral("会议助手"))), QStringLiteral("已发布"));
    for (QWidget *c : list->cards()) {
        QCOMPARE(c->size(), QSize(300, 160));
        QVERIFY(c->findChild<QX_IconButton *>(QStringLiteral("botDelete")));
        QVERIFY(c->findChild<QX_IconButton *>(QStringLiteral("botEdit")));
        QVERIFY(!c->findChild<QX_IconButton *>(QStringLiteral("botRun")));
    }
    // 16 apart
    const QRect a = list->cards().at(0)->geometry();
    const QRect b = list->cards().at(1)->geometry();
    QCOMPARE(b.left() - a.right() - 1, 16);
}

void TestAfBots::publicListHasNoTagsDeleteOrAdd()
{
    AIFlow_Botsmanager *list = openList(QStringLiteral("SHARED"));
    QCOMPARE(list->titleLabel()->text(), QStringLiteral("GPTs App"));
    QVERIFY(!list->addButton());
    QVERIFY(list->findChildren<QPushButton *>().isEmpty());
    QCOMPARE(cardNames(list), QStringList{QStringLiteral("公共百科")});
    QWidget *c = list->cards().at(0);
    QCOMPARE(tagOf(c), QString()); // even though its type is "SHARED"
    QVERIFY(!c->findChild<QX_IconButton *>(QStringLiteral("botDelete")));
    QVERIFY(!c->findChild<QX_IconButton *>(QStringLiteral("botEdit")));
    QVERIFY(c->findChild<QX_IconButton *>(QStringLiteral("botRun")));
}

void TestAfBots::emptyCacheShowsTheHeaderAlone()
{
    standin().table("bots") = Json::array();
    AIFlow_Botsmanager *own = openList(QString());
    QVERIFY(own->cards().isEmpty());
    QVERIFY(own->addButton()->isVisible());
    // a failed load is silent and shows the cache as it was
    standin().table("bots").push_back(Json::parse(R"({"id":9,"name":"X","type":""})"));
    standin().failNext(QStringLiteral("/botlist"), FailMode::Status500, 2);
    AIFlow_Botsmanager *again = openList(QString());
    QVERIFY(again->cards().isEmpty());
    QVERIFY(openToastTexts().isEmpty());
    QVERIFY(openMessageTexts().isEmpty());
}

void TestAfBots::failureStandsUnderTheHeader()
{
    // on a wide pane the failure line and its retry stand in the header's column (at most 1280 from the left), as
    // on the other workspace panes, not centred on the whole pane
    api()->botList = Json::array();
    standin().failNext(QStringLiteral("/botlist"), FailMode::Status500, 2);
    auto *list = new AIFlow_Botsmanager(api(), QString());
    nav = std::make_unique<Navigator>(list);
    nav->resize(2200, 760);
    nav->show();
    QVERIFY(TestEnv::waitUntil([&] { return !list->isLoading(); }));
    QCoreApplication::processEvents();
    QX_LoadFailure *failure = list->findChild<QX_LoadFailure *>();
    QVERIFY(failure && failure->isVisible());
    QWidget *header = list->findChild<QWidget *>(QStringLiteral("botsHeader"));
    QVERIFY(header);
    const QRect column = QRect(header->mapTo(list, QPoint(0, 0)), header->size()).adjusted(24, 0, -24, 0);
    const QRect retry(failure->retryButton()->mapTo(list, QPoint(0, 0)), failure->retryButton()->size());
    QVERIFY2(retry.left() >= column.left() && retry.right() <= column.right(),
             qPrintable(QStringLiteral("retry %1..%2, header %3..%4")
                            .arg(retry.left())
                            .arg(retry.right())
                            .arg(column.left())
                            .arg(column.right())));
}

void TestAfBots::closingTheChatReloadsTheOwnList()
{
    AIFlow_Botsmanager *list = openList(QStringLiteral("SHARED"));
    standin().clearLog();
    tap(card(list, QStringLiteral("公共百科")), "botRun");
    QVERIFY(TestEnv::waitUntil([&] { return qobject_cast<AIFlow_GPTs_chat *>(nav->top()); }));
    for (const LoggedRequest &r : standin().log()) // the chat page asks for nothing but pictures
        QVERIFY2(r.path.startsWith(QStringLiteral("/img/")), qPrintable(r.path));
    back();
    QVERIFY(TestEnv::waitUntil([&] { return nav->top() == list && ownReloads() == 1; }));
    QTest::qWait(50);
    QCOMPARE(standin().requestsTo(QStringLiteral("/botlist")).size(), 1); // not the public list
    QCOMPARE(cardNames(list), QStringList{QStringLiteral("公共百科")});
}

void TestAfBots::publicChatShowsTheBotAndTalksToIt()
{
    AIFlow_Botsmanager *list = openList(QStringLiteral("SHARED"));
    tap(card(list, QStringLiteral("公共百科")), "botRun");
    QVERIFY(TestEnv::waitUntil([&] { return qobject_cast<AIFlow_GPTs_chat *>(nav->top()); }));
    auto *chat = qobject_cast<AIFlow_GPTs_chat *>(nav->top());
    QCOMPARE(chat->appBar()->title(), QStringLiteral("公共百科"));
    auto *logo = chat->appBar()->findChild<QX_NetworkImage *>(QStringLiteral("botLogo"));
    QVERIFY(logo);
    QCOMPARE(logo->size(), QSize(32, 32));
    QCOMPARE(chat->introPanel()->width(), 280);
    QCOMPARE(chat->introPanel()->findChild<QLabel *>(QStringLiteral("botIntroHeading"))->text(),
             QStringLiteral("介绍"));
    QCOMPARE(chat->introPanel()->findChild<QLabel *>(QStringLiteral("botIntroText"))->text(),
             jStr(standin().table("bots")[1], "description"));

    // a message goes to the bot by its id; the list reloading its cache meanwhile does not touch the page's map
    QVERIFY(runTask(api()->getbotlist(QStringLiteral("SHARED"))));
    api()->sharedBotList = Json::array();
    chat->chat()->messageBar()->textField()->setPlainText(QStringLiteral("你好"));
    chat->chat()->messageBar()->send();
    QVERIFY(TestEnv::waitUntil([&] { return !standin().requestsTo(QStringLiteral("/bot")).isEmpty(); }));
    QCOMPARE(standin().requestsTo(QStringLiteral("/bot")).last().param(QStringLiteral("botid")), QStringLiteral("2"));
    QVERIFY(TestEnv::waitUntil([&] { return !chat->chat()->isSending(); }));
}

void TestAfBots::deleteIsAskedFirst_data()
{
    QTest::addColumn<int>("answer"); // 1 confirm, 0 cancel, -1 a tap outside
    QTest::newRow("confirm") << 1;
    QTest::newRow("cancel") << 0;
    QTest::newRow("tap outside") << -1;
}

void TestAfBots::deleteIsAskedFirst()
{
    QFETCH(int, answer);
    AIFlow_Botsmanager *list = openList(QString());
    standin().clearLog();
    tap(card(list, QStringLiteral("会议助手")), "botDelete");
    QVERIFY(waitDialog());
    QCOMPARE(openMessageTexts(), QStringList{QStringLiteral("是否删除BOT-会议助手")});
    QVERIFY(dialogText().contains(QStringLiteral("信息")));
    if (answer < 0)
        dismissDialogs();
    else
        answerDialog(answer);
    if (answer == 1) {
        QVERIFY(TestEnv::waitUntil([&] { return ownReloads() == 1 && list->cards().size() == 2; }));
        const auto removal = standin().requestsTo(QStringLiteral("/deletebot"));
        QCOMPARE(removal.size(), 1);
        QCOMPARE(removal[0].param(QStringLiteral("botid")), QStringLiteral("3"));
        QVERIFY(!card(list, QStringLiteral("会议助手")));
    } else {
        QTest::qWait(100);
        // nothing sent (the cards' logos may still be loading)
        for (const LoggedRequest &r : standin().log())
            QVERIFY2(r.path.startsWith(QStringLiteral("/img/")), qPrintable(r.path));
        QCOMPARE(list->cards().size(), 3);
    }
}

// After a delete the list is built anew: the view stays where the user had scrolled to.
void TestAfBots::reloadKeepsTheScrollPosition()
{
    const auto restore = manyBots();
    AIFlow_Botsmanager *list = openList(QString());
    QAbstractScrollArea *scroll = list->findChild<QAbstractScrollArea *>(QStringLiteral("botsCards"));
    QVERIFY(scroll);
    QScrollBar *bar = scroll->verticalScrollBar();
    QVERIFY(TestEnv::waitUntil([&] { return bar->maximum() > 1000; }));
    bar->setValue(bar->maximum() / 2);
    const int at = bar->value();
    QVERIFY(card(list, QStringLiteral("Scroll 30")));
    standin().clearLog();
    tap(card(list, QStringLiteral("Scroll 30")), "botDelete");
    QVERIFY(waitDialog());
    answerDialog(1);
    // (the cards near the view are built: the deleted one is gone from them)
    QVERIFY(TestEnv::waitUntil(
        [&] { return ownReloads() == 1 && !list->cards().isEmpty() && !card(list, QStringLiteral("Scroll 30")); }));
    QCoreApplication::processEvents();
    QCOMPARE(bar->value(), at);
}

// Thousands of bots: the cards on screen and near it are built, not one per bot; scrolled to the end, the last bots'
// cards are built and the first ones let go; a light/dark switch builds no more than that either.
void TestAfBots::thousandsOfBotsBuildWhatIsShown()
{
    Json &bots = standin().table("bots");
    const Json saved = bots;
    const auto restore = qScopeGuard([this, saved] { standin().table("bots") = saved; });
    constexpr int kMany = 3000;
    for (int i = 0; i < kMany; ++i) {
        Json bot = saved.at(0);
        bot["id"] = 5000 + i;
        bot["name"] = "Many " + std::to_string(i);
        bot["type"] = "";
        bots.push_back(bot);
    }
    AIFlow_Botsmanager *list = openList(QString());
    const int all = int(bots.size());
    QVERIFY(TestEnv::waitUntil([&] { return !list->cards().isEmpty(); }));
    QTest::qWait(100); // the rows near the view are built a row at a time
    QVERIFY2(list->cards().size() < 120, qPrintable(QString::number(list->cards().size())));
    QVERIFY(card(list, QString::fromStdString(saved.at(0)["name"].get<std::string>())));
    QScrollBar *bar = list->findChild<QAbstractScrollArea *>(QStringLiteral("botsCards"))->verticalScrollBar();
    QVERIFY(TestEnv::waitUntil([&] { return bar->maximum() > 100000; }));
    bar->setValue(bar->maximum());
    QVERIFY(TestEnv::waitUntil([&] { return card(list, QStringLiteral("Many %1").arg(kMany - 1)); }));
    QVERIFY(!card(list, QString::fromStdString(saved.at(0)["name"].get<std::string>())));
    QCOMPARE(list->cards().last()->property("cardIndex").toInt(), all - 1);
    rootStore().dispatch(ChangeThemeEvent());
    QCoreApplication::processEvents();
    QVERIFY2(list->cards().size() < 120, qPrintable(QString::number(list->cards().size())));
    QVERIFY(card(list, QStringLiteral("Many %1").arg(kMany - 1)));
    rootStore().dispatch(ChangeThemeEvent());
}

void TestAfBots::failedDeleteShowsAToast()
{
    AIFlow_Botsmanager *list = openList(QString());
    standin().clearLog();
    standin().failNext(QStringLiteral("/deletebot"), FailMode::Refuse);
    tap(card(list, QStringLiteral("客服助手")), "botDelete");
    QVERIFY(waitDialog());
    answerDialog(1);
    QVERIFY(TestEnv::waitUntil([&] { return openFailureToastTexts().contains(QStringLiteral("删除BOT失败")); }));
    QCOMPARE(ownReloads(), 0);
    QCOMPARE(list->cards().size(), 3);
}

void TestAfBots::addAndEditOpenTheDesigner_data()
{
    QTest::addColumn<QString>("bot"); // empty: "Add Bot"
    QTest::newRow("add") << QString();
    QTest::newRow("edit") << QStringLiteral("会议助手");
}

void TestAfBots::addAndEditOpenTheDesigner()
{
    QFETCH(QString, bot);
    AIFlow_Botsmanager *list = openList(QString());
    standin().clearLog();
    if (bot.isEmpty())
        list->addButton()->click();
    else
        tap(card(list, bot), "botEdit");
    QVERIFY(TestEnv::waitUntil([&] { return qobject_cast<Tovik_BotDesigner *>(nav->top()); }));
    auto *designer = qobject_cast<Tovik_BotDesigner *>(nav->top());
    if (bot.isEmpty())
        QCOMPARE(designer->bot(), Json::object());
    else
        QCOMPARE(designer->bot(), standin().table("bots")[2]);
    // a reload of the cache while the designer is open leaves the designer's map whole
    QVERIFY(runTask(api()->getbotlist()));
    api()->botList = Json::array();
    QCOMPARE(jStr(designer->bot(), "name"), bot);
    back();
    QVERIFY(TestEnv::waitUntil([&] { return nav->top() == list && ownReloads() == 2; }));
    QCOMPARE(list->cards().size(), 3); // drawn again from the reloaded cache
}

void TestAfBots::longTextsAreCut()
{
    Json &bots = standin().table("bots");
    bots[0]["name"] = std::string(60, 'N');
    QString description;
    for (int i = 0; i < 40; ++i)
        description += QStringLiteral("word%1 ").arg(i);
    bots[0]["description"] = description.toStdString();
    AIFlow_Botsmanager *list = openList(QString());
    QWidget *c = list->cards().at(0);
    auto *name = c->findChild<QLabel *>(QStringLiteral("botName"));
    QVERIFY(name->text().endsWith(QChar(0x2026)));
    QVERIFY(name->fontMetrics().horizontalAdvance(name->text()) <= name->width());
    auto *text = c->findChild<QLabel *>(QStringLiteral("botDescription"));
    QVERIFY(text->text().endsWith(QChar(0x2026)));
    QVERIFY(text->height() <= text->fontMetrics().lineSpacing() * 3 + 2);
    QVERIFY(text->textInteractionFlags() & Qt::TextSelectableByMouse);
}

void TestAfBots::logoAddressesCarryTheTokenButAreNeverPrinted()
{
    standin().table("bots")[0]["logo"] = "/botfile/missing.png"; // not there: the image fails
    g_messages.clear();
    QtMessageHandler previous = qInstallMessageHandler(keepMessage);
    AIFlow_Botsmanager *list = openList(QString());
    auto *logo = list->cards().at(0)->findChild<QX_NetworkImage *>(QStringLiteral("botLogo"));
    QVERIFY(TestEnv::waitUntil([&] { return logo->state() == QX_NetworkImage::State::Failed; }));
    auto *second = list->cards().at(1)->findChild<QX_NetworkImage *>(QStringLiteral("botLogo"));
    QVERIFY(TestEnv::waitUntil([&] { return second->state() == QX_NetworkImage::State::Loaded; }));
    qInstallMessageHandler(previous);
    const QString token = api()->accessToken;
    QCOMPARE(logo->url(), client->fx.scheme() + QStringLiteral("://") + client->fx.host() +
                              QStringLiteral("/botfile/missing.png?access_token=") + token);
    QCOMPARE(second->url(), client->fx.scheme() + QStringLiteral("://") + client->fx.host() +
                                QStringLiteral("/img/bot.png?access_token=") + token);
    for (const QString &m : g_messages)
        QVERIFY2(!m.contains(token), qPrintable(m));
}

namespace {
int threadCount()
{
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}
} // namespace

// A screen full of cards loads its logos without a network thread per card: a list opened in a tall window costs the
// process a few threads at most, however many logos it loads.
void TestAfBots::logosOfManyCardsStartNoThreadEach()
{
    const auto restore = manyBots();
    // the lists' download and reading threads, and the images' client, are there before
    QVERIFY(runTask(api()->getbotlist()));
    QX_NetworkImage first(QSize(32, 32));
    first.setUrl(botLogoUrl(*api(), QStringLiteral("img/bot.png")));
    QVERIFY(TestEnv::waitUntil([&] { return first.state() == QX_NetworkImage::State::Loaded; }));
    const int before = threadCount();
    auto *list = new AIFlow_Botsmanager(api(), QString());
    nav = std::make_unique<Navigator>(list);
    nav->resize(1400, 2000);
    nav->show();
    const auto logos = [&]() {
        QList<QX_NetworkImage *> out;
        for (QWidget *c : list->cards())
            out << c->findChild<QX_NetworkImage *>(QStringLiteral("botLogo"));
        return out;
    };
    QVERIFY(TestEnv::waitUntil([&] { return !list->isLoading() && logos().size() >= 40; }));
    QTest::qWait(200); // the rows near the view too
    const int grown = threadCount() - before;
    QVERIFY2(grown < 12, qPrintable(QStringLiteral("%1 threads more for %2 logos").arg(grown).arg(logos().size())));
    QVERIFY(TestEnv::waitUntil([&] {
        for (QX_NetworkImage *logo : logos())
            if (logo->state() != QX_NetworkImage::State::Loaded)
                return false;
        return true;
    }));
}

// The images' client is shared: a download given up for another address is let go, not kept by the client.
void TestAfBots::aLogoGivenAnotherAddressLetsGoOfItsDownload()
{
    const auto replies = [] { return qApp->findChildren<QNetworkReply *>().size(); };
    const qsizetype before = replies();
    standin().failNext(QStringLiteral("/img/slow.png"), FailMode::Stall);
    QX_NetworkImage logo(QSize(32, 32));
    logo.setUrl(botLogoUrl(*api(), QStringLiteral("img/slow.png")));
    QVERIFY(TestEnv::waitUntil([&] { return !standin().requestsTo(QStringLiteral("/img/slow.png")).isEmpty(); }));
    logo.setUrl(botLogoUrl(*api(), QStringLiteral("img/bot.png")));
    QVERIFY(TestEnv::waitUntil([&] { return logo.state() == QX_NetworkImage::State::Loaded; }));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(replies(), before);
}

// Both lists scroll with the kit's thin bar in both looks: 8 px wide, a rounded handle in the border colour on the
// page's own ground, without the arrows and the bevel of the platform's bar.
void TestAfBots::scrollBarIsTheKitsThinBar_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<bool>("dark");
    QTest::newRow("own, light") << QString() << false;
    QTest::newRow("own, dark") << QString() << true;
    QTest::newRow("public, dark") << QStringLiteral("SHARED") << true;
}
void TestAfBots::scrollBarIsTheKitsThinBar()
{
    QFETCH(QString, type);
    QFETCH(bool, dark);
    const auto restore = manyBots(type);
    Screenshots::setTheme(dark);
    const auto light = qScopeGuard([] { Screenshots::setTheme(false); });
    AIFlow_Botsmanager *list = openList(type);
    QScrollBar *bar = list->findChild<QAbstractScrollArea *>(QStringLiteral("botsCards"))->verticalScrollBar();
    QVERIFY(TestEnv::waitUntil([&] { return bar->isVisible() && bar->maximum() > 0; }));
    QTest::qWait(50);
    QCOMPARE(bar->width(), 8);
    // on screen: only the page's ground, the handle's colour and the blend of the two along the handle's rounding
    const qx_theme_color &c = qx_theme::theme();
    QWidget *window = bar->window();
    const QImage shot = window->grab().toImage().scaled(window->size());
    const QRect r(bar->mapTo(window, QPoint(0, 0)), bar->size());
    const int lo = qMin(qGray(c.backgroundColor.rgb()), qGray(c.borderColor.rgb())) - 12;
    const int hi = qMax(qGray(c.backgroundColor.rgb()), qGray(c.borderColor.rgb())) + 12;
    int foreign = 0, handle = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QColor p = shot.pixelColor(x, y);
            foreign += qGray(p.rgb()) < lo || qGray(p.rgb()) > hi;
            handle += p == c.borderColor;
        }
    QVERIFY2(foreign == 0, qPrintable(QString::number(foreign)));
    QVERIFY2(handle >= 4 * 24, qPrintable(QString::number(handle))); // at least the handle's least height
}

// The own list with many bots, light and dark, in a window of 768 px and a wide one.
void TestAfBots::screenshots()
{
    const auto restore = manyBots();
    for (const int width : {768, 1500}) {
        const auto shots = Screenshots::saveLightDark(
            QStringLiteral("af_bots_%1").arg(width),
            [this, width]() {
                openList(QString());
                nav->resize(width, 760);
                QTest::qWait(100);
                return std::unique_ptr<QWidget>(nav.release());
            },
            [](QWidget *) { QTest::qWait(100); });
        QVERIFY(!shots.light.isNull() && !shots.dark.isNull());
    }
}

QTEST_MAIN(TestAfBots)
#include "tst_af_bots.moc"
