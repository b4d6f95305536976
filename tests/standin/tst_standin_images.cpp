// The stand-in's pictures: every address under "/img/" and "/tmp/" is a PNG made from its path (the same address
// always the same picture), an address with a route of its own keeps it, and the prefix routes keep "a path
// belongs to one route family".
#include "bitmap.h"
#include "support/client_fixture.h"

#include <QFile>
#include <QImage>
#include <QtTest>

namespace {
// Route families registered only while a test needs them.
void familyWithPrefix(Standin &s)
{
    s.routePrefix("GET", QStringLiteral("/shared/"),
                  [](const HttpRequest &, Responder r) { r->send(200, "text/plain", "prefix"); });
}
void familyUnderOtherPrefix(Standin &s)
{
    s.route("GET", QStringLiteral("/shared/one.txt"),
            [](const HttpRequest &, Responder r) { r->send(200, "text/plain", "own"); });
}
void familyWithOwnPath(Standin &s)
{
    s.routePrefix("GET", QStringLiteral("/mine/"),
                  [](const HttpRequest &, Responder r) { r->send(200, "text/plain", "prefix"); });
    s.route("GET", QStringLiteral("/mine/exact.txt"),
            [](const HttpRequest &, Responder r) { r->send(200, "text/plain", "own"); });
}

// Standins made while the given families are registered as well.
std::unique_ptr<Standin> standinWith(std::initializer_list<Standin::Registrar> extra)
{
    QList<Standin::Registrar> &all = Standin::registrars();
    const qsizetype before = all.size();
    for (Standin::Registrar r : extra)
        all << r;
    auto s = std::make_unique<Standin>();
    all.resize(before);
    return s;
}
} // namespace

class TestStandinImages : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        TestEnv::init();
        client = std::make_unique<ClientFixture>();
    }
    void cleanupTestCase() { client.reset(); }

    void picturesUnderThePrefixes_data();
    void picturesUnderThePrefixes();
    void samePathSamePicture();
    void ownRouteWinsOverThePrefix();
    void longestPrefixServes();
    void prefixOwnership();
    void pngWriterKeepsPixels();

private:
    ApiReply get(const QString &path)
    {
        const QString url = client->fx.scheme() + QStringLiteral("://") + client->fx.host() + path;
        return runTask(client->api->httpGet(url));
    }
    std::unique_ptr<ClientFixture> client;
};

void TestStandinImages::picturesUnderThePrefixes_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("status");
    QTest::newRow("flow picture") << "/img/meeting_minutes.png" << 200;
    QTest::newRow("component picture") << "/img/LLM.png" << 200;
    QTest::newRow("dealer logo") << "/img/odm1.png" << 200;
    QTest::newRow("nested upload") << "/tmp/logos/2026/bot-7.jpg" << 200;
    QTest::newRow("thumbnail with query") << "/tmp/thumb.png?access_token=x" << 200;
    QTest::newRow("no prefix") << "/images/a.png" << 404;
    QTest::newRow("prefix without slash") << "/img" << 404;
    QTest::newRow("look-alike prefix") << "/imgx/a.png" << 404;
}

void TestStandinImages::picturesUnderThePrefixes()
{
    QFETCH(QString, path);
    QFETCH(int, status);
    const ApiReply reply = get(path);
    QCOMPARE(reply.status, status);
    if (status != 200)
        return;
    QVERIFY(reply.contentType.startsWith("image/png"));
    QImage picture;
    QVERIFY(picture.loadFromData(reply.body, "PNG"));
    QCOMPARE(picture.size(), QSize(128, 128));
    // a disc on a ground: not one flat colour
    QVERIFY(picture.pixel(64, 64) != picture.pixel(2, 2));
}

void TestStandinImages::samePathSamePicture()
{
    const QByteArray a = get(QStringLiteral("/img/a.png")).body;
    QCOMPARE(get(QStringLiteral("/img/a.png")).body, a);
    QVERIFY(get(QStringLiteral("/img/b.png")).body != a);
    // the query is not part of the picture's name
    QCOMPARE(get(QStringLiteral("/img/a.png?access_token=t")).body, a);
}

void TestStandinImages::ownRouteWinsOverThePrefix()
{
    // the default avatar is the packaged picture, not a generated one
    QFile avatar(QStringLiteral(":/standin/img/user.png"));
    QVERIFY(avatar.open(QIODevice::ReadOnly));
    QCOMPARE(get(QStringLiteral("/img/user.png")).body, avatar.readAll());
}

void TestStandinImages::longestPrefixServes()
{
    client->standin().routePrefix("GET", QStringLiteral("/img/special/"),
                                  [](const HttpRequest &, Responder r) { r->send(200, "text/plain", "special"); });
    QCOMPARE(get(QStringLiteral("/img/special/x.png")).body, QByteArray("special"));
    QVERIFY(get(QStringLiteral("/img/x.png")).contentType.startsWith("image/png"));
    // another method has no prefix route
    const QString url = client->fx.scheme() + QStringLiteral("://") + client->fx.host() + QStringLiteral("/img/x.png");
    QCOMPARE(runTask(client->api->httpPost(url, "{}")).status, 404);
}

void TestStandinImages::prefixOwnership()
{
    // the families as built: no path is claimed twice
    QVERIFY2(Standin().duplicateRoutes().isEmpty(), qPrintable(Standin().duplicateRoutes().join(", ")));
    // a family may serve a path of its own under its own prefix
    QVERIFY(standinWith({familyWithOwnPath})->duplicateRoutes().isEmpty());
    // another family's route under a prefix is listed
    QCOMPARE(standinWith({familyWithPrefix, familyUnderOtherPrefix})->duplicateRoutes(),
             QStringList{QStringLiteral("GET /shared/one.txt")});
    // as is the same prefix from two families
    QCOMPARE(standinWith({familyWithPrefix, familyWithPrefix})->duplicateRoutes(),
             QStringList{QStringLiteral("GET /shared/*")});
}

void TestStandinImages::pngWriterKeepsPixels()
{
    const QByteArray png = rgbPng(5, 3, [](int x, int y) { return quint32(x * 50) << 16 | quint32(y * 100) << 8 | 7; });
    QImage picture;
    QVERIFY(picture.loadFromData(png, "PNG"));
    QCOMPARE(picture.size(), QSize(5, 3));
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            QCOMPARE(picture.pixel(x, y) & 0xFFFFFF, QRgb(quint32(x * 50) << 16 | quint32(y * 100) << 8 | 7));
}

QTEST_MAIN(TestStandinImages)
#include "tst_standin_images.moc"
