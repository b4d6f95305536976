// The API plugin page and its editor: the lists fetched once (own, then public) and switched without a request, the
// cards and their tags, a new plugin's defaults and member order, the four required texts, the switches, the
// parameter boxes that grow with their lists and keep untouched lists as they came, add (silent), save (toast),
// delete (asked first) and Cancel.
#include "AI-FLOW/af_plugins.h"
#include "AI-FLOW/af_widget_plugin.h"
#include "AI-FLOW/af_workspace_page.h"
#include "common/qx_icon_button.h"
#include "common/qx_keyvalue.h"
#include "common/qx_load_failure.h"
#include "common/qx_theme_style.h"
#include "common/qx_toast.h"
#include "shell/app_localizations.h"
#include "shell/navigator.h"
#include "state/root_state.h"
#include "support/client_fixture.h"
#include "support/screenshots.h"
#include "support/test_env.h"
#include "support/ui_helpers.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextCursor>
#include <QtTest>

namespace {
// Parses a JSON literal of a test. Text that is not valid JSON throws, so a typing slip in a
// literal ends the test at this call and not at a later comparison.
Json j(const char *text)
{
    return Json::parse(text);
}

// Member names in the order the record iterates them. newPluginDefaults expects "id" before
// "description", so Json has to keep insertion order; a map sorted by key would fail there.
QStringList keysOf(const Json &object)
{
    QStringList keys;
    for (auto it = object.begin(); it != object.end(); ++it)
        keys << QString::fromStdString(it.key());
    return keys;
}

// Looks in the topmost dialog only. It gives null when no dialog is open, and the tests use that
// to check that the editor has closed. While a key-value dialog lies over the editor, the topmost
// dialog is that one, so tests keep the pointer they got earlier.
Tovik_PluginEdit *openEditor()
{
    QX_OverlayDialog *d = topDialog();
    return d ? d->findChild<Tovik_PluginEdit *>() : nullptr;
}

// Texts of the toasts open at this moment. It does not wait, so a toast that is still to come is
// caught by calling this inside waitUntil.
QStringList toastTexts()
{
    QStringList out;
    for (QX_Toast *t : QX_Toast::openToasts())
        out << t->text();
    return out;
}

// The parameter box of a member in the editor.
QFrame *box(Tovik_PluginEdit *editor, const char *member)
{
    // The parameter boxes share one object name, so the "member" property tells them apart. An
    // unknown member gives null, which the callers use without a check.
    for (QFrame *f : editor->findChildren<QFrame *>(QStringLiteral("pluginParameterBox")))
        if (f->property("member").toString() == QLatin1String(member))
            return f;
    return nullptr;
}
} // namespace

class TestAfPlugins : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        TestEnv::init();
        AppLocalizations::activate(QStringLiteral("en"));
        client = std::make_unique<ClientFixture>();
        // Copied once, before a test has added or deleted anything. init() writes it back before
        // each test, so the counts (two own plugins at the start) hold in whatever order the tests
        // run.
        seeded = client->standin().table("plugins");
    }
    void init() { client->standin().table("plugins") = seeded; }
    void cleanup()
    {
        // Dialogs and toasts go first, while the windows they were opened over still exist; then
        // the windows, and the store last.
        dismissDialogs();
        for (QX_Toast *t : QX_Toast::openToasts())
            t->close();
        nav.reset();
        host.reset();
        // The dark rows of descriptionShowsThreeWrappedLines switch the theme and do not switch it
        // back, so the store is reset here for the next test.
        rootStore().reset();
        // requiredTexts changes the language, and a failed check returns from a test at once, so
        // the way back to English cannot be left to the end of the test.
        AppLocalizations::activate(QStringLiteral("en"));
        // Widgets given to deleteLater() are deleted now, so that none of them is still found in
        // the middle of the next test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    void cleanupTestCase() { client.reset(); }

    void listsLoadOnceAndSwitchWithoutRequest();
    void cardsShowTagsOnlyInTheOwnList();
    void thousandsOfPluginsBuildWhatIsShown();
    void newPluginDefaults();
    void requiredTexts_data();
    void requiredTexts();
    void switchesFollowTheType();
    void refusedFormGrowsInsteadOfScrolling();
    void descriptionShowsThreeWrappedLines_data();
    void descriptionShowsThreeWrappedLines();
    void parameterBoxesGrowAndKeepUntouchedLists();
    void singleRecordOpensAsAList();
    void oddRecordsShowWithoutHarm();
    void addSendsTheMembersInOrderAndIsSilent();
    void saveShowsToastAndRefetchesOnlyOwnList();
    void cancelChangesNothing();
    void deleteAsksFirst_data();
    void deleteAsksFirst();
    void failuresShowTheirToast();
    void failureLineGoesOnceTheListLoads();
    void screenshots();

private:
    // The client outlives the pages: a list that a test writes into pluginList stays there until a
    // later fetch replaces it, and a failed fetch leaves it as it was (see
    // failuresShowTheirToast).
    Tovik_API *api() { return client->api.get(); }
    // Opens the page in a new window and returns once both the push and the loading are over, so
    // the cards can be read at once. The page lives in nav: the pointer is no good after
    // nav.reset() or another openPage().
    AIFlow_Pluginmanager *openPage(int width = 1280)
    {
        // The assignment destroys the window of an earlier openPage() in the same test, together
        // with its page.
        nav = std::make_unique<Navigator>(new QWidget);
        nav->resize(width, 800);
        nav->show();
        auto *page = new AIFlow_Pluginmanager(api());
        nav->pushDetached(page);
        // QVERIFY leaves its function by a return without a value, which this function cannot do
        // as it returns a pointer. The lambda, called on the spot, takes that return. If the wait
        // fails, the test is marked as failed but openPage() still goes on and returns the page.
        [&] { QVERIFY(TestEnv::waitUntil([&] { return nav->top() == page && !page->isLoading(); })); }();
        QCoreApplication::processEvents();
        return page;
    }
    // Fills the editor with the plugin "Stock" and confirms it.
    static void confirmStockPlugin(Tovik_PluginEdit *editor)
    {
        // These are the four texts the editor requires, so the click at the end is accepted. The
        // method, the type and the parameter lists stay as the record brought them.
        editor->findChild<QLineEdit *>(QStringLiteral("pluginHumanName"))->setText(QStringLiteral("Stock"));
        editor->findChild<QLineEdit *>(QStringLiteral("pluginModelName"))->setText(QStringLiteral("stock"));
        editor->findChild<QPlainTextEdit *>(QStringLiteral("pluginDescription"))
            ->setPlainText(QStringLiteral("Prices"));
        editor->findChild<QLineEdit *>(QStringLiteral("pluginUrl"))->setText(QStringLiteral("https://stock.invalid"));
        editor->findChild<QPushButton *>(QStringLiteral("pluginConfirm"))->click();
    }
    // An editor on its own in a window, as editAPIPlugin shows it.
    Tovik_PluginEdit *openEditorOn(const Json &plugin, std::optional<Json> *saved)
    {
        host = std::make_unique<QWidget>();
        host->resize(900, 800);
        host->show();
        // The callback writes through the caller's pointer when the editor is confirmed, so the
        // caller's variable must still exist then. It stays empty until that moment, which lets
        // tests wait on has_value(). The dialog is already up when editAPIPlugin returns, so
        // openEditor() can look for it without waiting.
        editing = editAPIPlugin(
            plugin, [saved](Json record) { *saved = record; }, host.get());
        return openEditor();
    }

    std::unique_ptr<ClientFixture> client;
    // The window of openPage(). The screenshot builders release it to their caller, and it is
    // empty after that.
    std::unique_ptr<Navigator> nav;
    std::unique_ptr<QWidget> host;
    // editAPIPlugin returns while its dialog is still open; the task of that unfinished call is
    // kept here.
    QCoro::Task<> editing;
    Json seeded;
};

void TestAfPlugins::listsLoadOnceAndSwitchWithoutRequest()
{
    Standin &s = client->standin();
    // Cleared before the page is opened, so the log holds the requests of this page's loading and
    // nothing from earlier tests.
    s.clearLog();
    AIFlow_Pluginmanager *page = openPage();
    const auto lists = s.requestsTo(QStringLiteral("/pluginlist"));
    QCOMPARE(lists.size(), 2);
    // The log keeps the order of arrival, so this also checks that the own list, with its empty
    // type, is asked for before the public one.
    QCOMPARE(lists[0].param(QStringLiteral("plugintype")), QString());
    QCOMPARE(lists[1].param(QStringLiteral("plugintype")), QStringLiteral("SHARED"));
    QCOMPARE(page->frame()->cards().size(), 2);
    QVERIFY(page->findChild<QPushButton *>(QStringLiteral("addPlugin"))->isVisible());
    page->findChild<QPushButton *>(QStringLiteral("sharedPluginsTab"))->click();
    QCOMPARE(page->chosenList(), QStringLiteral("SHARED"));
    // A plugin is added to the own list, so the button goes away while the public list is shown.
    QVERIFY(!page->findChild<QPushButton *>(QStringLiteral("addPlugin"))->isVisible());
    page->findChild<QPushButton *>(QStringLiteral("ownPluginsTab"))->click();
    // Gives a request that a switch might have started the chance to go out before the log is
    // counted again.
    QCoreApplication::processEvents();
    QCOMPARE(s.requestsTo(QStringLiteral("/pluginlist")).size(), 2); // switching sends nothing
}

// Thousands of plugins: the cards on screen and near it are built, not one per plugin, in either list and after a
// light/dark switch; scrolled to the end, the last plugin's card is built.
void TestAfPlugins::thousandsOfPluginsBuildWhatIsShown()
{
    AIFlow_Pluginmanager *page = openPage();
    // Names count from 0 and ids from 1, so the last plugin is "Plugin 3999" with id 4000.
    constexpr int kMany = 4000;
    Json many = Json::array();
    for (int i = 0; i < kMany; ++i)
        many.push_back(
            Json{{"id", i + 1}, {"name_of_human", "Plugin " + std::to_string(i)}, {"description", "d"}, {"type", ""}});
    // The lists are written straight into the client, past the service. The page takes them up at
    // the next chooseList().
    api()->pluginList = many;
    api()->sharedPluginList = many;
    // Reads the cards that exist at the time of the call, so it shows which part of the list is
    // built at the moment.
    const auto names = [&] {
        QStringList out;
        for (QWidget *card : page->frame()->cards())
            out << card->findChild<QLabel *>(QStringLiteral("pluginName"))->text();
        return out;
    };
    for (const QString &list : {QString(), QStringLiteral("SHARED")}) {
        page->chooseList(list);
        QTest::qWait(100); // the rows near the view are built a row at a time
        // The bound is loose on purpose: the number built depends on the size of the view, but 120
        // is far from the 4000 that one card per plugin would give.
        QVERIFY2(page->frame()->cards().size() < 120, qPrintable(QString::number(page->frame()->cards().size())));
        QVERIFY(names().contains(QStringLiteral("Plugin 0")));
        // A theme switch may rebuild the cards, and it must not build the whole list while doing
        // so. The second dispatch below switches back, so both passes start in the same look.
        rootStore().dispatch(ChangeThemeEvent());
        QTest::qWait(50);
        QVERIFY2(page->frame()->cards().size() < 120, qPrintable(QString::number(page->frame()->cards().size())));
        rootStore().dispatch(ChangeThemeEvent());
    }
    QScrollBar *bar = page->frame()->scrollArea()->verticalScrollBar();
    // The scroll range has to cover the cards that are not built too. A card is 300 by 150, so a
    // page 1280 wide holds at most 4 in a row: 4000 plugins need at least 1000 rows, or 150000 px,
    // well over the 100000 asked for here.
    QVERIFY(TestEnv::waitUntil([&] { return bar->maximum() > 100000; }));
    bar->setValue(bar->maximum());
    QVERIFY(TestEnv::waitUntil([&] { return names().contains(QStringLiteral("Plugin %1").arg(kMany - 1)); }));
    // The first card is gone again at the far end: cards are dropped when they are scrolled away,
    // so their number does not grow with the distance scrolled.
    QVERIFY(!names().contains(QStringLiteral("Plugin 0")));
}

void TestAfPlugins::cardsShowTagsOnlyInTheOwnList()
{
    AIFlow_Pluginmanager *page = openPage();
    api()->pluginList = j(R"([
        {"id": 1, "name_of_human": "A plugin with a very long name that cannot fit on one card line", "description": "x",
         "type": "SHARED"},
        {"id": 2, "name_of_human": "Published one", "description": "y", "type": "PUBLISHED"},
        {"id": 3, "name_of_human": "Private plugin with a long name that runs past the card", "description": "z",
         "type": ""}])");
    // The own list is already the chosen one; choosing it again makes the page show the records
    // just written into the client.
    page->chooseList(QString());
    QStringList tags;
    for (QWidget *card : page->frame()->cards()) {
        QCOMPARE(card->size(), QSize(300, 150));
        auto *tag = card->findChild<QLabel *>(QStringLiteral("pluginTag"));
        // An empty text stands for a card without a tag, so the comparison below checks the
        // missing tag of the third card as well.
        tags << (tag ? tag->text() : QString());
        QVERIFY(card->findChild<QX_IconButton *>(QStringLiteral("pluginDelete")));
        QVERIFY(card->findChild<QX_IconButton *>(QStringLiteral("pluginEdit")));
    }
    QCOMPARE(tags, (QStringList{"Made Public", "Published", ""}));
    const QString shownName = page->frame()->cards()[0]->findChild<QLabel *>(QStringLiteral("pluginName"))->text();
    QVERIFY(shownName.endsWith(QChar(0x2026))); // cut with an ellipsis
    // the name takes the card's inner width (268) less only the tag that is shown beside it
    const auto shownWidth = [&](int i, const char *label) {
        // A label that is not there counts as 0 wide, so a card without a tag can be measured in
        // the same way.
        auto *l = page->frame()->cards()[i]->findChild<QLabel *>(QLatin1String(label));
        return l ? l->fontMetrics().horizontalAdvance(l->text()) : 0;
    };
    // Upper bound: the name, the tag and the 12 px between them must fit the inner width.
    QVERIFY2(shownWidth(0, "pluginName") + shownWidth(0, "pluginTag") + 12 <= 268,
             qPrintable(QString::number(shownWidth(0, "pluginName"))));
    // Lower bound: the name may not be cut shorter than needed. The 30 px allow for the cut
    // falling between whole characters. With a tag 70 wide the name has room for 268 - 70 - 12 =
    // 186 and must take more than 156 of it.
    QVERIFY2(shownWidth(0, "pluginName") > 268 - shownWidth(0, "pluginTag") - 12 - 30,
             qPrintable(QString::number(shownWidth(0, "pluginName"))));
    // No tag here, so the name has the full 268 and must use more than 238. A card that kept room
    // for an absent tag would fail this.
    QVERIFY2(shownWidth(2, "pluginName") > 268 - 30 && shownWidth(2, "pluginName") <= 268,
             qPrintable(QString::number(shownWidth(2, "pluginName"))));
    // the tag keeps its one line: as tall as its text, within the card
    auto *published = page->frame()->cards()[1]->findChild<QLabel *>(QStringLiteral("pluginTag"));
    QVERIFY(published->sizePolicy().verticalPolicy() == QSizePolicy::Fixed);
    page->chooseList(QStringLiteral("SHARED"));
    for (QWidget *card : page->frame()->cards()) {
        QVERIFY(!card->findChild<QLabel *>(QStringLiteral("pluginTag")));
        QVERIFY(!card->findChild<QX_IconButton *>(QStringLiteral("pluginDelete")));
        // Public plugins are opened by a view button; the buttons for changing and deleting belong
        // to the own list.
        QVERIFY(card->findChild<QX_IconButton *>(QStringLiteral("pluginView")));
    }
}

void TestAfPlugins::newPluginDefaults()
{
    const Json fresh = AIFlow_Pluginmanager::newPluginRecord();
    // This order is part of what is sent: addSendsTheMembersInOrderAndIsSilent compares the body
    // of the request letter by letter.
    QCOMPARE(keysOf(fresh), (QStringList{"id", "description", "headers", "input", "method", "name_of_human",
                                         "name_of_model", "output", "type", "url"}));
    // A new plugin has no id of its own yet. The -1 goes out unchanged when the plugin is added.
    QCOMPARE(fresh["id"], -1);
    std::optional<Json> saved;
    Tovik_PluginEdit *editor = openEditorOn(fresh, &saved);
    QVERIFY(editor);
    QCOMPARE(topDialog()->findChild<QLabel *>(QStringLiteral("messageTitle"))->text(),
             QStringLiteral("Edit Information"));
    for (const char *name : {"pluginHumanName", "pluginModelName", "pluginUrl"})
        QCOMPARE(editor->findChild<QLineEdit *>(QLatin1String(name))->text(), QString());
    QCOMPARE(editor->findChild<QComboBox *>(QStringLiteral("pluginMethod"))->currentText(), QStringLiteral("GET"));
    QVERIFY(!editor->findChild<QCheckBox *>(QStringLiteral("pluginPublish"))->isChecked());
    auto *makePublic = editor->findChild<QCheckBox *>(QStringLiteral("pluginMakePublic"));
    // A plugin can be made public only after it is published, so this box starts disabled as well
    // as unticked.
    QVERIFY(!makePublic->isChecked() && !makePublic->isEnabled());
    for (const char *member : {"headers", "input", "output"}) {
        QFrame *b = box(editor, member);
        // 40 is the height of a box without rows. Each row adds 20: other tests expect 60 with one
        // row and 80 with two.
        QCOMPARE(b->size(), QSize(300, 40));
        QCOMPARE(b->findChildren<QWidget *>(QStringLiteral("keyValueRow")).size(), 0);
        QCOMPARE(b->findChild<QPushButton *>(QStringLiteral("keyValueAdd"))->text(),
                 QStringLiteral("Add Key-Value Pair"));
    }
    // a tap outside does not close the editor
    QTest::mouseClick(topDialog(), Qt::LeftButton, {}, QPoint(3, 3));
    // The click above lands 3 px from the corner of the overlay, outside the panel. Closing there
    // would lose what the user has typed.
    QVERIFY(openEditor());
}

void TestAfPlugins::requiredTexts_data()
{
    QTest::addColumn<QString>("language");
    // In the order validationMessages() gives them: name, name when invoked, description, URL.
    QTest::addColumn<QStringList>("messages");
    QTest::newRow("en") << "en"
                        << QStringList{"Please enter the API name",
                                       "Please enter the name when the API plugin is invoked",
                                       "Please enter a description of the plugin", "请输入API URL Address"};
    QTest::newRow("zh") << "zh"
                        << QStringList{"请输入API名称", "请输入API插件被调用时的名称", "请输入插件说明",
                                       "请输入API URL地址"};
}

void TestAfPlugins::requiredTexts()
{
    QFETCH(QString, language);
    QFETCH(QStringList, messages);
    // Set before the editor is built, so that its texts are made in the language of this row.
    AppLocalizations::activate(language);
    std::optional<Json> saved;
    Tovik_PluginEdit *editor = openEditorOn(AIFlow_Pluginmanager::newPluginRecord(), &saved);
    // no message before Confirm
    QCOMPARE(editor->validationMessages(), (QStringList{"", "", "", ""}));
    // A refused confirm() returns false and leaves the dialog open with the messages in it.
    QVERIFY(!editor->confirm());
    QCOMPARE(editor->validationMessages(), messages);
    QVERIFY(openEditor()); // stays open
    // a space counts as text
    editor->findChild<QLineEdit *>(QStringLiteral("pluginHumanName"))->setText(QStringLiteral(" "));
    editor->findChild<QLineEdit *>(QStringLiteral("pluginModelName"))->setText(QStringLiteral("weather"));
    editor->findChild<QPlainTextEdit *>(QStringLiteral("pluginDescription"))->setPlainText(QStringLiteral("d"));
    editor->findChild<QLineEdit *>(QStringLiteral("pluginUrl"))->setText(QStringLiteral("not even a url"));
    QVERIFY(editor->confirm());
    // The record comes through the callback, so the test waits for it instead of reading it
    // straight after confirm().
    QVERIFY(TestEnv::waitUntil([&] { return saved.has_value(); }));
    // The text is neither trimmed nor rejected for being blank; only an empty one is refused.
    QCOMPARE((*saved)["name_of_human"], " ");
    // The URL is required but its form is not checked.
    QCOMPARE((*saved)["url"], "not even a url");
    QVERIFY(!openEditor());
}

void TestAfPlugins::switchesFollowTheType()
{
    std::optional<Json> saved;
    Tovik_PluginEdit *editor = openEditorOn(AIFlow_Pluginmanager::newPluginRecord(), &saved);
    auto *publish = editor->findChild<QCheckBox *>(QStringLiteral("pluginPublish"));
    auto *makePublic = editor->findChild<QCheckBox *>(QStringLiteral("pluginMakePublic"));
    // Called directly because click() does nothing on a disabled box. This way the rule is checked
    // in the method itself and not only through the state of the box.
    editor->setMakePublic(true); // not yet published: nothing
    QCOMPARE(editor->workingRecord()["type"], "");
    publish->click();
    // The two boxes are one value in the record: "" for neither, "PUBLISHED" for the first alone,
    // "SHARED" for both.
    QCOMPARE(editor->workingRecord()["type"], "PUBLISHED");
    QVERIFY(makePublic->isEnabled());
    makePublic->click();
    QCOMPARE(editor->workingRecord()["type"], "SHARED");
    QVERIFY(publish->isChecked() && makePublic->isChecked());
    makePublic->click();
    // Unticking the second box goes back one step, to published, and not all the way to "".
    QCOMPARE(editor->workingRecord()["type"], "PUBLISHED");
    // Back to "SHARED", so that the unpublishing below starts with both boxes ticked and has to
    // clear both.
    makePublic->click();
    publish->click(); // unpublishing also takes the plugin out of public
    QCOMPARE(editor->workingRecord()["type"], "");
    QVERIFY(!publish->isChecked() && !makePublic->isChecked() && !makePublic->isEnabled());
}

void TestAfPlugins::parameterBoxesGrowAndKeepUntouchedLists()
{
    Json plugin = AIFlow_Pluginmanager::newPluginRecord();
    plugin["headers"] = "[ ]"; // an untouched list keeps its text, spaces and all
    std::optional<Json> saved;
    Tovik_PluginEdit *editor = openEditorOn(plugin, &saved);
    QFrame *input = box(editor, "input");
    input->findChild<QPushButton *>(QStringLiteral("keyValueAdd"))->click();
    // The key-value dialog now lies over the editor, so topDialog() means this one until it is
    // confirmed. The pointers to the editor and to its box stay valid meanwhile.
    KeyValueDialog *dialog = topDialog()->findChild<KeyValueDialog *>();
    QVERIFY(dialog);
    dialog->findChild<QLineEdit *>(QStringLiteral("keyValueKey"))->setText(QStringLiteral("city"));
    topDialog()->findChild<QPushButton *>(QStringLiteral("keyValueConfirm"))->click();
    // One row: 40 + 20 = 60. The row comes after the dialog has closed, so the height is waited
    // for.
    QVERIFY(TestEnv::waitUntil([&] { return input->height() == 60; }));
    QCOMPARE(input->size(), QSize(300, 60));
    // Only the key was typed. The key itself becomes the first member, with an empty value, and
    // description and datatype follow with their defaults. The whole list is stored in the record
    // as text.
    QCOMPARE(editor->workingRecord()["input"], R"([{"city":"","description":"","datatype":"string"}])");
    // Only the list that was changed is written out anew. Writing all three would turn this text
    // into "[]".
    QCOMPARE(editor->workingRecord()["headers"], "[ ]");
    QCOMPARE(editor->workingRecord()["output"], "[]");
    editor->findChild<QLineEdit *>(QStringLiteral("pluginHumanName"))->setText(QStringLiteral("Weather"));
    editor->findChild<QLineEdit *>(QStringLiteral("pluginModelName"))->setText(QStringLiteral("weather"));
    editor->findChild<QPlainTextEdit *>(QStringLiteral("pluginDescription"))->setPlainText(QStringLiteral("d"));
    editor->findChild<QLineEdit *>(QStringLiteral("pluginUrl"))->setText(QStringLiteral("https://x.invalid"));
    auto *method = editor->findChild<QComboBox *>(QStringLiteral("pluginMethod"));
    method->setCurrentIndex(1);
    // setCurrentIndex() does not emit activated(), which Qt sends only for a choice made by the
    // user, so the test sends it by hand.
    emit method->activated(1);
    QVERIFY(editor->confirm());
    QVERIFY(TestEnv::waitUntil([&] { return saved.has_value(); }));
    // Changing values must not move members: the service gets the record in the order it had when
    // it was opened.
    QCOMPARE(keysOf(*saved), keysOf(plugin)); // the order of the record
    QCOMPARE((*saved)["method"], "POST");
    QCOMPARE((*saved)["id"], -1);
    QCOMPARE((*saved)["input"], R"([{"city":"","description":"","datatype":"string"}])");
}

void TestAfPlugins::singleRecordOpensAsAList()
{
    Json plugin = AIFlow_Pluginmanager::newPluginRecord();
    plugin["input"] = R"({"city":"Paris","description":"","datatype":"string"})";
    // Text that cannot be parsed shows no rows, but it is not replaced either, as the check at the
    // end of this test shows.
    plugin["output"] = "not json";
    plugin.erase("headers");
    // A member the editor has no field for must come through the editing unchanged.
    plugin["extra"] = "kept";
    std::optional<Json> saved;
    Tovik_PluginEdit *editor = openEditorOn(plugin, &saved);
    QFrame *input = box(editor, "input");
    QCOMPARE(input->findChildren<QWidget *>(QStringLiteral("keyValueRow")).size(), 1);
    // The bare object counts as a list with one entry, so the box has one row: 40 + 20.
    QCOMPARE(input->height(), 60);
    QCOMPARE(box(editor, "output")->findChildren<QWidget *>(QStringLiteral("keyValueRow")).size(), 0);
    // a change writes the list back as a list
    input->findChild<QPushButton *>(QStringLiteral("keyValueAdd"))->click();
    topDialog()->findChild<QLineEdit *>(QStringLiteral("keyValueKey"))->setText(QStringLiteral("zip"));
    topDialog()->findChild<QPushButton *>(QStringLiteral("keyValueConfirm"))->click();
    // Two rows now: 40 + 2 * 20 = 80.
    QVERIFY(TestEnv::waitUntil([&] { return input->height() == 80; }));
    // The member holds JSON as text, so it is parsed once more to look inside it.
    const Json written = Json::parse(editor->workingRecord()["input"].get<std::string>());
    QVERIFY(written.is_array());
    QCOMPARE(written.size(), size_t(2));
    // The entry that was there keeps its place and its value, and the new one goes after it.
    QCOMPARE(written[0]["city"], "Paris");
    QCOMPARE(editor->workingRecord()["output"], "not json"); // untouched
    QCOMPARE(editor->workingRecord()["extra"], "kept");
}

void TestAfPlugins::oddRecordsShowWithoutHarm()
{
    // what the service may send: a record that is not an object, members of other types, members missing
    AIFlow_Pluginmanager *page = openPage();
    // The three cases in turn: a bare number; an object with a text id, a null name, numbers for
    // type and input, and an output list whose entries are not objects; an empty object.
    api()->pluginList = j(R"([42, {"id": "7", "name_of_human": null, "type": 3, "input": 5, "output": "[1, \"x\"]"},
                              {}])");
    page->chooseList(QString());
    // A record that is not an object still gets its card, so the cards keep the same positions as
    // the records.
    QCOMPARE(page->frame()->cards().size(), 3);
    for (QWidget *card : page->frame()->cards())
        QVERIFY(!card->findChild<QLabel *>(QStringLiteral("pluginTag")));
    // The second card, whose record has the members of wrong types.
    page->frame()->cards()[1]->findChild<QX_IconButton *>(QStringLiteral("pluginEdit"))->onTap();
    Tovik_PluginEdit *editor = openEditor();
    QVERIFY(editor);
    for (const char *member : {"headers", "input"})
        QCOMPARE(box(editor, member)->findChildren<QWidget *>(QStringLiteral("keyValueRow")).size(), 0);
    // Only the presence of this box is checked; how many rows the entries 1 and "x" give is left
    // open.
    QVERIFY(box(editor, "output")->isVisible());
    // A null name and missing members are read as empty texts, so Confirm refuses the record.
    QVERIFY(!editor->confirm()); // the four texts are required
    editor->findChild<QPushButton *>(QStringLiteral("pluginCancel"))->click();
    QVERIFY(!openEditor());
}

void TestAfPlugins::addSendsTheMembersInOrderAndIsSilent()
{
    Standin &s = client->standin();
    AIFlow_Pluginmanager *page = openPage();
    // Cleared after the page has loaded, so a list request counted below is the reload that
    // follows the adding.
    s.clearLog();
    page->findChild<QPushButton *>(QStringLiteral("addPlugin"))->click();
    Tovik_PluginEdit *editor = openEditor();
    QVERIFY(editor);
    confirmStockPlugin(editor);
    // The two seeded plugins and the new one. The cards follow only after the save and the reload,
    // hence the wait.
    QVERIFY(TestEnv::waitUntil([&] { return page->frame()->cards().size() == 3; }));
    const LoggedRequest sent = client->only(QStringLiteral("/updateplugin"));
    // Compared as text and not as parsed JSON, since parsing would hide a changed format. The
    // parameter lists go out as the text "[]", not as arrays.
    const QString expected =
        QStringLiteral("{\"id\":-1,\"description\":\"Prices\",\"headers\":\"[]\",\"input\":\"[]\",\"method\":\"GET\","
                       "\"name_of_human\":\"Stock\",\"name_of_model\":\"stock\",\"output\":\"[]\",\"type\":\"\","
                       "\"url\":\"https://stock.invalid\"}");
    QCOMPARE(QString::fromUtf8(sent.body), expected);
    QCOMPARE(s.requestsTo(QStringLiteral("/pluginlist")).size(), 1);
    QCOMPARE(s.requestsTo(QStringLiteral("/pluginlist"))[0].param(QStringLiteral("plugintype")), QString());
    // A toast that never comes cannot be waited for, so a late one is given 50 ms to appear.
    QTest::qWait(50);
    QVERIFY(toastTexts().isEmpty()); // adding is silent
}

// Confirm with empty fields shows the messages under the fields: the dialog grows to hold them (the parameter boxes
// keep their place and size, nothing scrolls) while the window has room; in a short window the form scrolls, by the
// kit's thin bar.
void TestAfPlugins::refusedFormGrowsInsteadOfScrolling()
{
    // 800 has room for the four messages; 420 does not.
    for (const int height : {800, 420}) {
        std::optional<Json> saved;
        // An empty record opens with its fields empty, so all four texts are missing.
        Tovik_PluginEdit *editor = openEditorOn(Json::object(), &saved);
        host->resize(900, height);
        QVERIFY(editor);
        auto *scroll = editor->findChild<QScrollArea *>(QStringLiteral("pluginFormScroll"));
        QVERIFY(scroll);
        QVERIFY(
            scroll->verticalScrollBar()->styleSheet().contains(QStringLiteral("QScrollBar:vertical"))); // the kit's bar
        // Sizes before Confirm, to compare with those after it: the room for the messages must not
        // be taken from the boxes.
        QList<QSize> boxes;
        for (QFrame *box : editor->findChildren<QFrame *>(QStringLiteral("pluginParameterBox")))
            boxes << box->size();
        editor->findChild<QPushButton *>(QStringLiteral("pluginConfirm"))->click();
        // No message is empty, so all four are shown and the form is at its tallest.
        QCOMPARE(editor->validationMessages().count(QString()), 0);
        QScrollBar *bar = scroll->verticalScrollBar();
        if (height == 800) {
            // A range of 0 means that the whole form fits. The dialog grows after the click, so
            // this is waited for.
            const bool fits = TestEnv::waitUntil([&] { return bar->maximum() == 0 && !bar->isVisible(); });
            QVERIFY2(fits, qPrintable(QStringLiteral("the form scrolls by %1 px").arg(bar->maximum())));
        } else {
            QVERIFY(TestEnv::waitUntil([&] { return bar->maximum() > 0 && bar->isVisible(); }));
            QCOMPARE(bar->width(), 8);
        }
        QList<QSize> after;
        for (QFrame *box : editor->findChildren<QFrame *>(QStringLiteral("pluginParameterBox")))
            after << box->size();
        QCOMPARE(after, boxes);
        // cleanup() runs only after both heights, so the first editor and its window are removed
        // here; otherwise they would still be around in the second pass.
        dismissDialogs();
        host.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

void TestAfPlugins::descriptionShowsThreeWrappedLines_data()
{
    QTest::addColumn<bool>("dark");
    QTest::addColumn<QString>("text");
    const QString words = QStringLiteral("Returns the weather of a city for the next days, with the temperature, the "
                                         "wind and the rain of each hour, as the service reports them");
    // The 60 letters at the end offer no place to break, so this text fits the lines only if it is
    // broken within a word.
    const QString address = QStringLiteral("https://api.example.com/v2/weather/forecast/hourly/") + QString(60, 'x');
    for (const bool dark : {false, true}) {
        const char *look = dark ? "dark" : "light";
        QTest::addRow("words, %s", look) << dark << words;
        QTest::addRow("an address longer than the line, %s", look) << dark << address;
        QTest::addRow("Chinese, %s", look)
            << dark << QStringLiteral("查询一个城市未来几天的天气，包括每小时的气温、风力和降雨量，数据来自气象服务，每十分钟更新一次。");
    }
}

// The description field shows three lines of its text, wrapped (a long address too), with no sideways bar; a longer
// text scrolls by the kit's thin bar, in both looks.
void TestAfPlugins::descriptionShowsThreeWrappedLines()
{
    QFETCH(bool, dark);
    QFETCH(QString, text);
    // Switched before the editor is built, so the field is made in the dark look from the start.
    if (dark)
        rootStore().dispatch(ChangeThemeEvent());
    std::optional<Json> saved;
    Json plugin = Json::object();
    plugin["description"] = text.toStdString();
    Tovik_PluginEdit *editor = openEditorOn(plugin, &saved);
    QVERIFY(editor);
    auto *description = editor->findChild<QPlainTextEdit *>(QStringLiteral("pluginDescription"));
    QVERIFY(description);
    // The lines depend on the final width of the field, which is settled only once the window is
    // shown and laid out.
    QVERIFY(QTest::qWaitForWindowExposed(host.get()));
    QTest::qWait(50);
    QVERIFY2(!description->horizontalScrollBar()->isVisible(),
             qPrintable(QStringLiteral("a sideways bar over the lines (range %1)")
                            .arg(description->horizontalScrollBar()->maximum())));
    // the third visual line, whole in the view
    QTextCursor third(description->document());
    third.movePosition(QTextCursor::Start);
    // Down goes by wrapped lines, not by paragraphs, so two steps reach the third visual line. It
    // returns false when there are fewer, which would mean that the text did not wrap as expected.
    QVERIFY(third.movePosition(QTextCursor::Down, QTextCursor::MoveAnchor, 2));
    // The rectangle is in the coordinates of the viewport, so 0 and the viewport's height are the
    // limits for a line that is wholly visible.
    const QRect line = description->cursorRect(third);
    QVERIFY2(line.top() >= 0 && line.bottom() < description->viewport()->height(),
             qPrintable(QStringLiteral("the third line stands at %1..%2 in a view %3 high")
                            .arg(line.top())
                            .arg(line.bottom())
                            .arg(description->viewport()->height())));
    QCOMPARE(description->verticalScrollBar()->styleSheet(), qx_style::scrollBars());
}

void TestAfPlugins::saveShowsToastAndRefetchesOnlyOwnList()
{
    Standin &s = client->standin();
    AIFlow_Pluginmanager *page = openPage();
    // The edit starts from the public list, to show that the reload after a save still asks for
    // the own list alone.
    page->chooseList(QStringLiteral("SHARED"));
    s.clearLog();
    page->frame()->cards()[0]->findChild<QX_IconButton *>(QStringLiteral("pluginView"))->onTap();
    Tovik_PluginEdit *editor = openEditor();
    QCOMPARE(editor->findChild<QLineEdit *>(QStringLiteral("pluginHumanName"))->text(), QStringLiteral("系统时间"));
    editor->findChild<QPlainTextEdit *>(QStringLiteral("pluginDescription"))->setPlainText(QStringLiteral("Now"));
    editor->findChild<QPushButton *>(QStringLiteral("pluginConfirm"))->click();
    QVERIFY(TestEnv::waitUntil([&] { return toastTexts().contains(QStringLiteral("Plugin saved successfully")); }));
    // The id of the opened record is sent along, unlike the -1 of a new plugin.
    QCOMPARE(client->only(QStringLiteral("/updateplugin")).json()["id"], 2);
    const auto lists = s.requestsTo(QStringLiteral("/pluginlist"));
    QCOMPARE(lists.size(), 1);
    // The empty type is the own list. The public list is not asked for again, although it is the
    // one on screen.
    QCOMPARE(lists[0].param(QStringLiteral("plugintype")), QString());
}

void TestAfPlugins::cancelChangesNothing()
{
    Standin &s = client->standin();
    AIFlow_Pluginmanager *page = openPage();
    // A copy, so a change made in place to the client's record would show in the comparison at the
    // end.
    const Json before = api()->pluginList;
    s.clearLog();
    page->frame()->cards()[0]->findChild<QX_IconButton *>(QStringLiteral("pluginEdit"))->onTap();
    Tovik_PluginEdit *editor = openEditor();
    editor->findChild<QLineEdit *>(QStringLiteral("pluginHumanName"))->setText(QStringLiteral("changed"));
    // Deleting a row asks first; the answer 1 below confirms it. Both a text and a parameter list
    // are then changed in the editor when it is cancelled.
    box(editor, "input")->findChild<QX_IconButton *>(QStringLiteral("keyValueDelete"))->onTap();
    answerDialog(1);
    editor->findChild<QPushButton *>(QStringLiteral("pluginCancel"))->click();
    QVERIFY(!openEditor());
    QCoreApplication::processEvents();
    QVERIFY(s.requestsTo(QStringLiteral("/updateplugin")).isEmpty());
    // The editor works on its own copy of the record, so neither change has reached the client.
    QCOMPARE(api()->pluginList, before);
}

void TestAfPlugins::deleteAsksFirst_data()
{
    // The tap outside has a row of its own because it must count as Cancel, unlike in the editor,
    // where it does nothing.
    QTest::addColumn<int>("answer"); // 1 Confirm, 0 Cancel, -1 a tap outside
    QTest::newRow("confirm") << 1;
    QTest::newRow("cancel") << 0;
    QTest::newRow("tap outside") << -1;
}

void TestAfPlugins::deleteAsksFirst()
{
    QFETCH(int, answer);
    Standin &s = client->standin();
    AIFlow_Pluginmanager *page = openPage();
    s.clearLog();
    page->frame()->cards()[0]->findChild<QX_IconButton *>(QStringLiteral("pluginDelete"))->onTap();
    QVERIFY(waitDialog());
    QCOMPARE(openMessageTexts(), QStringList{"是否Confirm删除该插件？"});
    if (answer >= 0)
        answerDialog(answer);
    else
        QTest::mouseClick(topDialog(), Qt::LeftButton, {}, QPoint(3, 3));
    if (answer == 1) {
        QVERIFY(TestEnv::waitUntil([&] { return toastTexts().contains("Plugin deleted successfully"); }));
        // The id travels as a parameter of the request. The first seeded plugin has id 1.
        QCOMPARE(client->only(QStringLiteral("/deleteplugin")).param(QStringLiteral("id")), QStringLiteral("1"));
        QCOMPARE(page->frame()->cards().size(), 1);
    } else {
        // That no request goes out cannot be waited for, so one sent late is given 50 ms before
        // the log is read.
        QTest::qWait(50);
        QVERIFY(s.requestsTo(QStringLiteral("/deleteplugin")).isEmpty());
        QCOMPARE(page->frame()->cards().size(), 2);
    }
}

void TestAfPlugins::failuresShowTheirToast()
{
    Standin &s = client->standin();
    AIFlow_Pluginmanager *page = openPage();
    // Set before the button is pressed, as it applies to the next request to this path.
    s.failNext(QStringLiteral("/deleteplugin"), FailMode::Refuse);
    page->frame()->cards()[0]->findChild<QX_IconButton *>(QStringLiteral("pluginDelete"))->onTap();
    answerDialog(1);
    QVERIFY(TestEnv::waitUntil([&] { return openFailureToastTexts().contains("Failed to delete plugin"); }));
    // The card goes only when the service has deleted the plugin, so a refused request leaves
    // both.
    QCOMPARE(page->frame()->cards().size(), 2);
    s.failNext(QStringLiteral("/updateplugin"), FailMode::Status500);
    page->frame()->cards()[0]->findChild<QX_IconButton *>(QStringLiteral("pluginEdit"))->onTap();
    // The seeded record already has its four texts, so it can be confirmed without typing and the
    // request does go out.
    openEditor()->findChild<QPushButton *>(QStringLiteral("pluginConfirm"))->click();
    QVERIFY(TestEnv::waitUntil([&] { return openFailureToastTexts().contains("Failed to save plugin"); }));
    // a failed list fetch keeps what the client held
    s.failNext(QStringLiteral("/pluginlist"), FailMode::PlainText, 2);
    // The count of 2 above covers both list requests of the next page, the own and the public one.
    const Json before = api()->pluginList;
    // The old page goes but the client stays, so the new page starts with the lists the client
    // already holds.
    nav.reset();
    AIFlow_Pluginmanager *again = openPage();
    QCOMPARE(api()->pluginList, before);
    QCOMPARE(again->frame()->cards().size(), 2);
}

void TestAfPlugins::failureLineGoesOnceTheListLoads()
{
    // the own list's first load fails: its line with a retry; a plugin added then reloads the list, which loads, and
    // the line goes for good (also across a switch to the public list and back)
    Standin &s = client->standin();
    // Fails one request. The own list is asked for first, so it is the one refused and the public
    // list still loads.
    s.failNext(QStringLiteral("/pluginlist"), FailMode::Refuse);
    AIFlow_Pluginmanager *page = openPage();
    AIFlowWorkspacePage *frame = page->frame();
    QVERIFY(frame->isFailed());
    QVERIFY(frame->loadFailure()->text().contains(QStringLiteral("refused")));
    page->findChild<QPushButton *>(QStringLiteral("addPlugin"))->click();
    Tovik_PluginEdit *editor = openEditor();
    QVERIFY(editor);
    confirmStockPlugin(editor);
    // Three cards, two seeded and one added: the reload has brought the whole list and not just
    // the new plugin.
    QVERIFY(TestEnv::waitUntil([&] { return page->frame()->cards().size() == 3; }));
    QVERIFY(!frame->isFailed());
    QVERIFY(!frame->loadFailure()->isVisible());
    QVERIFY(frame->cards().first()->isVisible());
    page->findChild<QPushButton *>(QStringLiteral("sharedPluginsTab"))->click();
    page->findChild<QPushButton *>(QStringLiteral("ownPluginsTab"))->click();
    QCoreApplication::processEvents();
    // A failure remembered for the own list would come back here, when the list is shown again
    // after the switch.
    QVERIFY(!frame->isFailed());
    QCOMPARE(frame->cards().size(), 3);

    // a reload that fails brings the line back, with the reason of that load
    s.failNext(QStringLiteral("/pluginlist"), FailMode::Status500);
    // The deletion itself succeeds; it is the reload after it that meets the failure set above.
    frame->cards()[0]->findChild<QX_IconButton *>(QStringLiteral("pluginDelete"))->onTap();
    answerDialog(1);
    QVERIFY(TestEnv::waitUntil([&] { return frame->isFailed(); }));
    // The line gives the reason of the latest load, not the "refused" of the first one.
    QVERIFY(frame->loadFailure()->text().contains(QStringLiteral("500")));
}

void TestAfPlugins::screenshots()
{
    // a narrow pane, the usual one and a full-width one
    for (const int width : {768, 1280, 1600}) {
        // The usual width keeps the plain name, and the other two carry their width in it.
        const QString name = width == 1280 ? QStringLiteral("af_plugins") : QStringLiteral("af_plugins_%1").arg(width);
        // The builder opens a page of its own and hands over the whole window. nav is empty
        // afterwards, so the next openPage() has nothing old to replace.
        const auto cards = Screenshots::saveLightDark(name, [this, width]() {
            openPage(width);
            return std::unique_ptr<QWidget>(nav.release());
        });
        QVERIFY(!cards.light.isNull() && !cards.dark.isNull());
    }
    const auto editor = Screenshots::saveLightDark(
        QStringLiteral("af_plugin_editor"),
        [this]() {
            AIFlow_Pluginmanager *page = openPage();
            // The editor is opened over the page, so the picture shows both. The 150 ms given
            // below let the dialog settle before it is taken.
            page->frame()->cards()[0]->findChild<QX_IconButton *>(QStringLiteral("pluginEdit"))->onTap();
            return std::unique_ptr<QWidget>(nav.release());
        },
        [](QWidget *) { QTest::qWait(150); });
    QVERIFY(!editor.light.isNull() && !editor.dark.isNull());
    // a new plugin after Confirm with the fields empty: the messages under the fields, the parameter boxes as before
    for (const QString &language : {QStringLiteral("en"), QStringLiteral("zh")}) {
        // Set outside the builders, so the light and the dark picture are in the same language.
        AppLocalizations::activate(language);
        for (const int width : {768, 1280}) {
            const auto refused = Screenshots::saveLightDark(
                QStringLiteral("af_plugin_editor_refused_%1_%2").arg(width).arg(language),
                [this, width]() {
                    openPage(width);
                    // nav is the parent here, not host as in openEditorOn(), so the editor lies in
                    // the window that is handed over for the picture.
                    editing = editAPIPlugin(
                        Json::object(), [](Json) {}, nav.get());
                    // The record is empty, so this click is refused and the dialog stays open with
                    // its messages. The callback can do nothing, as it is not reached.
                    openEditor()->findChild<QPushButton *>(QStringLiteral("pluginConfirm"))->click();
                    return std::unique_ptr<QWidget>(nav.release());
                },
                [](QWidget *) { QTest::qWait(150); });
            QVERIFY(!refused.light.isNull() && !refused.dark.isNull());
        }
        // a description longer than its three lines, with an address longer than a line
        const auto described = Screenshots::saveLightDark(
            QStringLiteral("af_plugin_description_%1").arg(language),
            [this, &language]() {
                openPage(1280);
                Json plugin = Json::object();
                plugin["name_of_human"] = "Weather";
                // The words alone run past one line, and the address with its 60 unbroken letters
                // past another, so the picture shows both kinds of wrapping and the scroll bar.
                plugin["description"] = (language == QLatin1String("zh")
                                             ? QStringLiteral("查询一个城市未来几天的天气，包括每小时的气温、风力和降雨量，"
                                                              "数据来自气象服务，每十分钟更新一次。地址：")
                                             : QStringLiteral("Returns the weather of a city for the next days, with "
                                                              "the temperature, the wind and the rain of each hour: "))
                                                .toStdString() +
                                            "https://api.example.com/v2/weather/forecast/hourly/" +
                                            std::string(60, 'x') + " and more words after it";
                editing = editAPIPlugin(
                    plugin, [](Json) {}, nav.get());
                return std::unique_ptr<QWidget>(nav.release());
            },
            [](QWidget *) { QTest::qWait(150); });
        QVERIFY(!described.light.isNull() && !described.dark.isNull());
    }
    AppLocalizations::activate(QStringLiteral("en"));
}

// The test class is declared in a .cpp, so its moc output has to be included below; without it the
// class has no meta-object and the program does not link.
QTEST_MAIN(TestAfPlugins)
#include "tst_af_plugins.moc"
