#pragma once
// The role panel of the console's system settings: the back-office roles with the titles of their permission
// groups; a role is added or edited (name and permissions) with the permission editor.
#include "backends/qx_be_grid_panel.h"

class Tovik_Backend_Setup_role : public QX_BeGridPanel
{
    Q_OBJECT
public:
    explicit Tovik_Backend_Setup_role(Tovik_API *api, QWidget *parent = nullptr);

    // Loads the permission template (started, not awaited, when the panel is made).
    QCoro::Task<> init();
    // The loader: every role.
    QCoro::Task<Json> getRoleData(qint64 page);

protected:
    QCoro::Task<Json> fetchPage(qint64 page) override { return getRoleData(page); }
    void onAction(const QString &action, const Json &row) override;
    void onAddPressed() override;

private:
    // roleId -1 creates a role.
    QCoro::Task<> editRole(qint64 roleId, QString permissionSpec, QString roleName, bool isNew);
};
