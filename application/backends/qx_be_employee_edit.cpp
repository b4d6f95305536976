/*
 * Builds the two employee account dialogs on the shared form overlay. The account editor is a
 * coroutine: it works out the starting role, builds the fields, opens the dialog and waits for its
 * result. Its Confirm button starts a second coroutine that validates and saves, then closes the
 * dialog, which lets the first one finish. The chosen role and the saving flag sit in one shared
 * EditorState. The password change makes no service call: it validates, closes and hands the new
 * password to a callback.
 */
#include "backends/qx_be_employee_edit.h"

#include "backends/qx_be_console_rows.h"
#include "client/build_settings.h"
#include "client/qx_api.h"
#include "common/qx_form_parts.h"
#include "common/qx_overlay.h"
#include "shell/app_localizations.h"
#include "state/root_state.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

using Json = nlohmann::ordered_json;

// The password value with which an account is saved without changing its stored password (a build setting).
QString keepPassword()
{
    return BuildSettings::value("EMPLOYEE_KEEP_PASSWORD");
}

// The password new accounts start with; a password change may not set it again (a build setting).
QString defaultPassword()
{
    return BuildSettings::value("EMPLOYEE_DEFAULT_PASSWORD");
}

// Reads one field of a record as text, whatever its JSON type: the number 12 gives "12", while
// null, a missing key or a record that is not an object gives an empty string.
QString textOf(const Json &record, const char *key)
{
    // operator[] on a const JSON object must not be given a missing key, so contains() is asked
    // first.
    if (!record.is_object() || !record.contains(key))
        return QString();
    const Json &v = record[key];
    if (v.is_string())
        return QString::fromStdString(v.get<std::string>());
    return v.is_null() ? QString() : QString::fromStdString(v.dump());
}

// A labelled field of a form dialog with the message line under it (empty and hidden until the form is validated).
struct FormField
{
    // Both widgets are made inside the dialog's panel, so a copy of this struct is usable only
    // while the dialog lives. A default-made one holds null pointers.
    QLineEdit *edit = nullptr;
    QLabel *error = nullptr;
    // Const because only the label behind the pointer changes, which lets lambdas call it on their
    // captured copies. An empty text clears and hides the message.
    void setError(const QString &text) const
    {
        error->setText(text);
        error->setVisible(!text.isEmpty());
    }
};

FormField addField(QX_OverlayDialog *dialog, const QString &label, const QString &name, const QString &text,
                   bool hidden)
{
    const qx_theme_color &c = qx_theme::theme();
    auto *caption = new QLabel(label, dialog->panel());
    caption->setStyleSheet(QStringLiteral("color: %1; font-size: 13px;").arg(c.textColor.name()));
    auto *edit = new QLineEdit(text, dialog->panel());
    edit->setObjectName(name);
    edit->setMinimumWidth(360);
    edit->setStyleSheet(
        QStringLiteral("QLineEdit { background: %1; color: %2; border: 1px solid %3; border-radius: 4px; "
                       "padding: 5px; font-size: 14px; }")
            .arg(c.backgroundColor.name(), c.textColor.name(), c.borderColor.name()));
    if (hidden)
        edit->setEchoMode(QLineEdit::Password);
    auto *error = new QLabel(dialog->panel());
    error->setObjectName(QStringLiteral("fieldError"));
    // The message labels share one object name; this property tells which field a label belongs
    // to.
    error->setProperty("field", name);
    error->setStyleSheet(QStringLiteral("color: #E53935; font-size: 12px;"));
    error->hide();
    dialog->panelLayout()->addWidget(caption);
    dialog->panelLayout()->addWidget(edit);
    dialog->panelLayout()->addWidget(error);
    return {edit, error};
}

// The role rows as (id, name, permission text); rows that are not lists are skipped.
struct Role
{
    qint64 id = 0;
    QString name;
    QString permission;
};

// Keeps the order of the list. A row needs at least three entries and an integer id, which also
// makes row[0] to row[2] valid to read.
QList<Role> rolesOf(const Json &roles)
{
    QList<Role> out;
    if (!roles.is_array())
        return out;
    for (const Json &row : roles) {
        if (!row.is_array() || row.size() < 3 || !row[0].is_number_integer())
            continue;
        // A name that is not text becomes empty, while a permission that is not text is kept as
        // its JSON: the list [1,2] becomes "[1,2]".
        out.push_back({row[0].get<qint64>(),
                       row[1].is_string() ? QString::fromStdString(row[1].get<std::string>()) : QString(),
                       row[2].is_string() ? QString::fromStdString(row[2].get<std::string>())
                                          : QString::fromStdString(row[2].dump())});
    }
    return out;
}

// The editor's state while it is open.
struct EditorState
{
    // Selects the entry shown in the role box; 0 means that no role matched. The save sends the
    // two texts below, not this id.
    qint64 chosenRole = 0;
    QString userGroup;
    QString userPermission;
    bool nameTaken = false;
    bool saving = false;
};

// Confirm: the name check when adding, the validation, then the save; the dialog closes with 1 or 0.
QCoro::Task<> confirmEdit(Tovik_API *api, QPointer<QX_OverlayDialog> dialog, std::shared_ptr<EditorState> state,
                          qint64 id, bool adding, FormField login, FormField desc, FormField password,
                          FormField confirm, QString loginLabel, QString descLabel, bool haveRoles)
{
    // The dialog may be gone, or an earlier click may still be checking or saving; either way this
    // click does nothing.
    if (!dialog || state->saving)
        co_return;
    // Set before the first co_await, because a second click can arrive while the name check is
    // waiting.
    state->saving = true;
    const QString name = login.edit->text();
    if (adding) {
        const bool taken = co_await api->checkEmployeeExist(name);
        // The input fields go with the dialog, so the pointer is tested after each wait before any
        // of them is touched.
        if (!dialog)
            co_return;
        state->nameTaken = taken;
    }
    // validation: every field's message at once
    bool valid = true;
    // Runs for passing fields too, with an empty message, so that errors of an earlier attempt
    // disappear. Once one field has failed, valid stays false whatever the later ones give.
    auto check = [&valid](const FormField &f, const QString &message) {
        f.setError(message);
        valid = valid && message.isEmpty();
    };
    const QString passwordWord = zhEn("密码", "Password");
    // An empty name is reported ahead of a taken one. When editing, nameTaken keeps its starting
    // value false.
    check(login, name.isEmpty()     ? QStringLiteral("请输入") + loginLabel
                 : state->nameTaken ? zhEn("用户名称已经存在", "Username already exists")
                                    : QString());
    check(desc,
          desc.edit->text().isEmpty() ? QStringLiteral("请输入") + descLabel + QStringLiteral("名称") : QString());
    if (adding) {
        const QString pw = password.edit->text();
        // The mismatch is shown under the first password field. With "ab" and an empty
        // confirmation both fields get a message: the mismatch here and the missing entry below.
        check(password, pw.isEmpty() ? QStringLiteral("请输入") + passwordWord
                        : pw != confirm.edit->text()
                            ? QStringLiteral("两次输入") + passwordWord + QStringLiteral("不一致，请重新输入")
                            : QString());
        check(confirm, confirm.edit->text().isEmpty()
                           ? QStringLiteral("请输入") + zhEn("确认", "Confirm") + passwordWord
                           : QString());
    }
    if (adding && !haveRoles) {
        // a new account needs a role to be given; without any role the form cannot be saved
        if (auto *roleError = dialog->findChild<QLabel *>(QStringLiteral("roleError"))) {
            roleError->setText(zhEn("没有可选的账户角色", "No account roles available"));
            roleError->show();
        }
        valid = false;
    }
    // Clearing the flag makes Confirm work again after a correction. The other ways out leave it
    // set, as the dialog is then closed or gone.
    if (!valid) {
        state->saving = false;
        co_return;
    }
    // The password fields exist only when adding; an edit sends the setting instead and must not
    // touch their null pointers.
    const QString secret = adding ? password.edit->text() : keepPassword();
    const QString description = desc.edit->text();
    const QString group = state->userGroup;
    const QString permission = state->userPermission;
    const bool ok = co_await api->updateEmployee(id, name, description, secret, group, permission);
    if (!dialog)
        co_return;
    // Completes the wait in editEmployee. A failed save closes the dialog as well, with 0.
    dialog->closeWithResult(ok ? 1 : 0);
}

} // namespace

QCoro::Task<std::optional<int>> editEmployee(Tovik_API *api, EmployeeRecord record, bool adding, QWidget *context)
{
    // Shared ownership, since the role box's handler and a running save both use the state and
    // either may be the last to let go of it.
    auto state = std::make_shared<EditorState>();
    state->userGroup = textOf(record, "user_group");
    state->userPermission = textOf(record, "user_permission");
    const QList<Role> roles = rolesOf(api->roles);
    // A matching role sets only the id, so the account keeps the permission text from its own
    // record until the user picks an entry in the box.
    for (const Role &role : roles)
        if (role.name == state->userGroup)
            state->chosenRole = role.id; // the last match wins
    // Without a match the first role is taken over completely, so that the box and the saved texts
    // agree. With an empty role list the record's own group and permission stay as they are.
    if (state->chosenRole == 0 && !roles.isEmpty()) {
        state->chosenRole = roles.first().id;
        state->userGroup = roles.first().name;
        state->userPermission = roles.first().permission;
    }
    state->nameTaken = false;
    const qint64 id = record.is_object() && record.contains("id") && record["id"].is_number_integer()
                          ? record["id"].get<qint64>()
                          : -1;

    QX_OverlayDialog *dialog =
        makeFormDialog(QStringLiteral("editEmployee"), zhEn("编辑账户信息", "Edit Account Information"), context, true);
    const QString loginLabel = zhEn("账户登录名称", "Account Login Name");
    const QString descLabel = zhEn("账户描述", "Account Description");
    const FormField login =
        addField(dialog, loginLabel, QStringLiteral("loginName"), textOf(record, "login_name"), false);
    // The login name can be typed only for a new account; an edit still sends it along with the
    // save.
    login.edit->setReadOnly(!adding);
    // only printable ASCII: any other character typed is dropped
    QObject::connect(login.edit, &QLineEdit::textEdited, login.edit, [edit = login.edit](const QString &text) {
        const QString kept = printableAscii(text);
        if (kept == text)
            return;
        // Taken before setText(), which moves the cursor to the end. If "ab" plus one dropped
        // character stands before the cursor, it goes from 3 to 2.
        const int cursor = edit->cursorPosition() - int(text.size() - kept.size());
        edit->setText(kept);
        edit->setCursorPosition(std::max(0, cursor));
    });
    const FormField desc =
        addField(dialog, descLabel, QStringLiteral("description"), textOf(record, "description"), false);
    // These stay null when editing, so confirmEdit may use them only under its adding flag.
    FormField password;
    FormField confirm;
    if (adding) {
        password =
            addField(dialog, zhEn("密码", "Password"), QStringLiteral("password"), textOf(record, "password"), true);
        confirm = addField(dialog, zhEn("确认", "Confirm") + zhEn("密码", "Password"),
                           QStringLiteral("confirmPassword"), textOf(record, "confirmpassword"), true);
    }
    auto *roleBox = new QComboBox(dialog->panel());
    roleBox->setObjectName(QStringLiteral("roleBox"));
    for (const Role &role : roles)
        roleBox->addItem(role.name, role.id);
    // findData() gives -1 when the id is not in the box; max() then falls back to the first entry.
    roleBox->setCurrentIndex(std::max(0, roleBox->findData(state->chosenRole)));
    roleBox->setEnabled(!roles.isEmpty());
    // activated is sent only for a choice made by the user, so setting the index in code leaves
    // the group and permission untouched.
    QObject::connect(roleBox, &QComboBox::activated, roleBox, [state, roles, roleBox](int index) {
        const qint64 chosen = roleBox->itemData(index).toLongLong();
        state->chosenRole = chosen;
        for (const Role &role : roles)
            if (role.id == chosen) {
                state->userGroup = role.name;
                state->userPermission = role.permission;
            }
    });
    dialog->panelLayout()->addSpacing(8);
    dialog->panelLayout()->addWidget(roleBox);
    auto *roleError = new QLabel(dialog->panel());
    roleError->setObjectName(QStringLiteral("roleError"));
    roleError->setStyleSheet(QStringLiteral("color: #E53935; font-size: 12px;"));
    roleError->hide();
    dialog->panelLayout()->addWidget(roleError);

    QHBoxLayout *buttons = addFormButtonRow(dialog);
    QPushButton *cancel = addFormButton(dialog, buttons, zhEn("取消", "Cancel"));
    cancel->setObjectName(QStringLiteral("cancelButton"));
    QPushButton *ok = addFormButton(dialog, buttons, zhEn("确认", "Confirm"));
    ok->setObjectName(QStringLiteral("confirmButton"));
    QPointer<QX_OverlayDialog> guard(dialog);
    // -1 keeps Cancel apart from a failed save (0) and from a tap outside, which gives no value.
    QObject::connect(cancel, &QPushButton::clicked, dialog, [dialog]() { dialog->closeWithResult(-1); });
    const bool haveRoles = !roles.isEmpty();
    QObject::connect(
        ok, &QPushButton::clicked, dialog,
        [api, guard, state, id, adding, login, desc, password, confirm, loginLabel, descLabel, haveRoles]() {
            // A QCoro task starts at once and runs on without its handle being kept. The arguments
            // are copied into the coroutine, so it does not need this lambda's captures after a
            // wait.
            confirmEdit(api, guard, state, id, adding, login, desc, password, confirm, loginLabel, descLabel,
                        haveRoles);
        });
    dialog->open();
    const QVariant result = co_await dialog->result();
    // No valid value means the dialog was closed without a button; the caller sees nullopt rather
    // than a number.
    if (!result.isValid())
        co_return std::nullopt;
    co_return result.toInt();
}

// Returns as soon as the dialog is open. The callback runs later, from the Change button, so
// whatever it captures must still be valid then.
void ChangePassword(std::function<void(QString)> onChange, QWidget *context)
{
    QX_OverlayDialog *dialog =
        makeFormDialog(QStringLiteral("ChangePassword"), zhEn("修改密码", "Change Password"), context, false);
    const FormField fresh = addField(dialog, zhEn("新密码", "New Password"), QStringLiteral("newPassword"), {}, true);
    const FormField again =
        addField(dialog, zhEn("确认密码", "Confirm Password"), QStringLiteral("confirmPassword"), {}, true);
    QHBoxLayout *buttons = addFormButtonRow(dialog);
    QPushButton *cancel = addFormButton(dialog, buttons, QStringLiteral("Cancel"));
    cancel->setObjectName(QStringLiteral("cancelButton"));
    QPushButton *change = addFormButton(dialog, buttons, QStringLiteral("Change"));
    change->setObjectName(QStringLiteral("changeButton"));
    QObject::connect(cancel, &QPushButton::clicked, dialog, [dialog]() { dialog->closeWithResult(0); });
    QObject::connect(change, &QPushButton::clicked, dialog, [dialog, fresh, again, onChange]() {
        const QString password = fresh.edit->text();
        // The empty check comes first, then the default password. Both fields are checked on every
        // click, and a passing check clears its old message.
        fresh.setError(password.isEmpty() ? QStringLiteral("请输入") + zhEn("新密码", "New Password")
                       : password == defaultPassword()
                           ? zhEn("密码为默认密码，请修改", "Password is the default password, please change")
                           : QString());
        again.setError(again.edit->text() != password ? zhEn("两次输入不一致", "The two entries are inconsistent")
                                                      : QString());
        // The labels themselves hold the outcome: setError() leaves the text empty exactly when a
        // check passed.
        if (!fresh.error->text().isEmpty() || !again.error->text().isEmpty())
            return;
        dialog->closeWithResult(1);
        // The dialog is already closing here, so the callback gets the copy read at the start and
        // not the field's text. An empty function is allowed.
        if (onChange)
            onChange(password);
    });
    dialog->open();
    fresh.edit->setFocus();
}
