#pragma once
// The bot designer: the configuration form beside a preview chat with the bot. Not built yet.
#include "client/qx_json.h"

#include <QWidget>

class Tovik_API;
class Tovik_BotDesignerConfig;

class Tovik_BotDesigner : public QWidget
{
    Q_OBJECT
public:
    // bot: an own bot's record, or an empty map for a new bot. The page keeps its own copy.
    Tovik_BotDesigner(Tovik_API *api, const Json &bot, QWidget *parent = nullptr);

    const Json &bot() const { return m_bot; }

private:
    Tovik_API *m_api;
    Json m_bot;
    Tovik_BotDesignerConfig *m_config;
};
