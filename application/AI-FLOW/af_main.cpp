#include "AI-FLOW/af_main.h"

#include "AI-FLOW/af_bots.h"
#include "AI-FLOW/af_dashboard.h"
#include "AI-FLOW/af_devinfo.h"
#include "AI-FLOW/af_flow.h"
#include "AI-FLOW/af_plugins.h"
#include "AI-FLOW/af_qa.h"
#include "AI-FLOW/af_qa_search.h"
#include "common/qx_app_bar.h"
#include "common/qx_placeholder_page.h"
#include "main/app_localizations.h"

#include <QVBoxLayout>

namespace {
QX_StubMenuFrame::PaneFactory botsOf(Tovik_API *api, const QString &type)
{
    return [api, type]() -> QWidget * { return new AIFlow_Botsmanager(api, type); };
}
} // namespace

AIFlowHomepage::AIFlowHomepage(Tovik_API *api, bool, const QString &, QWidget *parent) : QWidget(parent), m_api(api)
{
    setObjectName(QStringLiteral("AIFlowHomepage"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(new QX_AppBar(zhEn("GPTs应用", "GPTs App"), true, this));
    m_frame = new QX_StubMenuFrame(this);
    m_frame->addEntry(0, zhEn("信息统计", "Information Statistics"), QX_StubMenuFrame::paneOf<AIFlow_Dashboard>(api));
    m_frame->addEntry(1, zhEn("GPTs应用", "GPTs App"), botsOf(api, QStringLiteral("SHARED")));
    m_frame->addDivider();
    m_frame->addHeading(zhEn("个人空间", "Personal Space"));
    m_frame->addEntry(4, zhEn("GPTs应用管理", "GPTs App Management"), botsOf(api, QString()));
    m_frame->addEntry(5, zhEn("API插件", "API Plugin"), QX_StubMenuFrame::paneOf<AIFlow_Pluginmanager>(api));
    m_frame->addEntry(6, zhEn("FLOW管理", "FLOW Management"), QX_StubMenuFrame::paneOf<AIFlow_Flowmanager>(api));
    m_frame->addDivider();
    m_frame->addEntry(8, zhEn("向量知识库管理", "Vector Knowledge Base Management"),
                      QX_StubMenuFrame::paneOf<AIFlow_QA>(api));
    m_frame->addEntry(9, zhEn("向量知识库查询", "Vector Knowledge Base Query"),
                      QX_StubMenuFrame::paneOf<AIFlow_QASearch>(api));
    m_frame->addDivider();
    m_frame->addEntry(11, zhEn("开发者基础信息", "Developer Basic Information"),
                      QX_StubMenuFrame::paneOf<AIFlow_DevInfo>(api));
    layout->addWidget(m_frame, 1);
    m_frame->select(0);
}
