// The rows of the console's list pages without widgets: page counts, grid rows from the service's positional rows
// and maps (short and malformed rows included), the production date's display form, the upload's file-name rule
// and the login-name filter.
#include "backends/qx_be_console_rows.h"
#include "support/test_env.h"

#include <QtTest>
#include <limits>

// Feeds literal JSON and texts to the row helpers of the console's list pages and compares what
// comes back with literal results; no service and no widget takes part. Qt Test runs a slot ending
// in _data before the slot of the same name, then runs that slot once per data row, with QFETCH
// picking the columns by name and type. The other slots check whole conversions at once, from the
// service's lists to the keyed objects a grid takes. The slots share no state, so their order is
// free.
class TestBeConsoleRows : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { TestEnv::init(); }

    // A page holds 50 rows and a started page counts in full: 50 rows need one page, 51 need two.
    // Zero and negative totals give no page at all.
    void pageCount_data()
    {
        QTest::addColumn<qint64>("total");
        QTest::addColumn<qint64>("pages");
        QTest::newRow("none") << qint64(0) << qint64(0);
        QTest::newRow("negative") << qint64(-3) << qint64(0);
        QTest::newRow("one") << qint64(1) << qint64(1);
        QTest::newRow("50") << qint64(50) << qint64(1);
        QTest::newRow("51") << qint64(51) << qint64(2);
        QTest::newRow("100000") << qint64(100000) << qint64(2000);
        // counts at the top of the range (a count the service sends may be anything up to the largest integer)
        QTest::newRow("largest") << std::numeric_limits<qint64>::max() << qint64(184467440737095517);
        // The largest total leaves 7 over a multiple of 50, so seven less divides evenly and needs
        // one page fewer. Rounding up by adding 49 first would overflow for both totals.
        QTest::newRow("largest - 7") << std::numeric_limits<qint64>::max() - 7 << qint64(184467440737095516);
        QTest::newRow("smallest") << std::numeric_limits<qint64>::min() << qint64(0);
    }
    void pageCount()
    {
        QFETCH(qint64, total);
        QFETCH(qint64, pages);
        QCOMPARE(consolePageCount(total), pages);
    }

    void positionalRowsByColumn()
    {
        const Json columns = Json::parse(R"([{"title":"A","field":"a"},{"title":"B","field":"b","display":false},
            {"title":"","field":"operator"}])");
        // A cell goes to the column at its own position, and a column with display false is filled
        // like the others. The operator column stays empty even where the row has a cell there, so
        // "ignored" is dropped.
        const Json rows = positionalRows(columns, Json::parse(R"([["x", 7, "ignored"], ["y"], "not a row", null])"));
        QCOMPARE(rows.size(), size_t(4));
        QCOMPARE(rows[0], Json::parse(R"({"a":"x","b":7,"operator":""})"));
        // a short row or one that is not a list gives empty cells, never a crash
        QCOMPARE(rows[1], Json::parse(R"({"a":"y","b":"","operator":""})"));
        QCOMPARE(rows[2], Json::parse(R"({"a":"","b":"","operator":""})"));
        QCOMPARE(positionalRows(columns, Json::object()), Json::array());
    }

    void keyedRowsByField()
    {
        const Json columns =
            Json::parse(R"([{"title":"N","field":"order_number"},{"title":"P","field":"order_amount"}])");
        // Cells are looked up by field name, so x, which no column names, is left out. A null or
        // missing value becomes an empty text, and the 5, which is no object, still yields a row
        // of empty cells.
        const Json rows = keyedRows(columns, Json::parse(R"([{"order_number":"O1","order_amount":9.9,"x":1},
            {"order_number":null}, 5])"));
        QCOMPARE(rows[0], Json::parse(R"({"order_number":"O1","order_amount":9.9})"));
        QCOMPARE(rows[1], Json::parse(R"({"order_number":"","order_amount":""})"));
        QCOMPARE(rows[2], Json::parse(R"({"order_number":"","order_amount":""})"));
    }

    void employeeAndDeviceRows()
    {
        // Counting cells from 0, the row uses 0, 1, 3, 4, 5, 8 and 9 in the order of the expected
        // keys; cells 2, 6 and 7 are skipped. The second row stops after two cells, so its flag at
        // position 9 reads as an empty text.
        const Json employees =
            employeeRows(Json::parse(R"([[4,"ops","x","运营部","运营","[1]",2,"","oWx",1],[5,"short"]])"));
        QCOMPARE(employees[0], Json::parse(R"({"id":4,"login_name":"ops","description":"运营部","user_group":"运营",
            "user_permission":"[1]","unionid":"oWx","issystemuser":1,"operator":""})"));
        QCOMPARE(employees[1]["issystemuser"], Json(""));
        const Json devices = userDeviceRows(Json::parse(R"([[1,"u","客厅","860001","k","2026-01-02","KVD"]])"));
        QCOMPARE(devices[0], Json::parse(R"({"description":"客厅","device_id":"860001","device_type":"KVD",
            "created_time":"2026-01-02"})"));
    }

    void productionDate_data()
    {
        QTest::addColumn<QString>("in");
        QTest::addColumn<QString>("out");
        QTest::newRow("service form") << "Tue, 03 Jun 2025 10:22:33 GMT"
                                      << "2025-06-03 10:22:33";
        // The zone is dropped without converting: 23:59:59 at +0800 stays 23:59:59, where a change
        // to UTC would give 15:59:59.
        QTest::newRow("other zone kept as clock") << "Sat, 31 Dec 2022 23:59:59 +0800"
                                                  << "2022-12-31 23:59:59";
        QTest::newRow("nothing after seconds") << "Mon, 01 Jan 2024 00:00:00"
                                               << "2024-01-01 00:00:00";
        QTest::newRow("already rewritten") << "2025-06-03 10:22:33"
                                           << "2025-06-03 10:22:33";
        // A text that does not form a real date comes back untouched, so the user still sees what
        // the service sent.
        QTest::newRow("no such day") << "Tue, 31 Feb 2025 10:22:33 GMT"
                                     << "Tue, 31 Feb 2025 10:22:33 GMT";
        QTest::newRow("unknown month") << "Tue, 03 Foo 2025 10:22:33 GMT"
                                       << "Tue, 03 Foo 2025 10:22:33 GMT";
        QTest::newRow("empty") << ""
                               << "";
    }
    void productionDate()
    {
        QFETCH(QString, in);
        QFETCH(QString, out);
        QCOMPARE(productionDateText(Json(in.toStdString())), out);
    }

    void productionRows()
    {
        const Json rows =
            productionTestRows(Json::parse(R"([[1,"870001","8986001","Tue, 03 Jun 2025 10:22:33 GMT","KVD"],
                [2,"870002","8986002",1717410153,"SPOTTING"]])"));
        QCOMPARE(rows[0], Json::parse(R"({"device_id":"870001","iccid":"8986001","device_type":"KVD",
            "create_at":"2025-06-03 10:22:33"})"));
        // a date that is not a text is shown as the grid shows any value
        QCOMPARE(rows[1]["create_at"], Json("1717410153"));
    }

    void csvNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("upper") << "devices.CSV" << true;
        QTest::newRow("lower") << "devices.csv" << true;
        QTest::newRow("two dots") << "my.devices.csv" << true;
        // Only the ending after the last dot of the file name counts, in either case, so a dot in
        // a folder name does not help.
        QTest::newRow("path") << "/home/a.b/list.Csv" << true;
        QTest::newRow("csv then txt") << "devices.csv.txt" << false;
        QTest::newRow("excel") << "devices.xlsx" << false;
        QTest::newRow("no dot") << "devicescsv" << false;
        QTest::newRow("dot in folder only") << "/tmp/x.csv/devices" << false;
        QTest::newRow("only the suffix") << ".csv" << true;
    }
    void csvNames()
    {
        QFETCH(QString, name);
        QFETCH(bool, accepted);
        QCOMPARE(isCsvFileName(name), accepted);
    }

    void loginFilter()
    {
        QCOMPARE(printableAscii(QStringLiteral("admin_1 ~!")), QStringLiteral("admin_1 ~!"));
        QCOMPARE(printableAscii(QStringLiteral("ad中min")), QStringLiteral("admin"));
        // The range kept runs from the space to the tilde: tab, line feed and é fall out and the
        // rest closes up.
        QCOMPARE(printableAscii(QStringLiteral("a\tb\nc\u00e9")), QStringLiteral("abc"));
    }

    void builtInFlag()
    {
        // The number 1 and the text "1" both count as set; null and an empty text do not.
        QVERIFY(cellIsOne(Json(1)));
        QVERIFY(cellIsOne(Json("1")));
        QVERIFY(!cellIsOne(Json(0)));
        QVERIFY(!cellIsOne(Json("")));
        QVERIFY(!cellIsOne(Json()));
    }
};

QTEST_GUILESS_MAIN(TestBeConsoleRows)
#include "tst_be_console_rows.moc"
