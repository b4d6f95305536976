/*
 * Draws the order grid on top of ConsoleGridPage. The constructor sets up the columns and the two
 * row buttons; after that a page load goes through getOrderData, which passes the client's
 * request, a converter for the client's cached orders and the cached count to loadCached. A
 * pressed row button comes back through onAction as its translated caption with the grid row. The
 * details dialog is filled from that row alone, without another request.
 */
#include "backends/qx_be_orders.h"
#include "backends/qx_be_grid_panel.h"

#include "client/qx_api.h"
#include "common/qx_be_table_logic.h"
#include "common/qx_form_parts.h"
#include "common/qx_overlay.h"
#include "shell/app_localizations.h"
#include "state/root_state.h"

#include <QGridLayout>
#include <QLabel>
#include <QPointer>

namespace {

QString refundText()
{
    return zhEn("退单", "Refund");
}

// Gives the button its caption and onAction the text it compares with, so the two stay equal. It
// is also the dialog's title.
QString detailText()
{
    return zhEn("订单详情", "Order Details");
}

} // namespace

Tovik_Backend_Orders::Tovik_Backend_Orders(Tovik_API *api, QWidget *parent)
    : ConsoleGridPage(api, QStringLiteral("Tovik_Backend_Orders"), parent)
{
    // Must run before buildPage, which is given m_columns.
    didChangeDependencies();
    const QString hint =
        QStringLiteral("输入") + zhEn("订单号", "Order Number") + QStringLiteral("码/") + zhEn("设备ID", "Device ID");
    buildPage(zhEn("订单管理", "Order Management"), hint, m_columns, {refundText(), detailText()});
}

void Tovik_Backend_Orders::didChangeDependencies()
{
    // The field names do double duty: they set up the grid and go to positionalRows with the
    // cached orders. showOrderDetail reads the same names from a row, so rename a field in both
    // places.
    m_columns = Json::array({consoleColumn(zhEn("商品名称", "Product Name"), "product_name", 130),
                             consoleColumn(zhEn("订单号", "Order Number"), "order_number", 230),
                             consoleColumn(zhEn("订单时间", "Order Time"), "order_time", 150),
                             consoleColumn(zhEn("价格", "Price"), "amount", 80),
                             consoleColumn(zhEn("实收", "Actual Receipt"), "act_amount", 80),
                             consoleColumn(zhEn("设备ID", "Device ID"), "device_id", 140),
                             consoleColumn(QStringLiteral("ICCID"), "iccid", 180),
                             consoleColumn(zhEn("用户名称", "Username"), "wechat_nickname", 120),
                             consoleColumn(QString(), "operator")});
}

QCoro::Task<Json> Tovik_Backend_Orders::getOrderData(qint64 page)
{
    storeSlot();
    const QString text = searchText();
    // A function and not a ready list: the cached orders are read when loadCached calls it, not
    // while the request is still being set up. The count is passed by address for the same reason.
    const auto rows = [this]() { return positionalRows(m_columns, m_api->odmOrders); };
    return loadCached(page, m_api->getodmorders(text, page), rows, &m_api->odmOrderCount);
}

void Tovik_Backend_Orders::onAction(const QString &action, const Json &row)
{
    if (action == detailText())
        showOrderDetail(row);
    // "退单" / "Refund": the service offers no refund; the button does nothing
}

void Tovik_Backend_Orders::showOrderDetail(const Json &row)
{
    QX_OverlayDialog *dialog = makeFormDialog(QStringLiteral("orderDetail"), detailText(), this, true);
    auto *lines = new QGridLayout;
    lines->setHorizontalSpacing(8);
    lines->setVerticalSpacing(8);
    const QColor text = qx_theme::theme().textColor;
    // Adds one line, caption left and value right. The labels belong to the dialog's panel;
    // capturing by reference is fine because add is not used after this method returns.
    auto add = [&](const QString &label, const char *field) {
        const QString value = tableRowText(row, field);
        auto *name = new QLabel(label, dialog->panel());
        name->setFixedWidth(90);
        auto *shown = new QLabel(value, dialog->panel());
        shown->setObjectName(QStringLiteral("detailValue"));
        shown->setProperty("field", QString::fromLatin1(field));
        shown->setTextInteractionFlags(Qt::TextSelectableByMouse);
        for (QLabel *l : {name, shown})
            l->setStyleSheet(QStringLiteral("color: %1; font-size: 14px;").arg(text.name()));
        // Read once for both labels: placing the name makes the grid a row taller, so a second
        // rowCount() would put the value one row below its caption.
        const int r = lines->rowCount();
        lines->addWidget(name, r, 0);
        lines->addWidget(shown, r, 1);
    };
    // Used for the device id and the ICCID, whose lines are left out when empty. The other lines
    // appear even without a value.
    const auto present = [&](const char *field) { return !tableRowText(row, field).isEmpty(); };
    add(zhEn("订单号", "Order Number") + QStringLiteral(":"), "order_number");
    add(zhEn("商品名称", "Product Name") + QStringLiteral(":"), "product_name");
    add(zhEn("价格", "Price") + QStringLiteral(":"), "amount");
    // Here the colon is part of both translations, so none is appended.
    add(zhEn("实际支付:", "Actual Payment:"), "act_amount");
    if (present("device_id"))
        add(zhEn("设备ID", "Device ID") + QStringLiteral(":"), "device_id");
    if (present("iccid"))
        add(QStringLiteral("ICCID:"), "iccid");
    add(zhEn("用户名称", "Username") + QStringLiteral(":"), "wechat_nickname");
    dialog->panelLayout()->addLayout(lines);
    dialog->open();
}
