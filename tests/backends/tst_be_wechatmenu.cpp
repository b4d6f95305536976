// The WeChat menu editor: the document rules (decoding, edit results, checks) and the two dialogs driven as a user
// drives them (limits, reordering, deleting, type changes, Save and Cancel).
#include "backends/be_dialog_helpers.h"
#include "backends/qx_be_wechatmenu.h"
#include "backends/qx_be_wechatmenu_doc.h"
#include "shell/app_localizations.h"
#include "support/screenshots.h"
#include "support/test_env.h"
#include "support/ui_helpers.h"

#include <QComboBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>

namespace {

// Tests the WeChat menu editor on two levels. Table-driven tests call the WechatMenu functions
// directly on JSON text, while the other tests open the real dialogs, find buttons and fields by
// object name, click them and compare the text that comes back. That text travels through this
// coroutine: it awaits the editor, writes the result and only then sets the done flag, so a test
// that sees the flag can read the result. Both targets are members of the test object, and the
// task is held there until cleanup. Buttons of the list are looked up again after a change,
// because the list is redrawn.
QCoro::Task<> collectMenu(QString text, QWidget *context, QString *out, bool *done)
{
    QCoro::Task<QString> editing = EditWechatMenu(text, context);
    *out = co_await editing;
    *done = true;
}

// Searches the open dialogs at each call instead of keeping a pointer, so the answer follows the
// dialog as it opens and closes. Null means that none is open, which the waits below rely on.
MenuEditorDialog *menuDialog()
{
    return inOpenDialogs<MenuEditorDialog>();
}

MenuItemEditor *itemEditor()
{
    return inOpenDialogs<MenuItemEditor>();
}

// A button of the menu list: its object name and the item it belongs to.
QPushButton *menuButton(const QString &name, int index, int sub = -1)
{
    // A first-level row is asked for with sub -1 and a submenu with its zero-based position, so
    // (1, -1) is the second item and (1, 0) its first submenu. The buttons must carry both numbers
    // as properties: a missing property reads as 0, not as -1. Null is returned when the dialog or
    // the row does not exist, and some tests use that to prove a row is gone.
    MenuEditorDialog *d = menuDialog();
    if (!d)
        return nullptr;
    for (QPushButton *b : d->findChildren<QPushButton *>(name))
        if (b->property("menuIndex").toInt() == index && b->property("menuSub").toInt() == sub)
            return b;
    return nullptr;
}

// With exceptions turned off, text that is not JSON gives a discarded value instead of throwing.
// Objects keep their keys in insertion order, so the tests that compare dumped text check the
// order of the keys as well as their values.
Json parsed(const QString &text)
{
    return Json::parse(text.toStdString(), nullptr, false);
}

} // namespace

// Qt Test runs the private slots in the order they are declared, and a function with a _data
// partner once per row. cleanup follows each run, failed ones included, so one test's open dialog
// does not reach the next.
class TestBeWechatMenu : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        TestEnv::init();
        // The expected messages are written in Chinese, so the language is set before a dialog is
        // built.
        AppLocalizations::activate(QStringLiteral("zh"));
        host = std::make_unique<QWidget>();
        host->resize(1100, 860);
        host->show();
    }
    void cleanup()
    {
        // The order matters: closing the dialogs lets a waiting editor finish, the short wait
        // gives the event loop time to resume the coroutine, and only then is the task dropped.
        dismissDialogs();
        QTest::qWait(10);
        task.reset();
        // Undoes the language switch of deleteQuestion, also when that test stopped halfway.
        AppLocalizations::activate(QStringLiteral("zh"));
    }
    void cleanupTestCase() { host.reset(); }

    void decoding_data();
    void decoding();
    void workingMaps_data();
    void workingMaps();
    void editResults_data();
    void editResults();
    void itemChecks_data();
    void itemChecks();

    void emptyMenuSavesAnEmptyList();
    void cancelGivesAnEmptyText_data();
    void cancelGivesAnEmptyText();
    void firstLevelLimit();
    void submenuLimitAndParents();
    void typeChangeRemovesTheOtherKey_data();
    void typeChangeRemovesTheOtherKey();
    void deletingTheLastSubmenuKeepsAParent();
    void moveButtons();
    void listKeepsItsHeightAfterChanges();
    void blankNameIsRefused();
    void unreadableMenuIsReported();
    void deleteQuestion_data();
    void deleteQuestion();
    void screenshots();

private:
    // Opens the editor on text; the result lands in result once it closes.
    MenuEditorDialog *open(const QString &text)
    {
        // Both values are reset because a test may open the editor twice. A done flag left from
        // the first round would make the next wait end at once with the old text.
        result.clear();
        done = false;
        task = std::make_unique<QCoro::Task<>>(collectMenu(text, host.get(), &result, &done));
        TestEnv::waitUntil([] { return menuDialog() != nullptr; });
        // Null if the dialog did not appear in time, which is why callers wrap the call in
        // QVERIFY.
        return menuDialog();
    }
    // Clicks Save and waits for the coroutine, not just for the dialog to close, since the text is
    // written when the coroutine resumes. If it does not finish, the empty text from open is
    // returned and the caller's comparison fails.
    QString save()
    {
        dialogButton(QStringLiteral("menuSave"))->click();
        TestEnv::waitUntil([this] { return done; });
        return result;
    }
    // Fills the open item editor and saves it.
    void fillItem(const QString &name, const QString &type = {}, const QString &target = {})
    {
        // A failed QVERIFY leaves only this helper. The failure is recorded, but the calling test
        // goes on with its next line.
        QVERIFY(TestEnv::waitUntil([] { return itemEditor() != nullptr; }));
        MenuItemEditor *e = itemEditor();
        e->findChild<QLineEdit *>(QStringLiteral("menuItemNameField"))->setText(name);
        // An empty type leaves the type box alone, which is needed for items that edit only their
        // name, as their editor has no such box.
        if (!type.isEmpty()) {
            auto *combo = e->findChild<QComboBox *>(QStringLiteral("menuItemType"));
            // Setting the index from code does not emit activated, which Qt sends only for a
            // user's choice. It is emitted by hand so that the editor reacts as it would to a real
            // selection.
            combo->setCurrentIndex(combo->findText(type));
            emit combo->activated(combo->currentIndex());
        }
        // The test is for null, not for empty: the default argument skips the field, while an
        // empty but non-null string would clear it. Skipping also avoids using a null pointer when
        // the editor shows no target field.
        if (!target.isNull())
            e->findChild<QLineEdit *>(QStringLiteral("menuItemTarget"))->setText(target);
        // the list is drawn again once the editor's result has come back
        QSignalSpy changed(menuDialog(), &MenuEditorDialog::changed);
        // The spy has to exist before this click, or a signal sent during the click would be
        // missed.
        dialogButton(QStringLiteral("menuItemSave"))->click();
        QVERIFY(TestEnv::waitUntil([] { return itemEditor() == nullptr; }));
        // The signal may already have arrived while the line above was waiting. wait() only
        // notices new signals, so the count is looked at first.
        QVERIFY(changed.count() > 0 || changed.wait(5000));
    }
    void addFirst(const QString &name, const QString &url)
    {
        // No type is passed, so the item keeps the type a new one starts with, view, and the
        // target is its URL.
        dialogButton(QStringLiteral("menuAddFirstLevel"))->click();
        fillItem(name, {}, url);
    }

    // Parent widget for the dialogs that open() starts, shared by the tests and kept until the
    // last one is over.
    std::unique_ptr<QWidget> host;
    // Holds the running editor coroutine; a new call of open() replaces it.
    std::unique_ptr<QCoro::Task<>> task;
    QString result;
    // Becomes true only after result has been written, so it also tells an empty result from one
    // that has not come yet.
    bool done = false;
};

void TestBeWechatMenu::decoding_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("ok");
    // No stored text is a valid start and counts as an empty menu, unlike text that cannot be
    // parsed.
    QTest::newRow("empty text") << QString() << 0 << true;
    QTest::newRow("empty list") << R"({"button":[]})" << 0 << true;
    QTest::newRow("two items") << R"({"button":[{"name":"a","type":"view","url":"u"},{"name":"b","sub_button":[]}]})"
                               << 2 << true;
    QTest::newRow("not json") << "{button" << 0 << false;
    QTest::newRow("no button list") << R"({"menu":[]})" << 0 << false;
    QTest::newRow("button not a list") << R"({"button":"x"})" << 0 << false;
    // Decoding keeps what it can read: the object is counted, the number 5 is dropped, and ok
    // turns false to say that something was lost. So a false ok does not mean an empty list.
    QTest::newRow("an item that is no object")
        << R"({"button":[{"name":"a","type":"click","key":"k"},5]})" << 1 << false;
}

void TestBeWechatMenu::decoding()
{
    QFETCH(QString, text);
    QFETCH(int, count);
    QFETCH(bool, ok);
    const WechatMenu::Decoded d = WechatMenu::decode(text);
    QCOMPARE(int(d.buttons.size()), count);
    QCOMPARE(d.ok, ok);
    QCOMPARE(WechatMenu::encode(Json::array()), QString::fromUtf8(R"({"button":[]})"));
}

void TestBeWechatMenu::workingMaps_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("working");
    QTest::addColumn<bool>("nameOnly");
    // The working map holds just the fields the editor can change, so the extra key is left out of
    // it. It is not lost on saving, as editResults shows.
    QTest::newRow("view") << R"({"name":"a","type":"view","url":"u","extra":1})"
                          << R"({"name":"a","type":"view","url":"u"})" << false;
    // A click item also gets an empty url beside its key.
    QTest::newRow("click") << R"({"name":"b","type":"click","key":"k"})"
                           << R"({"name":"b","type":"click","url":"","key":"k"})" << false;
    // An item with submenus gets the default type and an empty url in place of its own, and its
    // submenu list is emptied. Only the presence of sub_button counts here: it marks the map as
    // name-only.
    QTest::newRow("parent") << R"({"name":"p","type":"click","key":"k","sub_button":[{"name":"s"}]})"
                            << R"({"name":"p","type":"view","url":"","sub_button":[]})" << true;
    // A type other than view and click is kept and marked with nameonly, and its url and appid
    // stay out of the map.
    QTest::newRow("type made elsewhere") << R"({"name":"m","type":"miniprogram","url":"u","appid":"x"})"
                                         << R"({"name":"m","type":"miniprogram","nameonly":true})" << true;
}

void TestBeWechatMenu::workingMaps()
{
    QFETCH(QString, item);
    QFETCH(QString, working);
    QFETCH(bool, nameOnly);
    const Json w = WechatMenu::editWorkingMap(parsed(item));
    QCOMPARE(QString::fromStdString(w.dump()), working);
    QCOMPARE(WechatMenu::editsNameOnly(w), nameOnly);
    const QString fresh = QString::fromUtf8(R"({"name":"","type":"view","url":""})");
    QCOMPARE(QString::fromStdString(WechatMenu::newItemWorkingMap().dump()), fresh);
}

void TestBeWechatMenu::editResults_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("result");
    QTest::addColumn<QString>("after");
    // Traced: name and type are overwritten where they stand, url is removed because the type is
    // now click, x is untouched, and key is new and so goes to the end.
    QTest::newRow("view to click drops url") << R"({"name":"a","type":"view","url":"u","x":1})"
                                             << R"({"name":"b","type":"click","key":"k"})"
                                             << R"({"name":"b","type":"click","x":1,"key":"k"})";
    QTest::newRow("click to view drops key") << R"({"name":"a","type":"click","key":"k"})"
                                             << R"({"name":"a","type":"view","url":"v"})"
                                             << R"({"name":"a","type":"view","url":"v"})";
    // The edit result says view, yet the item stays click with key k. Even an empty sub_button
    // list makes the item a parent, and then nothing but the name is taken over.
    QTest::newRow("parent takes only the name") << R"({"name":"p","type":"click","key":"k","sub_button":[]})"
                                                << R"({"name":"q","type":"view","url":""})"
                                                << R"({"name":"q","type":"click","key":"k","sub_button":[]})";
    // The empty key in the result must not reach the item, and its url and appid must survive.
    QTest::newRow("foreign type takes only the name") << R"({"name":"m","type":"miniprogram","url":"u","appid":"x"})"
                                                      << R"({"name":"n","type":"miniprogram","key":""})"
                                                      << R"({"name":"n","type":"miniprogram","url":"u","appid":"x"})";
}

void TestBeWechatMenu::editResults()
{
    QFETCH(QString, item);
    QFETCH(QString, result);
    QFETCH(QString, after);
    Json i = parsed(item);
    // The item is changed in place, so it has to be a copy that can be written to.
    WechatMenu::applyEdit(i, parsed(result));
    QCOMPARE(QString::fromStdString(i.dump()), after);
}

void TestBeWechatMenu::itemChecks_data()
{
    QTest::addColumn<QString>("working");
    QTest::addColumn<QString>("message");
    // Three spaces count as blank, so the text is judged without its surrounding spaces.
    QTest::newRow("blank name") << R"({"name":"   ","type":"view","url":"u"})"
                                << "名称不能为空";
    QTest::newRow("blank url") << R"({"name":"a","type":"view","url":" "})"
                               << "URL不能为空";
    // The filled url does not help: only the field that belongs to the type is checked, for click
    // the key.
    QTest::newRow("blank key") << R"({"name":"a","type":"click","url":"u","key":""})"
                               << "KEY不能为空";
    QTest::newRow("parent needs only a name") << R"({"name":"a","type":"view","url":"","sub_button":[]})"
                                              << "";
    QTest::newRow("view with url") << R"({"name":"a","type":"view","url":"u"})"
                                   << "";
}

void TestBeWechatMenu::itemChecks()
{
    QFETCH(QString, working);
    QFETCH(QString, message);
    // The first part of the answer is the message, and an empty one means that the item may be
    // saved.
    QCOMPARE(WechatMenu::check(parsed(working)).first, message);
}

void TestBeWechatMenu::emptyMenuSavesAnEmptyList()
{
    QVERIFY(open(QString()));
    // Saving an empty menu gives a real document with an empty list. The empty text is kept for
    // Cancel, so a caller can tell the two apart.
    QCOMPARE(save(), QString::fromUtf8(R"({"button":[]})"));
}

void TestBeWechatMenu::cancelGivesAnEmptyText_data()
{
    QTest::addColumn<bool>("tapOutside");
    QTest::newRow("cancel") << false;
    QTest::newRow("tap outside") << true;
}

void TestBeWechatMenu::cancelGivesAnEmptyText()
{
    QFETCH(bool, tapOutside);
    QVERIFY(open(QString::fromUtf8(R"({"button":[{"name":"a","type":"view","url":"u"}]})")));
    // An item is added first so that there is a change for Cancel to throw away.
    addFirst(QStringLiteral("b"), QStringLiteral("https://b"));
    if (tapOutside)
        QTest::mouseClick(menuDialog()->overlay(), Qt::LeftButton, {}, QPoint(3, 3));
    else
        dialogButton(QStringLiteral("menuCancel"))->click();
    // The result is empty from the start, so comparing it proves something only once the editor is
    // known to have finished.
    QVERIFY(TestEnv::waitUntil([this] { return done; }));
    QCOMPARE(result, QString());
}

void TestBeWechatMenu::firstLevelLimit()
{
    QVERIFY(open(QString()));
    // This pointer is used through all the additions and the deletion, so the test relies on the
    // button staying the same object while the list below it is redrawn.
    QPushButton *add = dialogButton(QStringLiteral("menuAddFirstLevel"));
    for (int i = 0; i < 3; ++i) {
        QVERIFY(add->isEnabled());
        addFirst(QStringLiteral("菜单%1").arg(i + 1), QStringLiteral("https://e/%1").arg(i));
    }
    QVERIFY(!add->isEnabled());
    // Indexes start at 0, so this deletes 菜单2. Items 1 and 3 remain, and 菜单3 moves up to index 1.
    menuButton(QStringLiteral("menuDelete"), 1)->click();
    QVERIFY(waitDialog());
    // Answer 1 confirms the question and answer 0 cancels it.
    answerDialog(1);
    QVERIFY(TestEnv::waitUntil([&] { return add->isEnabled(); }));
    const Json doc = parsed(save());
    QCOMPARE(doc["button"].size(), size_t(2));
    QCOMPARE(doc["button"][1]["name"], "菜单3");
    const QString first = QString::fromUtf8(R"({"name":"菜单1","type":"view","url":"https://e/0"})");
    QCOMPARE(QString::fromStdString(doc["button"][0].dump()), first);
}

void TestBeWechatMenu::submenuLimitAndParents()
{
    Json subs = Json::array();
    // Four submenus are one below the limit of five, so a single addition takes the parent from an
    // enabled to a disabled button.
    for (int i = 0; i < 4; ++i)
        subs.push_back(Json{{"name", "s" + std::to_string(i)}, {"type", "click"}, {"key", "k"}});
    const Json doc =
        Json{{"button", Json::array({Json{{"name", "p"}, {"type", "view"}, {"url", "u"}, {"sub_button", subs}},
                                     Json{{"name", "c"}, {"type", "click"}, {"key", "CK"}}})}};
    QVERIFY(open(QString::fromStdString(doc.dump())));
    QVERIFY(menuButton(QStringLiteral("menuAddSub"), 0)->isEnabled());
    menuButton(QStringLiteral("menuAddSub"), 0)->click();
    fillItem(QStringLiteral("s4"), {}, QStringLiteral("https://s4"));
    // The button is fetched again because adding the submenu redrew the list.
    QVERIFY(!menuButton(QStringLiteral("menuAddSub"), 0)->isEnabled());

    // a click item that gets a submenu keeps its type and key, and from then on edits only its name
    menuButton(QStringLiteral("menuAddSub"), 1)->click();
    fillItem(QStringLiteral("c1"), QStringLiteral("click"), QStringLiteral("C1"));
    menuButton(QStringLiteral("menuEdit"), 1)->click();
    QVERIFY(TestEnv::waitUntil([] { return itemEditor() != nullptr; }));
    // Having no type box and no target field is how the editor shows that only the name can be
    // changed.
    QVERIFY(!itemEditor()->findChild<QComboBox *>());
    QVERIFY(!itemEditor()->findChild<QLineEdit *>(QStringLiteral("menuItemTarget")));
    // Type and target are left at their defaults, so fillItem does not touch the two fields that
    // are absent here.
    fillItem(QStringLiteral("客服"));

    const Json saved = parsed(save());
    QCOMPARE(saved["button"][0]["sub_button"].size(), size_t(5));
    const QString added = QString::fromUtf8(R"({"name":"s4","type":"view","url":"https://s4"})");
    const QString parent = QString::fromUtf8(
        R"({"name":"客服","type":"click","key":"CK","sub_button":[{"name":"c1","type":"click","key":"C1"}]})");
    QCOMPARE(QString::fromStdString(saved["button"][0]["sub_button"][4].dump()), added);
    // The parent still has its own key CK, while C1 belongs to the submenu only.
    QCOMPARE(QString::fromStdString(saved["button"][1].dump()), parent);
}

void TestBeWechatMenu::typeChangeRemovesTheOtherKey_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("after");
    QTest::newRow("view to click") << R"({"name":"a","type":"view","url":"https://a"})"
                                   << "click"
                                   << "KEY_A"
                                   << R"({"name":"a","type":"click","key":"KEY_A"})";
    QTest::newRow("click to view") << R"({"name":"a","type":"click","key":"KEY_A"})"
                                   << "view"
                                   << "https://a"
                                   << R"({"name":"a","type":"view","url":"https://a"})";
}

void TestBeWechatMenu::typeChangeRemovesTheOtherKey()
{
    QFETCH(QString, item);
    QFETCH(QString, type);
    QFETCH(QString, target);
    QFETCH(QString, after);
    // the same change on a first-level item and on a submenu
    const QString text = QString::fromUtf8(R"({"button":[%1,{"name":"p","sub_button":[%1]}]})").arg(item);
    QVERIFY(open(text));
    menuButton(QStringLiteral("menuEdit"), 0)->click();
    fillItem(QStringLiteral("a"), type, target);
    // Row (1, 0) is the first submenu of the second item, the other copy of the same item.
    menuButton(QStringLiteral("menuEdit"), 1, 0)->click();
    fillItem(QStringLiteral("a"), type, target);
    const Json saved = parsed(save());
    QCOMPARE(QString::fromStdString(saved["button"][0].dump()), after);
    QCOMPARE(QString::fromStdString(saved["button"][1]["sub_button"][0].dump()), after);
}

void TestBeWechatMenu::deletingTheLastSubmenuKeepsAParent()
{
    QVERIFY(
        open(QString::fromUtf8(R"({"button":[{"name":"p","sub_button":[{"name":"s","type":"view","url":"u"}]}]})")));
    QVERIFY(menuButton(QStringLiteral("menuEdit"), 0, 0));
    menuButton(QStringLiteral("menuDelete"), 0, 0)->click();
    QVERIFY(waitDialog());
    answerDialog(0); // Cancel deletes nothing
    QVERIFY(menuButton(QStringLiteral("menuEdit"), 0, 0));
    menuButton(QStringLiteral("menuDelete"), 0, 0)->click();
    QVERIFY(waitDialog());
    answerDialog(1);
    // The row disappears only when the list has been redrawn after the answer, so the test waits
    // for the lookup to fail.
    QVERIFY(TestEnv::waitUntil([] { return menuButton(QStringLiteral("menuEdit"), 0, 0) == nullptr; }));
    menuButton(QStringLiteral("menuEdit"), 0)->click();
    QVERIFY(TestEnv::waitUntil([] { return itemEditor() != nullptr; }));
    // The empty submenu list still makes the item a parent, so its editor offers the name alone.
    // The saved text below keeps the empty list for the same reason.
    QVERIFY(!itemEditor()->findChild<QComboBox *>());
    dialogButton(QStringLiteral("menuItemCancel"))->click();
    QCOMPARE(save(), QString::fromUtf8(R"({"button":[{"name":"p","sub_button":[]}]})"));
}

void TestBeWechatMenu::moveButtons()
{
    const QString menu =
        QString::fromUtf8(R"({"button":[{"name":"a","type":"view","url":"1"},{"name":"b","sub_button":[)"
                          R"({"name":"s1","type":"view","url":"1"},{"name":"s2","type":"view","url":"2"}]}]})");
    QVERIFY(open(menu));
    QVERIFY(!menuButton(QStringLiteral("menuUp"), 0)->isEnabled());
    QVERIFY(menuButton(QStringLiteral("menuDown"), 0)->isEnabled());
    QVERIFY(!menuButton(QStringLiteral("menuDown"), 1)->isEnabled());
    // Limits apply among siblings: the first submenu cannot go up although another row is drawn
    // above it, and the last one cannot go down.
    QVERIFY(!menuButton(QStringLiteral("menuUp"), 1, 0)->isEnabled());
    QVERIFY(!menuButton(QStringLiteral("menuDown"), 1, 1)->isEnabled());
    menuButton(QStringLiteral("menuUp"), 1, 1)->click();
    // Lets the event loop run, so that the next lookup finds the buttons of the new order.
    QTest::qWait(10);
    // Moving a below b carries b's submenus along, already in their swapped order s2, s1.
    menuButton(QStringLiteral("menuDown"), 0)->click();
    QTest::qWait(10);
    const QString moved =
        QString::fromUtf8(R"({"button":[{"name":"b","sub_button":[{"name":"s2","type":"view","url":"2"},)"
                          R"({"name":"s1","type":"view","url":"1"}]},{"name":"a","type":"view","url":"1"}]})");
    QCOMPARE(save(), moved);
}

void TestBeWechatMenu::blankNameIsRefused()
{
    QVERIFY(open(QString()));
    dialogButton(QStringLiteral("menuAddFirstLevel"))->click();
    QVERIFY(TestEnv::waitUntil([] { return itemEditor() != nullptr; }));
    itemEditor()->findChild<QLineEdit *>(QStringLiteral("menuItemNameField"))->setText(QStringLiteral("   "));
    itemEditor()->findChild<QLineEdit *>(QStringLiteral("menuItemTarget"))->setText(QStringLiteral("https://x"));
    dialogButton(QStringLiteral("menuItemSave"))->click();
    QVERIFY(TestEnv::waitUntil([] { return openMessageTexts().contains(QStringLiteral("名称不能为空")); }));
    answerDialog(1);
    // The refusal closes only the message. The editor stays open with what was typed, so
    // correcting the name is enough and the address entered earlier is saved.
    QVERIFY(itemEditor());
    itemEditor()->findChild<QLineEdit *>(QStringLiteral("menuItemNameField"))->setText(QStringLiteral("ok"));
    QSignalSpy changed(menuDialog(), &MenuEditorDialog::changed);
    dialogButton(QStringLiteral("menuItemSave"))->click();
    QVERIFY(changed.wait(5000));
    const QString saved = QString::fromUtf8(R"({"button":[{"name":"ok","type":"view","url":"https://x"}]})");
    QCOMPARE(save(), saved);
}

void TestBeWechatMenu::unreadableMenuIsReported()
{
    // an item made elsewhere is kept as it is, and an unreadable text is said so; Cancel keeps the stored text
    MenuEditorDialog *d = open(QStringLiteral("{\"button\":[{\"name\":\"小程序\",\"type\":\"miniprogram\","
                                              "\"url\":\"u\",\"appid\":\"wx1\"},7]}"));
    QVERIFY(d);
    // The number 7 in the list cannot be read as an item, so the message appears although the
    // first item was decoded.
    QVERIFY(TestEnv::waitUntil([] { return !openMessageTexts().isEmpty(); }));
    QVERIFY(openMessageTexts().last().startsWith(QStringLiteral("保存的菜单内容无法完整读取")));
    answerDialog(1);
    menuButton(QStringLiteral("menuEdit"), 0)->click();
    QVERIFY(TestEnv::waitUntil([] { return itemEditor() != nullptr; }));
    QVERIFY(!itemEditor()->findChild<QComboBox *>());
    fillItem(QStringLiteral("小程序入口"));
    const Json saved = parsed(save());
    // Saving writes only what was decoded, so the 7 is gone, while the readable item keeps appid
    // and url, which the editor did not show.
    QCOMPARE(saved["button"].size(), size_t(1));
    QCOMPARE(saved["button"][0]["name"], "小程序入口");
    QCOMPARE(saved["button"][0]["appid"], "wx1");
    QCOMPARE(saved["button"][0]["url"], "u");

    QVERIFY(open(QStringLiteral("not a menu")));
    QVERIFY(TestEnv::waitUntil([] { return !openMessageTexts().isEmpty(); }));
    answerDialog(1);
    // Nothing could be read, so the editor opens with no items. Save would write an empty list
    // over the stored menu, whereas Cancel returns the empty text.
    QVERIFY(menuDialog()->buttons().empty());
    dialogButton(QStringLiteral("menuCancel"))->click();
    QVERIFY(TestEnv::waitUntil([this] { return done; }));
    QCOMPARE(result, QString());
}

void TestBeWechatMenu::deleteQuestion_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("message");
    // Only the part before 菜单客服 depends on the language.
    QTest::newRow("zh") << "zh"
                        << "是否确认删除菜单客服";
    QTest::newRow("en") << "en"
                        << "YesNoConfirmDelete菜单客服";
}

void TestBeWechatMenu::deleteQuestion()
{
    QFETCH(QString, language);
    QFETCH(QString, message);
    // Has to come before the dialog is opened, so that its texts are made in this language.
    AppLocalizations::activate(language);
    QVERIFY(open(QString::fromUtf8(R"({"button":[{"name":"客服","type":"click","key":"K"}]})")));
    menuButton(QStringLiteral("menuDelete"), 0)->click();
    QVERIFY(waitDialog());
    QVERIFY2(openMessageTexts().contains(message), qPrintable(openMessageTexts().join('|')));
    QX_OverlayDialog *question = topDialog();
    question->dismiss(); // a tap outside deletes nothing
    // The pointer is only compared with the open dialogs and not followed, so it does not matter
    // whether the dialog has been deleted by then.
    QVERIFY(TestEnv::waitUntil([&] { return !QX_OverlayDialog::openDialogs().contains(question); }));
    QVERIFY(save().contains(QStringLiteral("客服")));
}

void TestBeWechatMenu::listKeepsItsHeightAfterChanges()
{
    const QString menu =
        QString::fromUtf8(R"({"button":[{"name":"a","type":"view","url":"1"},{"name":"b","sub_button":[)"
                          R"({"name":"s1","type":"view","url":"1"},{"name":"s2","type":"view","url":"2"}]}]})");
    MenuEditorDialog *dialog = open(menu);
    QVERIFY(dialog);
    auto *scroll = dialog->findChild<QScrollArea *>();
    QVERIFY(scroll);
    // The sizes are meaningful only after the event loop has laid the dialog out.
    QTest::qWait(10);
    // four rows (two items, two submenus), each as high as its buttons at least, all in sight
    const int before = scroll->height();
    const int row = menuButton(QStringLiteral("menuEdit"), 0)->height();
    // The height is checked in two ways: against four times the height of a button, and against
    // the height the list's content asks for.
    QVERIFY2(before >= 4 * row && before >= scroll->widget()->sizeHint().height(),
             qPrintable(QStringLiteral("%1 < 4 x %2").arg(before).arg(row)));
    QVERIFY(!scroll->verticalScrollBar()->isVisible());
    // after each change the list is drawn at its full height, without scroll bars
    const auto whole = [&]() {
        // Handles the events pending after a change, then measures at once. There is no longer
        // wait, so a list that reached its height only later would fail.
        QCoreApplication::processEvents();
        return scroll->height() >= scroll->widget()->sizeHint().height() && scroll->height() >= before &&
               !scroll->verticalScrollBar()->isVisible();
    };
    menuButton(QStringLiteral("menuUp"), 1, 1)->click();
    QVERIFY2(whole(), qPrintable(QString::number(scroll->height())));
    menuButton(QStringLiteral("menuDown"), 0)->click();
    QVERIFY2(whole(), qPrintable(QString::number(scroll->height())));
    // The two moves keep four rows, but this makes a fifth, so the list must now be taller than at
    // the start and not merely as tall.
    addFirst(QStringLiteral("c"), QStringLiteral("https://e/c"));
    QVERIFY2(whole(), qPrintable(QString::number(scroll->height())));
    QVERIFY(scroll->height() > before);
    Screenshots::saveLightDark(host.get(), QStringLiteral("wechat_menu_editor_changed"));
}

void TestBeWechatMenu::screenshots()
{
    const QString text = QString::fromUtf8(
        R"({"button":[{"name":"产品","sub_button":[{"name":"录音笔","type":"view","url":"https://e/kvd"},)"
        R"({"name":"词典笔","type":"view","url":"https://e/pen"}]},{"name":"客服","type":"click","key":"SERVICE"},)"
        R"({"name":"官网","type":"view","url":"https://e"}]})");
    const auto pair = Screenshots::saveLightDark(QStringLiteral("wechat_menu_editor"), [&]() {
        auto frame = std::make_unique<QWidget>();
        frame->resize(1000, 640);
        frame->setAutoFillBackground(true);
        frame->show();
        QWidget *context = frame.get();
        // The dialog is made directly from decoded items, without the coroutine, because a picture
        // needs no result.
        auto *dialog = new MenuEditorDialog(WechatMenu::decode(text).buttons, context);
        dialog->overlay()->open();
        // Gives the dialog time to be laid out and painted before the picture is taken.
        QTest::qWait(50);
        return frame;
    });
    QVERIFY(!pair.light.isNull());
    QVERIFY(!pair.dark.isNull());

    const auto item = Screenshots::saveLightDark(QStringLiteral("wechat_menu_item_editor"), [&]() {
        auto frame = std::make_unique<QWidget>();
        frame->resize(1000, 640);
        frame->setAutoFillBackground(true);
        frame->show();
        // The editor expects a working map, not a stored item, so the item is converted first, as
        // in workingMaps.
        const Json working = WechatMenu::editWorkingMap(Json{{"name", "客服"}, {"type", "click"}, {"key", "SERVICE"}});
        auto *editor = new MenuItemEditor(working, frame.get());
        editor->overlay()->open();
        QTest::qWait(50);
        return frame;
    });
    QVERIFY(!item.light.isNull());
}

// The dialogs are widgets and need a QApplication, which this macro creates. The moc output is
// included after it because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(TestBeWechatMenu)
#include "tst_be_wechatmenu.moc"
