#pragma once
// A service client signed in at the in-process stand-in service, for the endpoint tests of tests/common.
#include "common/qx_api.h"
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
    // The one request made to `path` since the log was last cleared.
    LoggedRequest only(const QString &path)
    {
        const auto requests = fx.standin().requestsTo(path);
        if (requests.size() != 1)
            qWarning() << "expected one request to" << path << "got" << requests.size();
        return requests.isEmpty() ? LoggedRequest{} : requests.last();
    }
};

// The query names of a request in order, joined by ",".
inline QString paramOrder(const LoggedRequest &r)
{
    return r.paramNames().join(QLatin1Char(','));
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
