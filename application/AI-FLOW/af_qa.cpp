#include "AI-FLOW/af_qa.h"

#include "AI-FLOW/af_qa_detail.h"
#include "common/qx_placeholder_page.h"
#include "main/app_localizations.h"

AIFlow_QA::AIFlow_QA(Tovik_API *api, QWidget *parent) : QWidget(parent), m_api(api)
{
    setObjectName(QStringLiteral("AIFlow_QA"));
    const auto addBase = [api]() -> QWidget * {
        return new AIFlowQADetailHomepage(api, KnowledgeBaseArgs{zhEn("新知识库", "New Knowledge Base"), true, -1});
    };
    buildStubPage(this, zhEn("向量知识库管理", "Vector Knowledge Base Management"), false,
                  {stubPushLink(this, zhEn("添加知识库", "Add Knowledge Base"), addBase)});
}
