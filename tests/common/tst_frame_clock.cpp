// The shared display-frame clock: who it calls and when, how holders come and go (also from inside a frame), and
// that a spinner and a live answer in one window are painted together, one repaint per frame.
#include "app/qx_chat_messages.h"
#include "common/qx_frame_clock.h"
#include "common/qx_progress.h"
#include "markdown_custom/qx_markdown_view.h"
#include "support/repaint_counter.h"
#include "support/test_env.h"

#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>
#include <QtTest>
#include <algorithm>
#include <memory>

// Counts the timer events an object receives: the clock's wake-ups.
class TimerEventCounter : public QObject
{
public:
    int count = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Timer)
            ++count;
        return false;
    }
};

class TestFrameClock : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { TestEnv::init(); }

    void cleanup() { QVERIFY(!QX_FrameClock::instance().isRunning()); }

    void holdersAreCalledInOneTurnAndTheClockStopsWithoutThem()
    {
        QX_FrameClock &clock = QX_FrameClock::instance();
        QObject a, b;
        QList<char> calls;
        clock.hold(&a, [&] { calls << 'a'; });
        clock.hold(&b, [&] { calls << 'b'; });
        QVERIFY(clock.isRunning());
        QVERIFY(calls.isEmpty()); // called from the event loop, not from hold()
        QVERIFY(TestEnv::waitUntil([&] { return calls.size() >= 6; }));
        // frame after frame, both in the order they were added
        for (int i = 0; i + 1 < calls.size(); i += 2)
            QCOMPARE(QString(QChar(calls[i])) + QChar(calls[i + 1]), QStringLiteral("ab"));
        clock.release(&a);
        QVERIFY(clock.isRunning());
        QVERIFY(!clock.isHeld(&a));
        calls.clear();
        QVERIFY(TestEnv::waitUntil([&] { return calls.size() >= 2; }));
        QVERIFY(!calls.contains('a'));
        clock.release(&b);
        QVERIFY(!clock.isRunning());
        clock.release(&b); // releasing twice is harmless
    }

    void holdersComeAndGoInsideAFrame_data()
    {
        QTest::addColumn<QString>("what");
        QTest::newRow("releases itself") << "self";
        QTest::newRow("releases the next holder") << "next";
        QTest::newRow("destroys the next holder") << "destroy";
        QTest::newRow("replaces its own call") << "replace";
        QTest::newRow("adds a holder") << "add";
    }
    void holdersComeAndGoInsideAFrame()
    {
        QFETCH(QString, what);
        QX_FrameClock &clock = QX_FrameClock::instance();
        QObject first, added;
        auto next = std::make_unique<QObject>();
        int firstCalls = 0, nextCalls = 0, addedCalls = 0, replacedCalls = 0;
        clock.hold(&first, [&] {
            if (++firstCalls > 1)
                return;
            if (what == QLatin1String("self"))
                clock.release(&first);
            else if (what == QLatin1String("next"))
                clock.release(next.get());
            else if (what == QLatin1String("destroy"))
                next.reset();
            else if (what == QLatin1String("replace"))
                clock.hold(&first, [&] { ++replacedCalls; });
            else if (what == QLatin1String("add"))
                clock.hold(&added, [&] { ++addedCalls; });
        });
        clock.hold(next.get(), [&] { ++nextCalls; });
        QObject watch;
        int frames = 0;
        clock.hold(&watch, [&] { ++frames; });
        QVERIFY(TestEnv::waitUntil([&] { return frames >= 1; }));
        const int nextInFirstFrame = nextCalls;
        const int addedInFirstFrame = addedCalls;
        QVERIFY(TestEnv::waitUntil([&] { return frames >= 4; }));
        clock.release(&watch);

        if (what == QLatin1String("self")) {
            QCOMPARE(firstCalls, 1);
            QCOMPARE(nextCalls, frames);
        } else if (what == QLatin1String("next") || what == QLatin1String("destroy")) {
            QCOMPARE(nextInFirstFrame, 0); // let go of before its turn in the same frame
            QCOMPARE(nextCalls, 0);
        } else if (what == QLatin1String("replace")) {
            QCOMPARE(firstCalls, 1);
            QCOMPARE(replacedCalls, frames - 1);
        } else if (what == QLatin1String("add")) {
            QCOMPARE(addedInFirstFrame, 0); // from the next frame on
            QCOMPARE(addedCalls, frames - 1);
        }
        clock.release(&first);
        clock.release(&added);
        if (next)
            clock.release(next.get());
    }

    // A holder that asks for every 4th frame is called on frames 0, 4, 8, ... (or the first frame after one, when the
    // turn comes late), so never more often; alone, it wakes the clock for those frames and no others; beside an
    // every-frame holder it is called in the same turns as that one.
    void aSlowerHolderIsCalledOnItsOwnFramesOnly()
    {
        QX_FrameClock &clock = QX_FrameClock::instance();
        auto *timer = clock.findChild<QTimer *>();
        QVERIFY(timer);
        QObject slow, fast;
        QList<qint64> slowFrames, fastFrames;
        clock.hold(
            &slow, [&] { slowFrames << clock.frame(); }, 4);
        QVERIFY(TestEnv::waitUntil([&] { return !slowFrames.isEmpty(); }));
        TimerEventCounter wakes;
        timer->installEventFilter(&wakes);
        slowFrames.clear();
        QVERIFY(TestEnv::waitUntil([&] { return slowFrames.size() >= 6; }));
        timer->removeEventFilter(&wakes);
        QCOMPARE(wakes.count, slowFrames.size());

        clock.hold(&fast, [&] { fastFrames << clock.frame(); });
        slowFrames.clear();
        QVERIFY(TestEnv::waitUntil([&] { return slowFrames.size() >= 4; }));
        clock.release(&slow);
        clock.release(&fast);
        QVERIFY2(slowFrames.last() - slowFrames.first() >= 4 * (slowFrames.size() - 1) - 3,
                 qPrintable(QStringLiteral("%1 calls from frame %2 to %3")
                                .arg(slowFrames.size())
                                .arg(slowFrames.first())
                                .arg(slowFrames.last())));
        for (qint64 frame : std::as_const(slowFrames))
            QVERIFY(fastFrames.contains(frame)); // the same turn, so one repaint for both
        // the every-frame holder is not held back to the slower pace: it is called on frames between the slower
        // one's too (counted by frame number, since a busy machine may run several frames' time as one)
        const qsizetype between =
            std::count_if(fastFrames.cbegin(), fastFrames.cend(), [](qint64 frame) { return frame % 4 != 0; });
        QVERIFY2(
            between >= slowFrames.size(),
            qPrintable(QStringLiteral("%1 frames between the slower holder's %2").arg(between).arg(slowFrames.size())));
    }

    void aDestroyedHolderIsLetGo()
    {
        QX_FrameClock &clock = QX_FrameClock::instance();
        auto holder = std::make_unique<QObject>();
        clock.hold(holder.get(), [] {});
        holder.reset();
        QVERIFY(!clock.isRunning());
    }

    void spinnerTurnsOnTheClockOnlyWhileShown()
    {
        QWidget window;
        auto *spinner = new QX_CircularProgress(&window);
        QX_FrameClock &clock = QX_FrameClock::instance();
        QVERIFY(!clock.isHeld(spinner));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(clock.isHeld(spinner));
        const QImage before = spinner->grab().toImage();
        QVERIFY(TestEnv::waitUntil([&] { return spinner->grab().toImage() != before; })); // it turns
        spinner->hide();
        QVERIFY(!clock.isHeld(spinner));
        spinner->show();
        QVERIFY(clock.isHeld(spinner));
        window.hide();
        QVERIFY(!clock.isRunning());
    }

    void spinnerAndLiveAnswerShareOneRepaintPerFrame()
    {
        // a window with a turning spinner and an answer that gets a piece far more often than once a frame: the
        // window is repainted about once a frame, not once per frame plus once per spinner step
        QWidget window;
        window.resize(500, 400);
        auto *layout = new QVBoxLayout(&window);
        auto *spinner = new QX_CircularProgress(&window);
        layout->addWidget(spinner);
        ChatAnswerStream stream;
        auto *answer = new ChatAnswerView(&window);
        answer->follow(&stream);
        layout->addWidget(answer, 1);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        int frames = 0;
        QObject frameCounter;
        QX_FrameClock::instance().hold(&frameCounter, [&] { ++frames; });
        RepaintCounter repaints;
        window.installEventFilter(&repaints);
        QString whole;
        int pieces = 0;
        while (frames < 40) {
            whole += QStringLiteral("piece %1 of the answer ").arg(++pieces);
            stream.push(whole);
            QTest::qWait(1);
        }
        window.removeEventFilter(&repaints);
        QX_FrameClock::instance().release(&frameCounter);
        QVERIFY2(pieces > frames, "pieces came faster than frames");
        QVERIFY2(repaints.count <= frames + 2,
                 qPrintable(QStringLiteral("%1 repaints in %2 frames").arg(repaints.count).arg(frames)));
        // the whole answer is shown once the pieces stop, and the answer lets go of the clock
        QVERIFY(TestEnv::waitUntil([&] { return answer->markdown() == whole; }));
        QVERIFY(TestEnv::waitUntil([&] { return !QX_FrameClock::instance().isHeld(answer); }));
        window.hide();
    }
};

QTEST_MAIN(TestFrameClock)
#include "tst_frame_clock.moc"
