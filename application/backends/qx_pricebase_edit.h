#pragma once
// The row editor of the supplier price base: product (model) name, supplier, price, pricing unit and pricing
// quantity; the name is fixed once the row exists. Price and quantity must read as decimal numbers.
#include "backends/qx_be_grid_panel.h"

class QX_CheckedField;

class QX_PriceBase_Edit : public QX_BeEditor
{
    Q_OBJECT
public:
    QX_PriceBase_Edit(const QString &model, const QString &manufacturerPrice, const QString &manufacturer,
                      const QString &salesUnit, const QString &priceQuantity, bool isNew, QWidget *parent = nullptr);

    // model, manufacturer, manufacturer_price, sales_unit, price_quantity, in this order.
    QList<QX_CheckedField *> fields() const;

protected:
    void confirm() override;

private:
    QX_CheckedField *m_model;
    QX_CheckedField *m_manufacturer;
    QX_CheckedField *m_price;
    QX_CheckedField *m_salesUnit;
    QX_CheckedField *m_quantity;
};
