#pragma once
// What the benchmarks that talk to the stand-in service share: private preference, data and cache folders, the
// stand-in in the same process with the app's hosts pointed at it, and a client for it, signed in and in the console
// when the benchmark needs that.
//   QTemporaryDir home;
//   useBenchHome(home);            // before the application object
//   QApplication app(argc, argv);
//   BenchConsoleSession session;
//   if (!session.start() || !session.enterConsole()) return 1;
#include "client/qx_api.h"
#include "standin.h"

#include <QCoroTask>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>

// Points the preference, data and cache folders at `home`, so a run neither reads nor leaves the user's.
inline void useBenchHome(const QTemporaryDir &home)
{
    for (const char *name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        qputenv(name, home.path().toUtf8());
}

struct BenchConsoleSession
{
    Standin standin;
    std::unique_ptr<Tovik_API> api;

    // Starts the stand-in on a free port, points the service hosts at it and makes the client (initialized, not
    // signed in); false, with a line on the error stream, when the stand-in cannot listen.
    bool start()
    {
        if (!standin.start(0)) {
            std::fprintf(stderr, "the stand-in service cannot listen\n");
            return false;
        }
        for (const char *name : {"LUMORA_PRODUCTION_HOST", "LUMORA_DEBUG_HOST", "LUMORA_PRIVACY_TERMS_HOST"})
            qputenv(name, standin.host().toUtf8());
        api = std::make_unique<Tovik_API>(standin.host());
        QCoro::waitFor(api->initialized());
        api->scheme = standin.scheme();
        return true;
    }

    // A session token the stand-in issued.
    void signIn() { api->accessToken = standin.issueToken(); }

    // Signs in as a back-office user and enters the console with its company list; false, with a line on the error
    // stream, when the stand-in refuses.
    bool enterConsole()
    {
        signIn();
        api->isBackendUser = true;
        if (!QCoro::waitFor(api->switchtobackend()) || !QCoro::waitFor(api->gettoplevelodmlist())) {
            std::fprintf(stderr, "the stand-in refused the console\n");
            return false;
        }
        api->isBackendMode = true;
        return true;
    }
};
