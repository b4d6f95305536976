/*
 * Shows a dealer's four contact fields in an overlay dialog and hands the edited copy to a
 * callback. Confirm runs in a fixed order: ask the service whether a new phone number is in use,
 * validate the fields with that answer, close the overlay, then call back. A failed validation
 * leaves the dialog open with a message under the fields concerned, and Cancel closes it without
 * the callback.
 */
#include "backends/qx_be_odm_contact.h"

#include "client/qx_api.h"
#include "common/qx_form_parts.h"
#include "common/qx_overlay.h"
#include "shell/app_localizations.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

QX_OverlayDialog *editODM(const OdmContact &contact, Tovik_API *api, std::function<void(OdmContact)> onConfirm,
                          QWidget *context)
{
    auto *dialog = new OdmContactDialog(contact, api, std::move(onConfirm), context);
    QX_OverlayDialog *overlay = dialog->overlay();
    overlay->open();
    return overlay;
}

// The contact is copied into m_contact and not changed by edits; confirm uses the stored phone to
// tell whether the number needs checking.
OdmContactDialog::OdmContactDialog(const OdmContact &contact, Tovik_API *api, std::function<void(OdmContact)> onConfirm,
                                   QWidget *context)
    : QWidget(nullptr), m_contact(contact), m_api(api), m_onConfirm(std::move(onConfirm))
{
    setObjectName(QStringLiteral("OdmContactDialog"));
    m_overlay = makeFormDialog(QStringLiteral("OdmContactOverlay"), zhEn("编辑信息", "Edit Information"), context);
    setParent(m_overlay->panel());
    m_overlay->panelLayout()->addWidget(this);
    setMinimumWidth(400);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 8, 0, 8);
    layout->setSpacing(6);

    const QString name = zhEn("名称", "Name");
    m_company = addEntry(QStringLiteral("公司") + name, contact.compname, "odmCompany", &m_companyMessage);
    m_name = addEntry(QStringLiteral("联系人") + name, contact.contactname, "odmContactName", &m_nameMessage);
    m_phone = addEntry(zhEn("联系人电话", "Contact Phone"), contact.contactphone, "odmContactPhone", &m_phoneMessage);
    m_address =
        addEntry(zhEn("联系人地址", "Contact Address"), contact.contactaddress, "odmContactAddress", &m_addressMessage);
    // an existing dealer with a phone keeps it
    m_phone->setReadOnly(!contact.contactphone.isEmpty());

    QHBoxLayout *buttons = addFormButtonRow(m_overlay);
    QPushButton *cancel = addFormButton(m_overlay, buttons, zhEn("取消", "Cancel"));
    cancel->setObjectName(QStringLiteral("odmCancel"));
    m_confirm = addFormButton(m_overlay, buttons, zhEn("确认", "Confirm"));
    m_confirm->setObjectName(QStringLiteral("odmConfirm"));
    connect(cancel, &QPushButton::clicked, m_overlay, [overlay = m_overlay]() {
        if (overlay)
            overlay->dismiss();
    });
    connect(m_confirm, &QPushButton::clicked, this, [this]() { confirm(); });
}

// Needs the dialog's layout to be set already, since it appends to layout(). The message label
// starts hidden and is handed back through the out parameter for validate to fill.
QLineEdit *OdmContactDialog::addEntry(const QString &label, const QString &text, const char *name, QLabel **message)
{
    auto *field = new QX_CaptionedField(label, text, this);
    field->field()->setObjectName(QString::fromLatin1(name));
    layout()->addWidget(field);
    auto *note = new QLabel(this);
    note->setObjectName(QString::fromLatin1(name) + QStringLiteral("Message"));
    note->setStyleSheet(QStringLiteral("color: #D32F2F; font-size: 12px;"));
    note->hide();
    layout()->addWidget(note);
    *message = note;
    return field->field();
}

bool OdmContactDialog::validate()
{
    const QString name = zhEn("名称", "Name");
    const QString phone = zhEn("联系人电话", "Contact Phone");
    // Shows or hides one message and returns true when there is none, so the result can be
    // combined directly.
    auto show = [](QLabel *label, const QString &text) {
        label->setText(text);
        label->setVisible(!text.isEmpty());
        return text.isEmpty();
    };
    bool ok = show(m_companyMessage, m_company->text().isEmpty() ? QStringLiteral("请输入公司") + name : QString());
    // &= evaluates its right side even after a failure, so one pass refreshes the messages of all
    // four fields; && would stop at the first.
    ok &= show(m_nameMessage, m_name->text().isEmpty() ? QStringLiteral("请输入联系人") + name : QString());
    QString phoneMessage;
    // An empty phone takes precedence over the "already used" message, which rests on the last
    // answer confirm stored.
    if (m_phone->text().isEmpty())
        phoneMessage = QStringLiteral("请输入") + phone;
    else if (m_phoneTaken)
        phoneMessage = phone + QStringLiteral("已经被使用，请重新输入");
    ok &= show(m_phoneMessage, phoneMessage);
    ok &= show(m_addressMessage, m_address->text().isEmpty()
                                     ? QStringLiteral("请输入") + zhEn("联系人地址", "Contact Address")
                                     : QString());
    return ok;
}

QCoro::Task<> OdmContactDialog::confirm()
{
    // A call made while the service is being asked ends here, so one answer cannot lead to two
    // callbacks.
    if (m_checking)
        co_return;
    QPointer<OdmContactDialog> self(this);
    // A dealer that came with a phone skips the query: the entry is read-only and the number would
    // be found as its own.
    if (m_contact.contactphone.isEmpty() && m_api) {
        m_checking = true;
        m_confirm->setEnabled(false);
        const QString phone = m_phone->text();
        QCoro::Task<bool> asked = m_api->checkEmployeeExist(phone);
        const bool taken = co_await asked;
        // The dialog may have been destroyed during the wait, so no member may be touched before
        // this test.
        if (!self)
            co_return;
        m_checking = false;
        m_confirm->setEnabled(true);
        m_phoneTaken = taken;
    }
    // Both outcomes emit confirmHandled, but the two early returns above do not.
    if (!validate()) {
        emit confirmHandled();
        co_return;
    }
    // The result and the callback are copied to locals because closing the overlay may delete the
    // dialog. The fields are filled by position, so their order here must match OdmContact.
    const OdmContact result{m_company->text(), m_name->text(), m_phone->text(), m_address->text()};
    std::function<void(OdmContact)> onConfirm = m_onConfirm;
    emit confirmHandled();
    if (m_overlay)
        m_overlay->closeWithResult(true);
    if (onConfirm)
        onConfirm(result);
}
