/*
 * Lists the roles and edits them in a dialog, taking a role's permission text apart for the editor
 * and joining it again for the service. Making the panel also starts a request for the permission
 * template, separately from the loading of the rows. Adding and editing both end in editRole,
 * which checks the text, waits for the dialog, saves and then reloads the grid.
 */
#include "backends/qx_be_setup_role.h"

#include "backends/qx_be_settings_data.h"
#include "backends/qx_permission_edit.h"
#include "client/qx_api.h"
#include "common/qx_be_table_logic.h"
#include "common/qx_common.h"
#include "shell/app_localizations.h"

#include <QDebug>

namespace {

Json roleColumns()
{
    return Json::array({consoleColumn(zhEn("角色名称", "Role Name"), "role_name"),
                        consoleColumn(zhEn("权限列表", "Permission List"), "permission_list", 700),
                        consoleColumn(zhEn("操作", "Operation"), "operator")});
}

} // namespace

Tovik_Backend_Setup_role::Tovik_Backend_Setup_role(Tovik_API *api, QWidget *parent) : QX_BeGridPanel(api, parent)
{
    setObjectName(QStringLiteral("Tovik_Backend_Setup_role"));
    buildPanel(zhEn("角色管理", "Role Management"), zhEn("添加角色", "Add Role"), roleColumns(),
               {zhEn("编辑角色", "Edit Role"), zhEn("删除角色", "Delete Role")}, 0);
    init(); // not awaited
}

// Dropping the returned task does not cancel it: the coroutine goes on after the constructor has
// returned. The panel may therefore be gone when the reply comes, which the QPointer reveals.
QCoro::Task<> Tovik_Backend_Setup_role::init()
{
    QPointer<Tovik_Backend_Setup_role> self(this);
    const bool ok = co_await m_api->getpermissiontemplate();
    if (!self)
        co_return;
    qInfo().noquote() << (ok ? QStringLiteral("get permission template success")
                             : QStringLiteral("get permission template fail!"));
}

QCoro::Task<Json> Tovik_Backend_Setup_role::getRoleData(qint64 page)
{
    return loadAll(page, m_api->getuserrole(), &m_api->roles, &roleGridRow);
}

void Tovik_Backend_Setup_role::onAddPressed()
{
    // The default text takes the same path as a stored one, including the parse check at the start
    // of editRole.
    editRole(-1, QString::fromLatin1(kDefaultPermissionSpec), QString(), true);
}

void Tovik_Backend_Setup_role::onAction(const QString &action, const Json &row)
{
    // "删除角色" / "Delete Role" is offered, but the service has no operation to delete a role
    if (action == zhEn("编辑角色", "Edit Role"))
        editRole(cellInt(rowCell(row, "id")), tableRowText(row, "permission_string"), tableRowText(row, "role_name"),
                 false);
}

QCoro::Task<> Tovik_Backend_Setup_role::editRole(qint64 roleId, QString permissionSpec, QString roleName, bool isNew)
{
    QPointer<Tovik_Backend_Setup_role> self(this);
    // For example, {"permission":"1,2","detail":[5]} passes, while a bare "1,2" is no JSON object
    // and ends here, before an editor is made.
    if (!parsePermissionSpec(permissionSpec)) {
        // a permission text the editor cannot read would be lost by saving: the editor stays closed
        qWarning().noquote() << QStringLiteral("role permissions cannot be read: ") + permissionSpec;
        ShowMessage(zhEn("信息", "Information"),
                    zhEn("该角色的权限数据无法读取", "The permissions of this role cannot be read"), false, {}, this);
        co_return;
    }
    auto *editor = new QX_Permission_Edit(m_api, permissionSpec, roleName, isNew);
    const QString title = zhEn("角色管理", "Role Management");
    QCoro::Task<std::optional<Json>> asked =
        runEditorDialog(QStringLiteral("permissionEditDialog"), title, editor, this);
    const std::optional<Json> result = co_await asked;
    if (!self || !result)
        co_return;
    // Entries that are not integers are skipped and the order is kept: [3, "x", 7] becomes 3, 7.
    QList<qint64> detail;
    for (const Json &id : rowCell(*result, "detail"))
        if (id.is_number_integer())
            detail << id.get<qint64>();
    // The groups come from the editor as one text and the interfaces as a list. With "1,2" and 3,
    // 7 the stored text is {"permission":"1,2","detail":[3, 7]}, which parsePermissionSpec() can
    // read at the next edit.
    const QString text = permissionSpecText(tableRowText(*result, "permission_list"), detail);
    const QString name = tableRowText(*result, "title");
    const QString names = tableRowText(*result, "textlist");
    QCoro::Task<bool> saving = m_api->updateUserRole(roleId, name, text, names);
    const bool ok = co_await saving;
    if (!self)
        co_return;
    if (ok)
        reload(); // not awaited
}
