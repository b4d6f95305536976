#include "app/qx_kvd_summary.h"

#include "common/qx_placeholder_page.h"

Tovik_KVD_Summary::Tovik_KVD_Summary(Tovik_API *api, TreeNodePtr node, QWidget *parent)
    : QWidget(parent), m_api(api), m_node(std::move(node))
{
    setObjectName(QStringLiteral("Tovik_KVD_Summary"));
    buildStubPage(this, QString());
}
