#include "backends/qx_be_benefits_edit.h"

#include "backends/qx_be_products_edit.h"
#include "backends/qx_be_settings_data.h"
#include "client/qx_api.h"
#include "client/qx_redact.h"
#include "common/qx_be_table_logic.h"
#include "common/qx_checked_field.h"
#include "common/qx_common.h"
#include "common/qx_overlay.h"
#include "common/qx_theme_style.h"
#include "shell/app_localizations.h"

#include <QComboBox>
#include <QDebug>
#include <QEvent>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

constexpr int kEditorWidth = 1000; // where the window has room
constexpr int kGridHeight = 220;   // the items' grid's table, where the window has room
// the least the table takes: its title row and two item rows (45 each), its frame, a horizontal scroll bar, the 20
// below it
constexpr int kLeastGridHeight = 3 * 45 + 2 + 8 + 20;
// the least the fields above the grid keep in a low window (about one field; they scroll)
constexpr int kLeastFieldsHeight = 80;

Json itemColumns()
{
    return Json::array({consoleColumn(zhEn("商品名称", "Product Name"), "name"),
                        consoleColumn(zhEn("商品描述", "Product Description"), "description"),
                        consoleColumn(zhEn("计价单位", "Pricing Unit"), "sales_unit"),
                        consoleColumn(zhEn("计价数量", "Pricing Quantity"), "quantity"),
                        consoleColumn(QString(), "operator")});
}

QStringList statusLabels()
{
    return {zhEn("未上架", "Not Listed"), zhEn("已上架", "Listed")};
}

} // namespace

// ---- the item grid ----------------------------------------------------------------------------------------------

BenefitsItemGrid::BenefitsItemGrid(Tovik_API *api, QX_Backend_Benefits_Edit *editor, QWidget *parent)
    : QX_BeGridPanel(api, parent), m_editor(editor)
{
    setObjectName(QStringLiteral("benefitsItemGrid"));
    buildPanel(QString(), zhEn("添加商品", "Add Product"), itemColumns(), {zhEn("删除", "Delete")}, 0);
}

QCoro::Task<Json> BenefitsItemGrid::fetchPage(qint64 page)
{
    co_return m_editor->getBenefitsDetail(page);
}

void BenefitsItemGrid::onAction(const QString &action, const Json &row)
{
    if (action == zhEn("删除", "Delete"))
        m_editor->deletedetailitem(cellInt(rowCell(row, "id")));
}

void BenefitsItemGrid::onAddPressed()
{
    m_editor->addItem(); // not awaited
}

// ---- the package editor -----------------------------------------------------------------------------------------

QX_Backend_Benefits_Edit::QX_Backend_Benefits_Edit(Tovik_API *api, qint64 id, const QString &name,
                                                   const QString &description, const QString &price,
                                                   const QString &costPrice, const QString &status, bool isNew,
                                                   QWidget *parent)
    : QX_BeEditor(parent), m_api(api), m_id(id), m_costPriceInput(costPrice), m_statusInput(status), m_isNew(isNew)
{
    setObjectName(QStringLiteral("QX_Backend_Benefits_Edit"));
    setFixedWidth(kEditorWidth);
    _product_status = status.isEmpty() ? zhEn("未上架", "Not Listed") : status;

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 8, 0, 0);
    column->setSpacing(16);
    // the fields scroll in a window too low for them and the items' rows (see fitInto)
    m_fieldsScroll = new QScrollArea(this);
    m_fieldsScroll->setObjectName(QStringLiteral("benefitsFieldsScroll"));
    m_fieldsScroll->setFrameShape(QFrame::NoFrame);
    m_fieldsScroll->setWidgetResizable(true);
    m_fieldsScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_fieldsScroll->setStyleSheet(qx_style::scrollArea());
    qx_style::applyScrollBars(m_fieldsScroll);
    auto *fieldsBox = new QWidget(m_fieldsScroll);
    fieldsBox->setAutoFillBackground(false);
    auto *fields = new QVBoxLayout(fieldsBox);
    fields->setContentsMargins(0, 0, 0, 0);
    fields->setSpacing(16);
    m_name = new QX_CheckedField(zhEn("商品名称", "Product Name"), name, !isNew, fieldsBox);
    m_name->setObjectName(QStringLiteral("benefitsName"));
    fields->addWidget(m_name);
    m_description = new QX_CheckedField(zhEn("商品说明", "Product Description"), description, false, fieldsBox);
    m_description->setObjectName(QStringLiteral("benefitsDescription"));
    fields->addWidget(m_description);
    m_price = new QX_CheckedField(zhEn("商品价格", "Product Price"), price, false, fieldsBox);
    m_price->setObjectName(QStringLiteral("benefitsPrice"));
    fields->addWidget(m_price);
    if (m_api->isBackendUser) {
        m_costPrice = new QX_CheckedField(zhEn("成本价格", "Cost Price"), costPrice, false, fieldsBox);
        m_costPrice->setObjectName(QStringLiteral("benefitsCostPrice"));
        fields->addWidget(m_costPrice);
    }

    m_status = new QComboBox(fieldsBox);
    m_status->setObjectName(QStringLiteral("benefitsStatus"));
    for (const QString &label : statusLabels()) {
        qInfo().noquote() << QStringLiteral("------") + label;
        m_status->addItem(label);
    }
    // a status saved under the other language shows no entry until one is picked
    m_status->setCurrentIndex(statusLabels().indexOf(_product_status));
    connect(m_status, &QComboBox::activated, this, [this](int index) {
        if (index >= 0)
            _product_status = m_status->itemText(index);
    });
    fields->addWidget(m_status, 0, Qt::AlignLeft);
    m_fieldsScroll->setWidget(fieldsBox);
    m_fieldsScroll->setFixedHeight(fieldsBox->sizeHint().height());
    // the messages of a refused Confirm make the fields taller: the box grows with them (fitHeights)
    fieldsBox->installEventFilter(this);
    column->addWidget(m_fieldsScroll);

    m_itemGrid = new BenefitsItemGrid(api, this, this);
    m_itemGrid->setFixedHeight(gridHeightFor(kGridHeight));
    column->addWidget(m_itemGrid);
    addConfirmCancel(column);
    start(); // not awaited
}

int QX_Backend_Benefits_Edit::gridHeightFor(int tableHeight) const
{
    // the grid panel: its header row (the add button), 16, the table
    const QWidget *header = m_itemGrid->findChild<QWidget *>(QStringLiteral("panelHeader"));
    return (header ? header->sizeHint().height() : m_itemGrid->addButton()->sizeHint().height() + 8) + 16 + tableHeight;
}

void QX_Backend_Benefits_Edit::fitInto(QSize room)
{
    QX_BeEditor::fitInto(room);
    m_room = room;
    fitHeights();
}

void QX_Backend_Benefits_Edit::fitHeights()
{
    // The fields take their whole height, messages included, so that the dialog grows with them. In a low window the
    // items' grid gives up height down to its title row and two rows, then the fields do (they scroll), so that the
    // items stay in view and "确定" and "取消" on screen.
    const int fieldsNatural = m_fieldsScroll->widget()->sizeHint().height();
    const int flexible = m_itemGrid->maximumHeight() + m_fieldsScroll->maximumHeight();
    int rest = -1; // the height the grid and the fields share; none known: the fields take theirs
    if (m_dialog) {
        // shown in its dialog: what the window lets the dialog's panel take, less what else the panel holds
        const int panelRoom = m_dialog->height() - 2 * QX_OverlayDialog::kWindowEdge;
        rest = panelRoom - (m_dialog->panel()->sizeHint().height() - flexible);
    } else if (m_room.isValid()) {
        rest = m_room.height() - (sizeHint().height() - flexible);
    }
    if (rest < 0) {
        m_fieldsScroll->setFixedHeight(fieldsNatural);
        return;
    }
    const int grid = qBound(gridHeightFor(kLeastGridHeight), rest - fieldsNatural, gridHeightFor(kGridHeight));
    m_itemGrid->setFixedHeight(grid);
    m_fieldsScroll->setFixedHeight(qBound(qMin(kLeastFieldsHeight, fieldsNatural), rest - grid, fieldsNatural));
}

void QX_Backend_Benefits_Edit::showEvent(QShowEvent *event)
{
    QX_BeEditor::showEvent(event);
    // the dialog it is shown in: its size is the room, also when the window changes size
    QWidget *up = parentWidget();
    while (up && !qobject_cast<QX_OverlayDialog *>(up))
        up = up->parentWidget();
    auto *dialog = qobject_cast<QX_OverlayDialog *>(up);
    if (dialog && dialog != m_dialog) {
        m_dialog = dialog;
        dialog->installEventFilter(this);
    }
    fitHeights();
}

bool QX_Backend_Benefits_Edit::eventFilter(QObject *watched, QEvent *event)
{
    if ((watched == m_fieldsScroll->widget() && event->type() == QEvent::LayoutRequest) ||
        (watched == m_dialog && event->type() == QEvent::Resize))
        fitHeights();
    return QX_BeEditor::eventFilter(watched, event);
}

QCoro::Task<> QX_Backend_Benefits_Edit::start()
{
    QPointer<QX_Backend_Benefits_Edit> self(this);
    const Json items = co_await m_api->getBenefitsDetail(m_id);
    if (!self)
        co_return;
    m_items = items.is_array() ? items : Json::array();
    QCoro::Task<> shown = refreshData();
    co_await shown;
    if (self)
        emit itemsLoaded();
}

QString QX_Backend_Benefits_Edit::getProduct_type(qint64 id) const
{
    switch (id) {
    case 0:
        return zhEn("AI豆", "AI Beans");
    case 1:
        return zhEn("云存储", "Cloud Storage");
    case 2:
        return zhEn("4G流量", "4G Data");
    default:
        return {};
    }
}

QCoro::Task<> QX_Backend_Benefits_Edit::refreshData()
{
    qInfo().noquote() << QStringLiteral("----------------------------onODMChange-------------------------");
    QCoro::Task<> reloaded = m_itemGrid->reload();
    co_await reloaded;
}

Json QX_Backend_Benefits_Edit::getBenefitsDetail(qint64 page)
{
    if (m_items.empty())
        return consoleTablePage(Json::array());
    Json rows = Json::array();
    for (const Json &item : m_items)
        rows.push_back(benefitsDetailGridRow(item));
    return m_itemGrid->itemPage(page, std::move(rows));
}

void QX_Backend_Benefits_Edit::deletedetailitem(qint64 id)
{
    deleteDetailItem(m_items, id);
    refreshData(); // not awaited
}

QCoro::Task<> QX_Backend_Benefits_Edit::addItem()
{
    QPointer<QX_Backend_Benefits_Edit> self(this);
    auto *editor = new QX_Backend_Product_Edit(m_api, QString(), QString(), QString(), QStringLiteral("0.0"));
    const QString title = zhEn("编辑商品", "Edit Product");
    QCoro::Task<std::optional<Json>> asked = runEditorDialog(QStringLiteral("productEditDialog"), title, editor, this);
    const std::optional<Json> result = co_await asked;
    if (!self || !result)
        co_return;
    const qint64 type = cellInt(rowCell(*result, "product_type"));
    m_items.push_back(
        makeBenefitsDetailRow(QRandomGenerator::global()->bounded(1000000000), m_id, type,
                              tableRowText(*result, "product_description"), tableRowText(*result, "sales_unit"),
                              tableRowText(*result, "price_quantity"), getcurrenttime(), getProduct_type(type)));
    refreshData(); // not awaited
}

Json QX_Backend_Benefits_Edit::currentResult() const
{
    Json out = Json::object();
    out["id"] = m_id;
    out["name"] = m_name->text().toStdString();
    out["price"] = m_price->text().toStdString();
    out["description"] = m_description->text().toStdString();
    out["cost_price"] = (m_costPrice ? m_costPrice->text() : m_costPriceInput).toStdString();
    out["status"] = _product_status.toStdString();
    out["details"] = m_items;
    return out;
}

void QX_Backend_Benefits_Edit::confirm()
{
    QList<QX_CheckedField *> fields{m_name, m_description, m_price};
    if (m_costPrice)
        fields << m_costPrice;
    if (!checkFields(fields))
        return;
    const Json result = currentResult();
    qInfo().noquote() << consoleJson(result);
    if (!m_items.empty()) {
        finish(result);
        return;
    }
    ShowMessage(zhEn("信息", "Information"), zhEn("必须添加一个商品", "Must add one or more products"), false, {},
                this);
}
