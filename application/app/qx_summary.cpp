#include "app/qx_summary.h"

#include "common/qx_placeholder_page.h"

Tovik_Summary::Tovik_Summary(Tovik_API *api_, TreeNodePtr node_, const Json &flow_, QWidget *parent)
    : QWidget(parent), node(std::move(node_)), api(api_), flow(flow_)
{
    setObjectName(QStringLiteral("Tovik_Summary"));
    buildStubPage(this, jStr(flow, "title", QStringLiteral("")));
}
