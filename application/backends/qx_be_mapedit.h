#pragma once
// A dialog of the console's dealer pages: editMapList edits a settings map field by field as a schema describes it
// (text entries, switches, drop-down lists and the WeChat menu editor). It opens over the calling page, returns at
// once and reports through its callback; a tap outside closes it like Cancel.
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

class QLineEdit;
class QScrollArea;
class QX_Switch;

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
