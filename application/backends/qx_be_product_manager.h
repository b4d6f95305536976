#pragma once
// The benefit-package grid of the console's product settings: the packages of the dealer chosen in the app bar,
// added and edited through the package editor, deleted after a question. Without a dealer the packages are listed
// but cannot be added or changed.
#include "backends/qx_be_grid_panel.h"

class Tovik_Backend_Product_Manager : public QX_BeGridPanel
{
    Q_OBJECT
public:
    explicit Tovik_Backend_Product_Manager(Tovik_API *api, QWidget *parent = nullptr);

    // Loads the product types the item editor offers (started, not awaited, when the grid is made).
    QCoro::Task<> init();
    // The loader: every package of the chosen dealer (the page number only becomes the current page).
    QCoro::Task<Json> getProductData(qint64 page);
    // Reloads the grid from page 1.
    void onODMChange();

protected:
    QCoro::Task<Json> fetchPage(qint64 page) override { return getProductData(page); }
    void onAction(const QString &action, const Json &row) override;
    void onAddPressed() override;

private:
    QCoro::Task<> editPackage(qint64 id, QString name, QString description, QString price, QString costPrice,
                              QString status, bool isNew);
    QCoro::Task<> deletePackage(qint64 id);
};
