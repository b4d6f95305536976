// The records of the product and system settings without widgets: the permission text of a role, the permission
// editor's working state, the decimal texts of the price base, the page count and the item list.
#include "backends/qx_be_settings_data.h"
#include "support/test_env.h"

#include <QtTest>

class TestBeSettingsData : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { TestEnv::init(); }

    void defaultSpecReadsAndWritesBack();
    void specTexts_data();
    void specTexts();
    void unreadableSpecs_data();
    void unreadableSpecs();
    void groupTakenAwayTakesItsInterfaces();
    void resultFollowsTheTemplateOrder();
    void malformedTemplateEntriesNeverMatch();
    void decimalTexts_data();
    void decimalTexts();
    void readDecimals_data();
    void readDecimals();
    void pageCountsAndGridRows();
    void deletingAnItemRemovesOnlyTheFirst();
    void presetPairs();
};

namespace {

// groups 1 (ids 1, 2), 2 (ids 3, 4, 5) and 3 (id 6)
Json smallTemplate()
{
    // Only the interfaces of group 1 carry a value, so the model has to accept entries with and
    // without one.
    return Json::parse(R"([
        {"id":1,"title":"首页","permissions":[{"id":1,"api_name":"a","value":false},{"id":2,"api_name":"b","value":false}]},
        {"id":2,"title":"用户","permissions":[{"id":3,"api_name":"c"},{"id":4,"api_name":"d"},{"id":5,"api_name":"e"}]},
        {"id":3,"title":"设备","permissions":[{"id":6,"api_name":"f"}]}])");
}

// Both ends are included: range(1, 11) gives eleven numbers. When from is greater than to, the
// list is empty.
QList<qint64> range(qint64 from, qint64 to)
{
    QList<qint64> out;
    for (qint64 i = from; i <= to; ++i)
        out << i;
    return out;
}

} // namespace

void TestBeSettingsData::defaultSpecReadsAndWritesBack()
{
    const auto spec = parsePermissionSpec(QString::fromLatin1(kDefaultPermissionSpec));
    QVERIFY(spec);
    QCOMPARE(spec->groups, range(1, 11));
    QCOMPARE(spec->detail,
             QList<qint64>({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 14, 15, 16, 23, 25, 26, 27, 28, 29, 30, 31, 32}));
    // Reading and writing must give the same text back character by character, including the blank
    // after each comma in detail and none in permission.
    QCOMPARE(permissionSpecText(QStringLiteral("1,2,3,4,5,6,7,8,9,10,11"), spec->detail),
             QString::fromLatin1(kDefaultPermissionSpec));
    QCOMPARE(QString::fromLatin1(kDefaultPermissionSpec),
             QStringLiteral(R"({"permission":"1,2,3,4,5,6,7,8,9,10,11","detail":[1, 2, 3, 4, 5, 6, 7, 8, 9, 10, )"
                            R"(14, 15, 16, 23, 25, 26, 27, 28, 29, 30, 31, 32]})"));
}

// An empty permission text is valid and means no group. The two parts are independent: interfaces
// may be listed without a group, and a group without interfaces.
void TestBeSettingsData::specTexts_data()
{
    QTest::addColumn<QString>("permission");
    QTest::addColumn<QList<qint64>>("detail");
    QTest::addColumn<QString>("text");
    QTest::newRow("no group granted") << "" << QList<qint64>({4, 9}) << R"({"permission":"","detail":[4, 9]})";
    QTest::newRow("every interface unticked") << "1,3" << QList<qint64>() << R"({"permission":"1,3","detail":[]})";
    QTest::newRow("nothing") << "" << QList<qint64>() << R"({"permission":"","detail":[]})";
    QTest::newRow("one of each") << "7" << QList<qint64>({12}) << R"({"permission":"7","detail":[12]})";
}

void TestBeSettingsData::specTexts()
{
    QFETCH(QString, permission);
    QFETCH(QList<qint64>, detail);
    QFETCH(QString, text);
    QCOMPARE(permissionSpecText(permission, detail), text);
    // and it reads back
    const auto spec = parsePermissionSpec(text);
    QVERIFY(spec);
    QCOMPARE(spec->detail, detail);
    // The number of groups is the number of commas plus one, so 1,3 gives 2. The empty text has no
    // comma either, but stands for 0 groups and needs its own case.
    QCOMPARE(spec->groups.size(), permission.isEmpty() ? 0 : int(permission.count(',') + 1));
}

// Valid JSON of the wrong shape is refused just like text that is no JSON. Nothing is converted or
// skipped: 1.5 is not rounded, the text "1" is not read as a number, and one bad piece rejects the
// whole text.
void TestBeSettingsData::unreadableSpecs_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("a bare list") << "[1,2,3]";
    QTest::newRow("not JSON") << "permission=1";
    QTest::newRow("empty") << "";
    QTest::newRow("a piece that is no integer") << R"({"permission":"1,x","detail":[]})";
    QTest::newRow("an empty piece") << R"({"permission":"1,,2","detail":[]})";
    QTest::newRow("permission as a number") << R"({"permission":1,"detail":[]})";
    QTest::newRow("detail missing") << R"({"permission":"1"})";
    QTest::newRow("detail as text") << R"({"permission":"1","detail":"[1]"})";
    QTest::newRow("a real number in detail") << R"({"permission":"1","detail":[1.5]})";
    QTest::newRow("a text in detail") << R"({"permission":"1","detail":["1"]})";
}

void TestBeSettingsData::unreadableSpecs()
{
    QFETCH(QString, text);
    QVERIFY(!parsePermissionSpec(text));
}

void TestBeSettingsData::groupTakenAwayTakesItsInterfaces()
{
    // The optional is dereferenced unchecked, which is fine only as long as the literal parses.
    // The id 3 is listed twice on purpose, and 6 belongs to group 3, which is not granted.
    PermissionEditModel model(*parsePermissionSpec(R"({"permission":"1,2","detail":[1, 3, 4, 6, 3]})"),
                              smallTemplate());
    QCOMPARE(model.groups().size(), 3);
    QVERIFY(model.groups()[0].value && model.groups()[1].value && !model.groups()[2].value);
    // taking group 2 away removes one occurrence of each of its ids
    model.toggleGroup(1);
    // Group 2 holds 3, 4 and 5. From 1, 3, 4, 6, 3 the first 3 and the 4 go, the 5 is not there to
    // remove, and the second 3 stays.
    QCOMPARE(model.detail(), QList<qint64>({1, 6, 3}));
    // granting it again adds nothing back
    model.toggleGroup(1);
    QVERIFY(model.groups()[1].value);
    QCOMPARE(model.detail(), QList<qint64>({1, 6, 3}));
    // an interface of a group that is not granted stays
    QVERIFY(model.hasInterface(6));
    // toggleGroup takes an index, setInterface an id. Adding 5 puts it at the end, giving 1, 6, 3,
    // 5, and removing 3 then leaves 1, 6, 5.
    model.setInterface(5, true);
    model.setInterface(3, false);
    QCOMPARE(model.detail(), QList<qint64>({1, 6, 5}));
    const Json result = model.result(QStringLiteral("审计"));
    // The groups are written as ids and as titles, both joined by commas. Interface 6 is kept in
    // detail although its group 3 is not in the list.
    QCOMPARE(result,
             Json::parse(R"({"title":"审计","permission_list":"1,2","detail":[1,6,5],"textlist":"首页,用户"})"));
}

void TestBeSettingsData::resultFollowsTheTemplateOrder()
{
    // the text lists the groups 3, 1; the result follows the template: 1, 3
    PermissionEditModel model(*parsePermissionSpec(R"({"permission":"3,1,99","detail":[]})"), smallTemplate());
    // Group 99 is in the permission text but not in the template, so it drops out of the result.
    QCOMPARE(model.result("r")["permission_list"], Json("1,3"));
    QCOMPARE(model.result("r")["textlist"], Json("首页,设备"));
    model.toggleGroup(0);
    model.toggleGroup(2);
    QCOMPARE(model.result("r"), Json::parse(R"({"title":"r","permission_list":"","detail":[],"textlist":""})"));
    // with no template there is nothing to grant, and the interfaces stay as they came
    PermissionEditModel bare(*parsePermissionSpec(R"({"permission":"1","detail":[7, 8]})"), Json::array());
    // Group 1 is lost here because groups come from the template, whereas 7 and 8 are carried over
    // without being looked up.
    QCOMPARE(bare.result("r"), Json::parse(R"({"title":"r","permission_list":"","detail":[7,8],"textlist":""})"));
}

void TestBeSettingsData::malformedTemplateEntriesNeverMatch()
{
    const Json odd = Json::parse(R"([{"id":"1","title":"文字","permissions":[{"id":"2","api_name":"x"}]},
        {"title":"无编号"}, 5, {"id":2,"title":"好","permissions":[{"id":3}]}])");
    PermissionEditModel model(*parsePermissionSpec(R"({"permission":"1,2","detail":[2, 3]})"), odd);
    // The template has four entries, but the bare number 5 is no object and is left out. The
    // well-formed group with id 2 therefore sits at index 2.
    QCOMPARE(model.groups().size(), 3);
    QVERIFY(!model.groups()[0].id && !model.groups()[0].value);
    QVERIFY(!model.groups()[0].permissions[0].id);
    QVERIFY(model.groups()[2].value);
    // taking the odd group away touches no id
    model.toggleGroup(0);
    // The group starts off, so the first call grants it and the second takes it away. Its
    // interface id is the text "2", which does not match the number 2 in detail, so that one
    // stays.
    model.toggleGroup(0);
    QCOMPARE(model.detail(), QList<qint64>({2, 3}));
    QCOMPARE(model.result("r")["permission_list"], Json("2"));
}

// The text keeps the form of the JSON value: 12 stays 12 and 12.0 keeps its point. A value that is
// already text passes unchanged, so 1.50 keeps its last zero, and null becomes an empty text.
void TestBeSettingsData::decimalTexts_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<QString>("text");
    QTest::newRow("integer") << "12"
                             << "12";
    QTest::newRow("real") << "12.5"
                          << "12.5";
    QTest::newRow("whole real") << "12.0"
                                << "12.0";
    QTest::newRow("small") << "0.004"
                           << "0.004";
    QTest::newRow("negative") << "-3"
                              << "-3";
    QTest::newRow("text") << "\"1.50\""
                          << "1.50";
    QTest::newRow("null") << "null"
                          << "";
}

void TestBeSettingsData::decimalTexts()
{
    QFETCH(QString, json);
    QFETCH(QString, text);
    QCOMPARE(decimalText(Json::parse(json.toStdString())), text);
}

void TestBeSettingsData::readDecimals_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<double>("value");
    QTest::newRow("default") << "0.0" << true << 0.0;
    QTest::newRow("integer") << "12" << true << 12.0;
    QTest::newRow("blanks") << " 2.5 " << true << 2.5;
    QTest::newRow("words") << "twelve" << false << 0.0;
    QTest::newRow("comma") << "1,5" << false << 0.0;
    QTest::newRow("infinity") << "inf" << false << 0.0;
    QTest::newRow("nan") << "nan" << false << 0.0;
    QTest::newRow("empty") << "" << false << 0.0;
}

void TestBeSettingsData::readDecimals()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(double, value);
    const auto v = readDecimal(text);
    QCOMPARE(v.has_value(), ok);
    // For refused texts the value column is only a filler, and there is no result to dereference.
    if (ok)
        QCOMPARE(*v, value);
}

void TestBeSettingsData::pageCountsAndGridRows()
{
    // The count is rounded up at 50 rows a page: 50 rows fill one page and 51 need a second. No
    // rows give 0 pages, not 1.
    QCOMPARE(consolePageCount(0), qint64(0));
    QCOMPARE(consolePageCount(50), qint64(1));
    QCOMPARE(consolePageCount(51), qint64(2));
    Json rows = Json::array();
    for (int i = 0; i < 51; ++i)
        rows.push_back(Json::object());
    const Json page = consoleTablePage(rows);
    QCOMPARE(page["totalpage"], Json(2));
    QCOMPARE(page["total"], Json(51));
    QCOMPARE(page["data"].size(), size_t(51));
    // A null list still yields a complete page with an empty data array, so the caller can read
    // its fields without a check.
    QCOMPARE(consoleTablePage(Json()), Json::parse(R"({"totalpage":0,"data":[],"total":0})"));

    // cells by position; a short or wrong row gives empty cells, not a crash
    QCOMPARE(benefitsGridRow(Json::parse(R"([7,"n","d","9.9","5","已上架"])")),
             Json::parse(R"({"name":"n","description":"d","price":"9.9","operator":"","id":7,"cost_price":"5",)"
                         R"("status":"已上架"})"));
    // The row ends after the name, so the status cell is missing and reads as null.
    QCOMPARE(benefitsGridRow(Json::parse(R"([7,"n"])"))["status"], Json());
    QCOMPARE(benefitsDetailGridRow(Json("x"))["name"], Json());
    // The cells 12 and 1.0 are numbers but come out as the texts 12 and 1.0, keeping the point of
    // the real one.
    QCOMPARE(priceBaseGridRow(Json::parse(R"([3,"m",12,"s","u",1.0])")),
             Json::parse(R"({"model":"m","manufacturer":"s","manufacturer_price":"12","sales_unit":"u",)"
                         R"("price_quantity":"1.0","id":3,"operator":""})"));
    QCOMPARE(
        roleGridRow(Json::parse(R"([2,"运营","{}","首页"])")),
        Json::parse(R"({"role_name":"运营","permission_list":"首页","operator":"","permission_string":"{}","id":2})"));
}

void TestBeSettingsData::deletingAnItemRemovesOnlyTheFirst()
{
    // The first two items share the id 5 and differ in their text, so the check below can tell
    // which one was removed.
    Json items = Json::array({makeBenefitsDetailRow(5, 1, 0, "a", "u", "1", "t", "AI豆"),
                              makeBenefitsDetailRow(5, 1, 1, "b", "u", "2", "t", "云存储"),
                              makeBenefitsDetailRow(6, 1, 2, "c", "u", "3", "t", "4G流量")});
    QCOMPARE(items[0].size(), size_t(9));
    QVERIFY(deleteDetailItem(items, 5));
    // One call removes one item: a goes and b, with the same id, moves to the front. An unknown id
    // such as 42 returns false and leaves the list alone.
    QCOMPARE(items.size(), size_t(2));
    QCOMPARE(items[0][3], Json("b"));
    QVERIFY(!deleteDetailItem(items, 42));
    QCOMPARE(items.size(), size_t(2));
}

void TestBeSettingsData::presetPairs()
{
    // The last two cells are the device type id and the package id, and these are what is
    // compared, not the names. The order matters: 1, 2 is in the list and 2, 1 is not.
    const Json presets =
        Json::parse(R"([[1,"录音笔","基础套餐",1,1],[2,"录音笔","高级套餐",1,2],[3,"x","y","1","3"]])");
    QVERIFY(presetPairExists(presets, 1, 2));
    QVERIFY(!presetPairExists(presets, 2, 1));
    QVERIFY(!presetPairExists(presets, 1, 3)); // ids sent as texts never match
    // A null list, as before anything has been loaded, counts as holding no pair.
    QVERIFY(!presetPairExists(Json(), 1, 1));
}

// The guiless main creates a core application without widgets, which is enough for plain records;
// a test that needs a widget cannot be added here without changing it.
QTEST_GUILESS_MAIN(TestBeSettingsData)
#include "tst_be_settings_data.moc"
