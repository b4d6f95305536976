#pragma once
// The chat with one public bot: the bot chat panel, and at its right the bot's introduction. The app bar shows the
// bot's logo and name. The page makes no request of its own.
#include "client/qx_json.h"

#include <QPointer>
#include <QWidget>

class Tovik_API;
class Tovik_Common_Chat;
class QX_AppBar;
class QLabel;

class AIFlow_GPTs_chat : public QWidget
{
    Q_OBJECT
public:
    // bot: the public bot's record; the page keeps its own copy, which the chat panel holds.
    AIFlow_GPTs_chat(Tovik_API *api, const Json &bot, QWidget *parent = nullptr);
    ~AIFlow_GPTs_chat() override;

    const Json &bot() const { return m_bot; }
    Tovik_Common_Chat *chat() const { return m_chat; }
    QX_AppBar *appBar() const { return m_appBar; }
    QWidget *introPanel() const { return m_intro; }

private:
    void applyTheme();

    QPointer<Tovik_API> m_api;
    Json m_bot; // declared before the panel that holds it: it must outlive it
    QX_AppBar *m_appBar = nullptr;
    Tovik_Common_Chat *m_chat = nullptr;
    QWidget *m_intro = nullptr;
    QLabel *m_heading = nullptr;
    QLabel *m_description = nullptr;
};
