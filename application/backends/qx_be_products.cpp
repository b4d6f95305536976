/*
 * Stacks the package grid above the device-type preset panel in one scrolling column and passes a
 * dealer change on to both. The dealer drop-down reaches the page through the client's onODMChange
 * slot, which storeSlot fills when the page is made and again when it is shown.
 */
#include "backends/qx_be_products.h"

#include "backends/qx_be_device_type_preset.h"
#include "backends/qx_be_grid_panel.h"
#include "backends/qx_be_product_manager.h"
#include "client/qx_api.h"
#include "shell/app_localizations.h"

#include <QDebug>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

Tovik_Backend_Products::Tovik_Backend_Products(Tovik_API *api, QWidget *parent) : QWidget(parent), m_api(api)
{
    setObjectName(QStringLiteral("Tovik_Backend_Products"));
    QVBoxLayout *column = makeConsolePageColumn(this, QStringLiteral("productsScroll"));
    QWidget *body = column->parentWidget();
    column->setContentsMargins(16, 16, 16, 16);
    QWidget *header = makeConsolePageHeader(zhEn("商品设置", "Product Settings"), body);
    column->addWidget(header);
    _prdmanager = new Tovik_Backend_Product_Manager(api, body);
    followGrid(header, _prdmanager);
    // Both panels have fixed heights, 500 and 300; the stretch at the end takes up any space left
    // over.
    _prdmanager->setFixedHeight(500);
    column->addWidget(_prdmanager);
    _devpreset = new Tovik_Backend_Device_Type_Preset(api, body);
    _devpreset->setFixedHeight(300);
    column->addWidget(_devpreset);
    column->addStretch(1);
    storeSlot();
}

void Tovik_Backend_Products::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The slot holds a single callback, so another page may have put its own there while this one
    // was hidden. Storing it again makes the drop-down reload the page now on view.
    storeSlot();
}

void Tovik_Backend_Products::storeSlot()
{
    // the drop-down may call this after the page has gone: then it does nothing
    QPointer<Tovik_Backend_Products> self(this);
    m_api->onODMChange = [self]() {
        if (self)
            self->onODMChange();
    };
}

void Tovik_Backend_Products::onODMChange()
{
    qInfo().noquote() << QStringLiteral(
        "----------------------------_Tovik_Backend_ProductsState.onODMChange---------------------");
    if (_prdmanager)
        _prdmanager->onODMChange();
    if (_devpreset)
        _devpreset->onODMChange();
}
