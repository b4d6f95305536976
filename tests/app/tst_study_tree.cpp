// The dictionary pen's study history without a window: reading file names (the stamp's number, a name without a
// duration, unreadable numbers), day folders in the service's order (a day that comes back gets a second folder, the
// fourth folder starts closed), text files finding their record, paging on from the last record, checked paths and
// removal, the record text; and the translation pieces.
#include "app/study_tree.h"
#include "app/text_pieces.h"
#include "support/test_env.h"

#include <QRandomGenerator>
#include <QtTest>

namespace {
Json entry(const QString &file, const QString &url = {})
{
    Json e = Json::object();
    e["file"] = toStd(file);
    e["url"] = toStd(url.isEmpty() ? QStringLiteral("https://s/f?name=") + file : url);
    e["size"] = 10;
    return e;
}

Json entries(const QStringList &files)
{
    Json list = Json::array();
    for (const QString &f : files)
        list.push_back(entry(f));
    return list;
}

// N seconds before the time base, as the name's stamp with five more characters.
QString stamp(qint64 n)
{
    return QString::number(n) + QStringLiteral("12345");
}

QStringList titles(const QList<TreeNodePtr> &nodes)
{
    QStringList out;
    for (const TreeNodePtr &n : nodes)
        out << n->title;
    return out;
}
// The filing as one walk did it before a page was made apart from the tree: a text file looked its record up in the
// whole tree (the first day folder holding one of its title, there the last).
QList<TreeNodePtr> fileByWalk(StudyTree &tree, const QString &devid, const QList<ServiceFile> &entries,
                              const TreeNodeData *lastFile)
{
    QList<TreeNodePtr> made;
    QString dayKey;
    TreeNodeData *folder = nullptr;
    if (lastFile) {
        if (const auto last = study::parseName(lastFile->record().serverFile.section(QLatin1Char('/'), -1)))
            dayKey = last->dayKey();
        folder = tree.pen->children.isEmpty() ? nullptr : tree.pen->children.last().get();
    }
    for (const ServiceFile &entry : entries) {
        const std::optional<study::StudyName> name = study::parseStudyName(entry.file());
        if (!name)
            continue;
        if (name->dayKey() != dayKey || !folder) {
            dayKey = name->dayKey();
            auto day = std::make_shared<TreeNodeData>(name->dayTitle(), tree.gettreeid());
            day->expanded = tree.pen->children.size() < 3;
            tree.pen->addChild(day);
            folder = day.get();
        }
        const QString title = name->recordTitle();
        const QString url = entry.urlText();
        if (name->isRecord()) {
            auto leaf = std::make_shared<TreeNodeData>(title, tree.gettreeid());
            leaf->expanded = true;
            leaf->record().audioUrl = url;
            leaf->record().serverFile = devid + QLatin1Char('/') + entry.file();
            leaf->record().devType = QStringLiteral("SPOTTING");
            if (name->extension == QLatin1String("json"))
                leaf->record().textUrl = url;
            folder->addChild(leaf);
            made << leaf;
        } else if (name->isText()) {
            TreeNodeData *found = nullptr;
            for (const TreeNodePtr &day : tree.pen->children) {
                for (auto it = day->children.crbegin(); it != day->children.crend() && !found; ++it)
                    if (!(*it)->record().audioUrl.isEmpty() && (*it)->title == title)
                        found = it->get();
                if (found)
                    break;
            }
            if (found)
                found->record().textUrl = url;
        }
    }
    return made;
}

// Every node of the tree depth first, as the page shows and uses it.
QStringList dumped(const TreeNodeData *node)
{
    QStringList out;
    for (const TreeNodePtr &n : node->children) {
        out << QStringLiteral("%1|%2|%3|%4|%5|%6|%7|%8|%9")
                   .arg(n->title)
                   .arg(n->id)
                   .arg(n->level)
                   .arg(n->expanded)
                   .arg(n->record().serverFile, n->record().audioUrl, n->record().textUrl, n->record().devType)
                   .arg(n->parent == node);
        out << dumped(n.get());
    }
    return out;
}
} // namespace

class TestStudyTree : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { TestEnv::init(); }

    void stampAndTitle()
    {
        const TestEnv::ScopedTimeZone zone("Asia/Shanghai");
        const auto name = study::parseStudyName(QStringLiteral("study/") + stamp(20000000) + QStringLiteral("-12.mp3"));
        QVERIFY(name);
        QCOMPARE(name->number, std::optional<qint64>(20000000));
        // 1735660800 - 20000000 s = 2024-05-14 04:26:40 UTC, 12:26:40 in UTC+8
        QCOMPARE(name->stamp, QStringLiteral("20240514122640"));
        QCOMPARE(name->dayTitle(), QStringLiteral("2024-05-14"));
        QCOMPARE(name->recordTitle(), QStringLiteral("12:26:40 时长12秒"));
        QVERIFY(name->isRecord());
        // the same instant in another zone gives that zone's local time
        const TestEnv::ScopedTimeZone utc("UTC");
        QCOMPARE(study::parseStudyName(QStringLiteral("s/") + stamp(20000000) + QStringLiteral("-12.mp3"))->stamp,
                 QStringLiteral("20240514042640"));
    }

    void names_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("parsed");
        QTest::addColumn<QString>("duration");
        QTest::addColumn<QString>("extension");
        QTest::addColumn<bool>("numberRead");
        QTest::newRow("with duration") << "s/2000000012345-7.json" << true << "7"
                                       << "json" << true;
        QTest::newRow("no dash: duration 0") << "s/2000000012345.m3u8" << true << "0"
                                             << "m3u8" << true;
        QTest::newRow("text companion") << "s/2000000012345-7.txt" << true << "7"
                                        << "txt" << true;
        QTest::newRow("neither dash nor dot: skipped") << "s/2000000012345" << false << ""
                                                       << "" << false;
        QTest::newRow("no folder: no name") << "2000000012345-7.mp3" << false << ""
                                            << "" << false;
        QTest::newRow("number not digits") << "s/abcdefghij-3.mp3" << true << "3"
                                           << "mp3" << false;
        QTest::newRow("stamp of five characters") << "s/12345-3.mp3" << true << "3"
                                                  << "mp3" << false;
        QTest::newRow("huge number") << "s/99999999999999999999912345-3.mp3" << true << "3"
                                     << "mp3" << false;
        QTest::newRow("dash without extension") << "s/2000000012345-9" << true << "9"
                                                << "" << true;
    }
    void names()
    {
        QFETCH(QString, file);
        QFETCH(bool, parsed);
        QFETCH(QString, duration);
        QFETCH(QString, extension);
        QFETCH(bool, numberRead);
        const TestEnv::ScopedTimeZone zone("Asia/Shanghai");
        const auto name = study::parseStudyName(file);
        QCOMPARE(bool(name), parsed);
        if (!name)
            return;
        QCOMPARE(name->duration, duration);
        QCOMPARE(name->extension, extension);
        QCOMPARE(name->number.has_value(), numberRead);
        if (!numberRead) // the Unix epoch, in local time
            QCOMPARE(name->stamp, QStringLiteral("19700101080000"));
    }

    void daysInServiceOrder()
    {
        const TestEnv::ScopedTimeZone zone("Asia/Shanghai");
        StudyTree tree;
        tree.reset(QStringLiteral("词典笔"));
        // N of a time on the k-th day before the time base: 10:00 plus `minute` minutes
        const auto at = [](int k, int minute) { return "s/" + stamp(qint64(k) * 86400 - 36000 - minute * 60); };
        // day A, day B, day A again, then days C and D; a txt of a new day E opens a folder that stays empty
        const QList<TreeNodePtr> made = tree.adddevappfile(
            "pen", entries({at(10, 0) + "-3.json", at(10, 1) + "-4.mp3", at(11, 0) + "-5.json", at(10, 2) + "-6.json",
                            at(12, 0) + "-7.json", at(13, 0) + "-8.json", at(14, 0) + "-9.txt", at(14, 0) + "-9.wav"}));
        QCOMPARE(made.size(), 6);
        const QList<TreeNodePtr> &days = tree.pen->children;
        QCOMPARE(days.size(), 6);
        // the same date not next to itself makes a second folder of the same title
        QCOMPARE(days[0]->title, days[2]->title);
        QVERIFY(days[0].get() != days[2].get());
        QCOMPARE(days[0]->children.size(), 2);
        QCOMPARE(days[5]->children.size(), 0);
        // the first three folders start open, the others closed
        QList<bool> open;
        for (const TreeNodePtr &d : days)
            open << d->expanded;
        QCOMPARE(open, (QList<bool>{true, true, true, false, false, false}));
        // ids run on from the pen node's
        QCOMPARE(tree.pen->id, 1);
        QCOMPARE(days[0]->id, 2);
        QCOMPARE(days[0]->children[0]->id, 3);
        const TreeNodePtr leaf = days[0]->children[1];
        QCOMPARE(leaf->level, 2);
        QCOMPARE(leaf->parent, days[0].get());
        QCOMPARE(leaf->record().serverFile, "pen/" + at(10, 1) + "-4.mp3");
        QCOMPARE(leaf->title, QStringLiteral("10:01:00 时长4秒"));
        QVERIFY(!leaf->record().audioUrl.isEmpty());
        // an mp3 record has no text until a txt file supplies one; a json record is its own text
        QVERIFY(leaf->record().textUrl.isEmpty());
        QCOMPARE(days[0]->children[0]->record().textUrl, days[0]->children[0]->record().audioUrl);
    }

    void textFilesFindTheirRecord()
    {
        const TestEnv::ScopedTimeZone zone("Asia/Shanghai");
        StudyTree tree;
        tree.reset(QStringLiteral("pen"));
        const QString voice = "s/" + stamp(5000) + "-4";
        tree.adddevappfile("pen", entries({voice + ".mp3", voice + ".txt", "s/" + stamp(5100) + "-2.txt"}));
        QCOMPARE(tree.records().size(), 1);
        QCOMPARE(tree.records()[0]->record().textUrl, QStringLiteral("https://s/f?name=") + voice + ".txt");
        // a txt whose title matches no record is dropped, and nothing else changes
        QCOMPARE(tree.pen->children.size(), 1);
        QCOMPARE(tree.pen->children[0]->children.size(), 1);
    }

    void furtherPageContinuesTheLastDay()
    {
        const TestEnv::ScopedTimeZone zone("Asia/Shanghai");
        StudyTree tree;
        tree.reset(QStringLiteral("pen"));
        tree.adddevappfile("pen", entries({"s/" + stamp(100) + "-1.json", "s/" + stamp(200) + "-1.json"}));
        TreeNodeData *last = tree.getlastnode();
        QCOMPARE(last, tree.records().last());
        tree.adddevappfile("pen", entries({"s/" + stamp(300) + "-1.json", "s/" + stamp(90000) + "-1.json"}), last);
        QCOMPARE(tree.pen->children.size(), 2);
        QCOMPARE(tree.pen->children[0]->children.size(), 3);
        QCOMPARE(tree.pen->children[1]->children.size(), 1);
        // the last node of a tree whose last day ends in an empty folder is that folder; the last record is before
        tree.adddevappfile("pen", entries({"s/" + stamp(200000) + "-1.txt"}), tree.getlastnode());
        QVERIFY(tree.getlastnode()->record().audioUrl.isEmpty());
        QCOMPARE(tree.lastRecord(), tree.pen->children[1]->children[0].get());
    }

    // Random pages of records and text files (titles that meet across days and pages, records without an address,
    // a title a fetched text changed): the pages made apart from the tree and filed afterwards give the tree one walk
    // gave, text files finding the same records.
    void pagesFiledApartMatchOneWalk()
    {
        const TestEnv::ScopedTimeZone zone("Asia/Shanghai");
        const QStringList extensions{"mp3", "json", "txt", "txt", "m3u8", "wav"};
        for (quint32 seed = 1; seed <= 300; ++seed) {
            QRandomGenerator rng(seed);
            StudyTree walked;
            StudyTree filed;
            walked.reset(QStringLiteral("pen"));
            filed.reset(QStringLiteral("pen"));
            for (int page = 0; page < 3; ++page) {
                QList<ServiceFile> list;
                const int count = rng.bounded(10);
                for (int i = 0; i < count; ++i) {
                    // three days, two times a day, two durations: titles meet often
                    const qint64 n = qint64(rng.bounded(3)) * 86400 + rng.bounded(2) * 60;
                    const QString file = "s/" + stamp(n) + "-" + QString::number(rng.bounded(2) + 1) + "." +
                                         extensions[rng.bounded(int(extensions.size()))];
                    const QByteArray url = rng.bounded(8) == 0 ? QByteArray() : "https://s/" + file.toUtf8();
                    list << ServiceFile{file, url, 1};
                }
                const TreeNodeData *lastWalked = page == 0 ? nullptr : walked.lastRecord();
                const TreeNodeData *lastFiled = page == 0 ? nullptr : filed.lastRecord();
                const QList<TreeNodePtr> a = fileByWalk(walked, "pen", list, lastWalked);
                const QList<TreeNodePtr> b = filed.adddevappfile("pen", list, lastFiled);
                QCOMPARE(titles(b), titles(a));
                QCOMPARE(dumped(filed.pen.get()), dumped(walked.pen.get()));
                // a fetched text retitles a record: later text files look for the new title
                const QList<TreeNodeData *> ra = walked.records();
                const QList<TreeNodeData *> rb = filed.records();
                if (!ra.isEmpty() && rng.bounded(2)) {
                    const int from = rng.bounded(int(ra.size()));
                    const int to = rng.bounded(int(ra.size()));
                    ra[to]->title = ra[from]->title;
                    rb[to]->title = rb[from]->title;
                }
            }
        }
    }

    void checkedAndRemoved()
    {
        StudyTree tree;
        tree.reset(QStringLiteral("pen"));
        tree.adddevappfile("pen", entries({"s/" + stamp(100) + "-1.json", "s/" + stamp(200) + "-1.json",
                                           "s/" + stamp(90000) + "-1.json"}));
        QCOMPARE(tree.getcheckedfile(), QStringList());
        const QList<TreeNodeData *> records = tree.records();
        records[2]->checked = true;
        records[0]->checked = true;
        QCOMPARE(tree.getcheckedfile(),
                 (QStringList{records[0]->record().serverFile, records[2]->record().serverFile}));
        tree.removeFiles(tree.getcheckedfile());
        QCOMPARE(tree.records().size(), 1);
        // the emptied day stays
        QCOMPARE(tree.pen->children.size(), 2);
        QVERIFY(tree.pen->children[1]->children.isEmpty());
        // a reset makes new nodes (nothing checked) and the ids go on
        const int lastId = tree.lastId;
        tree.reset(QStringLiteral("pen"));
        QCOMPARE(tree.pen->id, lastId + 1);
    }

    // The walks that only read (the records, checked paths, the last record, a removal, a further page's start) leave
    // the pen's node and the day folders without a recording's fields.
    void walksLeaveFoldersWithoutRecords()
    {
        const TestEnv::ScopedTimeZone zone("Asia/Shanghai");
        StudyTree tree;
        tree.reset(QStringLiteral("pen"));
        tree.adddevappfile(
            "pen", entries({"s/" + stamp(100) + "-1.json", "s/" + stamp(100) + "-1.txt", "s/" + stamp(200) + "-1.mp3",
                            "s/" + stamp(90000) + "-1.json", "s/" + stamp(200000) + "-1.txt"}));
        const auto foldersWithRecords = [&tree] {
            int n = tree.pen->hasRecord() ? 1 : 0;
            for (const TreeNodePtr &day : tree.pen->children)
                n += day->hasRecord() ? 1 : 0;
            return n;
        };
        QCOMPARE(tree.pen->children.size(), 3);
        QCOMPARE(foldersWithRecords(), 0);
        QList<TreeNodeData *> records = tree.records();
        QCOMPARE(records.size(), 3);
        records[1]->checked = true;
        QCOMPARE(tree.getcheckedfile().size(), 1);
        QVERIFY(tree.lastRecord());
        tree.removeFiles(tree.getcheckedfile());
        QCOMPARE(foldersWithRecords(), 0);
        // a further page after the last record, texts finding records of earlier pages
        tree.adddevappfile("pen", entries({"s/" + stamp(300000) + "-1.json", "s/" + stamp(90000) + "-1.txt"}),
                           tree.lastRecord());
        QCOMPARE(tree.records().size(), 3);
        QCOMPARE(foldersWithRecords(), 0);
        for (const TreeNodeData *record : tree.records())
            QVERIFY(record->hasRecord());
    }

    void studyText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("applied");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("translation");
        QTest::newRow("record") << R"({"srcText":"Knowledge is power.","transText":"知识就是力量。"})" << true
                                << "Knowledge is power."
                                << "译文：知识就是力量。";
        QTest::newRow("no translation") << R"({"srcText":"word"})" << true << "word"
                                        << "译文：";
        QTest::newRow("srcText not a text") << R"({"srcText":5,"transText":"x"})" << false << ""
                                            << "";
        QTest::newRow("array") << R"([1,2])" << false << ""
                               << "";
        QTest::newRow("not JSON") << "<html>" << false << ""
                                  << "";
        QTest::newRow("empty") << "" << false << ""
                               << "";
        // the head of a file cut off after its texts, as the study history fetches it
        QTest::newRow("cut after the texts")
            << "{\"srcText\":\"word\",\"transText\":\"词\",\"pad\":\"aaaa" << true << "word"
            << "译文：词";
        QTest::newRow("cut inside srcText") << "{\"transText\":\"词\",\"srcText\":\"wo" << false << ""
                                            << "";
        QTest::newRow("srcText of an inner object") << R"({"x":{"srcText":"no"},"transText":"t"})" << false << ""
                                                    << "";
    }
    void studyText()
    {
        QFETCH(QString, text);
        QFETCH(bool, applied);
        QFETCH(QString, title);
        QFETCH(QString, translation);
        TreeNodeData leaf(QStringLiteral("09:00:00 时长3秒"));
        QCOMPARE(StudyTree::applyStudyText(&leaf, text), applied);
        QCOMPARE(leaf.title, applied ? title : QStringLiteral("09:00:00 时长3秒"));
        QCOMPARE(leaf.record().text, applied ? translation : QString());
    }

    void pieces_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<int>>("sizes");
        QTest::newRow("empty") << QString() << QList<int>{};
        QTest::newRow("short") << QString(7, 'a') << QList<int>{7};
        QTest::newRow("exactly 1000") << QString(1000, 'a') << QList<int>{1000};
        QTest::newRow("1001") << QString(1001, 'a') << QList<int>{1000, 1};
        QTest::newRow("2500") << QString(2500, 'a') << QList<int>{1000, 1000, 500};
        // a character of two units across the cut stays whole: the piece ends before it
        QTest::newRow("surrogate pair at the cut") << QString(999, 'a') + QStringLiteral("😀b") << QList<int>{999, 3};
        QTest::newRow("surrogate pair just before the cut")
            << QString(998, 'a') + QStringLiteral("😀b") << QList<int>{1000, 1};
        QTest::newRow("pairs only") << QString(QStringLiteral("😀")).repeated(1001) << QList<int>{1000, 1000, 2};
    }
    void pieces()
    {
        QFETCH(QString, text);
        QFETCH(QList<int>, sizes);
        const QStringList parts = splitStringByLength(text);
        QList<int> got;
        for (const QString &p : parts)
            got << int(p.size());
        QCOMPARE(got, sizes);
        QCOMPARE(parts.join(QString()), text);
        for (const QString &p : parts)
            QVERIFY(!p.back().isHighSurrogate() && !p.front().isLowSurrogate());
        // a length of one unit still keeps each pair whole
        QCOMPARE(splitStringByLength(QStringLiteral("a😀b"), 1), (QStringList{"a", QStringLiteral("😀"), "b"}));
    }
};

QTEST_GUILESS_MAIN(TestStudyTree)
#include "tst_study_tree.moc"
