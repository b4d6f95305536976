#pragma once
// The permission editor of a role: its name (fixed once the role exists), one line per permission group of the
// service's template with the group's check box and a check box per interface of the group.
#include "backends/qx_be_grid_panel.h"
#include "backends/qx_be_settings_data.h"

class QCheckBox;
class QX_CheckedField;

class QX_Permission_Edit : public QX_BeEditor
{
    Q_OBJECT
public:
    // permissionSpec: the role's permission text (a text that cannot be read starts with nothing granted).
    QX_Permission_Edit(Tovik_API *api, const QString &permissionSpec, const QString &roleName, bool isNew,
                       QWidget *parent = nullptr);

    const PermissionEditModel &model() const { return m_model; }
    QX_CheckedField *nameField() const { return m_name; }
    // The group check boxes in template order, and the interface check boxes of group `index`.
    QList<QCheckBox *> groupChecks() const { return m_groupChecks; }
    QList<QCheckBox *> interfaceChecks(int index) const { return m_interfaceChecks.value(index); }

    // Takes the width its widest group needs on one line, within the room.
    void fitInto(QSize room) override;

protected:
    void confirm() override;

private:
    void setState();

    PermissionEditModel m_model;
    QX_CheckedField *m_name;
    QList<QCheckBox *> m_groupChecks;
    QList<QList<QCheckBox *>> m_interfaceChecks;
};
