// A 200 MB document dropped on a knowledge base is sent from disk as it goes: the program's resident memory stays
// within 50 MB of where it was before the drop. The stand-in runs as a process of its own here, so what it holds of
// the received file is not counted against the program.
#include "AI-FLOW/af_qa_detail.h"
#include "client/qx_api.h"
#include "common/qx_progress.h"
#include "shell/navigator.h"
#include "support/test_env.h"

#include <QDir>
#include <QProcess>
#include <QTimer>
#include <QtTest>
#include <optional>

#ifndef STANDIN_BIN
#error "STANDIN_BIN comes from tests/CMakeLists.txt"
#endif

namespace {

constexpr qint64 kFileBytes = 200LL * 1024 * 1024;
constexpr double kAllowedGrowthMb = 50;

std::optional<double> residentMb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return std::nullopt;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return std::nullopt;
}

} // namespace

class TestAfQaUploadMemory : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        TestEnv::init();
        standin.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        standin.start(QStringLiteral(STANDIN_BIN),
                      {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--seed-token"), kToken});
        QVERIFY(standin.waitForStarted(10000));
        QByteArray line;
        QVERIFY(TestEnv::waitUntil(
            [&] {
                while (standin.canReadLine()) {
                    line = standin.readLine().trimmed();
                    if (line.startsWith("listening on "))
                        return true;
                }
                return false;
            },
            30000));
        host = QString::fromLatin1(line.mid(line.lastIndexOf('/') + 1));
        // every host the client may ask at its start is the stand-in
        for (const char *name : {"LUMORA_PRODUCTION_HOST", "LUMORA_DEBUG_HOST", "LUMORA_PRIVACY_TERMS_HOST",
                                 "LUMORA_INITIAL_SERVER_HOST", "LUMORA_PRODUCTION_DOMAIN"})
            qputenv(name, host.toUtf8());
        api = std::make_unique<Tovik_API>(host);
        runTask(api->initialized());
        api->scheme = QStringLiteral("http");
        api->host = host;
        api->accessToken = kToken;
    }
    void cleanupTestCase()
    {
        nav.reset();
        api.reset();
        standin.terminate();
        if (!standin.waitForFinished(5000))
            standin.kill();
    }

    void largeDropIsStreamedFromDisk();

private:
    static inline const QString kToken = QStringLiteral("memory-check-token");
    QProcess standin;
    QString host;
    std::unique_ptr<Tovik_API> api;
    std::unique_ptr<Navigator> nav;
};

void TestAfQaUploadMemory::largeDropIsStreamedFromDisk()
{
    // 200 MB of document: written through, so that reading it back costs the program nothing of its own memory
    const QString path = QDir::home().filePath(QStringLiteral("large-document.bin"));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QByteArray block(1024 * 1024, 'L');
        for (qint64 written = 0; written < kFileBytes; written += block.size())
            QCOMPARE(file.write(block), qint64(block.size()));
    }

    nav = std::make_unique<Navigator>(new QWidget);
    nav->resize(1000, 700);
    nav->show();
    auto *page = new AIFlowQADetailHomepage(api.get(), KnowledgeBaseArgs{QStringLiteral("大文件库"), true, -1});
    nav->pushDetached(page);
    QVERIFY(TestEnv::waitUntil([&] { return nav->top() == page; }));
    QTest::qWait(300);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    const std::optional<double> before = residentMb();
    QVERIFY(before);
    double peak = *before;
    QTimer sampler;
    sampler.setInterval(10);
    connect(&sampler, &QTimer::timeout, this, [&] {
        if (const auto now = residentMb())
            peak = std::max(peak, *now);
    });
    sampler.start();

    QX_QADragTarget *zone = page->dropZone();
    QSignalSpy done(zone, &QX_QADragTarget::dropDone);
    double lastShare = 0;
    connect(zone->ring(), &QX_ProgressRing::valueChanged, this, [&](double v) { lastShare = v; });
    QVERIFY(zone->dropFiles({path}));
    QVERIFY(done.wait(240000));
    sampler.stop();
    if (const auto now = residentMb())
        peak = std::max(peak, *now);

    // the whole file went and the base was made with it
    QCOMPARE(lastShare, 1.0);
    QVERIFY(page->currentId() > 0);
    QCOMPARE(page->documents()->rowCount(), 1);
    QCOMPARE(page->documents()->cell(0, 0), QStringLiteral("large-document.bin"));

    const double growth = peak - *before;
    qInfo().noquote() << QStringLiteral("resident memory: %1 MB before the drop, %2 MB at most during the upload")
                             .arg(*before, 0, 'f', 1)
                             .arg(peak, 0, 'f', 1);
    QVERIFY2(growth < kAllowedGrowthMb,
             qPrintable(QStringLiteral("resident memory grew by %1 MB during a 200 MB upload").arg(growth)));
    QFile::remove(path);
}

QTEST_MAIN(TestAfQaUploadMemory)
#include "tst_af_qa_upload_memory.moc"
