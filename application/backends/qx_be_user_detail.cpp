/*
 * Builds a header from values passed to the constructor, and below it two tables that load their
 * rows through separate requests for the same user name. Each table holds a lambda that calls
 * getDeviceData or getOrderData, and both answer with a single page of all rows or with an empty
 * page. Colours are set again whenever the root store reports a change, and the table heights are
 * worked out anew on each resize.
 */
#include "backends/qx_be_user_detail.h"

#include "client/qx_api.h"
#include "common/qx_be_table.h"
#include "common/qx_font.h"
#include "common/qx_network_image.h"
#include "common/qx_plain_text.h"
#include "shell/app_localizations.h"
#include "state/root_state.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QUrl>
#include <QVBoxLayout>

namespace {

Json column(const QString &title, const char *field)
{
    return Json{{"title", title.toStdString()}, {"field", field}};
}

} // namespace

QString Tovik_BackendUserDetail::avatarAddress(const QString &host, const QString &username)
{
    // the user name is one path segment: "/", "?", "#" and ".." in it cannot reach another address
    const QByteArray segment = QUrl::toPercentEncoding(username);
    // Percent-encoding turns "a/b" into "a%2Fb" but leaves dots alone; a name of ".." still makes
    // an ordinary file name, because the suffix turns it into "...png". The encoded bytes are pure
    // ASCII, so fromLatin1() loses nothing.
    return QStringLiteral("https://") + host + QStringLiteral("/tmp/") + QString::fromLatin1(segment) +
           QStringLiteral(".png");
}

Tovik_BackendUserDetail::Tovik_BackendUserDetail(Tovik_API *api, const QString &username, const QString &nickname,
                                                 qint64 alltoken, qint64 usagetoken, QWidget *parent)
    : QWidget(parent), m_api(api), m_username(username)
{
    setObjectName(QStringLiteral("Tovik_BackendUserDetail"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *header = new QWidget(this);
    header->setObjectName(QStringLiteral("userHeader"));
    header->setFixedHeight(130);
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->setSpacing(16);
    m_avatar = new QX_NetworkImage(QSize(48, 48), header);
    m_avatar->setObjectName(QStringLiteral("userAvatar"));
    m_avatar->setCircular(true);
    m_avatar->setFailureIcon(QIcon(QStringLiteral(":/assets/images/user.png")), 48);
    m_avatar->setUrl(avatarAddress(m_api->host, m_username));
    headerRow->addWidget(m_avatar, 0, Qt::AlignVCenter);
    auto *names = new QVBoxLayout;
    names->setSpacing(6);
    // The nickname is outside text, and a QLabel by default guesses whether its text is rich. The
    // bean line below needs no such care: it holds only fixed words and two integers.
    m_nickname = qx::plainLabel(nickname, header);
    m_nickname->setObjectName(QStringLiteral("userNickname"));
    m_nickname->setFont(qxPixelFont(32, true));
    m_beans = new QLabel(QStringLiteral("总可用AI豆：%1      已用AI豆：%2").arg(alltoken).arg(usagetoken), header);
    m_beans->setObjectName(QStringLiteral("beanLine"));
    m_beans->setFont(qxPixelFont(16));
    names->addStretch(1);
    names->addWidget(m_nickname);
    names->addWidget(m_beans);
    names->addStretch(1);
    headerRow->addLayout(names, 1);
    layout->addWidget(header);
    m_headerRule = new QWidget(this);
    m_headerRule->setFixedHeight(1);
    // With this set, the one-pixel widget paints itself in its palette's Window colour, which
    // restyle() supplies.
    m_headerRule->setAutoFillBackground(true);
    layout->addWidget(m_headerRule);

    // Capturing by reference is fine here because the lambda is called only within the
    // constructor. It also collects the labels in m_captions, through which restyle() reaches
    // them.
    auto caption = [&](const QString &text) {
        auto *label = new QLabel(text, this);
        label->setFont(qxPixelFont(16, true));
        label->setFixedHeight(34);
        m_captions << label;
        layout->addWidget(label);
    };
    caption(QStringLiteral("设备列表"));
    const Json deviceColumns = Json::array({column(zhEn("设备名称", "Device Name"), "description"),
                                            column(zhEn("设备ID", "Device ID"), "device_id"),
                                            column(zhEn("设备类型", "Device Type"), "device_type"),
                                            column(zhEn("绑定时间", "Binding Time"), "created_time")});
    // The page number and state manager are ignored since all rows come at once, and the action
    // callback is empty because the table is given no action names.
    m_devices = new Tovik_table_display(
        deviceColumns, {}, [this](qint64, TableStateManager *) { return getDeviceData(); },
        [](const QString &, const Json &) {}, 1, 1, 0, this);
    m_devices->setObjectName(QStringLiteral("userDevices"));
    layout->addWidget(m_devices);
    caption(QStringLiteral("订单列表"));
    const Json orderColumns = Json::array({column(zhEn("订单编号", "Order Number"), "order_number"),
                                           column(zhEn("商品名称", "Product Name"), "product_name"),
                                           column(zhEn("价格", "Price"), "order_amount"),
                                           column(zhEn("购买时间", "Purchase Time"), "order_time")});
    m_orders = new Tovik_table_display(
        orderColumns, {}, [this](qint64, TableStateManager *) { return getOrderData(); },
        [](const QString &, const Json &) {}, 1, 1, 0, this);
    m_orders->setObjectName(QStringLiteral("userOrders"));
    layout->addWidget(m_orders);
    layout->addStretch(1);
    // Needed once by hand, as the signal below tells only of later changes. It must follow the
    // creation of the labels and the rule, which it dereferences.
    restyle();
    connect(&rootStore(), &RootStore::changed, this, [this]() { restyle(); });
}

QString Tovik_BackendUserDetail::beanLine() const
{
    return m_beans->text();
}

void Tovik_BackendUserDetail::restyle()
{
    const qx_theme_color &c = qx_theme::theme();
    for (QLabel *l : QList<QLabel *>{m_nickname, m_beans} + m_captions)
        l->setStyleSheet(QStringLiteral("color: %1;").arg(c.textColor.name()));
    QPalette pal = m_headerRule->palette();
    pal.setColor(QPalette::Window, c.borderColor);
    m_headerRule->setPalette(pal);
}

void Tovik_BackendUserDetail::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const int h = height();
    // The header (130), the rule (1) and two captions (34 each) take 199 pixels. At a height of
    // 800 the tables get 290 and 300, 789 in all, and the stretch takes the other 11. The floor of
    // 80 keeps a table usable in a low window: the device table reaches it at a height of 380, the
    // order table at 360.
    m_devices->setFixedHeight(std::max(80, (h - 220) / 2));
    m_orders->setFixedHeight(std::max(80, (h - 200) / 2));
}

QCoro::Task<Json> Tovik_BackendUserDetail::getDeviceData()
{
    QPointer<Tovik_BackendUserDetail> self(this);
    const QString user = m_username;
    const Json devices = co_await m_api->getuserdevices(user);
    // The reply is a local value, but the widget may have been destroyed during the wait, so self
    // is tested first. A reply that is no list and an empty list both end as an empty page.
    if (!self || !devices.is_array() || devices.empty())
        co_return emptyTablePage();
    Json rows = userDeviceRows(devices);
    // Counted before the move: afterwards rows no longer holds the data, and the order in which
    // arguments are evaluated is not fixed.
    const qint64 count = qint64(rows.size());
    co_return consoleTablePage(1, std::move(rows), count);
}

QCoro::Task<Json> Tovik_BackendUserDetail::getOrderData()
{
    QPointer<Tovik_BackendUserDetail> self(this);
    const QString user = m_username;
    // Unlike the device request, this one returns only success; the rows are left in
    // m_api->orders. They are read through a member, hence only after self has been checked.
    const bool ok = co_await m_api->getuserorderlist(user);
    if (!self || !ok || !m_api->orders.is_array() || m_api->orders.empty())
        co_return emptyTablePage();
    // Repeats the fields of the order table's columns in the same order, without titles; a change
    // to one list has to be made in the other too.
    const Json columns = Json::array({Json{{"field", "order_number"}}, Json{{"field", "product_name"}},
                                      Json{{"field", "order_amount"}}, Json{{"field", "order_time"}}});
    Json rows = keyedRows(columns, m_api->orders);
    const qint64 count = qint64(rows.size());
    co_return consoleTablePage(1, std::move(rows), count);
}
