// The address rule of the audio cache on its own: which addresses count as the machine itself or the networks
// behind it, in every form an address may take, and the whole rule with names looked up (a name the machine maps
// to itself, a name without an answer, a name a proxy resolves), and the request sent to the address judged.
#include "client/qx_address_check.h"
#include "support/machine_name.h"
#include "support/standin_fixture.h"
#include "support/test_env.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QtTest>

class TestAddressCheck : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { TestEnv::init(); }

    void internalAddresses_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("inside");
        const QList<std::pair<const char *, bool>> rows = {
            // shared address space of carriers' NAT, 100.64/10
            {"100.64.0.1", true},
            {"100.127.255.255", true},
            {"100.63.255.255", false},
            {"100.128.0.0", false},
            // network test beds, 198.18/15
            {"198.18.0.1", true},
            {"198.19.255.255", true},
            {"198.17.255.255", false},
            {"198.20.0.0", false},
            // multicast and reserved, the broadcast address among them
            {"224.0.0.1", true},
            {"239.255.255.250", true},
            {"240.0.0.1", true},
            {"255.255.255.255", true},
            {"223.255.255.255", false},
            // the forms of before
            {"127.0.0.1", true},
            {"2130706433", true},
            {"10.1.2.3", true},
            {"172.16.0.1", true},
            {"192.168.1.1", true},
            {"169.254.169.254", true},
            {"0.0.0.0", true},
            {"8.8.8.8", false},
            // IPv6: multicast, IPv4 inside IPv6 (mapped, compatible, NAT64, 6to4)
            {"[ff02::1]", true},
            {"[ff0e::1]", true},
            {"[::ffff:127.0.0.1]", true},
            {"[::127.0.0.1]", true},
            {"[::10.0.0.1]", true},
            {"[::8.8.8.8]", false},
            {"[64:ff9b::127.0.0.1]", true},
            {"[64:ff9b::a9fe:a9fe]", true},
            {"[64:ff9b::192.168.0.1]", true},
            {"[64:ff9b::8.8.8.8]", false},
            {"[64:ff9b:1::1]", true},
            {"[2002:7f00:1::]", true},
            {"[2002:a00:1::1]", true},
            {"[2002:c0a8:101::1]", true},
            {"[2002:808:808::1]", false},
            {"[::1]", true},
            {"[::]", true},
            {"[fe80::1]", true},
            {"[fd00::1]", true},
            {"[2001:4860:4860::8888]", false},
            // names say nothing by themselves, except the machine's own
            {"localhost", true},
            {"a.localhost", true},
            {"public.example", false},
        };
        for (const auto &[host, inside] : rows)
            QTest::newRow(host) << QString::fromLatin1(host) << inside;
    }

    // Each address form, judged by what it says, and the same through the whole rule from a public host.
    void internalAddresses()
    {
        QFETCH(QString, host);
        QFETCH(bool, inside);
        const QUrl to(QStringLiteral("http://%1/seg.mp3").arg(host));
        QVERIFY2(to.isValid(), qPrintable(to.errorString()));
        QCOMPARE(isLocalOrPrivateHost(to.host()), inside);
        if (host == QLatin1String("public.example"))
            return; // a name: looked up below
        const QString why = runTask(whyUnreachable(QUrl(QStringLiteral("http://8.8.4.4/list.m3u8")), to));
        QCOMPARE(why.isEmpty(), !inside);
        // from a host inside, anything may be named
        QCOMPARE(runTask(whyUnreachable(QUrl(QStringLiteral("http://192.168.1.2/list.m3u8")), to)), QString());
    }

    void namesAreLookedUp_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<bool>("proxied"); // every request goes through an HTTP proxy
        QTest::addColumn<QString>("why");  // "" when allowed; {addr} is the address the machine's name gives
        const QString machine = internalMachineName();
        if (!machine.isEmpty()) {
            QTest::newRow("the machine's name, from a public host")
                << "http://public.example/list.m3u8" << QStringLiteral("http://%1:8080/seg.mp3").arg(machine) << false
                << QStringLiteral("%1 ({addr}) is the machine itself or on a private network, and public.example is "
                                  "not")
                       .arg(machine);
            QTest::newRow("the machine's name, from the machine")
                << "http://127.0.0.1:8080/list.m3u8" << QStringLiteral("http://%1/seg.mp3").arg(machine) << false
                << QString();
            QTest::newRow("the machine's name through a proxy: the proxy resolves it")
                << "http://public.example/list.m3u8" << QStringLiteral("http://%1/seg.mp3").arg(machine) << true
                << QString();
        }
        QTest::newRow("a name without an answer")
            << "http://public.example/list.m3u8"
            << "http://no-such-host.invalid/seg.mp3" << false << "no-such-host.invalid cannot be looked up";
        QTest::newRow("a name without an answer, through a proxy")
            << "http://public.example/list.m3u8"
            << "http://no-such-host.invalid/seg.mp3" << true << QString();
        // its answer may have changed since the playlist came: a name is looked up however it was named
        QTest::newRow("the playlist's own name is looked up too")
            << "http://no-such-host.invalid/list.m3u8"
            << "http://No-Such-Host.invalid:81/seg.mp3" << false << "no-such-host.invalid cannot be looked up";
        QTest::newRow("a public literal address names itself") << "http://8.8.4.4/list.m3u8"
                                                               << "http://8.8.4.4:81/seg.mp3" << false << QString();
        QTest::newRow("a literal address needs no lookup")
            << "http://public.example/list.m3u8"
            << "http://[::ffff:7f00:1]/seg.mp3" << true
            << "::ffff:127.0.0.1 is the machine itself or on a private network, and public.example is not";
        QTest::newRow("localhost needs no lookup")
            << "http://public.example/list.m3u8"
            << "http://localhost./seg.mp3" << true
            << "localhost. is the machine itself or on a private network, and public.example is not";
    }

    // The whole rule: a name is judged by every address it gives, before the request; with a proxy it is not.
    void namesAreLookedUp()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(bool, proxied);
        QFETCH(QString, why);
        if (proxied)
            QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), 9));
        const auto noProxy = qScopeGuard([] { QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy); });
        const QString got = runTask(whyUnreachable(QUrl(from), QUrl(to)));
        if (why.contains(QLatin1String("{addr}"))) {
            const QString address = got.section(QLatin1Char('('), 1).section(QLatin1Char(')'), 0, 0);
            QVERIFY2(isInternalAddress(QHostAddress(address)), qPrintable(got));
            why.replace(QLatin1String("{addr}"), address);
        }
        QCOMPARE(got, why);
    }

    // A request sent to the address judged keeps the name: the service is told it (Host), and the certificate must
    // carry it. The stand-in's certificate names localhost and 127.0.0.1: asked as localhost at 127.0.0.1 the check
    // passes; asked as another name at 127.0.0.1 it fails, though the certificate names the address connected to.
    void requestGoesToTheAddressJudged_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("the name the certificate carries") << "localhost" << true;
        QTest::newRow("a name the certificate does not carry") << "media.example" << false;
    }
    void requestGoesToTheAddressJudged()
    {
        QFETCH(QString, name);
        QFETCH(bool, accepted);
        StandinFixture fx;
        fx.pointAppAtStandin();
        QByteArray host;
        fx->route("GET", QStringLiteral("/judged/a.mp3"), [&](const HttpRequest &req, Responder r) {
            host = req.header("Host");
            r->send(200, "audio/mpeg", "ID3");
        });
        const int port = QUrl(QStringLiteral("https://") + fx.host()).port();
        const QUrl named(QStringLiteral("https://%1:%2/judged/a.mp3?sig=1").arg(name).arg(port));
        const QNetworkRequest request = requestTo(named, QHostAddress(QHostAddress::LocalHost));
        QCOMPARE(request.url().host(), QStringLiteral("127.0.0.1"));
        QCOMPARE(request.url().query(), QStringLiteral("sig=1"));
        QCOMPARE(request.peerVerifyName(), name);
        QCOMPARE(requestTo(named, QHostAddress()).url(), named);

        QNetworkAccessManager client;
        std::unique_ptr<QNetworkReply> reply(client.get(request));
        QVERIFY(TestEnv::waitUntil([&] { return reply->isFinished(); }));
        if (accepted) {
            QCOMPARE(reply->error(), QNetworkReply::NoError);
            QCOMPARE(host, QStringLiteral("%1:%2").arg(name).arg(port).toUtf8());
        } else {
            QCOMPARE(reply->error(), QNetworkReply::SslHandshakeFailedError);
            QCOMPARE(fx->requestsTo(QStringLiteral("/judged/a.mp3")).size(), 0);
        }
    }
};

QTEST_GUILESS_MAIN(TestAddressCheck)
#include "tst_address_check.moc"
