// The audio file cache against the stand-in service over loopback TLS: reuse, names, the size rule, failures,
// downloads shared between callers, what counts as the file (every audio format kept, error pages sent as a success
// refused), the size bound, clearing, HLS playlists made into one file, and hostile hosts (endless tags, addresses,
// names and redirects into the machine itself, a trickle below the least rate, playlists of too many segments).
#include "audio_formats.h"
#include "client/qx_address_check.h"
#include "client/qx_audio_check.h"
#include "client/qx_network_cache.h"
#include "support/console_capture.h"
#include "support/id3_tag.h"
#include "support/machine_name.h"
#include "support/standin_fixture.h"
#include "support/test_env.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QRandomGenerator>
#include <QTimer>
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
    void openedAgainWhenClearedStartsAfresh();
    void onlyTheFileIsKept_data();
    void onlyTheFileIsKept();
    void keptCopyThatIsNotAudioIsFetchedAgain_data();
    void keptCopyThatIsNotAudioIsFetchedAgain();
    void standinPlaylistBecomesOneMp3();
    void playlistOfMp3Segments_data();
    void playlistOfMp3Segments();
    void playlistsThatCannotBeOneMp3_data();
    void playlistsThatCannotBeOneMp3();
    void standinFormatsAreKept_data();
    void standinFormatsAreKept();
    void playlistOfAdtsSegments();
    void endlessTagsInASegmentAreRefusedAtTheBound_data();
    void endlessTagsInASegmentAreRefusedAtTheBound();
    void publicPlaylistCannotReachTheMachine_data();
    void publicPlaylistCannotReachTheMachine();
    void redirectsFromTheMachineAreFollowed();
    void namesOfTheMachineAreRefused_data();
    void namesOfTheMachineAreRefused();
    void theAddressJudgedIsTheOneConnected_data();
    void theAddressJudgedIsTheOneConnected();
    void redirectsEndAfterFive_data();
    void redirectsEndAfterFive();
    void trickleIsGivenUp_data();
    void trickleIsGivenUp();
    void hugePlaylistsAreRefused_data();
    void hugePlaylistsAreRefused();

private:
    QString fileUrl(const QString &name, const QString &query = {}) const;
    static QByteArray readAll(const QString &path);
    static void writeCopy(const QString &path, const QByteArray &bytes);

    QByteArray plainGet(const QString &url);
    static QByteArray framesOf(const QByteArray &segment);
    static QStringList cacheFiles();

    std::unique_ptr<StandinFixture> fx;
    // a real MP3: a seeded recording of the stand-in, spoken
    QByteArray m_mp3;
    // what the file route answers
    QByteArray m_content;
    QByteArray m_type = "audio/mpeg";
    bool m_chunked = false; // sent in pieces without an announced length
    // what the /hls/ routes answer, by name: content type and body
    QHash<QString, QPair<QByteArray, QByteArray>> m_hls;
    int m_status = 200;
    // when set, the file route writes the first half of the content and keeps the rest back until released
    bool m_hold = false;
    Responder m_held;
    // the body of ID3 tags without end: what went out of it
    qint64 m_tagBytesSent = 0;
    // where /redirect/ sends its requests
    QString m_redirectTo;
    // what /trickle/ sends: one byte of the MP3 each interval
    int m_trickleMs = 200;
};

namespace {

// A picture of one pixel, as a PNG file is.
QByteArray pngPicture()
{
    return QByteArray::fromHex("89504e470d0a1a0a0000000d4948445200000001000000010802000000907753de0000000c49444154789c63f8cfc0000003010100c9fe92ef0000000049454e44ae426082");
}

// A figure of /proc/self/status ("VmHWM", "VmRSS"), in KiB; -1 when it cannot be read.
qint64 memoryStatusKib(const QByteArray &name)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(name + ':'))
            return line.mid(name.size() + 1).trimmed().split(' ').first().toLongLong();
    return -1;
}

// Sets the peak resident memory back to what is resident now, so that the peak measured after it belongs to what
// runs after it, not to whatever ran before in this process; false when the kernel does not allow it.
bool resetPeakMemory()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

// The largest buffer the kernel gives a TCP socket in that direction ("tcp_rmem" or "tcp_wmem"), in bytes.
qint64 largestSocketBuffer(const char *which)
{
    QFile f(QStringLiteral("/proc/sys/net/ipv4/") + QLatin1String(which));
    if (!f.open(QIODevice::ReadOnly))
        return 8 * 1024 * 1024;
    return f.readAll().simplified().split(' ').value(2).toLongLong();
}

// The segments of a playlist text: its lines that are not tags.
QStringList segmentNames(const QByteArray &playlist)
{
    QStringList names;
    for (const QByteArray &line : playlist.split('\n'))
        if (!line.trimmed().isEmpty() && !line.startsWith('#'))
            names << QString::fromUtf8(line.trimmed());
    return names;
}

// An ADTS stream cut at frame boundaries into `parts` runs of about the same length.
QList<QByteArray> adtsParts(const QByteArray &adts, int parts)
{
    QList<qsizetype> starts;
    for (qsizetype at = 0; at + 7 <= adts.size();) {
        const auto *b = reinterpret_cast<const unsigned char *>(adts.constData() + at);
        const qsizetype length = (qsizetype(b[3] & 3) << 11) | (qsizetype(b[4]) << 3) | (b[5] >> 5);
        if (b[0] != 0xFF || length < 7)
            return {};
        starts << at;
        at += length;
    }
    QList<QByteArray> out;
    for (int k = 0; k < parts; ++k) {
        const qsizetype from = starts[starts.size() * k / parts];
        const qsizetype to = k + 1 < parts ? starts[starts.size() * (k + 1) / parts] : adts.size();
        out << adts.mid(from, to - from);
    }
    return out;
}

} // namespace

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
        if (m_chunked) {
            r->beginStream(200, m_type);
            for (qsizetype at = 0; at < m_content.size(); at += 4096)
                r->writeChunk(m_content.mid(at, 4096));
            r->endStream();
            return;
        }
        if (m_hold) {
            r->beginStream(200, m_type);
            r->writeChunk(m_content.left(m_content.size() / 2));
            m_held = r;
            return;
        }
        fx->standin().sendFile(r, m_type, m_content);
    };
    for (const char *name : {"a.mp3", "b.mp3", "c.wav", "shared.mp3", "missing.mp3"})
        fx->standin().route("GET", QStringLiteral("/files/") + QLatin1String(name), serve);
    fx->standin().routePrefix("GET", QStringLiteral("/hls/"), [this](const HttpRequest &req, Responder r) {
        const QString name = req.path.mid(5);
        if (!m_hls.contains(name)) {
            r->send(404, "text/plain", "no such file");
            return;
        }
        fx->standin().sendFile(r, m_hls[name].first, m_hls[name].second);
    });
    // a body of ID3 tags that never ends (until 256 MiB, or the client leaves)
    fx->standin().route("GET", QStringLiteral("/hostile/tags.mp3"), [this](const HttpRequest &, Responder r) {
        r->beginStream(200, "audio/mpeg");
        m_tagBytesSent = 0;
        auto *timer = new QTimer(this);
        timer->setInterval(1);
        connect(timer, &QTimer::timeout, timer, [this, r, timer]() {
            static const QByteArray tags = [] {
                QByteArray many;
                while (many.size() < 64 * 1024)
                    many += id3v2Tag(90);
                return many;
            }();
            if (!r->connected() || m_tagBytesSent >= 256 * 1024 * 1024) {
                if (r->connected())
                    r->endStream();
                timer->deleteLater();
                return;
            }
            for (int i = 0; i < 16 && r->pendingBytes() < 64 * 1024; ++i) {
                r->writeChunk(tags);
                m_tagBytesSent += tags.size();
            }
        });
        timer->start();
    });
    fx->standin().routePrefix("GET", QStringLiteral("/redirect/"), [this](const HttpRequest &, Responder r) {
        r->send(302, "text/plain", "moved", {{"Location", m_redirectTo.toUtf8()}});
    });
    // /hops/<n>/a.mp3 redirects to /hops/<n-1>/a.mp3, and /hops/0/a.mp3 to the file
    fx->standin().routePrefix("GET", QStringLiteral("/hops/"), [](const HttpRequest &req, Responder r) {
        const int n = req.path.section(QLatin1Char('/'), 2, 2).toInt();
        const QString next = n > 0 ? QStringLiteral("/hops/%1/a.mp3").arg(n - 1) : QStringLiteral("/files/a.mp3");
        r->send(302, "text/plain", "moved", {{"Location", next.toUtf8()}});
    });
    // the file a byte at a time, until the client leaves
    fx->standin().routePrefix("GET", QStringLiteral("/trickle/"), [this](const HttpRequest &, Responder r) {
        r->beginStream(200, "audio/mpeg");
        auto *timer = new QTimer(this);
        timer->setInterval(m_trickleMs);
        auto at = std::make_shared<qsizetype>(0);
        connect(timer, &QTimer::timeout, timer, [this, r, timer, at]() {
            if (!r->connected() || *at >= m_mp3.size()) {
                if (r->connected())
                    r->endStream();
                timer->deleteLater();
                return;
            }
            r->writeChunk(m_mp3.mid((*at)++, 1));
        });
        timer->start();
    });
    m_mp3 = plainGet(QStringLiteral("%1://%2/audiofile/APP/rec/1005000.mp3").arg(fx->scheme(), fx->host()));
    QVERIFY2(m_mp3.size() > 8000 && uchar(m_mp3[0]) == 0xFF, "the stand-in's spoken MP3");
}

QByteArray TestNetworkCache::plainGet(const QString &url)
{
    QNetworkAccessManager client;
    std::unique_ptr<QNetworkReply> reply(client.get(QNetworkRequest(QUrl(url))));
    if (!TestEnv::waitUntil([&] { return reply->isFinished(); }))
        return {};
    return reply->readAll();
}

// The MP3 frames of a segment: its ID3v2 tag and, on the first frame that carries only the encoder's summary
// (LAME's "Info"), that frame left out (MPEG 2 Layer III, the stand-in's 16 kHz audio).
QByteArray TestNetworkCache::framesOf(const QByteArray &segment)
{
    QByteArray frames = segment;
    if (frames.startsWith("ID3")) {
        const auto *b = reinterpret_cast<const unsigned char *>(frames.constData());
        frames.remove(0, 10 + ((b[6] << 21) | (b[7] << 14) | (b[8] << 7) | b[9]));
    }
    if (frames.mid(4, 40).contains("Info") || frames.mid(4, 40).contains("Xing")) {
        static const int kKbps[15] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
        const auto *b = reinterpret_cast<const unsigned char *>(frames.constData());
        frames.remove(0, 72 * kKbps[b[2] >> 4] * 1000 / 16000 + ((b[2] >> 1) & 1));
    }
    return frames;
}

QStringList TestNetworkCache::cacheFiles()
{
    return QDir(OssFileCache::cacheDir()).entryList(QDir::Files | QDir::Hidden | QDir::System);
}

void TestNetworkCache::init()
{
    QDir(OssFileCache::cacheDir()).removeRecursively();
    fx->standin().clearLog();
    m_content = m_mp3;
    m_type = "audio/mpeg";
    m_chunked = false;
    m_hls.clear();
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
    QCOMPARE(readAll(second), m_mp3);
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
    QTest::newRow("any size good") << 1500 << qint64(0) << false;
    QTest::newRow("negative size") << 1500 << qint64(-5) << false;
    // an empty copy holds no audio: it is fetched again whatever the size
    QTest::newRow("empty copy, any size good") << 0 << qint64(0) << true;
    QTest::newRow("empty copy, size expected") << 0 << qint64(1) << true;
}

void TestNetworkCache::sizeRule()
{
    QFETCH(int, copySize);
    QFETCH(qint64, filesize);
    QFETCH(bool, downloads);

    const QString url = fileUrl(QStringLiteral("c.wav"));
    // the copy is the start of an MP3 (frames that chain)
    const QByteArray copy = m_mp3.left(qMax(copySize, 0));
    if (copySize >= 0)
        writeCopy(OssFileCache::localPathFor(url), copy);
    if (copySize == 0 && filesize < 1)
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("^audio cache: the kept copy is not audio")));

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
    writeCopy(OssFileCache::localPathFor(url), m_mp3.left(1000));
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
    QCOMPARE(cacheFiles(), QStringList());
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

// A holder told that its download was cancelled may open the file again at once: that download starts afresh and
// is not swept away by the clearing that told it.
void TestNetworkCache::openedAgainWhenClearedStartsAfresh()
{
    m_hold = true;
    const QString url = fileUrl(QStringLiteral("shared.mp3"));
    const OssFileCache::Opened opened = OssFileCache::open(url);
    QVERIFY(TestEnv::waitUntil([&] { return opened.download->bytesReceived() > 0; }));
    QSharedPointer<CacheDownload> again;
    connect(opened.download.data(), &CacheDownload::finished, this,
            [&again, url]() { again = OssFileCache::open(url).download; });
    OssFileCache::clear();
    QVERIFY(again);
    QVERIFY(again != opened.download);
    QVERIFY(!again->isFinished());
    QVERIFY(QFileInfo::exists(again->partialPath()));
    QVERIFY(TestEnv::waitUntil([&] { return again->bytesReceived() == m_content.size() / 2; }));
    m_held->writeChunk(m_content.mid(m_content.size() / 2));
    m_held->endStream();
    QVERIFY(TestEnv::waitUntil([&] { return again->isFinished(); }));
    QVERIFY2(again->error().isEmpty(), qPrintable(again->error()));
    QCOMPARE(readAll(again->path()), m_content);
}

// Only a body that is the audio file is kept; anything else is refused at once with the reason and leaves nothing
// on disk.
void TestNetworkCache::onlyTheFileIsKept_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<bool>("chunked");
    QTest::addColumn<int>("cutAfter");  // -1: the whole body
    QTest::addColumn<QString>("bound"); // the cache's size bound, "" for the default
    QTest::addColumn<QString>("error"); // "" when kept

    QRandomGenerator random(53);
    QByteArray noise(8192, '\0');
    for (char &c : noise)
        c = char(random.bounded(256));
    const QByteArray json = R"({"code":403,"msg":"AccessDenied","data":null})";
    const QByteArray html = "<!DOCTYPE html>\n<html><head><title>Not found</title></head><body>gone</body></html>";
    // the words name what came, not who sent it: the file may be the user's own attachment
    QTest::newRow("JSON error body with 200")
        << json << QByteArray("application/json") << false << -1 << QString() << "not audio: a JSON text";
    QTest::newRow("HTML page with 200") << html << QByteArray("text/html") << false << -1 << QString()
                                        << "not audio: an HTML page";
    QTest::newRow("random bytes") << noise << QByteArray("audio/mpeg") << false << -1 << QString()
                                  << "not audio: bytes of no audio format the players read";
    QTest::newRow("random text") << QByteArray("The object you asked for is not here.\n").repeated(50)
                                 << QByteArray("audio/mpeg") << false << -1 << QString() << "not audio: a text";
    QTest::newRow("empty body") << QByteArray() << QByteArray("audio/mpeg") << false << -1 << QString()
                                << "not audio: an empty body";
    // a file that is no audio, sent as the user's attachment would be: refused, and the reason says what it is
    QTest::newRow("a picture") << pngPicture() << QByteArray("audio/mpeg") << false << -1 << QString()
                               << "not audio: a PNG picture";
    QTest::newRow("MP3 typed as a playlist")
        << m_mp3 << QByteArray("application/vnd.apple.mpegurl") << false << -1 << QString() << QString();
    // ID3 tags that go on: given up at the bound, though audio would follow
    QByteArray tags;
    while (tags.size() < AudioBodyCheck::kMaxTagBytes + AudioBodyCheck::kMaxUndecidedBytes / 2)
        tags += id3v2Tag(200);
    QTest::newRow("undecided past the bound") << tags + m_mp3 << QByteArray("audio/mpeg") << true << -1 << QString()
                                              << "not audio: ID3 tags with no audio in the first 16384 KiB";
    QTest::newRow("real MP3") << m_mp3 << QByteArray("audio/mpeg") << false << -1 << QString() << QString();
    QTest::newRow("real MP3 without length, typed as text")
        << m_mp3 << QByteArray("text/plain") << true << -1 << QString() << QString();
    QTest::newRow("ID3-tagged MP3") << id3v2Tag(300000) + m_mp3 << QByteArray("audio/mpeg") << false << -1 << QString()
                                    << QString();
    QTest::newRow("WAV") << QByteArray("RIFF\x24\x00\x00\x00WAVEfmt ", 16) + QByteArray(2000, '\x01')
                         << QByteArray("audio/wav") << false << -1 << QString() << QString();
    QTest::newRow("MP3 cut mid-way")
        << m_mp3 << QByteArray("audio/mpeg") << false << int(m_mp3.size() / 2) << QString()
        << QStringLiteral("the download broke off after %1 of %2 bytes").arg(m_mp3.size() / 2).arg(m_mp3.size());
    QTest::newRow("over the bound, length announced")
        << m_mp3 << QByteArray("audio/mpeg") << false << -1 << QStringLiteral("4096")
        << "the file is larger than the cache takes (4096 bytes)";
    QTest::newRow("over the bound, no length")
        << m_mp3 << QByteArray("audio/mpeg") << true << -1 << QStringLiteral("6000")
        << "the file is larger than the cache takes (6000 bytes)";
}

void TestNetworkCache::onlyTheFileIsKept()
{
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, type);
    QFETCH(bool, chunked);
    QFETCH(int, cutAfter);
    QFETCH(QString, bound);
    QFETCH(QString, error);
    std::optional<TestEnv::ScopedSetting> boundSetting;
    if (!bound.isEmpty())
        boundSetting.emplace("CACHE_FILE_MAX_BYTES", bound.toUtf8());
    m_content = body;
    m_type = type;
    m_chunked = chunked;
    fx->standin().fileCutAfter = cutAfter;

    const QString url = fileUrl(QStringLiteral("a.mp3"), QStringLiteral("Signature=S3cr3t"));
    ConsoleCapture capture;
    QString got;
    const QString path = runTask(OssFileCache::getFile(url, 0, &got));
    if (error.isEmpty()) {
        QVERIFY2(got.isEmpty(), qPrintable(got));
        QCOMPARE(readAll(path), body);
        QCOMPARE(cacheFiles(), QStringList{QFileInfo(path).fileName()});
        return;
    }
    QVERIFY(path.isEmpty());
    QCOMPARE(got, error);
    QCOMPARE(cacheFiles(), QStringList());
    // the console says why, without the signature
    QVERIFY2(capture.text().contains(QStringLiteral("audio cache: download failed:")) && capture.text().contains(error),
             qPrintable(capture.text()));
    QVERIFY(!capture.text().contains(QStringLiteral("S3cr3t")));
}

// A copy kept before the cache checked what it keeps (an error page) is fetched again and the right file kept; a
// copy whose tag is large is read past its tag and kept without a request.
void TestNetworkCache::keptCopyThatIsNotAudioIsFetchedAgain_data()
{
    QTest::addColumn<QByteArray>("copy");
    QTest::addColumn<bool>("fetched");
    QTest::newRow("JSON error") << QByteArray(R"({"code":-1,"msg":"expired"})") << true;
    QTest::newRow("HTML page") << QByteArray("<html><body>403 Forbidden</body></html>") << true;
    QTest::newRow("MP3 with a 900 KiB tag") << id3v2Tag(900 * 1024) + m_mp3 << false;
    // refused as it would be when downloaded
    QTest::newRow("MP3 with a cover of 8 MB") << id3v2Tag(8 * 1000 * 1000) + m_mp3 << false;
    QTest::newRow("MP3 after a tag past the bound") << id3v2Tag(AudioBodyCheck::kMaxTagBytes) + m_mp3 << true;
    QTest::newRow("MP3") << m_mp3 << false;
}

void TestNetworkCache::keptCopyThatIsNotAudioIsFetchedAgain()
{
    QFETCH(QByteArray, copy);
    QFETCH(bool, fetched);
    const QString url = fileUrl(QStringLiteral("b.mp3"));
    writeCopy(OssFileCache::localPathFor(url), copy);
    if (fetched)
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("^audio cache: the kept copy is not audio")));
    const OssFileCache::Opened opened = OssFileCache::open(url);
    QCOMPARE(opened.path.isEmpty(), fetched);
    const QString path = runTask(OssFileCache::getFile(url));
    QCOMPARE(readAll(path), fetched ? m_mp3 : copy);
    QCOMPARE(fx->standin().requestsTo(QStringLiteral("/files/b.mp3")).size(), fetched ? 1 : 0);
}

// The stand-in's recording stored as a playlist of three MP3 segments (each after its timestamp tag) becomes one
// MP3: the segments' frames in order, without the tags and without the encoder's summary frame. The segments, named
// relative to the playlist, are fetched with its signed query; the readers see the file grow.
void TestNetworkCache::standinPlaylistBecomesOneMp3()
{
    const QString base = QStringLiteral("%1://%2/audiofile/APP/rec/").arg(fx->scheme(), fx->host());
    const QString query = QStringLiteral("Expires=1900000000&Signature=S1gnat");
    const QString url = base + QStringLiteral("1095000.m3u8?") + query;
    const QByteArray list = plainGet(url);
    QVERIFY2(list.startsWith("#EXTM3U") && list.contains("#EXT-X-ENDLIST"), list.constData());
    QByteArray expected;
    for (int i = 0; i < 3; ++i) {
        const QByteArray segment = plainGet(base + QStringLiteral("1095000.m3u8.%1.mp3").arg(i));
        QVERIFY(segment.startsWith("ID3"));
        expected += framesOf(segment);
    }
    fx->standin().clearLog();

    const OssFileCache::Opened opened = OssFileCache::open(url);
    QVERIFY(opened.download);
    QCOMPARE(opened.download->expectedSize(), qint64(-1));
    QSignalSpy grew(opened.download.data(), &CacheDownload::grew);
    QString error;
    const QString path = runTask(OssFileCache::getFile(url, 0, &error));
    QVERIFY2(!path.isEmpty(), qPrintable(error));
    QVERIFY(path.endsWith(QLatin1String(".mp3")));
    QCOMPARE(readAll(path), expected);
    QVERIFY(grew.size() >= 3);
    QCOMPARE(opened.download->bytesReceived(), qint64(expected.size()));
    for (int i = 0; i < 3; ++i) {
        const auto requests = fx->standin().requestsTo(QStringLiteral("/audiofile/APP/rec/1095000.m3u8.%1.mp3").arg(i));
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests.first().param(QStringLiteral("Signature")), QStringLiteral("S1gnat"));
    }
    QCOMPARE(cacheFiles(), QStringList{QFileInfo(path).fileName()});
    // the next open is the kept MP3
    QCOMPARE(OssFileCache::open(url).path, path);
}

// Playlists the cache makes into one MP3: media playlists of MP3 segments (absolute, relative, on another host's
// path form), a master playlist (its first variant followed), the type announced without the extension.
void TestNetworkCache::playlistOfMp3Segments_data()
{
    QTest::addColumn<QString>("playlist");
    QTest::addColumn<QString>("variant"); // the media playlist a master names ("" for none)

    const QString media = QStringLiteral("#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:5.0,\nseg0.mp3\n#EXTINF:5.0,\n"
                                         "/hls/seg1.mp3\n#EXT-X-ENDLIST\n");
    QTest::newRow("relative and absolute paths") << media << QString();
    QTest::newRow("no key") << QStringLiteral("#EXTM3U\r\n#EXT-X-KEY:METHOD=NONE\r\n#EXTINF:5,\r\nseg0.mp3\r\n"
                                              "#EXTINF:5,\r\nseg1.mp3\r\n#EXT-X-ENDLIST\r\n")
                            << QString();
    QTest::newRow("master playlist") << QStringLiteral(
                                            "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=32000,CODECS=\"mp4a.40.34\""
                                            "\nmedia.m3u8\n#EXT-X-STREAM-INF:BANDWIDTH=64000\nother.m3u8\n")
                                     << media;
}

void TestNetworkCache::playlistOfMp3Segments()
{
    QFETCH(QString, playlist);
    QFETCH(QString, variant);
    const QByteArray half0 = m_mp3.left(m_mp3.size() / 2 / 144 * 144);
    m_hls[QStringLiteral("seg0.mp3")] = {"audio/mpeg", id3v2Tag(10) + half0};
    m_hls[QStringLiteral("seg1.mp3")] = {"audio/mpeg", id3v2Tag(20) + m_mp3.mid(half0.size())};
    m_hls[QStringLiteral("list")] = {"application/vnd.apple.mpegurl", playlist.toUtf8()};
    if (!variant.isEmpty())
        m_hls[QStringLiteral("media.m3u8")] = {"audio/x-mpegurl", variant.toUtf8()};
    QString error;
    const QString path =
        runTask(OssFileCache::getFile(QStringLiteral("%1://%2/hls/list").arg(fx->scheme(), fx->host()), 0, &error));
    QVERIFY2(!path.isEmpty(), qPrintable(error));
    QCOMPARE(readAll(path), framesOf(half0) + m_mp3.mid(half0.size()));
    QCOMPARE(fx->standin().requestsTo(QStringLiteral("/hls/other.m3u8")).size(), 0);
}

// Playlists that cannot be made one MP3 fail with the reason; nothing stays on disk, and no address outside http and
// https is read.
void TestNetworkCache::playlistsThatCannotBeOneMp3_data()
{
    QTest::addColumn<QString>("playlist");
    QTest::addColumn<QString>("error");
    const auto media = [](const QString &tags, const QString &segments) {
        return QStringLiteral("#EXTM3U\n#EXT-X-TARGETDURATION:10\n") + tags + segments +
               QStringLiteral("#EXT-X-ENDLIST\n");
    };
    const QString cannot = QStringLiteral("this kind of playlist cannot be played here: ");
    QTest::newRow("MP4 segments") << media({}, QStringLiteral("#EXTINF:5,\nseg0.m4s\n"))
                                  << cannot + "its segments are MP4, not MP3, AAC or MPEG-TS";
    QTest::newRow("AC-3 segments") << media({}, QStringLiteral("#EXTINF:5,\nseg0.ac3\n"))
                                   << cannot + "its segments are AC-3, not MP3, AAC or MPEG-TS";
    QTest::newRow("fragmented MP4") << media(QStringLiteral("#EXT-X-MAP:URI=\"init.mp4\"\n"),
                                             QStringLiteral("#EXTINF:5,\nseg0.m4s\n"))
                                    << cannot + "its segments are fragmented MP4";
    QTest::newRow("live, no end") << QStringLiteral("#EXTM3U\n#EXTINF:5,\nseg0.mp3\n")
                                  << cannot + "it is live (it has no #EXT-X-ENDLIST)";
    QTest::newRow("encrypted") << media(QStringLiteral("#EXT-X-KEY:METHOD=AES-128,URI=\"k\"\n"),
                                        QStringLiteral("#EXTINF:5,\nseg0.mp3\n"))
                               << cannot + "its segments are encrypted";
    QTest::newRow("file: segment") << media({}, QStringLiteral("#EXTINF:5,\nfile:///etc/passwd\n"))
                                   << cannot + "an address in it is not http or https";
    QTest::newRow("no segments") << media({}, {}) << cannot + "it lists no segments";
    // segments of two kinds do not make one file; nor does a kind that cannot be appended
    QTest::newRow("MP3, then AAC") << media({}, QStringLiteral("#EXTINF:5,\nseg0.mp3\n#EXTINF:5,\nadts.mp3\n"))
                                   << "segment 2 of 2: AAC audio (ADTS) after segments of MP3 audio: " +
                                          cannot.chopped(2);
    QTest::newRow("an Ogg segment") << media({}, QStringLiteral("#EXTINF:5,\nogg.mp3\n"))
                                    << "segment 1 of 1: an Ogg file: " + cannot.chopped(2);
    QTest::newRow("segment missing") << media({}, QStringLiteral("#EXTINF:5,\nseg0.mp3\n#EXTINF:5,\ngone.mp3\n"))
                                     << QStringLiteral("segment 2 of 2: Error transferring %1://%2/hls/gone.mp3 - "
                                                       "server replied: Not Found")
                                            .arg(fx->scheme(), fx->host());
    QTest::newRow("not a playlist after all")
        << QStringLiteral("{\"code\":1}") << QStringLiteral("the playlist does not start with #EXTM3U");
}

void TestNetworkCache::playlistsThatCannotBeOneMp3()
{
    QFETCH(QString, playlist);
    QFETCH(QString, error);
    m_hls[QStringLiteral("seg0.mp3")] = {"audio/mpeg", m_mp3};
    m_hls[QStringLiteral("adts.mp3")] = {"audio/mpeg", standinAudioFormatBytes(QStringLiteral("aac"))};
    m_hls[QStringLiteral("ogg.mp3")] = {"audio/mpeg", standinAudioFormatBytes(QStringLiteral("ogg"))};
    m_hls[QStringLiteral("list.m3u8")] = {"application/vnd.apple.mpegurl", playlist.toUtf8()};
    const QString url = QStringLiteral("%1://%2/hls/list.m3u8").arg(fx->scheme(), fx->host());
    QString got;
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^audio cache: download failed")));
    QVERIFY(runTask(OssFileCache::getFile(url, 0, &got)).isEmpty());
    QCOMPARE(got, error);
    QCOMPARE(cacheFiles(), QStringList());
}

// Every format the stand-in serves its recording in is kept as it came; the HLS playlist of TS segments becomes one
// transport stream, its segments one after the other.
void TestNetworkCache::standinFormatsAreKept_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<int>("kind");
    using K = AudioBodyCheck::Kind;
    const QHash<QString, K> kinds = {
        {"mp3", K::Mp3},  {"m4a", K::Mp4},   {"m4a-index-last", K::Mp4}, {"aac", K::Aac},     {"ogg", K::Ogg},
        {"opus", K::Ogg}, {"flac", K::Flac}, {"wav-u8", K::Wav},         {"wav-s24", K::Wav}, {"hls-ts", K::MpegTs},
        {"webm", K::Matroska},
    };
    for (const QString &format : standinAudioFormats())
        QTest::newRow(qPrintable(format)) << format << int(kinds.value(format, K::Undecided));
}

void TestNetworkCache::standinFormatsAreKept()
{
    QFETCH(QString, format);
    QFETCH(int, kind);
    const QString url = standinAudioFormatUrl(fx->standin(), format);
    const QByteArray served = plainGet(url);
    QVERIFY2(served.size() > (format.startsWith(QLatin1String("hls")) ? 100 : 1000),
             "the stand-in makes its formats with ffmpeg (scripts/install-deps)");
    QByteArray expected = served;
    if (format.startsWith(QLatin1String("hls"))) {
        expected.clear();
        const QStringList segments = segmentNames(served);
        QVERIFY(segments.size() >= 2);
        for (const QString &name : segments)
            expected += plainGet(QUrl(url).resolved(QUrl(name)).toString());
    }
    QString error;
    const QString path = runTask(OssFileCache::getFile(url, 0, &error));
    QVERIFY2(!path.isEmpty(), qPrintable(error));
    QCOMPARE(readAll(path), expected);
    QCOMPARE(int(AudioBodyCheck::checkFile(path)), kind);
    // the kept copy is taken as it is next time
    QCOMPARE(OssFileCache::open(url).path, path);
}

// A playlist of ADTS segments (each after its timestamp tag, as HLS packs AAC) becomes one ADTS stream.
void TestNetworkCache::playlistOfAdtsSegments()
{
    const QByteArray adts = standinAudioFormatBytes(QStringLiteral("aac"));
    const QList<QByteArray> parts = adtsParts(adts, 3);
    QCOMPARE(parts.size(), 3);
    QString list = QStringLiteral("#EXTM3U\n#EXT-X-TARGETDURATION:2\n");
    for (int i = 0; i < parts.size(); ++i) {
        m_hls[QStringLiteral("a%1.aac").arg(i)] = {"audio/aac", id3v2Tag(63) + parts[i]};
        list += QStringLiteral("#EXTINF:1.0,\na%1.aac\n").arg(i);
    }
    m_hls[QStringLiteral("aac.m3u8")] = {"application/vnd.apple.mpegurl", (list + "#EXT-X-ENDLIST\n").toUtf8()};
    QString error;
    const QString path =
        runTask(OssFileCache::getFile(QStringLiteral("%1://%2/hls/aac.m3u8").arg(fx->scheme(), fx->host()), 0, &error));
    QVERIFY2(!path.isEmpty(), qPrintable(error));
    QCOMPARE(readAll(path), adts);
    QCOMPARE(AudioBodyCheck::checkFile(path), AudioBodyCheck::Kind::Aac);
}

// A body of ID3 tags without end, as a file or as a playlist's segment, is refused once the bound has passed: the
// download stops there, and memory stays as it was.
void TestNetworkCache::endlessTagsInASegmentAreRefusedAtTheBound_data()
{
    QTest::addColumn<bool>("segment");
    QTest::addColumn<QString>("error");
    const QString tags = QStringLiteral("ID3 tags with no audio in the first 16384 KiB");
    QTest::newRow("a file") << false << "not audio: " + tags;
    QTest::newRow("a playlist's segment")
        << true << "segment 1 of 1: " + tags + ": this kind of playlist cannot be played here";
}

void TestNetworkCache::endlessTagsInASegmentAreRefusedAtTheBound()
{
    QFETCH(bool, segment);
    QFETCH(QString, error);
    m_hls[QStringLiteral("tags.m3u8")] = {"application/vnd.apple.mpegurl",
                                          "#EXTM3U\n#EXTINF:5,\n/hostile/tags.mp3\n#EXT-X-ENDLIST\n"};
    const QString url = segment ? QStringLiteral("%1://%2/hls/tags.m3u8").arg(fx->scheme(), fx->host())
                                : QStringLiteral("%1://%2/hostile/tags.mp3").arg(fx->scheme(), fx->host());
    // the peak of this case alone: the cases before may have raised it already, or not
    QVERIFY2(resetPeakMemory(), "the peak resident memory cannot be reset");
    const qint64 residentBefore = memoryStatusKib("VmHWM");
    QVERIFY(residentBefore > 0);
    QString got;
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^audio cache: download failed")));
    QVERIFY(runTask(OssFileCache::getFile(url, 0, &got)).isEmpty());
    QCOMPARE(got, error);
    QCOMPARE(cacheFiles(), QStringList());
    // What went out is the bound, what the client reads ahead of its check (its reply's read buffer and its
    // socket's, well under 1 MiB with the route's own few chunks in flight) and what the kernel's socket buffers
    // between hold, not the 256 MiB the route would send. The route writes only as the client takes the bytes, so
    // this holds however the threads are scheduled.
    const qint64 inFlight = largestSocketBuffer("tcp_rmem") + largestSocketBuffer("tcp_wmem");
    const qint64 mib = 1024 * 1024;
    QVERIFY2(m_tagBytesSent < AudioBodyCheck::kMaxTagBytes + mib + inFlight,
             qPrintable(QStringLiteral("%1 bytes sent, the sockets hold %2").arg(m_tagBytesSent).arg(inFlight)));
    QVERIFY(m_tagBytesSent < 256 * 1024 * 1024);
    // the body is never held: what this process holds at its peak (the client, and the route in it) is its buffers
    const qint64 grown = memoryStatusKib("VmHWM") - residentBefore;
    QVERIFY2(grown < 8 * 1024, qPrintable(QStringLiteral("%1 KiB").arg(grown)));
    qInfo().noquote()
        << QStringLiteral("sent %1 KiB of tags; peak memory grew %2 KiB").arg(m_tagBytesSent / 1024).arg(grown);
}

// A playlist from a public host may not send the cache into the machine itself or a private network: not by a
// segment's or a variant's address, not by a redirect. The public host is played by a plain stand-in reached as a
// proxy (the client asks it for http://public.example/...), so the playlist's host is a name that does not count as
// the machine's, while the addresses it names are the TLS stand-in on another loopback port.
void TestNetworkCache::publicPlaylistCannotReachTheMachine_data()
{
    QTest::addColumn<QString>("path");     // asked of public.example
    QTest::addColumn<QString>("playlist"); // what public.example's /pub/list.m3u8 holds
    QTest::addColumn<QString>("error");    // "" when kept
    const QString inside = QStringLiteral("127.0.0.1 is the machine itself or on a private network, and "
                                          "public.example is not");
    const QString cannot = QStringLiteral("this kind of playlist cannot be played here: ");
    const auto media = [](const QString &segment) {
        return QStringLiteral("#EXTM3U\n#EXTINF:5,\n%1\n#EXT-X-ENDLIST\n").arg(segment);
    };
    const QString machine = QStringLiteral("https://%1/hls/seg0.mp3").arg(fx->host());
    QTest::newRow("a segment on the same public host") << "/pub/list.m3u8" << media("seg0.mp3") << QString();
    QTest::newRow("a segment on the machine")
        << "/pub/list.m3u8" << media(machine) << cannot + "an address in it is refused: " + inside;
    QTest::newRow("a variant on the machine")
        << "/pub/list.m3u8"
        << QStringLiteral("#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\nhttps://%1/hls/media.m3u8\n").arg(fx->host())
        << cannot + "an address in it is refused: " + inside;
    QTest::newRow("a segment that redirects to the machine")
        << "/pub/list.m3u8" << media("bounce.mp3") << "segment 1 of 1: a redirect is refused: " + inside;
    QTest::newRow("a file that redirects to the machine")
        << "/pub/bounce.mp3" << QString() << "a redirect is refused: " + inside;
}

void TestNetworkCache::publicPlaylistCannotReachTheMachine()
{
    QFETCH(QString, path);
    QFETCH(QString, playlist);
    QFETCH(QString, error);
    const QString machine = QStringLiteral("https://%1/hls/seg0.mp3").arg(fx->host());
    m_hls[QStringLiteral("seg0.mp3")] = {"audio/mpeg", m_mp3};
    m_hls[QStringLiteral("media.m3u8")] = {"application/vnd.apple.mpegurl",
                                           ("#EXTM3U\n#EXTINF:5,\n" + machine + "\n#EXT-X-ENDLIST\n").toUtf8()};
    StandinFixture publicHost(false);
    publicHost->route("GET", QStringLiteral("/pub/list.m3u8"), [&](const HttpRequest &req, Responder r) {
        QVERIFY(req.rawTarget.startsWith("http://public.example/")); // asked as a proxy
        r->send(200, "application/vnd.apple.mpegurl", playlist.toUtf8());
    });
    publicHost->route("GET", QStringLiteral("/pub/seg0.mp3"),
                      [&](const HttpRequest &, Responder r) { r->send(200, "audio/mpeg", m_mp3); });
    publicHost->route("GET", QStringLiteral("/pub/bounce.mp3"), [&](const HttpRequest &, Responder r) {
        r->send(302, "text/plain", "moved", {{"Location", machine.toUtf8()}});
    });
    QNetworkProxy::setApplicationProxy(
        QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), publicHost->port()));
    const auto noProxy = qScopeGuard([] { QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy); });

    QString got;
    if (!error.isEmpty())
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^audio cache: download failed")));
    const QString local = runTask(OssFileCache::getFile(QStringLiteral("http://public.example") + path, 0, &got));
    QCOMPARE(got, error);
    if (error.isEmpty()) {
        QCOMPARE(readAll(local), m_mp3);
        QCOMPARE(publicHost->requestsTo(QStringLiteral("/pub/seg0.mp3")).size(), 1);
    } else {
        QCOMPARE(cacheFiles(), QStringList());
    }
    // nothing on the machine was asked for
    QCOMPARE(fx->standin().requestsTo(QStringLiteral("/hls/seg0.mp3")).size(), 0);
    QCOMPARE(fx->standin().requestsTo(QStringLiteral("/hls/media.m3u8")).size(), 0);
}

// From the machine itself (the stand-in's case) a redirect and a segment may go to another port of it; a redirect
// from https to http is refused.
void TestNetworkCache::redirectsFromTheMachineAreFollowed()
{
    StandinFixture other; // TLS, another loopback port
    other->route("GET", QStringLiteral("/elsewhere/a.mp3"),
                 [this](const HttpRequest &, Responder r) { r->send(200, "audio/mpeg", m_mp3); });
    m_redirectTo = QStringLiteral("https://%1/elsewhere/a.mp3").arg(other.host());
    QString error;
    const QString path = runTask(
        OssFileCache::getFile(QStringLiteral("%1://%2/redirect/a.mp3").arg(fx->scheme(), fx->host()), 0, &error));
    QVERIFY2(!path.isEmpty(), qPrintable(error));
    QCOMPARE(readAll(path), m_mp3);
    QCOMPARE(other->requestsTo(QStringLiteral("/elsewhere/a.mp3")).size(), 1);

    m_hls[QStringLiteral("other.m3u8")] = {
        "application/vnd.apple.mpegurl",
        QStringLiteral("#EXTM3U\n#EXTINF:5,\nhttps://%1/elsewhere/a.mp3\n#EXT-X-ENDLIST\n").arg(other.host()).toUtf8()};
    const QString fromList = runTask(
        OssFileCache::getFile(QStringLiteral("%1://%2/hls/other.m3u8").arg(fx->scheme(), fx->host()), 0, &error));
    QVERIFY2(!fromList.isEmpty(), qPrintable(error));
    QCOMPARE(readAll(fromList), framesOf(m_mp3));

    m_redirectTo = QStringLiteral("http://%1/elsewhere/a.mp3").arg(other.host());
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^audio cache: download failed")));
    QVERIFY(runTask(OssFileCache::getFile(QStringLiteral("%1://%2/redirect/b.mp3").arg(fx->scheme(), fx->host()), 0,
                                          &error))
                .isEmpty());
    QCOMPARE(error, QStringLiteral("a redirect is refused: it goes from https to http"));
}

namespace {
// Sends the requests for hosts named *.example through an HTTP proxy and every other one straight: the client then
// looks up the names of the others itself.
class ExampleHostsProxy : public QNetworkProxyFactory
{
public:
    explicit ExampleHostsProxy(quint16 port) : m_port(port) {}
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery &query) override
    {
        if (query.peerHostName().endsWith(QLatin1String(".example")))
            return {QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), m_port)};
        return {QNetworkProxy(QNetworkProxy::NoProxy)};
    }

private:
    quint16 m_port;
};

// A service on the machine's own name (which the machine resolves to loopback) that would answer with the file, and
// a public host (public.example, reached through a proxy, ExampleHostsProxy) whose playlist or redirect names it.
// `playlist` is what public.example's /pub/list.m3u8 (and the inner service's /own/list.m3u8) holds, with {inner}
// replaced by the inner service's address; /pub/bounce.mp3 redirects to its secret.
struct MachineHosts
{
    MachineHosts(const QString &name, QString playlist, const QByteArray &mp3) : inner(false), publicHost(false)
    {
        innerUrl = QStringLiteral("http://%1:%2").arg(name).arg(inner->port());
        playlist.replace(QLatin1String("{inner}"), innerUrl);
        inner->route("GET", QStringLiteral("/secret.mp3"),
                     [mp3](const HttpRequest &, Responder r) { r->send(200, "audio/mpeg", mp3); });
        inner->route("GET", QStringLiteral("/media.m3u8"), [](const HttpRequest &, Responder r) {
            r->send(200, "application/vnd.apple.mpegurl", "#EXTM3U\n#EXTINF:5,\nsecret.mp3\n#EXT-X-ENDLIST\n");
        });
        const auto list = [playlist](const HttpRequest &, Responder r) {
            r->send(200, "application/vnd.apple.mpegurl", playlist.toUtf8());
        };
        inner->route("GET", QStringLiteral("/own/list.m3u8"), list);
        publicHost->route("GET", QStringLiteral("/pub/list.m3u8"), list);
        publicHost->route(
            "GET", QStringLiteral("/pub/bounce.mp3"), [secret = innerUrl](const HttpRequest &, Responder r) {
                r->send(302, "text/plain", "moved", {{"Location", (secret + QStringLiteral("/secret.mp3")).toUtf8()}});
            });
        QNetworkProxyFactory::setApplicationProxyFactory(new ExampleHostsProxy(publicHost->port()));
    }
    ~MachineHosts() { QNetworkProxyFactory::setApplicationProxyFactory(nullptr); }
    // nothing of the inner service was asked for
    bool untouched()
    {
        return inner->requestsTo(QStringLiteral("/secret.mp3")).isEmpty() &&
               inner->requestsTo(QStringLiteral("/media.m3u8")).isEmpty();
    }

    StandinFixture inner; // a service that answers on loopback only
    StandinFixture publicHost;
    QString innerUrl;
};

} // namespace

// A public host may not send the cache to a name that resolves into the machine: not by a segment, a variant or a
// redirect. The machine's own name (which the machine resolves to loopback) names a plain stand-in that would
// answer with the file; public.example is reached through a proxy, the machine's name straight.
void TestNetworkCache::namesOfTheMachineAreRefused_data()
{
    QTest::addColumn<QString>("path");     // asked of public.example
    QTest::addColumn<QString>("playlist"); // what public.example's /pub/list.m3u8 holds; {inner} is the inner address
    QTest::addColumn<QString>("error");    // {inside} is the refusal of the machine's name
    QTest::newRow("a segment") << "/pub/list.m3u8"
                               << "#EXTM3U\n#EXTINF:5,\n{inner}/secret.mp3\n#EXT-X-ENDLIST\n"
                               << "segment 1 of 1: the address is refused: {inside}";
    QTest::newRow("a variant") << "/pub/list.m3u8"
                               << "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\n{inner}/media.m3u8\n"
                               << "the playlist's variant: the address is refused: {inside}";
    QTest::newRow("a redirect") << "/pub/bounce.mp3" << QString() << "a redirect is refused: {inside}";
    QTest::newRow("a segment on a name without an answer")
        << "/pub/list.m3u8"
        << "#EXTM3U\n#EXTINF:5,\nhttp://no-such-host.invalid/seg.mp3\n#EXT-X-ENDLIST\n"
        << "segment 1 of 1: the address is refused: no-such-host.invalid cannot be looked up";
}

void TestNetworkCache::namesOfTheMachineAreRefused()
{
    QFETCH(QString, path);
    QFETCH(QString, playlist);
    QFETCH(QString, error);
    const QString name = internalMachineName();
    if (name.isEmpty())
        QSKIP("this machine's name does not resolve to internal addresses only");
    MachineHosts hosts(name, playlist, m_mp3);

    QString got;
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^audio cache: download failed")));
    QVERIFY(runTask(OssFileCache::getFile(QStringLiteral("http://public.example") + path, 0, &got)).isEmpty());
    const QString address = got.section(QLatin1Char('('), 1).section(QLatin1Char(')'), 0, 0);
    error.replace(QLatin1String("{inside}"),
                  QStringLiteral("%1 (%2) is the machine itself or on a private network, and public.example is not")
                      .arg(name, address));
    QCOMPARE(got, error);
    QCOMPARE(cacheFiles(), QStringList());
    QVERIFY(hosts.untouched());
}

// A name is connected to at the address it was judged by, never looked up a second time: a resolver whose answer
// turns from a public address to the machine's own (a short-lived answer, changed between the check and the
// connection) does not lead the download into the machine. The test's resolver gives the machine's name a public
// address (one no host answers at) first and 127.0.0.1 afterwards, while the machine itself resolves the name to
// loopback, where a plain stand-in would answer with the file.
void TestNetworkCache::theAddressJudgedIsTheOneConnected_data()
{
    QTest::addColumn<QString>("path");     // asked of public.example
    QTest::addColumn<QString>("playlist"); // what public.example's /pub/list.m3u8 holds; {inner} is the inner address
    QTest::addColumn<QString>("prefix");   // of the error
    QTest::newRow("a segment") << "/pub/list.m3u8"
                               << "#EXTM3U\n#EXTINF:5,\n{inner}/secret.mp3\n#EXT-X-ENDLIST\n"
                               << "segment 1 of 1: ";
    QTest::newRow("a variant") << "/pub/list.m3u8"
                               << "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\n{inner}/media.m3u8\n"
                               << "the playlist's variant: ";
    QTest::newRow("a redirect") << "/pub/bounce.mp3" << QString() << QString();
    QTest::newRow("a segment on the playlist's own name") << "/own/list.m3u8"
                                                          << "#EXTM3U\n#EXTINF:5,\nsecret.mp3\n#EXT-X-ENDLIST\n"
                                                          << "segment 1 of 1: ";
}

void TestNetworkCache::theAddressJudgedIsTheOneConnected()
{
    QFETCH(QString, path);
    QFETCH(QString, playlist);
    QFETCH(QString, prefix);
    const QString name = internalMachineName();
    if (name.isEmpty())
        QSKIP("this machine's name does not resolve to internal addresses only");
    MachineHosts hosts(name, playlist, m_mp3);
    // 2001:db8::/32 is kept for documentation: no host answers there
    int lookups = 0;
    setHostLookup([&](const QString &host, QObject *, std::function<void(const QList<QHostAddress> &)> done) {
        const bool first = lookups++ == 0;
        QTimer::singleShot(0, [host, name, first, done] {
            if (host.compare(name, Qt::CaseInsensitive) != 0)
                done({});
            else
                done({QHostAddress(first ? QStringLiteral("2001:db8::7") : QStringLiteral("127.0.0.1"))});
        });
    });
    const auto systemLookup = qScopeGuard([] { setHostLookup({}); });

    const QString url =
        path.startsWith(QLatin1String("/own/")) ? hosts.innerUrl + path : "http://public.example" + path;
    QString got;
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^audio cache: download failed")));
    QVERIFY(runTask(OssFileCache::getFile(url, 0, &got)).isEmpty());
    // it went to the address judged, where nothing answers
    QVERIFY2(got.startsWith(prefix) && !got.contains(QLatin1String("refused: ")), qPrintable(got));
    QCOMPARE(lookups, 1);
    QCOMPARE(cacheFiles(), QStringList());
    QVERIFY(hosts.untouched());
}

// Redirects are followed up to five in a row; a sixth, or a host that redirects to itself, ends the download with
// words that say so, not with the status of the last answer.
void TestNetworkCache::redirectsEndAfterFive_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("requests"); // to the redirecting routes
    QTest::addColumn<QString>("error");
    const QString loop = QStringLiteral("too many redirects (more than 5): the address redirects in a loop");
    QTest::newRow("five redirects") << "/hops/4/a.mp3" << 5 << QString();
    QTest::newRow("six redirects") << "/hops/5/a.mp3" << 6 << loop;
    QTest::newRow("a host that redirects to itself") << "/redirect/loop.mp3" << 6 << loop;
}

void TestNetworkCache::redirectsEndAfterFive()
{
    QFETCH(QString, path);
    QFETCH(int, requests);
    QFETCH(QString, error);
    const QString base = QStringLiteral("%1://%2").arg(fx->scheme(), fx->host());
    m_redirectTo = base + path;
    QString got;
    if (!error.isEmpty())
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^audio cache: download failed")));
    const QString local = runTask(OssFileCache::getFile(base + path, 0, &got));
    QCOMPARE(got, error);
    qsizetype asked = 0;
    for (const auto &entry : fx->standin().log())
        if (entry.path.startsWith(QLatin1String("/hops/")) || entry.path.startsWith(QLatin1String("/redirect/")))
            ++asked;
    QCOMPARE(int(asked), requests);
    if (error.isEmpty())
        QCOMPARE(readAll(local), m_mp3);
    else
        QCOMPARE(cacheFiles(), QStringList());
}

// A host that sends a byte now and then does not hold a download: below the least rate over a window it is given
// up, the file's own body or a playlist's segment. (The window is shortened to 2 s.)
void TestNetworkCache::trickleIsGivenUp_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("prefix"); // of the error
    QTest::newRow("the file") << "/trickle/a.mp3" << QString();
    QTest::newRow("a segment") << "/hls/slow.m3u8" << QStringLiteral("segment 2 of 2: ");
}

void TestNetworkCache::trickleIsGivenUp()
{
    QFETCH(QString, path);
    QFETCH(QString, prefix);
    TestEnv::ScopedSetting window("CACHE_RATE_WINDOW_SECONDS", "2");
    m_hls[QStringLiteral("seg0.mp3")] = {"audio/mpeg", m_mp3};
    m_hls[QStringLiteral("slow.m3u8")] = {
        "application/vnd.apple.mpegurl",
        QStringLiteral("#EXTM3U\n#EXTINF:5,\nseg0.mp3\n#EXTINF:5,\n%1://%2/trickle/b.mp3\n#EXT-X-ENDLIST\n")
            .arg(fx->scheme(), fx->host())
            .toUtf8()};
    QString error;
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^audio cache: download failed")));
    QVERIFY(runTask(OssFileCache::getFile(QStringLiteral("%1://%2").arg(fx->scheme(), fx->host()) + path, 0, &error))
                .isEmpty());
    static const QRegularExpression tooSlow(
        QStringLiteral("^the download is too slow: (\\d+) bytes in 2 s, at least 2048 expected$"));
    const QRegularExpressionMatch m = tooSlow.match(error.mid(prefix.size()));
    QVERIFY2(error.startsWith(prefix) && m.hasMatch(), qPrintable(error));
    QVERIFY(m.captured(1).toLongLong() < 2048);
    QCOMPARE(cacheFiles(), QStringList());
    // the same download at its own pace is kept
    QVERIFY(!runTask(OssFileCache::getFile(fileUrl(QStringLiteral("a.mp3")))).isEmpty());
}

// A playlist may not make the cache ask for half a million segments, nor for days of audio: refused before any
// segment is asked for.
void TestNetworkCache::hugePlaylistsAreRefused_data()
{
    QTest::addColumn<QByteArray>("playlist");
    QTest::addColumn<QString>("error");
    QByteArray many = "#EXTM3U\n";
    for (int i = 0; i < 500000; ++i)
        many += "a\n";
    many += "#EXT-X-ENDLIST\n";
    QVERIFY(many.size() < 1024 * 1024);
    QTest::newRow("500,000 segments in 1 MiB")
        << many << QStringLiteral("the playlist is too long: 500000 segments, at most 10000 are taken");
    QTest::newRow("days of audio") << QByteArray("#EXTM3U\n#EXTINF:50000.5,\na\n#EXTINF:50000,\na\n#EXT-X-ENDLIST\n")
                                   << QStringLiteral("the playlist is too long: 100000 s of audio, at most 86400 s are "
                                                     "taken");
}

void TestNetworkCache::hugePlaylistsAreRefused()
{
    QFETCH(QByteArray, playlist);
    QFETCH(QString, error);
    m_hls[QStringLiteral("huge.m3u8")] = {"application/vnd.apple.mpegurl", playlist};
    m_hls[QStringLiteral("a")] = {"audio/mpeg", m_mp3};
    QString got;
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^audio cache: download failed")));
    QVERIFY(
        runTask(OssFileCache::getFile(QStringLiteral("%1://%2/hls/huge.m3u8").arg(fx->scheme(), fx->host()), 0, &got))
            .isEmpty());
    QCOMPARE(got, error);
    QCOMPARE(fx->standin().requestsTo(QStringLiteral("/hls/a")).size(), 0);
    QCOMPARE(cacheFiles(), QStringList());
}

QTEST_GUILESS_MAIN(TestNetworkCache)
#include "tst_network_cache.moc"
