#pragma once
// Small pieces of the parameter forms and their dialogs: a one-line text in a thin frame, a text field with its
// caption above it, and the title and button row of a form dialog. Colours come from the active palette whenever
// they are drawn, so the pieces follow a light/dark switch without being rebuilt.
#include <QString>
#include <QWidget>

class QHBoxLayout;
class QLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QX_OverlayDialog;

// One line of text in a box with a thin border in the palette's border colour, cut with an ellipsis when too long.
class QX_TextBox : public QWidget
{
    Q_OBJECT
public:
    QX_TextBox(const QString &text, int pixelSize, int padding, QWidget *parent = nullptr);
    QString text() const { return m_text; }
    void setText(const QString &text);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
    int m_padding;
};

// A one-line text field with its caption (the field's label) above it.
class QX_CaptionedField : public QWidget
{
    Q_OBJECT
public:
    QX_CaptionedField(const QString &caption, const QString &text, QWidget *parent = nullptr);
    QLineEdit *field() const { return m_field; }
    QLabel *caption() const { return m_caption; }

private:
    QLabel *m_caption;
    QLineEdit *m_field;
};

// A form dialog: an in-window overlay with the title in bold on top. dismissible: a tap outside closes it without a
// result.
QX_OverlayDialog *makeFormDialog(const QString &objectName, const QString &title, QWidget *context,
                                 bool dismissible = true);
// The row of the dialog's buttons at its foot, right-aligned.
QHBoxLayout *addFormButtonRow(QX_OverlayDialog *dialog);
// A flat text button of a form dialog in the given row.
QPushButton *addFormButton(QX_OverlayDialog *dialog, QHBoxLayout *row, const QString &text);
// A flat text button inside a form (e.g. "添加键值对"), in the accent blue of the dialogs' buttons. Given less width
// than its text (a narrow designer element), it shows the text's start and "…" rather than a middle cut at both
// ends; text() stays whole.
QPushButton *makeFormTextButton(const QString &text, int pixelSize, QWidget *parent);
// Gives such a button another text size.
void setFormTextButtonSize(QPushButton *button, int pixelSize);

// A cell holding a fixed-size widget (a button) in the middle of its share of a row; the content is reparented.
QWidget *centredCell(QWidget *content, QWidget *parent);
// Empties a layout whose widgets are drawn again: they leave at once and are deleted later (one of them may still be
// handling the tap that asked for the redraw).
void clearLayoutLater(QLayout *layout);
