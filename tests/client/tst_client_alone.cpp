// The service client on its own: this program links the client library, the stand-in and QtTest, and nothing of
// Qt Gui or Widgets. That it links at all shows the client needs no GUI; the test then signs in and streams a chat
// answer, so the library is complete without the application around it.
#include "client/qx_api.h"
#include "client/qx_json.h"
#include "support/standin_fixture.h"
#include "support/test_env.h"

#include <QCoreApplication>
#include <QtTest>

class TestClientAlone : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void noGuiModuleIsLoaded();
    void signsInAndStreamsAnAnswer();

private:
    std::unique_ptr<StandinFixture> fx;
};

void TestClientAlone::initTestCase()
{
    TestEnv::init();
    fx = std::make_unique<StandinFixture>();
    fx->pointAppAtStandin();
}

void TestClientAlone::noGuiModuleIsLoaded()
{
    QVERIFY(!QCoreApplication::instance()->inherits("QGuiApplication"));
    QFile maps(QStringLiteral("/proc/self/maps"));
    QVERIFY(maps.open(QIODevice::ReadOnly));
    const QByteArray loaded = maps.readAll();
    QVERIFY2(!loaded.contains("libQt6Gui"), "Qt Gui was loaded into a client-only program");
    QVERIFY2(!loaded.contains("libQt6Widgets"), "Qt Widgets was loaded into a client-only program");
}

void TestClientAlone::signsInAndStreamsAnAnswer()
{
    auto api = std::make_unique<Tovik_API>(fx->host());
    runTask(api->initialized());
    api->scheme = fx->scheme();
    api->accessToken = fx->signIn();
    QVERIFY(runTask(api->checkuser()));
    QVERIFY(!jStr(api->userRecord, "username").isEmpty());

    QStringList lines;
    bool ended = false;
    auto onLine = [&](const QString &line) {
        lines << line;
        const Json j = Json::parse(line.toStdString(), nullptr, false);
        if (j.is_object() && j.value("code", 1) != 1)
            ended = true;
    };
    const QString text = QStringLiteral("你好");
    const QString model = QStringLiteral("m1");
    StreamLineHandler handler = onLine;
    runTask(api->sendmessage(text, -1, model, handler));
    QVERIFY(TestEnv::waitUntil([&] { return ended; }));
    QVERIFY(lines.size() >= 2);
}

QTEST_GUILESS_MAIN(TestClientAlone)
#include "tst_client_alone.moc"
