#pragma once
// The bot chat panel (panels/qx_llm_chat.h) signed in at the in-process stand-in, for the panel's tests: a test
// class derives from QObject and this fixture and calls start() in initTestCase (after TestEnv::init), newCase() in
// init, closePanel() in cleanup and stop() in cleanupTestCase.
#include "client/qx_api.h"
#include "client/qx_json.h"
#include "panels/qx_llm_chat.h"
#include "common/qx_message_sendbar.h"
#include "common/qx_overlay.h"
#include "common/qx_toast.h"
#include "support/standin_fixture.h"
#include "support/test_env.h"

#include <QPlainTextEdit>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

// One stream line {code, msg} as JSON text.
inline QString botLine(int code, const QString &msg)
{
    Json j = Json::object();
    j["code"] = code;
    j["msg"] = msg.toStdString();
    return QString::fromStdString(j.dump());
}

struct BotPanelFixture
{
    std::unique_ptr<StandinFixture> fx;
    QPointer<Tovik_API> api;
    Json bot;
    std::unique_ptr<Tovik_Common_Chat> panel;
    QTemporaryDir tmp;

    // The stand-in (answers streamed with 5 ms between lines) and a client signed in at it with an avatar.
    void start()
    {
        QVERIFY(tmp.isValid());
        fx = std::make_unique<StandinFixture>();
        fx->pointAppAtStandin();
        fx->standin().streamDelayMs = 5;
        api = new Tovik_API(fx->host());
        runTask(api->initialized());
        api->scheme = fx->scheme();
        api->accessToken = fx->signIn();
        api->avatarUrl = fx->scheme() + QStringLiteral("://") + fx->host() + QStringLiteral("/img/user.png");
    }
    void stop()
    {
        delete api;
        fx.reset();
    }

    // Before a case: no bot script, an empty request log.
    void newCase()
    {
        fx->standin().state.erase("bot");
        fx->standin().clearLog();
    }
    // After a case: the dialogs and toasts closed, the panel gone.
    void closePanel()
    {
        for (auto *d : QX_OverlayDialog::openDialogs())
            d->dismiss();
        for (QX_Toast *t : QX_Toast::openToasts())
            t->close();
        panel.reset();
    }

    // A fresh panel for the bot, 1000 x 720, shown.
    void makePanel(const Json &botMap = Json::parse(R"({"id":7,"name":"helper"})"))
    {
        panel.reset();
        bot = botMap;
        panel = std::make_unique<Tovik_Common_Chat>(api, bot);
        panel->resize(1000, 720);
        panel->show();
        QVERIFY(QTest::qWaitForWindowExposed(panel.get()));
    }

    // Types the text into the input bar and presses Return.
    void type(const QString &text)
    {
        QPlainTextEdit *field = panel->messageBar()->textField();
        field->setPlainText(text);
        QTest::keyClick(field, Qt::Key_Return);
    }

    // Writes a file into the test's temporary folder; its path (empty when it cannot be written).
    QString writeFile(const QString &name, const QByteArray &bytes) { return TestEnv::writeFile(tmp, name, bytes); }

    // The lines (JSON texts) the stand-in's bot answers the next message with.
    void setScript(const QStringList &lines)
    {
        Json script = Json::array();
        for (const QString &l : lines)
            script.push_back(Json::parse(l.toStdString()));
        fx->standin().state["bot"] = Json::object();
        fx->standin().state["bot"]["script"] = script;
    }
};
