/*
 * Lets the user pick a benefit package and, where it needs one, a device, and then either pays for
 * it by a scanned QR code or hands the choice back to the caller. The constructor lays out the
 * page and starts init, which fetches the data. A tap only changes the selected index or device id
 * and calls build, which redraws from that state. A purchase runs from buy through Pay, which
 * starts a repeating timer and waits on a dialog; checkOrder closes that dialog with 1 (paid) or 2
 * (timed out), and Pay resumes with the result. Coroutines hold the page in a QPointer and test it
 * after each await, because the page may be deleted while they wait.
 */
#include "app/qx_orders.h"

#include "app/qx_orders_history.h"
#include "client/qx_api.h"
#include "client/qx_json.h"
#include "common/qx_app_bar.h"
#include "common/qx_assets.h"
#include "common/qx_common.h"
#include "common/qx_overlay.h"
#include "common/qx_qrcode.h"
#include "common/qx_theme_style.h"
#include "shell/app_localizations.h"
#include "shell/navigator.h"
#include "state/root_state.h"

#include <QComboBox>
#include <QDebug>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace {
// Text of any JSON value ("null" for a missing one).
QString anyText(const Json &value)
{
    // A string is taken as it is, since dump() would put quotes around it. Other values go through
    // dump(): the number 9.9 becomes 9.9 and an object its JSON text.
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    return QString::fromStdString(value.dump());
}

// Decides both whether the device row is shown and whether a device id is sent: only a havedevice
// of 1 counts.
bool needsDevice(const Json &package)
{
    return jInt(package, "havedevice") == 1;
}

// One package in the strip. The look, including the red border of the selected card, is fixed at
// construction, so a change of selection needs new cards, which build makes.
class PackageCard : public QFrame
{
public:
    PackageCard(const Json &package, bool selected, std::function<void()> onTap, QWidget *parent)
        : QFrame(parent), m_onTap(std::move(onTap))
    {
        const auto &c = qx_theme::theme();
        setObjectName(QStringLiteral("packageCard"));
        setFixedSize(250, 150);
        setCursor(Qt::PointingHandCursor);
        // The id selector keeps the border on the card itself. A bare border rule would also reach
        // the labels inside it.
        setStyleSheet(QStringLiteral("#packageCard { border: 1px solid %1; border-radius: 5px; }")
                          .arg(selected ? QStringLiteral("red") : c.borderColor.name()));
        auto *h = new QHBoxLayout(this);
        h->setContentsMargins(4, 4, 4, 4);
        h->setSpacing(8);
        auto *logo = new QLabel(this);
        logo->setPixmap(assetPicture(QStringLiteral("logo.png"), QSize(32, 32)));
        logo->setFixedSize(32, 32);
        h->addWidget(logo, 0, Qt::AlignLeft | Qt::AlignTop);
        auto *col = new QVBoxLayout;
        col->setContentsMargins(0, 8, 0, 0);
        col->setSpacing(2);
        auto *name = new QLabel(jStr(package, "benefit_name"), this);
        name->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 17px; color: %1;").arg(c.textColor.name()));
        col->addWidget(name);
        // The price may arrive as a number or a string, hence anyText: 9.9 gives "价格:9.9元", and a
        // package without a price shows "价格:null元".
        const Json *price = jFind(package, "benefit_price");
        auto *priceLine = new QLabel(
            QStringLiteral("价格:") + (price ? anyText(*price) : QStringLiteral("null")) + QStringLiteral("元"), this);
        priceLine->setStyleSheet(QStringLiteral("color: %1;").arg(c.textColor.name()));
        col->addWidget(priceLine);
        const Json *description = jFind(package, "benefit_description");
        auto *desc = new QLabel(description ? anyText(*description) : QStringLiteral("null"), this);
        desc->setWordWrap(true);
        // Of the 250 px card, 2 x 4 px margins, the 32 px logo and 8 px spacing leave 202 px. The
        // fixed 140 px stays inside that and makes long text wrap.
        desc->setFixedWidth(140);
        desc->setStyleSheet(QStringLiteral("font-size: 11px; color: %1;").arg(c.textColor.name()));
        col->addWidget(desc);
        col->addStretch(1);
        h->addLayout(col);
        h->addStretch(1);
    }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // The tap counts on release and only inside the card, so dragging off it cancels. The
        // callback leads to build, which schedules this very card for deletion, so nothing here
        // may use the card after the call.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onTap)
            m_onTap();
    }

private:
    std::function<void()> m_onTap;
};
} // namespace

// Read when Pay sets up its timer, so a new value applies from the next payment and not to checks
// already running.
int QX_ChatOrders::checkIntervalMs = 3000;

// The widgets must all exist before build and init run at the end, because build writes to the
// strip, the device row and the device box without checking them.
QX_ChatOrders::QX_ChatOrders(Tovik_API *api, bool giveMode, const QString &user, QWidget *parent)
    : QWidget(parent), m_api(api), m_giveMode(giveMode), m_user(user), m_packages(Json::array()),
      m_devices(Json::array())
{
    setObjectName(QStringLiteral("QX_ChatOrders"));
    const auto &c = qx_theme::theme();
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    // Give mode has neither the title bar nor the way to the order history.
    if (!m_giveMode) {
        auto *bar = new QX_AppBar(zhEn("订单和充值", "Orders and Recharge"), true, this);
        auto *history = new QPushButton(zhEn("订单历史", "Order History"));
        history->setObjectName(QStringLiteral("orderHistory"));
        history->setFlat(true);
        history->setCursor(Qt::PointingHandCursor);
        history->setStyleSheet(QStringLiteral("color: #2196F3;"));
        connect(history, &QPushButton::clicked, this, &QX_ChatOrders::orderHistory);
        bar->addAction(history);
        auto *gap = new QWidget;
        gap->setFixedWidth(16);
        bar->addAction(gap);
        outer->addWidget(bar);
    }
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    qx_style::applyScrollBars(scroll); // the kit's thin bars in both looks
    auto *content = new QWidget;
    auto *col = new QVBoxLayout(content);
    col->setContentsMargins(16, 16, 16, 16);
    col->setSpacing(0);
    auto *heading = new QLabel(zhEn("请选择套餐", "Please select a package"), content);
    heading->setStyleSheet(QStringLiteral("font-size: 20px; color: %1;").arg(c.textColor.name()));
    col->addWidget(heading);
    col->addSpacing(16);
    auto *rule = new QFrame(content);
    rule->setFrameShape(QFrame::HLine);
    col->addWidget(rule);
    col->addSpacing(16);
    auto *stripScroll = new QScrollArea(content);
    stripScroll->setFrameShape(QFrame::NoFrame);
    stripScroll->setWidgetResizable(true);
    stripScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    qx_style::applyScrollBars(stripScroll);
    stripScroll->setFixedHeight(170);
    m_strip = new QWidget;
    m_stripLayout = new QHBoxLayout(m_strip);
    m_stripLayout->setContentsMargins(0, 0, 0, 0);
    m_stripLayout->setSpacing(8);
    // This stretch keeps the cards to the left and must stay the last item: build clears the items
    // before it and relies on it remaining.
    m_stripLayout->addStretch(1);
    stripScroll->setWidget(m_strip);
    col->addWidget(stripScroll);

    m_deviceRow = new QWidget(content);
    auto *deviceLayout = new QVBoxLayout(m_deviceRow);
    deviceLayout->setContentsMargins(0, 16, 0, 0);
    m_deviceBox = new QComboBox(m_deviceRow);
    m_deviceBox->setObjectName(QStringLiteral("deviceChoice"));
    m_deviceBox->setFixedWidth(480);
    // activated fires only on a choice by the user. build sets the current index itself, so a
    // signal that also reports changes made in code would call selectDevice and build again.
    connect(m_deviceBox, &QComboBox::activated, this,
            [this](int index) { selectDevice(m_deviceBox->itemData(index).toString()); });
    deviceLayout->addWidget(m_deviceBox);
    col->addWidget(m_deviceRow);

    col->addSpacing(16);
    m_action = new QPushButton(m_giveMode ? zhEn("立刻赠送", "Give Now") : zhEn("立刻购买", "Buy Now"), content);
    m_action->setObjectName(QStringLiteral("orderAction"));
    m_action->setFixedSize(300, 50);
    m_action->setCursor(Qt::PointingHandCursor);
    m_action->setStyleSheet(
        QStringLiteral("QPushButton { border: 1px solid %1; border-radius: 15px; font-size: 24px; color: %2; }")
            .arg(c.borderColor.name(), c.textColor.name()));
    connect(m_action, &QPushButton::clicked, this, &QX_ChatOrders::buy);
    col->addWidget(m_action, 0, Qt::AlignHCenter);
    col->addSpacing(16);
    col->addStretch(1);
    scroll->setWidget(content);
    outer->addWidget(scroll, 1);

    // normal mode: the devices the client holds; no request
    if (!m_giveMode) {
        for (const DeviceRow &device : std::as_const(m_api->devices)) {
            Json choice = Json::object();
            choice["id"] = device.id().toStdString();
            choice["name"] = device.name().toStdString();
            m_devices.push_back(choice);
        }
    }
    // The first device is preselected, so a package that needs a device can be bought without
    // touching the box. With no devices the id stays empty, which buy checks.
    if (!m_devices.empty())
        m_deviceId = jStr(m_devices.front(), "id");
    // This first build shows the page without cards and with the device row hidden, until init has
    // the packages.
    build();
    init();
}

// Closing the dialog does not let Pay carry on with a dead page: its awaited result comes through
// the event queue, and by then its QPointer to the page is null.
QX_ChatOrders::~QX_ChatOrders()
{
    if (m_timer)
        m_timer->stop();
    if (m_payDialog) // the dialog belongs to the window: it closes with the page
        m_payDialog->dismiss();
}

bool QX_ChatOrders::checking() const
{
    return m_timer && m_timer->isActive();
}

// Fetches the packages and, in give mode, the devices of the given user. The device request is
// made only after the packages have come, and the page is drawn once both are in. loaded is
// emitted even when nothing was received.
QCoro::Task<> QX_ChatOrders::init()
{
    QPointer<QX_ChatOrders> self(this);
    // normal mode asks without a user: the routine takes the text "null" as none
    const QString user = m_giveMode ? m_user : QStringLiteral("null");
    const Json packages = co_await m_api->getallbenefits(user);
    if (!self)
        co_return;
    // An answer that is not an array counts as an empty list, so the rest of the class can index
    // m_packages as an array.
    m_packages = packages.is_array() ? packages : Json::array();
    if (!m_packages.empty())
        qInfo().noquote() << "first package:" << QString::fromStdString(m_packages.front().dump());
    if (m_giveMode) {
        const Json rows = co_await m_api->getuserdevices(m_user);
        if (!self)
            co_return;
        // Device rows are arrays read by position: item 3 is the id and item 2 the name. A row
        // like ["a", "b", "Pen", "D1"] is listed as "Pen(D1)"; rows with fewer than four items are
        // skipped, as row[3] would be out of range.
        for (const Json &row : rows.is_array() ? rows : Json::array()) {
            if (!row.is_array() || row.size() < 4)
                continue;
            Json choice = Json::object();
            choice["id"] = anyText(row[3]).toStdString();
            choice["name"] = anyText(row[2]).toStdString();
            m_devices.push_back(choice);
        }
        if (!m_devices.empty())
            m_deviceId = jStr(m_devices.front(), "id");
    }
    if (!m_packages.empty())
        build();
    emit loaded();
}

// The selected package, or a null JSON value when the index is outside the list, as it is while no
// packages are loaded.
Json QX_ChatOrders::pearproducts() const
{
    if (m_selected >= 0 && m_selected < int(m_packages.size()))
        return m_packages[m_selected];
    return Json();
}

QList<QWidget *> QX_ChatOrders::cards() const
{
    // The trailing stretch is a layout item without a widget, so it is left out.
    QList<QWidget *> out;
    for (int i = 0; i < m_stripLayout->count(); ++i)
        if (QWidget *w = m_stripLayout->itemAt(i)->widget())
            out << w;
    return out;
}

// Redraws the strip and the device row from the current state. It is called after each change to
// the selection and can be repeated freely, since it removes the old cards first.
void QX_ChatOrders::build()
{
    // Stops at one item, which is the trailing stretch. The cards go through deleteLater because
    // build often runs inside the mouse handler of one of them; the layout item is not the widget
    // and is deleted separately.
    while (m_stripLayout->count() > 1) {
        QLayoutItem *item = m_stripLayout->takeAt(0);
        if (item->widget())
            item->widget()->deleteLater();
        delete item;
    }
    for (int i = 0; i < int(m_packages.size()); ++i) {
        auto *card = new PackageCard(
            m_packages[i], i == m_selected, [this, i]() { selectPackage(i); }, m_strip);
        // Inserting at i puts the cards in list order ahead of the stretch.
        m_stripLayout->insertWidget(i, card);
    }
    const Json selected = pearproducts();
    const bool showDevices = !m_packages.empty() && needsDevice(selected);
    m_deviceRow->setVisible(showDevices);
    // The test compares only the number of entries, which is enough while the device list is
    // filled once. Code that swaps devices and keeps their number must clear the box itself.
    if (m_deviceBox->count() != int(m_devices.size())) { // the choices are filled once they are known
        m_deviceBox->clear();
        for (const Json &d : m_devices)
            m_deviceBox->addItem(jStr(d, "name") + QLatin1Char('(') + jStr(d, "id") + QLatin1Char(')'), jStr(d, "id"));
    }
    // findData gives -1 for an id not in the list, which leaves the box with no current entry.
    m_deviceBox->setCurrentIndex(m_deviceBox->findData(m_deviceId));
}

void QX_ChatOrders::selectPackage(int index)
{
    m_selected = index;
    build();
}

void QX_ChatOrders::selectDevice(const QString &id)
{
    m_deviceId = id;
    build();
}

// For a package with benefit_id 7 that needs no device this gives confirm true, productid 7 and an
// empty devid, even if a device is preselected.
RechargeChoice QX_ChatOrders::rechargeChoice() const
{
    const Json package = pearproducts();
    RechargeChoice choice;
    choice.insert(QStringLiteral("confirm"), true);
    choice.insert(QStringLiteral("productid"), jInt(package, "benefit_id"));
    choice.insert(QStringLiteral("devid"), needsDevice(package) ? m_deviceId : QString());
    return choice;
}

// Give mode closes the page with the choice and makes no request. Otherwise a package that needs a
// device is refused without one, and Pay starts only after the user confirms.
void QX_ChatOrders::buy()
{
    if (m_packages.empty())
        return;
    const Json package = pearproducts();
    if (m_giveMode) {
        if (Navigator *nav = Navigator::of(this))
            nav->pop(rechargeChoice(), this);
        return;
    }
    if (needsDevice(package) && m_deviceId.isEmpty()) {
        ShowMessage(zhEn("信息", "Information"),
                    zhEn("没有设备可以购买套餐", "No devices available to purchase packages for"), false, nullptr,
                    this);
        return;
    }
    QPointer<QX_ChatOrders> self(this);
    const long long id = jInt(package, "benefit_id");
    // The callback may run after the page has gone, so it holds a QPointer instead of this. Any
    // result but 1 buys nothing.
    ShowMessage(
        zhEn("确认", "Confirm"), zhEn("确认", "Confirm") + QStringLiteral("购买") + jStr(package, "benefit_name"), true,
        [self, id](int result) {
            if (self && result == 1)
                self->Pay(id);
        },
        this);
}

// Gets the payment data, places the order, then shows its QR code and stays suspended until the
// dialog closes. A failure in either request ends it with a message, before a timer or dialog
// exists.
QCoro::Task<> QX_ChatOrders::Pay(long long productid)
{
    QPointer<QX_ChatOrders> self(this);
    // Read before the first await, so the device sent is the one selected when Pay began.
    const QString devid = needsDevice(pearproducts()) ? m_deviceId : QString();
    const Json payInfo = co_await m_api->get_pay_info(productid, devid);
    if (!self)
        co_return;
    if (!payInfo.is_object() || payInfo.empty()) {
        ShowMessage(zhEn("信息", "Information"),
                    QStringLiteral("获取支付") + zhEn("信息", "Information") + QStringLiteral("失败"), false, nullptr,
                    this);
        co_return;
    }
    const Json order = co_await m_api->wechat_pay(payInfo);
    if (!self)
        co_return;
    qInfo().noquote() << "order:" << QString::fromStdString(order.dump());
    const Json *codeUrl = jFind(order, "code_url");
    // The code_url entry is what the QR code is made from, so an order without it counts as
    // failed.
    if (!codeUrl) {
        ShowMessage(zhEn("信息", "Information"), zhEn("支付失败", "Payment failed"), false, nullptr, this);
        co_return;
    }
    const QString orderNumber = jStr(order, "order_number");

    // The count belongs to one payment. Without the reset, a second try would time out early.
    m_failedChecks = 0;
    m_timer = new QTimer(this);
    m_timer->setTimerType(Qt::PreciseTimer); // a coarse timer may tick up to 5% early
    m_timer->setInterval(checkIntervalMs);
    connect(m_timer, &QTimer::timeout, this, [this, orderNumber]() { checkOrder(orderNumber); });
    // Ticks are delivered by the event loop, so m_payDialog is already set below when checkOrder
    // first reads it.
    m_timer->start();

    auto *dialog = new QX_OverlayDialog(this, true);
    dialog->setObjectName(QStringLiteral("payDialog"));
    m_payDialog = dialog;
    auto *title = new QLabel(zhEn("扫码支付", "Scan Code Payment"), dialog->panel());
    title->setStyleSheet(
        QStringLiteral("font-weight: bold; font-size: 16px; color: %1;").arg(qx_theme::theme().textColor.name()));
    dialog->panelLayout()->addWidget(title);
    auto *qr = new QLabel(dialog->panel());
    qr->setObjectName(QStringLiteral("payQr"));
    // 320 px less 16 px on each side leaves 288 px, the size of the code. FastTransformation keeps
    // the module edges sharp, and the white background keeps the code readable in a dark look.
    qr->setFixedSize(320, 320);
    qr->setContentsMargins(16, 16, 16, 16);
    qr->setAlignment(Qt::AlignCenter);
    qr->setPixmap(QPixmap::fromImage(
        qrCodeImage(anyText(*codeUrl), 288).scaled(288, 288, Qt::KeepAspectRatio, Qt::FastTransformation)));
    qr->setStyleSheet(QStringLiteral("background: white;"));
    dialog->panelLayout()->addWidget(qr);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    auto *cancel = new QPushButton(zhEn("取消", "Cancel"), dialog->panel());
    cancel->setObjectName(QStringLiteral("payCancel"));
    cancel->setFlat(true);
    connect(cancel, &QPushButton::clicked, dialog, &QX_OverlayDialog::dismiss);
    // however the dialog closes (Cancel, a tap outside, a deciding check), the checks stop at once; the awaited
    // result below arrives only through the event queue
    connect(dialog, &QX_OverlayDialog::finished, this, [this]() {
        if (m_timer)
            m_timer->stop();
    });
    row->addWidget(cancel);
    dialog->panelLayout()->addLayout(row);
    dialog->open();

    const QVariant result = co_await dialog->result();
    if (!self)
        co_return;
    // The timer is deleted with its payment; the next Pay makes a new one with its own order
    // number.
    if (m_timer) {
        m_timer->stop();
        m_timer->deleteLater();
    }
    // A dialog closed without a valid result counts as 0, and the page then shows no message.
    const int outcome = result.isValid() ? result.toInt() : 0;
    if (outcome == 1)
        ShowMessage(zhEn("信息", "Information"), zhEn("购买成功", "Purchase successful"), false, nullptr, this);
    else if (outcome == 2)
        ShowMessage(zhEn("信息", "Information"), zhEn("扫码超时", "Scan code timed out"), false, nullptr, this);
}

// The dialog and timer are fixed at the tick. A late answer is therefore tested against its own
// payment and cannot close the dialog of a later one.
void QX_ChatOrders::checkOrder(QString orderNumber)
{
    QPointer<QX_ChatOrders> self(this);
    QPointer<QX_OverlayDialog> dialog = m_payDialog;
    QPointer<QTimer> timer = m_timer;
    // each tick checks once; answers are handled as they arrive, and the first that decides closes the dialog
    auto task = [](QPointer<QX_ChatOrders> self, QPointer<QX_OverlayDialog> dialog, QPointer<QTimer> timer,
                   Tovik_API *api, QString orderNumber) -> QCoro::Task<> {
        const bool paid = co_await api->checkorders(orderNumber);
        if (!self || !dialog || !timer || !timer->isActive())
            co_return; // the dialog has closed meanwhile
        int result = 0;
        if (paid) {
            // Counts unpaid answers, not ticks. At 3 seconds a tick, the 21st unpaid answer comes
            // after about 63 seconds if the service answers promptly; later if it is slow.
            result = 1;
        } else if (++self->m_failedChecks >= 21) {
            qInfo().noquote() << "timeout------------------";
            result = 2;
        }
        if (result) {
            // Stopped before the dialog closes: checks may overlap, and answers still on their way
            // then return at the isActive test above.
            timer->stop();
            dialog->closeWithResult(result);
        }
    };
    // The returned task is dropped on purpose of the tick not waiting; a QCoro task runs on
    // without its handle.
    task(self, dialog, timer, m_api, orderNumber);
}

void QX_ChatOrders::orderHistory()
{
    if (Navigator *nav = Navigator::of(this))
        nav->pushDetached(new Tovik_OrdersHistory(m_api));
}
