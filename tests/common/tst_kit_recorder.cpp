// The hold-to-talk recorder with the real microphone path (the PulseAudio null source under
// scripts/with-session-services): a held recording comes back as MP3 that LAME's decoder reads; an empty recording
// (stopped at once, no microphone, never started) completes with empty or very short bytes; cancel and the
// recorder's end while it finishes.
#include "common/qx_recorder.h"
#include "support/microphone.h"
#include "support/mp3_check.h"
#include "support/test_env.h"

#include <QAudioDevice>
#include <QMediaDevices>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <memory>

namespace {

struct Recording
{
    bool done = false;
    QByteArray mp3;
};

// Starts watching the task; the test waits on done.
std::shared_ptr<Recording> watch(QCoro::Task<QByteArray> &&task)
{
    auto outcome = std::make_shared<Recording>();
    QCoro::connect(std::move(task), qApp, [outcome](QByteArray mp3) {
        outcome->done = true;
        outcome->mp3 = mp3;
    });
    return outcome;
}

} // namespace

class TestKitRecorder : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { TestEnv::init(); }
    void cleanup() { QX_HoldToTalkRecorder::setAudioInput({}); }

    void heldRecordingDecodes()
    {
        if (!haveMicrophone())
            QSKIP("no audio input: run under scripts/with-session-services");
        QX_HoldToTalkRecorder recorder;
        QSignalSpy changes(&recorder, &QX_HoldToTalkRecorder::recordingChanged);
        QCOMPARE(recorder.start(), QX_HoldToTalkRecorder::Started);
        QVERIFY(recorder.isRecording());
        // one recording at a time
        QCOMPARE(recorder.start(), QX_HoldToTalkRecorder::Busy);
        QTest::qWait(1200);
        auto outcome = watch(recorder.stop());
        QVERIFY(!recorder.isRecording());
        QTRY_VERIFY_WITH_TIMEOUT(outcome->done, 20000);
        QVERIFY(!recorder.isFinishing());
        QCOMPARE(changes.size(), 2);
        QCOMPARE(changes[0][0].toBool(), true);
        QCOMPARE(changes[1][0].toBool(), false);

        bool whole = false;
        const int frames = Mp3Check::frames(outcome->mp3, &whole);
        QVERIFY(whole);
        // 1.2 s at 16 kHz is 33 frames of 576 samples; the flushed tail is there
        QVERIFY2(frames >= 25, qPrintable(QString::number(frames)));
        const qint64 samples = Mp3Check::decodedSamples(outcome->mp3);
        QVERIFY2(samples >= qint64(frames - 2) * 576 && samples <= qint64(frames) * 576,
                 qPrintable(QStringLiteral("%1 samples from %2 frames").arg(samples).arg(frames)));
        QVERIFY2(samples >= 12800, qPrintable(QString::number(samples))); // at least 0.8 s of the 1.2 held

        // the next take starts a fresh stream
        QCOMPARE(recorder.start(), QX_HoldToTalkRecorder::Started);
        QTest::qWait(400);
        const QByteArray second = runTask(recorder.stop());
        QVERIFY(Mp3Check::frames(second, &whole) > 0);
        QVERIFY(whole);
        QVERIFY(Mp3Check::decodedSamples(second) > 0);
        QVERIFY(Mp3Check::decodedSamples(second) < samples);
    }

    void emptyRecording_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("stopped at once") << "at once";
        QTest::newRow("no microphone") << "no device";
        QTest::newRow("never started") << "never";
    }
    void emptyRecording()
    {
        QFETCH(QString, how);
        if (how == QLatin1String("at once") && !haveMicrophone())
            QSKIP("no audio input: run under scripts/with-session-services");
        QX_HoldToTalkRecorder recorder;
        if (how == QLatin1String("no device")) {
            QX_HoldToTalkRecorder::setAudioInput(QStringLiteral("no such microphone"));
            QCOMPARE(recorder.start(), QX_HoldToTalkRecorder::NoDevice);
            QVERIFY(!recorder.isRecording());
        } else if (how == QLatin1String("at once")) {
            QCOMPARE(recorder.start(), QX_HoldToTalkRecorder::Started);
        }
        auto outcome = watch(recorder.stop());
        QTRY_VERIFY_WITH_TIMEOUT(outcome->done, 10000);
        QVERIFY(!recorder.isRecording());
        QVERIFY(!recorder.isFinishing());
        // nothing, or the encoder's last frames of (almost) no sound
        QVERIFY2(outcome->mp3.size() < 2000, qPrintable(QString::number(outcome->mp3.size())));
        if (!outcome->mp3.isEmpty()) {
            bool whole = false;
            Mp3Check::frames(outcome->mp3, &whole);
            QVERIFY(whole);
            QVERIFY(Mp3Check::decodedSamples(outcome->mp3) >= 0);
        }
        // and the recorder records again afterwards
        QX_HoldToTalkRecorder::setAudioInput({});
        if (haveMicrophone()) {
            QCOMPARE(recorder.start(), QX_HoldToTalkRecorder::Started);
            recorder.cancel();
        }
    }

    void cancelDropsTheTake()
    {
        if (!haveMicrophone())
            QSKIP("no audio input: run under scripts/with-session-services");
        QX_HoldToTalkRecorder recorder;
        QCOMPARE(recorder.start(), QX_HoldToTalkRecorder::Started);
        QTest::qWait(300);
        recorder.cancel();
        QVERIFY(!recorder.isRecording());
        QCOMPARE(runTask(recorder.stop()), QByteArray());

        // a cancel while the end is being encoded: that stop gives nothing
        QCOMPARE(recorder.start(), QX_HoldToTalkRecorder::Started);
        QTest::qWait(300);
        auto outcome = watch(recorder.stop());
        // (the encoder may have finished the tail before stop() returned: then there was nothing left to cancel)
        const bool endedAtOnce = outcome->done;
        recorder.cancel();
        QTRY_VERIFY_WITH_TIMEOUT(outcome->done, 10000);
        if (!endedAtOnce)
            QCOMPARE(outcome->mp3, QByteArray());

        // a clean take after both
        QCOMPARE(recorder.start(), QX_HoldToTalkRecorder::Started);
        QTest::qWait(300);
        const QByteArray mp3 = runTask(recorder.stop());
        bool whole = false;
        QVERIFY(Mp3Check::frames(mp3, &whole) > 0);
        QVERIFY(whole);
        QVERIFY(Mp3Check::decodedSamples(mp3) > 0);
    }

    void recorderGoneWhileFinishing_data()
    {
        QTest::addColumn<bool>("whileRecording");
        QTest::newRow("while recording") << true;
        QTest::newRow("while finishing") << false;
    }
    void recorderGoneWhileFinishing()
    {
        if (!haveMicrophone())
            QSKIP("no audio input: run under scripts/with-session-services");
        QFETCH(bool, whileRecording);
        auto *recorder = new QX_HoldToTalkRecorder;
        QCOMPARE(recorder->start(), QX_HoldToTalkRecorder::Started);
        QTest::qWait(300);
        std::shared_ptr<Recording> outcome;
        if (!whileRecording)
            outcome = watch(recorder->stop());
        const bool endedAtOnce = outcome && outcome->done;
        delete recorder;
        if (outcome) {
            // the stop still completes, with nothing unless it had already ended
            QTRY_VERIFY_WITH_TIMEOUT(outcome->done, 10000);
            if (!endedAtOnce)
                QCOMPARE(outcome->mp3, QByteArray());
        }
        QTest::qWait(100);
    }
};

QTEST_MAIN(TestKitRecorder)
#include "tst_kit_recorder.moc"
