#pragma once
// The study record page of a dictionary pen: the text of one record in full, selectable, with a copy button. The
// recordings tab opens it for a dictionary pen's record; it shows what the tapped node holds and makes no request.
// The record panel (a bordered box with a heading over the scrolling text) is shared with the study record with flows.
#include "qx_widget/qx_tree_model.h"

#include <QString>
#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QToolButton;
class QX_AppBar;

// The bordered record panel: an optional small grey line (cut with an ellipsis), the heading "学习记录" / "Study
// Record" in bold type of `headingSize` px (at most the panel's width less `headingInset`, cut with an ellipsis) and
// the text in 20 px type, selectable, scrolling inside the panel.
class StudyRecordPanel : public QWidget
{
    Q_OBJECT
public:
    StudyRecordPanel(const QString &smallLine, const QString &text, int headingSize, int headingInset,
                     QWidget *parent = nullptr);

    QPlainTextEdit *textView() const { return m_text; }
    QLabel *heading() const { return m_heading; }
    void setText(const QString &text);
    // The small grey line (when the panel has one).
    void setSmallLine(const QString &line);
    // Room kept free at the panel's right (for controls floating over it).
    void setRightInset(int inset);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void applyTheme();

    QString m_headingText;
    int m_headingInset;
    QLabel *m_small = nullptr;
    QLabel *m_heading;
    QPlainTextEdit *m_text;
};

// A round floating button (copy and the like) with an icon and a tooltip.
QToolButton *floatingIconButton(const QString &icon, const QString &tooltip, int size, QWidget *parent);

class Tovik_Spotting_study_history : public QWidget
{
    Q_OBJECT
public:
    // The route arguments: the tapped record leaf and the tree's device type (not used).
    Tovik_Spotting_study_history(TreeNodePtr node, const QString &devtype, QWidget *parent = nullptr);

    // The text shown and copied: the node's transcript text, or "".
    QString shownText() const { return m_text; }
    StudyRecordPanel *panel() const { return m_panel; }
    QToolButton *copyButton() const { return m_copy; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    TreeNodePtr m_node;
    QString m_devtype;
    QString m_text;
    QX_AppBar *m_bar;
    StudyRecordPanel *m_panel;
    QToolButton *m_copy;
};
