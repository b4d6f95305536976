// Parameter records: dotted leaf paths, list-to-map conversion, the GET query text and the form's leaf count.
#include "client/qx_parameter_record.h"

#include <QtTest>

namespace {

// Parses a literal of this file. Malformed text throws from parse instead of giving a null value,
// so a slip in a literal stops the case that uses it.
Json j(const char *text)
{
    return Json::parse(text);
}

// R1 = {city: Paris, description: town, datatype: string}
const char *const kR1 = R"({"city":"Paris","description":"town","datatype":"string"})";
// R2 = {addr: [{zip: 75001}, {street: Rue}], description: "", datatype: dict}
const char *const kR2 = R"({"addr":[{"zip":"75001","description":"","datatype":"string"},
                                     {"street":"Rue","description":"","datatype":"string"}],
                            "description":"","datatype":"dict"})";

} // namespace

// Qt Test pairs a slot with its _data slot by name and runs the body once for each row. Rows carry
// records as JSON text, and the bodies parse them and call one routine. The name and value of a
// record are its first entry; description and datatype are reserved, but only after that entry.
class TestParameterRecord : public QObject
{
    Q_OBJECT
private slots:
    void keyGen_data();
    void keyGen();
    void listToMap_data();
    void listToMap();
    void listToMapKeepsOrderAndIgnoresNonMaps();
    void getParameterGen_data();
    void getParameterGen();
    void itemCount_data();
    void itemCount();
    void routinesLeaveTheirInputUnchanged();
    void rowReading_data();
    void rowReading();
    void madeRecords_data();
    void madeRecords();
};

// A path is the name of the first entry, joined by dots to the names above it. Only names that
// lead to a value are listed, so a record that holds sub-records does not appear by itself.
void TestParameterRecord::keyGen_data()
{
    QTest::addColumn<QString>("record");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("leaf") << kR1 << "" << QStringList{"city"};
    // The list under addr holds the records zip and street, which gives addr.zip and addr.street
    // but no plain addr.
    QTest::newRow("dict") << kR2 << "" << QStringList{"addr.zip", "addr.street"};
    QTest::newRow("prefix") << kR1 << "in" << QStringList{"in.city"};
    QTest::newRow("dict with prefix") << kR2 << "in" << QStringList{"in.addr.zip", "in.addr.street"};
    // With no sub-records there is no leaf below addr, and addr does not become a leaf in their
    // place.
    QTest::newRow("empty sub-record list") << R"({"addr":[],"description":"","datatype":"dict"})"
                                           << "" << QStringList{};
    // Only description and datatype are skipped after the first entry; another key such as extra
    // is listed beside it. The leaf count follows the same rule, the list-to-map conversion does
    // not.
    QTest::newRow("further keys are leaves") << R"({"a":"1","description":"","datatype":"string","extra":"x"})"
                                             << "" << QStringList{"a", "extra"};
    // The walk goes down into lists only. A map as the value ends the path, so the result is m and
    // not m.x, whatever the datatype says.
    QTest::newRow("nested map outside a list is one leaf") << R"({"m":{"x":"1"},"datatype":"dict"})"
                                                           << "" << QStringList{"m"};
}

void TestParameterRecord::keyGen()
{
    QFETCH(QString, record);
    QFETCH(QString, prefix);
    QFETCH(QStringList, expected);
    // Comparing the string lists checks the order of the paths as well as their names.
    QCOMPARE(ParameterkeyGen(Json::parse(record.toStdString()), prefix), expected);
}

// The conversion strips records down to name and value. A list of sub-records becomes a nested map
// by the same rule.
void TestParameterRecord::listToMap_data()
{
    QTest::addColumn<QString>("records");
    QTest::addColumn<QString>("expected");
    // The two-argument arg fills both places in one pass, so nothing inside the first record can
    // be taken for the second placeholder.
    QTest::newRow("R1 and R2") << QString("[%1,%2]").arg(kR1, kR2)
                               << R"({"city":"Paris","addr":{"zip":"75001","street":"Rue"}})";
    QTest::newRow("empty list") << "[]"
                                << "{}";
    // An empty list of sub-records still leaves its name in the result, with an empty map as the
    // value.
    QTest::newRow("empty dict") << R"([{"addr":[],"description":"","datatype":"dict"}])"
                                << R"({"addr":{}})";
    // Here extra is dropped together with description and datatype, although the same record
    // yields two leaf paths and a leaf count of 2.
    QTest::newRow("only the first entry counts") << R"([{"a":"1","description":"d","datatype":"string","extra":"x"}])"
                                                 << R"({"a":"1"})";
    // The datatype does not convert the value: "12" stays a JSON string and does not become the
    // number 12.
    QTest::newRow("integer leaf stays text") << R"([{"n":"12","description":"","datatype":"integer"}])"
                                             << R"({"n":"12"})";
}

void TestParameterRecord::listToMap()
{
    QFETCH(QString, records);
    QFETCH(QString, expected);
    // The expected text is parsed and dumped again so that spacing cannot matter, while the order
    // of the members still does.
    QCOMPARE(QString::fromStdString(ParameterListToMap(Json::parse(records.toStdString())).dump()),
             QString::fromStdString(Json::parse(expected.toStdString()).dump()));
}

void TestParameterRecord::listToMapKeepsOrderAndIgnoresNonMaps()
{
    // a duplicate name keeps the first position and takes the last value; non-map items are passed over
    const Json records = j(R"([{"b":"1"}, 7, "text", {"a":"2"}, {"b":"3"}, {}])");
    // b is placed first with "1", 7 and "text" are skipped, a is added second, and b is then
    // overwritten in place with "3". The empty map has no first entry and adds nothing.
    const Json map = ParameterListToMap(records);
    QCOMPARE(QString::fromStdString(map.dump()), QStringLiteral(R"({"b":"3","a":"2"})"));
}

// A pair brings its own leading &, the first one included, so an empty map gives an empty text and
// not a lone separator. Nested names are joined by dots as in the leaf paths.
void TestParameterRecord::getParameterGen_data()
{
    QTest::addColumn<QString>("map");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("expected");
    QTest::newRow("flat and nested") << R"({"city":"Paris","addr":{"zip":"75001","street":"Rue"}})"
                                     << ""
                                     << "&city=Paris&addr.zip=75001&addr.street=Rue";
    QTest::newRow("a and b.c") << R"({"a":"1","b":{"c":"x"}})"
                               << ""
                               << "&a=1&b.c=x";
    QTest::newRow("empty map") << "{}"
                               << ""
                               << "";
    // The nested map contributes only its leaves. Without any, not even "&a=" is written.
    QTest::newRow("empty nested map writes nothing") << R"({"a":{},"b":"2"})"
                                                     << ""
                                                     << "&b=2";
    // A space becomes %20, not +, and the ampersand becomes %26, so that a value cannot end its
    // own pair early.
    QTest::newRow("space and ampersand") << R"({"q":"a b&c"})"
                                         << ""
                                         << "&q=a%20b%26c";
    // Names are encoded as well as values, byte by byte in UTF-8: 名 is the three bytes E5 90 8D.
    // The marks ~ - . _ stay as they are.
    QTest::newRow("reserved and non-ASCII") << R"({"k":"x=1#y+z","名":"中文~-._"})"
                                            << ""
                                            << "&k=x%3D1%23y%2Bz&%E5%90%8D=%E4%B8%AD%E6%96%87~-._";
    QTest::newRow("prefix") << R"({"a":"1"})"
                            << "in"
                            << "&in.a=1";
    // Numbers and booleans are written as in JSON. A null keeps its name and gets an empty value,
    // unlike an empty map, which writes nothing.
    QTest::newRow("values that are not texts") << R"({"n":12,"b":true,"z":null})"
                                               << ""
                                               << "&n=12&b=true&z=";
}

void TestParameterRecord::getParameterGen()
{
    QFETCH(QString, map);
    QFETCH(QString, prefix);
    QFETCH(QString, expected);
    QCOMPARE(GetParameterGen(Json::parse(map.toStdString()), prefix), expected);
}

void TestParameterRecord::itemCount_data()
{
    QTest::addColumn<QString>("records");
    QTest::addColumn<int>("expected");
    // R1 gives the leaf city, R2 gives addr.zip and addr.street: 1 + 2 = 3. The record addr itself
    // is not counted.
    QTest::newRow("R1 and R2") << QString("[%1,%2]").arg(kR1, kR2) << 3;
    QTest::newRow("empty list") << "[]" << 0;
    QTest::newRow("empty dict") << R"([{"addr":[],"description":"","datatype":"dict"}])" << 0;
    // The leaves a and extra both count, in step with the leaf paths of the same record.
    QTest::newRow("further keys count") << R"([{"a":"1","description":"","datatype":"string","extra":"x"}])" << 2;
}

void TestParameterRecord::itemCount()
{
    QFETCH(QString, records);
    QFETCH(int, expected);
    Tovik_DictInputController controller;
    // The records go straight into the controller's value; the count has to follow from that
    // alone, with no other call in between.
    controller.value = Json::parse(records.toStdString());
    QCOMPARE(controller.itemCount(), expected);
}

void TestParameterRecord::routinesLeaveTheirInputUnchanged()
{
    const Json records = Json::parse(QString("[%1,%2]").arg(kR1, kR2).toStdString());
    // Json copies by value, nested lists included, so a change made through records could not show
    // up in the copy as well.
    const Json copy = records;
    // The second record is the one with sub-records, so the walk into a nested list is covered
    // too. The results are dropped here, since only the input matters.
    ParameterkeyGen(records[1]);
    const Json map = ParameterListToMap(records);
    GetParameterGen(map);
    QCOMPARE(records, copy);
    // the order of the record's members is part of the format
    QCOMPARE(QString::fromStdString(records[0].begin().key()), QStringLiteral("city"));
}

// A row is the form's view of one record. Input that lacks a part, or is no record at all, has to
// give defaults instead of throwing: empty name, empty text as value, empty description, datatype
// string.
void TestParameterRecord::rowReading_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("value"); // JSON text
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("datatype");
    QTest::newRow("leaf") << kR1 << "city"
                          << R"("Paris")"
                          << "town"
                          << "string";
    // The value of such a record is its list of sub-records, unchanged. dump makes a string of its
    // own inside this expression, so nothing refers to the temporary record afterwards.
    QTest::newRow("dict") << kR2 << "addr" << QString::fromStdString(j(kR2)["addr"].dump()) << ""
                          << "dict";
    QTest::newRow("missing keys: defaults") << R"({"k":"v"})"
                                            << "k"
                                            << R"("v")"
                                            << ""
                                            << "string";
    // The second record b leaves no trace in the row.
    QTest::newRow("a list item is read through its first record")
        << R"([{"a":"1","description":"d","datatype":"bool"},{"b":"2"}])"
        << "a"
        << R"("1")"
        << "d"
        << "bool";
    // The first entry is the name whatever it is called. So description becomes the name with the
    // value x, and the row's own description stays empty; datatype comes second and is read as
    // usual.
    QTest::newRow("reserved keys count only after the first entry") << R"({"description":"x","datatype":"integer"})"
                                                                    << "description"
                                                                    << R"("x")"
                                                                    << ""
                                                                    << "integer";
    QTest::newRow("empty record") << "{}"
                                  << ""
                                  << R"("")"
                                  << ""
                                  << "string";
    QTest::newRow("empty list") << "[]"
                                << ""
                                << R"("")"
                                << ""
                                << "string";
    QTest::newRow("not a record") << "7"
                                  << ""
                                  << R"("")"
                                  << ""
                                  << "string";
}

void TestParameterRecord::rowReading()
{
    QFETCH(QString, item);
    QFETCH(QString, name);
    QFETCH(QString, value);
    QFETCH(QString, description);
    QFETCH(QString, datatype);
    const ParameterRow row = ParameterRow::read(Json::parse(item.toStdString()));
    QCOMPARE(row.name, name);
    // Values are compared as Json and not as text, so the string "1" and the number 1 would
    // differ.
    QCOMPARE(row.value, Json::parse(value.toStdString()));
    QCOMPARE(row.description, description);
    QCOMPARE(row.datatype, datatype);
    // the row as a record: name first, then description and datatype
    const Json record = row.toRecord();
    QStringList keys;
    for (auto it = record.begin(); it != record.end(); ++it)
        keys << QString::fromStdString(it.key());
    // A map holds a key once, so a row named description cannot give three separate keys. That
    // case is left out of the comparison.
    if (name != QLatin1String("description"))
        QCOMPARE(keys, (QStringList{name, "description", "datatype"}));
}

void TestParameterRecord::madeRecords_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("datatype");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("subRecords");
    QTest::addColumn<QString>("expected");
    // An empty key is still written, as a member with an empty name, and it still comes first.
    QTest::newRow("empty leaf") << ""
                                << ""
                                << "string"
                                << ""
                                << "[]"
                                << R"({"":"","description":"","datatype":"string"})";
    QTest::newRow("integer stays text") << "n"
                                        << "count"
                                        << "integer"
                                        << "12"
                                        << "[]"
                                        << R"({"n":"12","description":"count","datatype":"integer"})";
    // Sub-records win over the other arguments: the value "ignored" is dropped and the datatype
    // string is replaced by dict.
    QTest::newRow("sub-records make a dict") << "addr"
                                             << ""
                                             << "string"
                                             << "ignored"
                                             << R"([{"zip":"1"}])"
                                             << R"({"addr":[{"zip":"1"}],"description":"","datatype":"dict"})";
    // With an empty list the value text is used again, so addr holds "" and not []. The datatype
    // is kept as given, here dict.
    QTest::newRow("no sub-records left: the leaf form") << "addr"
                                                        << ""
                                                        << "dict"
                                                        << ""
                                                        << "[]"
                                                        << R"({"addr":"","description":"","datatype":"dict"})";
}

void TestParameterRecord::madeRecords()
{
    QFETCH(QString, key);
    QFETCH(QString, description);
    QFETCH(QString, datatype);
    QFETCH(QString, value);
    QFETCH(QString, subRecords);
    QFETCH(QString, expected);
    const Json made = makeParameterRecord(key, description, datatype, value, Json::parse(subRecords.toStdString()));
    // dump() compares the order of members too
    QCOMPARE(QString::fromStdString(made.dump()), QString::fromStdString(Json::parse(expected.toStdString()).dump()));
}

// Makes a QCoreApplication, which needs no display; a case that creates a widget could not run
// under it. The moc file is included because the Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(TestParameterRecord)
#include "tst_parameter_record.moc"
