#pragma once
// A chat page over a client signed in at the in-process stand-in, with helpers to seed the service's groups, chats
// and messages and to answer the page's dialogs.
#include "app/qx_chat.h"
#include "app/qx_chat_messages.h"
#include "app/qx_chat_tree.h"
#include "client/qx_api.h"
#include "client/qx_json.h"
#include "common/qx_overlay.h"
#include "qx_widget/qx_treeview.h"
#include "shell/app_localizations.h"
#include "support/client_fixture.h"
#include "support/standin_fixture.h"
#include "support/test_env.h"
#include "support/ui_helpers.h"

#include <QLineEdit>
#include <QPushButton>
#include <QtTest>
#include <memory>

struct ChatFixture : ClientFixture
{
    std::unique_ptr<QWidget> window;
    Tovik_Chat *page = nullptr;

    ChatFixture() { api->avatarUrl.clear(); }
    ~ChatFixture() { closePage(); }

    // The service's data: groups {id, parent_id, group_name}, chats {id, chatname, group_id}, messages with chatid.
    void seed(const Json &groups, const Json &chats, const Json &messages = Json::array())
    {
        Json &state = fx.standin().state;
        state = Json::object();
        state["groups"] = groups;
        state["chats"] = chats;
        state["messages"] = messages;
        fx.standin().clearLog();
        fx.standin().streamDelayMs = 20;
        fx.standin().streamChunkSize = 0;
        api->chatList = {};
        api->groupList = Json::array();
        api->chatMessages = Json::array();
    }

    // Opens the page in a window of the given width and waits for its tree.
    void openPage(long long lastChatId, int width = 1000, int height = 700)
    {
        closePage();
        api->userRecord = Json::object();
        api->userRecord["last_chatid"] = lastChatId;
        window = std::make_unique<QWidget>();
        window->resize(width, height);
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        page = new Tovik_Chat(api.get(), window.get());
        layout->addWidget(page);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QVERIFY(TestEnv::waitUntil([this]() { return page->treeLoaded(); }));
        QVERIFY(TestEnv::waitUntil([this]() { return !page->loading() || page->selectedId() == -1; }));
    }

    void closePage()
    {
        dismissDialogs();
        window.reset();
        page = nullptr;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The body of the last POST to the path (an empty object when none).
    Json lastPostBody(const QString &path)
    {
        const auto requests = fx.standin().requestsTo(path);
        for (auto it = requests.crbegin(); it != requests.crend(); ++it)
            if (it->method == QLatin1String("POST")) {
                const Json j = it->json();
                return j.is_object() ? j : Json::object();
            }
        return Json::object();
    }

    TreeNodeData *node(TreeId treeId) const { return page->node(treeId); }
    static TreeId chat(qint64 id) { return ChatTree::treeIdOfChat(id); }

    // Sends a question as the user would and waits until the answer has ended.
    void ask(const QString &question, bool wait = true)
    {
        page->input()->setPlainText(question);
        page->input()->setFocus();
        QTest::keyClick(page->input(), Qt::Key_Return);
        if (!wait)
            return;
        // the question waits for a chat load under way
        if (!question.isEmpty())
            QVERIFY(TestEnv::waitUntil([&]() { return jStr(lastRecord(), "request") == question; }));
        QVERIFY(TestEnv::waitUntil([this]() { return !page->sending(); }, 20000));
    }

    const Json &lastRecord() const
    {
        static const Json none = Json::object();
        return api->chatMessages.is_array() && !api->chatMessages.empty() ? api->chatMessages.back() : none;
    }
};

inline Json group(qint64 id, qint64 parent, const char *name)
{
    return Json::object({{"id", id}, {"parent_id", parent}, {"group_name", name}});
}
inline Json chatRow(qint64 id, const char *name, qint64 groupId)
{
    return Json::object({{"id", id}, {"chatname", name}, {"group_id", groupId}});
}
inline Json message(qint64 id, qint64 chatid, const QString &request, const QString &content)
{
    return Json::object({{"id", id},
                         {"request", request.toStdString()},
                         {"content", content.toStdString()},
                         {"model", "ali"},
                         {"prompt_template", "普通聊天"},
                         {"created_time", "2026-01-02 03:04:05"},
                         {"chatid", chatid}});
}
