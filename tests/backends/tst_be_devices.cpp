// The console's device pages against the stand-in: the device grid (search text, paging, the hidden user column,
// the four row actions, the dealer change), the device detail, the production-test devices (the list's and the
// import's dealers, Import All and the CSV export with nothing listed and with rows), and the device-list import
// page (the upload zone's name rule, a drop of several files, the click path, the import list).
#include "backends/qx_be_devicedetail.h"
#include "backends/qx_be_devices.h"
#include "backends/qx_be_importfile.h"
#include "backends/qx_be_productions_import.h"
#include "client/qx_api.h"
#include "common/qx_be_table.h"
#include "common/qx_file_picker.h"
#include "common/qx_icon_button.h"
#include "common/qx_progress.h"
#include "shell/app_localizations.h"
#include "state/root_state.h"
#include "support/client_fixture.h"
#include "support/console_panels.h"
#include "support/painted_text.h"
#include "support/screenshots.h"
#include "support/test_env.h"
#include "support/ui_helpers.h"

#include <QFileInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>
#include <sys/stat.h>

class TestBeDevices : public QObject, public ConsoleCase
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        TestEnv::init();
        QVERIFY(enter());
        QVERIFY(runTask(api->getodmlist())); // every dealer's row, for the dealer names
        api->selectedOdmId = -1;
    }
    void init()
    {
        allDealers();
        AppLocalizations::activate(QStringLiteral("en"));
    }
    void cleanup()
    {
        dismissDialogs();
        closePages(host);
    }
    void cleanupTestCase() { client.reset(); }

    void deviceGridSearchAndPaging();
    void pageCountsFollowTheCount_data();
    void pageCountsFollowTheCount();
    void returnSendsTheHiddenUser();
    void disableSendsTheRequest();
    void refreshToasts();
    void dealerChangeKeepsTheSearch();
    void deviceDetail();
    void deviceDetailWithoutData();

    void productionListAndImportDealers();
    void productionNothingListed();
    void productionExportDownloads();

    void importDropSequence();
    void importClickAndCancel();
    void importFailureToast();
    void importRefusesInOneWording_data();
    void importRefusesInOneWording();
    void importHeadersShowAnEllipsis_data();
    void importHeadersShowAnEllipsis();
    void importLongStatusIsCappedNotSqueezing();
    void doublePressSendsOneRequest();
    void screenshots();

private:
    Tovik_Backend_Devices *openDevices()
    {
        auto *page = new Tovik_Backend_Devices(api);
        host = std::make_unique<PageHost>(page);
        waitLoaded(page->table());
        return page;
    }
    // The device-list import page of dealer 1 for that type, its list of imports in.
    Tovik_Backend_ImportFile *openImport(const QString &type)
    {
        auto *page = new Tovik_Backend_ImportFile(api, 1, type);
        host = std::make_unique<PageHost>(page);
        QSignalSpy listed(page, &Tovik_Backend_ImportFile::listLoaded);
        [&] { QVERIFY(listed.wait(10000)); }();
        return page;
    }
    LoggedRequest last(const QString &path)
    {
        const auto requests = client->standin().requestsTo(path);
        return requests.isEmpty() ? LoggedRequest{} : requests.last();
    }

    std::unique_ptr<PageHost> host;
};

void TestBeDevices::deviceGridSearchAndPaging()
{
    auto *page = openDevices();
    // an empty search sends idlike with nothing after it, for every dealer ("No item")
    const LoggedRequest first = last("/backend/getdevicelist");
    QVERIFY(first.rawQuery.startsWith("idlike=&page=1&pagesize=50&odmid=-1"));
    QCOMPARE(page->table()->stateManager()->rowCount(), 50);
    QCOMPARE(page->total(), api->deviceCount);
    QCOMPARE(page->totalpage(), consolePageCount(api->deviceCount));
    QVERIFY(page->table()->pager()->isVisible());
    QCOMPARE(page->searchBox()->field()->placeholderText(), QStringLiteral("输入Device ICCID/Device ID"));

    // typed but not searched: Enter starts nothing, the pager sends the field's current text
    const int before = client->standin().requestsTo("/backend/getdevicelist").size();
    page->searchBox()->field()->setText(QStringLiteral("860100000000"));
    QTest::keyClick(page->searchBox()->field(), Qt::Key_Return);
    QCoreApplication::processEvents();
    QCOMPARE(client->standin().requestsTo("/backend/getdevicelist").size(), before);
    runTask(page->table()->setPage(2));
    QCOMPARE(last("/backend/getdevicelist").param("idlike"), QStringLiteral("860100000000"));
    QCOMPARE(last("/backend/getdevicelist").param("page"), QStringLiteral("2"));
    QCOMPARE(page->currentPage(), qint64(2));

    // the search button reloads page 1 with the text
    QSignalSpy refilled(page, &ConsoleGridPage::refilled);
    page->searchBox()->button()->onTap();
    QVERIFY(refilled.wait(10000));
    QCOMPARE(last("/backend/getdevicelist").param("page"), QStringLiteral("1"));
    QCOMPARE(page->currentPage(), qint64(1));
    const Json row = page->table()->stateManager()->row(0);
    QVERIFY(QString::fromStdString(row["device_id"].get<std::string>()).startsWith(QStringLiteral("860100000000")));
}

void TestBeDevices::pageCountsFollowTheCount_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("pages");
    QTest::newRow("50") << 50 << 1;
    QTest::newRow("51") << 51 << 2;
    QTest::newRow("none") << 0 << 0;
}

void TestBeDevices::pageCountsFollowTheCount()
{
    QFETCH(int, count);
    QFETCH(int, pages);
    // a stand-in of its own that lists `count` devices
    ClientFixture own;
    own.standin().route("GET", QStringLiteral("/backend/getdevicelist"), [count](const HttpRequest &req, Responder r) {
        const int page = req.param(QStringLiteral("page")).toInt();
        Json list = Json::array();
        for (int i = (page - 1) * 50; i < std::min(count, page * 50); ++i)
            list.push_back(Json::array({std::to_string(860000 + i), "8986", "KVD", "n", "2026-01-01", "u"}));
        Standin::sendOk(r, Json{{"devicelist", list}, {"reccount", count}});
    });
    auto *page = new Tovik_Backend_Devices(own.api.get());
    host = std::make_unique<PageHost>(page);
    QVERIFY(waitLoaded(page->table()));
    QCOMPARE(page->totalpage(), qint64(pages));
    QCOMPARE(page->table()->totalpage(), qint64(pages));
    QCOMPARE(page->table()->pager()->isVisible(), pages > 1);
    QCOMPARE(page->table()->stateManager()->rowCount(), std::min(count, 50));
    host.reset();
}

void TestBeDevices::returnSendsTheHiddenUser()
{
    auto *page = openDevices();
    // the user column is there but takes no room
    const QList<TableColumn> &cols = page->table()->columns();
    int userColumn = -1;
    for (int i = 0; i < cols.size(); ++i)
        if (cols[i].field == QLatin1String("username"))
            userColumn = i;
    QVERIFY(userColumn >= 0);
    QCOMPARE(cols[userColumn].width, 0.0);
    QVERIFY(page->table()->grid()->isColumnHidden(userColumn));
    const Json row = page->table()->stateManager()->row(0); // the first device is bound
    const QString user = QString::fromStdString(row["username"].get<std::string>());
    const QString devid = QString::fromStdString(row["device_id"].get<std::string>());
    QVERIFY(!user.isEmpty());

    // Cancel sends nothing
    pressAction(page->table(), 0, 3);
    QVERIFY(waitDialog());
    QCOMPARE(
        openMessageTexts().value(0),
        QStringLiteral("是否ConfirmReturn Processing？退货后会自动删除用户的设备，并且设备相关的所有数据都会被清除"));
    answerDialog(0);
    QCoreApplication::processEvents();
    QVERIFY(client->standin().requestsTo("/backend/unbinddevice").isEmpty());

    pressAction(page->table(), 0, 3);
    QVERIFY(waitDialog());
    answerDialog(1);
    QVERIFY(TestEnv::waitUntil([&] { return !client->standin().requestsTo("/backend/unbinddevice").isEmpty(); }));
    const LoggedRequest sent = last("/backend/unbinddevice");
    QCOMPARE(sent.param("devid"), devid);
    QCOMPARE(sent.param("devuser"), user);
    QVERIFY(TestEnv::waitUntil([] { return openToastTexts().contains(QStringLiteral("Return Processing成功")); }));
    // the grid is not reloaded
    QCOMPARE(client->standin().requestsTo("/backend/getdevicelist").size(), 1);

    // the same device again: the service refuses (no longer bound)
    pressAction(page->table(), 0, 3);
    QVERIFY(waitDialog());
    answerDialog(1);
    QVERIFY(
        TestEnv::waitUntil([] { return openFailureToastTexts().contains(QStringLiteral("Return Processing失败")); }));
}

void TestBeDevices::disableSendsTheRequest()
{
    auto *page = openDevices();
    const QString iccid = QString::fromStdString(page->table()->stateManager()->row(1)["iccid"].get<std::string>());
    client->standin().clearLog();
    // Cancel sends nothing
    pressAction(page->table(), 1, 1);
    QVERIFY(waitDialog());
    QVERIFY(dialogText().split(QLatin1Char('|')).contains(QStringLiteral("Confirm")));
    QCOMPARE(openMessageTexts().value(0), QStringLiteral("是否ConfirmDisable4G卡？Disable后可以用刷新重新启用"));
    answerDialog(0);
    QCoreApplication::processEvents();
    QVERIFY(client->standin().log().isEmpty());
    // Confirm sends the row's ICCID and reports the service's answer
    pressAction(page->table(), 1, 1);
    QVERIFY(waitDialog());
    answerDialog(1);
    QVERIFY(TestEnv::waitUntil([] { return openToastTexts().contains(QStringLiteral("Disable4G卡成功")); }));
    QCOMPARE(last("/backend/disablesim").param("iccid"), iccid);
    client->standin().failNext("/backend/disablesim", FailMode::Refuse);
    pressAction(page->table(), 1, 1);
    QVERIFY(waitDialog());
    answerDialog(1);
    QVERIFY(TestEnv::waitUntil([] { return openFailureToastTexts().contains(QStringLiteral("Disable4G卡失败")); }));
}

void TestBeDevices::refreshToasts()
{
    auto *page = openDevices();
    const QString iccid = QString::fromStdString(page->table()->stateManager()->row(2)["iccid"].get<std::string>());
    pressAction(page->table(), 2, 0);
    QVERIFY(TestEnv::waitUntil([] { return openToastTexts().contains(QStringLiteral("Refresh 4G Card成功")); }));
    QCOMPARE(last("/backend/refreshsim").param("iccid"), iccid);
    QVERIFY(openMessageTexts().isEmpty()); // no confirmation first
    client->standin().failNext("/backend/refreshsim", FailMode::Refuse);
    pressAction(page->table(), 2, 0);
    QVERIFY(TestEnv::waitUntil([] { return openFailureToastTexts().contains(QStringLiteral("Refresh 4G Card失败")); }));
}

void TestBeDevices::dealerChangeKeepsTheSearch()
{
    auto *page = openDevices();
    page->searchBox()->field()->setText(QStringLiteral("86010000000001"));
    QVERIFY(api->onODMChange);
    api->selectedOdmId = 2;
    QSignalSpy refilled(page, &ConsoleGridPage::refilled);
    api->onODMChange();
    QVERIFY(refilled.wait(10000));
    const LoggedRequest sent = last("/backend/getdevicelist");
    QCOMPARE(sent.param("odmid"), QStringLiteral("2"));
    QCOMPARE(sent.param("idlike"), QStringLiteral("86010000000001"));
    QCOMPARE(sent.param("page"), QStringLiteral("1"));
    QCOMPARE(page->table()->stateManager()->rowCount(), int(api->deviceList.size()));

    // once the page has gone, the routine left in the slot does nothing
    host.reset();
    const int before = client->standin().requestsTo("/backend/getdevicelist").size();
    api->onODMChange();
    QCoreApplication::processEvents();
    QCOMPARE(client->standin().requestsTo("/backend/getdevicelist").size(), before);
}

void TestBeDevices::deviceDetail()
{
    auto *page = openDevices();
    const QString devid = QString::fromStdString(page->table()->stateManager()->row(0)["device_id"].get<std::string>());
    pressAction(page->table(), 0, 2);
    QVERIFY(waitDialog());
    auto *detail = topDialog()->findChild<Tovik_BackendDeviceDetail *>();
    QVERIFY(detail);
    QVERIFY(TestEnv::waitUntil([&] { return !detail->statusText().isEmpty(); }));
    QCOMPARE(last("/backend/getdevdetail").param("devid"), devid);
    QCOMPARE(detail->statusField()->toPlainText(), detail->statusText());
    QVERIFY(detail->statusField()->isReadOnly());
    QVERIFY(detail->findChild<QLabel *>(QStringLiteral("deviceTitle"))->text() == QStringLiteral("Device:") + devid);
    QVERIFY(TestEnv::waitUntil(
        [&] { return detail->orderTable()->stateManager() && detail->orderTable()->stateManager()->rowCount() > 0; }));
    QCOMPARE(last("/backend/get_device_orders").param("deviceid"), devid);
    const Json order = detail->orderTable()->stateManager()->row(0);
    for (const char *key : {"order_number", "product_name", "order_amount", "order_time"})
        QVERIFY2(order.contains(key), key);
    QVERIFY(!detail->orderTable()->pager()->isVisible());
    // "Cancel" closes it
    QPushButton *cancel = openDialogButton(QStringLiteral("Cancel"));
    QVERIFY(cancel);
    cancel->click();
    QVERIFY(TestEnv::waitUntil([] { return !topDialog(); }));
}

void TestBeDevices::deviceDetailWithoutData()
{
    client->standin().failNext("/backend/getdevdetail", FailMode::Status500);
    client->standin().failNext("/backend/get_device_orders", FailMode::Refuse);
    auto *detail = new Tovik_BackendDeviceDetail(api, QStringLiteral("860100000000000"));
    host = std::make_unique<PageHost>(detail, QSize(900, 800));
    // both loads start with the page: watch them before either can finish
    QSignalSpy status(detail, &Tovik_BackendDeviceDetail::statusLoaded);
    QSignalSpy orders(detail->orderTable(), &Tovik_table_display::pageLoaded);
    QVERIFY(status.wait(10000));
    QCOMPARE(detail->statusField()->toPlainText(), QString());
    QVERIFY(!orders.isEmpty() || orders.wait(10000));
    QCOMPARE(detail->orderTable()->stateManager()->rowCount(), 0);
    QVERIFY(!detail->orderTable()->pager()->isVisible());
}

void TestBeDevices::productionListAndImportDealers()
{
    // the app bar's dealer ("No item": every dealer) scopes the list; the import goes to the page's dealer
    auto *page = new Tovik_Backend_ProductionTest_Devices(api, 1, QStringLiteral("KVD"));
    host = std::make_unique<PageHost>(page);
    QVERIFY(waitLoaded(page->table()));
    QCOMPARE(last("/backend/getproductiontestdevicelist").param("odmid"), QStringLiteral("-1"));
    QCOMPARE(last("/backend/getproductiontestdevicelist").param("devtype"), QStringLiteral("KVD"));
    QVERIFY(api->productionTestCount > 0);
    const Json row = page->table()->stateManager()->row(0);
    // the production date is rewritten from the service's English form
    QVERIFY(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$"))
                .match(QString::fromStdString(row["create_at"].get<std::string>()))
                .hasMatch());
    QVERIFY(api->productionTestList[0][3].get<std::string>().find("GMT") != std::string::npos);

    // Cancel imports nothing; Confirm imports to the page's own dealer, then page 1 is reloaded
    page->importButton()->click();
    QVERIFY(waitDialog());
    QCOMPARE(openMessageTexts().value(0), QStringLiteral("Confirm把所有未导入设备导入到经销商《星河科技》归属？"));
    answerDialog(0);
    QCoreApplication::processEvents();
    QVERIFY(client->standin().requestsTo("/backend/importproductiontestdevice").isEmpty());
    const int loads = client->standin().requestsTo("/backend/getproductiontestdevicelist").size();
    page->importButton()->click();
    QVERIFY(waitDialog());
    answerDialog(1);
    QVERIFY(TestEnv::waitUntil([] { return openToastTexts().contains(QStringLiteral("Import successful")); }));
    const LoggedRequest import = last("/backend/importproductiontestdevice");
    QCOMPARE(import.param("odmid"), QStringLiteral("1"));
    QCOMPARE(import.param("devtype"), QStringLiteral("KVD"));
    QVERIFY(TestEnv::waitUntil(
        [&] { return client->standin().requestsTo("/backend/getproductiontestdevicelist").size() == loads + 1; }));
    QVERIFY(TestEnv::waitUntil([&] { return page->table()->stateManager()->rowCount() == 0; }));
}

void TestBeDevices::productionNothingListed()
{
    // a dealer that is not among the cached dealer rows: the name between the brackets is empty
    auto *page = new Tovik_Backend_ProductionTest_Devices(api, 77, QStringLiteral("NOSUCHTYPE"));
    host = std::make_unique<PageHost>(page);
    QVERIFY(waitLoaded(page->table()));
    QCOMPARE(api->productionTestCount, qint64(0));
    client->standin().clearLog();
    page->importButton()->click();
    QVERIFY(waitDialog());
    QCOMPARE(openMessageTexts(), QStringList{QStringLiteral("No devices to import")});
    QVERIFY(dialogText().split(QLatin1Char('|')).contains(QStringLiteral("Tip")));
    dismissDialogs();
    page->exportButton()->click();
    QVERIFY(waitDialog());
    QCOMPARE(openMessageTexts(), QStringList{QStringLiteral("No devices to export")});
    QVERIFY(client->standin().log().isEmpty()); // neither sends a request

    // a count (of another list loaded meanwhile): the confirmation names no dealer
    api->productionTestCount = 3;
    dismissDialogs();
    page->importButton()->click();
    QVERIFY(waitDialog());
    QCOMPARE(openMessageTexts().value(0), QStringLiteral("Confirm把所有未导入设备导入到经销商《》归属？"));
    answerDialog(1);
    QVERIFY(TestEnv::waitUntil([] { return openToastTexts().contains(QStringLiteral("Import failed")); }));
    // export without an address from the service
    client->standin().failNext("/backend/export_productiontest_device", FailMode::Refuse);
    page->exportButton()->click();
    QVERIFY(TestEnv::waitUntil([] { return openToastTexts().contains(QStringLiteral("Export failed")); }));
}

void TestBeDevices::productionExportDownloads()
{
    auto *page = new Tovik_Backend_ProductionTest_Devices(api, 1, QStringLiteral("SPOTTING"));
    host = std::make_unique<PageHost>(page);
    QVERIFY(waitLoaded(page->table()));
    QVERIFY(api->productionTestCount > 0);
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("devices.csv"));
    QX_FilePicker::setTestAnswers({{target}});
    runTask(page->exportCsv());
    QCOMPARE(last("/backend/export_productiontest_device").param("devtype"), QStringLiteral("SPOTTING"));
    QVERIFY(!last("/backend/export_productiontest_device").hasParam("odmid"));
    QCOMPARE(QX_FilePicker::lastRequest().suggestedName, QStringLiteral("export.csv"));
    QCOMPARE(QX_FilePicker::lastRequest().title, QStringLiteral("Save"));
    QVERIFY(TestEnv::waitUntil([&] { return QFileInfo::exists(target); }));
    QFile file(target);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray csv = file.readAll();
    QVERIFY(csv.startsWith("device_id,iccid,device_type,create_at\n"));
    QVERIFY(csv.contains("SPOTTING"));
}

void TestBeDevices::importDropSequence()
{
    QTemporaryDir dir;
    const QString a = TestEnv::writeFile(dir, QStringLiteral("a.csv"), "device_id,iccid\n860900000000001,8986\n");
    const QString b = TestEnv::writeFile(dir, QStringLiteral("b.txt"), "x\n");
    const QString c = TestEnv::writeFile(dir, QStringLiteral("c.csv"), "device_id\n860900000000002\n");
    auto *page = new Tovik_Backend_ImportFile(api, 3, QStringLiteral("KVD"));
    host = std::make_unique<PageHost>(page);
    QSignalSpy listed(page, &Tovik_Backend_ImportFile::listLoaded);
    QVERIFY(listed.wait(10000));
    QCOMPARE(last("/backend/getimportfilelist").param("odmid"), QStringLiteral("3"));
    const size_t before = page->importList().size();

    runTask(page->dropZone()->dropFiles({a, b, c}));
    const auto uploads = client->standin().requestsTo("/backend/importuploadfile");
    QCOMPARE(uploads.size(), 1); // a.csv only: b.txt stops the drop, c.csv is never sent
    QCOMPARE(uploads[0].param("odmid"), QStringLiteral("3"));
    QCOMPARE(uploads[0].param("devtype"), QStringLiteral("KVD"));
    QVERIFY(uploads[0].body.contains("filename=\"a.csv\""));
    QVERIFY(uploads[0].body.contains("860900000000001,8986"));
    QCOMPARE(openMessageTexts(), QStringList{QStringLiteral("Currently only supports uploading CSV files for import")});
    QVERIFY(!page->dropZone()->busy());
    // the successful upload reloaded the list, which shows the new file
    QVERIFY(TestEnv::waitUntil([&] { return page->importList().size() == before + 1; }));
    QCOMPARE(page->importTable()->model()->rowCount(), int(before + 1));
    const QAbstractItemModel *model = page->importTable()->model();
    const int lastRow = model->rowCount() - 1;
    QCOMPARE(model->data(model->index(lastRow, 0)).toString(), QStringLiteral("a.csv"));
    QCOMPARE(model->data(model->index(lastRow, 2)).toString(), QStringLiteral("1"));
    QCOMPARE(model->headerData(3, Qt::Horizontal, Qt::DisplayRole).toString(),
             QStringLiteral("Number of Successful Imports"));
    QCOMPARE(model->columnCount(), 6);
}

void TestBeDevices::importHeadersShowAnEllipsis_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("someCut"); // the window is narrow enough that a header must be cut
    QTest::newRow("en-768") << QStringLiteral("en") << 768 << true;
    QTest::newRow("en-1000") << QStringLiteral("en") << 1000 << true;
    // 1280 wide: the status and time columns as wide as their texts leave the others room for their whole labels
    QTest::newRow("en-1440") << QStringLiteral("en") << 1440 << false;
    QTest::newRow("en-2000") << QStringLiteral("en") << 2000 << false;
    QTest::newRow("zh-768") << QStringLiteral("zh") << 768 << false;
}

// What each header paints: its whole label where it fits on one line, else the label's start and "…" within the
// section (never a label merely clipped at the section's edge); and the statuses and creation times show whole.
void TestBeDevices::importHeadersShowAnEllipsis()
{
    QFETCH(QString, language);
    QFETCH(int, width);
    QFETCH(bool, someCut);
    AppLocalizations::activate(language);
    auto *page = new Tovik_Backend_ImportFile(api, 3, QStringLiteral("KVD"));
    host = std::make_unique<PageHost>(page, QSize(width, 800));
    QSignalSpy listed(page, &Tovik_Backend_ImportFile::listLoaded);
    QVERIFY(listed.wait(10000));
    QCoreApplication::processEvents();
    QHeaderView *header = page->importTable()->horizontalHeader();
    const QAbstractItemModel *model = page->importTable()->model();
    bool cut = false;
    for (int i = 0; i < model->columnCount(); ++i) {
        const QString label = model->headerData(i, Qt::Horizontal).toString();
        const QRect section(header->sectionViewportPosition(i), 0, header->sectionSize(i), header->height());
        const QString shown = PaintedText::textIn(header, section);
        QFont bold = header->font();
        bold.setPixelSize(14);
        bold.setBold(true);
        const QFontMetrics metrics(bold);
        // the section's text starts 6 px in, after its padding, and ends at the border on its right
        const int room = section.width() - 6 - 1;
        if (metrics.horizontalAdvance(label) <= room) {
            QCOMPARE(shown, label);
            continue;
        }
        cut = true;
        QVERIFY2(shown.endsWith(QStringLiteral("…")), qPrintable(label + QStringLiteral(" shown as ") + shown));
        QVERIFY2(label.startsWith(shown.chopped(1)), qPrintable(shown));
        // the cut text with its ellipsis fits the section
        QVERIFY2(metrics.horizontalAdvance(shown) <= room, qPrintable(shown));
    }
    if (someCut)
        QVERIFY(cut);
    // the status and the creation time show whole in every row, never "2026-12-01 0…"
    QTableView *table = page->importTable();
    QVERIFY(model->rowCount() > 0);
    for (int row = 0; row < model->rowCount(); ++row)
        for (const int column : {1, 5}) {
            const QModelIndex cell = model->index(row, column);
            QCOMPARE(PaintedText::textIn(table->viewport(), table->visualRect(cell)), cell.data().toString());
        }
    Screenshots::saveLightDark(host->window.get(), QStringLiteral("console_import_headers_") + QTest::currentDataTag());
    AppLocalizations::activate(QStringLiteral("en"));
}

void TestBeDevices::importLongStatusIsCappedNotSqueezing()
{
    // a status of any length from the service is cut in its column, which keeps a bounded width: the other columns
    // keep their room
    Json &imports = client->standin().table("imports");
    const Json kept = imports;
    Json odd = imports[0];
    odd["id"] = 2;
    odd["status"] = QString(QStringLiteral("导入失败：第 %1 行格式不对。")).repeated(12).arg(7).toStdString();
    imports.push_back(odd);
    auto *page = new Tovik_Backend_ImportFile(api, 1, QStringLiteral("KVD"));
    host = std::make_unique<PageHost>(page, QSize(1440, 800));
    QSignalSpy listed(page, &Tovik_Backend_ImportFile::listLoaded);
    QVERIFY(listed.wait(10000));
    QCoreApplication::processEvents();
    QHeaderView *header = page->importTable()->horizontalHeader();
    QVERIFY2(header->sectionSize(1) <= std::max(240, header->sectionSizeHint(1)),
             qPrintable(QString::number(header->sectionSize(1))));
    // the file name's column keeps at least its label's width
    QVERIFY(header->sectionSize(0) >= header->sectionSizeHint(0) - 1);
    client->standin().table("imports") = kept;
}

void TestBeDevices::importClickAndCancel()
{
    QTemporaryDir dir;
    const QString file = TestEnv::writeFile(dir, QStringLiteral("devices.CSV"), "device_id\n860900000000003\n");
    auto *page = new Tovik_Backend_ImportFile(api, 1, QStringLiteral("SPOTTING"));
    host = std::make_unique<PageHost>(page);
    QSignalSpy listed(page, &Tovik_Backend_ImportFile::listLoaded);
    QVERIFY(listed.wait(10000));
    // a cancelled dialog changes nothing
    QX_FilePicker::setTestAnswers({{}});
    QTest::mouseClick(page->dropZone(), Qt::LeftButton);
    QVERIFY(TestEnv::waitUntil([] { return QX_FilePicker::testAnswersLeft() == 0; }));
    QCoreApplication::processEvents();
    QVERIFY(client->standin().requestsTo("/backend/importuploadfile").isEmpty());
    QCOMPARE(QX_FilePicker::lastRequest().title, QStringLiteral("Select File"));
    QVERIFY(QX_FilePicker::lastRequest().nameFilters.join(' ').contains(QStringLiteral("*.csv")));
    // a chosen file is uploaded under its name with the zone's dealer and type
    QX_FilePicker::setTestAnswers({{file}});
    QTest::mouseClick(page->dropZone(), Qt::LeftButton);
    QVERIFY(TestEnv::waitUntil([&] { return !client->standin().requestsTo("/backend/importuploadfile").isEmpty(); }));
    const LoggedRequest upload = last("/backend/importuploadfile");
    QCOMPARE(upload.param("odmid"), QStringLiteral("1"));
    QCOMPARE(upload.param("devtype"), QStringLiteral("SPOTTING"));
    QVERIFY(upload.body.contains("filename=\"devices.CSV\""));
    QVERIFY(TestEnv::waitUntil([&] { return listed.count() >= 2; })); // reloaded
    QVERIFY(TestEnv::waitUntil([&] { return !page->dropZone()->busy(); }));
    QCOMPARE(page->dropZone()->progress(), 1.0);

    // a name typed into the picker's field is held to the kinds it offers, as a drop is: nothing is sent
    const QString typed = TestEnv::writeFile(dir, QStringLiteral("devices.txt"), "device_id\n860900000000004\n");
    client->standin().clearLog();
    QX_FilePicker::setTestAnswers({{typed}});
    QTest::mouseClick(page->dropZone(), Qt::LeftButton);
    QVERIFY(TestEnv::waitUntil([] {
        return openMessageTexts().contains(QStringLiteral("Currently only supports uploading CSV files for import"));
    }));
    QTest::qWait(50);
    QVERIFY(client->standin().requestsTo("/backend/importuploadfile").isEmpty());
    QVERIFY(!page->dropZone()->busy());
    dismissDialogs();
}

void TestBeDevices::importRefusesInOneWording_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    QTest::newRow("zh") << "zh" << QStringLiteral("错误") << QStringLiteral("目前只支持csv文件上传导入");
    QTest::newRow("en") << "en" << QStringLiteral("Error")
                        << QStringLiteral("Currently only supports uploading CSV files for import");
}

// A file of another kind is refused in the page's own words, the same whether it was dropped or typed into the
// picker; the picker names the kind it offers.
void TestBeDevices::importRefusesInOneWording()
{
    QFETCH(QString, language);
    QFETCH(QString, title);
    QFETCH(QString, text);
    AppLocalizations::activate(language);
    QTemporaryDir dir;
    const QString other = TestEnv::writeFile(dir, QStringLiteral("devices.txt"), "device_id\n860900000000004\n");
    Tovik_Backend_ImportFile *page = openImport(QStringLiteral("SPOTTING"));
    client->standin().clearLog();
    const auto shown = []() {
        QList<QPair<QString, QString>> out;
        for (QX_OverlayDialog *d : QX_OverlayDialog::openDialogs()) {
            auto *heading = d->findChild<QLabel *>(QStringLiteral("messageTitle"));
            auto *body = d->findChild<QLabel *>(QStringLiteral("messageBody"));
            if (heading && body)
                out << qMakePair(heading->text(), body->text());
        }
        return out;
    };
    const QList<QPair<QString, QString>> wanted{qMakePair(title, text)};

    runTask(page->dropZone()->dropFiles({other}));
    QCOMPARE(shown(), wanted);
    dismissDialogs();
    QVERIFY(TestEnv::waitUntil([] { return QX_OverlayDialog::openDialogs().isEmpty(); }));

    QX_FilePicker::setTestAnswers({{other}});
    QTest::mouseClick(page->dropZone(), Qt::LeftButton);
    QVERIFY(TestEnv::waitUntil([&] { return !shown().isEmpty(); }));
    QCOMPARE(shown(), wanted);
    QCOMPARE(QX_FilePicker::lastRequest().nameFilters, QStringList{zhEn("CSV 文件 (*.csv)", "CSV files (*.csv)")});
    QTest::qWait(50);
    QVERIFY(client->standin().requestsTo("/backend/importuploadfile").isEmpty());
    dismissDialogs();
    AppLocalizations::activate(QStringLiteral("en"));
}

void TestBeDevices::importFailureToast()
{
    QTemporaryDir dir;
    const QString file = TestEnv::writeFile(dir, QStringLiteral("list.csv"), "device_id\n1\n");
    auto *page = new Tovik_Backend_ImportFile(api, 1, QStringLiteral("KVD"));
    host = std::make_unique<PageHost>(page);
    QSignalSpy listed(page, &Tovik_Backend_ImportFile::listLoaded);
    QVERIFY(listed.wait(10000));
    const int lists = client->standin().requestsTo("/backend/getimportfilelist").size();
    client->standin().failNext("/backend/importuploadfile", FailMode::Refuse);
    runTask(page->dropZone()->dropFiles({file}));
    QVERIFY(openToastTexts().contains(QStringLiteral("File upload failed")));
    QVERIFY(!page->dropZone()->busy());
    QCoreApplication::processEvents();
    QCOMPARE(client->standin().requestsTo("/backend/getimportfilelist").size(), lists); // not reloaded
    // a file that cannot be read leaves the zone idle
    runTask(page->dropZone()->dropFiles({dir.filePath(QStringLiteral("missing.csv"))}));
    QVERIFY(!page->dropZone()->busy());
    // a FIFO named like a CSV is refused at once with a message (reading it would block the window), nothing sent
    dismissDialogs();
    const QString fifo = dir.filePath(QStringLiteral("pipe.csv"));
    QCOMPARE(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    const qsizetype sent = client->standin().requestsTo("/backend/importuploadfile").size();
    runTask(page->dropZone()->dropFiles({fifo}));
    QCOMPARE(openMessageTexts(), QStringList{QStringLiteral("Only regular files can be uploaded, of at most 20 MB")});
    QVERIFY(!page->dropZone()->busy());
    QCOMPARE(client->standin().requestsTo("/backend/importuploadfile").size(), sent);
}

// One request in flight per list: a second press of the search or refresh button before the answer sends nothing;
// a search for another text replaces the one on its way.
void TestBeDevices::doublePressSendsOneRequest()
{
    auto *page = openDevices();
    const QString list = QStringLiteral("/backend/getdevicelist");
    QSignalSpy refilled(page, &ConsoleGridPage::refilled);
    page->searchBox()->field()->setText(QStringLiteral("8601"));
    client->standin().clearLog();
    QTest::mouseClick(page->searchBox()->button(), Qt::LeftButton);
    QTest::mouseClick(page->searchBox()->button(), Qt::LeftButton);
    QVERIFY(refilled.wait(10000));
    QTest::qWait(100);
    QCOMPARE(client->standin().requestsTo(list).size(), 1);
    QCOMPARE(refilled.count(), 1);
    // another text while the first search is out: both are asked, the last one fills the grid
    client->standin().clearLog();
    refilled.clear();
    QTest::mouseClick(page->searchBox()->button(), Qt::LeftButton);
    page->searchBox()->field()->setText(QStringLiteral("8601000000000"));
    QTest::mouseClick(page->searchBox()->button(), Qt::LeftButton);
    QVERIFY(refilled.wait(10000));
    QTest::qWait(100);
    QCOMPARE(client->standin().requestsTo(list).size(), 2);
    QCOMPARE(refilled.count(), 1);
    QCOMPARE(last(list).param("idlike"), QStringLiteral("8601000000000"));
    host.reset();

    // the import page's refresh button
    auto *import = new Tovik_Backend_ImportFile(api, 1, QStringLiteral("KVD"));
    host = std::make_unique<PageHost>(import);
    QSignalSpy listed(import, &Tovik_Backend_ImportFile::listLoaded);
    QVERIFY(listed.wait(10000));
    client->standin().clearLog();
    QTest::mouseClick(import->refreshButton(), Qt::LeftButton);
    QTest::mouseClick(import->refreshButton(), Qt::LeftButton);
    QVERIFY(listed.wait(10000));
    QTest::qWait(100);
    QCOMPARE(client->standin().requestsTo("/backend/getimportfilelist").size(), 1);
    QVERIFY(!import->isLoading());
    // pressed again once the answer is here, it loads again
    QTest::mouseClick(import->refreshButton(), Qt::LeftButton);
    QVERIFY(listed.wait(10000));
    QCOMPARE(client->standin().requestsTo("/backend/getimportfilelist").size(), 2);
}

void TestBeDevices::screenshots()
{
    // the grid in English, at its left end and scrolled to its actions
    auto *page = openDevices();
    QVERIFY(!Screenshots::saveLightDark(host->window.get(), QStringLiteral("console_device_grid_en")).dark.isNull());
    QScrollBar *bar = page->table()->grid()->horizontalScrollBar();
    bar->setValue(bar->maximum());
    QVERIFY(!Screenshots::saveLightDark(host->window.get(), QStringLiteral("console_device_grid_en_actions"))
                 .dark.isNull());
    bar->setValue(0);

    // the device detail over the grid
    pressAction(page->table(), 0, 2);
    QVERIFY(waitDialog());
    auto *detail = topDialog()->findChild<Tovik_BackendDeviceDetail *>();
    QVERIFY(TestEnv::waitUntil([&] {
        return !detail->statusText().isEmpty() && detail->orderTable()->stateManager() &&
               detail->orderTable()->stateManager()->rowCount() > 0;
    }));
    const auto shots = Screenshots::saveLightDark(host->window.get(), QStringLiteral("console_device_detail"));
    QVERIFY(!shots.light.isNull() && !shots.dark.isNull());
    dismissDialogs();
    host.reset();

    // the import page while a file is being uploaded: the service has not answered yet
    QTemporaryDir dir;
    const QString file =
        TestEnv::writeFile(dir, QStringLiteral("batch.csv"), QByteArray("device_id\n860900000000009\n"));
    auto *import = new Tovik_Backend_ImportFile(api, 1, QStringLiteral("KVD"));
    host = std::make_unique<PageHost>(import, QSize(1200, 900));
    QSignalSpy listed(import, &Tovik_Backend_ImportFile::listLoaded);
    QVERIFY(listed.wait(10000));
    client->standin().failNext("/backend/importuploadfile", FailMode::Stall);
    import->dropZone()->dropFiles({file}); // not awaited: it waits for the stalled reply
    QVERIFY(TestEnv::waitUntil([&] { return import->dropZone()->busy() && import->dropZone()->progress() > 0; }));
    QVERIFY(import->dropZone()->ring()->isVisible());
    import->dropZone()->ring()->setValue(0.42); // the picture shows the ring part-way
    const auto importShots = Screenshots::saveLightDark(host->window.get(), QStringLiteral("console_import_page"));
    QVERIFY(!importShots.light.isNull() && !importShots.dark.isNull());
}

QTEST_MAIN(TestBeDevices)
#include "tst_be_devices.moc"
