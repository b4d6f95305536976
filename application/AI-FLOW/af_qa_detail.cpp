#include "AI-FLOW/af_qa_detail.h"

#include "common/qx_placeholder_page.h"

AIFlowQADetailHomepage::AIFlowQADetailHomepage(Tovik_API *api, const KnowledgeBaseArgs &args, QWidget *parent)
    : QWidget(parent), m_api(api), m_args(args)
{
    setObjectName(QStringLiteral("AIFlowQADetailHomepage"));
    // the same title under both languages
    buildStubPage(this, QStringLiteral("知识库-(") + args.title + QStringLiteral(")"));
}
