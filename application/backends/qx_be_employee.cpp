/*
 * Manages employee accounts in a grid with an add button and three actions per row. The selected
 * dealer id decides whether these are offered: followDealer() applies it to the button and the
 * actions, once when the page is built and again on each load. Adding and editing share one dialog
 * and end in saved(), which turns the result into a toast and, on success, a refill. The page can
 * disappear during a dialog or request, so the coroutines test a QPointer before using it again.
 */
#include "backends/qx_be_employee.h"
#include "backends/qx_be_dialog_parts.h"
#include "backends/qx_be_grid_panel.h"

#include "backends/qx_be_employee_edit.h"
#include "client/qx_api.h"
#include "common/qx_be_table_logic.h"
#include "common/qx_common.h"
#include "common/qx_form_parts.h"
#include "common/qx_load_failure.h"
#include "common/qx_toast.h"
#include "shell/app_localizations.h"

#include <QDebug>
#include <QPointer>
#include <QPushButton>

namespace {

QString changePasswordText()
{
    return zhEn("修改密码", "Change Password");
}
QString editText()
{
    return zhEn("编辑账户", "Edit Account");
}
QString deleteText()
{
    return zhEn("删除账户", "Delete Account");
}

} // namespace

Tovik_Backend_Employee::Tovik_Backend_Employee(Tovik_API *api, QWidget *parent)
    : ConsoleGridPage(api, QStringLiteral("Tovik_Backend_Employee"), parent)
{
    const Json columns = Json::array({consoleColumn(zhEn("账户登录名称", "Account Login Name"), "login_name"),
                                      consoleColumn(zhEn("账户描述", "Account Description"), "description"),
                                      consoleColumn(zhEn("账户角色", "Account Role"), "user_group"),
                                      consoleColumn(zhEn("操作", "Operation"), "operator", 400)});
    buildPage(zhEn("员工账户设置", "Employee Account Settings"), QString(), columns, actionNames());
    // grey while no dealer is chosen (disabled), as the other pages' add buttons
    m_add = makeDealerTextButton(zhEn("添加员工账户", "Add Employee Account"), 16, this);
    m_add->setObjectName(QStringLiteral("addEmployee"));
    header()->addAction(m_add);
    connect(m_add, &QPushButton::clicked, this, [this]() { addEmployee(); });
    // followDealer() uses m_add, so it can run only after the button exists.
    followDealer();
    init(); // not awaited
}

QCoro::Task<> Tovik_Backend_Employee::init()
{
    QPointer<Tovik_Backend_Employee> self(this);
    // The two requests run one after the other, and a failed one is only logged: the roles are
    // fetched even without the template, and rolesLoaded() goes out either way. It tells listeners
    // that loading has ended, not that it worked.
    const bool templ = co_await m_api->getpermissiontemplate();
    if (!self)
        co_return;
    qInfo().noquote() << (templ ? "get permission template success" : "get permission template fail!");
    const bool roles = co_await m_api->getuserrole();
    if (!self)
        co_return;
    qInfo().noquote() << (roles ? "get user role success" : "get user role fail!");
    emit rolesLoaded();
}

QStringList Tovik_Backend_Employee::actionNames() const
{
    // An id of -1 means that no dealer is selected, and the rows then get no actions.
    if (m_api->selectedOdmId == -1)
        return {};
    return {changePasswordText(), editText(), deleteText()};
}

void Tovik_Backend_Employee::followDealer()
{
    m_add->setEnabled(m_api->selectedOdmId != -1);
    setActions(actionNames());
}

QCoro::Task<Json> Tovik_Backend_Employee::getEmployeeData(qint64 page)
{
    QPointer<Tovik_Backend_Employee> self(this);
    storeSlot();
    followDealer(); // a dealer change reloads through here: the button and the actions follow the choice
    // Remembers which load this is, so a reply that comes after a newer load has begun can be
    // recognised.
    const quint64 load = loadNumber();
    const Loaded outcome = co_await m_api->getEmployeeList();
    if (!self)
        co_return emptyTablePage();
    // Tested before the failure, so a late error of an old load cannot replace the state of a
    // newer one. The result is a null Json and not emptyTablePage(), which stands for a load that
    // did end without rows.
    if (overtaken(load))
        co_return Json();
    if (!outcome) {
        setLoadFailure(QX_LoadFailure::reasonOf(outcome.failure));
        co_return emptyTablePage();
    }
    Json rows = employeeRows(m_api->employeeList);
    // Counted before the rows are moved away in the next call.
    const qint64 count = qint64(rows.size());
    co_return loaded(page, std::move(rows), count);
}

QCoro::Task<> Tovik_Backend_Employee::addEmployee()
{
    QPointer<Tovik_Backend_Employee> self(this);
    Json record =
        Json{{"id", -1},         {"login_name", ""},     {"description", ""}, {"password", ""}, {"confirmpassword", ""},
             {"user_group", ""}, {"user_permission", ""}};
    auto editing = editEmployee(m_api, record, true, this);
    const std::optional<int> result = co_await editing;
    if (!self)
        co_return;
    co_await saved(result);
}

// A result of 1 means saved and 0 means failed. An empty optional equals neither, so it passes
// without a toast or a refill.
QCoro::Task<> Tovik_Backend_Employee::saved(std::optional<int> result)
{
    if (result == 1) {
        ShowToast(zhEn("保存员工账户成功", "Employee account saved successfully"), this);
        // Comes after the toast because the page may be gone by the time the refill returns;
        // nothing here touches it afterwards.
        co_await refill(1);
    } else if (result == 0) {
        ShowFailureToast(zhEn("保存员工账户失败", "Failed to save employee account"), this);
    }
}

void Tovik_Backend_Employee::onAction(const QString &action, const Json &row)
{
    if (action == changePasswordText())
        changePassword(row);
    else if (action == editText())
        editAccount(row);
    else if (action == deleteText())
        deleteAccount(row);
}

// The row is copied into the coroutine, since the reference onAction received need not outlive the
// dialog.
QCoro::Task<> Tovik_Backend_Employee::editAccount(Json row)
{
    QPointer<Tovik_Backend_Employee> self(this);
    if (cellIsOne(row.value("issystemuser", Json()))) {
        ShowMessage(zhEn("信息", "Information"),
                    zhEn("系统内置用户不能修改", "System built-in users cannot be modified"), false, nullptr, this);
        co_return;
    }
    Json record = Json::object();
    // contains() comes first because operator[] on a non-const Json object would insert a missing
    // key. An integer id such as 7 is kept; a missing id, or 7 given as text, becomes -1.
    record["id"] = row.contains("id") && row["id"].is_number_integer() ? row["id"] : Json(-1);
    for (const char *key : {"login_name", "description", "user_group", "user_permission"})
        record[key] = tableRowText(row, key).toStdString();
    auto editing = editEmployee(m_api, record, false, this);
    const std::optional<int> result = co_await editing;
    if (!self)
        co_return;
    co_await saved(result);
}

QCoro::Task<> Tovik_Backend_Employee::deleteAccount(Json row)
{
    QPointer<Tovik_Backend_Employee> self(this);
    if (cellIsOne(row.value("issystemuser", Json()))) {
        ShowMessage(zhEn("信息", "Information"),
                    zhEn("系统内置用户不能删除", "System built-in users cannot be deleted"), false, nullptr, this);
        co_return;
    }
    const QString title = zhEn("确认", "Confirm");
    const QString question = zhEn("是否删除员工账户-", "Delete employee account-") + tableRowText(row, "login_name");
    auto asking = showMessageAsync(title, question, true, this);
    const std::optional<MessageResult> answer = co_await asking;
    // A refusal and an empty answer both end here, before the request.
    if (!self || answer != 1)
        co_return;
    const qint64 id = row.contains("id") && row["id"].is_number_integer() ? row["id"].get<qint64>() : -1;
    const bool ok = co_await m_api->deleteEmployee(id);
    if (!self)
        co_return;
    if (!ok) {
        ShowFailureToast(zhEn("删除员工账户失败", "Failed to delete employee account"), this);
        co_return;
    }
    ShowToast(zhEn("删除员工账户成功", "Employee account deleted successfully"), this);
    co_await refill(1);
}

namespace {

// A free function, so it can run even when the page has closed: the request needs only the API
// object, and the page is used just for the toast. The parameters are copies because they must
// last across the wait.
QCoro::Task<> sendPassword(QPointer<Tovik_Backend_Employee> page, Tovik_API *api, QString password, QString login)
{
    const bool ok = co_await api->changeEmployeePassword(password, login);
    if (!page)
        co_return;
    ShowResultToast(ok, zhEn("修改密码成功", "Password changed successfully"),
                    zhEn("修改密码失败", "Failed to change password"), page);
}

} // namespace

void Tovik_Backend_Employee::changePassword(const Json &row)
{
    QPointer<Tovik_Backend_Employee> self(this);
    const QString login = tableRowText(row, "login_name"); // the account is named by its login name
    // Captured on its own, as m_api cannot be read through a page that no longer exists. The API
    // object itself has to outlive the dialog.
    Tovik_API *api = m_api;
    ChangePassword([self, api, login](QString password) { sendPassword(self, api, password, login); }, this);
}
