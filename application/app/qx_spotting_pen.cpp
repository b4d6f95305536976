#include "app/qx_spotting_pen.h"

#include "app/qx_server_files.h"
#include "app/qx_spotting_pen_chat.h"
#include "app/qx_spotting_pen_location.h"
#include "common/qx_placeholder_page.h"
#include "main/app_localizations.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

Tovik_Spotting_Pen::Tovik_Spotting_Pen(Tovik_API *api, const QString &devid, const QString &name, QWidget *parent)
    : QWidget(parent), m_api(api), m_devid(devid), m_name(name)
{
    setObjectName(QStringLiteral("Tovik_Spotting_Pen"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_content = new QVBoxLayout;
    layout->addLayout(m_content, 1);
    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("penTabBar"));
    bar->setFixedHeight(60);
    auto *row = new QHBoxLayout(bar);
    m_bar = new QButtonGroup(this);
    const QStringList labels{zhEn("定位", "Location"), zhEn("学习历史", "Study History"), zhEn("聊天", "Chat"),
                             zhEn("设置", "Settings")};
    for (int i = 0; i < labels.size(); ++i) {
        auto *button = new QPushButton(labels[i], bar);
        button->setObjectName(QStringLiteral("penTab"));
        button->setCheckable(true);
        button->setFlat(true);
        m_bar->addButton(button, i);
        row->addWidget(button);
    }
    connect(m_bar, &QButtonGroup::idClicked, this, &Tovik_Spotting_Pen::_onItemTapped);
    layout->addWidget(bar);
    _onItemTapped(0);
}

void Tovik_Spotting_Pen::_onItemTapped(int index)
{
    if (index == m_index && m_page)
        return;
    m_index = index;
    if (QAbstractButton *button = m_bar->button(index))
        button->setChecked(true);
    if (m_page) {
        // off the page at once; freed once the tap that got here has returned
        m_content->removeWidget(m_page);
        m_page->hide();
        m_page->setParent(nullptr);
        m_page->deleteLater();
    }
    // a tab page lives only while its tab is shown
    switch (index) {
    case 0:
        m_page = new Tovik_Spotting_pen_Localtion(m_api, m_devid, m_name, this);
        break;
    case 1:
        m_page = new Tovik_ServerFile(m_api, m_devid, QStringLiteral("SPOTTING"), m_name, this);
        break;
    case 2:
        m_page = new Tovik_Spotting_pen_Chat(m_api, m_devid, m_name, this);
        break;
    default:
        m_page = new Tovik_Spotting_pen_Setup(m_api, m_devid, m_name, this);
        break;
    }
    m_content->addWidget(m_page);
    m_page->show();
}

Tovik_Spotting_pen_Setup::Tovik_Spotting_pen_Setup(Tovik_API *api, const QString &devid, const QString &name,
                                                   QWidget *parent)
    : QWidget(parent), m_api(api), m_devid(devid), m_name(name)
{
    setObjectName(QStringLiteral("Tovik_Spotting_pen_Setup"));
    // the settings tab has no app bar
    buildStubPage(this, QString());
}
