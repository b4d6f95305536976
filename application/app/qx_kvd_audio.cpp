#include "app/qx_kvd_audio.h"

#include "app/qx_kvd_summary.h"
#include "common/qx_app_bar.h"
#include "common/qx_placeholder_page.h"
#include "main/app_localizations.h"

#include <QLabel>
#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>

Tovik_KVD_AudioPlayer::Tovik_KVD_AudioPlayer(Tovik_API *api, const QString &devtype, TreeNodePtr node_, QWidget *parent)
    : QWidget(parent), node(std::move(node_)), m_api(api), m_devtype(devtype)
{
    setObjectName(QStringLiteral("Tovik_KVD_AudioPlayer"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    const QString title = !node ? QString() : !node->titleText.isEmpty() ? node->titleText : node->title;
    layout->addWidget(new QX_AppBar(title, true, this));
    m_tabs = new QTabBar(this);
    m_tabs->setObjectName(QStringLiteral("kvdTabs"));
    m_tabs->addTab(zhEn("音频转写", "Audio Transcription"));
    m_tabs->addTab(zhEn("文案总结", "Document Summary"));
    layout->addWidget(m_tabs, 0, Qt::AlignLeft);
    m_views = new QStackedWidget(this);
    auto *transcript = new QWidget(m_views);
    buildStubPage(transcript, QString());
    m_views->addWidget(transcript);
    layout->addWidget(m_views, 1);
    connect(m_tabs, &QTabBar::currentChanged, this, &Tovik_KVD_AudioPlayer::showTab);
}

void Tovik_KVD_AudioPlayer::showTab(int index)
{
    if (index == 1 && !m_summaryKey) {
        // the summary tab exists only once it has been shown
        m_summaryKey = new Tovik_KVD_Summary(m_api, node, m_views);
        m_views->addWidget(m_summaryKey);
    }
    m_views->setCurrentIndex(index == 1 ? m_views->indexOf(m_summaryKey) : 0);
}

Tovik_KVD_Summary *Tovik_KVD_AudioPlayer::summary() const
{
    return m_summaryKey;
}
