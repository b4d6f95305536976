#pragma once
// The plugin editor: editAPIPlugin opens a modal dialog ("编辑信息" / "Edit Information") holding Tovik_PluginEdit,
// the form over one API plugin: names, description, publication, address, method and the header, input and return
// parameter lists. The form works on its own copy of the record and never talks to the service: Confirm hands the
// edited record to the caller, Cancel drops it.
#include "client/qx_json.h"
#include "client/qx_parameter_record.h"

#include <QCoroTask>
#include <QWidget>
#include <functional>

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class keyValueList;

class Tovik_PluginEdit : public QWidget
{
    Q_OBJECT
public:
    // plugin: the record to edit; the form works on its own copy.
    explicit Tovik_PluginEdit(const Json &plugin, QWidget *parent = nullptr);

    // The working record as it stands (the four texts are written into it by Confirm only).
    const Json &workingRecord() const { return m_record; }
    // Confirm: validates the four required texts; when all are there, writes them and emits confirmed().
    bool confirm();
    void cancel();
    // The messages shown under the fields, in field order (empty when a field is fine or not yet validated).
    QStringList validationMessages() const;
    bool publishOn() const;
    bool makePublicOn() const;
    void setPublish(bool on);
    void setMakePublic(bool on);

signals:
    void confirmed(const Json &record);
    void cancelled();

private:
    struct ParameterBox
    {
        const char *key;
        keyValueListController controller;
        QFrame *box = nullptr;
        keyValueList *list = nullptr;
    };
    QWidget *buildParameterBox(ParameterBox &box, const QString &label);
    void sizeParameterBox(ParameterBox &box);
    void showSwitches();

    Json m_record;
    QLineEdit *m_humanName;
    QLineEdit *m_modelName;
    QPlainTextEdit *m_description;
    QLineEdit *m_url;
    QComboBox *m_method;
    QCheckBox *m_publish;
    QCheckBox *m_makePublic;
    QList<QLabel *> m_messages;
    ParameterBox m_boxes[3] = {{"headers", {}}, {"input", {}}, {"output", {}}};
};

// Opens the editor over the context's window on a copy of plugin. A tap outside does not close it. When it closes
// with a record, onSaved receives it; Cancel calls nothing. Completes when the dialog has closed (and onSaved has
// run).
QCoro::Task<> editAPIPlugin(Json plugin, std::function<void(Json)> onSaved, QWidget *context);
