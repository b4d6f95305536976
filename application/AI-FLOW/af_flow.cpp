#include "AI-FLOW/af_flow.h"

#include "AI-FLOW/af_flow_design.h"
#include "common/qx_placeholder_page.h"
#include "main/app_localizations.h"
#include "main/navigator.h"

#include <QPointer>

AIFlow_Flowmanager::AIFlow_Flowmanager(Tovik_API *api, QWidget *parent) : QWidget(parent), m_api(api)
{
    setObjectName(QStringLiteral("AIFlow_Flowmanager"));
    const auto addFlow = [this]() {
        FlowDesignerArgs args;
        args.isnew = true;
        args.name = QStringLiteral("FLOW");
        openDesigner(args, true); // not awaited
    };
    buildStubPage(this, zhEn("FLOW 管理", "Flow Management"), false, {{zhEn("添加FLOW", "Add FLOW"), addFlow}});
}

QCoro::Task<> AIFlow_Flowmanager::openDesigner(FlowDesignerArgs args, bool editable)
{
    QPointer<AIFlow_Flowmanager> self(this);
    Navigator *nav = Navigator::of(this);
    if (!nav)
        co_return;
    auto *page = new AIFlowDesignHomepage(m_api, editable, args);
    const QVariant changed = co_await nav->push(page);
    if (!self)
        co_return;
    if (changed.toBool())
        ++m_reloads;
}
