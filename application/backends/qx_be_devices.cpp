/*
 * Lists devices page by page and runs the row actions on them. Each load sends the search text and
 * page number to the API, and the rows are made from its cached list with the help of m_columns. A
 * click reaches onAction as a label, and the label's position in actionNames() decides what
 * happens, so the two must change together. Disabling and returning ask for confirmation first,
 * while refreshing starts at once. The action coroutines check after each wait that the page still
 * exists.
 */
#include "backends/qx_be_devices.h"
#include "backends/qx_be_grid_panel.h"

#include "backends/qx_be_devicedetail.h"
#include "client/qx_api.h"
#include "common/qx_be_table_logic.h"
#include "common/qx_common.h"
#include "common/qx_toast.h"
#include "shell/app_localizations.h"

#include <QDebug>
#include <QPointer>

Tovik_Backend_Devices::Tovik_Backend_Devices(Tovik_API *api, QWidget *parent)
    : ConsoleGridPage(api, QStringLiteral("Tovik_Backend_Devices"), parent)
{
    // Fills m_columns, which buildPage needs below, so it has to run first.
    didChangeDependencies();
    const QString hint =
        QStringLiteral("输入") + zhEn("设备ICCID", "Device ICCID") + QStringLiteral("/") + zhEn("设备ID", "Device ID");
    buildPage(zhEn("设备管理", "Device Management"), hint, m_columns, actionNames());
}

QStringList Tovik_Backend_Devices::actionNames()
{
    return {zhEn("刷新4G卡", "Refresh 4G Card"), zhEn("禁用", "Disable"), zhEn("设备详情", "Device Details"),
            zhEn("退货处理", "Return Processing")};
}

void Tovik_Backend_Devices::didChangeDependencies()
{
    Json hidden = consoleColumn(zhEn("用户标识", "User ID"), "username");
    hidden["display"] = false; // carries the owner's user id for return processing; takes no room
    m_columns = Json::array({consoleColumn(zhEn("设备ID", "Device ID"), "device_id", 150),
                             consoleColumn(zhEn("设备ICCID", "Device ICCID"), "iccid", 180),
                             consoleColumn(zhEn("设备类型", "Device Type"), "device_type", 130),
                             consoleColumn(zhEn("所属用户", "Belonging User"), "wechat_nickname"),
                             consoleColumn(zhEn("绑定日期", "Binding Date"), "binddate"), hidden,
                             consoleColumn(zhEn("操作", "Operation"), "operator", 450)});
}

QCoro::Task<Json> Tovik_Backend_Devices::getDeviceData(qint64 page)
{
    storeSlot();
    const QString text = searchText();
    // The rows are passed as a function and the count as a pointer, so loadCached can read both
    // after the request has ended rather than before it.
    const auto rows = [this]() { return positionalRows(m_columns, m_api->deviceList); };
    return loadCached(page, m_api->getdevicelist(text, page), rows, &m_api->deviceCount);
}

void Tovik_Backend_Devices::onAction(const QString &action, const Json &row)
{
    const QString devid = tableRowText(row, "device_id");
    qInfo().noquote() << devid;
    const QStringList names = actionNames();
    // Position 0 refreshes the card, 1 disables it, 2 opens the details and 3 processes a return.
    // The card actions work on the ICCID, the other two on the device id, and a return also needs
    // the owner from the hidden username column.
    if (action == names[2]) {
        showViewDialog(new Tovik_BackendDeviceDetail(m_api, devid), QSize(900, 800), this,
                       QStringLiteral("deviceDetailDialog"));
    } else if (action == names[0]) {
        refreshSim(tableRowText(row, "iccid"));
    } else if (action == names[1]) {
        disableSim(tableRowText(row, "iccid"));
    } else if (action == names[3]) {
        returnDevice(devid, tableRowText(row, "username"));
    }
}

// The coroutine holds its own copy of the ICCID, which stays valid after onAction has returned.
QCoro::Task<> Tovik_Backend_Devices::refreshSim(QString iccid)
{
    QPointer<Tovik_Backend_Devices> self(this);
    const bool ok = co_await m_api->refreshSim(iccid);
    if (!self)
        co_return;
    ShowResultToast(ok, actionNames()[0] + QStringLiteral("成功"), actionNames()[0] + QStringLiteral("失败"), this);
}

QCoro::Task<> Tovik_Backend_Devices::disableSim(QString iccid)
{
    QPointer<Tovik_Backend_Devices> self(this);
    const QString disable = actionNames()[1];
    const QString question = QStringLiteral("是否") + zhEn("确认", "Confirm") + disable + QStringLiteral("4G卡？") +
                             disable + QStringLiteral("后可以用刷新重新启用");
    const QString title = zhEn("确认", "Confirm");
    auto asking = showMessageAsync(title, question, true, this);
    const std::optional<MessageResult> answer = co_await asking;
    // A missing answer is an empty optional, which is unequal to 1 as well, so the card is
    // disabled only after an explicit confirmation.
    if (!self || answer != 1)
        co_return;
    QCoro::Task<bool> disabling = m_api->disableSim(iccid);
    const bool ok = co_await disabling;
    if (!self)
        co_return;
    ShowResultToast(ok, disable + QStringLiteral("4G卡成功"), disable + QStringLiteral("4G卡失败"), this);
}

QCoro::Task<> Tovik_Backend_Devices::returnDevice(QString devid, QString devuser)
{
    QPointer<Tovik_Backend_Devices> self(this);
    const QString action = actionNames()[3];
    // The question warns that the device is removed from its user and that all its data is erased,
    // so no request may go out before the answer.
    const QString question = QStringLiteral("是否") + zhEn("确认", "Confirm") + action +
                             QStringLiteral("？退货后会自动删除用户的设备，并且设备相关的所有数据都会被清除");
    const QString title = zhEn("确认", "Confirm");
    auto asking = showMessageAsync(title, question, true, this);
    const std::optional<MessageResult> answer = co_await asking;
    if (!self || answer != 1)
        co_return;
    const bool ok = co_await m_api->backend_deletedevice(devid, devuser);
    if (!self)
        co_return;
    ShowResultToast(ok, action + QStringLiteral("成功"), action + QStringLiteral("失败"), this);
}
