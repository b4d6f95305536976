#pragma once
// A dialog of the console's dealer pages: editODM edits a dealer's company and contact data with field checks and,
// for a dealer without a phone yet, a check that the phone is not taken. It opens over the calling page, returns at
// once and reports through its callback; a tap outside closes it like Cancel.
#include "common/qx_overlay.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class Tovik_API;

// A dealer's company and contact data.
struct OdmContact
{
    QString compname;
    QString contactname;
    QString contactphone;
    QString contactaddress;
};

// Opens the dealer dialog with the contact's values. Confirm checks the entries (and, when the contact handed in has
// no phone, whether the typed phone is taken); when all pass it closes, then calls onConfirm with the entries as
// typed.
QX_OverlayDialog *editODM(const OdmContact &contact, Tovik_API *api, std::function<void(OdmContact)> onConfirm,
                          QWidget *context);

class OdmContactDialog : public QWidget
{
    Q_OBJECT
public:
    OdmContactDialog(const OdmContact &contact, Tovik_API *api, std::function<void(OdmContact)> onConfirm,
                     QWidget *context);
    QX_OverlayDialog *overlay() const { return m_overlay; }
    QCoro::Task<> confirm();
    bool isChecking() const { return m_checking; }

signals:
    // A press of Confirm has been handled (closed, or the messages are shown).
    void confirmHandled();

private:
    QLineEdit *addEntry(const QString &label, const QString &text, const char *name, QLabel **message);
    // The entries' messages; true when all pass.
    bool validate();

    QPointer<QX_OverlayDialog> m_overlay;
    OdmContact m_contact;
    Tovik_API *m_api;
    std::function<void(OdmContact)> m_onConfirm;
    bool m_phoneTaken = false;
    bool m_checking = false;
    QLineEdit *m_company;
    QLineEdit *m_name;
    QLineEdit *m_phone;
    QLineEdit *m_address;
    QLabel *m_companyMessage;
    QLabel *m_nameMessage;
    QLabel *m_phoneMessage;
    QLabel *m_addressMessage;
    QPushButton *m_confirm;
};
