#include "backends/qx_be_products.h"

#include "backends/qx_be_device_type_preset.h"
#include "backends/qx_be_product_manager.h"
#include "common/qx_app_bar.h"
#include "main/app_localizations.h"

#include <QVBoxLayout>

Tovik_Backend_Products::Tovik_Backend_Products(Tovik_API *api, QWidget *parent) : QWidget(parent), m_api(api)
{
    setObjectName(QStringLiteral("Tovik_Backend_Products"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new QX_AppBar(zhEn("商品管理", "Product Management"), false, this));
    layout->addWidget(new Tovik_Backend_Product_Manager(api, this), 1);
    layout->addWidget(new Tovik_Backend_Device_Type_Preset(api, this), 1);
}
