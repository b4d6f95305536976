/*
 * Shows a searchable, paged grid of users and turns a row's action into a recharge dialog, a
 * details dialog or a direct service call. A recharge runs as two coroutines: runGivePage waits
 * for the orders page and closes the dialog with its choice, while recharge waits for the dialog
 * and passes the choice to giveChoice. That books the beans with the service and refills the grid
 * so the new totals appear.
 */
#include "backends/qx_be_users.h"
#include "backends/qx_be_grid_panel.h"

#include "app/qx_orders.h"
#include "backends/qx_be_user_detail.h"
#include "client/qx_api.h"
#include "client/qx_json.h"
#include "common/qx_be_table_logic.h"
#include "common/qx_common.h"
#include "common/qx_overlay.h"
#include "shell/app_localizations.h"
#include "shell/navigator.h"

#include <QDebug>
#include <QPointer>

namespace {

// Takes a number or a decimal text and falls back to 0 for anything else: "120" gives 120, while
// "12a", "12.5", a missing field and a null give 0.
qint64 number(const Json &row, const char *field)
{
    if (!row.is_object() || !row.contains(field))
        return 0;
    const Json &v = row[field];
    if (v.is_number())
        return jIntegerOf(v).value_or(0);
    return v.is_string() ? QString::fromStdString(v.get<std::string>()).toLongLong() : 0;
}

// Pushes the orders page onto the dialog's own page stack; the choice it closes with closes the dialog.
QCoro::Task<> runGivePage(Navigator *stack, QWidget *orders, QPointer<QX_OverlayDialog> dialog)
{
    auto pushing = stack->push(orders);
    // The dialog can be gone by the time the page yields its choice, hence the QPointer. An
    // invalid choice leaves the dialog as it is.
    const QVariant choice = co_await pushing;
    if (dialog && choice.isValid())
        dialog->closeWithResult(choice);
}

} // namespace

Tovik_Backend_Users::Tovik_Backend_Users(Tovik_API *api, QWidget *parent)
    : ConsoleGridPage(api, QStringLiteral("Tovik_Backend_Users"), parent)
{
    // Kept as a member because getUserData needs the same columns again to turn the service's
    // positional rows into grid rows.
    m_columns = Json::array({consoleColumn(zhEn("用户标识", "User ID"), "username"),
                             consoleColumn(zhEn("用户昵称", "User Nickname"), "wechat_nickname"),
                             consoleColumn(zhEn("总可用AI豆", "Total Available AI Beans"), "alltoken"),
                             consoleColumn(zhEn("已用AI豆", "Used AI Beans"), "usagetoken"),
                             consoleColumn(zhEn("绑定设备数量", "Number of Bound Devices"), "device_count", 80),
                             consoleColumn(zhEn("操作", "Operation"), "operator", 400)});
    const QString hint = QStringLiteral("输入") + zhEn("用户昵称", "User Nickname") + QStringLiteral("/设备ID");
    buildPage(zhEn("用户管理", "User Management"), hint, m_columns, actionNames());
}

Tovik_Backend_Users::~Tovik_Backend_Users()
{
    clearSlot();
}

// The order is binding: onAction tells the actions apart by their position in this list, so a new
// name belongs at the end or the indexes there must change with it.
QStringList Tovik_Backend_Users::actionNames()
{
    return {zhEn("AI豆充值", "AI Bean Recharge"), zhEn("用户详情", "User Details"),
            zhEn("启用开发者", "Enable Developer")};
}

QCoro::Task<Json> Tovik_Backend_Users::getUserData(qint64 page)
{
    storeSlot();
    const QString text = searchText();
    // A lambda, so that userList is read when the rows are wanted and not while the request is
    // only being started; the count is passed by address for the same reason.
    const auto rows = [this]() { return positionalRows(m_columns, m_api->userList); };
    return loadCached(page, m_api->getuserlist(text, page), rows, &m_api->userCount);
}

void Tovik_Backend_Users::onAction(const QString &action, const Json &row)
{
    const QStringList names = actionNames();
    const QString user = tableRowText(row, "username");
    if (action == names[0]) {
        recharge(user);
    } else if (action == names[1]) {
        auto *detail = new Tovik_BackendUserDetail(m_api, user, tableRowText(row, "wechat_nickname"),
                                                   number(row, "alltoken"), number(row, "usagetoken"));
        showViewDialog(detail, QSize(900, 800), this, QStringLiteral("userDetailDialog"));
    } else if (action == names[2]) {
        m_api->enabledeveloper(user); // not awaited; the reply is not used
    }
}

QCoro::Task<> Tovik_Backend_Users::recharge(QString user)
{
    QPointer<Tovik_Backend_Users> self(this);
    // the orders page in give mode closes by leaving its page stack: a stack of the dialog's own
    auto *root = new QWidget;
    root->setProperty("localNavigator", true);
    auto *stack = new Navigator(root);
    stack->setObjectName(QStringLiteral("giveStack"));
    QX_OverlayDialog *dialog = showViewDialog(stack, QSize(600, 900), this, QStringLiteral("rechargeDialog"));
    // Runs beside this coroutine: it waits for the page while the lines below wait for the dialog,
    // and the choice passes between them through closeWithResult().
    runGivePage(stack, new QX_ChatOrders(m_api, true, user), QPointer<QX_OverlayDialog>(dialog));
    auto waiting = dialog->result();
    const QVariant choice = co_await waiting;
    if (!self)
        co_return;
    co_await giveChoice(user, choice);
}

QCoro::Task<> Tovik_Backend_Users::giveChoice(QString user, QVariant choice)
{
    QPointer<Tovik_Backend_Users> self(this);
    const QVariantMap map = choice.toMap();
    // Only a map with a true "confirm" goes on. A dialog closed without a choice gives an invalid
    // variant, and a map lacking the key reads as false, so neither books anything.
    if (!choice.isValid() || !map.value(QStringLiteral("confirm")).toBool())
        co_return;
    const qint64 productid = map.value(QStringLiteral("productid")).toLongLong();
    const QString devid = map.value(QStringLiteral("devid")).toString();
    const bool ok = co_await m_api->addusertokens(user, productid, devid);
    if (!self)
        co_return;
    if (!ok) {
        ShowFailureToast(zhEn("充值AI豆失败", "Failed to recharge AI beans"), this);
        co_return;
    }
    // m_page is read only after the reply, so the refill uses its value at that moment, not the
    // one from when the dialog was opened.
    co_await refill(m_page);
}
