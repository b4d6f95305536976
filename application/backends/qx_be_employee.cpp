#include "backends/qx_be_employee.h"

#include "common/qx_placeholder_page.h"
#include "main/app_localizations.h"

Tovik_Backend_Employee::Tovik_Backend_Employee(Tovik_API *api, QWidget *parent) : QWidget(parent), m_api(api)
{
    setObjectName(QStringLiteral("Tovik_Backend_Employee"));
    buildStubPage(this, zhEn("员工账户管理", "Employee Account Management"), false);
}
