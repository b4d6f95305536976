#include "backends/qx_be_odm_detail.h"

#include "common/qx_placeholder_page.h"

Tovik_ODM_Detail::Tovik_ODM_Detail(Tovik_API *api, const OdmDetailArgs &args, QWidget *parent)
    : QWidget(parent), m_api(api), m_args(args)
{
    setObjectName(QStringLiteral("Tovik_ODM_Detail"));
    // the same title under both languages
    buildStubPage(this, QStringLiteral("经销商管理"));
}
