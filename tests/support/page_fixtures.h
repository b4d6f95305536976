#pragma once
// Fixtures for tests that drive pages in a navigator of their own. A test class derives from QObject and one of them.
// - SignedInPages: the in-process stand-in for the whole run (startStandin() in initTestCase, after TestEnv::init)
//   and, for every case, an emptied stand-in with a freshly signed-in client (signIn() in init); closePages() at the
//   end of cleanup.
// - ClientPanes: one client signed in at the stand-in for the whole run (startClient() in initTestCase) and the pane
//   under test (openPane); closePanes() in cleanup.
#include "client/qx_api.h"
#include "shell/app_localizations.h"
#include "shell/navigator.h"
#include "state/root_state.h"
#include "support/client_fixture.h"
#include "support/standin_fixture.h"
#include "support/ui_helpers.h"

#include <QCoreApplication>
#include <QSize>
#include <QWidget>
#include <memory>

// Closes every toast on screen.
inline void closeToasts()
{
    for (QX_Toast *t : QX_Toast::openToasts())
        t->close();
}

struct SignedInPages
{
    std::unique_ptr<StandinFixture> fx;
    std::unique_ptr<Tovik_API> api;
    std::unique_ptr<Navigator> nav;

    Standin &standin() { return fx->standin(); }

    void startStandin()
    {
        fx = std::make_unique<StandinFixture>();
        fx->pointAppAtStandin();
    }
    // A fresh store, the stand-in's state emptied, a client signed in anew, an empty request log.
    void signIn()
    {
        rootStore().reset();
        standin().state = Json::object();
        api = signedInClient(*fx);
        standin().clearLog();
    }
    // A navigator of that size on screen, `root` (a blank page when none) at its bottom.
    Navigator *showNavigator(int width, int height, QWidget *root = nullptr)
    {
        nav = std::make_unique<Navigator>(root ? root : new QWidget);
        nav->resize(width, height);
        nav->show();
        return nav.get();
    }
    // The pages and the client gone, what they left to delete later deleted now.
    void closePages()
    {
        nav.reset();
        api.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

struct ClientPanes
{
    std::unique_ptr<ClientFixture> client;
    std::unique_ptr<Navigator> nav;
    QSize paneSize{1100, 700}; // the navigator's size for openPane

    Tovik_API *api() { return client->api.get(); }
    Standin &s() { return client->standin(); }

    // Texts in English and a client signed in at a fresh stand-in.
    void startClient()
    {
        AppLocalizations::activate(QStringLiteral("en"));
        client = std::make_unique<ClientFixture>();
    }
    // A pane of type Page as the bottom page of a navigator of paneSize on screen.
    template <typename Page> Page *openPane()
    {
        auto *pane = new Page(api());
        nav = std::make_unique<Navigator>(pane);
        nav->resize(paneSize);
        nav->show();
        QCoreApplication::processEvents();
        return pane;
    }
    // The dialogs dismissed, the pane gone, a fresh store, texts in English again.
    void closePanes()
    {
        dismissDialogs();
        nav.reset();
        rootStore().reset();
        AppLocalizations::activate(QStringLiteral("en"));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};
