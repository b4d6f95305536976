#pragma once
// A service client signed in at the in-process stand-in service, for the endpoint tests of tests/common.
#include "client/qx_api.h"
#include "support/standin_fixture.h"
#include "support/test_env.h"

#include <QtTest>
#include <memory>

struct ClientFixture
{
    StandinFixture fx;
    std::unique_ptr<Tovik_API> api;

    ClientFixture()
    {
        fx.pointAppAtStandin();
        api = std::make_unique<Tovik_API>(fx.host());
        runTask(api->initialized());
        api->scheme = fx.scheme();
        api->host = fx.host();
        api->accessToken = fx.signIn();
    }
    Standin &standin() { return fx.standin(); }
    // Signs the client into the back-office console, as the My page does for a console user: the console token and
    // the top-level dealer list. False when either request fails.
    bool enterConsole()
    {
        api->isBackendUser = true;
        if (!runTask(api->switchtobackend()) || !runTask(api->gettoplevelodmlist()))
            return false;
        api->isBackendMode = true;
        return true;
    }
    // The one request made to `path` since the log was last cleared.
    LoggedRequest only(const QString &path)
    {
        const auto requests = fx.standin().requestsTo(path);
        if (requests.size() != 1)
            qWarning() << "expected one request to" << path << "got" << requests.size();
        return requests.isEmpty() ? LoggedRequest{} : requests.last();
    }
    // The one request to the current request-form row's path, checked against the row (see verifyRequestForm);
    // `token` is the token its query must carry.
    LoggedRequest checkRequestForm(const QString &token);
};

// The query names of a request in order, joined by ",".
inline QString paramOrder(const LoggedRequest &r)
{
    return r.paramNames().join(QLatin1Char(','));
}

// The columns of the request-form tables: which call, method, path, query names in order, JSON body ("" = none).
inline void addRequestFormColumns()
{
    QTest::addColumn<int>("which");
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("params");
    QTest::addColumn<QString>("body");
}

// Checks a logged request against a row of a request-form table; `token` is the token the query must carry.
inline void verifyRequestForm(const LoggedRequest &r, const QString &method, const QString &params, const QString &body,
                              const QString &token)
{
    QCOMPARE(r.method, method);
    QCOMPARE(paramOrder(r), params);
    if (params.contains(QLatin1String("access_token")))
        QCOMPARE(r.param(QStringLiteral("access_token")), token);
    if (!body.isEmpty()) {
        QCOMPARE(QString::fromUtf8(r.body), body);
        QVERIFY(r.contentType.startsWith("application/json"));
    }
}

// Collects the lines of a stream.
struct LineSink
{
    QStringList lines;
    StreamLineHandler handler()
    {
        return [this](const QString &line) { lines << line; };
    }
    bool has(const QString &fragment) const
    {
        for (const QString &l : lines)
            if (l.contains(fragment))
                return true;
        return false;
    }
};

inline LoggedRequest ClientFixture::checkRequestForm(const QString &token)
{
    QFETCH(QString, method);
    QFETCH(QString, path);
    QFETCH(QString, params);
    QFETCH(QString, body);
    const LoggedRequest r = only(path);
    verifyRequestForm(r, method, params, body, token);
    return r;
}
