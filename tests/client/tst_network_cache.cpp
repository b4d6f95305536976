// The audio file cache against the stand-in service over loopback TLS: reuse, names, the size rule, failures and
// downloads shared between callers.
#include "client/qx_network_cache.h"
#include "support/console_capture.h"
#include "support/standin_fixture.h"
#include "support/test_env.h"

#include <QtTest>

class TestNetworkCache : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void secondCallReusesTheCopy();
    void queryStaysOutOfTheLocalName();
    void sizeRule_data();
    void sizeRule();
    void failedDownloadLeavesNoFile_data();
    void failedDownloadLeavesNoFile();
    void callsDuringOneDownloadShareIt();
    void namesStayInTheCacheFolder_data();
    void namesStayInTheCacheFolder();
    void stalledDownloadIsGivenUp();
    void failedRefetchDropsTheShortCopy();
    void failuresPrintNoSignature();
    void clearEndsDownloadsAndEmptiesTheFolder();

private:
    QString fileUrl(const QString &name, const QString &query = {}) const;
    static QByteArray readAll(const QString &path);
    static void writeCopy(const QString &path, const QByteArray &bytes);

    std::unique_ptr<StandinFixture> fx;
    // what the file route answers
    QByteArray m_content;
    int m_status = 200;
    // when set, the file route writes the first half of the content and keeps the rest back until released
    bool m_hold = false;
    Responder m_held;
};

void TestNetworkCache::initTestCase()
{
    TestEnv::init();
    fx = std::make_unique<StandinFixture>();
    fx->pointAppAtStandin();
    // the route takes every file name below /files/ through one path per name used by the tests
    auto serve = [this](const HttpRequest &, Responder r) {
        if (m_status != 200) {
            r->send(m_status, "text/plain", "no such file");
            return;
        }
        if (m_hold) {
            r->beginStream(200, "audio/mpeg");
            r->writeChunk(m_content.left(m_content.size() / 2));
            m_held = r;
            return;
        }
        fx->standin().sendFile(r, "audio/mpeg", m_content);
    };
    for (const char *name : {"a.mp3", "b.mp3", "c.wav", "shared.mp3", "missing.mp3"})
        fx->standin().route("GET", QStringLiteral("/files/") + QLatin1String(name), serve);
}

void TestNetworkCache::init()
{
    QDir(OssFileCache::cacheDir()).removeRecursively();
    fx->standin().clearLog();
    m_content = QByteArray(4000, 'A');
    for (int i = 0; i < m_content.size(); ++i)
        m_content[i] = char('A' + i % 26);
    m_status = 200;
    m_hold = false;
    m_held.reset();
    fx->standin().fileCutAfter = -1;
}

QString TestNetworkCache::fileUrl(const QString &name, const QString &query) const
{
    return QStringLiteral("%1://%2/files/%3").arg(fx->scheme(), fx->host(), name) +
           (query.isEmpty() ? QString() : QLatin1Char('?') + query);
}

QByteArray TestNetworkCache::readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void TestNetworkCache::writeCopy(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

void TestNetworkCache::secondCallReusesTheCopy()
{
    const QString url = fileUrl(QStringLiteral("a.mp3"));
    const QString first = runTask(OssFileCache::getFile(url));
    QVERIFY(!first.isEmpty());
    QCOMPARE(readAll(first), m_content);
    QCOMPARE(fx->standin().requestsTo(QStringLiteral("/files/a.mp3")).size(), 1);

    // the service now answers differently: the copy is used, not the service
    m_content = "changed";
    QTest::ignoreMessage(QtInfoMsg, QRegularExpression(QStringLiteral("^load cache file:.*/files/a\\.mp3$")));
    const QString second = runTask(OssFileCache::getFile(url));
    QCOMPARE(second, first);
    QCOMPARE(fx->standin().requestsTo(QStringLiteral("/files/a.mp3")).size(), 1);
    QCOMPARE(readAll(second).size(), 4000);
}

void TestNetworkCache::queryStaysOutOfTheLocalName()
{
    const QString query = QStringLiteral("Expires=1700000000&Signature=abc%2Fdef");
    const QString url = fileUrl(QStringLiteral("b.mp3"), query);
    const QString path = runTask(OssFileCache::getFile(url));
    QVERIFY(!path.isEmpty());
    const QString name = QFileInfo(path).fileName();
    QVERIFY2(!name.contains(QLatin1Char('?')) && !name.contains(QLatin1String("Signature")), qPrintable(name));
    QVERIFY(name.endsWith(QLatin1String(".mp3")));
    // the download used the full address, query included
    const auto requests = fx->standin().requestsTo(QStringLiteral("/files/b.mp3"));
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests.first().param(QStringLiteral("Expires")), QStringLiteral("1700000000"));
    QCOMPARE(requests.first().param(QStringLiteral("Signature")), QStringLiteral("abc/def"));

    // another query for the same file is the same copy, without a request
    const QString again = runTask(OssFileCache::getFile(fileUrl(QStringLiteral("b.mp3"), QStringLiteral("x=2"))));
    QCOMPARE(again, path);
    QCOMPARE(fx->standin().requestsTo(QStringLiteral("/files/b.mp3")).size(), 1);
}

void TestNetworkCache::sizeRule_data()
{
    QTest::addColumn<int>("copySize"); // -1: no copy
    QTest::addColumn<qint64>("filesize");
    QTest::addColumn<bool>("downloads");

    QTest::newRow("no copy") << -1 << qint64(0) << true;
    QTest::newRow("one byte short") << 999 << qint64(1000) << true;
    QTest::newRow("exact size") << 1000 << qint64(1000) << false;
    QTest::newRow("longer than expected") << 1500 << qint64(1000) << false;
    QTest::newRow("empty copy, any size good") << 0 << qint64(0) << false;
    QTest::newRow("empty copy, negative size") << 0 << qint64(-5) << false;
    QTest::newRow("empty copy, size expected") << 0 << qint64(1) << true;
}

void TestNetworkCache::sizeRule()
{
    QFETCH(int, copySize);
    QFETCH(qint64, filesize);
    QFETCH(bool, downloads);

    const QString url = fileUrl(QStringLiteral("c.wav"));
    const QByteArray copy(qMax(copySize, 0), 'z');
    if (copySize >= 0)
        writeCopy(OssFileCache::localPathFor(url), copy);

    QString error;
    const QString path = runTask(OssFileCache::getFile(url, filesize, &error));
    QVERIFY2(!path.isEmpty(), qPrintable(error));
    QCOMPARE(path, OssFileCache::localPathFor(url));
    QCOMPARE(fx->standin().requestsTo(QStringLiteral("/files/c.wav")).size(), downloads ? 1 : 0);
    // a short copy is replaced as a whole, not appended to
    QCOMPARE(readAll(path), downloads ? m_content : copy);
}

void TestNetworkCache::failedDownloadLeavesNoFile_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("cut");
    QTest::addColumn<bool>("shortOfItsLength");
    QTest::newRow("404") << 404 << false << false;
    QTest::newRow("500") << 500 << false << false;
    QTest::newRow("connection cut after part of the body") << 200 << true << false;
    QTest::newRow("cut short of the announced length") << 200 << false << true;
}

void TestNetworkCache::failedDownloadLeavesNoFile()
{
    QFETCH(int, status);
    QFETCH(bool, cut);
    QFETCH(bool, shortOfItsLength);
    m_status = status;
    if (cut)
        fx->standin().failNext(QStringLiteral("/files/missing.mp3"), FailMode::Cut);
    if (shortOfItsLength)
        fx->standin().fileCutAfter = m_content.size() / 2;

    const QString url = fileUrl(QStringLiteral("missing.mp3"));
    QString error;
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^audio cache: download failed")));
    const QString path = runTask(OssFileCache::getFile(url, 0, &error));
    QVERIFY(path.isEmpty());
    QVERIFY(!error.isEmpty());
    QVERIFY(!QFileInfo::exists(OssFileCache::localPathFor(url)));
    // no temporary file stays behind either
    QCOMPARE(QDir(OssFileCache::cacheDir()).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList());

    // a later call tries again and succeeds
    m_status = 200;
    fx->standin().fileCutAfter = -1;
    const QString later = runTask(OssFileCache::getFile(url, 0, &error));
    QCOMPARE(readAll(later), m_content);
}

void TestNetworkCache::callsDuringOneDownloadShareIt()
{
    m_hold = true;
    const QString url = fileUrl(QStringLiteral("shared.mp3"));
    const QString local = OssFileCache::localPathFor(url);
    QCoro::Task<QString> first = OssFileCache::getFile(url);
    QVERIFY(TestEnv::waitUntil([this] { return bool(m_held); }));
    QCoro::Task<QString> second = OssFileCache::getFile(url, 10);
    // half of the file has been sent: nobody sees a partly written file at the path
    QTest::qWait(100);
    QVERIFY(!QFileInfo::exists(local));
    QVERIFY(!first.isReady() && !second.isReady());
    // a player that opens the file now gets the same download, with the bytes received so far
    const OssFileCache::Opened opened = OssFileCache::open(url);
    QVERIFY(opened.path.isEmpty() && opened.download);
    QVERIFY(!opened.download->isFinished());
    QVERIFY(TestEnv::waitUntil([&] { return opened.download->bytesReceived() == m_content.size() / 2; }));
    // the bytes so far are in the temporary file, which another handle can read while it grows
    const QString partial = opened.download->partialPath();
    QCOMPARE(QFileInfo(partial).absolutePath(), QFileInfo(OssFileCache::cacheDir()).absoluteFilePath());
    QFile reader(partial);
    QVERIFY(reader.open(QIODevice::ReadOnly));
    QCOMPARE(reader.readAll(), m_content.left(m_content.size() / 2));

    m_held->writeChunk(m_content.mid(m_content.size() / 2));
    m_held->endStream();
    const QString a = runTask(std::move(first));
    const QString b = runTask(std::move(second));
    QCOMPARE(a, local);
    QCOMPARE(b, local);
    QCOMPARE(readAll(local), m_content);
    QCOMPARE(fx->standin().requestsTo(QStringLiteral("/files/shared.mp3")).size(), 1);
    QVERIFY(opened.download->isFinished());
    QCOMPARE(opened.download->path(), local);
    // the handle opened on the temporary file reads on after the rename, and the temporary name is gone
    QCOMPARE(reader.readAll(), m_content.mid(m_content.size() / 2));
    QVERIFY(!QFileInfo::exists(partial));
}

void TestNetworkCache::namesStayInTheCacheFolder_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("extension");
    QTest::newRow("dot-dot segments") << QStringLiteral("https://h/files/../../../etc/passwd") << QString();
    QTest::newRow("encoded slashes") << QStringLiteral("https://h/files/..%2F..%2Fevil.mp3") << QStringLiteral("mp3");
    QTest::newRow("backslashes") << QStringLiteral("https://h/files/..\\..\\evil.wav") << QStringLiteral("wav");
    QTest::newRow("bare dot-dot") << QStringLiteral("https://h/files/..") << QString();
    QTest::newRow("trailing slash") << QStringLiteral("https://h/files/") << QString();
    QTest::newRow("absolute path as query") << QStringLiteral("https://h/a.mp3?/etc/passwd") << QStringLiteral("mp3");
    QTest::newRow("hidden name") << QStringLiteral("https://h/files/.bashrc") << QStringLiteral("bashrc");
    QTest::newRow("odd extension") << QStringLiteral("https://h/files/x.mp3;rm -rf") << QString();
}

void TestNetworkCache::namesStayInTheCacheFolder()
{
    QFETCH(QString, url);
    QFETCH(QString, extension);
    const QString path = OssFileCache::localPathFor(url);
    const QFileInfo info(path);
    QCOMPARE(info.absolutePath(), QFileInfo(OssFileCache::cacheDir()).absoluteFilePath());
    static const QRegularExpression safeName(QStringLiteral("^[0-9a-f]{40}(\\.[a-z0-9]{1,8})?$"));
    QVERIFY2(safeName.match(info.fileName()).hasMatch(), qPrintable(info.fileName()));
    QCOMPARE(info.suffix(), extension);
}

// A download the service stops answering is given up after the receive time-out; it does not hold the file for
// every later caller.
void TestNetworkCache::stalledDownloadIsGivenUp()
{
    TestEnv::ScopedSetting timeout("REQUEST_TIMEOUT_SECONDS", "1");
    fx->standin().failNext(QStringLiteral("/files/a.mp3"), FailMode::Stall);
    const QString url = fileUrl(QStringLiteral("a.mp3"));
    QString error;
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^audio cache: download failed")));
    QVERIFY(runTask(OssFileCache::getFile(url, 0, &error)).isEmpty());
    QVERIFY(!error.isEmpty());
    QCOMPARE(readAll(runTask(OssFileCache::getFile(url))), m_content);
}

// A short copy is fetched again; when that fails, the short copy is gone too, so that a later caller asking
// without a size is never handed it as the file.
void TestNetworkCache::failedRefetchDropsTheShortCopy()
{
    const QString url = fileUrl(QStringLiteral("b.mp3"));
    writeCopy(OssFileCache::localPathFor(url), QByteArray(10, 'z'));
    m_status = 500;
    QString error;
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^audio cache: download failed")));
    QVERIFY(runTask(OssFileCache::getFile(url, m_content.size(), &error)).isEmpty());
    QVERIFY(!QFileInfo::exists(OssFileCache::localPathFor(url)));
    m_status = 200;
    QCOMPARE(readAll(runTask(OssFileCache::getFile(url))), m_content);
    QCOMPARE(fx->standin().requestsTo(QStringLiteral("/files/b.mp3")).size(), 2);
}

// Qt's error text repeats the signed address; the console gets it without the signature.
void TestNetworkCache::failuresPrintNoSignature()
{
    m_status = 500;
    const QString url = fileUrl(QStringLiteral("c.wav"), QStringLiteral("Expires=1&Signature=S3cr3tS1gn&x=1"));
    ConsoleCapture capture;
    QVERIFY(runTask(OssFileCache::getFile(url)).isEmpty());
    QVERIFY(capture.text().contains(QStringLiteral("download failed")));
    QVERIFY2(!capture.text().contains(QStringLiteral("S3cr3tS1gn")), qPrintable(capture.text()));
}

// Clearing the cache (at log-out) ends the download that runs and leaves nothing of any file on disk, and the
// ended download writes nothing afterwards.
void TestNetworkCache::clearEndsDownloadsAndEmptiesTheFolder()
{
    QVERIFY(!runTask(OssFileCache::getFile(fileUrl(QStringLiteral("a.mp3")))).isEmpty());
    QVERIFY(!runTask(OssFileCache::getFile(fileUrl(QStringLiteral("b.mp3")))).isEmpty());
    m_hold = true;
    const QString url = fileUrl(QStringLiteral("shared.mp3"));
    QCoro::Task<QString> waiting = OssFileCache::getFile(url);
    const OssFileCache::Opened opened = OssFileCache::open(url);
    QVERIFY(opened.download);
    QVERIFY(TestEnv::waitUntil([&] { return opened.download->bytesReceived() > 0; }));
    const QString partial = opened.download->partialPath();
    QVERIFY(QFileInfo::exists(partial));
    QSignalSpy ended(opened.download.data(), &CacheDownload::finished);

    OssFileCache::clear();
    QCOMPARE(ended.size(), 1);
    QVERIFY(opened.download->isFinished());
    QCOMPARE(opened.download->error(), QStringLiteral("cancelled"));
    QVERIFY(opened.download->path().isEmpty());
    QCOMPARE(QDir(OssFileCache::cacheDir()).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList());
    // the request is given up: the service sees the connection go, and what it still sends is not written
    QVERIFY(TestEnv::waitUntil([this] { return !m_held->connected(); }));
    m_held->writeChunk(m_content.mid(m_content.size() / 2));
    QCOMPARE(runTask(std::move(waiting)), QString());
    QCOMPARE(ended.size(), 1);
    QCOMPARE(QDir(OssFileCache::cacheDir()).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList());

    // a later call starts afresh
    m_hold = false;
    QCOMPARE(readAll(runTask(OssFileCache::getFile(url))), m_content);
    QCOMPARE(fx->standin().requestsTo(QStringLiteral("/files/shared.mp3")).size(), 2);
    QCOMPARE(QDir(OssFileCache::cacheDir()).entryList(QDir::Files | QDir::Hidden | QDir::System),
             QStringList{QFileInfo(OssFileCache::localPathFor(url)).fileName()});
}

QTEST_GUILESS_MAIN(TestNetworkCache)
#include "tst_network_cache.moc"
