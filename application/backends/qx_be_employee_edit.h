#pragma once
// The dialogs of the employee accounts: the account editor (add, or edit description and role) and the password
// change ChangePassword.
#include <QCoroTask>
#include <QString>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>

class Tovik_API;
class QWidget;

// The account record the editor works on: id (-1 for a new account), login_name, description, password,
// confirmpassword, user_group (role name), user_permission (the role's permission text).
using EmployeeRecord = nlohmann::ordered_json;

// Shows the editor "编辑账户信息" / "Edit Account Information" (modal; a tap outside closes it). Confirm checks the
// name when adding, validates, and saves with Tovik_API::updateEmployee; editing sends the keep-password setting in
// place of a password. Completes with 1 (saved), 0 (the service refused or the request failed), -1 (cancelled), or
// nothing when closed by a tap outside.
QCoro::Task<std::optional<int>> editEmployee(Tovik_API *api, EmployeeRecord record, bool adding, QWidget *context);

// Shows "修改密码" / "Change Password" (modal; a tap outside does not close it) with the new password and its
// confirmation. "Change" validates (not empty, not the default password, both equal), closes, then calls onChange
// with the new password; "Cancel" only closes.
void ChangePassword(std::function<void(QString)> onChange, QWidget *context);
