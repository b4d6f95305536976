/*
 * Fills a device view from two independent requests: the order table gets its rows through
 * getOrderData(), and init() fetches the status text. The constructor creates the widgets first
 * and then applies colours and sizes and starts the status request, since those steps use the
 * widgets. Colours are applied again when the RootStore changes, sizes on each resize. The view
 * may be closed while a request runs, so both coroutines check a QPointer before touching members.
 */
#include "backends/qx_be_devicedetail.h"

#include "client/qx_api.h"
#include "common/qx_be_table.h"
#include "common/qx_font.h"
#include "common/qx_theme_style.h"
#include "shell/app_localizations.h"
#include "state/root_state.h"

#include <QDebug>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QVBoxLayout>

namespace {

constexpr int kHeaderHeight = 110;

Json column(const QString &title, const char *field)
{
    return Json{{"title", title.toStdString()}, {"field", field}};
}

} // namespace

Tovik_BackendDeviceDetail::Tovik_BackendDeviceDetail(Tovik_API *api, const QString &devid, QWidget *parent)
    : QWidget(parent), m_api(api), m_devid(devid)
{
    setObjectName(QStringLiteral("Tovik_BackendDeviceDetail"));
    m_columns = Json::array({column(zhEn("订单编号", "Order Number"), "order_number"),
                             column(zhEn("商品名称", "Product Name"), "product_name"),
                             column(zhEn("价格", "Price"), "order_amount"),
                             column(zhEn("购买时间", "Purchase Time"), "order_time")});
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_title = new QLabel(zhEn("设备:", "Device:") + m_devid, this);
    m_title->setObjectName(QStringLiteral("deviceTitle"));
    m_title->setFont(qxPixelFont(32, true));
    m_title->setFixedHeight(kHeaderHeight);
    m_title->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_title);
    m_caption = new QLabel(zhEn("订单列表", "Order List"), this);
    m_caption->setObjectName(QStringLiteral("orderCaption"));
    m_caption->setFont(qxPixelFont(16, true));
    m_caption->setFixedHeight(30);
    layout->addWidget(m_caption);
    QPointer<Tovik_BackendDeviceDetail> self(this);
    m_table = new Tovik_table_display(
        m_columns, {}, [this](qint64, TableStateManager *) { return getOrderData(); },
        [](const QString &, const Json &) {}, 1, 1, 0, this);
    layout->addWidget(m_table);
    layout->addSpacing(12);
    m_status = new QPlainTextEdit(this);
    m_status->setObjectName(QStringLiteral("deviceStatus"));
    m_status->setReadOnly(true);
    m_status->setFont(qxPixelFont(14));
    layout->addWidget(m_status);
    layout->addStretch(1);
    // The theme is read inside the function, so each run picks up the colours in force at that
    // moment.
    auto restyle = [this]() {
        const qx_theme_color &c = qx_theme::theme();
        for (QLabel *l : {m_title, m_caption})
            l->setStyleSheet(QStringLiteral("color: %1;").arg(c.textColor.name()));
        m_status->setStyleSheet(
            QStringLiteral("QPlainTextEdit { background: %1; color: %2; border: 1px solid %3; border-radius: 4px; "
                           "padding: 6px; }")
                .arg(c.backgroundColor.name(), c.textColor.name(), c.borderColor.name()));
        qx_style::applyScrollBars(m_status);
    };
    restyle();
    // Passing this as the context ends the connection together with the view, on which the
    // captured pointer depends.
    connect(&rootStore(), &RootStore::changed, this, restyle);
    relayout();
    init(); // not awaited
}

QCoro::Task<> Tovik_BackendDeviceDetail::init()
{
    QPointer<Tovik_BackendDeviceDetail> self(this);
    const QString devid = m_devid;
    const QString status = co_await m_api->getDeviceStatus(devid);
    if (!self)
        co_return;
    // The text is stored and shown before statusLoaded() goes out, so a listener can read either
    // statusText() or the field.
    m_statusText = status;
    qInfo().noquote() << "devicestatus:---" + status;
    m_status->setPlainText(status);
    emit statusLoaded();
}

QCoro::Task<Json> Tovik_BackendDeviceDetail::getOrderData()
{
    QPointer<Tovik_BackendDeviceDetail> self(this);
    const QString devid = m_devid;
    const bool ok = co_await m_api->getdeviceorderlist(devid);
    // The order matters: !self ends the test before m_api, a member of the view, is read. A failed
    // request, a reply that is no array and an empty list all give the same empty page.
    if (!self || !ok || !m_api->orders.is_array() || m_api->orders.empty())
        co_return emptyTablePage();
    Json rows = keyedRows(m_columns, m_api->orders);
    // Taken before the move below: the arguments of one call have no fixed order of evaluation, so
    // size() there could read an array already emptied.
    const qint64 count = qint64(rows.size());
    co_return consoleTablePage(1, std::move(rows), count);
}

void Tovik_BackendDeviceDetail::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    relayout();
}

// At a height of 800, (800 - 180) / 2 gives the table 310. If the line spacing is 20, the status
// limit is 15 * 20 + 20 = 320, so the status field gets 310 too; at a height of 1000 the table
// gets 410 and the status field stays at 320. Below a height of 300 the floor of 60 applies. Both
// widgets must exist before the first call.
void Tovik_BackendDeviceDetail::relayout()
{
    // the order grid and the status field share what the header and caption leave, half each
    const int box = std::max(60, (height() - 180) / 2);
    m_table->setFixedHeight(box);
    // at most 15 lines of status
    const int lines = QFontMetrics(m_status->font()).lineSpacing() * 15 + 20;
    m_status->setFixedHeight(std::min(box, lines));
}
