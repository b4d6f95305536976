#pragma once
// The item editor of the package editor: one new item of a package, its product type (from the product types the
// package grid loaded), description, pricing unit and pricing quantity.
#include "backends/qx_be_grid_panel.h"

class QComboBox;
class QX_CheckedField;

class QX_Backend_Product_Edit : public QX_BeEditor
{
    Q_OBJECT
public:
    // The four texts are not read: the fields always start empty, with the quantity "0.0".
    QX_Backend_Product_Edit(Tovik_API *api, const QString &description, const QString &salesUnit,
                            const QString &productType, const QString &quantity, QWidget *parent = nullptr);

    QString productType() const { return _product_type; }
    QComboBox *typeList() const { return m_type; }
    QX_CheckedField *descriptionField() const { return m_description; }
    QX_CheckedField *salesUnitField() const { return m_salesUnit; }
    QX_CheckedField *quantityField() const { return m_quantity; }

protected:
    void confirm() override;

private:
    Tovik_API *m_api;
    QString _product_type;
    QComboBox *m_type;
    QX_CheckedField *m_description;
    QX_CheckedField *m_salesUnit;
    QX_CheckedField *m_quantity;
};
