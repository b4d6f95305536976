#pragma once
// The console's end users ("用户管理" / "User Management"): the app's users of the dealer chosen in the app bar, 50 a
// page, searched by nickname or device id, with three actions per row: an AI-bean recharge through the orders page
// in give mode, the user's details in a dialog, and developer access switched on.
#include "backends/qx_be_gridpage.h"

#include <QVariant>

class Tovik_API;

class Tovik_Backend_Users : public ConsoleGridPage
{
    Q_OBJECT
public:
    explicit Tovik_Backend_Users(Tovik_API *api, QWidget *parent = nullptr);
    // Closing the page empties the client's dealer-change slot.
    ~Tovik_Backend_Users() override;

    QCoro::Task<Json> getUserData(qint64 page);
    static QStringList actionNames();
    // The recharge of one user: the orders page in give mode in a dialog, then the package given.
    QCoro::Task<> recharge(QString user);
    // What the recharge does with the orders page's choice (nothing for no choice or one not confirmed).
    QCoro::Task<> giveChoice(QString user, QVariant choice);

protected:
    QCoro::Task<Json> loadPage(qint64 page) override { return getUserData(page); }
    void onAction(const QString &action, const Json &row) override;

private:
    Json m_columns;
};
