#pragma once
// The chat with one public bot, with its introduction beside it. Not built yet.
#include "client/qx_json.h"

#include <QWidget>

class Tovik_API;

class AIFlow_GPTs_chat : public QWidget
{
    Q_OBJECT
public:
    // bot: the public bot's record; the page keeps its own copy.
    AIFlow_GPTs_chat(Tovik_API *api, const Json &bot, QWidget *parent = nullptr);

private:
    Tovik_API *m_api;
    Json m_bot;
};
