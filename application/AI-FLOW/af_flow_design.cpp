#include "AI-FLOW/af_flow_design.h"

#include "common/qx_app_bar.h"
#include "common/qx_placeholder_page.h"
#include "main/navigator.h"

#include <QToolButton>

AIFlowDesignHomepage::AIFlowDesignHomepage(Tovik_API *api, bool editable, const FlowDesignerArgs &args, QWidget *parent)
    : QWidget(parent), m_api(api), m_editable(editable), m_args(args)
{
    setObjectName(QStringLiteral("AIFlowDesignHomepage"));
    QX_AppBar *bar = buildStubPage(this, QStringLiteral("AI Flow"));
    // nothing can change here yet, so leaving always tells the opener to reload
    if (QToolButton *back = bar->backButton()) {
        disconnect(back, &QToolButton::clicked, bar, nullptr);
        connect(back, &QToolButton::clicked, this, [this]() {
            if (Navigator *nav = Navigator::of(this))
                nav->pop(true, this);
        });
    }
}
