// The console's product settings against the stand-in: the package grid (dealer scope, pages, add, edit, delete),
// the package editor with its item list and the item editor, the device-type preset panel and its editor.
#include "backends/qx_backends.h"
#include "backends/qx_be_benefits_edit.h"
#include "backends/qx_be_device_type_preset.h"
#include "backends/qx_be_device_type_preset_edit.h"
#include "backends/qx_be_product_manager.h"
#include "backends/qx_be_products.h"
#include "backends/qx_be_products_edit.h"
#include "client/qx_api.h"
#include "common/qx_checked_field.h"
#include "shell/app_localizations.h"
#include "state/root_state.h"
#include "support/client_fixture.h"
#include "support/console_panels.h"
#include "support/screenshots.h"
#include "support/test_env.h"
#include "support/ui_helpers.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QtTest>

namespace {

// Emits activated by hand because setCurrentIndex raises only the change signals, while activated
// is what a QComboBox sends for a user's choice. A failing QVERIFY2 returns from this helper and
// not from its caller, so a missing text marks the test as failed while the caller's next lines
// still run.
void choose(QComboBox *list, const QString &text)
{
    const int index = list->findText(text);
    QVERIFY2(index >= 0, qPrintable(text));
    list->setCurrentIndex(index);
    emit list->activated(index);
}

// Rows are arrays read by position: id, name, description, price, cost price, status and dealer.
// The ids run from 1 to count, and a count of 0 gives an empty array. The null dealer cell does
// not keep a row out of dealer 1's list.
Json packages(int count)
{
    Json rows = Json::array();
    for (int i = 1; i <= count; ++i)
        rows.push_back(Json::array({i, "套餐" + std::to_string(i), "说明", "9.9", "5", "已上架", nullptr}));
    return rows;
}

} // namespace

class TestBeProducts : public QObject, public ConsoleCase
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        TestEnv::init();
        // When this fails, Qt Test runs none of the test functions, so they need not check the
        // sign-in themselves.
        QVERIFY(enter());
    }
    void init()
    {
        reseed();
        // Both flags are set again for each test because some tests change them: one runs with no
        // dealer (-1), another as a user who is not a backend user.
        api->isBackendUser = true;
        api->selectedOdmId = 1;
    }
    void cleanup()
    {
        // Dialogs go before the page they were opened from. They can also lie on each other, for
        // example when a test stops with a message box over the package editor.
        dismissDialogs();
        dismissDialogs();
        closePages(page, console);
        // Most expected texts are the English ones, so a test that switched to Chinese must not
        // leave that language to the next.
        AppLocalizations::activate(QStringLiteral("en"));
    }
    void cleanupTestCase()
    {
        // The page works through api, so it is destroyed before the client is let go.
        page.reset();
        client.reset();
    }

    void noDealerNoAddAndNoRowActions();
    void fiftyOnePackagesMakeTwoPages();
    void dealerChangeReloadsBothPanels();
    void addPackageWithAnItem();
    void editorChecksItsFields();
    void confirmWithEveryItemDeletedAsksForOne();
    void hiddenCostPriceIsStillSent();
    void statusOfTheEditor_data();
    void statusOfTheEditor();
    void productTypeNames_data();
    void productTypeNames();
    void deleteAsksFirst();
    void failedSaveAndDeleteToast();
    void duplicatePresetPairSendsNothing();
    void dealerChangedWhileTheFirstIsSlowActsOnTheChosenDealer();
    void secondPresetWithAnotherPackage();
    void editingAPresetUnchangedSendsNothing();
    void editingAPresetToAnExistingPairIsRefused();
    void presetEditorWithEmptyCaches();
    void presetDeleteCancelSendsNothing();
    void screenshots();

private:
    // Returns null when the panels do not finish loading in time, so callers wrap it in QVERIFY.
    // The wait covers both panels, because a test may read either grid at once. The handles are
    // tested before isLoading() since they can still be null while the page is being set up.
    Tovik_Backend_Products *openPage()
    {
        page = std::make_unique<Tovik_Backend_Products>(api);
        page->resize(1400, 1000);
        page->show();
        const bool loaded = TestEnv::waitUntil([this] {
            return page->packageGrid()->gridHandle() && page->presetPanel()->gridHandle() &&
                   !page->packageGrid()->gridHandle()->isLoading() && !page->presetPanel()->gridHandle()->isLoading();
        });
        return loaded ? page.get() : nullptr;
    }
    // The package editor of row `row` (or of a new package with row -1).
    QX_Backend_Benefits_Edit *openPackageEditor(int row)
    {
        Tovik_Backend_Product_Manager *grid = page->packageGrid();
        // In the package grid, action 0 is Edit and action 1 is Delete, the order in which the
        // table lists them.
        if (row < 0)
            grid->addButton()->click();
        else if (!pressAction(grid, row, 0))
            return nullptr;
        auto *editor = openEditor<QX_Backend_Benefits_Edit>();
        if (editor) {
            // The spy is attached after the editor has been found, so this relies on itemsLoaded
            // being emitted later, from the event loop. A signal sent before this line would be
            // missed, and the helper would return null after five seconds.
            QSignalSpy loaded(editor, &QX_Backend_Benefits_Edit::itemsLoaded);
            if (!loaded.wait(5000))
                return nullptr;
        }
        return editor;
    }
    // A new package and an edited one are both saved through this path; the id in the body tells
    // them apart, -1 for a new one.
    QList<LoggedRequest> saved() { return client->standin().requestsTo(QStringLiteral("/backend/updatebenifits")); }

    // Held by the fixture and not by the test, so that cleanup() can still close it after a failed
    // check has returned early.
    std::unique_ptr<Tovik_Backend_Products> page;
    std::unique_ptr<Tovik_BackendAdmin> console;
};

void TestBeProducts::noDealerNoAddAndNoRowActions()
{
    // Has to come before openPage(), as the first list request already carries the dealer id.
    api->selectedOdmId = -1;
    QVERIFY(openPage());
    // The casts give both panels one common pointer type, which the braced list needs for its
    // element type to be deduced.
    for (QX_BeGridPanel *panel :
         {static_cast<QX_BeGridPanel *>(page->packageGrid()), static_cast<QX_BeGridPanel *>(page->presetPanel())}) {
        QVERIFY(!panel->addButton()->isEnabled());
        QVERIFY(panel->table()->actions().isEmpty());
        // An invalid rectangle means row 0 has no button to click, which goes further than the
        // empty action list.
        QVERIFY(!panel->table()->actionButtonRect(0, 0).isValid());
    }
    // the grid still lists what the service gives for no dealer
    QCOMPARE(panelRows(page->packageGrid()), 3);
    QCOMPARE(panelCell(page->packageGrid(), 0, 0), QStringLiteral("基础套餐"));
    QCOMPARE(client->standin().requestsTo("/backend/getbenefits").last().param("odmid"), QStringLiteral("-1"));
    // With no dealer chosen the presets of both dealers are listed; dealer 1 and dealer 2 have one
    // each.
    QCOMPARE(panelRows(page->presetPanel()), 2);
    // a dealer chosen: the buttons come
    api->selectedOdmId = 1;
    QSignalSpy reloaded(page->packageGrid(), &QX_BeGridPanel::reloaded);
    api->onODMChange();
    QVERIFY(reloaded.wait());
    QVERIFY(page->packageGrid()->addButton()->isEnabled());
    QCOMPARE(page->packageGrid()->table()->actions(), QStringList({"Edit", "Delete"}));
}

void TestBeProducts::fiftyOnePackagesMakeTwoPages()
{
    // The table is replaced before the page opens, so that the first load already sees 51 rows.
    client->standin().table("backend_benefits") = packages(51);
    QVERIFY(openPage());
    Tovik_Backend_Product_Manager *grid = page->packageGrid();
    // Pages are counted at 50 rows each, so 51 rows give 2 pages, yet the grid holds all 51 rows
    // at once.
    QCOMPARE(grid->totalpage(), qint64(2));
    QCOMPARE(grid->total(), qint64(51));
    QCOMPARE(panelRows(grid), 51);
    QVERIFY(grid->table()->pager()->isVisible());
    // Asking for page 2 moves currentPage() to 2 although the rows are the same, which gives the
    // reload below something to reset.
    const Json second = runTask(grid->getProductData(2));
    QCOMPARE(second["totalpage"], Json(2));
    QCOMPARE(second["total"], Json(51));
    QCOMPARE(second["data"].size(), size_t(51)); // every call gives every row
    QCOMPARE(grid->currentPage(), qint64(2));
    // the reload goes back to page 1 with all rows
    QSignalSpy reloaded(grid, &QX_BeGridPanel::reloaded);
    // Called on the grid itself and not through api, so that the preset panel is left out of this
    // reload.
    grid->onODMChange();
    QVERIFY(reloaded.wait());
    QCOMPARE(grid->currentPage(), qint64(1));
    QCOMPARE(grid->table()->page(), qint64(1));
    QCOMPARE(panelRows(grid), 51);
    QVERIFY(!grid->gridHandle()->isLoading());
    // a failed list empties the grid and keeps the counters
    client->standin().failNext("/backend/getbenefits", FailMode::Status500);
    grid->onODMChange();
    // The same spy can serve again because wait() asks for a signal emitted after it starts. A
    // failed load emits reloaded as well, so the empty grid and the kept total of 51 are read once
    // the load has ended.
    QVERIFY(reloaded.wait());
    QCOMPARE(panelRows(grid), 0);
    QCOMPARE(grid->total(), qint64(51));
    QVERIFY(!grid->gridHandle()->isLoading());
}

void TestBeProducts::dealerChangeReloadsBothPanels()
{
    QVERIFY(openPage());
    QCOMPARE(panelRows(page->presetPanel()), 1);
    client->standin().clearLog();
    api->selectedOdmId = 2;
    QSignalSpy presets(page->presetPanel(), &QX_BeGridPanel::reloaded);
    QSignalSpy packagesSpy(page->packageGrid(), &QX_BeGridPanel::reloaded);
    api->onODMChange();
    // The panels reload independently. While the first wait runs, the second panel may already
    // have finished, and wait() does not see past signals, so the count is looked at first.
    QVERIFY(presets.count() || presets.wait());
    QVERIFY(packagesSpy.count() || packagesSpy.wait());
    QCOMPARE(client->standin().requestsTo("/backend/getbenefits").last().param("odmid"), QStringLiteral("2"));
    QCOMPARE(client->standin().requestsTo("/backend/getdevicetypepreset").last().param("odmid"), QStringLiteral("2"));
    // Both dealers have exactly one preset, so the count alone cannot show that the list changed;
    // the package name in the next check does.
    QCOMPARE(panelRows(page->presetPanel()), 1);
    QCOMPARE(panelCell(page->presetPanel(), 0, 1), QStringLiteral("高级套餐"));
    // a page that has gone leaves a slot that does nothing
    page.reset();
    client->standin().clearLog();
    api->onODMChange();
    // Nothing signals that a request was not sent, so the event loop gets 50 ms in which a stray
    // one could reach the log.
    QTest::qWait(50);
    QVERIFY(client->standin().log().isEmpty());
}

// Follows a new package through both editors. Confirming the item editor hands its row to the
// package editor, which keeps it in memory; confirming the package editor sends the fields and the
// items in one request, after which the grid reloads.
void TestBeProducts::addPackageWithAnItem()
{
    QVERIFY(openPage());
    auto *editor = openPackageEditor(-1);
    QVERIFY(editor);
    QVERIFY(dialogText().contains("Edit Product"));
    QVERIFY(!editor->nameField()->field()->isReadOnly());
    QCOMPARE(editor->items(), Json::array());
    // A new package has no status yet, and an empty status opens as Not Listed.
    QCOMPARE(editor->productStatus(), QStringLiteral("Not Listed"));
    editor->nameField()->field()->setText("学生套餐");
    editor->descriptionField()->field()->setText("100GB云存储");
    editor->priceField()->field()->setText("49");
    editor->costPriceField()->field()->setText("20");
    choose(editor->statusList(), "Listed");

    // the item editor: its type list holds the cached product types
    editor->itemGrid()->addButton()->click();
    auto *item = openEditor<QX_Backend_Product_Edit>();
    QVERIFY(item);
    QCOMPARE(item->typeList()->count(), 3);
    QCOMPARE(item->quantityField()->text(), QStringLiteral("0.0"));
    // The list offers the cached names, here the Chinese one, while the item grid names the type
    // from its id. That is why choosing 云存储 shows up below as Cloud Storage in the English
    // interface.
    choose(item->typeList(), "云存储");
    item->descriptionField()->field()->setText("100GB");
    item->salesUnitField()->field()->setText("GB");
    item->quantityField()->field()->setText("100");
    editorButton(item, "editorConfirm")->click();
    QVERIFY(TestEnv::waitUntil([&] { return panelRows(editor->itemGrid()) == 1; }));
    // type id 1 is named from the local table
    QCOMPARE(panelCell(editor->itemGrid(), 0, 0), QStringLiteral("Cloud Storage"));
    QCOMPARE(panelCell(editor->itemGrid(), 0, 3), QStringLiteral("100"));
    // Shows that the log does record requests, so that the empty result of saved() on the next
    // line means something.
    QVERIFY(client->standin().log().size() > 0);
    QVERIFY(saved().isEmpty()); // adding an item sends nothing

    // The spy must exist before the click, or a quick reload could pass unseen.
    QSignalSpy reloaded(page->packageGrid(), &QX_BeGridPanel::reloaded);
    editorButton(editor, "editorConfirm")->click();
    QVERIFY(reloaded.wait());
    QCOMPARE(saved().size(), 1);
    const LoggedRequest req = saved().last();
    // The dealer travels as a request parameter, whereas the package itself is the JSON body.
    QCOMPARE(req.param("odm_id"), QStringLiteral("1"));
    const Json body = req.json();
    QStringList keys;
    for (auto it = body.begin(); it != body.end(); ++it)
        keys << QString::fromStdString(it.key());
    // The order of the keys is checked too. It is not alphabetical, so a Json type that sorts its
    // keys would fail here.
    QCOMPARE(keys, QStringList({"id", "name", "price", "description", "cost_price", "status", "details"}));
    QCOMPARE(body["id"], Json(-1));
    QCOMPARE(body["name"], Json("学生套餐"));
    // Prices stay the texts that were typed; they are not turned into numbers.
    QCOMPARE(body["price"], Json("49"));
    QCOMPARE(body["cost_price"], Json("20"));
    QCOMPARE(body["status"], Json("Listed"));
    const Json added = body["details"][0];
    QCOMPARE(added.size(), size_t(9));
    // The item's own id is checked only for its kind and range, an integer from 0 to 999999999.
    // The -1 in the next cell matches the id of the unsaved package.
    QVERIFY(added[0].is_number_integer() && added[0].get<qint64>() >= 0 && added[0].get<qint64>() < 1000000000);
    QCOMPARE(added[1], Json(-1));
    QCOMPARE(added[2], Json(1));
    QCOMPARE(Json::array({added[3], added[4], added[5], added[8]}),
             Json::parse(R"(["100GB","GB","100","Cloud Storage"])"));
    // The time depends on the clock, so only its format is checked: fromString gives an invalid
    // date when the text does not fit the pattern.
    QVERIFY(
        QDateTime::fromString(QString::fromStdString(added[6].get<std::string>()), "yyyy-MM-dd HH:mm:ss").isValid());
    // Three seeded packages and the new one make four, and the new one comes last, in row 3.
    QCOMPARE(panelRows(page->packageGrid()), 4);
    QCOMPARE(panelCell(page->packageGrid(), 3, 0), QStringLiteral("学生套餐"));
    QVERIFY(!topDialog());
}

void TestBeProducts::editorChecksItsFields()
{
    QVERIFY(openPage());
    auto *editor = openPackageEditor(-1);
    QVERIFY(editor);
    editorButton(editor, "editorConfirm")->click();
    // One confirm marks the four empty fields together and does not stop at the first. The message
    // joins a fixed Chinese prefix to the translated label, hence the mixed text in English.
    QCOMPARE(editor->nameField()->message(), QStringLiteral("请输入Product Name"));
    QCOMPARE(editor->descriptionField()->message(), QStringLiteral("请输入Product Description"));
    QCOMPARE(editor->priceField()->message(), QStringLiteral("请输入Product Price"));
    QCOMPARE(editor->costPriceField()->message(), QStringLiteral("请输入Cost Price"));
    QCOMPARE(topDialog()->findChild<QX_Backend_Benefits_Edit *>(), editor);
    // the item editor refuses empty fields too
    editor->itemGrid()->addButton()->click();
    auto *item = openEditor<QX_Backend_Product_Edit>();
    QVERIFY(item);
    // The quantity opens as 0.0, which counts as filled in, so it has to be cleared to bring out
    // its message.
    item->quantityField()->field()->clear();
    editorButton(item, "editorConfirm")->click();
    QCOMPARE(item->descriptionField()->message(), QStringLiteral("请输入Product Description"));
    QCOMPARE(item->salesUnitField()->message(), QStringLiteral("请输入Pricing Unit"));
    QCOMPARE(item->quantityField()->message(), QStringLiteral("请输入Pricing Quantity"));
    // Cancel closes it without an item
    editorButton(item, "editorCancel")->click();
    // The item editor lies over the package editor, so it has closed once the top dialog holds the
    // package editor again. topDialog() can be null in between and is tested first.
    QVERIFY(TestEnv::waitUntil([&] { return topDialog() && topDialog()->findChild<QX_Backend_Benefits_Edit *>(); }));
    QCOMPARE(editor->items(), Json::array());
    editorButton(editor, "editorCancel")->click();
    QVERIFY(TestEnv::waitUntil([] { return !topDialog(); }));
    QVERIFY(saved().isEmpty());
}

void TestBeProducts::confirmWithEveryItemDeletedAsksForOne()
{
    QVERIFY(openPage());
    auto *editor = openPackageEditor(1); // 高级套餐, three items
    QVERIFY(editor);
    // The name can be typed only for a new package; for an existing one the field is read-only.
    QVERIFY(editor->nameField()->field()->isReadOnly());
    QCOMPARE(editor->nameField()->text(), QStringLiteral("高级套餐"));
    QCOMPARE(panelRows(editor->itemGrid()), 3);
    // Grid row 1 is the package with id 2, and the items are asked for by that id, not by the row.
    QCOMPARE(client->standin().requestsTo("/backend/getbenefitsdetail").last().param("id"), QStringLiteral("2"));
    while (panelRows(editor->itemGrid()) > 0) {
        const int before = panelRows(editor->itemGrid());
        // Action 0 in the item grid deletes, unlike in the package grid, where it edits. The loop
        // waits until the count has dropped by one before it presses again, as the grid may
        // refresh later than the click; three items take three rounds.
        QVERIFY(pressAction(editor->itemGrid(), 0, 0));
        QVERIFY(TestEnv::waitUntil([&] { return panelRows(editor->itemGrid()) == before - 1; }));
    }
    QCOMPARE(editor->items(), Json::array());
    editorButton(editor, "editorConfirm")->click();
    QCOMPARE(openMessageTexts(), QStringList({"Must add one or more products"}));
    for (QPushButton *b : topDialog()->findChildren<QPushButton *>()) // no Cancel in this message
        QVERIFY(!b->property("messageResult").isValid() || b->property("messageResult").toInt() != 0);
    answerDialog(1);
    // the editor stays open and nothing was sent
    QVERIFY(topDialog() && topDialog()->findChild<QX_Backend_Benefits_Edit *>() == editor);
    QVERIFY(saved().isEmpty());
}

void TestBeProducts::hiddenCostPriceIsStillSent()
{
    QVERIFY(openPage());
    // The page is already open, but the flag counts when the editor is built: costPriceField() is
    // then null and must not be dereferenced.
    api->isBackendUser = false;
    auto *editor = openPackageEditor(0);
    QVERIFY(editor);
    QVERIFY(!editor->costPriceField());
    editor->priceField()->field()->setText("89");
    // Only the price was edited. The body below must still be complete, because the save sends the
    // whole package and not just the changed field.
    QSignalSpy reloaded(page->packageGrid(), &QX_BeGridPanel::reloaded);
    editorButton(editor, "editorConfirm")->click();
    QVERIFY(reloaded.wait());
    const Json body = saved().last().json();
    QCOMPARE(body["id"], Json(1));
    // The value comes from the grid row the editor was opened on. Taking it from the missing field
    // would overwrite the stored cost price with an empty text.
    QCOMPARE(body["cost_price"], Json("60")); // the row's value, though not shown
    QCOMPARE(body["price"], Json("89"));
    QCOMPARE(body["details"].size(), size_t(2)); // the items as they came
    QCOMPARE(body["details"][0], client->standin().state["benefitdetails"]["1"][0]);
    // a new package without the field sends the empty input
    editor = openPackageEditor(-1);
    QVERIFY(editor);
    // A new package has no row to take a cost price from, so the text is empty and not the 60 of
    // the package edited before.
    QCOMPARE(editor->currentResult()["cost_price"], Json(""));
}

// The shown column is the index in the status list: 0 is Not Listed, 1 is Listed, and -1 means
// that no entry matches.
void TestBeProducts::statusOfTheEditor_data()
{
    QTest::addColumn<QString>("status");
    QTest::addColumn<int>("shown");
    QTest::addColumn<QString>("result");
    QTest::newRow("empty opens as not listed") << "" << 0 << "Not Listed";
    QTest::newRow("listed") << "Listed" << 1 << "Listed";
    // The Chinese text is not among the English entries, so nothing is selected, but the result
    // still carries it. Saving a package in another language thus leaves its status as it was.
    QTest::newRow("saved in the other language") << "已上架" << -1 << "已上架";
}

void TestBeProducts::statusOfTheEditor()
{
    QFETCH(QString, status);
    QFETCH(int, shown);
    QFETCH(QString, result);
    // The editor is built without a page or a dialog, since only the status it opens with and the
    // result it would send are compared.
    QX_Backend_Benefits_Edit editor(api, 1, "n", "d", "1", "1", status, false);
    QCOMPARE(editor.statusList()->currentIndex(), shown);
    QCOMPARE(editor.currentResult()["status"], Json(result.toStdString()));
}

// The name depends on the id and the active language: id 1 gives 云存储 in Chinese and Cloud Storage
// in English. An id outside the table, such as 5 or -1, gives an empty text and no fallback name.
void TestBeProducts::productTypeNames_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<qint64>("id");
    QTest::addColumn<QString>("name");
    QTest::newRow("zh 0") << "zh" << qint64(0) << "AI豆";
    QTest::newRow("zh 1") << "zh" << qint64(1) << "云存储";
    QTest::newRow("zh 2") << "zh" << qint64(2) << "4G流量";
    QTest::newRow("en 1") << "en" << qint64(1) << "Cloud Storage";
    QTest::newRow("unknown") << "zh" << qint64(5) << "";
    QTest::newRow("no cached type") << "zh" << qint64(-1) << "";
}

void TestBeProducts::productTypeNames()
{
    QFETCH(QString, language);
    QFETCH(qint64, id);
    QFETCH(QString, name);
    // The language is set before the editor is built, and cleanup() puts English back.
    AppLocalizations::activate(language);
    QX_Backend_Benefits_Edit editor(api, -1, {}, {}, {}, {}, {}, true);
    QCOMPARE(editor.getProduct_type(id), name);
}

void TestBeProducts::deleteAsksFirst()
{
    QVERIFY(openPage());
    // Row 2 is the package with id 3, and action 1 is Delete.
    QVERIFY(pressAction(page->packageGrid(), 2, 1));
    QVERIFY(waitDialog());
    QCOMPARE(openMessageTexts(), QStringList({"确定Delete此商品吗？"}));
    answerDialog(0);
    // A cancelled delete gives no signal to wait for, so a short pause lets a wrongly sent request
    // show up in the log.
    QTest::qWait(50);
    QVERIFY(client->standin().requestsTo("/backend/deletebenifits").isEmpty());
    QVERIFY(pressAction(page->packageGrid(), 2, 1));
    QVERIFY(waitDialog());
    // Attached before the answer, because confirming starts both the delete request and the
    // reload.
    QSignalSpy reloaded(page->packageGrid(), &QX_BeGridPanel::reloaded);
    answerDialog(1);
    QVERIFY(reloaded.wait());
    QCOMPARE(client->standin().requestsTo("/backend/deletebenifits").last().param("id"), QStringLiteral("3"));
    QCOMPARE(panelRows(page->packageGrid()), 2);
}

void TestBeProducts::failedSaveAndDeleteToast()
{
    QVERIFY(openPage());
    auto *editor = openPackageEditor(0);
    QVERIFY(editor);
    // The failure is armed just before the click it is meant for, so that the save request is the
    // one that meets it.
    client->standin().failNext("/backend/updatebenifits", FailMode::Refuse);
    editorButton(editor, "editorConfirm")->click();
    QVERIFY(TestEnv::waitUntil([] { return openFailureToastTexts().contains("Failed to add product"); }));
    // A refused save adds or removes no row: the three seeded packages are still listed.
    QCOMPARE(panelRows(page->packageGrid()), 3);
    client->standin().failNext("/backend/deletebenifits", FailMode::Refuse);
    QVERIFY(pressAction(page->packageGrid(), 0, 1));
    QVERIFY(waitDialog());
    answerDialog(1);
    // Uses contains() because the toast of the failed save may still be open beside this one.
    QVERIFY(TestEnv::waitUntil([] { return openFailureToastTexts().contains("Delete商品失败"); }));
}

void TestBeProducts::duplicatePresetPairSendsNothing()
{
    QVERIFY(openPage());
    // The editor fills its lists from the cache in api, so the packages are loaded before it
    // opens.
    runTask(api->getBenefitsList());
    page->presetPanel()->addButton()->click();
    auto *editor = openEditor<QX_Backend_Device_Type_Preset_Edit>();
    QVERIFY(editor);
    QVERIFY(dialogText().contains("Device Preset Service Editing"));
    // both lists start on their first cached entry: the pair dealer 1 already has
    QCOMPARE(editor->deviceType(), QStringLiteral("录音笔"));
    // Nothing is chosen by hand. The first device type and the first package are ids 1 and 1,
    // which is the preset already in the grid, so confirming must end in the message.
    QCOMPARE(editor->productName(), QStringLiteral("基础套餐"));
    QCOMPARE(editor->deviceTypeList()->currentText(), QStringLiteral("录音笔"));
    editorButton(editor, "editorConfirm")->click();
    QVERIFY(TestEnv::waitUntil([] { return !openMessageTexts().isEmpty(); }));
    QCOMPARE(openMessageTexts(), QStringList({"Preset service for device aready exists"}));
    QVERIFY(client->standin().requestsTo("/backend/updatedevicepreset").isEmpty());
}

// 星河科技 chosen (its presets and packages answer slowly), then Blue & Co. (at once): the grid, the duplicate check
// and the editor are Blue & Co.'s, before and after 星河科技's late replies land; 录音笔/基础套餐, 星河科技's pair, is
// sent.
void TestBeProducts::dealerChangedWhileTheFirstIsSlowActsOnTheChosenDealer()
{
    // One extra package per dealer, ids 4 and 5, shows later whose list is in the cache; the
    // shared packages could not tell the two dealers apart.
    Standin &s = client->standin();
    s.table("backend_benefits").push_back(Json::array({4, "星河套餐", "说明", "9", "5", "已上架", 1}));
    s.table("backend_benefits").push_back(Json::array({5, "蓝色套餐", "说明", "9", "5", "已上架", 2}));
    QVERIFY(openPage());
    QSignalSpy presets(page->presetPanel(), &QX_BeGridPanel::reloaded);
    QSignalSpy packagesSpy(page->packageGrid(), &QX_BeGridPanel::reloaded);
    s.clearLog();
    s.replyDelayMs = 1200;
    // The slow mode is armed once for each path, so it falls on the requests of dealer 1, and
    // those of dealer 2 are answered at once.
    s.failNext("/backend/getdevicetypepreset", FailMode::SlowReply);
    s.failNext("/backend/getbenefits", FailMode::SlowReply);
    api->selectedOdmId = 1;
    api->onODMChange();
    // Dealer 2 may be chosen only after both slow requests have arrived. Otherwise one of its own
    // requests could take the slow reply, and the replies would no longer come in the wrong order.
    QVERIFY(TestEnv::waitUntil([&]() {
        return s.requestsTo("/backend/getdevicetypepreset").size() == 1 &&
               s.requestsTo("/backend/getbenefits").size() == 1;
    }));
    api->selectedOdmId = 2;
    api->onODMChange();
    QVERIFY(presets.count() || presets.wait());
    QVERIFY(packagesSpy.count() || packagesSpy.wait());
    // Waits 1200 + 300 = 1500 ms. Without this pause the checks below would run before the late
    // replies land and would prove nothing about them.
    QTest::qWait(s.replyDelayMs + 300); // 星河科技's replies come back meanwhile
    QCOMPARE(panelRows(page->presetPanel()), 1);
    QCOMPARE(panelCell(page->presetPanel(), 0, 1), QStringLiteral("高级套餐"));
    // The arguments are the device type id and the package id. The pair 1, 1 belongs to dealer 1
    // and must be unknown now, while 2, 2 is dealer 2's own preset.
    QVERIFY(!page->presetPanel()->checkPresetExists(1, 1));
    QVERIFY(page->presetPanel()->checkPresetExists(2, 2));
    QCOMPARE(api->getproductid(QStringLiteral("蓝色套餐")), qint64(5));
    // The lookup goes by name through the cached packages and gives -1 for a name that is not
    // there.
    QCOMPARE(api->getproductid(QStringLiteral("星河套餐")), qint64(-1));

    page->presetPanel()->addButton()->click();
    auto *editor = openEditor<QX_Backend_Device_Type_Preset_Edit>();
    QVERIFY(editor);
    QVERIFY(editor->packageList()->findText(QStringLiteral("蓝色套餐")) >= 0);
    QCOMPARE(editor->packageList()->findText(QStringLiteral("星河套餐")), -1);
    // This is the pair dealer 1 already has. A duplicate check against a leftover list would stop
    // it with a message; against dealer 2's list it is free and is sent.
    choose(editor->deviceTypeList(), "录音笔");
    choose(editor->packageList(), "基础套餐");
    QSignalSpy reloaded(page->presetPanel(), &QX_BeGridPanel::reloaded);
    editorButton(editor, "editorConfirm")->click();
    QVERIFY(reloaded.wait());
    QVERIFY(openMessageTexts().isEmpty());
    QCOMPARE(s.requestsTo("/backend/updatedevicepreset").size(), 1);
    const LoggedRequest req = s.requestsTo("/backend/updatedevicepreset").last();
    QCOMPARE(req.param("device_type_id"), QStringLiteral("1"));
    QCOMPARE(req.param("product_id"), QStringLiteral("1"));
    QCOMPARE(req.param("odmid"), QStringLiteral("2"));
}

void TestBeProducts::secondPresetWithAnotherPackage()
{
    QVERIFY(openPage());
    page->presetPanel()->addButton()->click();
    auto *editor = openEditor<QX_Backend_Device_Type_Preset_Edit>();
    QVERIFY(editor);
    // The device type stays on its first entry, so the pair becomes 1, 2. It shares the device
    // type with the existing 1, 1 but is no duplicate, because both ids have to match.
    choose(editor->packageList(), "高级套餐");
    QSignalSpy reloaded(page->presetPanel(), &QX_BeGridPanel::reloaded);
    editorButton(editor, "editorConfirm")->click();
    QVERIFY(reloaded.wait());
    const LoggedRequest req = client->standin().requestsTo("/backend/updatedevicepreset").last();
    // The order of the parameters is checked along with their names.
    QCOMPARE(paramOrder(req), QStringLiteral("id,device_type_id,product_id,odmid,access_token"));
    QCOMPARE(req.param("id"), QStringLiteral("-1"));
    QCOMPARE(req.param("device_type_id"), QStringLiteral("1"));
    QCOMPARE(req.param("product_id"), QStringLiteral("2"));
    QCOMPARE(panelRows(page->presetPanel()), 2);
    QCOMPARE(panelCell(page->presetPanel(), 1, 1), QStringLiteral("高级套餐"));
}

void TestBeProducts::editingAPresetUnchangedSendsNothing()
{
    QVERIFY(openPage());
    QVERIFY(pressAction(page->presetPanel(), 0, 0));
    auto *editor = openEditor<QX_Backend_Device_Type_Preset_Edit>();
    QVERIFY(editor);
    QCOMPARE(editor->productName(), QStringLiteral("基础套餐"));
    // The pair is in the grid already, as this very row. Confirming it unchanged must close the
    // editor quietly and not report the row as a duplicate of itself.
    editorButton(editor, "editorConfirm")->click();
    QTest::qWait(50);
    QVERIFY(!topDialog());
    QVERIFY(client->standin().requestsTo("/backend/updatedevicepreset").isEmpty());
    // another package is sent under the row's id
    QVERIFY(pressAction(page->presetPanel(), 0, 0));
    editor = openEditor<QX_Backend_Device_Type_Preset_Edit>();
    QVERIFY(editor);
    choose(editor->packageList(), "企业套餐");
    QSignalSpy reloaded(page->presetPanel(), &QX_BeGridPanel::reloaded);
    editorButton(editor, "editorConfirm")->click();
    QVERIFY(reloaded.wait());
    const LoggedRequest req = client->standin().requestsTo("/backend/updatedevicepreset").last();
    QCOMPARE(req.param("id"), QStringLiteral("1"));
    QCOMPARE(req.param("product_id"), QStringLiteral("3"));
    QCOMPARE(panelCell(page->presetPanel(), 0, 1), QStringLiteral("企业套餐"));
}

void TestBeProducts::editingAPresetToAnExistingPairIsRefused()
{
    // The cells are id, device type name, package name, device type id, package id and dealer.
    // Added before the page opens, the row gives dealer 1 the pair 1, 2 beside 1, 1, and row 0 is
    // then edited to match it.
    client->standin().table("presets").push_back(Json::array({9, "录音笔", "高级套餐", 1, 2, 1}));
    QVERIFY(openPage());
    QCOMPARE(panelRows(page->presetPanel()), 2);
    QVERIFY(pressAction(page->presetPanel(), 0, 0));
    auto *editor = openEditor<QX_Backend_Device_Type_Preset_Edit>();
    QVERIFY(editor);
    choose(editor->packageList(), "高级套餐");
    editorButton(editor, "editorConfirm")->click();
    QVERIFY(TestEnv::waitUntil([] { return !openMessageTexts().isEmpty(); }));
    QCOMPARE(openMessageTexts(), QStringList({"Preset service for device aready exists"}));
    QVERIFY(client->standin().requestsTo("/backend/updatedevicepreset").isEmpty());
}

void TestBeProducts::presetEditorWithEmptyCaches()
{
    // These are copies: api is shared by the tests, so its caches have to be put back once the
    // empty case is done.
    const Json types = api->deviceTypes;
    const Json packs = api->benefitsList;
    api->deviceTypes = Json::array();
    api->benefitsList = Json::array();
    // The package name comes first and the device type second.
    QX_Backend_Device_Type_Preset_Edit empty(api, QStringLiteral("基础套餐"), QStringLiteral("录音笔"));
    QCOMPARE(empty.deviceTypeList()->count(), 1);
    QCOMPARE(empty.deviceTypeList()->itemText(0), QStringLiteral("Lumora Cloud Recording Pen"));
    QCOMPARE(empty.packageList()->itemText(0), QStringLiteral("800,000 AI Beans"));
    // The single entry is only a placeholder for display. The editor reports no device type,
    // although 录音笔 was passed in.
    QCOMPARE(empty.deviceType(), QString());
    api->deviceTypes = types;
    api->benefitsList = packs;
    // a device type no longer cached opens on the first cached one
    QX_Backend_Device_Type_Preset_Edit gone(api, QStringLiteral("高级套餐"), QStringLiteral("旧设备"));
    // 旧设备 is not in the cache, so the first cached type takes its place, while the package, which
    // is cached, stays as given. The two lists fall back separately.
    QCOMPARE(gone.deviceType(), QStringLiteral("录音笔"));
    QCOMPARE(gone.productName(), QStringLiteral("高级套餐"));
    QCOMPARE(gone.packageList()->currentText(), QStringLiteral("高级套餐"));
}

void TestBeProducts::presetDeleteCancelSendsNothing()
{
    QVERIFY(openPage());
    QVERIFY(pressAction(page->presetPanel(), 0, 1));
    QVERIFY(waitDialog());
    QCOMPARE(openMessageTexts(), QStringList({"是否确认Delete设备预设服务？"}));
    // Result 0 is Cancel and 1 confirms; the same row is used for both, so the cancelled round
    // must leave it in place.
    answerDialog(0);
    QTest::qWait(50);
    QVERIFY(client->standin().requestsTo("/backend/deletedevicepreset").isEmpty());
    QVERIFY(pressAction(page->presetPanel(), 0, 1));
    QVERIFY(waitDialog());
    QSignalSpy reloaded(page->presetPanel(), &QX_BeGridPanel::reloaded);
    answerDialog(1);
    QVERIFY(reloaded.wait());
    QCOMPARE(client->standin().requestsTo("/backend/deletedevicepreset").last().param("id"), QStringLiteral("1"));
    QCOMPARE(panelRows(page->presetPanel()), 0);
}

void TestBeProducts::screenshots()
{
    AppLocalizations::activate(QStringLiteral("zh"));
    // Builds a complete console frame with the package editor open over it and hands the frame to
    // the caller, so that one recipe serves the light and the dark picture.
    const auto build = [this]() -> std::unique_ptr<QWidget> {
        auto frame = std::make_unique<Tovik_BackendAdmin>(api, QStringLiteral("后台管理"));
        frame->resize(1500, 1000);
        frame->show();
        frame->select(5);
        auto *products = qobject_cast<Tovik_Backend_Products *>(frame->pane());
        // If the selected pane is not the product page, the frame is returned as it is; the cast
        // protects the calls below from a null page.
        if (!products)
            return frame;
        TestEnv::waitUntil([products] {
            return products->packageGrid()->gridHandle() && !products->packageGrid()->gridHandle()->isLoading();
        });
        // Row 1 is the package with three items, so the picture shows a filled item grid.
        if (pressAction(products->packageGrid(), 1, 0))
            if (auto *editor = openEditor<QX_Backend_Benefits_Edit>()) {
                QSignalSpy loaded(editor, &QX_Backend_Benefits_Edit::itemsLoaded);
                // The outcome is not checked: after five seconds the picture is taken with
                // whatever the editor shows.
                loaded.wait(5000);
            }
        return frame;
    };
    // The last argument lets the event loop run for another 150 ms on the finished window, so that
    // pending painting can complete.
    const auto pair =
        Screenshots::saveLightDark(QStringLiteral("be_package_editor"), build, [](QWidget *) { QTest::qWait(150); });
    QVERIFY(!pair.light.isNull());
    QVERIFY(!pair.dark.isNull());
}

// Supplies main() and the application object that widgets need. The .moc include after it is
// required because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestBeProducts)
#include "tst_be_products.moc"
