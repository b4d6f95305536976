#pragma once
// Two dialogs of the console's dealer pages. editMapList edits a settings map field by field as a schema describes
// it (text entries, switches, drop-down lists and the WeChat menu editor); editODM edits a dealer's company and
// contact data with field checks and, for a dealer without a phone yet, a check that the phone is not taken. Both
// open over the calling page, return at once and report through their callback; a tap outside closes them like
// Cancel.
#include "common/qx_overlay.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>

using Json = nlohmann::ordered_json;

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QX_Switch;
class Tovik_API;

// One field of a settings map: "string", "bool", "list" (with its option values) or "wechatmenu"; the title is in the
// display language already. A credential field's entry masks its text.
struct MapEditField
{
    QString type;
    QString title;
    QStringList list;
    bool credential = false;
};

// One schema entry: the settings key and its field. The dialog shows the entries in this order.
struct MapEditEntry
{
    QString key;
    MapEditField field;
};
using MapEditSchema = QList<MapEditEntry>;

// The text a "string" field shows for a stored value: a text as it is, a number or truth value as its JSON text,
// nothing for an absent or null value, compact JSON for anything else.
QString mapEditText(const Json &data, const QString &key);

// Opens the settings dialog on data (changed in place; the caller keeps it alive through the pointer). List choices
// and a new menu are written into data at once; text entries and switches only on Confirm, which then calls
// onConfirm and closes the dialog.
QX_OverlayDialog *editMapList(std::shared_ptr<Json> data, const MapEditSchema &schema, QWidget *context,
                              std::function<void()> onConfirm);

class MapEditDialog : public QWidget
{
    Q_OBJECT
public:
    MapEditDialog(std::shared_ptr<Json> data, const MapEditSchema &schema, QWidget *context,
                  std::function<void()> onConfirm);
    QX_OverlayDialog *overlay() const { return m_overlay; }
    // Confirm: writes the text entries and switches into the data, calls onConfirm, closes.
    void confirm();
    // The "Edit WeChat Menu" button of a field.
    QCoro::Task<> editMenu(QString key);

private:
    QWidget *buildRow(const MapEditEntry &entry, QWidget *parent);

    QPointer<QX_OverlayDialog> m_overlay;
    QPointer<QWidget> m_context;
    std::shared_ptr<Json> m_data;
    MapEditSchema m_schema;
    std::function<void()> m_onConfirm;
    QHash<QString, QLineEdit *> m_texts;
    QHash<QString, QX_Switch *> m_switches;
    QScrollArea *m_scroll;
};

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
