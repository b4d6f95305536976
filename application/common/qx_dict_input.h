#pragma once
// Tovik_DictInput, a scrolling form of one text field per leaf of a list of ParameterRecords that writes what is
// typed straight into the records.
#include "client/qx_parameter_record.h"

#include <QHash>
#include <QWidget>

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
