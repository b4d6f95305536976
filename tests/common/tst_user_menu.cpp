// The app-bar user menu: dealer drop-down only in console mode, a choice writes the client and calls both refresh
// routines in order, the avatar menu's entries and log-out, the avatar picture and its fallback, the light/dark
// button.
#include "client/qx_api.h"
#include "common/qx_long_dropdown.h"
#include "state/root_state.h"
#include "support/screenshots.h"
#include "support/standin_fixture.h"
#include "support/test_env.h"

#include <QAbstractItemView>
#include <QBuffer>
#include <QComboBox>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QStyleOptionViewItem>
#include <QToolButton>
#include <QtTest>
#include <memory>

class TestUserMenu : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void dropDownOnlyInConsoleMode_data();
    void dropDownOnlyInConsoleMode();
    void dropDownShowsItemsAndSelection();
    void choosingDealerCallsBothRefreshes_data();
    void choosingDealerCallsBothRefreshes();
    void refreshMayRebuildTheRow();
    void menuEntries_data();
    void menuEntries();
    void logoutEntryCallsOnLogout();
    void avatarLoadsOrFallsBack_data();
    void avatarLoadsOrFallsBack();
    void darkLightButton();
    void openDealerListIsWhiteOnAccent_data();
    void openDealerListIsWhiteOnAccent();
    void openListMarksTheChosenDealer();
    void longListChoosesByIdAndKeepsItsWidth_data();
    void longListChoosesByIdAndKeepsItsWidth();
    void dropDownFollowsTheClientsList();

private:
    QWidget *build(bool showUser = true);
    static QStringList entryTexts(QWidget *row);

    std::unique_ptr<StandinFixture> fx;
    Tovik_API *api = nullptr;
    std::unique_ptr<QWidget> host;
};

void TestUserMenu::initTestCase()
{
    TestEnv::init();
    fx = std::make_unique<StandinFixture>();
    fx->pointAppAtStandin();
    api = new Tovik_API(fx->host(), this);
    runTask(api->initialized());
    api->scheme = fx->scheme();
    api->accessToken = fx->signIn();
    // a picture the stand-in serves for the avatar
    const QByteArray png = TestEnv::solidPng(40, 40, Qt::red);
    (*fx)->route("GET", "/img/avatar-test.png",
                 [png](const HttpRequest &, Responder r) { r->send(200, "image/png", png); });
}

void TestUserMenu::init()
{
    rootStore().reset();
    host = std::make_unique<QWidget>();
    api->isBackendUser = true;
    api->isBackendMode = true;
    api->topOdmList = Json::parse(R"([{"id":-1,"name":"No item"},{"id":1,"name":"星河科技"},{"id":2,"name":"Blue"}])");
    api->selectedOdm = api->topOdmList[1];
    api->selectedOdmId = 1;
    api->userRecord = Json{{"username", "演示用户"}};
    api->avatarUrl = fx->scheme() + "://" + fx->host() + "/img/avatar-test.png";
    api->onODMChange = nullptr;
    api->onOdmRefresh = nullptr;
    api->onLogout = nullptr;
}

void TestUserMenu::cleanup()
{
    host.reset();
    rootStore().reset();
}

void TestUserMenu::openDealerListIsWhiteOnAccent_data()
{
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
}

// The open list paints the dealers' names in white on the palette's accent colour, in both looks.
void TestUserMenu::openDealerListIsWhiteOnAccent()
{
    QFETCH(bool, dark);
    Screenshots::setTheme(dark);
    QWidget *row = build();
    host->show();
    auto *dropDown = row->findChild<QComboBox *>("odmDropDown");
    QVERIFY(dropDown);
    dropDown->showPopup();
    QAbstractItemView *list = dropDown->view();
    QVERIFY(TestEnv::waitUntil([&] { return list->isVisible(); }));
    QTest::qWait(100);
    const QImage shot = list->viewport()->grab().toImage();
    // the name of an entry that is not under the mouse nor chosen: its darkest and its lightest pixels
    const QRect item = list->visualRect(list->model()->index(2, 0));
    QVERIFY(!item.isEmpty());
    const QColor accent = qx_theme::theme().accentColor;
    int white = 0;
    int black = 0;
    int accentPixels = 0;
    for (int y = item.top(); y <= item.bottom(); ++y)
        for (int x = item.left(); x <= item.right(); ++x) {
            const QColor c = shot.pixelColor(x * shot.devicePixelRatio(), y * shot.devicePixelRatio());
            if (c.lightness() > 230)
                ++white;
            if (c.lightness() < 40)
                ++black;
            if (qAbs(c.red() - accent.red()) + qAbs(c.green() - accent.green()) + qAbs(c.blue() - accent.blue()) < 30)
                ++accentPixels;
        }
    QVERIFY2(white > 20, qPrintable(QString::number(white)));
    QCOMPARE(black, 0);
    QVERIFY(accentPixels > item.width() * item.height() / 2);
    Screenshots::save(list->window(), QStringLiteral("user_menu_dealer_list"));
    dropDown->hidePopup();
    Screenshots::setTheme(false);
}

void TestUserMenu::openListMarksTheChosenDealer()
{
    QWidget *row = build();
    auto *dropDown = row->findChild<QComboBox *>("odmDropDown");
    QVERIFY(dropDown);
    QVERIFY(dropDown->count() > 1);
    const int current = dropDown->currentIndex();
    QVERIFY(current >= 0);
    // the chosen dealer alone is drawn on a shade of its own: paint each row of the open list as the popup does
    auto rowBackground = [&](int i) {
        QImage image(200, 30, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        QStyleOptionViewItem option;
        option.rect = image.rect();
        option.font = dropDown->font();
        dropDown->itemDelegate()->paint(&painter, option, dropDown->model()->index(i, 0));
        painter.end();
        return image.pixelColor(1, 1);
    };
    const QColor chosen = rowBackground(current);
    for (int i = 0; i < dropDown->count(); ++i) {
        if (i == current)
            continue;
        QVERIFY2(rowBackground(i) != chosen, qPrintable(QStringLiteral("row %1 looks chosen").arg(i)));
        QVERIFY(rowBackground(i).lightness() > chosen.lightness());
    }
}

QWidget *TestUserMenu::build(bool showUser)
{
    return api->getUserMenu([] { rootStore().dispatch(ChangeThemeEvent()); }, showUser, host.get());
}

QStringList TestUserMenu::entryTexts(QWidget *row)
{
    QStringList texts;
    if (auto *menu = row->findChild<QMenu *>("userMenu"))
        for (QAction *action : menu->actions())
            texts << action->text();
    return texts;
}

void TestUserMenu::dropDownOnlyInConsoleMode_data()
{
    QTest::addColumn<bool>("backendUser");
    QTest::addColumn<bool>("backendMode");
    QTest::addColumn<bool>("expected");
    QTest::newRow("console") << true << true << true;
    QTest::newRow("back-office user outside the console") << true << false << false;
    QTest::newRow("console mode without rights") << false << true << false;
    QTest::newRow("neither") << false << false << false;
}

void TestUserMenu::dropDownOnlyInConsoleMode()
{
    QFETCH(bool, backendUser);
    QFETCH(bool, backendMode);
    QFETCH(bool, expected);
    api->isBackendUser = backendUser;
    api->isBackendMode = backendMode;
    for (bool showUser : {false, true}) {
        QWidget *row = build(showUser);
        QCOMPARE(row->findChild<QComboBox *>("odmDropDown") != nullptr, expected);
        QCOMPARE(row->findChild<QToolButton *>("userMenuButton") != nullptr, showUser);
        QVERIFY(row->findChild<QToolButton *>("darkLightButton"));
    }
}

void TestUserMenu::dropDownShowsItemsAndSelection()
{
    QWidget *row = build();
    auto *dropDown = row->findChild<QComboBox *>("odmDropDown");
    QVERIFY(dropDown);
    QCOMPARE(dropDown->count(), 3);
    QCOMPARE(dropDown->itemText(0), QStringLiteral("No item"));
    QCOMPARE(dropDown->itemText(1), QStringLiteral("星河科技"));
    QCOMPARE(dropDown->currentIndex(), 1);
    // the controls stand in their order: drop-down, user, light/dark
    auto *layout = row->layout();
    QCOMPARE(layout->itemAt(0)->widget(), static_cast<QWidget *>(dropDown));
    QCOMPARE(layout->itemAt(1)->widget()->objectName(), QStringLiteral("userMenuButton"));
    QCOMPARE(layout->itemAt(layout->count() - 1)->widget()->objectName(), QStringLiteral("darkLightButton"));
}

void TestUserMenu::choosingDealerCallsBothRefreshes_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<bool>("withChange");
    QTest::addColumn<qint64>("expectedId");
    QTest::newRow("No item") << 0 << true << qint64(-1);
    QTest::newRow("a dealer") << 2 << true << qint64(2);
    QTest::newRow("no onODMChange registered") << 2 << false << qint64(2);
}

void TestUserMenu::choosingDealerCallsBothRefreshes()
{
    QFETCH(int, index);
    QFETCH(bool, withChange);
    QFETCH(qint64, expectedId);
    QStringList calls;
    if (withChange)
        api->onODMChange = [&] { calls << QStringLiteral("change:%1").arg(api->selectedOdmId); };
    api->onOdmRefresh = [&] { calls << QStringLiteral("refresh:%1").arg(api->selectedOdmId); };
    QWidget *row = build();
    auto *dropDown = row->findChild<QComboBox *>("odmDropDown");
    QVERIFY(dropDown);
    dropDown->setCurrentIndex(index);
    emit dropDown->activated(index);
    QCOMPARE(api->selectedOdmId, expectedId);
    QCOMPARE(api->selectedOdm, api->topOdmList[size_t(index)]);
    QVERIFY(TestEnv::waitUntil([&] { return calls.size() == (withChange ? 2 : 1); }));
    QStringList expected;
    if (withChange)
        expected << QStringLiteral("change:%1").arg(expectedId);
    expected << QStringLiteral("refresh:%1").arg(expectedId);
    QCOMPARE(calls, expected);
}

void TestUserMenu::refreshMayRebuildTheRow()
{
    // the console frame rebuilds its app bar from the refresh: the old row goes away during the call
    QPointer<QWidget> row = build();
    int rebuilt = 0;
    api->onOdmRefresh = [&] {
        delete row.data();
        row = build();
        ++rebuilt;
    };
    auto *dropDown = row->findChild<QComboBox *>("odmDropDown");
    emit dropDown->activated(2);
    QVERIFY(TestEnv::waitUntil([&] { return rebuilt == 1; }));
    QVERIFY(row);
    QCOMPARE(row->findChild<QComboBox *>("odmDropDown")->currentIndex(), 2);
}

void TestUserMenu::menuEntries_data()
{
    QTest::addColumn<bool>("backendMode");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("console") << true << QStringList{"绑定微信", "修改密码", "退出登录"};
    QTest::newRow("outside the console") << false << QStringList{"退出登录"};
}

void TestUserMenu::menuEntries()
{
    QFETCH(bool, backendMode);
    QFETCH(QStringList, expected);
    api->isBackendMode = backendMode;
    QWidget *row = build();
    QCOMPARE(entryTexts(row), expected);
    QCOMPARE(row->findChild<QLabel *>("userName")->text(), QStringLiteral("演示用户"));
    // the menu is not there without the user part
    QVERIFY(build(false)->findChild<QMenu *>("userMenu") == nullptr);
}

void TestUserMenu::logoutEntryCallsOnLogout()
{
    QList<bool> asked;
    QWidget *row = build();
    auto *menu = row->findChild<QMenu *>("userMenu");
    // without a registered log-out nothing happens
    menu->actions().last()->trigger();
    api->onLogout = [&](bool ask) { asked << ask; };
    menu->actions()[0]->trigger(); // "绑定微信" does nothing
    menu->actions()[1]->trigger(); // "修改密码" does nothing
    QVERIFY(asked.isEmpty());
    menu->actions().last()->trigger();
    QCOMPARE(asked, QList<bool>{true});
}

void TestUserMenu::avatarLoadsOrFallsBack_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");
    QTest::newRow("loads") << "/img/avatar-test.png"
                           << "network";
    QTest::newRow("missing picture") << "/no-such-avatar.png"
                                     << "packaged";
    QTest::newRow("not a picture") << "/flowlist"
                                   << "packaged";
}

void TestUserMenu::avatarLoadsOrFallsBack()
{
    QFETCH(QString, path);
    QFETCH(QString, expected);
    api->avatarUrl = fx->scheme() + "://" + fx->host() + path;
    QWidget *row = build();
    auto *avatar = row->findChild<QLabel *>("userAvatar");
    QVERIFY(avatar);
    QCOMPARE(avatar->size(), QSize(32, 32));
    QVERIFY(TestEnv::waitUntil([&] { return avatar->property("avatarSource").toString() != "loading"; }));
    QCOMPARE(avatar->property("avatarSource").toString(), expected);
    const QImage shown = avatar->pixmap().toImage();
    QVERIFY(!shown.isNull());
    // the centre of the circle shows the picture: red when loaded, the packaged picture's grey otherwise
    const QColor centre = shown.pixelColor(shown.width() / 2, shown.height() / 4);
    if (expected == QLatin1String("network"))
        QCOMPARE(centre.name(), QStringLiteral("#ff0000"));
    else
        QVERIFY(centre.red() == centre.green() && centre.alpha() > 0);
    // the corners are outside the circle
    QCOMPARE(shown.pixelColor(0, 0).alpha(), 0);
}

void TestUserMenu::darkLightButton()
{
    QVERIFY(!isDark());
    QWidget *row = build(false);
    auto *button = row->findChild<QToolButton *>("darkLightButton");
    QCOMPARE(button->property("iconName").toString(), QStringLiteral("dark")); // the moon while light
    QCOMPARE(button->iconSize(), QSize(24, 24));
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(isDark());
    // the page rebuilds the row after the change: now the sun
    row = build(false);
    QCOMPARE(row->findChild<QToolButton *>("darkLightButton")->property("iconName").toString(),
             QStringLiteral("light"));
    QTest::mouseClick(row->findChild<QToolButton *>("darkLightButton"), Qt::LeftButton);
    QVERIFY(!isDark());
}

void TestUserMenu::longListChoosesByIdAndKeepsItsWidth_data()
{
    QTest::addColumn<int>("chosen");
    QTest::addColumn<QString>("longName");
    QTest::newRow("chosen early, a long name far down")
        << 3 << QStringLiteral("Dealer with a very long name ").repeated(6);
    QTest::newRow("chosen far down, a long CJK name early") << 19990 << QStringLiteral("星河科技有限公司").repeated(8);
}

// With many dealers the drop-down still finds the chosen one by its id, shows its name and hands a chosen row's dealer
// to the client; its width follows the chosen name, never the widest name of the list, and the open list's rows
// are of one height, so that neither is worked out over every dealer.
void TestUserMenu::longListChoosesByIdAndKeepsItsWidth()
{
    QFETCH(int, chosen);
    QFETCH(QString, longName);
    constexpr int dealers = 20000;
    Json list = Json::array();
    list.push_back(Json{{"id", -1}, {"name", "No item"}});
    for (int i = 1; i < dealers; ++i)
        list.push_back(Json{{"id", 1000 + i}, {"name", "Dealer " + std::to_string(i)}});
    list[size_t(dealers / 2)]["name"] = longName.toStdString();
    api->topOdmList = list;
    api->selectedOdm = Json{{"id", 1000 + chosen}, {"name", "Dealer " + std::to_string(chosen)}};
    api->selectedOdmId = 1000 + chosen;
    QWidget *row = build(false);
    host->show();
    auto *dropDown = row->findChild<QComboBox *>("odmDropDown");
    QVERIFY(dropDown);
    QCOMPARE(dropDown->count(), dealers);
    QCOMPARE(dropDown->currentIndex(), chosen);
    QCOMPARE(dropDown->currentText(), QStringLiteral("Dealer %1").arg(chosen));
    QCOMPARE(dropDown->itemData(chosen).toLongLong(), 1000 + chosen);
    // as wide as the chosen name needs, far narrower than the long name
    const int longWidth = dropDown->fontMetrics().horizontalAdvance(longName);
    QVERIFY2(dropDown->sizeHint().width() < longWidth / 2,
             qPrintable(QStringLiteral("%1 against %2").arg(dropDown->sizeHint().width()).arg(longWidth)));
    QVERIFY(dropDown->sizeHint().width() >= dropDown->fontMetrics().horizontalAdvance(dropDown->currentText()));
    auto *view = qobject_cast<QListView *>(dropDown->view());
    QVERIFY(view);
    QVERIFY(view->uniformItemSizes());
    // the open list shows the rows around the chosen one and hands on the dealer of a row chosen there
    dropDown->showPopup();
    QVERIFY(TestEnv::waitUntil([&] { return view->isVisible(); }));
    QCOMPARE(view->currentIndex().row(), chosen);
    QVERIFY(view->viewport()->rect().intersects(view->visualRect(view->currentIndex())));
    const int picked = dealers - 1;
    view->scrollTo(view->model()->index(picked, 0));
    const QRect target = view->visualRect(view->model()->index(picked, 0));
    QVERIFY(view->viewport()->rect().contains(target.center()));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, target.center());
    QVERIFY(TestEnv::waitUntil([&] { return api->selectedOdmId == 1000 + picked; }));
    QCOMPARE(api->selectedOdm, api->topOdmList[size_t(picked)]);
    QCOMPARE(dropDown->currentIndex(), picked);
}

void TestUserMenu::dropDownFollowsTheClientsList()
{
    // a live drop-down shows the client's list as it is now: after a reload with other rows, and after the session
    // ended (the list emptied)
    QWidget *row = build();
    auto *dropDown = row->findChild<QComboBox *>("odmDropDown");
    QVERIFY(dropDown);
    QCOMPARE(dropDown->count(), 3);
    QCOMPARE(dropDown->currentText(), QStringLiteral("星河科技"));
    const auto boldRows = [&] {
        QList<int> rows;
        for (int i = 0; i < dropDown->count(); ++i)
            if (dropDown->model()->index(i, 0).data(Qt::UserRole + 1).toBool())
                rows << i;
        return rows;
    };
    QCOMPARE(boldRows(), QList<int>{1});

    // loaded anew: the chosen dealer (id 1) stands two rows further down, under a longer name
    const QString renamed = QStringLiteral("星河科技（深圳）有限公司");
    (*fx)->table("odms") = Json::array({Json::array({7, "Seven"}), Json::array({8, "Eight"}),
                                        Json::array({1, renamed.toStdString()}), Json::array({9, "Nine"})});
    api->topOdmLoaded = false;
    QVERIFY(runTask(api->gettoplevelodmlist()));
    QCOMPARE(api->topOdmList.size(), size_t(5));
    QCOMPARE(dropDown->count(), 5);
    QCOMPARE(dropDown->currentIndex(), 3);
    QCOMPARE(dropDown->currentText(), renamed);
    QCOMPARE(boldRows(), QList<int>{3});
    QCOMPARE(dropDown->minimumContentsLength(), qx::shownLength(renamed));
    QCOMPARE(dropDown->itemText(1), QStringLiteral("Seven"));

    // the session ends: nothing of the list stays on show
    api->endSession();
    QCOMPARE(dropDown->count(), 0);
    QCOMPARE(dropDown->currentIndex(), -1);
    QVERIFY(dropDown->currentText().isEmpty());
    QVERIFY(boldRows().isEmpty());
    // signed in again for what follows
    api->accessToken = fx->signIn();
}

QTEST_MAIN(TestUserMenu)
#include "tst_user_menu.moc"
