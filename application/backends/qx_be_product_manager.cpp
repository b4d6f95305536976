/*
 * Loads the benefit packages into the grid and carries out adding, editing and deleting. Rows come
 * from the client's benefitsList through benefitsGridRow, and onAction reads its arguments back
 * out of such a row. editPackage and deletePackage share one path: wait for a dialog, send the
 * request, then reload the grid or show a failure toast. The page can be destroyed while they
 * wait, so after each wait they test a QPointer before touching it.
 */
#include "backends/qx_be_product_manager.h"

#include "backends/qx_be_benefits_edit.h"
#include "backends/qx_be_settings_data.h"
#include "client/qx_api.h"
#include "common/qx_be_table_logic.h"
#include "common/qx_common.h"
#include "shell/app_localizations.h"

#include <QDebug>

namespace {

// A row holds more than these four fields: id, cost_price and status have no column and travel
// along for onAction.
Json packageColumns()
{
    return Json::array({consoleColumn(zhEn("商品名称", "Product Name"), "name"),
                        consoleColumn(zhEn("商品描述", "Product Description"), "description", 500),
                        consoleColumn(zhEn("商品价格", "Product Price"), "price"),
                        consoleColumn(zhEn("操作", "Operation"), "operator")});
}

} // namespace

Tovik_Backend_Product_Manager::Tovik_Backend_Product_Manager(Tovik_API *api, QWidget *parent)
    : QX_BeGridPanel(api, parent)
{
    setObjectName(QStringLiteral("Tovik_Backend_Product_Manager"));
    setDealerScoped(true);
    // The two captions must equal the texts onAction compares with, or a button would do nothing.
    buildPanel(zhEn("商品设置", "Product Settings"), zhEn("添加商品", "Add Product"), packageColumns(),
               {zhEn("编辑", "Edit"), zhEn("删除", "Delete")}, 16);
    init(); // not awaited
}

QCoro::Task<> Tovik_Backend_Product_Manager::init()
{
    QPointer<Tovik_Backend_Product_Manager> self(this);
    // The outcome is just logged; a failure here does not stop the grid from loading its packages.
    const bool ok = co_await m_api->getProductType();
    if (!self)
        co_return;
    qInfo().noquote() << (ok ? QStringLiteral("get product type list success")
                             : QStringLiteral("get product type list fail!"));
}

QCoro::Task<Json> Tovik_Backend_Product_Manager::getProductData(qint64 page)
{
    return loadAll(page, m_api->getBenefitsList(), &m_api->benefitsList, &benefitsGridRow);
}

void Tovik_Backend_Product_Manager::onODMChange()
{
    qInfo().noquote() << QStringLiteral("----------------------------onODMChange-------------------------");
    reload(); // not awaited
}

void Tovik_Backend_Product_Manager::onAddPressed()
{
    // A new package has no id yet, so -1 stands in; the last argument tells the editor that it is
    // new.
    editPackage(-1, {}, {}, {}, {}, {}, true);
}

void Tovik_Backend_Product_Manager::onAction(const QString &action, const Json &row)
{
    if (action == zhEn("编辑", "Edit")) {
        // cellInt is used because the id cell is copied from the service's row as it came, and may
        // be a number or digits in a text.
        editPackage(cellInt(rowCell(row, "id")), tableRowText(row, "name"), tableRowText(row, "description"),
                    tableRowText(row, "price"), tableRowText(row, "cost_price"), tableRowText(row, "status"), false);
    } else if (action == zhEn("删除", "Delete")) {
        deletePackage(cellInt(rowCell(row, "id")));
    }
}

// The texts are taken by value on purpose: onAction passes temporaries, which are gone by the time
// the coroutine resumes after the dialog.
QCoro::Task<> Tovik_Backend_Product_Manager::editPackage(qint64 id, QString name, QString description, QString price,
                                                         QString costPrice, QString status, bool isNew)
{
    QPointer<Tovik_Backend_Product_Manager> self(this);
    auto *editor = new QX_Backend_Benefits_Edit(m_api, id, name, description, price, costPrice, status, isNew);
    const QString title = zhEn("编辑商品", "Edit Product");
    QCoro::Task<std::optional<Json>> asked = runEditorDialog(QStringLiteral("benefitsEditDialog"), title, editor, this);
    const std::optional<Json> result = co_await asked;
    // An empty result means the editor closed without confirming, so nothing is sent.
    if (!self || !result)
        co_return;
    QCoro::Task<bool> saving = m_api->updateBenifits(*result);
    const bool ok = co_await saving;
    if (!self)
        co_return;
    qInfo().noquote() << QStringLiteral("updateBenifits: ") + (ok ? QStringLiteral("true") : QStringLiteral("false"));
    // The grid is loaded again from the service and not patched in place, so the edited values
    // shown are the stored ones.
    if (ok)
        reload(); // not awaited
    else
        ShowFailureToast(zhEn("添加商品失败", "Failed to add product"), this);
}

QCoro::Task<> Tovik_Backend_Product_Manager::deletePackage(qint64 id)
{
    QPointer<Tovik_Backend_Product_Manager> self(this);
    const QString question = QStringLiteral("确定") + zhEn("删除", "Delete") + QStringLiteral("此商品吗？");
    const QString title = zhEn("信息", "Information");
    QCoro::Task<std::optional<MessageResult>> asked = showMessageAsync(title, question, true, this);
    const std::optional<MessageResult> answer = co_await asked;
    // An empty answer also differs from 1, so closing the question without choosing counts as a
    // refusal, just like another button.
    if (!self || answer != 1)
        co_return;
    const bool ok = co_await m_api->deleteBenefits(id);
    if (!self)
        co_return;
    if (ok)
        reload(); // not awaited
    else
        ShowFailureToast(zhEn("删除", "Delete") + QStringLiteral("商品失败"), this);
}
