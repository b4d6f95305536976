/*
 * Lays out five text fields in one column and turns them into a JSON object of strings when the
 * user confirms. The constructor creates the fields; fields() then gives the one order shared by
 * the layout, the object names and the check. confirm() passes two gates, checkFields() and then
 * the number test, and calls finish() only when both let it through.
 */
#include "backends/qx_pricebase_edit.h"

#include "backends/qx_be_settings_data.h"
#include "common/qx_checked_field.h"
#include "shell/app_localizations.h"

#include <QVBoxLayout>

QX_PriceBase_Edit::QX_PriceBase_Edit(const QString &model, const QString &manufacturerPrice,
                                     const QString &manufacturer, const QString &salesUnit,
                                     const QString &priceQuantity, bool isNew, QWidget *parent)
    : QX_BeEditor(parent)
{
    setObjectName(QStringLiteral("QX_PriceBase_Edit"));
    setMinimumWidth(420);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 8, 0, 0);
    column->setSpacing(16);
    m_model = new QX_CheckedField(zhEn("商品名称", "Product Name"), model, !isNew, this);
    m_manufacturer = new QX_CheckedField(zhEn("供应商名称", "Supplier Name"), manufacturer, false, this);
    m_price = new QX_CheckedField(zhEn("价格", "Price"), manufacturerPrice, false, this);
    m_salesUnit = new QX_CheckedField(zhEn("计价单位", "Pricing Unit"), salesUnit, false, this);
    m_quantity = new QX_CheckedField(zhEn("计价数量", "Pricing Quantity"), priceQuantity, false, this);
    const QStringList names{"priceModel", "priceManufacturer", "pricePrice", "priceSalesUnit", "priceQuantity"};
    // fields() reads the member pointers, so all five must be created before this call. names is
    // matched to it by index and must keep the same order and length.
    const QList<QX_CheckedField *> all = fields();
    for (int i = 0; i < all.size(); ++i) {
        all[i]->setObjectName(names[i]);
        column->addWidget(all[i]);
    }
    addConfirmCancel(column);
}

QList<QX_CheckedField *> QX_PriceBase_Edit::fields() const
{
    return {m_model, m_manufacturer, m_price, m_salesUnit, m_quantity};
}

void QX_PriceBase_Edit::confirm()
{
    if (!checkFields(fields()))
        return;
    // a price or quantity that is no number would stop the save without a word: say so here and keep the dialog
    bool numbers = true;
    // Both fields are tested before returning, so two bad entries get their messages in one go.
    for (QX_CheckedField *f : {m_price, m_quantity})
        if (!readDecimal(f->text())) {
            f->setMessage(zhEn("请输入数字", "Please enter a number"));
            numbers = false;
        }
    if (!numbers)
        return;
    // The numbers go out as text too: readDecimal() only tests them here, its result is not kept.
    Json result = Json::object();
    result["model"] = m_model->text().toStdString();
    result["manufacturer"] = m_manufacturer->text().toStdString();
    result["manufacturer_price"] = m_price->text().toStdString();
    result["sales_unit"] = m_salesUnit->text().toStdString();
    result["price_quantity"] = m_quantity->text().toStdString();
    finish(result);
}
