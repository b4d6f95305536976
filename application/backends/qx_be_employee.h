#pragma once
// The console's employee accounts ("员工账户设置" / "Employee Account Settings"): the back-office accounts of the
// dealer chosen in the app bar, with add, edit, delete and password change. Accounts are managed only while a dealer
// is chosen; built-in accounts cannot be edited or deleted.
#include "backends/qx_be_gridpage.h"

class Tovik_API;
class QPushButton;

class Tovik_Backend_Employee : public ConsoleGridPage
{
    Q_OBJECT
public:
    explicit Tovik_Backend_Employee(Tovik_API *api, QWidget *parent = nullptr);

    // The loader: every account of the chosen dealer (one reply, any page number).
    QCoro::Task<Json> getEmployeeData(qint64 page);
    QPushButton *addButton() const { return m_add; }
    // The action names for the chosen dealer: none for "No item".
    QStringList actionNames() const;
    // The role list is fresh for the edit dialog once this has run (started when the page is made).
    QCoro::Task<> init();
    // Add, as the header button does.
    QCoro::Task<> addEmployee();

signals:
    void rolesLoaded();

protected:
    QCoro::Task<Json> loadPage(qint64 page) override { return getEmployeeData(page); }
    void onAction(const QString &action, const Json &row) override;

private:
    void followDealer();
    QCoro::Task<> editAccount(Json row);
    QCoro::Task<> deleteAccount(Json row);
    void changePassword(const Json &row);
    QCoro::Task<> saved(std::optional<int> result);

    QPushButton *m_add;
};
