/*
 * Lets the operator describe one package item and hands it back as a Json object through finish.
 * The type list is filled from the client's cached productTypes, the chosen type is kept as its
 * name, and confirm turns that name into an id. Nothing is sent to the service from here.
 */
#include "backends/qx_be_products_edit.h"

#include "backends/qx_be_settings_data.h"
#include "client/qx_api.h"
#include "client/qx_redact.h"
#include "common/qx_checked_field.h"
#include "shell/app_localizations.h"

#include <QComboBox>
#include <QDebug>
#include <QVBoxLayout>

QX_Backend_Product_Edit::QX_Backend_Product_Edit(Tovik_API *api, const QString &, const QString &, const QString &,
                                                 const QString &, QWidget *parent)
    : QX_BeEditor(parent), m_api(api), _product_type(zhEn("AI豆", "AI Beans"))
{
    setObjectName(QStringLiteral("QX_Backend_Product_Edit"));
    setMinimumWidth(420);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 8, 0, 0);
    column->setSpacing(16);

    m_type = new QComboBox(this);
    m_type->setObjectName(QStringLiteral("productTypeList"));
    for (const Json &row : m_api->productTypes) {
        qInfo().noquote() << QStringLiteral("------") + consoleJson(row);
        // Cell 1 of a cached row is the type's name. Rows without a text there are skipped, so a
        // list index need not match the index in productTypes; that is why the choice is kept by
        // name.
        const Json name = rowItem(row, 1);
        if (name.is_string())
            m_type->addItem(QString::fromStdString(name.get<std::string>()));
    }
    // a type no cached product type bears shows no entry
    m_type->setCurrentIndex(m_type->findText(_product_type));
    // activated fires on a choice by the user, not on setCurrentIndex above. If the starting type
    // is missing from the list, _product_type therefore still holds it until another entry is
    // picked.
    connect(m_type, &QComboBox::activated, this, [this](int index) {
        if (index >= 0)
            _product_type = m_type->itemText(index);
    });
    column->addWidget(m_type);

    m_description = new QX_CheckedField(zhEn("商品说明", "Product Description"), QString(), false, this);
    m_description->setObjectName(QStringLiteral("itemDescription"));
    column->addWidget(m_description);
    m_salesUnit = new QX_CheckedField(zhEn("计价单位", "Pricing Unit"), QString(), false, this);
    m_salesUnit->setObjectName(QStringLiteral("itemSalesUnit"));
    column->addWidget(m_salesUnit);
    m_quantity = new QX_CheckedField(zhEn("计价数量", "Pricing Quantity"), QStringLiteral("0.0"), false, this);
    m_quantity->setObjectName(QStringLiteral("itemQuantity"));
    column->addWidget(m_quantity);
    addConfirmCancel(column);
}

void QX_Backend_Product_Edit::confirm()
{
    // A failed check returns before finish, so no result is handed over.
    if (!checkFields({m_description, m_salesUnit, m_quantity}))
        return;
    Json result = Json::object();
    result["product_description"] = m_description->text().toStdString();
    result["product_type"] = m_api->getproducttypeid(_product_type);
    result["sales_unit"] = m_salesUnit->text().toStdString();
    // The quantity goes out as the typed text, for example "0.0", and not as a number.
    result["price_quantity"] = m_quantity->text().toStdString();
    finish(result);
}
