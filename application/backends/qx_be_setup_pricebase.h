#pragma once
// The supplier price base of the console's system settings: the products (models) suppliers provide with their
// price, pricing unit and quantity; rows are added and edited with the row editor. Global: no dealer.
#include "backends/qx_be_grid_panel.h"

class Tovik_Backend_Setup_PriceBase : public QX_BeGridPanel
{
    Q_OBJECT
public:
    explicit Tovik_Backend_Setup_PriceBase(Tovik_API *api, QWidget *parent = nullptr);

    // The loader: every row.
    QCoro::Task<Json> getPriceBaseData(qint64 page);

protected:
    QCoro::Task<Json> fetchPage(qint64 page) override { return getPriceBaseData(page); }
    void onAction(const QString &action, const Json &row) override;
    void onAddPressed() override;

private:
    // id -1 adds a row.
    QCoro::Task<> editRow(qint64 id, QString model, QString price, QString manufacturer, QString salesUnit,
                          QString quantity, bool isNew);
};
