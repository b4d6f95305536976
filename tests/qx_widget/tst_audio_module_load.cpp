// The audio module (the players' decoder with FFmpeg and the hundred-odd libraries it brings, their outputs, Qt
// Multimedia) is loaded on a worker, never on the GUI thread: a player made, given a file and pressed before the module
// is there waits for it, and the window goes on meanwhile. Every dlopen of the program passes through this test's own,
// which notes the thread that opened the module. A process of its own: the module must not be loaded before the test
// begins.
#include "qx_widget/qx_audio_engine.h"

#include "support/audio_module_watch.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

class TestAudioModuleLoad : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        watchAudioModuleFromThisThread();
        QVERIFY(m_dir.isValid());
        m_file = m_dir.filePath(QStringLiteral("tone.mp3"));
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"),
                     {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("lavfi"),
                      QStringLiteral("-i"), QStringLiteral("sine=frequency=440:sample_rate=22050:duration=1"),
                      QStringLiteral("-b:a"), QStringLiteral("48k"), m_file});
        QVERIFY(ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0);
    }

    // A player made, given a file and pressed while nothing of the decoder is loaded: the module is opened on a
    // worker (once), the press waits for it, and the file then plays to its end (or at least gets ready where there
    // is no sound output).
    void pressBeforeTheModuleIsThere()
    {
        QVERIFY2(!audioModuleMapped(), "the decoder's module was loaded before any player was made");
        QX_AudioEngine engine;
        QSignalSpy completions(&engine, &QX_AudioEngine::playbackCompleted);
        QSignalSpy errors(&engine, &QX_AudioEngine::errorOccurred);
        engine.setSource(m_file);
        engine.play();
        QCOMPARE(engine.state(), QX_AudioEngine::State::Playing); // waiting for the file, not refused
        // asked once the worker has loaded the module: the question itself would load it here
        QVERIFY(QTest::qWaitFor([] { return QX_AudioEngine::isPrepared(); }, 20000));
        const bool sound = QX_AudioEngine::hasOutputDevice();
        QVERIFY2(QTest::qWaitFor(
                     [&] { return (sound ? completions.count() > 0 : engine.isReady()) || !errors.isEmpty(); }, 20000),
                 "the press was never played");
        QVERIFY2(errors.isEmpty(), qPrintable(errors.value(0).value(0).toString()));
        QVERIFY(audioModuleMapped());
        QVERIFY(audio_module_watch::opens.load() > 0);
        QCOMPARE(audio_module_watch::opensOnGui.load(), 0);
    }

private:
    QTemporaryDir m_dir;
    QString m_file;
};

QTEST_GUILESS_MAIN(TestAudioModuleLoad)
#include "tst_audio_module_load.moc"
