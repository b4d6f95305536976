#include "app/qx_playaudio.h"

#include "common/qx_placeholder_page.h"
#include "main/app_localizations.h"

Tovik_AudioPlayer::Tovik_AudioPlayer(Tovik_API *api_, const QString &devtype_, TreeNodePtr node, QWidget *parent)
    : QWidget(parent), api(api_), devtype(devtype_), m_node(std::move(node))
{
    setObjectName(QStringLiteral("Tovik_AudioPlayer"));
    buildStubPage(this, zhEn("学习记录", "Study Record"));
}
