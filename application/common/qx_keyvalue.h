#pragma once
// The key-value parameter list and its record dialog. keyValueList shows the ParameterRecords of its controller,
// one row each (name, value, edit and delete buttons) and a last row that adds a record; it changes the controller's
// list in place and then tells its owner. KeyValueDialog edits one record: a leaf (key, description, data type and
// text value) or a "dict" record whose sub-records it edits in a nested list. The dialog works on copies: Cancel or
// a tap outside leaves the caller's record as it was.
#include "client/qx_parameter_record.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class QX_OverlayDialog;
class keyValueList;

class keyValueList : public QWidget
{
    Q_OBJECT
public:
    using ChangedCallback = std::function<void(keyValueListController *)>;

    // The controller belongs to the owner and must outlive the list. scale sizes the rows: 20 x scale high, text
    // 12 x scale, buttons and icons 14 x scale.
    keyValueList(keyValueListController *controller, ChangedCallback onChanged = {}, double scale = 1,
                 QWidget *parent = nullptr);

    keyValueListController *controller() const { return m_controller; }
    double scale() const { return m_scale; }
    // Shows the rows at another scale.
    void setScale(double scale);
    // Shows the controller's records as they are now; the owner calls it after changing them itself.
    void refresh();
    // The height of one row.
    int rowHeight() const;

    // What the buttons do; each completes when its dialog has closed.
    QCoro::Task<> addRecord();
    QCoro::Task<> editRecord(int index);
    QCoro::Task<> deleteRecord(int index);

signals:
    // After every add, edit and delete (and after onChanged has run).
    void changed();

private:
    void notifyChanged();
    void applyScale();

    keyValueListController *m_controller;
    ChangedCallback m_onChanged;
    double m_scale;
    QVBoxLayout *m_rows;
};

class KeyValueDialog : public QWidget
{
    Q_OBJECT
public:
    // Opens the dialog over the context's window on a copy of record (an empty object: a new record).
    KeyValueDialog(const ParameterRecord &record, QWidget *context);

    // Opens a dialog and completes with the record built by Add, or nothing for Cancel or a tap outside.
    static QCoro::Task<std::optional<ParameterRecord>> ask(ParameterRecord record, QWidget *context);

    QX_OverlayDialog *overlay() const { return m_overlay; }
    bool isDictMode() const { return m_dict; }
    QString datatype() const { return m_datatype; }
    const keyValueListController &subRecords() const { return m_sub; }
    // The record Add would give now.
    ParameterRecord currentRecord() const;
    // The "Add Sub Key-Value Pair" button: asks for a first sub-record and switches to dict mode.
    QCoro::Task<> addSubRecord();

private:
    void showMode();

    QPointer<QX_OverlayDialog> m_overlay;
    bool m_isNew;
    bool m_dict = false;
    QString m_datatype = QStringLiteral("string");
    keyValueListController m_sub;
    QLineEdit *m_key;
    QLineEdit *m_description;
    QLineEdit *m_value;
    QWidget *m_typeRow;
    QComboBox *m_type;
    QWidget *m_valueField;
    QPushButton *m_addSub;
    QScrollArea *m_subArea;
    keyValueList *m_subList;
};
