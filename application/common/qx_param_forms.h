#pragma once
// The parameter forms: Tovik_DictInput, a scrolling form of one text field per leaf of a list of ParameterRecords
// that writes what is typed straight into the records; and Tovik_LinkEdit, the link-mapping dialog that picks, for
// each name of one list, one option of another.
#include "client/qx_parameter_record.h"
#include "common/qx_overlay.h"

#include <QCoroTask>
#include <QHash>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <functional>

class QLineEdit;
class QScrollArea;
class QVBoxLayout;

class Tovik_DictInput : public QWidget
{
    Q_OBJECT
public:
    // The controller belongs to the owner and must outlive the form.
    explicit Tovik_DictInput(Tovik_DictInputController *controller, QWidget *parent = nullptr);

    Tovik_DictInputController *controller() const { return m_controller; }
    // Draws the fields again for the controller's records as they are now. A field keeps its text and its binding
    // across redraws.
    void refresh();
    // The fields in order, and the one of a dotted path (nullptr when there is none).
    QList<QLineEdit *> fields() const;
    QLineEdit *field(const QString &path) const;

private:
    // The text of one dotted path, made the first time the path is met. It writes into the record at `record`
    // (a JSON pointer into the controller's list) under `key`.
    struct Holder
    {
        QString text;
        Json::json_pointer record;
        std::string key;
    };
    void mapToFields(const Json &record, const Json::json_pointer &at, const QString &prefix);
    void write(const Holder &holder);

    Tovik_DictInputController *m_controller;
    QHash<QString, Holder> m_holders;
    QScrollArea *m_scroll;
    QWidget *m_list = nullptr;
    QVBoxLayout *m_fields = nullptr;
};

// The link-mapping dialog over the context's window. Each choice is written into *mapping at once.
class Tovik_LinkEdit : public QWidget
{
    Q_OBJECT
public:
    Tovik_LinkEdit(const QStringList &names, const QStringList &options, Json *mapping, QWidget *context);
    QX_OverlayDialog *overlay() const { return m_overlay; }

private:
    void choose(const QString &name, const QString &option);

    QPointer<QX_OverlayDialog> m_overlay;
    Json *m_selectedOptions;
};

// Opens Tovik_LinkEdit and, once it has closed, calls onResult with the mapping (OK) or an empty object (CANCEL, a
// tap outside). mapping is an object from name to option that the dialog edits in place (a caller that may drop the
// changes passes a copy); the caller keeps it alive until the task completes. When the context is destroyed while
// the dialog is open, the dialog closes and onResult is not called.
QCoro::Task<> ShowLinkEdit(QStringList names, QStringList options, Json *mapping, std::function<void(Json)> onResult,
                           QWidget *context);
