#pragma once
// Shared pieces of the service-client tests: a client pointed at an in-process stand-in, and a table of request
// cases, each a call and the request the stand-in must record for it (method, path, exact query as sent).
#include "client/qx_api.h"
#include "support/standin_fixture.h"
#include "support/test_env.h"

#include <QtTest>
#include <functional>
#include <memory>

struct RequestCase
{
    const char *name;
    std::function<QCoro::Task<>(Tovik_API *)> call;
    QString method;
    QString path;
    // the query exactly as it reaches the service; "<T>" stands for the encoded access token
    QString rawQuery;
};

// (no Q_OBJECT: the test classes deriving from it carry the slots)
class ApiTestBase : public QObject
{
protected:
    std::unique_ptr<StandinFixture> fx;
    Tovik_API *api = nullptr;
    QString token;

    void startClient()
    {
        TestEnv::init();
        fx = std::make_unique<StandinFixture>();
        fx->pointAppAtStandin();
        api = new Tovik_API(fx->host(), this);
        runTask(api->initialized());
        pointAt(*fx);
    }
    void pointAt(StandinFixture &target)
    {
        api->scheme = target.scheme();
        api->host = target.host();
        token = target.signIn();
        api->accessToken = token;
    }
    Standin &s() { return fx->standin(); }

    // One data row per case, by index.
    static void addCaseRows(const QList<RequestCase> &cases)
    {
        QTest::addColumn<int>("index");
        for (int i = 0; i < cases.size(); ++i)
            QTest::newRow(cases[i].name) << i;
    }

    // Runs a case and checks the one request it made.
    void checkCase(const RequestCase &c)
    {
        s().clearLog();
        runTask(c.call(api));
        const auto requests = s().requestsTo(c.path);
        QStringList logged;
        for (const LoggedRequest &r : s().log())
            logged << r.method + QLatin1Char(' ') + r.path;
        QVERIFY2(requests.size() == 1, qPrintable(QStringLiteral("%1: %2 requests to %3, the log holds: %4")
                                                      .arg(c.name)
                                                      .arg(requests.size())
                                                      .arg(c.path, logged.join(QStringLiteral(", ")))));
        QCOMPARE(requests[0].method, c.method);
        QString expected = c.rawQuery;
        expected.replace(QStringLiteral("<T>"), Tovik_API::encodeComponent(token));
        QCOMPARE(QString::fromLatin1(requests[0].rawQuery), expected);
    }

    static Json body(const LoggedRequest &r) { return r.json(); }
};
