// The recording-pen page against the stand-in: the transcript in step with the played position (highlight, follow
// scrolling, taps that seek), a seeded recording played for real, transcription answers, the title edit, leaving
// while a summary streams, the flow picker in its bottom sheet, and pictures of the page mid-playback.
#include "app/qx_kvd_audio.h"
#include "app/qx_kvd_summary.h"
#include "app/qx_select_flow.h"
#include "app/recording_tree.h"
#include "client/qx_api.h"
#include "client/qx_network_cache.h"
#include "common/qx_app_bar.h"
#include "common/qx_icon_button.h"
#include "common/qx_lazy_area.h"
#include "common/qx_load_failure.h"
#include "common/qx_other.h"
#include "common/qx_toast.h"
#include "qx_widget/qx_audio_engine.h"
#include "qx_widget/qx_player_widget.h"
#include "shell/app_localizations.h"
#include "shell/navigator.h"
#include "state/root_state.h"
#include "support/console_capture.h"
#include "support/listening.h"
#include "support/page_fixtures.h"
#include "support/screenshots.h"
#include "support/standin_fixture.h"
#include "support/test_env.h"
#include "support/ui_helpers.h"

#include <QElapsedTimer>
#include <QMenu>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QTabBar>
#include <QToolButton>
#include <QtTest>

using namespace transcript;

namespace {
QStringList toastTexts()
{
    QStringList out;
    for (QX_Toast *t : QX_Toast::openToasts())
        out << t->text();
    return out;
}

Json sentenceJson(const QString &text, qint64 begin, qint64 end, int spk)
{
    return Json::object({{"text", text.toStdString()}, {"begin_time", begin}, {"end_time", end}, {"spk", spk}});
}

// A transcript of `count` sentences of two seconds each, the speaker changing every five sentences, in paragraphs of
// `perParagraph` sentences. `ragged`: every third block of much wider letters, so that heights estimated from the
// number of characters fall short.
QString longTranscript(int count, int perParagraph = 20, bool ragged = false)
{
    Json list = Json::array();
    Json sentences = Json::array();
    QString text;
    for (int i = 0; i < count; ++i) {
        QString s = QStringLiteral("Sentence number %1 of the meeting notes. ").arg(i);
        if (ragged && (i / 5) % 3 == 1)
            s = QStringLiteral("WIDE MEMO %1 WWW MMM WWW MMM WWW MMM WWW. ").arg(i);
        const qint64 begin = (i % perParagraph) * 2000;
        sentences.push_back(sentenceJson(s, begin, begin + 2000, (i / 5) % 3));
        text += s;
        if (i % perParagraph == perParagraph - 1 || i == count - 1) {
            list.push_back(Json::object({{"text", text.toStdString()}, {"sentences", sentences}}));
            sentences = Json::array();
            text.clear();
        }
    }
    return QString::fromStdString(list.dump());
}

// Horizontal bands of `band` px of a widget's picture with no ink in the text column (from x = 40 on): a band where
// text should stand and none was drawn.
int blankBands(QWidget *widget, int band)
{
    const QImage image = widget->grab().toImage();
    const QColor background = image.pixelColor(2, 2);
    int blank = 0;
    for (int top = 0; top + band <= image.height(); top += band) {
        bool ink = false;
        for (int y = top; y < top + band && !ink; ++y)
            for (int x = 40; x < image.width() - 20 && !ink; ++x) {
                const QColor c = image.pixelColor(x, y);
                ink = qAbs(c.lightness() - background.lightness()) > 60;
            }
        blank += ink ? 0 : 1;
    }
    return blank;
}

// Whether a rectangle of a widget's picture holds red (the highlighted sentence's text).
bool holdsRed(QWidget *widget, const QRect &rect)
{
    const QImage image = widget->grab().toImage();
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.red() > 180 && c.green() < 90 && c.blue() < 90)
                return true;
        }
    return false;
}
} // namespace

class TestKvdAudio : public QObject, public SignedInPages
{
    Q_OBJECT
    std::unique_ptr<RecordingTree> tree;

    // A leaf of the seeded recordings, filled as the recordings tab fills it (transcript fetched and read).
    TreeNodePtr seededLeaf(const QString &stem)
    {
        const QString all;
        if (!runTask(api->getfilelist(all)))
            return {};
        tree = std::make_unique<RecordingTree>();
        for (const ServiceFile &e : api->fileList)
            tree->addEntry(e);
        for (TreeNodeData *leaf : tree->leaves()) {
            if (recording::pathStem(leaf->record().serverFile) != stem)
                continue;
            if (!leaf->record().textUrl.isEmpty())
                RecordingTree::applyTranscript(leaf,
                                               readTranscript(runTask(GetTextContent(leaf->record().textUrl)), false));
            for (const TreeNodePtr &child : leaf->parent->children)
                if (child.get() == leaf)
                    return child;
        }
        return {};
    }

    // A leaf of its own: a day folder and one recording without audio, with the given paragraph list.
    TreeNodePtr ownLeaf(const QString &json)
    {
        tree = std::make_unique<RecordingTree>();
        auto day = std::make_shared<TreeNodeData>(QStringLiteral("2025-01-01"), 1, 1);
        auto leaf = std::make_shared<TreeNodeData>(QStringLiteral("09:30:00 | 00:10:00"), 2, 2);
        day->addChild(leaf);
        tree->nodes << day;
        leaf->record().serverFile = QStringLiteral("APP/rec/12345.mp3");
        leaf->record().devType = QStringLiteral("KVD");
        if (!json.isEmpty()) {
            leaf->record().textJson = json;
            leaf->record().text = QStringLiteral("shown");
        }
        return leaf;
    }

    Tovik_KVD_AudioPlayer *open(TreeNodePtr leaf, int width = 900, int height = 800)
    {
        auto *root = new QWidget;
        showNavigator(width, height, root);
        auto *page = new Tovik_KVD_AudioPlayer(api.get(), QStringLiteral("APP"), leaf);
        nav->pushDetached(page);
        QTest::qWait(20);
        return page;
    }

    // A page of a transcript of hours: 20,000 sentences in 4,000 blocks of ragged widths, painted once.
    Tovik_KVD_AudioPlayer *openLong()
    {
        auto *page = open(ownLeaf(longTranscript(20000, 20, true)), 900, 700);
        if (!TestEnv::waitUntil([&] { return !page->blocks().isEmpty() && page->pane()->isVisible(); }, 60000))
            return nullptr;
        page->pane()->viewport()->repaint();
        return page;
    }

private slots:
    void initTestCase()
    {
        TestEnv::init();
        startStandin();
        AppLocalizations::activate(QStringLiteral("en"));
    }
    void init() { signIn(); }
    void cleanup()
    {
        standin().fileBytesPerSecond = 0;
        dismissDialogs();
        closePages();
    }

    // The page's blocks, the highlight that follows the position and the pieces laid out again for it.
    void highlightFollowsThePosition()
    {
        auto *page = open(ownLeaf(longTranscript(400)));
        QCOMPARE(page->blocks().size(), 80); // 20 paragraphs of 4 speaker runs
        QVERIFY(page->pane()->isVisible());
        QCOMPARE(page->titleLine(), QStringLiteral("shown"));
        // the second paragraph starts at the first one's end (40000)
        QCOMPARE(page->blocks()[4].sentences[0].begin_time, 40000);
        page->checksentence(41000);
        QCOMPARE(page->highlighted(), (std::optional<SentenceRef>(SentenceRef{4, 0})));
        // a position tick inside the same sentence, or between blocks, lays out nothing
        const int laidOut = page->pane()->layoutCount();
        page->checksentence(41500);
        QCOMPARE(page->pane()->layoutCount(), laidOut);
        // the next sentence: only the piece that holds the old and the new sentence is laid out again
        page->checksentence(42500);
        QCOMPARE(page->highlighted(), (std::optional<SentenceRef>(SentenceRef{4, 1})));
        QCOMPARE(page->pane()->layoutCount(), laidOut + 1);
        // a sentence of another block: the old piece and the new one
        page->checksentence(51000);
        QCOMPARE(page->highlighted(), (std::optional<SentenceRef>(SentenceRef{5, 0})));
        QCOMPARE(page->pane()->layoutCount(), laidOut + 3);
        // the position callback checks after the frame, with the latest position only
        page->onPositionChanged(100000);
        page->onPositionChanged(102500);
        QVERIFY(TestEnv::waitUntil([&] { return page->highlighted() == SentenceRef{10, 1}; }));
    }

    void followScrollingAndManualScroll()
    {
        auto *page = open(ownLeaf(longTranscript(400)), 900, 700);
        KVD_TranscriptPane *pane = page->pane();
        QVERIFY(pane->contentHeight() > 5000);
        // a far sentence: the pane jumps to its offset less 64
        page->checksentence(301000);
        const SentenceRef far = *page->highlighted();
        const double e = pane->sentenceOffset(far);
        QCOMPARE(pane->scrollOffset(), std::round(e - 64));
        QCOMPARE(page->lastScrollOffset(), e);
        QVERIFY(page->autoScroll());
        // the next sentence, on the same line or the next: within 64 px, no jump
        page->checksentence(303000);
        QCOMPARE(pane->scrollOffset(), std::round(e - 64));
        // the user scrolls: following stops, the highlight keeps moving
        pane->verticalScrollBar()->setValue(100);
        QVERIFY(!page->autoScroll());
        page->checksentence(500000);
        QCOMPARE(pane->scrollOffset(), 100.0);
        QVERIFY(page->highlighted() != far);
        // a slider seek follows again
        page->onSliderClick(700000);
        QVERIFY(page->autoScroll());
        const SentenceRef seek = *page->highlighted();
        QCOMPARE(pane->scrollOffset(), std::round(pane->sentenceOffset(seek) - 64));
    }

    // A transcript of hours: only what comes into view is laid out; what the user sees, taps and follows stays right,
    // and the text under the view stays where it is while pieces above are measured.
    void longTranscriptPaintsAndTapsWhatComesIntoView()
    {
        auto *page = openLong();
        QVERIFY(page);
        KVD_TranscriptPane *pane = page->pane();
        QCOMPARE(page->blocks().size(), 4000);
        QVERIFY2(pane->layoutCount() < 40, qPrintable(QString::number(pane->layoutCount())));
        // the user drags the bar three quarters down: the text there is laid out and painted, no band left empty
        pane->verticalScrollBar()->setValue(pane->verticalScrollBar()->maximum() * 3 / 4);
        pane->viewport()->repaint();
        QCOMPARE(blankBands(pane->viewport(), 48), 0);
        // a tap on a sentence there highlights it (the seek itself: playedForRealAndTapSeeks), drawn where it was
        // tapped
        const QPoint at(pane->viewport()->width() / 3, pane->viewport()->height() / 2);
        std::optional<SentenceRef> under;
        for (int dy = 0; dy < 60 && !under; dy += 4)
            under = pane->sentenceAt(at + QPoint(0, dy));
        QVERIFY(under);
        QVERIFY(under->block > 2500);
        const QRect rect = pane->sentenceRect(*under);
        QVERIFY(pane->viewport()->rect().contains(rect.center()));
        QTest::mouseClick(pane->viewport(), Qt::LeftButton, {}, rect.center());
        QCOMPARE(page->highlighted(), under);
        QVERIFY(page->autoScroll());
        QVERIFY(holdsRed(pane->viewport(), pane->sentenceRect(*under)));

        // the user scrolls up into text not laid out before: what was on screen moves by exactly the scroll
        const QRect before = pane->sentenceRect(*under);
        pane->verticalScrollBar()->setValue(pane->verticalScrollBar()->value() - 300);
        pane->viewport()->repaint();
        QCOMPARE(pane->sentenceRect(*under), before.translated(0, 300));
        QCOMPARE(blankBands(pane->viewport(), 48), 0);

        // scrolling through the whole transcript a screen at a time lets go of the layouts left behind
        for (int v = 0; v < pane->verticalScrollBar()->maximum(); v += pane->viewport()->height()) {
            pane->verticalScrollBar()->setValue(v);
            pane->viewport()->repaint();
        }
        QVERIFY2(pane->layoutCount() > 3000, qPrintable(QString::number(pane->layoutCount())));
        QVERIFY2(pane->laidOutPieces() < 200, qPrintable(QString::number(pane->laidOutPieces())));
    }

    void longTranscriptFollowsAndKeepsItsPlaceOnResize()
    {
        auto *page = openLong();
        QVERIFY(page);
        KVD_TranscriptPane *pane = page->pane();
        // a seek far ahead: the played sentence shows 64 px below the top once the view is laid out around it
        page->onSliderClick(19000 * 2000 + 500);
        QCOMPARE(page->highlighted(), (std::optional<SentenceRef>(SentenceRef{3800, 0})));
        pane->viewport()->repaint();
        QRect played = pane->sentenceRect(*page->highlighted());
        QVERIFY2(qAbs(played.top() - 64) <= 1, qPrintable(QString::number(played.top())));
        QVERIFY(holdsRed(pane->viewport(), played));
        // playback goes on: the next sentences stay in view
        for (qint64 p = 19000 * 2000 + 500; p < 19060 * 2000; p += 2000) {
            page->checksentence(p);
            pane->viewport()->repaint();
            played = pane->sentenceRect(*page->highlighted());
            QVERIFY2(pane->viewport()->rect().contains(played), qPrintable(QString::number(played.top())));
        }

        // a resize keeps the sentence at the top of the view there (estimates of every other width meanwhile), the
        // highlighted one lower down notwithstanding
        const SentenceRef top{3500, 0};
        pane->sentenceRect(top); // laid out: its offset is exact
        pane->jumpTo(pane->sentenceOffset(top));
        QVERIFY(!page->autoScroll());
        page->checksentence(17506 * 2000 + 500);
        QCOMPARE(page->highlighted(), (std::optional<SentenceRef>(SentenceRef{3501, 1})));
        pane->viewport()->repaint();
        QVERIFY(qAbs(pane->sentenceRect(top).top()) <= 1);
        QVERIFY(pane->viewport()->rect().contains(pane->sentenceRect(*page->highlighted())));
        for (const int width : {600, 1300, 900}) {
            const int before = pane->viewport()->width();
            pane->window()->resize(width, 700);
            QVERIFY(TestEnv::waitUntil([&] { return pane->viewport()->width() != before; }));
            pane->viewport()->repaint();
            QVERIFY2(qAbs(pane->sentenceRect(top).top()) <= 1,
                     qPrintable(QStringLiteral("%1 at %2").arg(pane->sentenceRect(top).top()).arg(width)));
            QCOMPARE(blankBands(pane->viewport(), 48), 0);
        }
        const auto shots = Screenshots::saveLightDark(nav.get(), QStringLiteral("kvd_audio_long"));
        QVERIFY(!shots.light.isNull() && !shots.dark.isNull());
    }

    // A tap on a sentence seeks to its start + 10 ms, highlights it and follows again; a recording played for real
    // moves the highlight with its position.
    void playedForRealAndTapSeeks()
    {
        TreeNodePtr leaf = seededLeaf(QStringLiteral("860000000000001/rec/1003600-1"));
        QVERIFY(leaf);
        QVERIFY(!leaf->record().textJson.isEmpty());
        auto *page = open(leaf);
        QSignalSpy ready(page, &Tovik_KVD_AudioPlayer::audioReady);
        QVERIFY(ready.wait(15000) || ready.size() == 1);
        QCOMPARE(ready[0][0].toBool(), true);
        QCOMPARE(page->blocks().size(), 2); // a paragraph for each speaker
        QVERIFY(TestEnv::waitUntil([&] { return page->player()->isReady(); }, 15000));

        page->player()->play();
        // the highlight follows the position into the second speaker's sentence
        QVERIFY(TestEnv::waitUntil(
            [&] {
                const auto h = page->highlighted();
                return h && h->block >= 1;
            },
            30000));
        const qint64 position = page->player()->position();
        const SentenceRef shown = *page->highlighted();
        QVERIFY(page->blocks()[shown.block].sentences[shown.sentence].begin_time <= position + 500);
        page->player()->pause();
        const auto shots = Screenshots::saveLightDark(nav.get(), QStringLiteral("kvd_audio"));
        QVERIFY(!shots.light.isNull() && !shots.dark.isNull());

        // a tap on the first sentence of the first block
        page->pane()->setFocus();
        page->pane()->verticalScrollBar()->setValue(0);
        const QRect rect = page->pane()->sentenceRect(SentenceRef{0, 0});
        QVERIFY(rect.isValid());
        QTest::mouseClick(page->pane()->viewport(), Qt::LeftButton, {}, rect.center());
        QCOMPARE(page->highlighted(), (std::optional<SentenceRef>(SentenceRef{0, 0})));
        QVERIFY(page->autoScroll());
        QCOMPARE(page->lastScrollOffset(), page->pane()->sentenceOffset(SentenceRef{0, 0}));
        const qint64 target = page->blocks()[0].sentences[0].begin_time + 10;
        QVERIFY(TestEnv::waitUntil([&] { return qAbs(page->player()->position() - target) < 50; }));
    }

    // A tap before the first play seeks: the position goes to the tap, the player stays stopped, and the play is
    // heard from the tap on (listened to at a null sink of the test's own), not from the start; then the bar's
    // track is clicked and the recording is heard from there, the transcript's highlight following.
    void tapBeforeTheFirstPlaySeeks_data() { addSinkStateRows(); }
    void tapBeforeTheFirstPlaySeeks()
    {
        QFETCH(SinkState, sinkState);
        ListeningSink sink(sinkState);
        QVERIFY2(sink.ok(), qPrintable(sink.error()));
        TreeNodePtr leaf = seededLeaf(QStringLiteral("860000000000001/rec/1003600-1"));
        QVERIFY(leaf);
        auto *page = open(leaf);
        QX_AudioEngine *player = page->player();
        QVERIFY(TestEnv::waitUntil([&] { return player->isReady(); }, 15000));
        QVERIFY(page->blocks().size() >= 2);
        const SentenceRef tapped{1, 0};
        const qint64 target = page->blocks()[1].sentences[0].begin_time + 10;
        QVERIFY(target > 1000);
        const QRect rect = page->pane()->sentenceRect(tapped);
        QVERIFY(rect.isValid());
        QTest::mouseClick(page->pane()->viewport(), Qt::LeftButton, {}, rect.center());
        QCOMPARE(player->position(), target);
        QCOMPARE(player->state(), QX_AudioEngine::State::Stopped);
        QCOMPARE(page->playerWidget()->position(), std::optional<qint64>(target));

        const QString file = OssFileCache::localPathFor(leaf->record().audioUrl);
        QVERIFY(TestEnv::waitUntil([&] { return QFile::exists(file); }, 15000));
        const qint64 press = sink.actionMs();
        page->playerWidget()->_play();
        QVERIFY(TestEnv::waitUntil([&] { return player->position() > target + 2500; }, 20000));
        const Heard heard = listenBack(sink, file, press, target, target + 2000, 2000);
        QVERIFY2(heard.failure.isEmpty(), qPrintable(heard.failure));
        QVERIFY2(heard.within(1500), qPrintable(heard.latencyText()));

        // a click at the start of the bar's track goes back to the first sentence, heard from there
        auto *slider = page->playerWidget()->findChild<QSlider *>("seekSlider");
        const qint64 click = sink.actionMs();
        QTest::mouseClick(slider, Qt::LeftButton, {}, seekBarPoint(slider, 0.0));
        QVERIFY2(player->position() < 500, qPrintable(QString::number(player->position())));
        QVERIFY(TestEnv::waitUntil([&] { return page->highlighted() == SentenceRef{0, 0}; }, 5000));
        QVERIFY(TestEnv::waitUntil([&] { return player->position() > 2500; }, 20000));
        player->pause();
        const Heard back = listenBack(sink, file, click, 0, 2000, 2000);
        QVERIFY2(back.failure.isEmpty(), qPrintable(back.failure));
        QVERIFY2(back.within(1500), qPrintable(back.latencyText()));
    }

    // A recording on a slow line plays from its first bytes, with its length shown, while the file still downloads;
    // the highlight follows the position meanwhile.
    void recordingPlaysWhileItDownloads()
    {
        TreeNodePtr leaf = seededLeaf(QStringLiteral("860000000000001/rec/1010000"));
        QVERIFY(leaf);
        QVERIFY(leaf->record().size > 0);
        const QString cached = OssFileCache::localPathFor(leaf->record().audioUrl);
        QVERIFY(!QFile::exists(cached));
        standin().fileBytesPerSecond = 2000; // half of what playback takes
        QElapsedTimer clock;
        clock.start();
        auto *page = open(leaf);
        QSignalSpy ready(page, &Tovik_KVD_AudioPlayer::audioReady);
        QVERIFY(ready.wait(15000) || ready.size() == 1);
        QCOMPARE(ready[0][0].toBool(), true);
        QVERIFY(
            TestEnv::waitUntil([&] { return page->playerWidget()->face() == Tovik_PlayerWidget::Face::Bar; }, 15000));
        // the length from the announced size at 32 kbit/s
        QVERIFY(page->playerWidget()->duration().has_value());
        QVERIFY2(qAbs(*page->playerWidget()->duration() - leaf->record().size / 4) < 300,
                 qPrintable(QString::number(*page->playerWidget()->duration())));
        page->playerWidget()->_play();
        QVERIFY(TestEnv::waitUntil([&] { return page->player()->position() > 0; }, 15000));
        qInfo().noquote() << QStringLiteral("slow recording of %1 bytes at 2000 bytes a second: first position after "
                                            "%2 ms")
                                 .arg(leaf->record().size)
                                 .arg(clock.elapsed());
        QVERIFY(!QFile::exists(cached));
        const auto shots = Screenshots::saveLightDark(nav.get(), QStringLiteral("kvd_audio_starting"));
        QVERIFY(!shots.light.isNull() && !shots.dark.isNull());
        if (!page->blocks().isEmpty())
            QVERIFY(TestEnv::waitUntil([&] { return page->highlighted().has_value(); }, 15000));
        QVERIFY(!QFile::exists(cached));
    }

    // Every recording plays its own audio: the stand-in's addresses differ in their path (and carry a signed query
    // that changes with each listing), and the cache keeps one copy per address path.
    void eachRecordingPlaysItsOwnAudio()
    {
        const auto served = [this](const QString &path) {
            QNetworkAccessManager net;
            QNetworkReply *reply = net.get(QNetworkRequest(
                QUrl(fx->scheme() + "://" + fx->host() + "/audiofile?name=" + QUrl::toPercentEncoding(path))));
            QSignalSpy done(reply, &QNetworkReply::finished);
            done.wait(15000);
            const QByteArray bytes = reply->readAll();
            reply->deleteLater();
            return bytes;
        };
        QStringList played;
        QList<QByteArray> bytes;
        for (const QString &stem :
             {QStringLiteral("860000000000001/rec/1003600-1"), QStringLiteral("860000000000001/rec/1090000-2")}) {
            TreeNodePtr leaf = seededLeaf(stem);
            QVERIFY(leaf);
            QVERIFY2(QUrl(leaf->record().audioUrl).path() == "/audiofile/" + stem + ".mp3",
                     qPrintable(leaf->record().audioUrl));
            auto *page = open(leaf);
            // a copy not yet in the cache plays from the download's file, which becomes the copy when complete
            const QString local = OssFileCache::localPathFor(leaf->record().audioUrl);
            QVERIFY(TestEnv::waitUntil([&] { return page->player()->source() == local; }, 15000));
            QFile file(local);
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QByteArray own = file.readAll();
            QCOMPARE(own, served(stem + ".mp3"));
            played << local;
            bytes << own;
            nav->pop();
            QVERIFY(TestEnv::waitUntil([&] { return nav->depth() <= 1; }));
        }
        QVERIFY(played[0] != played[1]);
        QVERIFY(bytes[0] != bytes[1]);
        // a later listing signs the address anew: the copy in the cache is used, nothing is fetched again
        TreeNodePtr again = seededLeaf(QStringLiteral("860000000000001/rec/1003600-1"));
        QVERIFY(again);
        standin().clearLog();
        QCOMPARE(runTask(OssFileCache::getFile(again->record().audioUrl)), played[0]);
        for (const LoggedRequest &r : standin().log())
            QVERIFY2(!r.path.startsWith(QLatin1String("/audiofile/")), qPrintable(r.path));
    }

    void audioThatCannotBeFetchedShowsWhy()
    {
        TreeNodePtr leaf = ownLeaf(longTranscript(10));
        leaf->record().audioUrl =
            fx->scheme() + QStringLiteral("://") + fx->host() + QStringLiteral("/missing/none.ogg");
        auto *page = open(leaf);
        QVERIFY(TestEnv::waitUntil([&] { return page->audioFailed(); }));
        QVERIFY(page->playerWidget()->outdated());
        QVERIFY(page->findChild<QLabel *>(QStringLiteral("audioMessage"))->isVisible());
        QCOMPARE(page->blocks().size(), 2); // the transcript stays usable
    }

    // A transcript past its bound is not read further: the page says why, with a retry.
    void transcriptPastItsBoundShowsWhy()
    {
        TreeNodePtr leaf = ownLeaf(QString());
        leaf->record().textUrl =
            fx->scheme() + QStringLiteral("://") + fx->host() + QStringLiteral("/huge/transcript.txt");
        standin().failNext(QStringLiteral("/huge/transcript.txt"), FailMode::HugeReply);
        auto *page = open(leaf);
        QVERIFY(TestEnv::waitUntil([&] { return page->transcriptFailure()->isVisible(); }, 60000));
        QVERIFY2(page->transcriptFailure()->text().contains(QLatin1String(" 8 MB")),
                 qPrintable(page->transcriptFailure()->text()));
        QVERIFY(page->transcriptFailure()->retryButton()->isVisible());
    }

    void transcription_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("toast");
        QTest::newRow("submitted") << 0 << "Transcription task submitted";
        QTest::newRow("refused") << -1 << "Failed to submit transcription task";
        QTest::newRow("answered at once") << 1 << "";
    }
    void transcription()
    {
        QFETCH(int, code);
        QFETCH(QString, toast);
        // one paragraph of more than 1250 characters: the tab would split it, an answer given at once is kept whole
        const QString answer = longTranscript(40, 40);
        QVERIFY(answer.size() > 1250);
        standin().route("GET", QStringLiteral("/recognitionaudiofile"),
                        [code, answer](const HttpRequest &, Responder r) {
                            if (code < 0)
                                Standin::sendError(r, -1, QStringLiteral("busy"));
                            else if (code == 0)
                                Standin::sendOk(r);
                            else
                                Standin::sendJson(r, Json::object({{"code", 1}, {"msg", answer.toStdString()}}));
                        });
        TreeNodePtr leaf = ownLeaf({});
        auto *page = open(leaf);
        QVERIFY(page->findChild<QWidget *>(QStringLiteral("plainTranscript"))->isVisible());
        runTask(page->transcribe());
        const auto requests = standin().requestsTo(QStringLiteral("/recognitionaudiofile"));
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0].param(QStringLiteral("filename")), QStringLiteral("APP/rec/12345.mp3"));
        if (!toast.isEmpty()) {
            QVERIFY(TestEnv::waitUntil([&] { return toastTexts().contains(toast); }));
            QVERIFY(leaf->record().textJson.isNull());
            QVERIFY(page->blocks().isEmpty());
            return;
        }
        QCOMPARE(leaf->record().textJson, answer);
        QVERIFY(leaf->record().text.startsWith(QStringLiteral("Sentence number 0")));
        QCOMPARE(page->blocks().size(), 8);
        QVERIFY(page->pane()->isVisible());
    }

    void retranscription_data()
    {
        QTest::addColumn<int>("answer"); // 1 confirm, 0 cancel
        QTest::addColumn<bool>("serviceOk");
        QTest::newRow("confirmed") << 1 << true;
        QTest::newRow("cancelled") << 0 << true;
        QTest::newRow("refused") << 1 << false;
    }
    void retranscription()
    {
        QFETCH(int, answer);
        QFETCH(bool, serviceOk);
        TreeNodePtr leaf = ownLeaf(longTranscript(10));
        leaf->record().textUrl = QStringLiteral("https://h/t.txt");
        auto *page = open(leaf);
        QPointer<Tovik_KVD_AudioPlayer> guard(page);
        // a repeated request is taken (code 0)
        standin().route("GET", QStringLiteral("/recognitionaudiofile"),
                        [](const HttpRequest &, Responder r) { Standin::sendOk(r); });
        if (!serviceOk)
            standin().failNext(QStringLiteral("/recognitionaudiofile"), FailMode::Status500);
        page->transcribe();
        QVERIFY(waitDialog());
        QVERIFY(dialogText().contains(QStringLiteral("Do you need to transcribe it again?")));
        answerDialog(answer);
        QTest::qWait(300);
        const auto requests = standin().requestsTo(QStringLiteral("/recognitionaudiofile"));
        QCOMPARE(requests.size(), answer);
        if (answer == 1)
            QCOMPARE(requests[0].param(QStringLiteral("recover")), QStringLiteral("true"));
        if (answer == 1 && serviceOk) {
            // the transcript is dropped and the page closes
            QVERIFY(TestEnv::waitUntil([&] { return nav->depth() == 1; }));
            QCOMPARE(leaf->record().text, QString(QLatin1String("")));
            QVERIFY(!leaf->record().text.isNull());
            QVERIFY(leaf->record().textJson.isNull());
            QVERIFY(toastTexts().contains(QStringLiteral("Transcription task submitted")));
        } else {
            QCOMPARE(nav->depth(), 2);
            QCOMPARE(leaf->record().text, QStringLiteral("shown"));
            QCOMPARE(page->blocks().size(), 2);
            if (answer == 1)
                QVERIFY(TestEnv::waitUntil([&] {
                    return openFailureToastTexts().contains(QStringLiteral("Failed to submit transcription task"));
                }));
        }
    }

    void titleEdit_data()
    {
        QTest::addColumn<bool>("serviceOk");
        QTest::newRow("saved") << true;
        QTest::newRow("refused") << false;
    }
    void titleEdit()
    {
        QFETCH(bool, serviceOk);
        TreeNodePtr leaf = ownLeaf({});
        leaf->record().text = QStringLiteral("A transcript longer than twenty characters");
        auto *page = open(leaf);
        QCOMPARE(page->titleLine(), QStringLiteral("A transcript longer "));
        if (!serviceOk)
            standin().failNext(QStringLiteral("/setaudiofiletitle"), FailMode::Status500);
        page->editTitle();
        QVERIFY(waitDialog());
        answerDialog(1, QStringLiteral("Budget review"));
        QVERIFY(
            TestEnv::waitUntil([&] { return standin().requestsTo(QStringLiteral("/setaudiofiletitle")).size() == 1; }));
        QTest::qWait(100);
        const Json body = Json::parse(standin().requestsTo(QStringLiteral("/setaudiofiletitle"))[0].body.toStdString(),
                                      nullptr, false);
        QCOMPARE(QString::fromStdString(body.value("title", std::string())), QStringLiteral("Budget review"));
        QCOMPARE(leaf->record().titleText, serviceOk ? QStringLiteral("Budget review") : QString());
        QCOMPARE(page->titleLine(),
                 serviceOk ? QStringLiteral("Budget review") : QStringLiteral("A transcript longer "));
        // the app bar follows the title
        QCOMPARE(page->appBar()->title(), serviceOk ? QStringLiteral("Budget review") : leaf->title);
        // a failed save says so (no empty toast)
        if (!serviceOk) {
            QVERIFY(TestEnv::waitUntil([] { return !openMessageTexts().isEmpty(); }));
            QCOMPARE(openMessageTexts(), QStringList{QStringLiteral("Modification failed")});
            dismissDialogs();
        } else {
            QVERIFY(openMessageTexts().isEmpty());
        }
        // cancelling sends nothing
        page->editTitle();
        QVERIFY(waitDialog());
        answerDialog(0);
        QTest::qWait(100);
        QCOMPARE(standin().requestsTo(QStringLiteral("/setaudiofiletitle")).size(), 1);
    }

    // The summary tab's translate menu opens inside the window, also from its button near a narrow window's right
    // edge, and below its button where there is room.
    void translateMenuStaysInTheWindow_data() { addWindowWidths(); }
    void translateMenuStaysInTheWindow()
    {
        QFETCH(int, width);
        auto *page = open(ownLeaf(longTranscript(10)), width, 700);
        page->tabs()->setCurrentIndex(1);
        // the bar is built again as the tab settles: the visible button of the bar shown now
        QX_IconButton *button = nullptr;
        QVERIFY(TestEnv::waitUntil([&] {
            button = nullptr;
            for (auto *b : page->findChildren<QX_IconButton *>(QStringLiteral("translateAction")))
                if (b->isVisible())
                    button = b;
            return button != nullptr;
        }));
        const int below = button->mapToGlobal(QPoint(0, button->height())).y();
        button->onTap();
        QMenu *menu = nullptr;
        QVERIFY(TestEnv::waitUntil([&] {
            menu = page->findChild<QMenu *>(QStringLiteral("translateMenu"));
            return menu && menu->isVisible();
        }));
        const QString outside = menuOutsideWindow(menu, page->window());
        QVERIFY2(outside.isEmpty(), qPrintable(outside));
        QVERIFY(menu->y() >= below);
        menu->grab().save(Screenshots::dir() + QStringLiteral("/recording_translate_menu_%1.png").arg(width));
        menu->close();
        Screenshots::saveLightDark(page->window(), QStringLiteral("recording_summary_tab_%1").arg(width));
    }

    void leavingWhileSummarisingIsRefused()
    {
        auto *page = open(ownLeaf(longTranscript(10)));
        QCOMPARE(nav->depth(), 2);
        // the transcript tab: download and transcribe, no translate menu
        QVERIFY(page->findChild<QWidget *>(QStringLiteral("transcribeAction")));
        QVERIFY(!page->findChild<QWidget *>(QStringLiteral("translateAction")));
        page->tabs()->setCurrentIndex(1);
        QCOMPARE(page->tabIndex(), 1);
        QVERIFY(page->summary());
        QTest::qWait(10);
        QVERIFY(page->findChild<QWidget *>(QStringLiteral("summarizeAction")));
        QVERIFY(page->findChild<QWidget *>(QStringLiteral("translateAction")));
        page->summary()->setSummarizing(true);

        QCOMPARE(runTask(page->appBar()->goBack()), false);
        QCOMPARE(nav->depth(), 2);
        QCOMPARE(openMessageTexts(), QStringList{QStringLiteral("Summarying，Stop first!")});
        dismissDialogs();
        // the transcript tab is refused too
        page->tabs()->setCurrentIndex(0);
        QCOMPARE(page->tabs()->currentIndex(), 1);
        QCOMPARE(page->tabIndex(), 1);
        QCOMPARE(openMessageTexts(), QStringList{QStringLiteral("Summarying，Stop first!")});
        dismissDialogs();
        page->summarize();
        QCOMPARE(openMessageTexts(), QStringList{QStringLiteral("Summarying，Stop first!")});
        dismissDialogs();

        page->summary()->setSummarizing(false);
        QCOMPARE(runTask(page->appBar()->goBack()), true);
        QVERIFY(TestEnv::waitUntil([&] { return nav->depth() == 1; }));
    }

    void flowPicker()
    {
        auto *root = new QWidget;
        showNavigator(900, 800, root);
        // an empty cache: the catalogue is loaded once
        api->deviceFlows = Json::array();
        QCoro::Task<Json> first = Tovik_Select_Flow::showSheet(api.get(), root);
        Tovik_Select_Flow *picker = nullptr;
        QVERIFY(TestEnv::waitUntil([&] {
            picker = root->window()->findChild<Tovik_Select_Flow *>();
            return picker && !picker->loading() && picker->button()->isEnabled();
        }));
        QCOMPARE(standin().requestsTo(QStringLiteral("/getdevflow")).size(), 1);
        QCOMPARE(picker->findChildren<QWidget *>(QStringLiteral("flowCell")).size(), 3);
        // the first flow is chosen at once
        picker->button()->click();
        const Json chosen = runTask(std::move(first));
        QCOMPARE(QString::fromStdString(chosen.dump()),
                 QStringLiteral(R"({"flow":"meeting-summary","title":"会议纪要"})"));

        // a second opening uses the cached catalogue; a flow of the second category takes the mark from the first
        QCoro::Task<Json> second = Tovik_Select_Flow::showSheet(api.get(), root);
        QVERIFY(TestEnv::waitUntil([&] { return (picker = root->window()->findChild<Tovik_Select_Flow *>()); }));
        QCOMPARE(picker->selectedCategory(), 0);
        QCOMPARE(picker->selectedFlow(), 0);
        QTest::mouseClick(picker->findChildren<QWidget *>(QStringLiteral("flowTile"))[2], Qt::LeftButton, {},
                          QPoint(50, 50));
        QCOMPARE(picker->selectedCategory(), 1);
        QCOMPARE(picker->selectedFlow(), 0);
        picker->button()->click();
        QCOMPARE(QString::fromStdString(runTask(std::move(second)).value("flow", std::string())),
                 QStringLiteral("study-notes"));
        QCOMPARE(standin().requestsTo(QStringLiteral("/getdevflow")).size(), 1);

        // closing without a choice gives an empty map
        QCoro::Task<Json> third = Tovik_Select_Flow::showSheet(api.get(), root);
        QToolButton *close = nullptr;
        QVERIFY(TestEnv::waitUntil(
            [&] { return (close = root->window()->findChild<QToolButton *>(QStringLiteral("sheetClose"))); }));
        const auto shots = Screenshots::saveLightDark(nav.get(), QStringLiteral("select_flow"));
        QVERIFY(!shots.light.isNull());
        close->click();
        QCOMPARE(runTask(std::move(third)), Json::object());

        // an empty catalogue: the button does nothing
        standin().failNext(QStringLiteral("/getdevflow"), FailMode::Status500);
        api->deviceFlows = Json::array();
        Tovik_Select_Flow empty(api.get());
        QVERIFY(TestEnv::waitUntil([&] { return !empty.loading(); }));
        QVERIFY(!empty.selectedFlowMap());
        QSignalSpy chose(&empty, &Tovik_Select_Flow::chosen);
        empty.choose();
        QCOMPARE(chose.size(), 0);
    }

    void flowPickerWithManyCategories()
    {
        // many categories: the catalogue is read off the GUI thread (its pace is bench_page_lists's); only the
        // categories near the view, and the cells near the view of their rows, are built; a flow of the last category
        // can be chosen (fewer than the other lists: the stand-in, on this thread too, makes a long reply of a large
        // catalogue)
        const int rows = 20000;
        standin().manyRowsCount = rows;
        standin().failNext(QStringLiteral("/getdevflow"), FailMode::ManyRows);
        api->deviceFlows = Json::array();
        Tovik_Select_Flow picker(api.get());
        picker.resize(900, 700);
        picker.show();
        QVERIFY(TestEnv::waitUntil([&] { return !picker.loading() && picker.button()->isEnabled(); }, 60000));
        QCoreApplication::processEvents();
        QCOMPARE(int(api->deviceFlows.size()), rows);
        auto *categories = picker.findChild<QX_LazyGrid *>(QStringLiteral("flowCategories"));
        QVERIFY(categories);
        QVERIFY2(categories->items().size() < 20, qPrintable(QString::number(categories->items().size())));
        QWidget *last = categories->showItem(rows - 1);
        QVERIFY(last);
        QVERIFY2(categories->items().size() < 20, qPrintable(QString::number(categories->items().size())));
        auto *tile = last->findChild<QWidget *>(QStringLiteral("flowTile"));
        QVERIFY(tile);
        QTest::mouseClick(tile, Qt::LeftButton, {}, QPoint(50, 50));
        QCOMPARE(picker.selectedCategory(), rows - 1);
        QCOMPARE(picker.selectedFlow(), 0);
        QVERIFY(picker.selectedFlowMap());
        api->deviceFlows = Json::array();
    }

    void flowPickerLeavesOutNullCategories()
    {
        // a null before every category: the categories show, the nulls are left out with a console line
        ConsoleCapture console;
        standin().failNext(QStringLiteral("/getdevflow"), FailMode::NullRows);
        api->deviceFlows = Json::array();
        Tovik_Select_Flow picker(api.get());
        picker.resize(900, 700);
        picker.show();
        QVERIFY(TestEnv::waitUntil([&] { return !picker.loading(); }));
        QCOMPARE(picker.findChildren<QWidget *>(QStringLiteral("flowCell")).size(), 3);
        QVERIFY(picker.selectedFlowMap());
        QVERIFY(ConsoleCapture::anyLineContains(QStringLiteral("rows that are not objects")));
        api->deviceFlows = Json::array();
    }
};

QTEST_MAIN(TestKvdAudio)
#include "tst_kvd_audio.moc"
