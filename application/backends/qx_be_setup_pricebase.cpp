/*
 * Fills a grid with the supplier prices and sends both the add button and a row's edit action
 * through one coroutine, editRow. That coroutine shows the editor dialog, turns the two numeric
 * texts into numbers, hands the row to the service and, once it is saved, starts a reload instead
 * of patching the grid. The id travels in the grid row beside the visible cells, so an edit knows
 * its record without another lookup.
 */
#include "backends/qx_be_setup_pricebase.h"

#include "backends/qx_be_settings_data.h"
#include "backends/qx_pricebase_edit.h"
#include "client/qx_api.h"
#include "common/qx_be_table_logic.h"
#include "shell/app_localizations.h"

#include <QDebug>

namespace {

// Shared by the panel heading and the editor dialog, so the two stay alike; only the second half
// of the text changes with the language.
QString priceTitle()
{
    return QStringLiteral("供应商商品") + zhEn("价格", "Price");
}

// The field names must match the keys that priceBaseGridRow() writes, since the cells are found by
// them.
Json priceColumns()
{
    return Json::array({consoleColumn(zhEn("商品(模型)名称", "Product (Model) Name"), "model"),
                        consoleColumn(zhEn("价格", "Price"), "manufacturer_price"),
                        consoleColumn(zhEn("提供厂商", "Provider"), "manufacturer"),
                        consoleColumn(zhEn("计价单位", "Pricing Unit"), "sales_unit"),
                        consoleColumn(zhEn("计价数量", "Pricing Quantity"), "price_quantity"),
                        consoleColumn(zhEn("操作", "Operation"), "operator")});
}

} // namespace

Tovik_Backend_Setup_PriceBase::Tovik_Backend_Setup_PriceBase(Tovik_API *api, QWidget *parent)
    : QX_BeGridPanel(api, parent)
{
    setObjectName(QStringLiteral("Tovik_Backend_Setup_PriceBase"));
    buildPanel(priceTitle(), QStringLiteral("添加商品") + zhEn("价格", "Price"), priceColumns(),
               {zhEn("编辑", "Edit"), zhEn("删除", "Delete")}, 0);
}

QCoro::Task<Json> Tovik_Backend_Setup_PriceBase::getPriceBaseData(qint64 page)
{
    return loadAll(page, m_api->getpricebaselist(), &m_api->priceBaseList, &priceBaseGridRow, true);
}

void Tovik_Backend_Setup_PriceBase::onAddPressed()
{
    // "0.0" reads as a decimal, so a new row whose numbers are left untouched still gets past the
    // readDecimal() checks in editRow.
    editRow(-1, QString(), QStringLiteral("0.0"), QString(), QString(), QStringLiteral("0.0"), true);
}

void Tovik_Backend_Setup_PriceBase::onAction(const QString &action, const Json &row)
{
    // "删除" / "Delete" is offered, but the service has no operation to delete a price row
    if (action == zhEn("编辑", "Edit"))
        editRow(cellInt(rowCell(row, "id")), tableRowText(row, "model"), tableRowText(row, "manufacturer_price"),
                tableRowText(row, "manufacturer"), tableRowText(row, "sales_unit"), tableRowText(row, "price_quantity"),
                false);
}

// The texts are taken by value because the coroutine outlives its caller: references to the
// temporaries made in onAction would dangle after the first co_await.
QCoro::Task<> Tovik_Backend_Setup_PriceBase::editRow(qint64 id, QString model, QString price, QString manufacturer,
                                                     QString salesUnit, QString quantity, bool isNew)
{
    QPointer<Tovik_Backend_Setup_PriceBase> self(this);
    auto *editor = new QX_PriceBase_Edit(model, price, manufacturer, salesUnit, quantity, isNew);
    const QString title = priceTitle();
    QCoro::Task<std::optional<Json>> asked =
        runEditorDialog(QStringLiteral("priceBaseEditDialog"), title, editor, this);
    const std::optional<Json> result = co_await asked;
    if (!self || !result)
        co_return;
    // the editor accepts only decimal numbers in these two fields
    const std::optional<double> newPrice = readDecimal(tableRowText(*result, "manufacturer_price"));
    const std::optional<double> newQuantity = readDecimal(tableRowText(*result, "price_quantity"));
    // The optionals are tested, not the numbers in them, so a price of 0 is accepted: "0" gives an
    // optional holding 0.0, while "abc" gives none and ends the edit without saving.
    if (!newPrice || !newQuantity)
        co_return;
    const QString newModel = tableRowText(*result, "model");
    const QString newManufacturer = tableRowText(*result, "manufacturer");
    const QString newUnit = tableRowText(*result, "sales_unit");
    QCoro::Task<bool> saving = m_api->updatepricebase(id, newModel, newManufacturer, newUnit, *newPrice, *newQuantity);
    const bool ok = co_await saving;
    if (self && ok)
        reload(); // not awaited
}
