#include "AI-FLOW/af_gpts_chat.h"

#include "common/qx_placeholder_page.h"

AIFlow_GPTs_chat::AIFlow_GPTs_chat(Tovik_API *api, const Json &bot, QWidget *parent)
    : QWidget(parent), m_api(api), m_bot(bot)
{
    setObjectName(QStringLiteral("AIFlow_GPTs_chat"));
    buildStubPage(this, jStr(bot, "name", QStringLiteral("")));
}
