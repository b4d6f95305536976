// Back-office endpoints of Tovik_API against the stand-in: request form (path, parameter order and encoding, the
// chosen dealer as odmid, token last), results, failure values, caches, messages and the list look-ups.
#include "support/api_test_support.h"
#include "support/console_capture.h"

namespace {

using Call = std::function<QCoro::Task<>(Tovik_API *)>;

// The chosen dealer during the request-form cases.
constexpr qint64 kChosen = 2;

// The expected requests form one table that both requestForm_data and requestForm read, so the row
// index made by the first picks the same case in the second. A row holds a name, the call, the
// HTTP method, the path and the encoded query in its exact order. The expected query has <T> where
// the access token goes.
const QList<RequestCase> &cases()
{
    // The list is static because the function hands out a reference to it. It is built on the
    // first call and shared afterwards, and the lambdas capture nothing, so a row can run against
    // whatever client it is given.
    static const QList<RequestCase> list = {
        {"getodmlist", [](Tovik_API *a) -> QCoro::Task<> { co_await a->getodmlist(); }, "GET", "/backend/getodmlist",
         "odmid=2&access_token=<T>"},
        {"updateodm",
         [](Tovik_API *a) -> QCoro::Task<> { co_await a->updateodm(1, "A&B=C", "张 三", "+86 138", "路#1"); }, "GET",
         "/backend/updateodm",
         "id=1&compname=A%26B%3DC&contactname=%E5%BC%A0%20%E4%B8%89&contactphone=%2B86%20138&"
         "contactaddress=%E8%B7%AF%231&odmid=2&access_token=<T>"},
        {"deleteodm", [](Tovik_API *a) -> QCoro::Task<> { co_await a->deleteodm(77); }, "GET", "/backend/deleteodm",
         "id=77&odmid=2&access_token=<T>"},
        {"getmpdata uses its argument", [](Tovik_API *a) -> QCoro::Task<> { co_await a->getmpdata(1); }, "GET",
         "/backend/getmpdata", "odmid=1&access_token=<T>"},
        {"setmpdata",
         [](Tovik_API *a) -> QCoro::Task<> {
             // The dealer travels inside the posted record, so the expected query holds the token
             // alone although dealer 2 is chosen. The record is a named local of the coroutine and
             // so stays alive until the awaited call has finished.
             const Json record = Json{{"odmid", 3}};
             co_await a->setmpdata(record);
         },
         "POST", "/backend/setmpdata", "access_token=<T>"},
        {"getodmdevicesummary", [](Tovik_API *a) -> QCoro::Task<> { co_await a->getodmdevicesummary(3); }, "GET",
         "/backend/getodmdevicesummary", "odmid=3&access_token=<T>"},
        {"getallsummary", [](Tovik_API *a) -> QCoro::Task<> { co_await a->getallsummary(); }, "GET",
         "/backend/getallsummarydata", "odmid=2&access_token=<T>"},
        {"getDeviceType", [](Tovik_API *a) -> QCoro::Task<> { co_await a->getDeviceType(); }, "GET",
         "/backend/getdevicetype", "access_token=<T>"},
        {"getProductType", [](Tovik_API *a) -> QCoro::Task<> { co_await a->getProductType(); }, "GET",
         "/backend/getproducttype", "access_token=<T>"},
        {"getDevicePreset", [](Tovik_API *a) -> QCoro::Task<> { co_await a->getDevicePreset(); }, "GET",
         "/backend/getdevicetypepreset", "odmid=2&access_token=<T>"},
        {"updateDevicePreset", [](Tovik_API *a) -> QCoro::Task<> { co_await a->updateDevicePreset(-1, 1, 2); }, "GET",
         "/backend/updatedevicepreset", "id=-1&device_type_id=1&product_id=2&odmid=2&access_token=<T>"},
        {"deleteDevicePreset", [](Tovik_API *a) -> QCoro::Task<> { co_await a->deleteDevicePreset(9); }, "GET",
         "/backend/deletedevicepreset", "id=9&odmid=2&access_token=<T>"},
        {"getBenefitsList", [](Tovik_API *a) -> QCoro::Task<> { co_await a->getBenefitsList(); }, "GET",
         "/backend/getbenefits", "odmid=2&access_token=<T>"},
        {"getBenefitsDetail", [](Tovik_API *a) -> QCoro::Task<> { co_await a->getBenefitsDetail(1); }, "GET",
         "/backend/getbenefitsdetail", "odmid=2&id=1&access_token=<T>"},
        {"updateBenifits sends odm_id",
         [](Tovik_API *a) -> QCoro::Task<> {
             // Here the query names the chosen dealer odm_id, unlike the other rows, which say
             // odmid. The call's result is dropped, as in the other rows, because this table is
             // about the request that was sent and not about what it returned.
             const Json package = Json{{"id", -1}};
             co_await a->updateBenifits(package);
         },
         "POST", "/backend/updatebenifits", "odm_id=2&access_token=<T>"},
        {"deleteBenefits carries no dealer", [](Tovik_API *a) -> QCoro::Task<> { co_await a->deleteBenefits(99); },
         "GET", "/backend/deletebenifits", "id=99&access_token=<T>"},
        {"getdevicelist", [](Tovik_API *a) -> QCoro::Task<> { co_await a->getdevicelist("86 0&1", 2); }, "GET",
         "/backend/getdevicelist", "idlike=86%200%261&page=2&pagesize=50&odmid=2&access_token=<T>"},
        {"getDeviceStatus", [](Tovik_API *a) -> QCoro::Task<> { co_await a->getDeviceStatus("860000000000001"); },
         "GET", "/backend/getdevdetail", "devid=860000000000001&access_token=<T>"},
        {"backend_deletedevice", [](Tovik_API *a) -> QCoro::Task<> { co_await a->backend_deletedevice("d1", "u 1"); },
         "GET", "/backend/unbinddevice", "devid=d1&devuser=u%201&access_token=<T>"},
        {"refreshSim", [](Tovik_API *a) -> QCoro::Task<> { co_await a->refreshSim("8986"); }, "GET",
         "/backend/refreshsim", "iccid=8986&access_token=<T>"},
        {"disableSim", [](Tovik_API *a) -> QCoro::Task<> { co_await a->disableSim("8986"); }, "GET",
         "/backend/disablesim", "iccid=8986&access_token=<T>"},
        {"getdeviceorderlist", [](Tovik_API *a) -> QCoro::Task<> { co_await a->getdeviceorderlist("d1"); }, "GET",
         "/backend/get_device_orders", "deviceid=d1&access_token=<T>"},
        {"getproductiontestlist", [](Tovik_API *a) -> QCoro::Task<> { co_await a->getproductiontestlist("KVD", 1); },
         "GET", "/backend/getproductiontestdevicelist", "devtype=KVD&page=1&pagesize=50&odmid=2&access_token=<T>"},
        {"exportproductiontestdevice",
         [](Tovik_API *a) -> QCoro::Task<> { co_await a->exportproductiontestdevice("KVD"); }, "GET",
         "/backend/export_productiontest_device", "devtype=KVD&access_token=<T>"},
        {"importproductiontestdevice",
         [](Tovik_API *a) -> QCoro::Task<> { co_await a->importproductiontestdevice("KVD", 3); }, "GET",
         "/backend/importproductiontestdevice", "odmid=3&devtype=KVD&access_token=<T>"},
        {"getimportfilelist", [](Tovik_API *a) -> QCoro::Task<> { co_await a->getimportfilelist(1); }, "GET",
         "/backend/getimportfilelist", "odmid=1&access_token=<T>"},
        {"importuploadfile",
         [](Tovik_API *a) -> QCoro::Task<> { co_await a->importuploadfile("a.csv", "1\n", 3, "SPOTTING"); }, "POST",
         "/backend/importuploadfile", "odmid=3&devtype=SPOTTING&access_token=<T>"},
        {"getuserlist", [](Tovik_API *a) -> QCoro::Task<> { co_await a->getuserlist("", 1); }, "GET",
         "/backend/getuserlist", "idlike=&page=1&pagesize=50&odmid=2&access_token=<T>"},
        {"getuserdevices", [](Tovik_API *a) -> QCoro::Task<> { co_await a->getuserdevices("user1"); }, "GET",
         "/backend/getdevices", "user=user1&access_token=<T>"},
        {"getuserorderlist", [](Tovik_API *a) -> QCoro::Task<> { co_await a->getuserorderlist("user1"); }, "GET",
         "/backend/get_all_orders", "orderuser=user1&access_token=<T>"},
        {"enabledeveloper", [](Tovik_API *a) -> QCoro::Task<> { co_await a->enabledeveloper("user1"); }, "GET",
         "/backend/enabledeveloper", "user=user1&enable=true&access_token=<T>"},
        {"addusertokens without device",
         [](Tovik_API *a) -> QCoro::Task<> { co_await a->addusertokens("user1", 1, ""); }, "GET",
         "/backend/addusertokens", "odmid=2&user=user1&productid=1&access_token=<T>"},
        {"addusertokens with device",
         [](Tovik_API *a) -> QCoro::Task<> { co_await a->addusertokens("user1", 1, "d 1"); }, "GET",
         "/backend/addusertokens", "odmid=2&user=user1&productid=1&devid=d%201&access_token=<T>"},
        {"getEmployeeList", [](Tovik_API *a) -> QCoro::Task<> { co_await a->getEmployeeList(); }, "GET",
         "/backend/getemployeelist", "odmid=2&access_token=<T>"},
        {"updateEmployee",
         [](Tovik_API *a) -> QCoro::Task<> { co_await a->updateEmployee(-1, "li", "运营", "p@ss&w=1", "ops", "1,2"); },
         "GET", "/backend/updateemployee",
         "id=-1&odmid=2&login_name=li&desc=%E8%BF%90%E8%90%A5&password=p%40ss%26w%3D1&user_group=ops&"
         "user_permission=1%2C2&access_token=<T>"},
        {"checkEmployeeExist", [](Tovik_API *a) -> QCoro::Task<> { co_await a->checkEmployeeExist("admin"); }, "GET",
         "/backend/checkuserexists", "username=admin&access_token=<T>"},
        {"deleteEmployee", [](Tovik_API *a) -> QCoro::Task<> { co_await a->deleteEmployee(99); }, "GET",
         "/backend/deleteemployee", "id=99&odmid=2&access_token=<T>"},
        {"changeEmployeePassword",
         [](Tovik_API *a) -> QCoro::Task<> { co_await a->changeEmployeePassword("n#w", "admin"); }, "GET",
         "/backend/employeechangepwd", "password=n%23w&employee=admin&access_token=<T>"},
        {"getuserrole", [](Tovik_API *a) -> QCoro::Task<> { co_await a->getuserrole(); }, "GET", "/backend/getuserrole",
         "access_token=<T>"},
        {"updateUserRole leaves the display text out",
         [](Tovik_API *a) -> QCoro::Task<> { co_await a->updateUserRole(99, "r", "[1,2]", "设备"); }, "GET",
         "/backend/updateuserrole", "role_id=99&role_name=r&permissionlist=%5B1%2C2%5D&access_token=<T>"},
        {"getpermissiontemplate", [](Tovik_API *a) -> QCoro::Task<> { co_await a->getpermissiontemplate(); }, "GET",
         "/backend/getpermissiontemplate", "access_token=<T>"},
        {"getpricebaselist", [](Tovik_API *a) -> QCoro::Task<> { co_await a->getpricebaselist(); }, "GET",
         "/backend/getpricebaselist", "access_token=<T>"},
        // The client addresses "/backend/updatepricebase"; Qt 6.4's HTTP stack merges the doubled slash of the
        // request target, so the service receives the single-slash path.
        {"updatepricebase",
         [](Tovik_API *a) -> QCoro::Task<> { co_await a->updatepricebase(-1, "m", "x", "u", 0.5, 1000); }, "POST",
         "/backend/updatepricebase", "access_token=<T>"},
        {"getodmorders", [](Tovik_API *a) -> QCoro::Task<> { co_await a->getodmorders("ORD", 3); }, "GET",
         "/backend/getodmorderlist", "idlike=ORD&page=3&pagesize=50&odmid=2&access_token=<T>"},
    };
    return list;
}

} // namespace

// One client and one service are started for the whole class, so caches and added records carry
// over from test to test. Tests that add something therefore compare against a count taken
// beforehand, choose a dealer the earlier rows did not touch, or put the shared state back.
class TestApiBackend : public ApiTestBase
{
    Q_OBJECT
private slots:
    void initTestCase() { startClient(); }
    // Qt Test runs this before every test function and again before every data row. It resets the
    // request log and the chosen dealer and nothing else: the client's lists, its last message and
    // the service's records stay as the previous test left them.
    void init()
    {
        // Tests count log entries and take the last one, which means something only if requests of
        // earlier tests are gone.
        s().clearLog();
        // This differs from the dealers the tests choose themselves (-1, 1, 2 and 3), so a choice
        // made by one test does not leak into the next.
        api->selectedOdmId = -2;
    }

    // Qt Test runs these slots in the order they are declared, and a slot ending in _data supplies
    // rows to its partner instead of running as a test. The order matters: the request-form rows
    // run first and already change the service, and odmListAndName expects exactly three dealers,
    // which holds before updateodmReloadsOnlyForNewDealer adds another.
    void requestForm_data();
    void requestForm();
    void dealerIsReadWhenCalled();
    void odmListAndName();
    void updateodmReloadsOnlyForNewDealer();
    void deleteodmMessages();
    void officialAccountsAndSummaries();
    void typesPresetsAndLookups();
    void benefitsAndMessages();
    void pagedLists_data();
    void pagedLists();
    void pagedListWithoutCountKeepsRows();
    void orderListsEmptyOnRefusal_data();
    void orderListsEmptyOnRefusal();
    void devicesAndImports();
    void usersAndDeveloper();
    void employeesAndPasswordNeverPrinted();
    void rolesUpdateCache();
    void permissionTemplateSwitchedOff();
    void permissionTemplateMalformedElement();
    void priceBaseBody();
};

void TestApiBackend::requestForm_data()
{
    addCaseRows(cases());
}

// The row's call is run with a dealer chosen and the resulting request is compared with the table.
// A new endpoint needs only a new row in cases().
void TestApiBackend::requestForm()
{
    QFETCH(int, index);
    // The dealer must be set before the call. Calls without a dealer argument then show odmid=2,
    // while getmpdata(1) still shows odmid=1, which proves that its argument wins over the chosen
    // dealer.
    api->selectedOdmId = kChosen;
    checkCase(cases()[index]);
}

// The same call is made under two chosen dealers, to show that the choice is read at each call and
// not remembered from an earlier one. The count follows the choice: 100000 devices for -1, and
// 33333 for dealer 3.
void TestApiBackend::dealerIsReadWhenCalled()
{
    api->selectedOdmId = -1;
    QVERIFY(runTask(api->getdevicelist("", 1)));
    // Both requests of this test stay in the log, so the last one has to be taken to see the call
    // just made.
    QCOMPARE(s().requestsTo("/backend/getdevicelist").last().param("odmid"), QStringLiteral("-1"));
    QCOMPARE(api->deviceCount, qint64(100000));
    api->selectedOdmId = 3;
    QVERIFY(runTask(api->getdevicelist("", 1)));
    QCOMPARE(s().requestsTo("/backend/getdevicelist").last().param("odmid"), QStringLiteral("3"));
    QCOMPARE(api->deviceCount, qint64(33333));
}

// getodmlist fills the held dealer list and getodmname looks names up in it, so the look-ups give
// different answers as the list is loaded, kept or emptied.
void TestApiBackend::odmListAndName()
{
    QVERIFY(runTask(api->getodmlist()));
    QCOMPARE(api->odmList.size(), 3);
    QCOMPARE(api->odmList[0].text(DealerRow::Image), QStringLiteral("/img/odm1.png"));
    QCOMPARE(api->getodmname(2), QStringLiteral("Blue & Co."));
    // An id that is not in the list gives an empty string rather than an error, so a caller can't
    // tell an unknown dealer from one with an empty name.
    QCOMPARE(api->getodmname(42), QString());

    // a failed request leaves the list, a refusal empties it
    s().failNext("/backend/getodmlist", FailMode::Status500);
    // failNext spoils a single request to that path, so it has to be armed again before each
    // failing call. A status 500 brings no usable reply and the three dealers stay.
    QVERIFY(!runTask(api->getodmlist()));
    QCOMPARE(api->odmList.size(), 3);
    s().failNext("/backend/getodmlist", FailMode::Refuse);
    QVERIFY(!runTask(api->getodmlist()));
    QVERIFY(api->odmList.isEmpty());
    // The names are gone together with the list: dealer 2 was found above and now gives an empty
    // string, because the look-up does not ask the service again.
    QCOMPARE(api->getodmname(1), QString());
    QCOMPARE(api->getodmname(2), QString());
}

// Id -1 adds a dealer and makes the client fetch the list again, while an existing id only sends
// the change. The request log tells the two apart: two entries for an add, one for a change.
void TestApiBackend::updateodmReloadsOnlyForNewDealer()
{
    QVERIFY(runTask(api->getodmlist()));
    // The count is taken after a fresh load, since odmListAndName leaves the list emptied by a
    // refusal. The check is then relative and does not depend on how many dealers there are.
    const qsizetype before = api->odmList.size();
    s().clearLog();
    QVERIFY(runTask(api->updateodm(-1, "新经销商", "赵六", "139", "北京")));
    // the reload follows the add and is done when the call completes
    const auto &log = s().log();
    QCOMPARE(log.size(), 2);
    QCOMPARE(log[0].path, QStringLiteral("/backend/updateodm"));
    QCOMPARE(log[1].path, QStringLiteral("/backend/getodmlist"));
    QCOMPARE(api->odmList.size(), before + 1);
    // The added dealer is the last row of the reloaded list, which is how its id is found:
    // updateodm itself reports only success.
    const qint64 newId = api->odmList.back().id;
    QCOMPARE(api->getodmname(newId), QStringLiteral("新经销商"));

    s().clearLog();
    // The change succeeds at the service, but the held list still shows the earlier name until the
    // next getodmlist. Code that needs the changed name must reload by itself.
    QVERIFY(runTask(api->updateodm(newId, "改名", "赵六", "139", "北京")));
    QCOMPARE(s().log().size(), 1);
    QCOMPARE(api->getodmname(newId), QStringLiteral("新经销商")); // not reloaded

    // a refusal: false, no reload, no message
    s().clearLog();
    // A known text is planted first, so that any write to the message by the refused call would
    // show up in the comparison below.
    api->msg = "unchanged";
    QVERIFY(!runTask(api->updateodm(-1, "", "", "", "")));
    QCOMPARE(s().log().size(), 1);
    QCOMPARE(api->msg, QStringLiteral("unchanged"));
}

// Unlike updateodm, a failed delete does write the client's message: a refusal leaves the text
// about the unknown dealer, and a status 500 leaves a fixed text instead. A successful delete ends
// with a reload of the dealer list.
void TestApiBackend::deleteodmMessages()
{
    QVERIFY(!runTask(api->deleteodm(999)));
    QCOMPARE(api->msg, QStringLiteral("没有这个经销商"));
    s().failNext("/backend/deleteodm", FailMode::Status500);
    QVERIFY(!runTask(api->deleteodm(1)));
    QCOMPARE(api->msg, QStringLiteral("发生异常"));
    // A throwaway dealer is added so that the three original ones survive for later tests. Because
    // an add reloads the list, the last row read next is this dealer.
    QVERIFY(runTask(api->updateodm(-1, "待删除", "", "", "")));
    const qint64 id = api->odmList.back().id;
    s().clearLog();
    QVERIFY(runTask(api->deleteodm(id)));
    // The reload is the last request, so the deleted dealer can no longer be looked up once the
    // call has completed.
    QCOMPARE(s().log().last().path, QStringLiteral("/backend/getodmlist"));
    QCOMPARE(api->getodmname(id), QString());
}

// These calls return their data to the caller, so a failure has to be recognised from the returned
// value. The account and device summaries give an empty array, which looks the same as having no
// data, while getallsummary returns an object reply that also carries the reason.
void TestApiBackend::officialAccountsAndSummaries()
{
    const Json mp = runTask(api->getmpdata(1));
    // The expected size is written as size_t because QCOMPARE wants both sides to have the same
    // type and the JSON container counts in size_t. The Qt lists count in qsizetype and are
    // compared with plain or signed numbers.
    QCOMPARE(mp.size(), size_t(1));
    QCOMPARE(mp[0]["appid"].get<std::string>(), std::string("wx-odm-1"));
    // a dealer without accounts yet (the request-form rows post to dealer 3)
    Json record = Json{{"odmid", 4}, {"appid", "wx-4"}, {"name", "晨光号"}};
    QVERIFY(runTask(api->setmpdata(record)));
    // The body must equal the record as it was given, and reading dealer 4 back then returns an
    // array with just this record.
    QCOMPARE(s().requestsTo("/backend/setmpdata").last().json(), record);
    QCOMPARE(runTask(api->getmpdata(4)), Json::array({record}));
    // one element that is not an object empties the whole result
    s().state["mpdata"]["9"] = Json::array({Json{{"appid", "x"}}, 5});
    // The service's records for dealer 9 are written directly, one object and the number 5. Even
    // the valid object is dropped, so callers get either a list made only of objects or an empty
    // one.
    QCOMPARE(runTask(api->getmpdata(9)), Json::array());
    s().failNext("/backend/setmpdata", FailMode::Refuse);
    QVERIFY(!runTask(api->setmpdata(record)));

    const Json summary = runTask(api->getodmdevicesummary(1));
    QCOMPARE(summary.size(), size_t(2));
    for (const char *key : {"device_type", "type_name", "count", "bindingcount"})
        QVERIFY2(summary[0].contains(key), key);
    s().failNext("/backend/getodmdevicesummary", FailMode::PlainText);
    // A reply that is not JSON gives the same empty array as a dealer without devices; this call
    // offers no way to tell them apart.
    QCOMPARE(runTask(api->getodmdevicesummary(1)), Json::array());

    const ObjectReply figures = runTask(api->getallsummary());
    QVERIFY(figures.reply);
    QCOMPARE(figures.reply->size(), size_t(17));
    QVERIFY(!figures.failure.failed());
    // a failure is no figures (not an empty list of them), with its reason
    s().failNext("/backend/getallsummarydata", FailMode::Refuse);
    const ObjectReply refused = runTask(api->getallsummary());
    QVERIFY(!refused.reply);
    // The kinds are compared as int, so that a mismatch is printed as two numbers in the test
    // output.
    QCOMPARE(int(refused.failure.kind), int(RequestFailure::Kind::Refused));
    s().failNext("/backend/getallsummarydata", FailMode::PlainText);
    const ObjectReply plain = runTask(api->getallsummary());
    QVERIFY(!plain.reply);
    QCOMPARE(int(plain.failure.kind), int(RequestFailure::Kind::NotJson));
}

// The look-ups turn a display name into an id by searching the lists loaded earlier, and give -1
// when nothing matches. The lists must therefore be loaded before a look-up means anything.
void TestApiBackend::typesPresetsAndLookups()
{
    // The shared client already loaded the types during the request-form rows, so the list is
    // emptied by hand to reach the state in which nothing is loaded.
    api->deviceTypes = Json::array();
    QCOMPARE(api->getdevicetypeid("录音笔"), qint64(-1)); // nothing loaded
    QVERIFY(runTask(api->getDeviceType()));
    QVERIFY(runTask(api->getProductType()));
    QVERIFY(runTask(api->getBenefitsList()));
    QCOMPARE(api->getdevicetypeid("词典笔"), qint64(2));
    QCOMPARE(api->getdevicetypeid("KVD"), qint64(-1)); // position 2 is compared, not 1
    QCOMPARE(api->getproducttypeid("4G流量"), qint64(2));
    // Product ids come from the package list loaded by getBenefitsList, not from the product
    // types. The two look-ups have similar names but depend on different loads.
    QCOMPARE(api->getproductid("高级套餐"), qint64(2));
    QCOMPARE(api->getproductid("不存在"), qint64(-1));

    s().failNext("/backend/getdevicetype", FailMode::Refuse);
    QVERIFY(!runTask(api->getDeviceType()));
    // A refusal keeps the device types, where the same refusal empties the dealer list. The
    // look-ups for types thus keep working after a failed refresh.
    QCOMPARE(api->deviceTypes.size(), size_t(2));

    // Presets belong to the chosen dealer. Dealer 1 is used here because the request-form rows
    // send their preset changes for dealer 2, which keeps the starting count at one.
    api->selectedOdmId = 1;
    QVERIFY(runTask(api->getDevicePreset()));
    QCOMPARE(api->devicePresets.size(), size_t(1));
    QVERIFY(runTask(api->updateDevicePreset(-1, 2, 1)));
    QVERIFY(runTask(api->getDevicePreset()));
    QCOMPARE(api->devicePresets.size(), size_t(2));
    // A preset row is an array with its id in position 0, and the one just added is last. The id
    // is needed to delete it again.
    const qint64 id = api->devicePresets.back()[0].get<qint64>();
    // There are two device types, and type 9 is not among them, so the service refuses the preset
    // and the call gives false.
    QVERIFY(!runTask(api->updateDevicePreset(-1, 9, 1)));
    QVERIFY(runTask(api->deleteDevicePreset(id)));
    // Deleting the same id twice gives true and then false, which shows that the first delete
    // really removed the preset.
    QVERIFY(!runTask(api->deleteDevicePreset(id)));
}

// A package is created, refused, failed, found by name and deleted in one run. The later steps
// need the package from the first step, so their order can't be changed.
void TestApiBackend::benefitsAndMessages()
{
    QCOMPARE(runTask(api->getBenefitsDetail(1)).size(), size_t(2));
    QCOMPARE(runTask(api->getBenefitsDetail(404)), Json::array());

    // Id -1 asks for a new package. The object is kept and altered below, so the refused request
    // differs from the accepted one only in its empty name.
    Json package = Json{{"id", -1}, {"name", "测试套餐"}, {"price", 9.9}, {"product_type", 1}};
    QVERIFY(runTask(api->updateBenifits(package)));
    const auto req = s().requestsTo("/backend/updatebenifits").last();
    QCOMPARE(QString::fromLatin1(req.contentType), QStringLiteral("application/json"));
    // The package is sent as it was given; the client neither adds the dealer to the body nor
    // fills in fields, since the dealer goes into the query.
    QCOMPARE(req.json(), package);

    package["name"] = "";
    QVERIFY(!runTask(api->updateBenifits(package)));
    QCOMPARE(api->msg, QStringLiteral("套餐名称不能为空"));
    s().failNext("/backend/updatebenifits", FailMode::Status500);
    QVERIFY(!runTask(api->updateBenifits(package)));
    // The text left after a failed request is specific to the call: here it is this English word,
    // while deleteodm leaves a Chinese one for the same status 500.
    QCOMPARE(api->msg, QStringLiteral("Exception"));

    QVERIFY(runTask(api->getBenefitsList()));
    // updateBenifits reports only success, so the id of the new package has to be looked up by
    // name, and that works only after the list has been loaded again.
    const qint64 id = api->getproductid("测试套餐");
    QVERIFY(id > 0);
    QVERIFY(runTask(api->deleteBenefits(id)));
    QVERIFY(!runTask(api->deleteBenefits(id)));
}

// The page size is 50, and the rows sit on the edges it creates: 100000 devices fill 2000 pages,
// 4000 users fill 80 and 6000 orders fill 120. The 55 tested devices leave 5 for page 2. Page 2001
// of the devices succeeds with no rows and still carries the full count.
void TestApiBackend::pagedLists_data()
{
    QTest::addColumn<QString>("which");
    QTest::addColumn<qint64>("page");
    QTest::addColumn<int>("rows");
    QTest::addColumn<qint64>("count");
    QTest::newRow("devices page 1") << "devices" << qint64(1) << 50 << qint64(100000);
    QTest::newRow("devices last page") << "devices" << qint64(2000) << 50 << qint64(100000);
    QTest::newRow("devices past the end") << "devices" << qint64(2001) << 0 << qint64(100000);
    QTest::newRow("production test page 2") << "ptest" << qint64(2) << 5 << qint64(55);
    QTest::newRow("users page 2") << "users" << qint64(2) << 50 << qint64(4000);
    QTest::newRow("users last page") << "users" << qint64(80) << 50 << qint64(4000);
    QTest::newRow("dealer orders page 2") << "orders" << qint64(2) << 50 << qint64(6000);
    QTest::newRow("dealer orders last page") << "orders" << qint64(120) << 50 << qint64(6000);
}

// Four endpoints share one contract, so one test drives them all: a good reply replaces both rows
// and count, and a bad one replaces neither.
void TestApiBackend::pagedLists()
{
    QFETCH(QString, which);
    QFETCH(qint64, page);
    QFETCH(int, rows);
    QFETCH(qint64, count);
    // An entry ties a loader to its path and to the client members it fills. The members are held
    // as pointers, so reading through them after a load shows what the client holds at that moment
    // rather than an earlier copy.
    struct Paged
    {
        std::function<QCoro::Task<Loaded>(qint64)> load;
        QString path;
        Json *rows;
        qint64 *count;
    };
    const QHash<QString, Paged> paged{
        {"devices",
         {[this](qint64 p) { return api->getdevicelist("", p); }, "/backend/getdevicelist", &api->deviceList,
          &api->deviceCount}},
        {"ptest",
         {[this](qint64 p) { return api->getproductiontestlist("", p); }, "/backend/getproductiontestdevicelist",
          &api->productionTestList, &api->productionTestCount}},
        {"users",
         {[this](qint64 p) { return api->getuserlist("", p); }, "/backend/getuserlist", &api->userList,
          &api->userCount}},
        {"orders",
         {[this](qint64 p) { return api->getodmorders("", p); }, "/backend/getodmorderlist", &api->odmOrders,
          &api->odmOrderCount}},
    };
    // Reading a const QHash by key returns a copy, and the reference keeps that copy alive to the
    // end of the function. An unknown key would give a default entry with an empty loader and null
    // pointers, so the names in the data rows must match the keys.
    const Paged &p = paged[which];
    QVERIFY(runTask(p.load(page)));
    QCOMPARE(int(p.rows->size()), rows);
    QCOMPARE(*p.count, count);
    QCOMPARE(s().requestsTo(p.path).last().param("pagesize"), QStringLiteral("50"));

    // a reply without the rows (here a refusal, whose code is not even tested) leaves rows and count
    const Json held = *p.rows;
    s().failNext(p.path, FailMode::Refuse);
    // Page 1 is asked for while a possibly different page is held, so a list that had been swapped
    // or emptied by the refused reply would differ from the held copy.
    QVERIFY(!runTask(p.load(1)));
    QCOMPARE(*p.rows, held);
    QCOMPARE(*p.count, count);
    s().failNext(p.path, FailMode::Status500);
    QVERIFY(!runTask(p.load(1)));
    QCOMPARE(*p.rows, held);
}

// The shared client is pointed at a second service for two calls and then pointed back. The
// results are stored in locals and checked only afterwards, because a failing QVERIFY leaves the
// function at once and would leave the client aimed at a service that is destroyed with this test.
void TestApiBackend::pagedListWithoutCountKeepsRows()
{
    // a stand-in of its own whose device list answers rows without a count, and a non-zero code with rows
    StandinFixture other;
    other->route("GET", "/backend/getdevicelist", [](const HttpRequest &req, Responder r) {
        Json body = Json::object();
        // The search text selects the reply: "coded" gives code 7 with a count of 1, anything else
        // gives code 0 with rows but no count. One route can thus serve both calls.
        body["code"] = req.param("idlike") == "coded" ? 7 : 0;
        body["devicelist"] = Json::array({Json::array({"x"})});
        if (req.param("idlike") == "coded")
            body["reccount"] = 1;
        Standin::sendJson(r, body);
    });
    const QString host = api->host;
    const QString savedToken = token;
    pointAt(other);
    // The planted row "held" differs from the row "x" that the service sends, so it is clear
    // afterwards which of the two the client kept.
    const Json heldRows = Json::array({Json::array({"held"})});
    api->deviceList = heldRows;
    api->deviceCount = 5;
    const bool withoutCount = runTask(api->getdevicelist("", 1));
    const Json rowsAfter = api->deviceList;
    const qint64 countAfter = api->deviceCount;
    const bool coded = runTask(api->getdevicelist("coded", 1));
    api->host = host;
    // The token is stored twice, in the client and in the test's own member that other checks
    // compare with, so both have to be put back.
    api->accessToken = token = savedToken;

    // a reply without its count is refused whole: the rows shown stay with the count they came with
    QVERIFY(!withoutCount);
    QCOMPARE(rowsAfter, heldRows);
    QCOMPARE(countAfter, qint64(5));
    QVERIFY(coded); // the code is not tested
    QCOMPARE(api->deviceList, Json::array({Json::array({"x"})}));
    // For these lists the presence of rows and count decides: code 7 with both is accepted, and
    // code 0 without the count was not.
    QCOMPARE(api->deviceCount, qint64(1));
}

void TestApiBackend::orderListsEmptyOnRefusal_data()
{
    QTest::addColumn<bool>("byDevice");
    QTest::newRow("device orders") << true;
    QTest::newRow("user orders") << false;
}

// Device orders and user orders are loaded by different calls into the same member, so the later
// load replaces what the other had shown. Status 500 keeps the orders, while a refusal empties
// them, unlike the paged lists.
void TestApiBackend::orderListsEmptyOnRefusal()
{
    QFETCH(bool, byDevice);
    const QString path = byDevice ? "/backend/get_device_orders" : "/backend/get_all_orders";
    // The lambda makes a new task on each use, since a task stands for one request that has been
    // started and can't be run again.
    auto load = [&]() { return byDevice ? api->getdeviceorderlist("d1") : api->getuserorderlist("user1"); };
    QVERIFY(runTask(load()));
    QVERIFY(!api->orders.empty());
    for (const char *key : {"order_number", "product_name", "order_amount", "order_time"})
        QVERIFY2(api->orders[0].contains(key), key);
    const Json held = api->orders;
    s().failNext(path, FailMode::Status500);
    QVERIFY(!runTask(load()));
    QCOMPARE(api->orders, held);
    s().failNext(path, FailMode::Refuse);
    QVERIFY(!runTask(load()));
    QCOMPARE(api->orders, Json::array());
}

// Most steps come in pairs where the second repeats the first or passes an empty value, to show
// which results mean failure: false for actions, an empty string for texts and an empty object for
// the upload.
void TestApiBackend::devicesAndImports()
{
    // The status comes back as JSON text, not as a parsed object, so the caller has to parse it.
    // An unknown device gives an empty string, which must be tested for before parsing.
    const QString status = runTask(api->getDeviceStatus("860100000000004"));
    QCOMPARE(QString::fromStdString(Json::parse(status.toStdString())["status"].get<std::string>()),
             QStringLiteral("online"));
    QCOMPARE(runTask(api->getDeviceStatus("nope")), QString());

    QVERIFY(runTask(api->backend_deletedevice("860100000000005", "user5")));
    QVERIFY(!runTask(api->backend_deletedevice("860100000000005", "user5")));
    QVERIFY(runTask(api->refreshSim("89861000000000000001")));
    QVERIFY(!runTask(api->refreshSim("")));
    QVERIFY(runTask(api->disableSim("89861000000000000001")));
    QVERIFY(!runTask(api->disableSim("")));

    const QString url = runTask(api->exportproductiontestdevice("KVD"));
    // Only the end of the address is compared, because the part before it depends on where the
    // service runs.
    QVERIFY(url.endsWith(QStringLiteral("/export/productiontest-KVD.csv")));
    s().failNext("/backend/export_productiontest_device", FailMode::Refuse);
    QCOMPARE(runTask(api->exportproductiontestdevice("KVD")), QString());

    QList<double> progress;
    // The content is 6 bytes repeated 20000 times, 120000 bytes in all, and the service must
    // report exactly that size for the upload to count as complete.
    const QByteArray csv = QByteArray("devid\n").repeated(20000);
    const Json files = runTask(api->importuploadfile("导入 1.csv", csv, 2, "KVD", [&](double p) { progress << p; }));
    QCOMPARE(files["file_name"].get<std::string>(), std::string("导入 1.csv"));
    QCOMPARE(files["size"].get<qint64>(), qint64(csv.size()));
    QVERIFY(!progress.isEmpty());
    QCOMPARE(progress.last(), 1.0);
    const Json imports = runTask(api->getimportfilelist(2));
    QVERIFY(!imports.empty());
    QCOMPARE(imports.back()["filename"].get<std::string>(), std::string("导入 1.csv"));
    // The upload above leaves a file waiting for dealer 2 and this call imports it. The same call
    // repeated then fails because nothing is waiting any more, so the upload has to come first.
    QVERIFY(runTask(api->importproductiontestdevice("KVD", 2)));
    QVERIFY(!runTask(api->importproductiontestdevice("KVD", 2))); // nothing left to import
    QVERIFY(!runTask(api->importproductiontestdevice("KVD", -1)));
    s().failNext("/backend/importuploadfile", FailMode::Status500);
    // The progress callback can be left out. A failed upload gives an empty object, so callers
    // must check for that before they read the file name.
    QCOMPARE(runTask(api->importuploadfile("a.csv", "x", 2, "KVD")), Json::object());
}

void TestApiBackend::usersAndDeveloper()
{
    const Json devices = runTask(api->getuserdevices("user1"));
    QVERIFY(!devices.empty());
    // An unknown user and a user without devices look the same to the caller: both give an empty
    // array.
    QCOMPARE(runTask(api->getuserdevices("nobody")), Json::array());

    const Json data = runTask(api->enabledeveloper("user1"));
    QCOMPARE(data["appid"].get<std::string>(), std::string("app-user1"));
    // a refusal has no "data": the empty object
    QCOMPARE(runTask(api->enabledeveloper("nobody")), Json::object());
    s().failNext("/backend/enabledeveloper", FailMode::Status500);
    QCOMPARE(runTask(api->enabledeveloper("user1")), Json::object());

    QVERIFY(runTask(api->addusertokens("user1", 1, "")));
    // The capture starts after the successful call, so the printed text belongs to the failing
    // one. The reason for the refusal is expected on the console; the call itself returns only
    // false.
    ConsoleCapture capture;
    QVERIFY(!runTask(api->addusertokens("user1", 404, "")));
    QVERIFY(ConsoleCapture::lines().join('\n').contains(QStringLiteral("套餐不存在")));
}

// An employee is added, renamed in password, driven through failures and deleted. Dealer 1 is
// chosen because the request-form rows send their employee for dealer 2, so the expected counts of
// one and two hold.
void TestApiBackend::employeesAndPasswordNeverPrinted()
{
    api->selectedOdmId = 1;
    QVERIFY(runTask(api->getEmployeeList()));
    QCOMPARE(api->employeeList.size(), size_t(1));
    QVERIFY(runTask(api->checkEmployeeExist("admin")));
    QVERIFY(!runTask(api->checkEmployeeExist("nobody")));
    QVERIFY(runTask(api->updateEmployee(-1, "newbie", "新人", "Secr3t&pw", "ops", "1")));
    QVERIFY(runTask(api->getEmployeeList()));
    QCOMPARE(api->employeeList.size(), size_t(2));
    // The new employee is the last row, and position 0 of a row is the id that the update and the
    // delete further down need.
    const qint64 id = api->employeeList.back()[0].get<qint64>();
    QVERIFY(runTask(api->changeEmployeePassword("N3w#pw", "newbie")));
    QVERIFY(!runTask(api->changeEmployeePassword("N3w#pw", "nobody")));

    // failing requests print diagnostics, never the password nor the token
    {
        // The capture is confined to this block, so that it covers the two failing calls and ends
        // before the employee is deleted.
        ConsoleCapture capture;
        s().failNext("/backend/updateemployee", FailMode::Status500);
        QVERIFY(!runTask(api->updateEmployee(id, "newbie", "新人", "Secr3t&pw", "ops", "1")));
        s().failNext("/backend/employeechangepwd", FailMode::PlainText);
        QVERIFY(!runTask(api->changeEmployeePassword("N3w#pw", "newbie")));
        const QString console = ConsoleCapture::lines().join('\n');
        // Without this check the search for secrets would also pass if nothing had been printed at
        // all.
        QVERIFY(!console.isEmpty());
        // Only the part of each password before its special character is searched. "Secr3t&pw"
        // would be printed as "Secr3t%26pw" inside an encoded address, and a search for the whole
        // password would miss it.
        for (const QString &secret : {QStringLiteral("Secr3t"), QStringLiteral("N3w"), token})
            QVERIFY2(!console.contains(secret), qPrintable(console));
    }
    QVERIFY(runTask(api->deleteEmployee(id)));
    QVERIFY(!runTask(api->deleteEmployee(id)));
}

// updateUserRole changes the held role list itself after a success, without fetching it again: a
// new role is appended and an existing one is replaced in its place. Failures must leave the list
// exactly as it was.
void TestApiBackend::rolesUpdateCache()
{
    QVERIFY(runTask(api->getuserrole()));
    const size_t before = api->roles.size();
    QVERIFY(runTask(api->updateUserRole(-1, "审计", "[3]", "用户")));
    QCOMPARE(api->roles.size(), before + 1);
    const Json added = api->roles.back();
    QVERIFY(added[0].is_number_integer());
    // A held row is id, name, permission text and display text, in that order. The display text is
    // not sent to the service, so the client takes it from the argument.
    QCOMPARE(added, Json::array({added[0], "审计", "[3]", "用户"}));
    // the service got the id it returned
    QVERIFY(runTask(api->getuserrole()));
    // The reload replaces the row the client had built itself, and the same id at the end proves
    // that the held id came from the service.
    QCOMPARE(api->roles.back()[0], added[0]);

    const Json first = api->roles[0];
    QVERIFY(runTask(api->updateUserRole(first[0].get<qint64>(), "超级管理员", "[1,2,3,4]", "全部")));
    // Only the row with the matching id is rewritten, at the same position, and the count stays
    // one above the start.
    QCOMPARE(api->roles[0], Json::array({first[0], "超级管理员", "[1,2,3,4]", "全部"}));
    QCOMPARE(api->roles.size(), before + 1);

    const Json held = api->roles;
    QVERIFY(!runTask(api->updateUserRole(1, "", "[]", "x")));
    s().failNext("/backend/updateuserrole", FailMode::Status500);
    QVERIFY(!runTask(api->updateUserRole(1, "y", "[]", "x")));
    QCOMPARE(api->roles, held);
}

// The template is the list of permissions to choose from, and after a load every value in it is
// false. A refused load keeps the template already held.
void TestApiBackend::permissionTemplateSwitchedOff()
{
    QVERIFY(runTask(api->getpermissiontemplate()));
    QCOMPARE(api->permissionTemplate.size(), size_t(12));
    for (const Json &group : api->permissionTemplate) {
        QVERIFY(group.contains("title"));
        for (const Json &permission : group["permissions"])
            QCOMPARE(permission["value"], Json(false));
    }
    const Json held = api->permissionTemplate;
    s().failNext("/backend/getpermissiontemplate", FailMode::Refuse);
    QVERIFY(!runTask(api->getpermissiontemplate()));
    QCOMPARE(api->permissionTemplate, held);
}

void TestApiBackend::permissionTemplateMalformedElement()
{
    // The service's table is shared by the whole class, so a copy is kept and put back before the
    // first check, which could leave the function early.
    const Json saved = s().table("permissiontemplate");
    s().table("permissiontemplate") = Json::parse(R"([{"group":"a","permissions":[{"value":true}]},
        {"group":"no list"}, {"group":"c","permissions":[]}])");
    const bool ok = runTask(api->getpermissiontemplate());
    s().table("permissiontemplate") = saved;
    QVERIFY(!ok);
    // emptied and filled up to the element without a list
    QCOMPARE(api->permissionTemplate, Json::parse(R"([{"group":"a","permissions":[{"value":false}]}])"));
}

void TestApiBackend::priceBaseBody()
{
    QVERIFY(runTask(api->updatepricebase(-1, "deepseek", "深度", "千令牌", 0.5, 1000)));
    const auto req = s().requestsTo("/backend/updatepricebase").last();
    QCOMPARE(QString::fromLatin1(req.contentType), QStringLiteral("application/json"));
    // The body is compared as text, which fixes the order of the keys as well as the number
    // format: the quantity 1000 goes out as 1000.0, because the client treats it as a
    // floating-point value.
    QCOMPARE(QString::fromUtf8(req.body),
             QStringLiteral(R"({"id":-1,"model":"deepseek","manufacturer_price":0.5,"manufacturer":"深度",)"
                            R"("sales_unit":"千令牌","price_quantity":1000.0})"));
    QVERIFY(runTask(api->getpricebaselist()));
    // In a price row position 1 is the model name, and the new entry stands last.
    QCOMPARE(api->priceBaseList.back()[1].get<std::string>(), std::string("deepseek"));
    s().failNext("/backend/updatepricebase", FailMode::Refuse);
    QVERIFY(!runTask(api->updatepricebase(1, "m", "x", "u", 1, 1)));
    const Json held = api->priceBaseList;
    s().failNext("/backend/getpricebaselist", FailMode::Refuse);
    QVERIFY(!runTask(api->getpricebaselist()));
    // A refused load keeps the prices already held, so this list behaves like the device types and
    // not like the dealer list.
    QCOMPARE(api->priceBaseList, held);
}

// This main function starts only a core application, without a graphical one. The moc include
// below is needed because the class with Q_OBJECT is declared in this source file and not in a
// header.
QTEST_GUILESS_MAIN(TestApiBackend)
#include "tst_api_backend.moc"
