#include "AI-FLOW/af_qa_search.h"

#include "common/qx_placeholder_page.h"
#include "main/app_localizations.h"

AIFlow_QASearch::AIFlow_QASearch(Tovik_API *api, QWidget *parent) : QWidget(parent), m_api(api)
{
    setObjectName(QStringLiteral("AIFlow_QASearch"));
    buildStubPage(this, zhEn("向量知识库查询", "Vector Knowledge Base Query"), false);
}
