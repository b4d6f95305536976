// The console's system settings against the stand-in: the role panel with the permission editor and the exact
// permission texts it saves, and the supplier price base with its row editor.
#include "backends/qx_backends.h"
#include "backends/qx_be_settings_data.h"
#include "backends/qx_be_setup.h"
#include "backends/qx_be_setup_pricebase.h"
#include "backends/qx_be_setup_role.h"
#include "backends/qx_permission_edit.h"
#include "backends/qx_pricebase_edit.h"
#include "client/qx_api.h"
#include "common/qx_checked_field.h"
#include "shell/app_localizations.h"
#include "state/root_state.h"
#include "support/client_fixture.h"
#include "support/console_panels.h"
#include "support/screenshots.h"
#include "support/test_env.h"
#include "support/ui_helpers.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QtTest>

namespace {

// Clicks the button of that object name inside the editor. A failed QVERIFY returns from this
// helper alone and not from the calling test, which then runs on with the failure already
// recorded.
void press(QWidget *editor, const char *name)
{
    auto *b = editor->findChild<QPushButton *>(QString::fromLatin1(name));
    QVERIFY(b);
    b->click();
}

// The index of the template group with that title.
int groupIndex(QX_Permission_Edit *editor, const QString &title)
{
    // The position found here also indexes interfaceChecks() and model().groups(), so the tests
    // use one number for a group's box, its interface boxes and its model entry. The title must
    // match exactly in the language in force; the first match wins, and -1 means none, which
    // callers check before indexing.
    const auto groups = editor->groupChecks();
    for (int i = 0; i < groups.size(); ++i)
        if (groups[i]->text() == title)
            return i;
    return -1;
}

} // namespace

class TestBeSetup : public QObject, public ConsoleCase
{
    Q_OBJECT
private slots:
    // Runs once, before the first test; the session entered here serves all the tests, so they
    // must not end it.
    void initTestCase()
    {
        TestEnv::init();
        QVERIFY(enter());
    }
    // QtTest calls this before each test function and again before each data row. The row counts
    // checked below (3 roles, 4 prices) and the fixed ids need the same starting tables, although
    // several tests add rows or empty the tables.
    void init() { reseed(); }
    // Runs after failed tests too, so an early return from a QVERIFY leaves neither an open dialog
    // nor a Chinese interface to the next test, which compares English texts such as "Edit Role".
    void cleanup()
    {
        closePages(page);
        AppLocalizations::activate(QStringLiteral("en"));
    }
    // The client goes last: cleanup() has closed the page of the final test by then.
    void cleanupTestCase() { client.reset(); }

    void pageListsRolesAndPrices();
    void noRolesNoRows();
    void newRoleSendsTheDefaultText();
    void emptyRoleNameKeepsTheDialog();
    void groupTitlesStandApartFromTheirBoxes_data();
    void groupTitlesStandApartFromTheirBoxes();
    void editedRoleTexts_data();
    void editedRoleTexts();
    void reTickingAGroupLeavesItsInterfacesUnticked();
    void unreadablePermissionsDoNotOpenTheEditor();
    void failedSaveDoesNothing();
    void integerPriceShowsWithoutPointAndSavesAsDecimal();
    void newPriceRowWithDefaults();
    void priceEditorChecksEachField();
    void screenshots();

private:
    // Returns the page only once both grids have finished loading and the permission template has
    // arrived, since the role editor's groups come from that template. On a timeout it returns
    // null, which the callers' QVERIFY turns into a failure; the page itself stays in the member,
    // so cleanup() still closes it.
    Tovik_Backend_Setup *openPage(int width = 1400)
    {
        page = std::make_unique<Tovik_Backend_Setup>(api);
        page->resize(width, 900);
        page->show();
        const bool loaded = TestEnv::waitUntil([this] {
            // The handles are tested for null before isLoading() is called through them, as the
            // wait may poll before a grid has one.
            return page->rolePanel()->gridHandle() && page->priceBasePanel()->gridHandle() &&
                   !page->rolePanel()->gridHandle()->isLoading() &&
                   !page->priceBasePanel()->gridHandle()->isLoading() && !api->permissionTemplate.empty();
        });
        return loaded ? page.get() : nullptr;
    }
    QList<LoggedRequest> roleSaves() { return client->standin().requestsTo(QStringLiteral("/backend/updateuserrole")); }
    QList<LoggedRequest> priceSaves()
    {
        return client->standin().requestsTo(QStringLiteral("/backend/updatepricebase"));
    }

    std::unique_ptr<Tovik_Backend_Setup> page;
};

void TestBeSetup::pageListsRolesAndPrices()
{
    QVERIFY(openPage());
    Tovik_Backend_Setup_role *roles = page->rolePanel();
    QCOMPARE(panelRows(roles), 3);
    QCOMPARE(panelCell(roles, 1, 0), QStringLiteral("运营"));
    // The second column shows group titles for the stored group ids: this role holds 1,2,3,8, as
    // the "unchanged" row of editedRoleTexts_data() shows.
    QCOMPARE(panelCell(roles, 1, 1), QStringLiteral("首页,用户管理,设备管理,订单管理"));
    QCOMPARE(roles->table()->actions(), QStringList({"Edit Role", "Delete Role"}));
    QCOMPARE(roles->totalpage(), qint64(1));
    QCOMPARE(roles->total(), qint64(3));
    QCOMPARE(page->priceBasePanel()->heading()->text(), QStringLiteral("供应商商品Price"));
    QCOMPARE(page->priceBasePanel()->addButton()->text(), QStringLiteral("添加商品Price"));
    // global: no dealer in any request, no dealer slot taken
    for (const LoggedRequest &r : client->standin().log())
        QVERIFY2(!r.hasParam("odmid"), qPrintable(r.path));
    // "Delete Role" does nothing
    client->standin().clearLog();
    // Row 0, action 1, which is the second entry of the action list checked above.
    QVERIFY(pressAction(roles, 0, 1));
    // Something that must not happen cannot be waited for, so a short pause gives a dialog or
    // request the time to show up before both are ruled out.
    QTest::qWait(50);
    QVERIFY(!topDialog());
    QVERIFY(client->standin().log().isEmpty());
}

// With both tables empty the page must still finish loading, and it reports 0 pages rather than
// one empty page.
void TestBeSetup::noRolesNoRows()
{
    // Emptied before the page opens, because the page fetches its rows on opening.
    client->standin().table("roles") = Json::array();
    client->standin().table("pricebase") = Json::array();
    QVERIFY(openPage());
    QCOMPARE(panelRows(page->rolePanel()), 0);
    QCOMPARE(page->rolePanel()->totalpage(), qint64(0));
    QCOMPARE(page->rolePanel()->total(), qint64(0));
    QCOMPARE(panelRows(page->priceBasePanel()), 0);
    QCOMPARE(page->priceBasePanel()->total(), qint64(0));
}

void TestBeSetup::newRoleSendsTheDefaultText()
{
    QVERIFY(openPage());
    page->rolePanel()->addButton()->click();
    auto *editor = openEditor<QX_Permission_Edit>();
    QVERIFY(editor);
    QVERIFY(dialogText().contains("Role Management"));
    QVERIFY(!editor->nameField()->field()->isReadOnly());
    // groups 1 to 11 of the template are granted, group 12 is not
    QCOMPARE(editor->groupChecks().size(), 12);
    // The index counts from 0, so i < 11 covers groups 1 to 11 and i = 11 is group 12, the one
    // left unticked.
    for (int i = 0; i < 12; ++i)
        QCOMPARE(editor->groupChecks()[i]->isChecked(), i < 11);
    editor->nameField()->field()->setText("审计");
    // The spy is set up before the click, so a reload that finishes quickly is not missed. The
    // reload follows the save, which makes the request log and the new row ready to check after
    // the wait.
    QSignalSpy reloaded(page->rolePanel(), &QX_BeGridPanel::reloaded);
    press(editor, "editorConfirm");
    QVERIFY(reloaded.wait());
    QCOMPARE(roleSaves().size(), 1);
    const LoggedRequest req = roleSaves().last();
    // A role not yet stored is sent with id -1; an edited one carries its own id, such as 2 in
    // editedRoleTexts().
    QCOMPARE(req.param("role_id"), QStringLiteral("-1"));
    QCOMPARE(req.param("role_name"), QStringLiteral("审计"));
    // Compared as text and not as parsed JSON, so spacing and order count as well.
    QCOMPARE(req.param("permissionlist"), QString::fromLatin1(kDefaultPermissionSpec));
    // The 3 seeded roles plus the new one make 4, and the new one is last, at row 3.
    QCOMPARE(panelRows(page->rolePanel()), 4);
    QCOMPARE(panelCell(page->rolePanel(), 3, 0), QStringLiteral("审计"));
}

void TestBeSetup::emptyRoleNameKeepsTheDialog()
{
    QVERIFY(openPage());
    page->rolePanel()->addButton()->click();
    auto *editor = openEditor<QX_Permission_Edit>();
    QVERIFY(editor);
    press(editor, "editorConfirm");
    QCOMPARE(editor->nameField()->message(), QStringLiteral("请输入Role Name"));
    // Comparing the pointer shows that the same editor is still open, not a second one opened in
    // its place.
    QCOMPARE(topDialog()->findChild<QX_Permission_Edit *>(), editor);
    press(editor, "editorCancel");
    QVERIFY(TestEnv::waitUntil([] { return !topDialog(); }));
    QVERIFY(roleSaves().isEmpty());
}

// Each language runs at a roomy width and at 768 px, as the length of the titles and the wrapping
// of the boxes depend on both.
void TestBeSetup::groupTitlesStandApartFromTheirBoxes_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<int>("width");
    QTest::newRow("zh") << QStringLiteral("zh") << 1400;
    QTest::newRow("en") << QStringLiteral("en") << 1400;
    QTest::newRow("zh, 768") << QStringLiteral("zh") << 768;
    QTest::newRow("en, 768") << QStringLiteral("en") << 768;
}

// In the editor as the dialog shows it, each group's title is whole and keeps a clear gap to its first interface
// box, also on the lines whose boxes leave no room to spare; every interface's name is whole (a narrow window wraps
// them onto further lines) and inside the editor.
void TestBeSetup::groupTitlesStandApartFromTheirBoxes()
{
    QFETCH(QString, language);
    QFETCH(int, width);
    AppLocalizations::activate(language);
    QVERIFY(openPage(width));
    page->rolePanel()->addButton()->click();
    auto *editor = openEditor<QX_Permission_Edit>();
    QVERIFY(editor);
    // Lets pending layout events run first; the geometry read below would otherwise be that of an
    // unfinished layout.
    QCoreApplication::processEvents();
    const QList<QCheckBox *> groups = editor->groupChecks();
    QVERIFY(!groups.isEmpty());
    // Counts the groups really measured. Groups without interfaces are skipped, so without the
    // check at the end the test would pass even if no gap had been looked at.
    int withBoxes = 0;
    for (int g = 0; g < groups.size(); ++g) {
        QCheckBox *title = groups[g];
        QVERIFY2(title->width() >= title->sizeHint().width(), qPrintable(title->text()));
        const QList<QCheckBox *> boxes = editor->interfaceChecks(g);
        if (boxes.isEmpty())
            continue;
        ++withBoxes;
        // Maps a widget's rectangle into the editor's coordinates, as a title and its boxes need
        // not share a parent and their own positions could not then be compared.
        const auto inEditor = [editor](QWidget *w) { return QRect(w->mapTo(editor, QPoint(0, 0)), w->size()); };
        // QRect::right() is the last pixel inside the rectangle, hence the extra 1. A title at 10
        // with width 90 has right() 99; a box starting at 112 gives 112 - 99 - 1 = 12, which just
        // passes.
        const int gap = inEditor(boxes.first()).left() - inEditor(title).right() - 1;
        QVERIFY2(gap >= 12, qPrintable(QStringLiteral("%1: %2 px").arg(title->text()).arg(gap)));
        // and every box is whole, inside the editor
        for (QCheckBox *box : boxes) {
            QVERIFY2(box->width() >= box->sizeHint().width(), qPrintable(box->text()));
            // The last pixel column of the editor is width() - 1, so the comparison is strict.
            QVERIFY2(inEditor(box).right() < editor->width(), qPrintable(box->text()));
        }
    }
    QVERIFY(withBoxes > 0);
}

// In the text sent, "permission" is a string of group ids and "detail" an array of interface ids.
// The expected texts are compared literally, including the space after each comma in "detail" and
// its absence in "permission".
void TestBeSetup::editedRoleTexts_data()
{
    QTest::addColumn<QStringList>("untick");     // group titles to take away
    QTest::addColumn<QList<qint64>>("tick");     // interface ids to tick
    QTest::addColumn<QString>("permissionlist"); // what is sent
    QTest::addColumn<QString>("shown");          // the permission names after the reload
    const QStringList all{"首页", "用户管理", "设备管理", "订单管理"};
    QTest::newRow("unchanged") << QStringList() << QList<qint64>()
                               << R"({"permission":"1,2,3,8","detail":[1, 2, 3, 4, 6, 7, 22, 23]})"
                               << "首页,用户管理,设备管理,订单管理";
    // Taking the groups away empties "detail" too, because unticking a group also unticks its
    // interfaces.
    QTest::newRow("every group taken away") << all << QList<qint64>() << R"({"permission":"","detail":[]})"
                                            << "";
    // Interface 32 is sent in "detail" although its group is not in "permission". The grid cell
    // stays empty, since it names groups and not single interfaces.
    QTest::newRow("an interface of a group not granted")
        << all << QList<qint64>({32}) << R"({"permission":"","detail":[32]})"
        << "";
    // Against the "unchanged" row, group 3 leaves "permission" and its interfaces 6 and 7 leave
    // "detail"; the other ids keep their order.
    QTest::newRow("one group taken away")
        << QStringList({"设备管理"}) << QList<qint64>() << R"({"permission":"1,2,8","detail":[1, 2, 3, 4, 22, 23]})"
        << "首页,用户管理,订单管理";
}

// Opens the second role, applies the clicks of the data row, saves, and checks both the exact text
// sent and the names shown after the reload. Groups are unticked before interfaces are ticked: in
// the other order, unticking a group would clear an interface just ticked in it.
void TestBeSetup::editedRoleTexts()
{
    QFETCH(QStringList, untick);
    QFETCH(QList<qint64>, tick);
    QFETCH(QString, permissionlist);
    QFETCH(QString, shown);
    QVERIFY(openPage());
    QVERIFY(pressAction(page->rolePanel(), 1, 0)); // 运营
    auto *editor = openEditor<QX_Permission_Edit>();
    QVERIFY(editor);
    // An existing role's name cannot be edited, though it is still sent with the save, as checked
    // below.
    QVERIFY(editor->nameField()->field()->isReadOnly());
    QCOMPARE(editor->nameField()->text(), QStringLiteral("运营"));
    for (const QString &title : untick) {
        const int g = groupIndex(editor, title);
        QVERIFY(g >= 0);
        // click() toggles, so a group that was not granted would be granted here instead of taken
        // away.
        QVERIFY(editor->groupChecks()[g]->isChecked());
        editor->groupChecks()[g]->click();
    }
    for (qint64 id : tick) {
        bool found = false;
        // Looks the id up in the model and clicks the box at the same group and position, which
        // relies on interfaceChecks(g) following the order of the group's permissions. An id
        // missing from the template fails the test instead of being passed over.
        for (int g = 0; g < editor->groupChecks().size(); ++g)
            for (int e = 0; e < editor->model().groups()[g].permissions.size(); ++e)
                if (editor->model().groups()[g].permissions[e].id == id) {
                    editor->interfaceChecks(g)[e]->click();
                    found = true;
                }
        QVERIFY(found);
    }
    QSignalSpy reloaded(page->rolePanel(), &QX_BeGridPanel::reloaded);
    press(editor, "editorConfirm");
    QVERIFY(reloaded.wait());
    const LoggedRequest req = roleSaves().last();
    QCOMPARE(req.param("role_id"), QStringLiteral("2"));
    QCOMPARE(req.param("role_name"), QStringLiteral("运营"));
    QCOMPARE(req.param("permissionlist"), permissionlist);
    QCOMPARE(panelCell(page->rolePanel(), 1, 1), shown);
}

// Unticking a group clears its interfaces, and ticking it again does not bring them back: the
// earlier choice is not remembered. The boxes and the model are both checked, since the saved text
// needs the two to agree.
void TestBeSetup::reTickingAGroupLeavesItsInterfacesUnticked()
{
    QVERIFY(openPage());
    QVERIFY(pressAction(page->rolePanel(), 1, 0));
    auto *editor = openEditor<QX_Permission_Edit>();
    QVERIFY(editor);
    const int g = groupIndex(editor, "用户管理"); // interfaces 3, 4 granted, 5 not
    QVERIFY(g >= 0);
    // The same box pointers are used after the clicks on the group, so the editor has to keep its
    // boxes rather than rebuild them.
    const auto interfaces = editor->interfaceChecks(g);
    QCOMPARE(interfaces.size(), 3);
    QCOMPARE(interfaces[0]->text(), QStringLiteral("getuserlist"));
    QVERIFY(interfaces[0]->isChecked() && interfaces[1]->isChecked() && !interfaces[2]->isChecked());
    editor->groupChecks()[g]->click();
    QVERIFY(!editor->groupChecks()[g]->isChecked());
    for (QCheckBox *b : interfaces)
        QVERIFY(!b->isChecked());
    editor->groupChecks()[g]->click();
    QVERIFY(editor->groupChecks()[g]->isChecked());
    for (QCheckBox *b : interfaces)
        QVERIFY(!b->isChecked());
    QVERIFY(!editor->model().hasInterface(3) && !editor->model().hasInterface(4));
    // an interface works on its own
    interfaces[2]->click();
    QVERIFY(editor->model().hasInterface(5));
    interfaces[2]->click();
    QVERIFY(!editor->model().hasInterface(5));
}

void TestBeSetup::unreadablePermissionsDoNotOpenTheEditor()
{
    // Row 1, column 2 holds the role's permission text. The new value is valid JSON, but an array
    // and not the object with "permission" and "detail" that the other roles' texts have, so this
    // tests the shape and not just the syntax.
    client->standin().table("roles")[1][2] = "[1,2,3]";
    QVERIFY(openPage());
    QVERIFY(pressAction(page->rolePanel(), 1, 0));
    QVERIFY(waitDialog());
    QCOMPARE(openMessageTexts(), QStringList({"The permissions of this role cannot be read"}));
    QVERIFY(!topDialog()->findChild<QX_Permission_Edit *>());
    answerDialog(1);
    QVERIFY(TestEnv::waitUntil([] { return !topDialog(); }));
    QVERIFY(roleSaves().isEmpty());
}

// A refused save leaves the page as it is: no reload, no toast and no message.
void TestBeSetup::failedSaveDoesNothing()
{
    QVERIFY(openPage());
    QVERIFY(pressAction(page->rolePanel(), 0, 0));
    auto *editor = openEditor<QX_Permission_Edit>();
    QVERIFY(editor);
    // Both steps must come before the click: the failure applies to the next request to that path,
    // and clearing the log removes the role list fetched on opening, which would otherwise look
    // like a reload below.
    client->standin().failNext("/backend/updateuserrole", FailMode::Refuse);
    client->standin().clearLog();
    press(editor, "editorConfirm");
    // The refused request is logged all the same, so its arrival marks the moment from which the
    // failure can be handled; the pause after it leaves time for a reload or message that should
    // not come.
    QVERIFY(TestEnv::waitUntil([this] { return !roleSaves().isEmpty(); }));
    QTest::qWait(100);
    QVERIFY(client->standin().requestsTo("/backend/getuserrole").isEmpty()); // no reload
    QVERIFY(openToastTexts().isEmpty() && openMessageTexts().isEmpty());
}

// A price stored as the integer 2 shows as "2" in the grid and in the editor, yet an unchanged
// save sends 2.0. The point is added when the request is built, not when the field is filled.
void TestBeSetup::integerPriceShowsWithoutPointAndSavesAsDecimal()
{
    QVERIFY(openPage());
    Tovik_Backend_Setup_PriceBase *prices = page->priceBasePanel();
    QCOMPARE(panelRows(prices), 4);
    QCOMPARE(panelCell(prices, 2, 0), QStringLiteral("deepseek-v3"));
    QCOMPARE(panelCell(prices, 2, 1), QStringLiteral("2")); // a JSON integer
    QCOMPARE(panelCell(prices, 0, 1), QStringLiteral("0.004"));
    QCOMPARE(panelCell(prices, 3, 4), QStringLiteral("1.5"));
    QVERIFY(pressAction(prices, 2, 0));
    auto *editor = openEditor<QX_PriceBase_Edit>();
    QVERIFY(editor);
    const auto fields = editor->fields();
    QVERIFY(fields[0]->field()->isReadOnly());
    QCOMPARE(fields[2]->text(), QStringLiteral("2"));
    QSignalSpy reloaded(prices, &QX_BeGridPanel::reloaded);
    press(editor, "editorConfirm");
    QVERIFY(reloaded.wait());
    const LoggedRequest req = priceSaves().last();
    // The raw body is compared because parsing it could hide the difference between 2 and 2.0;
    // this also fixes the order of the keys and the lack of spaces.
    QCOMPARE(QString::fromUtf8(req.body),
             QStringLiteral(R"({"id":3,"model":"deepseek-v3","manufacturer_price":2.0,"manufacturer":"深度求索",)"
                            R"("sales_unit":"百万令牌","price_quantity":1.0})"));
    // "Delete" has no behaviour here
    client->standin().clearLog();
    QVERIFY(pressAction(prices, 0, 1));
    QTest::qWait(50);
    QVERIFY(!topDialog());
    QVERIFY(client->standin().log().isEmpty());
}

// The fields are, by index: model, supplier, price, sales unit and quantity. Only the three texts
// are filled in, so the two numbers go out with their defaults.
void TestBeSetup::newPriceRowWithDefaults()
{
    QVERIFY(openPage());
    Tovik_Backend_Setup_PriceBase *prices = page->priceBasePanel();
    prices->addButton()->click();
    auto *editor = openEditor<QX_PriceBase_Edit>();
    QVERIFY(editor);
    QVERIFY(dialogText().contains("供应商商品Price"));
    const auto fields = editor->fields();
    QVERIFY(!fields[0]->field()->isReadOnly());
    QCOMPARE(fields[2]->text(), QStringLiteral("0.0"));
    QCOMPARE(fields[4]->text(), QStringLiteral("0.0"));
    fields[0]->field()->setText("qwen-max");
    fields[1]->field()->setText("通义");
    fields[3]->field()->setText("千令牌");
    QSignalSpy reloaded(prices, &QX_BeGridPanel::reloaded);
    press(editor, "editorConfirm");
    QVERIFY(reloaded.wait());
    // As with roles, id -1 marks a row not yet stored.
    QCOMPARE(QString::fromUtf8(priceSaves().last().body),
             QStringLiteral(R"({"id":-1,"model":"qwen-max","manufacturer_price":0.0,"manufacturer":"通义",)"
                            R"("sales_unit":"千令牌","price_quantity":0.0})"));
    QCOMPARE(panelRows(prices), 5);
    // The default was saved as a decimal and so shows with its point, unlike the integer 2 of the
    // seeded row.
    QCOMPARE(panelCell(prices, 4, 1), QStringLiteral("0.0"));
}

void TestBeSetup::priceEditorChecksEachField()
{
    QVERIFY(openPage());
    page->priceBasePanel()->addButton()->click();
    auto *editor = openEditor<QX_PriceBase_Edit>();
    QVERIFY(editor);
    const auto fields = editor->fields();
    // The defaults "0.0" are cleared too; otherwise the price and quantity fields would not be
    // empty and would give no message.
    for (QX_CheckedField *f : fields)
        f->field()->clear();
    press(editor, "editorConfirm");
    QStringList messages;
    for (QX_CheckedField *f : fields)
        messages << f->message();
    // One press reports all five empty fields at once: the check does not stop at the first.
    QCOMPARE(messages, QStringList({"请输入Product Name", "请输入Supplier Name", "请输入Price", "请输入Pricing Unit",
                                    "请输入Pricing Quantity"}));
    // filled one by one: the dialog closes only when all are filled and the numbers read
    const QStringList values{"m", "s", "abc", "u", "1"};
    // Each round first makes sure that the editor survived the previous press. After i = 0 four
    // fields are still empty; after i = 4 none is, but "abc" in field 2 is no number, so the
    // dialog stays open even then.
    for (int i = 0; i < fields.size(); ++i) {
        QVERIFY(topDialog() && topDialog()->findChild<QX_PriceBase_Edit *>() == editor);
        fields[i]->field()->setText(values[i]);
        press(editor, "editorConfirm");
    }
    QVERIFY(topDialog() && topDialog()->findChild<QX_PriceBase_Edit *>() == editor);
    // The message has changed from the one for an empty field to the one for an unreadable number,
    // while "1" in field 4 passes without a message.
    QCOMPARE(fields[2]->message(), QStringLiteral("Please enter a number"));
    QCOMPARE(fields[4]->message(), QString());
    QVERIFY(priceSaves().isEmpty());
    fields[2]->field()->setText("12.5");
    QSignalSpy reloaded(page->priceBasePanel(), &QX_BeGridPanel::reloaded);
    press(editor, "editorConfirm");
    QVERIFY(reloaded.wait());
    // Compared as a number this time: the text "12.5" from the field must arrive as a JSON number,
    // not as a string.
    QVERIFY(priceSaves().last().json()["manufacturer_price"] == Json(12.5));
}

void TestBeSetup::screenshots()
{
    AppLocalizations::activate(QStringLiteral("zh"));
    // Builds a complete console window with the role editor open on the second role. The return
    // type is spelled out so that the console pointer converts to the QWidget pointer in both
    // return statements; the caller owns the window.
    const auto build = [this]() -> std::unique_ptr<QWidget> {
        auto frame = std::make_unique<Tovik_BackendAdmin>(api, QStringLiteral("后台管理"));
        frame->resize(1500, 1000);
        frame->show();
        frame->select(10);
        auto *setup = qobject_cast<Tovik_Backend_Setup *>(frame->pane());
        // If entry 10 does not lead to the settings page, the window is returned without the
        // editor, which avoids calling through a null pointer.
        if (!setup)
            return frame;
        // The role row must be loaded before its action can be pressed, and the template must be
        // there before the editor can list its groups. The price grid is not waited for, as the
        // editor does not need it.
        TestEnv::waitUntil([this, setup] {
            return setup->rolePanel()->gridHandle() && !setup->rolePanel()->gridHandle()->isLoading() &&
                   !api->permissionTemplate.empty();
        });
        pressAction(setup->rolePanel(), 1, 0);
        waitDialog();
        return frame;
    };
    const auto pair =
        Screenshots::saveLightDark(QStringLiteral("be_permission_editor"), build, [](QWidget *) { QTest::qWait(150); });
    QVERIFY(!pair.light.isNull());
    QVERIFY(!pair.dark.isNull());
    // the settings page itself
    const auto pagePair = Screenshots::saveLightDark(
        QStringLiteral("be_system_settings"),
        [this]() -> std::unique_ptr<QWidget> {
            auto frame = std::make_unique<Tovik_BackendAdmin>(api, QStringLiteral("后台管理"));
            frame->resize(1500, 1000);
            frame->show();
            frame->select(10);
            return frame;
        },
        [](QWidget *) { QTest::qWait(400); });
    // The page loads while the 400 ms pause of the callback above runs; nothing here waits for its
    // grids explicitly.
    QVERIFY(!pagePair.light.isNull());
}

// Supplies main() with an application object and runs the private slots above. The .moc file is
// included after it because the Q_OBJECT class is declared in this .cpp and not in a header.
QTEST_MAIN(TestBeSetup)
#include "tst_be_setup.moc"
