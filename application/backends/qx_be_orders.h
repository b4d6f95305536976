#pragma once
// The console's order grid ("订单管理" / "Order Management"): the orders of the dealer chosen in the app bar, 50 a
// page, searched by order number or device id, with an order's details in a dialog.
#include "backends/qx_be_gridpage.h"

class Tovik_API;

class Tovik_Backend_Orders : public ConsoleGridPage
{
    Q_OBJECT
public:
    explicit Tovik_Backend_Orders(Tovik_API *api, QWidget *parent = nullptr);

    // The loader: one page of the chosen dealer's orders with the search field's current text.
    QCoro::Task<Json> getOrderData(qint64 page);
    // The details of one grid row in a dialog (a tap outside closes it).
    void showOrderDetail(const Json &row);
    const Json &columns() const { return m_columns; }

protected:
    QCoro::Task<Json> loadPage(qint64 page) override { return getOrderData(page); }
    void onAction(const QString &action, const Json &row) override;

private:
    void didChangeDependencies();
    Json m_columns;
};
