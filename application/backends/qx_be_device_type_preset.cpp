/*
 * Shows and edits the pairs of device type and benefit package kept for the dealer. Grid loads and
 * the duplicate check share m_api->devicePresets, so the check knows only the pairs held there.
 * Adding and editing both run through editPreset, which asks in a dialog, checks the answer
 * locally and only then sends a request. After a successful change or deletion the grid is
 * reloaded rather than patched. The coroutines run on after their callers return, so they hold a
 * QPointer to the panel and test it after each wait.
 */
#include "backends/qx_be_device_type_preset.h"

#include "backends/qx_be_device_type_preset_edit.h"
#include "backends/qx_be_settings_data.h"
#include "client/qx_api.h"
#include "client/qx_redact.h"
#include "common/qx_be_table_logic.h"
#include "common/qx_common.h"
#include "shell/app_localizations.h"

#include <QDebug>

namespace {

Json presetColumns()
{
    return Json::array({consoleColumn(zhEn("设备名称", "Device Name"), "device_type"),
                        consoleColumn(zhEn("预置商品名称", "Preset Product Name"), "product_name", 700),
                        consoleColumn(zhEn("操作", "Operation"), "operator")});
}

} // namespace

Tovik_Backend_Device_Type_Preset::Tovik_Backend_Device_Type_Preset(Tovik_API *api, QWidget *parent)
    : QX_BeGridPanel(api, parent)
{
    setObjectName(QStringLiteral("Tovik_Backend_Device_Type_Preset"));
    setDealerScoped(true);
    buildPanel(zhEn("设备预设服务管理", "Device Preset Service Management"),
               zhEn("添加设备预设服务", "Add Device Preset Service"), presetColumns(),
               {zhEn("编辑", "Edit"), zhEn("删除", "Delete")}, 16);
    init(); // not awaited
}

QCoro::Task<> Tovik_Backend_Device_Type_Preset::init()
{
    // The panel can be closed while the request runs. The guard has to be tested before m_api is
    // read again, because m_api is a member of the panel.
    QPointer<Tovik_Backend_Device_Type_Preset> self(this);
    const bool ok = co_await m_api->getDeviceType();
    if (!self)
        co_return;
    if (ok) {
        qInfo().noquote() << consoleJson(m_api->deviceTypes);
        qInfo().noquote() << QStringLiteral("get device type success");
    } else {
        qInfo().noquote() << QStringLiteral("get device type fail!");
    }
}

QCoro::Task<Json> Tovik_Backend_Device_Type_Preset::getDevicePreset(qint64 page)
{
    // The cache is passed by address, so loadAll can read it after the request has ended rather
    // than before.
    return loadAll(page, m_api->getDevicePreset(), &m_api->devicePresets, &devicePresetGridRow);
}

bool Tovik_Backend_Device_Type_Preset::checkPresetExists(qint64 deviceTypeId, qint64 packageId) const
{
    return presetPairExists(m_api->devicePresets, deviceTypeId, packageId);
}

void Tovik_Backend_Device_Type_Preset::onODMChange()
{
    reload(); // not awaited
}

void Tovik_Backend_Device_Type_Preset::onAddPressed()
{
    editPreset(-1, {}, {}, -1, -1);
}

void Tovik_Backend_Device_Type_Preset::onAction(const QString &action, const Json &row)
{
    // Actions arrive as button labels, so these texts must stay equal to the ones given to
    // buildPanel.
    if (action == zhEn("编辑", "Edit")) {
        editPreset(cellInt(rowCell(row, "id")), tableRowText(row, "product_name"), tableRowText(row, "device_type"),
                   cellInt(rowCell(row, "device_type_id")), cellInt(rowCell(row, "benefits_package_id")));
    } else if (action == zhEn("删除", "Delete")) {
        deletePreset(cellInt(rowCell(row, "id")));
    }
}

// The strings are taken by value because the coroutine outlives the call: the row they came from
// may be gone while the dialog is open.
QCoro::Task<> Tovik_Backend_Device_Type_Preset::editPreset(qint64 id, QString productName, QString deviceType,
                                                           qint64 typeId, qint64 packageId)
{
    QPointer<Tovik_Backend_Device_Type_Preset> self(this);
    auto *editor = new QX_Backend_Device_Type_Preset_Edit(m_api, productName, deviceType);
    const QString title = zhEn("设备预设服务编辑", "Device Preset Service Editing");
    QCoro::Task<std::optional<Json>> asked = runEditorDialog(QStringLiteral("presetEditDialog"), title, editor, this);
    const std::optional<Json> result = co_await asked;
    if (!self || !result)
        co_return;
    const qint64 newType = cellInt(rowCell(*result, "device_type_id"));
    const qint64 newPackage = cellInt(rowCell(*result, "product_id"));
    const bool adding = id == -1;
    // This test has to come before the duplicate check, since an edited row's own pair is in the
    // loaded list. With type 3 and package 5 confirmed unchanged, the check below would find 3/5
    // and report a duplicate; here the edit just ends. A change to 3/6 goes on to the check.
    if (!adding && newType == typeId && newPackage == packageId)
        co_return; // unchanged
    if (checkPresetExists(newType, newPackage)) {
        ShowMessage(zhEn("信息", "Information"), zhEn("预置服务包已经存在", "Preset service for device aready exists"),
                    false, {}, this);
        co_return;
    }
    // The same call serves both cases, with id -1 for a new preset.
    const bool ok = co_await m_api->updateDevicePreset(id, newType, newPackage);
    if (!self)
        co_return;
    if (ok)
        reload(); // not awaited
    else if (adding)
        ShowFailureToast(zhEn("添加设备预设服务失败", "Failed to add device preset service"), this);
    else
        ShowFailureToast(zhEn("更新设备预设服务失败", "Failed to update device preset service"), this);
}

QCoro::Task<> Tovik_Backend_Device_Type_Preset::deletePreset(qint64 id)
{
    QPointer<Tovik_Backend_Device_Type_Preset> self(this);
    const QString question = QStringLiteral("是否确认") + zhEn("删除", "Delete") + QStringLiteral("设备预设服务？");
    const QString title = zhEn("信息", "Information");
    QCoro::Task<std::optional<MessageResult>> asked = showMessageAsync(title, question, true, this);
    const std::optional<MessageResult> answer = co_await asked;
    // An empty optional also compares unequal to 1, so a dialog that ends without an answer
    // deletes nothing.
    if (!self || answer != 1)
        co_return;
    const bool ok = co_await m_api->deleteDevicePreset(id);
    if (!self)
        co_return;
    if (ok)
        reload(); // not awaited
    else
        ShowFailureToast(zhEn("删除", "Delete") + QStringLiteral("设备预设服务失败"), this);
}
