#include "backends/qx_backends.h"

#include "backends/qx_be_dashboard.h"
#include "backends/qx_be_devices.h"
#include "backends/qx_be_employee.h"
#include "backends/qx_be_odmmanager.h"
#include "backends/qx_be_orders.h"
#include "backends/qx_be_products.h"
#include "backends/qx_be_setup.h"
#include "backends/qx_be_users.h"
#include "common/qx_app_bar.h"
#include "common/qx_placeholder_page.h"
#include "main/app_localizations.h"

#include <QVBoxLayout>

Tovik_BackendAdmin::Tovik_BackendAdmin(Tovik_API *api, const QString &, QWidget *parent) : QWidget(parent), m_api(api)
{
    setObjectName(QStringLiteral("Tovik_BackendAdmin"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(new QX_AppBar(zhEn("后台管理", "Background Management"), true, this));
    m_frame = new QX_StubMenuFrame(this);
    m_frame->addEntry(1, zhEn("首页", "Home"), QX_StubMenuFrame::paneOf<Tovik_Backend_Dashboard>(api));
    m_frame->addDivider();
    m_frame->addEntry(2, zhEn("用户管理", "User Management"), QX_StubMenuFrame::paneOf<Tovik_Backend_Users>(api));
    m_frame->addEntry(3, zhEn("设备管理", "Device Management"), QX_StubMenuFrame::paneOf<Tovik_Backend_Devices>(api));
    m_frame->addEntry(4, zhEn("员工账户管理", "Employee Account Management"),
                      QX_StubMenuFrame::paneOf<Tovik_Backend_Employee>(api));
    m_frame->addEntry(5, zhEn("商品管理", "Product Management"), QX_StubMenuFrame::paneOf<Tovik_Backend_Products>(api));
    m_frame->addDivider();
    m_frame->addEntry(6, zhEn("订单管理", "Order Management"), QX_StubMenuFrame::paneOf<Tovik_Backend_Orders>(api));
    m_frame->addEntry(7, zhEn("下级分成管理", "Subordinate Commission Management"), {});
    m_frame->addDivider();
    m_frame->addEntry(9, zhEn("经销商管理", "Dealer Management"), QX_StubMenuFrame::paneOf<Tovik_ODMManager>(api));
    m_frame->addDivider();
    m_frame->addEntry(10, zhEn("系统设置", "System Settings"), QX_StubMenuFrame::paneOf<Tovik_Backend_Setup>(api));
    layout->addWidget(m_frame, 1);
}
