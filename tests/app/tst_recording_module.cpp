// The recordings' GUI-free part: file names to start, day and duration; the tree of day folders with its companion
// look-ups; the three transcript forms, the split of an overlong paragraph and absolute sentence times.
#include "app/recording_tree.h"
#include "support/test_env.h"

#include <QtTest>
#include <ctime>

using namespace recording;

namespace {
// Runs the test in the given POSIX time zone (local times of recordings depend on it).
void useTimeZone(const char *tz)
{
    // qputenv alone does not make the C library reread its zone rules, so tzset must follow it.
    // The change holds for the whole process, and each start time expected below depends on it.
    qputenv("TZ", tz);
    tzset();
}

// Builds one entry of the file list as the tree takes it. Without a URL it gets one that ends in
// the file's path, so a test can tell which entry a leaf came from. The default size is one block
// of 4096 bytes, which shows as 00:00:01.
Json entry(const QString &file, qint64 size = 4096, const QString &url = {})
{
    Json e = Json::object();
    e["file"] = file.toStdString();
    e["url"] = (url.isEmpty() ? QStringLiteral("https://h/audiofile?name=") + file : url).toStdString();
    e["size"] = size;
    return e;
}

// Gives the titles of the nodes passed in, in list order and without their children, so on a
// tree's top level it reads the day folders.
QStringList titles(const QList<TreeNodePtr> &nodes)
{
    QStringList out;
    for (const TreeNodePtr &n : nodes)
        out << n->title;
    return out;
}

// Times are in milliseconds and count from the start of the paragraph that holds the sentence, not
// from the start of the recording.
Json sentence(const QString &text, qint64 begin, qint64 end)
{
    return Json::object({{"text", text.toStdString()}, {"begin_time", begin}, {"end_time", end}});
}
} // namespace

// Qt runs each private slot as a test and feeds it the rows of the slot of the same name ending in
// _data. Each test that needs a tree makes its own, so node ids start from 1 again and no test
// depends on another; only the time zone is shared.
class TestRecordingModule : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        TestEnv::init();
        // POSIX counts offsets westward, so the minus sign means east of Greenwich. With the sign
        // turned, the fallback rows would show an hour on 1969-12-31 and not 08:00.
        useTimeZone("CST-8"); // UTC+8, no summer time
    }

    // The number in a file name counts seconds back from 2025-01-01 00:00:00 local time, so a
    // larger number is an older recording. The rows that cannot be read leave the other columns
    // empty, as names() stops before it reads them.
    void names_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<QString>("owner");
        QTest::addColumn<QString>("extension");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("start"); // yyyy-MM-dd HH:mm:ss, local
        const int rec = int(FileKind::Recording);
        QTest::newRow("N = 0 is the epoch") << "APP/r/0.mp3" << true << "APP"
                                            << "mp3" << rec << "2025-01-01 00:00:00";
        QTest::newRow("N = 86400 the day before") << "APP/r/86400.mp3" << true << "APP"
                                                  << "mp3" << rec << "2024-12-31 00:00:00";
        // 12345 s are 3 h 25 min 45 s, which taken back from midnight give 20:34:15 on the day
        // before. The next row shows that the part after the hyphen does not change the start.
        QTest::newRow("no suffix") << "860000000000001/r/12345.mp3" << true << "860000000000001"
                                   << "mp3" << rec << "2024-12-31 20:34:15";
        QTest::newRow("suffix") << "860000000000001/r/12345-ab.mp3" << true << "860000000000001"
                                << "mp3" << rec << "2024-12-31 20:34:15";
        QTest::newRow("m3u8") << "APP/r/1-x.m3u8" << true << "APP"
                              << "m3u8" << rec << "2024-12-31 23:59:59";
        QTest::newRow("json") << "APP/r/60.json" << true << "APP"
                              << "json" << rec << "2024-12-31 23:59:00";
        QTest::newRow("txt") << "APP/r/0.txt" << true << "APP"
                             << "txt" << int(FileKind::Transcript) << "2025-01-01 00:00:00";
        QTest::newRow("title") << "APP/r/0-a.title" << true << "APP"
                               << "title" << int(FileKind::Title) << "2025-01-01 00:00:00";
        QTest::newRow("other") << "APP/r/0.wav" << true << "APP"
                               << "wav" << int(FileKind::Other) << "2025-01-01 00:00:00";
        // A name whose number cannot be used is still readable and keeps its owner, extension and
        // kind; only the start falls back to second 0 of 1970, which is 08:00 in UTC+8.
        QTest::newRow("no number: the Unix epoch") << "APP/r/abc.mp3" << true << "APP"
                                                   << "mp3" << rec << "1970-01-01 08:00:00";
        // These 21 digits do not fit in 64 bits, so the conversion to a number already fails.
        QTest::newRow("number too long: the Unix epoch") << "APP/r/999999999999999999999.mp3" << true << "APP"
                                                         << "mp3" << rec << "1970-01-01 08:00:00";
        // This is the largest signed 64-bit value, so it does convert; it is the date so many
        // seconds back that cannot be represented. The fallback therefore has to cover the date
        // step as well as the conversion.
        QTest::newRow("number past the dates: the Unix epoch") << "APP/r/9223372036854775807.mp3" << true << "APP"
                                                               << "mp3" << rec << "1970-01-01 08:00:00";
        // The file name is the third part of the path, counted from the front and not from the
        // end, so a further part after it is ignored.
        QTest::newRow("deeper path keeps part 2") << "APP/r/5.mp3/x" << true << "APP"
                                                  << "mp3" << rec << "2024-12-31 23:59:55";
        QTest::newRow("two parts") << "APP/0.mp3" << false << ""
                                   << "" << 0 << "";
        QTest::newRow("no extension") << "APP/r/12345" << false << ""
                                      << "" << 0 << "";
        // One hyphen is allowed, as in 12345-ab.mp3 above; a second one makes the whole name
        // unreadable.
        QTest::newRow("suffix without extension") << "APP/r/1-a-b.mp3" << false << ""
                                                  << "" << 0 << "";
        QTest::newRow("two dots") << "APP/r/1.2.mp3" << false << ""
                                  << "" << 0 << "";
        QTest::newRow("empty") << "" << false << ""
                               << "" << 0 << "";
    }
    void names()
    {
        QFETCH(QString, path);
        QFETCH(bool, readable);
        const auto name = parseRecordingPath(path);
        // This stands first because the lines after the early return dereference the optional,
        // which is only valid when it holds a value.
        QCOMPARE(name.has_value(), readable);
        if (!readable)
            return;
        QFETCH(QString, owner);
        QFETCH(QString, extension);
        QFETCH(int, kind);
        QFETCH(QString, start);
        QCOMPARE(name->owner, owner);
        QCOMPARE(name->extension, extension);
        QCOMPARE(int(name->kind), kind);
        QCOMPARE(name->start.toString("yyyy-MM-dd HH:mm:ss"), start);
        // The expected start is 10 characters of date, a space and then the time, so left(10) is
        // the day and mid(11) the clock.
        QCOMPARE(name->day(), start.left(10));
        QCOMPARE(name->clock(), start.mid(11));
    }

    // Durations are estimated from the file size alone, in blocks of 4096 bytes that last slightly
    // more than a second each.
    void durations_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("shown");
        QTest::newRow("1000 blocks: 1024 s") << qint64(1000 * 4096) << "00:17:04";
        // In proportion 4095 bytes would last just over a second, yet the result is 0: only whole
        // blocks count, and the part of a block is dropped before the time is worked out.
        QTest::newRow("under one block") << qint64(4095) << "00:00:00";
        QTest::newRow("nothing") << qint64(0) << "00:00:00";
        QTest::newRow("negative size") << qint64(-8192) << "00:00:00";
        QTest::newRow("over an hour") << qint64(4000 * 4096) << "01:08:16";
        // 113:47:06 is 409626 s. A flat 1.024 s per block would give 409600 s, or 113:46:40, so
        // this row catches a small change in the factor that the shorter rows would hide. It also
        // shows that hours run past 99 without wrapping, and the product is made in 64 bits.
        QTest::newRow("over 99 hours") << qint64(400000) * 4096 << "113:47:06";
    }
    void durations()
    {
        QFETCH(qint64, size);
        QFETCH(QString, shown);
        QCOMPARE(durationText(durationSeconds(size)), shown);
        // The number 0 starts at midnight, so the clock half of the title is fixed and only the
        // duration half varies with the row.
        QCOMPARE(leafTitle(*parseRecordingPath("APP/r/0.mp3"), size), QStringLiteral("00:00:00 | ") + shown);
    }

    void dayFoldersAndLeaves()
    {
        RecordingTree tree;
        const qint64 day = 86400;
        for (int d = 0; d < 5; ++d)
            tree.addEntry(entry(QStringLiteral("APP/r/%1.mp3").arg(d * day + 3600), 1000 * 4096));
        // This is 61 minutes before the start of 2025, so 22:59:00 on 2024-12-31. It is added last
        // but belongs to the first folder, which shows that an entry looks for its day among all
        // folders and not just the latest.
        tree.addEntry(entry(QStringLiteral("APP/r/%1-b.mp3").arg(3600 + 60)));
        QCOMPARE(titles(tree.nodes),
                 (QStringList{"2024-12-31", "2024-12-30", "2024-12-29", "2024-12-28", "2024-12-27"}));
        // only the first three start expanded
        QList<bool> expanded;
        for (const TreeNodePtr &n : tree.nodes)
            expanded << n->expanded;
        // The state is set when a folder is made: it starts expanded while the tree holds fewer
        // than three folders. The fourth and fifth therefore start collapsed.
        QCOMPARE(expanded, (QList<bool>{true, true, true, false, false}));
        TreeNodeData *first = tree.nodes[0].get();
        QCOMPARE(first->level, 1);
        QVERIFY(first->record().audioUrl.isEmpty());
        QCOMPARE(first->children.size(), 2); // the later recording of the same day joins it, in list order
        TreeNodeData *leaf = first->children[0].get();
        QCOMPARE(leaf->title, QStringLiteral("23:00:00 | 00:17:04"));
        QCOMPARE(leaf->level, 2);
        QCOMPARE(leaf->parent, first);
        QVERIFY(leaf->expanded);
        QCOMPARE(leaf->record().serverFile, QStringLiteral("APP/r/3600.mp3"));
        QCOMPARE(leaf->record().audioUrl, QStringLiteral("https://h/audiofile?name=APP/r/3600.mp3"));
        QVERIFY(leaf->record().textUrl.isEmpty());
        QCOMPARE(leaf->record().size, qint64(1000 * 4096));
        QCOMPARE(first->children[1]->title, QStringLiteral("22:59:00 | 00:00:01"));
        // ids: each new node takes the counter plus one
        QCOMPARE(tree.nodes[0]->id, 1);
        // A folder takes its id before the leaf that caused it, so the first entry uses 1 for the
        // day and 2 for the recording.
        QCOMPARE(leaf->id, 2);
        // Five folders and their five leaves use ids 1 to 10, and the recording that joined the
        // first day takes 11.
        QCOMPARE(tree.lastTreeId, 11);
        // a day folder made once the tree holds three starts collapsed; ids go on after clear()
        tree.clear();
        QVERIFY(tree.nodes.isEmpty());
        // clear() has to empty the look-up by path together with the list, or this search would
        // still find a leaf that is gone.
        QVERIFY(!tree.getnode("APP/r/3600.mp3"));
        tree.addEntry(entry("APP/r/0.mp3"));
        // The counter stood at 11 before clear(), so the new folder gets 12 and no id from before
        // is used again.
        QCOMPARE(tree.nodes[0]->id, 12);
        // Expansion depends on the folders present now, not on how many were ever made, so the
        // first folder after clear() is expanded again.
        QVERIFY(tree.nodes[0]->expanded);
    }

    // Companions are files that share a recording's path up to the extension. They are matched
    // when they are added, so the order of the addEntry calls decides the outcome throughout this
    // test.
    void companions()
    {
        RecordingTree tree;
        // a transcript listed before its recording is dropped, but its day folder is made
        tree.addEntry(entry("APP/r/500000.txt"));
        // 500000 s are 5 days and 68000 s, which reach back past 2024-12-27 00:00 into the 26th.
        QCOMPARE(titles(tree.nodes), QStringList{"2024-12-26"});
        QVERIFY(tree.nodes[0]->children.isEmpty());
        tree.addEntry(entry("APP/r/500000.mp3"));
        // The recording does not look back for the transcript listed before it, so its text URL
        // stays empty.
        QVERIFY(tree.nodes[0]->children[0]->record().textUrl.isEmpty());
        // json recordings are their own transcript
        tree.addEntry(entry("860000000000002/r/7.json", 10, "https://h/j"));
        TreeNodeData *json = tree.getnode("860000000000002/r/7.json");
        QVERIFY(json);
        QCOMPARE(json->record().textUrl, QStringLiteral("https://h/j"));
        // a transcript from a later page finds the recording of an earlier one; the first recording of a stem wins
        tree.addEntry(entry("APP/r/8-a.mp3"));
        tree.addEntry(entry("APP/r/8-a.m3u8"));
        tree.addEntry(entry("APP/r/8-a.txt", 10, "https://h/t"));
        // The path without an extension finds the leaf too, because the look-up goes by stem.
        TreeNodeData *mp3 = tree.getnode("APP/r/8-a");
        QCOMPARE(mp3->record().serverFile, QStringLiteral("APP/r/8-a.mp3"));
        QCOMPARE(mp3->record().textUrl, QStringLiteral("https://h/t"));
        // Asking for the m3u8 path gives the leaf of the mp3, since both have the stem APP/r/8-a
        // and the first one holds it. The m3u8's own leaf can only be reached through its folder,
        // as the next check does.
        QVERIFY(tree.getnode("APP/r/8-a.m3u8")->record().textUrl == QStringLiteral("https://h/t"));
        QCOMPARE(mp3->parent->children.last()->record().serverFile, QStringLiteral("APP/r/8-a.m3u8"));
        QCOMPARE(mp3->parent->children.last()->record().textUrl, QString()); // the second of the stem is not touched
        // a title is handed back to be fetched into its leaf
        const auto fetch = tree.addEntry(entry("APP/r/8-a.title", 10, "https://h/title"));
        QVERIFY(fetch);
        QCOMPARE(fetch->leaf.get(), mp3);
        QCOMPARE(fetch->url, QStringLiteral("https://h/title"));
        // Without a recording of that stem there is no leaf to put the title in, so nothing is
        // handed back to fetch.
        QVERIFY(!tree.addEntry(entry("APP/r/9.title")));
        // skipped owners and unreadable entries make nothing; other extensions only a day folder
        const int folders = int(tree.nodes.size());
        // Both paths are well formed and parse as recordings; it is the owner part that keeps them
        // out of the tree.
        tree.addEntry(entry("audiofiles/r/1.mp3"));
        tree.addEntry(entry("summary/r/2.mp3"));
        tree.addEntry(entry("APP/r/nodot"));
        // A file field of another type, and below it an entry that is not an object at all, must
        // be passed over without an exception, or one bad entry would stop the whole list.
        tree.addEntry(Json::object({{"file", 42}}));
        tree.addEntry(Json::array());
        QCOMPARE(int(tree.nodes.size()), folders);
        // 900000 s are a little over 10 days, so this falls on 2024-12-21, a day with no folder
        // yet. That is why the count rises by exactly one.
        tree.addEntry(entry("APP/r/900000.wav"));
        QCOMPARE(int(tree.nodes.size()), folders + 1);
        QVERIFY(tree.nodes.last()->children.isEmpty());
        QCOMPARE(tree.lastNode(), tree.nodes.last().get()); // an empty last folder ends the tree: no load-more
    }

    void selectionAndDeletion()
    {
        RecordingTree tree;
        for (const char *f : {"APP/r/1.mp3", "APP/r/2.mp3", "APP/r/90000.mp3", "APP/r/90001-x.mp3"})
            tree.addEntry(entry(f));
        QCOMPARE(tree.getcheckedfile(), QStringList());
        // Leaves come in folder order and then list order: 1 and 2 on 2024-12-31, then 90000 and
        // 90001-x on 2024-12-30. The indexes below rely on this.
        const QList<TreeNodeData *> leaves = tree.leaves();
        leaves[1]->checked = true;
        leaves[3]->checked = true;
        leaves[0]->parent->checked = true; // a folder's own mark is not a file
        QCOMPARE(tree.getcheckedfile(), (QStringList{"APP/r/2.mp3", "APP/r/90001-x.mp3"}));
        // This check has to come before the removal: the list holds plain pointers, and they must
        // not be used once removeFiles has dropped their nodes.
        QCOMPARE(tree.lastNode(), leaves[3]);
        // The two marked files lie in different folders, so one call has to remove from both.
        tree.removeFiles(tree.getcheckedfile());
        QCOMPARE(tree.leaves().size(), 2);
        QVERIFY(!tree.getnode("APP/r/2.mp3"));
        QVERIFY(tree.getnode("APP/r/1.mp3"));
        tree.removeFiles({"APP/r/90000.mp3"});
        QCOMPARE(tree.nodes.size(), 2); // an emptied folder stays
        QVERIFY(tree.nodes[1]->children.isEmpty());
        // An empty list removes nothing; the one leaf left is APP/r/1.mp3.
        tree.removeFiles({});
        QCOMPARE(tree.leaves().size(), 1);
    }

    // The walks that only read (checked paths, leaves, the last node, a search, a removal) leave the day folders
    // without a recording's fields: a folder that a walk passes costs no record.
    void walksLeaveFoldersWithoutRecords()
    {
        RecordingTree tree;
        for (const char *f : {"APP/r/1.mp3", "APP/r/1.txt", "APP/r/2.mp3", "APP/r/90000.mp3", "APP/r/90001-x.mp3",
                              "APP/r/200000.txt", "APP/r/300000.mp3"})
            tree.addEntry(entry(f));
        // The days are 2024-12-31, 12-30, 12-29 and 12-28. The third comes from a transcript alone
        // and has no leaf, so the tree has four folders and five leaves.
        QCOMPARE(tree.nodes.size(), 4);
        const auto foldersWithRecords = [&tree] {
            int n = 0;
            for (const TreeNodePtr &folder : tree.nodes)
                n += folder->hasRecord() ? 1 : 0;
            return n;
        };
        QCOMPARE(foldersWithRecords(), 0);
        // The third leaf in folder order is 90000.mp3, the first one of the second day.
        tree.leaves()[2]->checked = true;
        QCOMPARE(tree.getcheckedfile(), QStringList{"APP/r/90000.mp3"});
        QVERIFY(tree.getnode("APP/r/300000.mp3"));
        QVERIFY(tree.lastNode());
        // The second path matches nothing and is passed over, so just one of the five leaves goes.
        // A removal that fails to find its file must not create a record on the folders it
        // searched.
        tree.removeFiles({"APP/r/2.mp3", "APP/r/none.mp3"});
        QCOMPARE(tree.leaves().size(), 4);
        QCOMPARE(foldersWithRecords(), 0);
        for (const TreeNodeData *leaf : tree.leaves())
            QVERIFY(leaf->hasRecord());
    }

    // The form depends on the exact opening characters and on whether the body parses. Only a
    // paragraph list keeps its JSON, and its shown text is that of the first paragraph.
    void transcriptForms_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<bool>("chinese");
        QTest::addColumn<int>("form");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("hasJson");
        QTest::addColumn<QString>("devtype");
        const int list = int(transcript::Form::ParagraphList), pen = int(transcript::Form::DictionaryPen),
                  plain = int(transcript::Form::Plain);
        QTest::newRow("paragraph list") << R"([{"text":"第一段","sentences":[]},{"text":"第二段"}])" << true << list
                                        << "第一段" << true << "KVD";
        QTest::newRow("pen entry, English")
            << R"({"srcText":"S","transText":"T"})" << false << pen << "S\n\nTranslation:T" << false << "SPOTTING";
        QTest::newRow("pen entry, Chinese")
            << R"({"srcText":"S","transText":"T"})" << true << pen << "S\n\n译文:T" << false << "SPOTTING";
        QTest::newRow("plain, trimmed") << "  hello\n" << true << plain << "hello" << false << "KVD";
        // JSON that is not one of the two forms is never shown as raw text (it would be the row's title line)
        QTest::newRow("space before [{ is plain, not shown raw")
            << R"( [{"text":"a"}])" << true << plain << "" << false << "KVD";
        QTest::newRow("pen entry with a space first is plain, not shown raw")
            << R"({ "srcText":"S"})" << true << plain << "" << false << "KVD";
        QTest::newRow("empty (failed fetch)") << "" << true << plain << "" << false << "KVD";
        QTest::newRow("broken list is plain, not shown raw")
            << "[{\"text\":\"cut" << true << plain << "" << false << "KVD";
        QTest::newRow("broken pen entry is plain, not shown raw")
            << "{\"srcText\":" << true << plain << "" << false << "KVD";
        // A reader that calls itself for each bracket could run out of stack on 100000 of them, so
        // this row needs an empty text and a normal return.
        QTest::newRow("deep nesting is not shown raw")
            << QString(100000, QLatin1Char('[')) << true << plain << "" << false << "KVD";
        QTest::newRow("other JSON object is not shown raw") << R"({"code":1})" << true << plain << "" << false << "KVD";
        // An opening bracket alone does not make a body JSON; prose that merely starts with one is
        // kept in full.
        QTest::newRow("brackets in prose stay")
            << "[music] hello {x}" << true << plain << "[music] hello {x}" << false << "KVD";
        QTest::newRow("list without texts") << R"([{"sentences":5}])" << true << list << "" << true << "KVD";
        // Values that are not strings count as empty, so only the separator and the label remain.
        QTest::newRow("pen entry of numbers")
            << R"({"srcText":1,"transText":null})" << false << pen << "\n\nTranslation:" << false << "SPOTTING";
    }
    void transcriptForms()
    {
        QFETCH(QString, body);
        QFETCH(bool, chinese);
        QFETCH(int, form);
        QFETCH(QString, text);
        QFETCH(bool, hasJson);
        QFETCH(QString, devtype);
        const transcript::Reading r = transcript::readTranscript(body, chinese);
        QCOMPARE(int(r.form), form);
        QCOMPARE(r.text, text);
        // Needed beside the comparison above, because Qt treats a null and an empty string as
        // equal. Null means not read yet, so a failed fetch has to give an empty text that is not
        // null.
        QVERIFY(!r.text.isNull());
        QCOMPARE(r.json.has_value(), hasJson);
        if (hasJson)
            QCOMPARE(*r.json, body); // unsplit: the text as received
        QCOMPARE(r.devtype, devtype);
        // on a leaf: the text counts as read, the device type is set only when unset
        TreeNodeData leaf;
        RecordingTree::applyTranscript(&leaf, r);
        QVERIFY(!leaf.record().text.isNull());
        QCOMPARE(leaf.record().devType, devtype);
        // A second reading must leave a device type that is already there, while the fresh leaf
        // above took the one from the transcript.
        leaf.record().devType = "OTHER";
        RecordingTree::applyTranscript(&leaf, r);
        QCOMPARE(leaf.record().devType, QStringLiteral("OTHER"));
    }

    // The start of a transcript too long to keep: the first paragraph's text (cut to the length asked for), read
    // without the rest, whatever the rest is.
    void previewOfALongTranscript_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("devtype");
        // The sentences come before the text here, so the reader has to step over the nested s1
        // and take the text of the paragraph itself.
        QTest::newRow("first paragraph") << QByteArray(
                                                R"([{"sentences":[{"text":"s1"}],"text":"第一段"},{"text":"2"}])")
                                         << "第一段"
                                         << "KVD";
        QTest::newRow("cut to the length") << QByteArray(R"([{"text":"abcdefghijkl"}])") << "abcdefgh"
                                           << "KVD";
        QTest::newRow("the rest cut off") << QByteArray("[{\"text\":\"kept\"},{\"text\":\"cu") << "kept"
                                          << "KVD";
        QTest::newRow("the rest not JSON") << QByteArray(R"([{"text":"kept"} garbage)") << "kept"
                                           << "KVD";
        // Neither a sentence's text nor the second paragraph's stands in for the missing one; the
        // preview is then empty.
        QTest::newRow("no text in the first paragraph")
            << QByteArray(R"([{"sentences":[{"text":"inner"}]},{"text":"second"}])") << ""
            << "KVD";
        QTest::newRow("text of another kind") << QByteArray(R"([{"text":5}])") << ""
                                              << "KVD";
        QTest::newRow("a pen entry is read whole") << QByteArray(R"({"srcText":"S","transText":"T"})") << "S\n\n译文:T"
                                                   << "SPOTTING";
        QTest::newRow("plain text") << QByteArray("  hello  ") << "hello"
                                    << "KVD";
    }
    void previewOfALongTranscript()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, text);
        QFETCH(QString, devtype);
        const transcript::Reading r = transcript::previewTranscript(body, true, 8);
        // Only the first 8 characters are compared, so the preview may return more than it was
        // asked for. The pen entry's expected text has 7 characters and is thus compared whole.
        QCOMPARE(r.text.left(8), text);
        QVERIFY(!r.text.isNull());
        // A preview covers only the start, so it must not hand over JSON that could be taken for
        // the full transcript.
        QVERIFY(!r.json.has_value());
        QCOMPARE(r.devtype, devtype);
    }

    void splitAtTheLimit_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<bool>("split");
        QTest::newRow("1250 kept") << 1250 << false;
        QTest::newRow("1251 split") << 1251 << true;
    }
    void splitAtTheLimit()
    {
        QFETCH(int, length);
        QFETCH(bool, split);
        // the paragraph's text decides; its sentences carry the same characters in two sentences
        const QString all(length, QChar(u'字'));
        Json para = Json::object();
        para["text"] = all.toStdString();
        // The first sentence has 1000 characters and the second the other 250 or 251, so in the
        // longer case the limit of 1250 is passed inside the second sentence.
        para["sentences"] = Json::array({sentence(all.left(1000), 0, 4000), sentence(all.mid(1000), 4000, 5000)});
        para["extra"] = "kept";
        const QString body = QString::fromStdString(Json::array({para}).dump());
        const transcript::Reading r = transcript::readTranscript(body, true);
        QCOMPARE(r.text, all);
        if (!split) {
            // Within the limit the body comes back character for character, including the extra
            // key.
            QCOMPARE(*r.json, body);
            return;
        }
        // one piece, closed by the sentence that took it past the limit, with its duration first
        const Json pieces = Json::parse(r.json->toStdString());
        // The cut falls after the sentence that passes the limit, not before it, so a piece may be
        // longer than 1250 and here nothing is left for a second one.
        QCOMPARE(pieces.size(), size_t(1));
        QCOMPARE(QString::fromStdString(pieces[0].begin().key()), QStringLiteral("content_duration_in_milliseconds"));
        QCOMPARE(pieces[0]["content_duration_in_milliseconds"].get<qint64>(), qint64(5000));
        QCOMPARE(QString::fromStdString(pieces[0]["text"].get<std::string>()), all);
        // Pieces are built anew from the sentences, so other keys of the paragraph do not survive
        // a split, unlike other keys of a sentence.
        QVERIFY(!pieces[0].contains("extra"));
    }

    void splitRebasesPieces()
    {
        const QString a(700, 'a'), b(700, 'b'), c(700, 'c');
        Json s3 = sentence(c, 20500, 30000);
        s3["spk"] = 1;
        s3["words"] = Json::array({Json::object({{"w", "c"}})});
        // The paragraph's own text is not used here; the pieces join the texts of their sentences.
        // 700 characters stay under the limit and 1400 pass it, so the first piece closes after b
        // and c starts the second.
        Json para = Json::object(
            {{"text", "ignored"}, {"sentences", Json::array({sentence(a, 0, 10000), sentence(b, 10000, 20000), s3})}});
        const QString out = transcript::splitjsontxt(para);
        const Json pieces = Json::parse(out.toStdString());
        QCOMPARE(pieces.size(), size_t(2));
        // keys in the order duration, text, sentences; compact JSON
        QVERIFY(out.startsWith("[{\"content_duration_in_milliseconds\":20000,\"text\":\"aaa"));
        QCOMPARE(pieces[0]["text"].get<std::string>().size(), size_t(1400));
        QCOMPARE(pieces[0]["sentences"][1]["end_time"].get<qint64>(), qint64(20000)); // times unchanged
        // The second piece counts from 20000, where the first ended, so it lasts 30000 - 20000 =
        // 10000 ms and its sentence moves from 20500 to 500.
        QCOMPARE(pieces[1]["content_duration_in_milliseconds"].get<qint64>(), qint64(10000));
        const Json &moved = pieces[1]["sentences"][0];
        QCOMPARE(moved["begin_time"].get<qint64>(), qint64(500));
        QCOMPARE(moved["end_time"].get<qint64>(), qint64(10000));
        QCOMPARE(moved["spk"].get<int>(), 1);  // further keys are copied
        QCOMPARE(moved["words"][0]["w"], "c"); // deep
        QCOMPARE(QString::fromStdString(moved.dump()),
                 QStringLiteral("{\"text\":\"") + c +
                     "\",\"begin_time\":500,\"end_time\":10000,\"spk\":1,\"words\":[{\"w\":\"c\"}]}");
        // read back with the absolute-time rule, every sentence ends where it ended before the split
        const QList<transcript::TimedSentence> timed = transcript::absoluteSentences(pieces);
        QCOMPARE(timed.size(), 3);
        // The rule adds the last end time of the paragraphs before: 20000 + 500 gives back 20500.
        // Splitting and reading must use the same base, or times would drift after each cut.
        QCOMPARE(timed[2].begin, qint64(20500));
        QCOMPARE(timed[2].end, qint64(30000));
        QCOMPARE(timed[2].speaker, std::optional<int>(1));
        QCOMPARE(timed[2].paragraph, 1);
        // sentences after the last cut whose texts are all empty are dropped
        Json cutLast = Json::object({{"sentences", Json::array({sentence(a, 0, 10000), sentence(b, 10000, 20000),
                                                                sentence("", 20000, 21000)})}});
        // The first two sentences close a piece at 1400 characters, and the empty one left over
        // makes no second piece.
        QCOMPARE(Json::parse(transcript::splitjsontxt(cutLast).toStdString()).size(), size_t(1));
        // nothing to split: an empty list
        QCOMPARE(transcript::splitjsontxt(Json::object()), QStringLiteral("[]"));
        QCOMPARE(transcript::splitjsontxt(Json::object({{"sentences", "x"}})), QStringLiteral("[]"));
    }

    void absoluteTimesPassOverEmptyParagraphs()
    {
        const Json paragraphs = Json::parse(R"([
            {"text":"a","sentences":[{"text":"a1","begin_time":0,"end_time":1000},{"text":"a2","begin_time":1000,"end_time":2500}]},
            {"text":"empty","sentences":[]},
            "not a paragraph",
            {"text":"b","sentences":[{"text":"b1","begin_time":200,"end_time":900,"spk":0}]},
            {"text":"c","sentences":[{"text":"c1","begin_time":100.5,"end_time":400}]}])");
        const QList<transcript::TimedSentence> t = transcript::absoluteSentences(paragraphs);
        QCOMPARE(t.size(), 4);
        // The first paragraph ends at 2500, and the two entries after it add nothing, so b1 begins
        // at 2500 + 200.
        QCOMPARE(t[2].begin, qint64(2700));
        QCOMPARE(t[2].end, qint64(3400));
        // The index counts every entry of the array, including the empty paragraph and the string,
        // so it can be used on the original list.
        QCOMPARE(t[2].paragraph, 3);
        // The base is now 3400, and 100.5 loses its fraction, giving 3500.
        QCOMPARE(t[3].begin, qint64(3500));
        QCOMPARE(t[3].end, qint64(3800));
        // A missing speaker stays unset and does not become 0, since 0 is a number a sentence can
        // carry, as b1 does.
        QVERIFY(!t[3].speaker);
        QVERIFY(transcript::absoluteSentences(Json::object()).isEmpty());
    }

    void deepCopiesShareNothing()
    {
        const Json original = Json::parse(R"({"z":1,"a":{"b":[1,{"c":2}]},"m":"t"})");
        Json copy = transcript::deepCopyMap(original);
        QCOMPARE(copy, original);
        QCOMPARE(QString::fromStdString(copy.dump()), QString::fromStdString(original.dump())); // member order kept
        // The change is made three levels down, because a copy of the outer level alone would pass
        // a check on a top-level key.
        copy["a"]["b"][1]["c"] = 3;
        QCOMPARE(original["a"]["b"][1]["c"].get<int>(), 2);
        QCOMPARE(transcript::deepCopyList(Json::parse("[[1],{\"k\":[2]}]")), Json::parse("[[1],{\"k\":[2]}]"));
        // Input of the wrong kind gives an empty value of the kind the function is named for, so a
        // caller can go on without checking the type.
        QCOMPARE(transcript::deepCopyMap(Json::array()), Json::object());
        QCOMPARE(transcript::deepCopyList(Json::object()), Json::array());
    }
};

// Supplies main() with an application object and runs the slots above. The moc file included after
// it is needed because the Q_OBJECT class is declared in a source file and not in a header.
QTEST_MAIN(TestRecordingModule)
#include "tst_recording_module.moc"
