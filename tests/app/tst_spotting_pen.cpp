// The dictionary pen's page against the stand-in: one tab page at a time (a fresh one per change of tab), the
// location tab's map page on the service's origin with the token kept off the console, deleting the pen from the
// settings tab, and the study history: the first page of 100 files, fetching more, row texts, deletion of one record
// and of the checked ones (also none), and a record opening the study record with flows. Screenshots of the tabs.
#include "app/qx_chat_widgets.h"
#include "app/qx_playaudio.h"
#include "app/qx_server_files.h"
#include "app/qx_spotting_pen.h"
#include "app/qx_spotting_pen_chat.h"
#include "app/qx_spotting_pen_location.h"
#include "client/qx_api.h"
#include "common/qx_app_bar.h"
#include "common/qx_toast.h"
#include "common/qx_webbrowser.h"
#include "qx_widget/qx_treeview.h"
#include "shell/app_localizations.h"
#include "shell/navigator.h"
#include "state/root_state.h"
#include "support/colour_contrast.h"
#include "support/page_fixtures.h"
#include "support/screenshots.h"
#include "support/standin_fixture.h"
#include "support/test_env.h"
#include "support/ui_helpers.h"
#include "support/web_test_main.h"

#include <QAbstractButton>
#include <QMenu>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

namespace {
const QString kPen = QStringLiteral("860000000000002");

// Every console line of the test, to look for secrets.
QStringList &consoleLines()
{
    static QStringList lines;
    return lines;
}
QtMessageHandler previousHandler = nullptr;
void keepConsole(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    consoleLines() << message;
    if (previousHandler)
        previousHandler(type, context, message);
}

QAbstractButton *tabButton(Tovik_Spotting_Pen *pen, int index)
{
    const auto buttons = pen->findChildren<QToolButton *>(QStringLiteral("penTab"));
    return index < buttons.size() ? buttons[index] : nullptr;
}
} // namespace

class TestSpottingPen : public QObject, public SignedInPages
{
    Q_OBJECT
    std::optional<QVariant> result;
    int pensOpened = 0;

public slots:
    // The system browser while a test runs: addresses handed to it go nowhere.
    void ignoreUrl(const QUrl &) {}

private:
    // Pushes the pen page on a navigator of its own; the result it closes with lands in `result` (a page of an
    // earlier case, closed with its navigator, may tell its end only now: that lands nowhere).
    Tovik_Spotting_Pen *openPen(const QString &devid = kPen, const QString &name = QStringLiteral("词典笔"))
    {
        showNavigator(1000, 720);
        auto *pen = new Tovik_Spotting_Pen(api.get(), devid, name);
        result.reset();
        const int opened = ++pensOpened;
        QCoro::connect(nav->push(pen), this, [this, opened](QVariant r) {
            if (opened == pensOpened)
                result = r;
        });
        return pen;
    }
    Tovik_ServerFile *openHistory(Tovik_Spotting_Pen *pen)
    {
        tabButton(pen, 1)->click();
        auto *history = qobject_cast<Tovik_ServerFile *>(pen->tabPage());
        if (history && history->loading()) {
            QSignalSpy loaded(history, &Tovik_ServerFile::loaded);
            loaded.wait(10000);
        }
        return history;
    }

private slots:
    void initTestCase()
    {
        TestEnv::init();
        previousHandler = qInstallMessageHandler(keepConsole);
        startStandin();
    }
    void init()
    {
        AppLocalizations::activate(QStringLiteral("zh"));
        signIn();
    }
    void cleanup()
    {
        dismissDialogs();
        closePages();
    }

    void oneTabPageAtATime()
    {
        Tovik_Spotting_Pen *pen = openPen(kPen, QStringLiteral("Pen A"));
        QCOMPARE(pen->tabIndex(), 0);
        QCOMPARE(pen->tabPage()->metaObject()->className(), "Tovik_Spotting_pen_Localtion");
        const struct
        {
            int index;
            const char *page;
            QString title; // null: no app bar
        } tabs[] = {{1, "Tovik_ServerFile", QStringLiteral("学习历史")},
                    {2, "Tovik_Spotting_pen_Chat", QStringLiteral("Pen A-聊天")},
                    {3, "Tovik_Spotting_pen_Setup", QString()},
                    {0, "Tovik_Spotting_pen_Localtion", QStringLiteral("Pen A-定位和轨迹")}};
        for (const auto &tab : tabs) {
            tabButton(pen, tab.index)->click();
            QCOMPARE(pen->tabIndex(), tab.index);
            QCOMPARE(pen->tabPage()->metaObject()->className(), tab.page);
            QVERIFY(pen->tabPage()->isVisible());
            const auto bars = pen->findChildren<QX_AppBar *>();
            QCOMPARE(bars.size(), tab.title.isNull() ? 0 : 1); // one tab page at a time
            if (!tab.title.isNull())
                QCOMPARE(bars[0]->title(), tab.title);
        }

        // tapping the shown tab keeps its page (no reload); another tab, and back, makes a new one that loads again
        tabButton(pen, 2)->click();
        QPointer<QWidget> chat = pen->tabPage();
        QVERIFY(TestEnv::waitUntil([&] { return standin().requestsTo("/getmicrochat").size() == 2; }));
        tabButton(pen, 2)->click();
        QCOMPARE(pen->tabPage(), chat.data());
        QTest::qWait(100);
        QCOMPARE(standin().requestsTo("/getmicrochat").size(), 2);
        tabButton(pen, 3)->click();
        tabButton(pen, 2)->click();
        QVERIFY(pen->tabPage() != chat.data());
        QVERIFY(TestEnv::waitUntil([&] { return standin().requestsTo("/getmicrochat").size() == 3; }));
        QCOMPARE(standin().requestsTo("/getmicrochat").last().param("last"), QStringLiteral("false"));

        // a tab's back arrow closes the pen page without a result
        QToolButton *back = pen->findChild<QX_AppBar *>()->backButton();
        QVERIFY(back && back->isVisible());
        back->click();
        QVERIFY(TestEnv::waitUntil([&] { return nav->depth() == 1 && result.has_value(); }));
        QVERIFY(!result->isValid());
    }

    void locationPageStaysOnTheServiceAndKeepsTheToken()
    {
        consoleLines().clear();
        Tovik_Spotting_Pen *pen = openPen();
        auto *location = qobject_cast<Tovik_Spotting_pen_Localtion *>(pen->tabPage());
        QVERIFY(location);
        QCOMPARE(location->appBar()->title(), QStringLiteral("词典笔-定位和轨迹"));
        const QUrl url(location->web()->url);
        QCOMPARE(url.scheme(), fx->scheme());
        QCOMPARE(url.authority(), fx->host());
        QCOMPARE(url.path(), QStringLiteral("/map.html"));
        QCOMPARE(QUrlQuery(url).queryItemValue("access_token"), api->accessToken);
        QCOMPARE(QUrlQuery(url).queryItemValue("devid"), kPen);
        QCOMPARE(location->web()->allowedOrigin(), QUrl(fx->scheme() + "://" + fx->host()));
        // another origin is refused (and handed to the system browser), the service's own is not
        QDesktopServices::setUrlHandler("https", this, "ignoreUrl");
        QVERIFY(!location->web()->acceptNavigation(QUrl("https://maps.example.org/map.html")));
        QDesktopServices::unsetUrlHandler("https");
        QVERIFY(location->web()->acceptNavigation(QUrl(fx->scheme() + "://" + fx->host() + "/other.html")));
        if (QX_Web::available()) {
            // the map page loads over the stand-in's TLS (the application's own authority is trusted)
            QVERIFY(TestEnv::waitUntil([&] { return !standin().requestsTo("/map.html").isEmpty(); }, 60000));
            QCOMPARE(standin().requestsTo("/map.html").last().param("access_token"), api->accessToken);
            QVERIFY(TestEnv::waitUntil([&] { return !location->web()->loading(); }, 60000));
            QVERIFY(TestEnv::waitUntil(
                [&] { return location->web()->view()->property("title").toString() == QStringLiteral("map"); }, 30000));
        }
        // the token reaches no console line
        for (const QString &line : consoleLines())
            QVERIFY2(!line.contains(api->accessToken), qPrintable(line));
    }
    void deleteFromSettings_data()
    {
        QTest::addColumn<int>("answer"); // -1: tap outside
        QTest::addColumn<bool>("refuse");
        QTest::addColumn<bool>("closes");
        QTest::newRow("confirmed") << 1 << false << true;
        QTest::newRow("refused by the service") << 1 << true << false;
        QTest::newRow("cancelled") << 0 << false << false;
        QTest::newRow("tap outside") << -1 << false << false;
    }
    void deleteFromSettings()
    {
        QFETCH(int, answer);
        QFETCH(bool, refuse);
        QFETCH(bool, closes);
        Tovik_Spotting_Pen *pen = openPen();
        tabButton(pen, 3)->click();
        auto *setup = qobject_cast<Tovik_Spotting_pen_Setup *>(pen->tabPage());
        QVERIFY(setup);
        QCOMPARE(setup->findChild<QLabel *>("penName")->text(), QStringLiteral("词典笔"));
        QCOMPARE(setup->findChild<QWidget *>("versionRow")->findChild<QLabel *>("rowTrailing")->text(),
                 QStringLiteral("1.0.0"));
        if (refuse)
            standin().failNext("/deldevice", FailMode::Refuse);
        setup->findChild<QPushButton *>("deleteDeviceRow")->click();
        QVERIFY(waitDialog());
        QCOMPARE(openMessageTexts(), QStringList{QStringLiteral("确认删除设备-词典笔")});
        if (answer < 0)
            topDialog()->dismiss();
        else
            answerDialog(answer);
        if (closes) {
            QVERIFY(TestEnv::waitUntil([&] { return result.has_value(); }));
            QCOMPARE(result->toBool(), true);
            QCOMPARE(standin().requestsTo("/deldevice").last().param("devid"), kPen);
            QVERIFY(openToastTexts().contains(QStringLiteral("删除设备成功")));
        } else if (refuse) {
            QVERIFY(TestEnv::waitUntil(
                [&] { return openMessageTexts() == QStringList{QStringLiteral("删除设备失败:refused")}; }));
            QVERIFY(!result);
            QCOMPARE(pen->tabIndex(), 3);
        } else {
            QTest::qWait(200);
            QVERIFY(standin().requestsTo("/deldevice").isEmpty());
            QVERIFY(!result);
        }
    }

    void historyLoadsByPages()
    {
        const TestEnv::ScopedTimeZone zone("Asia/Shanghai");
        Tovik_Spotting_Pen *pen = openPen();
        Tovik_ServerFile *history = openHistory(pen);
        QVERIFY(history && !history->loading());
        const LoggedRequest first = standin().requestsTo("/getdevrecordex").last();
        QCOMPARE(first.param("devid"), kPen);
        QCOMPARE(first.param("startfile"), QString());
        QCOMPARE(first.param("filecount"), QStringLiteral("100"));
        // a first page of exactly 100 files shows the button
        QCOMPARE(api->fileList.size(), 100);
        QVERIFY(history->hasMore());
        QVERIFY(history->moreButton()->isVisible());
        QCOMPARE(history->moreButton()->text(), QStringLiteral("拉取更多数据"));
        StudyTree &tree = history->tree();
        QCOMPARE(tree.pen->title, QStringLiteral("词典笔"));
        const int firstRecords = int(tree.records().size());
        QVERIFY(firstRecords > 70);
        // the rows fetch their texts: the scanned text with its translation beneath
        QVERIFY(TestEnv::waitUntil([&] {
            TreeNodeData *r = tree.records().first();
            return r->record().text.startsWith(QStringLiteral("译文："));
        }));
        QCOMPARE(tree.records().first()->title, QStringLiteral("Knowledge is power."));

        // a further page starts after the last record; fewer than 100 files hide the button
        const QString last = tree.lastRecord()->record().serverFile;
        QSignalSpy loaded(history, &Tovik_ServerFile::loaded);
        history->moreButton()->click();
        QVERIFY(loaded.wait(10000));
        QCOMPARE(standin().requestsTo("/getdevrecordex").last().param("startfile"), last);
        QCOMPARE(int(tree.records().size()), 130);
        QVERIFY(!history->hasMore());
        QVERIFY(!history->moreButton()->isVisible());
        // the last day's folder was opened for the new last record
        QVERIFY(tree.getlastnode()->parent->expanded);

        // a first page of 99 files shows no button: the pen keeps 97 study files, beside its 2 recordings
        Json &study = standin().table("penstudy");
        study.erase(study.begin() + 97, study.end());
        history->findChild<QPushButton *>("refreshButton")->click();
        QVERIFY(loaded.wait(10000));
        QCOMPARE(api->fileList.size(), 99);
        QVERIFY(tree.records().size() > 70);
        QVERIFY(!history->hasMore());
        QVERIFY(!history->moreButton()->isVisible());
    }

    // A page far longer than a slice (a service that sends more than the 100 files asked for): the tree files it a
    // slice at a time, the next slice as the list is scrolled to its end or the button pressed, with no request, and
    // ends as the whole page filed at once would: the same day folders (a day goes on across a slice's end), each
    // record once in the service's order. Only then does the button ask for a further page.
    void longPageFiledBySlices()
    {
        const TestEnv::ScopedTimeZone zone("Asia/Shanghai");
        // 1050 study records five minutes apart (some four days), all different
        const int manyRows = standin().manyRowsCount;
        standin().manyRowsCount = 1050;
        standin().failNext(QStringLiteral("/getdevrecordex"), FailMode::DistinctRows);
        Tovik_ServerFile *history = openHistory(openPen());
        QVERIFY(history && !history->loading());
        QCOMPARE(api->fileList.size(), 1050);
        StudyTree &tree = history->tree();
        QVERIFY2(tree.records().size() <= 500, qPrintable(QString::number(tree.records().size())));
        QVERIFY(history->pendingEntries() > 0);
        QVERIFY(history->moreButton()->isVisible());
        standin().clearLog();
        // scrolled to its end: the next slice
        QSignalSpy loaded(history, &Tovik_ServerFile::loaded);
        const qsizetype firstSlice = tree.records().size();
        QScrollBar *bar = history->treeView()->verticalScrollBar();
        bar->setValue(bar->maximum());
        QVERIFY(loaded.wait(10000));
        QVERIFY(tree.records().size() > firstSlice);
        // the button files the rest
        while (history->pendingEntries() > 0) {
            history->moreButton()->click();
            QVERIFY(loaded.wait(10000));
        }
        QVERIFY(standin().requestsTo("/getdevrecordex").isEmpty());
        QCOMPARE(tree.records().size(), 1050);

        StudyTree whole;
        whole.reset(tree.pen->title);
        whole.adddevappfile(kPen, api->fileList);
        QCOMPARE(tree.pen->children.size(), whole.pen->children.size());
        QVERIFY(tree.pen->children.size() >= 4);
        QSet<int> ids;
        for (qsizetype d = 0; d < whole.pen->children.size(); ++d) {
            const TreeNodeData *day = tree.pen->children[d].get();
            const TreeNodeData *expected = whole.pen->children[d].get();
            QCOMPARE(day->title, expected->title);
            QCOMPARE(day->expanded, expected->expanded);
            QCOMPARE(day->children.size(), expected->children.size());
            ids.insert(day->id);
            for (qsizetype r = 0; r < expected->children.size(); ++r) {
                const RecordFields &got = std::as_const(*day->children[r]).record();
                const RecordFields &want = std::as_const(*expected->children[r]).record();
                QCOMPARE(got.serverFile, want.serverFile);
                QCOMPARE(got.textUrl, want.textUrl);
                QCOMPARE(got.audioUrl, want.audioUrl);
                QCOMPARE(day->children[r]->parent, day);
                ids.insert(day->children[r]->id);
            }
        }
        QCOMPARE(ids.size(), 1050 + tree.pen->children.size());

        // the page is filed: the button asks for a further page after its last record
        QVERIFY(history->hasMore());
        const QString last = tree.lastRecord()->record().serverFile;
        history->moreButton()->click();
        QVERIFY(loaded.wait(10000));
        QCOMPARE(standin().requestsTo("/getdevrecordex").size(), 1);
        QCOMPARE(standin().requestsTo("/getdevrecordex").last().param("startfile"), last);
        standin().manyRowsCount = manyRows;
    }

    // Study files far past any reply bound (a hostile service): each row reads its texts from the file's head and
    // stops the download there, so the rows show them at once and the page keeps no more than the heads.
    void hugeStudyFilesGiveTitlesFromTheirHeads()
    {
        standin().state["penStudyPadBytes"] = qint64(100) * 1024 * 1024;
        Tovik_ServerFile *history = openHistory(openPen());
        QVERIFY(history);
        StudyTree &tree = history->tree();
        QVERIFY(TestEnv::waitUntil([&] {
            TreeNodeData *r = tree.records().first();
            return r->record().text.startsWith(QStringLiteral("译文："));
        }));
        QCOMPARE(tree.records().first()->title, QStringLiteral("Knowledge is power."));
        standin().state.erase("penStudyPadBytes");
    }

    // A record's translation line is small grey type that reads on the page's ground in both looks: no green.
    void translationLineIsGreyInBothLooks_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void translationLineIsGreyInBothLooks()
    {
        QFETCH(bool, dark);
        Screenshots::setTheme(dark);
        const auto restore = qScopeGuard([] { Screenshots::setTheme(false); });
        Tovik_ServerFile *history = openHistory(openPen());
        QVERIFY(history);
        ChatElideLabel *line = nullptr;
        QVERIFY(TestEnv::waitUntil([&] {
            line = history->findChild<ChatElideLabel *>(QStringLiteral("rowTranslation"));
            return line && line->isVisible() && line->text().startsWith(QStringLiteral("译文"));
        }));
        const QImage shot = history->grab(QRect(line->mapTo(history, QPoint(0, 0)), line->size())).toImage();
        const QColor ground = qx_theme::theme().backgroundColor;
        const QColor core = strongestPixel(shot, ground);
        QVERIFY2(contrast(core, ground) >= 4.5, qPrintable(core.name()));
        QVERIFY2(core.hsvSaturation() < 40, qPrintable(core.name()));
    }

    void deleteRecords()
    {
        Tovik_Spotting_Pen *pen = openPen();
        Tovik_ServerFile *history = openHistory(pen);
        QVERIFY(history);
        StudyTree &tree = history->tree();

        // nothing checked: the empty list still goes out, and the tab leaves selection mode
        history->findChild<QPushButton *>("selectButton")->click();
        QVERIFY(history->selectMode());
        history->findChild<QPushButton *>("deleteButton")->click();
        QVERIFY(waitDialog());
        QCOMPARE(openMessageTexts(), QStringList{QStringLiteral("是否确认删除选中文件")});
        answerDialog(1);
        QVERIFY(TestEnv::waitUntil([&] { return !history->selectMode(); }));
        QCOMPARE(standin().requestsTo("/deleteaudiofiles").size(), 1);
        QCOMPARE(standin().requestsTo("/deleteaudiofiles").last().body, QByteArray("[]"));

        // two checked records go in one request and leave the tree
        const int before = int(tree.records().size());
        tree.records()[1]->checked = true;
        tree.records()[3]->checked = true;
        const QStringList paths{tree.records()[1]->record().serverFile, tree.records()[3]->record().serverFile};
        history->setSelectMode(true);
        history->findChild<QPushButton *>("deleteButton")->click();
        QVERIFY(waitDialog());
        answerDialog(1);
        QVERIFY(TestEnv::waitUntil([&] { return int(tree.records().size()) == before - 2; }));
        QCOMPARE(standin().requestsTo("/deleteaudiofiles").last().json(),
                 Json::array({toStd(paths[0]), toStd(paths[1])}));

        // one record from its row menu; a tap outside the question deletes nothing
        TreeNodeData *leaf = tree.records()[0];
        TreeNodePtr shared = leaf->parent->children[0];
        QCOMPARE(shared.get(), leaf);
        QMenu *menu = nullptr;
        {
            QWidget *button = leaf->trailing.first()(leaf);
            menu = qobject_cast<QToolButton *>(button)->menu();
            QVERIFY(menu);
            QCOMPARE(menu->actions().first()->text(), QStringLiteral("删除内容"));
            menu->actions().first()->trigger();
            QVERIFY(waitDialog());
            QCOMPARE(openMessageTexts(), QStringList{QStringLiteral("是否确认删除内容")});
            topDialog()->dismiss();
            QTest::qWait(100);
            QCOMPARE(standin().requestsTo("/deleteaudiofiles").size(), 2);
            menu->actions().first()->trigger();
            QVERIFY(waitDialog());
            answerDialog(1);
            QVERIFY(TestEnv::waitUntil([&] { return standin().requestsTo("/deleteaudiofiles").size() == 3; }));
            QVERIFY(TestEnv::waitUntil([&] { return !shared->parent->children.contains(shared); }));
            delete button;
        }
        QCOMPARE(standin().requestsTo("/deleteaudiofiles").last().json(),
                 Json::array({toStd(shared->record().serverFile)}));
        // the service no longer lists them
        history->findChild<QPushButton *>("refreshButton")->click();
        QSignalSpy loaded(history, &Tovik_ServerFile::loaded);
        QVERIFY(loaded.wait(10000));
        for (TreeNodeData *r : tree.records())
            QVERIFY2(!paths.contains(r->record().serverFile) && r->record().serverFile != shared->record().serverFile,
                     qPrintable(r->record().serverFile));

        // a failed deletion changes nothing and keeps selection mode
        tree.records()[0]->checked = true;
        history->setSelectMode(true);
        standin().failNext("/deleteaudiofiles", FailMode::Refuse);
        const int count = int(tree.records().size());
        history->findChild<QPushButton *>("deleteButton")->click();
        QVERIFY(waitDialog());
        answerDialog(1);
        QVERIFY(TestEnv::waitUntil([&] { return standin().requestsTo("/deleteaudiofiles").size() == 4; }));
        QTest::qWait(100);
        QCOMPARE(int(tree.records().size()), count);
        QVERIFY(history->selectMode());
    }

    // Two presses of "拉取更多数据" before the page arrives fetch it once and file it once.
    void doubleLoadMoreFetchesOnce()
    {
        Tovik_ServerFile *history = openHistory(openPen());
        QVERIFY(history && history->hasMore());
        standin().clearLog();
        QSignalSpy loaded(history, &Tovik_ServerFile::loaded);
        history->moreButton()->click();
        history->moreButton()->click();
        QVERIFY(loaded.wait(10000));
        QTest::qWait(200);
        QCOMPARE(standin().requestsTo("/getdevrecordex").size(), 1);
        QCOMPARE(loaded.size(), 1);
        QStringList paths;
        for (TreeNodeData *r : history->tree().records())
            paths << r->record().serverFile;
        QCOMPARE(paths.size(), 130);
        paths.removeDuplicates();
        QCOMPARE(paths.size(), 130);
    }

    // Refresh while a deletion is out: the day folders are made anew, and the answer finds the record in the new
    // tree by its path (the old folder is gone). Runs after deleteRecords: the deletions it holds delete nothing.
    void deleteWhileRefreshing()
    {
        Tovik_ServerFile *history = openHistory(openPen());
        QVERIFY(history);
        StudyTree &tree = history->tree();
        auto held = std::make_shared<QList<Responder>>();
        standin().route("POST", QStringLiteral("/deleteaudiofiles"),
                        [held](const HttpRequest &, Responder r) { *held << r; });
        TreeNodeData *leaf = tree.records()[0];
        const QString path = leaf->record().serverFile;
        const auto listed = [&] {
            for (TreeNodeData *r : tree.records())
                if (r->record().serverFile == path)
                    return true;
            return false;
        };
        {
            QWidget *button = leaf->trailing.first()(leaf);
            qobject_cast<QToolButton *>(button)->menu()->actions().first()->trigger();
            QVERIFY(waitDialog());
            answerDialog(1);
            delete button;
        }
        QVERIFY(TestEnv::waitUntil([&] { return !held->isEmpty(); }));
        QSignalSpy loaded(history, &Tovik_ServerFile::loaded);
        history->findChild<QPushButton *>("refreshButton")->click();
        QVERIFY(loaded.wait(10000));
        QVERIFY(listed()); // the service has not deleted it yet
        Standin::sendOk(held->takeFirst());
        QVERIFY(TestEnv::waitUntil([&] { return !listed(); }));
        QVERIFY(tree.records().size() > 70);
    }

    // A Refresh during the pause after a further page is filed (before the list scrolls to its new last record):
    // the refresh frees the old tree, and the scroll finds the record by its id, reading nothing of the old one
    // (valgrind or ASan see a read of freed memory otherwise).
    void refreshRightAfterAFurtherPage()
    {
        Tovik_ServerFile *history = openHistory(openPen());
        QVERIFY(history && history->hasMore());
        QSignalSpy loaded(history, &Tovik_ServerFile::loaded);
        bool refreshed = false;
        const QMetaObject::Connection once = connect(history, &Tovik_ServerFile::loaded, history, [&] {
            if (refreshed)
                return;
            refreshed = true;
            QTimer::singleShot(0, history, [history] { history->findChild<QPushButton *>("refreshButton")->click(); });
        });
        history->moreButton()->click();
        QVERIFY(TestEnv::waitUntil([&] { return loaded.size() >= 2; }));
        disconnect(once);
        QTest::qWait(100);
        QVERIFY(history->tree().records().size() > 70);
        QVERIFY(history->hasMore()); // the first page again
    }

    // The pages are made into nodes on a worker thread: further pages and refreshes pressed at random moments, also
    // while a page is being made, leave a tree of the first page or of both pages, each record once, ids unique.
    void furtherPagesAndRefreshesAtRandomMoments()
    {
        Tovik_ServerFile *history = openHistory(openPen());
        QVERIFY(history && history->hasMore());
        const qsizetype firstRecords = history->tree().records().size();
        QSignalSpy loaded(history, &Tovik_ServerFile::loaded);
        history->moreButton()->click();
        QVERIFY(loaded.wait(10000));
        const qsizetype allRecords = history->tree().records().size();
        QVERIFY(allRecords > firstRecords);
        QRandomGenerator rng(11);
        for (int round = 0; round < 15; ++round) {
            const int presses = 1 + rng.bounded(4);
            for (int i = 0; i < presses; ++i) {
                if (rng.bounded(3))
                    history->moreButton()->click();
                else
                    history->findChild<QPushButton *>("refreshButton")->click();
                QTest::qWait(rng.bounded(20));
            }
            QVERIFY(TestEnv::waitUntil([&] { return !history->loading(); }));
            QTest::qWait(150);
            QStringList paths;
            QSet<int> ids;
            for (TreeNodeData *r : history->tree().records()) {
                paths << r->record().serverFile;
                ids.insert(r->id);
            }
            QVERIFY2(paths.size() == firstRecords || paths.size() == allRecords,
                     qPrintable(QString::number(paths.size())));
            QCOMPARE(ids.size(), paths.size());
            paths.removeDuplicates();
            QCOMPARE(paths.size(), ids.size());
        }
    }

    void recordOpensWithFlows()
    {
        Tovik_Spotting_Pen *pen = openPen();
        Tovik_ServerFile *history = openHistory(pen);
        QVERIFY(history);
        // folders open nothing
        history->onTap(history->tree().pen->children[0].get());
        QTest::qWait(50);
        QCOMPARE(nav->depth(), 2);
        TreeNodeData *record = history->tree().records()[2];
        history->onTap(record);
        QVERIFY(TestEnv::waitUntil([&] { return nav->depth() == 3; }));
        auto *page = qobject_cast<Tovik_AudioPlayer *>(nav->top());
        QVERIFY(page);
        QCOMPARE(page->devtype, QStringLiteral("SPOTTING"));
        QCOMPARE(history->openedPage(), page);
        QVERIFY(TestEnv::waitUntil([&] { return !standin().requestsTo("/getdevflow").isEmpty(); }));
        QCOMPARE(standin().requestsTo("/getdevflow").last().param("devtype"), QStringLiteral("SPOTTING"));
        nav->pop();
        QCOMPARE(nav->depth(), 2);
    }

    void screenshots()
    {
        const TestEnv::ScopedTimeZone zone("Asia/Shanghai");
        for (int index : {0, 1, 2, 3}) {
            const QString name = QStringLiteral("spotting_pen_tab%1").arg(index);
            const auto shots = Screenshots::saveLightDark(
                name,
                [&, index]() {
                    Tovik_Spotting_Pen *pen = openPen();
                    tabButton(pen, index)->click();
                    return std::unique_ptr<QWidget>(nav.release());
                },
                [index](QWidget *w) {
                    auto *pen = w->findChild<Tovik_Spotting_Pen *>();
                    if (index == 0 && QX_Web::available()) {
                        auto *location = qobject_cast<Tovik_Spotting_pen_Localtion *>(pen->tabPage());
                        TestEnv::waitUntil([&] { return location->web()->view() && !location->web()->loading(); },
                                           60000);
                        QTest::qWait(1500);
                    } else if (index == 1) {
                        auto *history = qobject_cast<Tovik_ServerFile *>(pen->tabPage());
                        TestEnv::waitUntil([&] {
                            return !history->loading() &&
                                   history->tree().records().first()->record().text.startsWith("译文");
                        });
                    } else if (index == 2) {
                        auto *chat = qobject_cast<Tovik_Spotting_pen_Chat *>(pen->tabPage());
                        TestEnv::waitUntil([&] { return !chat->loading() && !chat->messages().empty(); });
                        QTest::qWait(600);
                    }
                    QTest::qWait(200);
                });
            QVERIFY(!shots.light.isNull() && !shots.dark.isNull());
        }
    }
};

LUMORA_WEB_TEST_MAIN(TestSpottingPen)
#include "tst_spotting_pen.moc"
