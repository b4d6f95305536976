// The recordings tab against the stand-in: the day-folder tree of the seeded recordings with titles and lazily fetched
// transcripts, paging by load-more, select and delete, transcript bodies of every form, the pages a tapped recording
// opens, and pictures of the tab in both looks.
#include "app/qx_chat_widgets.h"
#include "app/qx_devices.h"
#include "app/qx_kvd_audio.h"
#include "app/qx_new_filelist.h"
#include "app/qx_server_files.h"
#include "app/qx_spotting_files.h"
#include "client/qx_api.h"
#include "client/qx_json.h"
#include "common/qx_load_failure.h"
#include "qx_widget/qx_treeview.h"
#include "recordings.h"
#include "shell/app_localizations.h"
#include "shell/navigator.h"
#include "state/root_state.h"
#include "support/page_fixtures.h"
#include "support/screenshots.h"
#include "support/standin_fixture.h"
#include "support/test_env.h"
#include "support/ui_helpers.h"

#include <QCheckBox>
#include <QPushButton>
#include <QScrollBar>
#include <QtTest>

namespace {
QStringList titles(const QList<TreeNodePtr> &nodes)
{
    QStringList out;
    for (const TreeNodePtr &n : nodes)
        out << n->title;
    return out;
}

QStringList leafPaths(Tovik_FileList *page)
{
    QStringList out;
    for (TreeNodeData *leaf : page->tree().leaves())
        out << leaf->record().serverFile;
    return out;
}
} // namespace

class TestRecordingsTab : public QObject, public SignedInPages
{
    Q_OBJECT
    std::unique_ptr<TestEnv::ScopedTimeZone> zone;

    // The tab in a navigator, after its first load.
    Tovik_FileList *openTab(int width = 900, int height = 900)
    {
        auto *page = new Tovik_FileList(api.get(), QStringLiteral("APP"), QStringLiteral("APP"));
        showNavigator(width, height, page);
        if (!TestEnv::waitUntil([&] { return !page->loading(); }))
            return nullptr;
        return page;
    }

    // Replaces the stored files by the given paths (sizes 4096, in the given order).
    void storeFiles(const QStringList &paths)
    {
        standin().state["filesSeeded"] = true;
        Json &files = standin().table("files");
        files = Json::array();
        for (const QString &p : paths)
            files.push_back(
                Json::object({{"file", p.toStdString()}, {"name", p.section('/', -1).toStdString()}, {"size", 4096}}));
    }

    QPushButton *operatorButton(Tovik_FileList *page, const char *name)
    {
        return page->findChild<QPushButton *>(QString::fromLatin1(name));
    }

private slots:
    void initTestCase()
    {
        TestEnv::init();
        zone = std::make_unique<TestEnv::ScopedTimeZone>("Asia/Shanghai");
        startStandin();
        AppLocalizations::activate(QStringLiteral("zh"));
    }
    void init() { signIn(); }
    void cleanup()
    {
        dismissDialogs();
        closePages();
    }

    void seededRecordingsByDay()
    {
        Tovik_FileList *page = openTab();
        QVERIFY(page);
        const auto load = standin().requestsTo("/getdevrecordex");
        QCOMPARE(load.size(), 1);
        QCOMPARE(load[0].param("devid"), QString());
        QCOMPARE(load[0].param("startfile"), QString());
        QCOMPARE(load[0].param("filecount"), QString("100"));
        QCOMPARE(titles(page->nodes()), (QStringList{"2024-12-20", "2024-12-19", "2024-12-18"}));
        for (const TreeNodePtr &day : page->nodes())
            QVERIFY(day->expanded);
        // skipped owners stay out; recordings of both pens and of the app come in, in list order
        QCOMPARE(leafPaths(page), (QStringList{"860000000000001/rec/1003600-1.mp3", "APP/rec/1005000.mp3",
                                               "860000000000002/rec/1006000.json", "860000000000001/rec/1010000.mp3",
                                               "860000000000001/rec/1090000-2.mp3", "APP/rec/1095000.m3u8",
                                               "860000000000002/rec/1100000.json", "APP/rec/1185000.json"}));
        TreeNodeData *first = page->tree().leaves()[0];
        QCOMPARE(first->record().titleText,
                 QStringLiteral("产品周会")); // fetched while the tree was built
        QCOMPARE(first->title.left(11), QStringLiteral("09:13:20 | "));
        QVERIFY(first->record().textUrl.contains("1003600-1.txt"));
        // the transcripts of the rows on screen are fetched once they are drawn
        QVERIFY(TestEnv::waitUntil([&] { return !first->record().text.isNull(); }));
        QVERIFY(first->record().text.startsWith("大家好"));
        QVERIFY(first->record().textJson.startsWith("[{"));
        QCOMPARE(first->record().devType, QStringLiteral("KVD"));
        TreeNodeData *penEntry = page->tree().leaves()[2];
        QVERIFY(TestEnv::waitUntil([&] { return !penEntry->record().text.isNull(); }));
        QVERIFY(penEntry->record().text.contains("\n\n译文:"));
        QVERIFY(penEntry->record().textJson.isEmpty());
        QCOMPARE(penEntry->record().devType, QStringLiteral("SPOTTING"));
        TreeNodeData *plain = page->tree().leaves()[1];
        QVERIFY(TestEnv::waitUntil([&] { return !plain->record().text.isNull(); }));
        QVERIFY(plain->record().text.startsWith("Reminder for the team."));
        // a row shows the title first, then the day and time, then the device
        QWidget *row = page->treeView()->rowContent(1);
        QVERIFY(row);
        QCOMPARE(row->findChild<ChatElideLabel *>("firstLine")->text(), QStringLiteral("产品周会"));
        QCOMPARE(row->findChild<ChatElideLabel *>("secondLine")->text(), "2024-12-20 " + first->title);
        QCOMPARE(row->findChild<QLabel *>("deviceName")->text(), QStringLiteral("#我的录音笔"));
        // each transcript was fetched once
        QTest::qWait(200);
        QStringList fetched;
        for (const LoggedRequest &r : standin().log())
            if (r.path.startsWith(QLatin1String("/audiofile/")))
                fetched << r.path.mid(11);
        QCOMPARE(fetched.count("860000000000001/rec/1003600-1.txt"), 1);
    }

    // The tab's Refresh is slow; meanwhile a pen's study history loads the same list of the client for its device.
    // Each shows its own rows: the tab its tree as before, the history its device's records.
    void refreshOvertakenByAStudyHistory_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("zh") << QStringLiteral("zh");
        QTest::newRow("en") << QStringLiteral("en");
    }
    void refreshOvertakenByAStudyHistory()
    {
        QFETCH(QString, language);
        AppLocalizations::activate(language);
        Tovik_FileList *page = openTab();
        QVERIFY(page);
        const QStringList before = leafPaths(page);
        QVERIFY(!before.isEmpty());
        standin().replyDelayMs = 1500;
        standin().failNext("/getdevrecordex", FailMode::SlowReply);
        standin().clearLog();
        page->init(); // Refresh
        QVERIFY(TestEnv::waitUntil([&] { return standin().requestsTo("/getdevrecordex").size() == 1; }));
        const QString pen = QStringLiteral("860000000000002");
        Tovik_ServerFile history(api.get(), pen, QStringLiteral("SPOTTING"), QStringLiteral("pen"));
        history.resize(600, 800);
        history.show();
        QVERIFY(TestEnv::waitUntil([&] { return !history.loading() && !page->loading(); }, 10000));
        QVERIFY(!history.tree().records().isEmpty());
        // none of the other devices' recordings
        for (TreeNodeData *record : history.tree().records()) {
            const QString file = record->record().serverFile;
            QVERIFY2(!file.startsWith("APP/") && !file.startsWith("860000000000001/"), qPrintable(file));
        }
        QVERIFY2(leafPaths(page) == before, qPrintable(QStringLiteral("the tab shows %1 recordings, not its %2: %3")
                                                           .arg(leafPaths(page).size())
                                                           .arg(before.size())
                                                           .arg(leafPaths(page).join(", "))));
        QVERIFY(page->loadFailure()->isHidden());
        standin().replyDelayMs = 1500;
        history.hide();
        Screenshots::saveLightDark(page->window(), QStringLiteral("recordings_tab_overtaken_") + language);
        AppLocalizations::activate(QStringLiteral("zh"));
    }

    void rowHeightsAndTheSpokenAudio()
    {
        Tovik_FileList *page = openTab();
        QVERIFY(page);
        QCOMPARE(page->treeView()->rowHeightAt(0), 45);
        QCOMPARE(page->treeView()->rowHeightAt(1), 90);
        // the recording's size gives the duration its spoken transcript takes (32 kbit/s)
        TreeNodeData *leaf = page->tree().leaves()[0];
        QVERIFY(TestEnv::waitUntil([&] { return !leaf->record().textJson.isEmpty(); }));
        const QList<transcript::TimedSentence> sentences =
            transcript::absoluteSentences(Json::parse(leaf->record().textJson.toStdString()));
        QCOMPARE(sentences.size(), 4);
        QCOMPARE(sentences[2].speaker, std::optional<int>(1));
        // the listed size is the MP3's (frames of MPEG-2 layer III at 16 kHz)
        const ApiReply audio = runTask(api->httpGet(leaf->record().audioUrl));
        QCOMPARE(audio.status, 200);
        QCOMPARE(audio.contentType, QByteArray("audio/mpeg"));
        QCOMPARE(qint64(audio.body.size()), leaf->record().size);
        QCOMPARE(uchar(audio.body[0]), uchar(0xFF));
        QCOMPARE(uchar(audio.body[1]) & 0xF6, 0xF2);
        const double seconds = double(leaf->record().size) / 4000.0;
        QVERIFY2(qAbs(seconds - sentences.last().end / 1000.0) < 1.5,
                 qPrintable(QString("audio %1 s, transcript %2 ms").arg(seconds).arg(sentences.last().end)));
    }

    void emptyAndFailedLists_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("reason");
        QTest::newRow("refused: the service's words") << int(FailMode::Refuse) << "refused";
        QTest::newRow("not JSON") << int(FailMode::PlainText) << QString();
        QTest::newRow("status 500") << int(FailMode::Status500) << QString();
        QTest::newRow("deep nesting") << int(FailMode::DeepNesting) << QString();
    }
    void emptyAndFailedLists()
    {
        // an empty list the service sent is an empty tree; a failure says so in its place, and a retry recovers
        QFETCH(int, mode);
        QFETCH(QString, reason);
        storeFiles({});
        Tovik_FileList *page = openTab();
        QVERIFY(page);
        QVERIFY(page->nodes().isEmpty());
        QCOMPARE(page->treeView()->builtRowCount(), 0);
        QVERIFY(!page->loadFailure()->isVisible());
        standin().failNext("/getdevrecordex", FailMode(mode));
        page->init();
        QVERIFY(TestEnv::waitUntil([&] { return !page->loading(); }));
        QVERIFY(page->nodes().isEmpty());
        QVERIFY(openMessageTexts().isEmpty());
        QVERIFY(page->loadFailure()->isVisible());
        if (!reason.isEmpty())
            QVERIFY(page->loadFailure()->text().endsWith(reason));
        storeFiles({"APP/rec/1.mp3"});
        page->loadFailure()->retryButton()->click();
        QVERIFY(TestEnv::waitUntil([&] { return !page->loading() && !page->nodes().isEmpty(); }));
        QVERIFY(!page->loadFailure()->isVisible());
        QVERIFY(page->treeView()->isVisible());
    }

    void loadMorePages()
    {
        // 230 recordings, ten a day: three pages; the day folders beyond the third start collapsed
        QStringList paths;
        for (int i = 0; i < 230; ++i)
            paths << QStringLiteral("APP/rec/%1.mp3").arg(1000000 + (i / 10) * 86400 + (i % 10) * 60);
        storeFiles(paths);
        Tovik_FileList *page = openTab(600, 600);
        QVERIFY(page);
        QCOMPARE(page->tree().leaves().size(), 100);
        QCOMPARE(page->nodes().size(), 10);
        QCOMPARE(page->nodes()[2]->expanded, true);
        QCOMPARE(page->nodes()[3]->expanded, false);
        // scrolled to the very end: the next page starts after the last leaf
        for (const TreeNodePtr &day : page->nodes())
            day->expanded = true;
        page->treeController()->notifyListeners();
        QScrollBar *bar = page->treeView()->verticalScrollBar();
        bar->setValue(bar->maximum());
        QVERIFY(
            TestEnv::waitUntil([&] { return page->tree().leaves().size() == 200 && !page->treeView()->loading(); }));
        QCOMPARE(standin().requestsTo("/getdevrecordex").last().param("startfile"), paths[99]);
        QCOMPARE(page->nodes().size(), 20);
        QCOMPARE(page->nodes()[10]->expanded, false);
        bar->setValue(bar->maximum());
        QVERIFY(
            TestEnv::waitUntil([&] { return page->tree().leaves().size() == 230 && !page->treeView()->loading(); }));
        // a last day folder without leaves ends the paging
        Json &files = standin().table("files");
        files.push_back(Json::object({{"file", "APP/rec/9000000.wav"}, {"name", "9000000.wav"}, {"size", 1}}));
        bar->setValue(0);
        bar->setValue(bar->maximum());
        QVERIFY(TestEnv::waitUntil([&] { return !page->treeView()->loading(); }));
        QVERIFY(page->nodes().last()->children.isEmpty());
        const int requests = int(standin().requestsTo("/getdevrecordex").size());
        bar->setValue(0);
        bar->setValue(bar->maximum());
        QVERIFY(TestEnv::waitUntil([&] { return !page->treeView()->loading(); }));
        QCOMPARE(int(standin().requestsTo("/getdevrecordex").size()), requests);
        // a reload starts from the first page; ids go on counting
        const int lastId = page->tree().lastTreeId;
        operatorButton(page, "refreshButton")->click();
        QVERIFY(TestEnv::waitUntil([&] { return !page->loading(); }));
        QCOMPARE(page->tree().leaves().size(), 100);
        QCOMPARE(page->nodes()[0]->id, lastId + 1);
    }

    void selectAndDelete_data()
    {
        QTest::addColumn<int>("answer"); // the question's button: 1 Confirm, 0
                                         // Cancel, -1 a tap outside
        QTest::addColumn<bool>("refused");
        QTest::newRow("confirmed") << 1 << false;
        QTest::newRow("refused by the service") << 1 << true;
        QTest::newRow("cancelled") << 0 << false;
        QTest::newRow("tap outside") << -1 << false;
    }
    void selectAndDelete()
    {
        QFETCH(int, answer);
        QFETCH(bool, refused);
        Tovik_FileList *page = openTab();
        QVERIFY(page);
        operatorButton(page, "selectButton")->click();
        QVERIFY(page->selectMode());
        QVERIFY(operatorButton(page, "deleteButton"));
        // check the first two recordings through their boxes
        for (int row : {1, 2}) {
            auto *box = page->treeView()->rowContent(row)->findChild<QCheckBox *>("recordingCheck");
            QVERIFY(box);
            box->click();
        }
        QCOMPARE(page->getcheckedfile(), (QStringList{"860000000000001/rec/1003600-1.mp3", "APP/rec/1005000.mp3"}));
        // leaving and re-entering select mode keeps the marks
        operatorButton(page, "cancelSelectButton")->click();
        QVERIFY(!page->selectMode());
        operatorButton(page, "selectButton")->click();
        QVERIFY(page->treeView()->rowContent(1)->findChild<QCheckBox *>("recordingCheck")->isChecked());
        if (refused)
            standin().failNext("/deleteaudiofiles", FailMode::Refuse);
        standin().clearLog();
        operatorButton(page, "deleteButton")->click();
        QVERIFY(waitDialog());
        QCOMPARE(openMessageTexts(), QStringList{"是否确认删除选中文件"});
        if (answer < 0)
            dismissDialogs();
        else
            answerDialog(answer);
        QTest::qWait(100);
        const auto requests = standin().requestsTo("/deleteaudiofiles");
        if (answer != 1) {
            QVERIFY(requests.isEmpty());
            QVERIFY(page->selectMode());
            return;
        }
        QVERIFY(TestEnv::waitUntil([&] { return !standin().requestsTo("/deleteaudiofiles").isEmpty(); }));
        QCOMPARE(standin().requestsTo("/deleteaudiofiles")[0].json(),
                 Json::parse(R"(["860000000000001/rec/1003600-1.mp3","APP/rec/1005000.mp3"])"));
        if (refused) {
            QTest::qWait(100);
            QCOMPARE(page->tree().leaves().size(), 8);
            QVERIFY(page->selectMode());
            return;
        }
        QVERIFY(TestEnv::waitUntil([&] { return !page->selectMode(); }));
        QCOMPARE(page->tree().leaves().size(), 6);
        QVERIFY(!leafPaths(page).contains("APP/rec/1005000.mp3"));
        QCOMPARE(page->nodes().size(), 3);
    }

    void deletingNothingSendsAnEmptyList()
    {
        Tovik_FileList *page = openTab();
        QVERIFY(page);
        page->setSelectMode(true);
        operatorButton(page, "deleteButton")->click();
        QVERIFY(waitDialog());
        answerDialog(1);
        QVERIFY(TestEnv::waitUntil([&] { return !page->selectMode(); }));
        QCOMPARE(standin().requestsTo("/deleteaudiofiles")[0].json(), Json::array());
        QCOMPARE(page->tree().leaves().size(), 8);
    }

    void transcriptBodies_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("devtype");
        QTest::addColumn<int>("pieces"); // paragraphs in transcriptJson; -1: none
        const QString s1250(1250, QChar(u'言'));
        const auto paragraph = [](const QString &text) {
            Json p = Json::object(
                {{"text", text.toStdString()},
                 {"sentences",
                  Json::array({Json::object({{"text", text.toStdString()}, {"begin_time", 0}, {"end_time", 9000}})})}});
            return QByteArray::fromStdString(Json::array({p}).dump());
        };
        QTest::newRow("1250 characters kept") << paragraph(s1250) << s1250 << "KVD" << 1;
        QTest::newRow("1251 characters split") << paragraph(s1250 + "x") << s1250 + "x"
                                               << "KVD" << 1;
        QTest::newRow("pen entry on an app recording")
            << QByteArray(R"({"srcText":"Hello","transText":"你好"})") << "Hello\n\n译文:你好"
            << "SPOTTING" << -1;
        // JSON that cannot be read as a transcript is never shown as raw text in the row
        QTest::newRow("space before [{") << QByteArray(R"( [{"text":"x"}])") << ""
                                         << "KVD" << -1;
        QTest::newRow("cut-off list") << QByteArray("[{\"text\":\"x") << ""
                                      << "KVD" << -1;
    }
    void transcriptBodies()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, text);
        QFETCH(QString, devtype);
        QFETCH(int, pieces);
        storeFiles({"APP/rec/7.mp3", "APP/rec/7.txt"});
        setStoredFileContent(standin(), "APP/rec/7.txt", body);
        Tovik_FileList *page = openTab();
        QVERIFY(page);
        TreeNodeData *leaf = page->tree().leaves()[0];
        QVERIFY(TestEnv::waitUntil([&] { return !leaf->record().text.isNull(); }));
        QCOMPARE(leaf->record().text, text);
        QCOMPARE(leaf->record().devType, devtype);
        if (pieces < 0) {
            QVERIFY(leaf->record().textJson.isEmpty());
            return;
        }
        const Json list = Json::parse(leaf->record().textJson.toStdString());
        QCOMPARE(int(list.size()), pieces);
        // a split list has its pieces' durations first
        QCOMPARE(list[0].contains("content_duration_in_milliseconds"), text.size() > 1250);
    }

    void tappedRecordingOpensItsPage_data()
    {
        QTest::addColumn<int>("leaf");
        QTest::addColumn<QString>("page");
        QTest::newRow("recording pen") << 0 << "Tovik_KVD_AudioPlayer";
        QTest::newRow("dictionary pen") << 2 << "Tovik_Spotting_study_history";
    }
    void tappedRecordingOpensItsPage()
    {
        QFETCH(int, leaf);
        QFETCH(QString, page);
        Tovik_FileList *tab = openTab();
        QVERIFY(tab);
        TreeNodeData *node = tab->tree().leaves()[leaf];
        QVERIFY(TestEnv::waitUntil([&] { return !node->record().devType.isEmpty() && !node->record().text.isNull(); }));
        const int row = tab->treeController()->indexOfItem(node);
        tab->treeView()->tapRow(row);
        QVERIFY(TestEnv::waitUntil([&] { return nav->depth() == 2; }));
        QCOMPARE(QString::fromLatin1(nav->top()->metaObject()->className()), page);
        if (auto *player = qobject_cast<Tovik_KVD_AudioPlayer *>(nav->top()))
            QCOMPARE(player->node.get(),
                     node); // the leaf itself, shared with the tree
        nav->pop();
        QVERIFY(TestEnv::waitUntil([&] { return nav->depth() == 1; }));
        // a day folder and a leaf without a device type open nothing
        tab->treeView()->tapRow(0);
        QCOMPARE(nav->depth(), 1);
        QVERIFY(!tab->nodes()[0]->expanded);
    }

    void appRecordingWaitsForItsTranscript()
    {
        storeFiles({"APP/rec/7.mp3", "APP/rec/7.txt"});
        standin().failNext("/audiofile/APP/rec/7.txt", FailMode::Stall);
        Tovik_FileList *tab = openTab();
        QVERIFY(tab);
        TreeNodeData *node = tab->tree().leaves()[0];
        QVERIFY(node->record().devType.isEmpty());
        QWidget *row = tab->treeView()->rowContent(1);
        QCOMPARE(row->findChild<QLabel *>("deviceName")->text(), QStringLiteral("#APP"));
        QCOMPARE(row->findChild<QLabel *>("devicePicture")->property("devtype").toString(), QStringLiteral("KVD"));
        tab->treeView()->tapRow(1);
        QTest::qWait(50);
        QCOMPARE(nav->depth(), 1);
    }

    // An "APP" recording whose transcript could not be fetched opens as a recording; its page fetches the
    // transcript again and shows why it failed, with a retry that brings it.
    void appRecordingWhoseTranscriptFailedOpensItsPage()
    {
        storeFiles({"APP/rec/7.mp3", "APP/rec/7.txt"});
        standin().failNext("/audiofile/APP/rec/7.txt", FailMode::Status500, 2);
        Tovik_FileList *tab = openTab();
        QVERIFY(tab);
        QVERIFY(TestEnv::waitUntil([&] { return standin().requestsTo("/audiofile/APP/rec/7.txt").size() == 1; }));
        // a tap opens the page once the failed fetch has come back
        QVERIFY(TestEnv::waitUntil([&] {
            if (nav->depth() == 1)
                tab->treeView()->tapRow(1);
            return nav->depth() == 2;
        }));
        auto *player = qobject_cast<Tovik_KVD_AudioPlayer *>(nav->top());
        QVERIFY(player);
        QVERIFY(TestEnv::waitUntil([&] { return player->transcriptFailure()->isVisible(); }));
        player->transcriptFailure()->retryButton()->click();
        QVERIFY(TestEnv::waitUntil([&] { return !player->node->record().text.isNull(); }));
        QVERIFY(!player->transcriptFailure()->isVisible());
    }

    // A transcript of hours of speech: its row shows its start and keeps no more; the page that opens the recording
    // reads it whole (off the GUI thread, the wait shown meanwhile) and shows its blocks from the first sentence on.
    void longTranscriptIsKeptByThePageNotTheRow()
    {
        storeFiles({"APP/rec/7.mp3", "APP/rec/7.txt", "APP/rec/8.mp3", "APP/rec/8.txt"});
        standin().state["transcriptPadBytes"] = 2 * 1024 * 1024;
        Tovik_FileList *tab = openTab();
        QVERIFY(tab);
        QVERIFY(TestEnv::waitUntil([&] { return tab->transcriptsRead() == 2 && !tab->fetchingTranscripts(); }));
        for (TreeNodeData *node : tab->tree().leaves()) {
            QVERIFY(node->record().text.isNull());
            QVERIFY(node->record().textJson.isEmpty());
            QVERIFY(node->record().textPreview.startsWith(QStringLiteral("This is sentence 1 of a long meeting.")));
            QVERIFY(node->record().textPreview.size() <= 300);
            QCOMPARE(node->record().devType, QStringLiteral("KVD"));
        }
        TreeNodeData *leaf = tab->tree().leaves()[0];
        const int rowIndex = tab->treeController()->indexOfItem(leaf);
        QVERIFY(TestEnv::waitUntil([&] {
            QWidget *row = tab->treeView()->rowContent(rowIndex);
            return row && row->findChild<ChatElideLabel *>("firstLine")->text().startsWith("This is sentence 1");
        }));
        // the rows' transcripts are not fetched again as rows are drawn again
        const QString transcriptPath = "/audiofile/" + leaf->record().serverFile.section('.', 0, 0) + ".txt";
        tab->treeController()->notifyListeners();
        QTest::qWait(100);
        QCOMPARE(standin().requestsTo(transcriptPath).size(), 1);

        tab->treeView()->tapRow(rowIndex);
        QVERIFY(TestEnv::waitUntil([&] { return nav->depth() == 2; }));
        auto *player = qobject_cast<Tovik_KVD_AudioPlayer *>(nav->top());
        QVERIFY(player);
        QVERIFY(TestEnv::waitUntil([&] { return !player->blocks().isEmpty(); }, 30000));
        standin().state.erase("transcriptPadBytes");
        QVERIFY(player->node->record().textJson.size() > 1024 * 1024);
        QCOMPARE(player->blocks().first().sentences.first().text,
                 QStringLiteral("This is sentence 1 of a long meeting. "));
        // every paragraph of 40 sentences, speakers changing every 6: blocks follow the speakers through the list
        qsizetype sentences = 0;
        for (const auto &block : player->blocks())
            sentences += block.sentences.size();
        QCOMPARE(sentences % 40, 0);
        QVERIFY(sentences > 10000);
        QVERIFY(!player->transcriptFailure()->isVisible());
        QCOMPARE(standin().requestsTo(transcriptPath).size(), 2);
    }

    void screenshots()
    {
        AppLocalizations::activate(QStringLiteral("en"));
        Tovik_FileList *page = openTab(1000, 760);
        QVERIFY(page);
        QVERIFY(TestEnv::waitUntil([&] { return page->devices()->cards().size() == 2; }));
        // the second day folder collapsed, the first expanded
        page->nodes()[1]->expanded = false;
        page->treeController()->notifyListeners();
        QVERIFY(TestEnv::waitUntil([&] {
            for (TreeNodeData *leaf : page->tree().leaves().mid(0, 4))
                if (leaf->record().text.isNull())
                    return false;
            return true;
        }));
        const auto shots = Screenshots::saveLightDark(nav.get(), QStringLiteral("recordings_tab"));
        QVERIFY(!shots.light.isNull() && !shots.dark.isNull());
        QVERIFY(shots.light.pixelColor(500, 300) != shots.dark.pixelColor(500, 300));
        AppLocalizations::activate(QStringLiteral("zh"));
    }

    // The tab in select mode, one recording ticked, in both languages: the unticked boxes show their border.
    void selectModeScreenshots_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("en") << QStringLiteral("en");
        QTest::newRow("zh") << QStringLiteral("zh");
    }
    void selectModeScreenshots()
    {
        QFETCH(QString, language);
        AppLocalizations::activate(language);
        Tovik_FileList *page = openTab(1000, 760);
        QVERIFY(page);
        QVERIFY(TestEnv::waitUntil([&] { return page->devices()->cards().size() == 2; }));
        QVERIFY(TestEnv::waitUntil([&] { return !page->tree().leaves().isEmpty(); }));
        page->setSelectMode(true);
        page->tree().leaves().first()->checked = true;
        page->treeController()->notifyListeners();
        QTest::qWait(200);
        const auto shots = Screenshots::saveLightDark(nav.get(), QStringLiteral("recordings_select_") + language);
        QVERIFY(!shots.light.isNull() && !shots.dark.isNull());
        AppLocalizations::activate(QStringLiteral("zh"));
    }

    // The tests below answer the listing with a route of their own, which stays for the tests after them: they come
    // last.
    // A page longer than a slice is filed a slice at a time as the list is scrolled to its end, with no further
    // request until it is all filed; a recording's transcript companion that follows it across a slice's end is filed
    // with it.
    void longPageIsFiledAsScrolled()
    {
        constexpr int kRecordings = 700;
        Json list = Json::array();
        list.push_back(Json::object({{"file", "APP/rec/0999999.wav"}, {"url", "x"}, {"size", 1}}));
        for (int i = 0; i < kRecordings; ++i) {
            const std::string stem = "APP/rec/" + std::to_string(1000000 + i * 60);
            list.push_back(Json::object({{"file", stem + ".mp3"}, {"url", "/nothing/" + stem}, {"size", 4096}}));
            list.push_back(Json::object({{"file", stem + ".txt"}, {"url", "/nothing/t" + stem}, {"size", 10}}));
        }
        const std::string lastPath = list.back()["file"].get<std::string>();
        standin().route("GET", "/getdevrecordex", [list](const HttpRequest &req, Responder r) {
            Json body = Json::object();
            body["list"] = req.param(QStringLiteral("startfile")).isEmpty() ? list : Json::array();
            Standin::sendOk(r, body);
        });
        Tovik_FileList *page = openTab(600, 600);
        QVERIFY(page);
        const int first = int(page->tree().leaves().size());
        QVERIFY2(first > 0 && first < kRecordings, qPrintable(QString::number(first)));
        QScrollBar *bar = page->treeView()->verticalScrollBar();
        int shown = first;
        while (shown < kRecordings) {
            for (TreeNodeData *leaf : page->tree().leaves())
                QVERIFY2(!leaf->record().textUrl.isEmpty(), qPrintable(leaf->record().serverFile));
            QCOMPARE(int(standin().requestsTo("/getdevrecordex").size()), 1);
            bar->setValue(bar->maximum());
            QVERIFY(TestEnv::waitUntil(
                [&] { return int(page->tree().leaves().size()) > shown && !page->treeView()->loading(); }));
            shown = int(page->tree().leaves().size());
        }
        QCOMPARE(shown, kRecordings);
        // all filed: the next scroll to the end asks for the page after the last recording
        bar->setValue(0);
        bar->setValue(bar->maximum());
        QVERIFY(TestEnv::waitUntil([&] { return standin().requestsTo("/getdevrecordex").size() == 2; }));
        QCOMPARE(standin().requestsTo("/getdevrecordex").last().param("startfile"),
                 QString::fromStdString(lastPath).replace(QLatin1String(".txt"), QLatin1String(".mp3")));
    }

    // A path as the service wrote it goes back to it byte for byte: in the next page's start and in a delete.
    void pathSentBackIsByteIdentical()
    {
        // as JSON escapes: é, a quote, a backslash, a character past U+FFFF, a line separator, a control character
        const QByteArray path = "APP/rec/1000000-\\u00e9\\\"\\\\\\ud83c\\udf99\\u2028\\u0001 x.mp3";
        const QByteArray reply =
            "{\"code\":0,\"list\":[{\"file\":\"" + path + "\",\"url\":\"/nothing\",\"size\":4096}]}";
        standin().route("GET", "/getdevrecordex", [reply](const HttpRequest &req, Responder r) {
            r->send(200, "application/json",
                    req.param(QStringLiteral("startfile")).isEmpty() ? reply : QByteArray("{\"code\":0,\"list\":[]}"));
        });
        const Json expected = Json::parse("[\"" + path.toStdString() + "\"]");
        Tovik_FileList *page = openTab(600, 300);
        QVERIFY(page);
        QCOMPARE(page->tree().leaves().size(), 1);
        QScrollBar *bar = page->treeView()->verticalScrollBar();
        bar->setValue(bar->maximum());
        page->getlastdata(); // the list is shorter than the view: asked for as the scroll would
        QVERIFY(TestEnv::waitUntil([&] { return standin().requestsTo("/getdevrecordex").size() == 2; }));
        QCOMPARE(standin().requestsTo("/getdevrecordex").last().param("startfile").toUtf8(),
                 QByteArray::fromStdString(expected[0].get<std::string>()));
        page->setSelectMode(true);
        page->tree().leaves()[0]->checked = true;
        operatorButton(page, "deleteButton")->click();
        QVERIFY(waitDialog());
        answerDialog(1);
        QVERIFY(TestEnv::waitUntil([&] { return !standin().requestsTo("/deleteaudiofiles").isEmpty(); }));
        QCOMPARE(standin().requestsTo("/deleteaudiofiles")[0].body, QByteArray::fromStdString(expected.dump()));
    }
};

QTEST_MAIN(TestRecordingsTab)
#include "tst_recordings_tab.moc"
