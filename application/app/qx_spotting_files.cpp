#include "app/qx_spotting_files.h"

#include "common/qx_placeholder_page.h"

Tovik_Spotting_study_history::Tovik_Spotting_study_history(TreeNodePtr node, const QString &devtype, QWidget *parent)
    : QWidget(parent), m_node(std::move(node)), m_devtype(devtype)
{
    setObjectName(QStringLiteral("Tovik_Spotting_study_history"));
    buildStubPage(this, m_node ? m_node->title : QString(""));
}
