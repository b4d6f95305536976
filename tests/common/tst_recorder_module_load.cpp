// The recorder's microphone is part of the audio module, which a recorder starts loading on a worker when it is made
// (a page with the hold-to-talk button opens), never on the GUI thread, so the first press finds it there and the
// window never stands still for it. A process of its own: the module must not be loaded before the test begins.
#include "common/qx_recorder.h"

#include "support/audio_module_watch.h"

#include <QTest>

class TestRecorderModuleLoad : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { watchAudioModuleFromThisThread(); }

    void recorderLoadsTheModuleOnAWorker()
    {
        QVERIFY2(!audioModuleMapped(), "the audio module was loaded before any recorder was made");
        QX_HoldToTalkRecorder recorder;
        QVERIFY(QTest::qWaitFor(audioModuleMapped, 20000));
        QVERIFY(audio_module_watch::opens.load() > 0);
        QCOMPARE(audio_module_watch::opensOnGui.load(), 0);

        // a press then opens the microphone from the loaded module: none by that name, then the default one
        QX_HoldToTalkRecorder::setAudioInput(QStringLiteral("no such microphone"));
        QCOMPARE(recorder.start(), QX_HoldToTalkRecorder::NoDevice);
        QX_HoldToTalkRecorder::setAudioInput({});
        const QX_HoldToTalkRecorder::StartResult started = recorder.start();
        if (started == QX_HoldToTalkRecorder::NoDevice)
            QSKIP("no audio input: run under scripts/with-session-services");
        QCOMPARE(started, QX_HoldToTalkRecorder::Started);
        QVERIFY(recorder.isRecording());
        recorder.cancel();
        QVERIFY(!recorder.isRecording());
        QCOMPARE(audio_module_watch::opensOnGui.load(), 0);
    }
};

QTEST_GUILESS_MAIN(TestRecorderModuleLoad)
#include "tst_recorder_module_load.moc"
