#include "backends/qx_permission_edit.h"

#include "client/qx_api.h"
#include "client/qx_redact.h"
#include "common/qx_checked_field.h"
#include "common/qx_flow_layout.h"
#include "common/qx_font.h"
#include "common/qx_theme_style.h"
#include "shell/app_localizations.h"
#include "state/root_state.h"

#include <QCheckBox>
#include <QDebug>
#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

namespace {

constexpr int kTitleGap = 16;
constexpr int kEntryGap = 6; // between two interfaces of a group
constexpr int kLeastWidth = 640;

void styleCheck(QCheckBox *box, bool bold)
{
    box->setFont(qxPixelFont(14, bold));
    box->setStyleSheet(qx_style::checkBox());
}

} // namespace

QX_Permission_Edit::QX_Permission_Edit(Tovik_API *api, const QString &permissionSpec, const QString &roleName,
                                       bool isNew, QWidget *parent)
    : QX_BeEditor(parent),
      m_model(parsePermissionSpec(permissionSpec).value_or(PermissionSpec{}), api->permissionTemplate)
{
    setObjectName(QStringLiteral("QX_Permission_Edit"));
    setMinimumWidth(kLeastWidth);
    qInfo().noquote() << consoleJson(m_model.groupsJson());

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 8, 0, 0);
    column->setSpacing(0);
    m_name = new QX_CheckedField(zhEn("角色名称", "Role Name"), roleName, !isNew, this);
    m_name->setObjectName(QStringLiteral("roleName"));
    column->addWidget(m_name);
    column->addSpacing(16);

    const auto &groups = m_model.groups();
    for (int g = 0; g < groups.size(); ++g) {
        auto *line = new QHBoxLayout;
        line->setContentsMargins(0, 2, 0, 2);
        auto *groupBox = new QCheckBox(groups[g].title, this);
        groupBox->setObjectName(QStringLiteral("permissionGroup"));
        groupBox->setEnabled(groups[g].id.has_value()); // a group without a whole-number id cannot be granted
        styleCheck(groupBox, true);
        connect(groupBox, &QCheckBox::clicked, this, [this, g]() {
            m_model.toggleGroup(g);
            setState();
        });
        line->addWidget(groupBox, 0, Qt::AlignTop);
        // the group's title keeps a gap to its first interface also where the line has no room to spare
        line->addSpacing(kTitleGap);
        // the interfaces stand at the right end of the line, and wrap onto further lines (each ending there) where
        // the dialog is narrow (a window of 768), never cut mid-name
        auto *entriesBox = new QWidget(this);
        entriesBox->setObjectName(QStringLiteral("permissionInterfaces"));
        auto *flow = new FlowLayout(entriesBox, kEntryGap);
        flow->setContentsMargins(0, 0, 0, 0);
        flow->setLineAlignment(Qt::AlignRight);
        line->addWidget(entriesBox, 1);
        m_groupChecks << groupBox;
        QList<QCheckBox *> entries;
        for (const PermissionEditModel::Entry &entry : groups[g].permissions) {
            auto *box = new QCheckBox(entry.apiName, entriesBox);
            box->setObjectName(QStringLiteral("permissionInterface"));
            box->setEnabled(entry.id.has_value());
            styleCheck(box, false);
            if (entry.id) {
                const qint64 id = *entry.id;
                connect(box, &QCheckBox::clicked, this, [this, id](bool on) {
                    m_model.setInterface(id, on);
                    setState();
                });
            }
            flow->addWidget(box);
            entries << box;
        }
        m_interfaceChecks << entries;
        column->addLayout(line);
    }
    column->addSpacing(16);
    addConfirmCancel(column);
    setState();
    connect(&rootStore(), &RootStore::changed, this, [this]() {
        for (QCheckBox *b : m_groupChecks)
            styleCheck(b, true);
        for (const auto &entries : m_interfaceChecks)
            for (QCheckBox *b : entries)
                styleCheck(b, false);
    });
}

void QX_Permission_Edit::fitInto(QSize room)
{
    // as wide as its widest group needs to stand on one line, where the window has the room; narrower windows wrap
    // the interfaces of a group onto further lines
    int widest = 0;
    for (int g = 0; g < m_groupChecks.size(); ++g) {
        int line = m_groupChecks[g]->sizeHint().width() + kTitleGap;
        for (QCheckBox *box : m_interfaceChecks.value(g))
            line += box->sizeHint().width() + kEntryGap;
        widest = qMax(widest, line);
    }
    const QMargins m = contentsMargins() + layout()->contentsMargins();
    setMinimumWidth(qMin(qMax(kLeastWidth, widest + m.left() + m.right()), room.width()));
    QX_BeEditor::fitInto(room);
}

void QX_Permission_Edit::setState()
{
    const auto &groups = m_model.groups();
    for (int g = 0; g < groups.size(); ++g) {
        m_groupChecks[g]->setChecked(groups[g].value);
        for (int e = 0; e < groups[g].permissions.size(); ++e) {
            const auto &id = groups[g].permissions[e].id;
            m_interfaceChecks[g][e]->setChecked(id && m_model.hasInterface(*id));
        }
    }
}

void QX_Permission_Edit::confirm()
{
    if (!m_name->check())
        return;
    finish(m_model.result(m_name->text()));
}
