#pragma once
// The bot designer's configuration form: name, description, instructions, starters, files, tools, publication.
// Not built yet.
#include "client/qx_json.h"

#include <QWidget>

class Tovik_API;

class Tovik_BotDesignerConfig : public QWidget
{
    Q_OBJECT
public:
    // bot: the designer's bot map, which outlives the form.
    Tovik_BotDesignerConfig(Tovik_API *api, Json *bot, QWidget *parent = nullptr);

private:
    Tovik_API *m_api;
    Json *m_bot;
};
