/*
 * Shows the user's past orders as bordered cards in a scrolling flow. init fetches the list and
 * copies it into m_orders, and build makes all cards anew from that copy, so a new look or a
 * changed window size needs no request. The card form depends on the window width: fixed-width
 * cards that flow side by side above 600 px, and cards as wide as the view otherwise. build
 * records the form it used, and resizeEvent compares against it to decide whether to rebuild.
 */
#include "app/qx_orders_history.h"

#include "client/qx_api.h"
#include "client/qx_json.h"
#include "common/qx_app_bar.h"
#include "common/qx_flow_layout.h"
#include "common/qx_theme_style.h"
#include "shell/app_localizations.h"
#include "state/root_state.h"

#include <QDebug>
#include <QFontMetrics>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QResizeEvent>
#include <QScrollArea>
#include <QVBoxLayout>
#include <array>

namespace {

// A missing key and a JSON null both give the text "null", while an empty string stays empty.
// makeCard relies on this difference to leave out rows. Numbers appear as their JSON text.
QString valueText(const Json &order, const char *key)
{
    const Json *v = jFind(order, key);
    if (!v || v->is_null())
        return QStringLiteral("null");
    if (v->is_string())
        return QString::fromStdString(v->get<std::string>());
    return QString::fromStdString(v->dump());
}

// The labels of a card, each as a Chinese and English pair.
const std::array<std::pair<const char *, const char *>, 8> kLabels = {{
    {"订单号:", "Order No.:"},
    {"商品名称:", "Product Name:"},
    {"商品说明", "Product Description"},
    {"价格:", "Price:"},
    {"实际支付:", "Actual Payment:"},
    {"设备ID:", "Device ID:"},
    {"ICCID:", "ICCID:"},
    {"订单时间:", "Order Time:"},
}};

// The label column: at least 90 px and as wide as the longest label in either language, so that switching the
// language never cuts a label.
int labelColumnWidth(const QFontMetrics &fm)
{
    // For example, if the widest label measures 130 px, all labels get 130 px; if none passes 90
    // px, they get 90 px.
    int widest = 90;
    for (const auto &[zh, en] : kLabels)
        widest = qMax(widest,
                      qMax(fm.horizontalAdvance(QString::fromUtf8(zh)), fm.horizontalAdvance(QString::fromUtf8(en))));
    return widest;
}

} // namespace

Tovik_OrdersHistory::Tovik_OrdersHistory(Tovik_API *api, QWidget *parent)
    : QWidget(parent), m_api(api), m_orders(Json::array())
{
    setObjectName(QStringLiteral("Tovik_OrdersHistory"));
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    col->addWidget(new QX_AppBar(zhEn("订单历史", "Order History"), true, this));
    col->addSpacing(16);
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("ordersArea"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The bar is always present, so the viewport width does not change when the cards start to
    // overflow. Narrow cards take their width from that viewport.
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    qx_style::applyScrollBars(m_scroll); // the kit's thin bar in both looks
    col->addWidget(m_scroll, 1);
    // Gives the scroll area its empty content before the first answer, using the empty m_orders.
    build();
    // the cards take their colours when they are made: made again in a new look
    connect(&rootStore(), &RootStore::changed, this, &Tovik_OrdersHistory::build);
    init();
}

// A failed request keeps the orders already shown. loaded is emitted in both cases, so it means
// the request has ended, not that it succeeded.
QCoro::Task<> Tovik_OrdersHistory::init()
{
    QPointer<Tovik_OrdersHistory> self(this);
    const bool ok = co_await m_api->getorderlist();
    if (!self)
        co_return;
    if (ok) {
        m_orders = Json::array();
        // The conditional expression yields a temporary copy, which lives as long as the loop; an
        // answer that is not an array gives no cards.
        for (const Json &order : m_api->orders.is_array() ? m_api->orders : Json::array()) {
            qInfo().noquote() << QString::fromStdString(order.dump());
            m_orders.push_back(order);
        }
        build();
    }
    emit loaded();
}

// The search is limited to direct children, which are the card holders. The pointers are good only
// until the next build replaces the cards.
QList<QWidget *> Tovik_OrdersHistory::cards() const
{
    return m_flow ? m_flow->findChildren<QWidget *>(QStringLiteral("orderCard"), Qt::FindDirectChildrenOnly)
                  : QList<QWidget *>();
}

// Builds one card inside a holder that adds 16 px on the left and right. The returned holder has
// no parent yet; the flow layout in build takes it in.
QWidget *Tovik_OrdersHistory::makeCard(const Json &order, bool wide)
{
    const auto &c = qx_theme::theme();
    auto *holder = new QWidget;
    holder->setObjectName(QStringLiteral("orderCard"));
    auto *margin = new QVBoxLayout(holder);
    margin->setContentsMargins(16, 0, 16, 0);
    auto *card = new QFrame(holder);
    card->setObjectName(QStringLiteral("orderCardFrame"));
    card->setStyleSheet(QStringLiteral("#orderCardFrame { border: 1px solid %1; }").arg(c.borderColor.name()));
    margin->addWidget(card);
    auto *grid = new QGridLayout(card);
    grid->setContentsMargins(6, 6, 6, 6);
    grid->setHorizontalSpacing(4);
    grid->setVerticalSpacing(4);
    int row = 0;
    const int labelWidth = labelColumnWidth(QFontMetrics(card->font()));
    // Adds one label and value pair and moves on to the next row. label is an index into kLabels,
    // and a valueWidth of 0 means no limit. It captures row and grid by reference, so it must not
    // outlive this call.
    auto line = [&](int label, const QString &value, const QString &style, int valueWidth) {
        auto *l = new QLabel(zhEn(kLabels[size_t(label)].first, kLabels[size_t(label)].second), card);
        l->setObjectName(QStringLiteral("orderLabel"));
        l->setFixedWidth(labelWidth);
        l->setStyleSheet(QStringLiteral("color: %1;").arg(c.textColor.name()));
        // the whole value: it wraps at the end of its box (at spaces, or anywhere in a long word) and its row
        // grows with it
        auto *v = new QLabel(value, card);
        v->setObjectName(QStringLiteral("orderValue"));
        v->setWordWrap(true);
        v->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // The extra style follows the base colour, so a colour in it wins, as the red of the
        // description does.
        v->setStyleSheet(QStringLiteral("color: %1; %2").arg(c.textColor.name(), style));
        if (valueWidth > 0)
            v->setMaximumWidth(valueWidth);
        grid->addWidget(l, row, 0, Qt::AlignTop);
        grid->addWidget(v, row, 1, Qt::AlignTop);
        ++row;
    };
    line(0, valueText(order, "order_number"), {}, 220);
    line(1, valueText(order, "product_name"), QStringLiteral("font-weight: bold;"), 0);
    line(2, valueText(order, "product_description"), QStringLiteral("color: red;"), 220);
    line(3, valueText(order, "order_amount"), {}, 0);
    line(4, valueText(order, "act_amount"), {}, 0);
    const QString device = valueText(order, "device_id");
    // Only an empty string leaves the row out, and the next line then moves up with no gap. A
    // missing or null id appears as "null". The ICCID below is treated the same way.
    if (!device.isEmpty())
        line(5, device, {}, 0);
    const QString iccid = valueText(order, "iccid");
    if (!iccid.isEmpty())
        line(6, iccid, {}, 0);
    line(7, valueText(order, "order_time"), {}, 0);
    // row is now one past the last line, so this empty row takes the spare height and the lines
    // stay together at the top.
    grid->setRowStretch(row, 1);
    grid->setColumnStretch(1, 1);
    if (wide) {
        // 350 x 220, taller only when its values need more lines
        holder->setFixedWidth(350 + 32);
        // Measured at the full 382 px, because the holder's margins are part of its width. A card
        // needing 180 px becomes 220 px high, one needing 300 px stays at 300.
        holder->setFixedHeight(qMax(220, holder->heightForWidth(350 + 32)));
    } else {
        // The 16 px are the flow's 8 px margins on both sides: a 500 px viewport gives 484 px
        // cards. qMax keeps the width from going negative while the viewport is still tiny.
        holder->setFixedWidth(qMax(0, m_scroll->viewport()->width() - 16));
        holder->setMinimumHeight(holder->sizeHint().height());
    }
    return holder;
}

// Replaces the whole content. The width tested is that of the top-level window, not of this page,
// and exactly 600 px still counts as narrow.
void Tovik_OrdersHistory::build()
{
    m_wide = window()->width() > 600;
    if (m_flow)
        m_flow->deleteLater();
    m_flow = new QWidget;
    auto *flow = new FlowLayout(m_flow, 10);
    flow->setContentsMargins(8, 8, 8, 8);
    for (const Json &order : m_orders)
        flow->addWidget(makeCard(order, m_wide));
    // The scroll area takes ownership of the new content, and m_flow already points to it rather
    // than to the replaced widget.
    m_scroll->setWidget(m_flow);
}

// Wide cards have a fixed width and are only rearranged by the flow, so they are rebuilt just when
// the window crosses 600 px. Narrow cards have the viewport width built in and must be made again
// at every resize.
void Tovik_OrdersHistory::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if ((window()->width() > 600) != m_wide || !m_wide)
        build();
}
