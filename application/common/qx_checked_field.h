#pragma once
// A one-line form field with its caption above it that must not be left empty: check() shows "请输入" followed by
// the caption under the field when it is, and clears the message otherwise. Forms run the checks of all their
// fields when Confirm is pressed.
#include "common/qx_form_parts.h"

class QLabel;

class QX_CheckedField : public QX_CaptionedField
{
    Q_OBJECT
public:
    // readOnly: the text cannot be changed (it is still checked).
    QX_CheckedField(const QString &caption, const QString &text, bool readOnly, QWidget *parent = nullptr);
    QString text() const;
    // True when the field holds text; otherwise shows the message and returns false.
    bool check();
    // Shows a message of the caller's under the field (an empty text hides it).
    void setMessage(const QString &message);
    // The message shown now ("" when none).
    QString message() const;

private:
    QString m_caption;
    QLabel *m_message;
};

// Runs check() on every field (all of them, so each empty one shows its message); true when all pass.
bool checkFields(const QList<QX_CheckedField *> &fields);
