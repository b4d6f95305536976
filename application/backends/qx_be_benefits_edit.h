#pragma once
// The package editor: name, description, price, cost price and listing status of one benefit package, and the
// items it grants, edited in the editor's own list (adding and removing items sends nothing; the package grid sends
// the whole package, items included, when the editor returns it).
#include "backends/qx_be_grid_panel.h"

#include <QPointer>

class QComboBox;
class QX_OverlayDialog;
class QScrollArea;
class QX_CheckedField;

class QX_Backend_Benefits_Edit;

// The item grid of the package editor: the "添加商品" button over the items; its loader reads the editor's list.
class BenefitsItemGrid : public QX_BeGridPanel
{
    Q_OBJECT
public:
    BenefitsItemGrid(Tovik_API *api, QX_Backend_Benefits_Edit *editor, QWidget *parent);
    // The counters and TablePage of the editor's items.
    Json itemPage(qint64 page, Json rows) { return loadedPage(page, std::move(rows)); }

protected:
    QCoro::Task<Json> fetchPage(qint64 page) override;
    void onAction(const QString &action, const Json &row) override;
    void onAddPressed() override;

private:
    QX_Backend_Benefits_Edit *m_editor;
};

class QX_Backend_Benefits_Edit : public QX_BeEditor
{
    Q_OBJECT
public:
    QX_Backend_Benefits_Edit(Tovik_API *api, qint64 id, const QString &name, const QString &description,
                             const QString &price, const QString &costPrice, const QString &status, bool isNew,
                             QWidget *parent = nullptr);

    // Shows the item list again (loading indicator, page 1 of the items).
    QCoro::Task<> refreshData();
    // The item loader (no request): all items as one TablePage.
    Json getBenefitsDetail(qint64 page);
    // Removes the first item with that id, then shows the list again.
    void deletedetailitem(qint64 id);
    // The name of a product type id in the local table ("" for an unknown id).
    QString getProduct_type(qint64 id) const;

    const Json &items() const { return m_items; }
    QString productStatus() const { return _product_status; }
    BenefitsItemGrid *itemGrid() const { return m_itemGrid; }
    QX_CheckedField *nameField() const { return m_name; }
    QX_CheckedField *descriptionField() const { return m_description; }
    QX_CheckedField *priceField() const { return m_price; }
    QX_CheckedField *costPriceField() const { return m_costPrice; }
    QComboBox *statusList() const { return m_status; }
    // The BenefitsEditResult of the fields as they are.
    Json currentResult() const;

    void fitInto(QSize room) override;

signals:
    // The service's item list has arrived and is shown.
    void itemsLoaded();

protected:
    void confirm() override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    friend class BenefitsItemGrid;
    // Shares the room's height between the fields and the items' grid (see fitInto); the fields ask for their whole
    // height, messages included, again each time it changes.
    void fitHeights();
    QCoro::Task<> start();
    QCoro::Task<> addItem();
    // The grid panel's height for a table of that height.
    int gridHeightFor(int tableHeight) const;

    Tovik_API *m_api;
    qint64 m_id;
    QString m_costPriceInput;
    QString m_statusInput;
    bool m_isNew;
    QSize m_room;                        // the room fitInto gave; invalid before it
    QPointer<QX_OverlayDialog> m_dialog; // the dialog it is shown in, once shown
    QString _product_status;
    Json m_items = Json::array();
    QX_CheckedField *m_name;
    QX_CheckedField *m_description;
    QX_CheckedField *m_price;
    QX_CheckedField *m_costPrice = nullptr;
    QComboBox *m_status;
    QScrollArea *m_fieldsScroll;
    BenefitsItemGrid *m_itemGrid;
};
