#pragma once
// The bot designer: the configuration form (40 %) beside a preview chat with the bot as the service holds it (60 %).
//
// The page owns the bot map that the form and the preview share: a copy of the list's record (the list reloads its
// cache when the page closes, which would leave a reference into it dangling), or an empty map for a new bot. The
// form writes the new bot's id into it at the first save, and the preview then talks to that bot.
#include "client/qx_json.h"

#include <QPointer>
#include <QWidget>

class Tovik_API;
class Tovik_BotDesignerConfig;
class Tovik_Common_Chat;
class QX_AppBar;

class Tovik_BotDesigner : public QWidget
{
    Q_OBJECT
public:
    // bot: an own bot's record, or an empty map for a new bot. The page keeps its own copy.
    Tovik_BotDesigner(Tovik_API *api, const Json &bot, QWidget *parent = nullptr);
    ~Tovik_BotDesigner() override;

    const Json &bot() const { return m_bot; }
    Tovik_BotDesignerConfig *config() const { return m_config; }
    Tovik_Common_Chat *preview() const { return m_preview; }
    QX_AppBar *appBar() const { return m_appBar; }

    // The light/dark button of the app bar.
    void SwitchDarkLight();

private:
    void buildUserMenu();
    // The form's first successful save of a new bot: every key of the saved body goes into the bot map.
    void onSaved(const Json &body);
    void applyTheme();

    QPointer<Tovik_API> m_api;
    Json m_bot; // declared before the widgets that hold it: it must outlive them
    QX_AppBar *m_appBar = nullptr;
    QWidget *m_userMenu = nullptr;
    Tovik_BotDesignerConfig *m_config = nullptr;
    Tovik_Common_Chat *m_preview = nullptr;
};
