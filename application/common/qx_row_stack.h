#pragma once
// QX_RowStack: a column of rows for a scroll area (put it in with setWidgetResizable(false)): every row as wide as
// the stack and as tall as its height for that width, top to bottom, with a spacing between them. The stack follows
// the width of the widget it is placed in (the scroll area's viewport) and is as tall as its rows, at least as tall
// as that widget (the rows hang from the top).
//
// It keeps every row's height and place. A row that is added or replaced, or whose own size changes (its layout
// asks for a new layout), is measured again alone, and only the rows below it move: a row that grows at the end of
// a long list costs the same as in a short one. Only a new width measures every row again.
#include <QPointer>
#include <QWidget>
#include <vector>

class QX_RowStack : public QWidget
{
    Q_OBJECT
public:
    explicit QX_RowStack(QWidget *parent = nullptr);
    ~QX_RowStack() override;

    void setSpacing(int spacing);
    int spacing() const { return m_spacing; }

    int count() const { return int(m_rows.size()); }
    QWidget *rowAt(int index) const;
    int indexOf(const QWidget *row) const;
    // Puts the row at index (0: the top; count(): the end); the stack owns and shows it.
    void insertRow(int index, QWidget *row);
    // Puts the row in the place of the one at index, which is deleted.
    void replaceRow(int index, QWidget *row);
    // Deletes the row at index.
    void removeRow(int index);
    // Deletes every row.
    void clear();

    // The rows' height with the spacing between them, at the width the stack has.
    int contentHeight() const { return m_contentHeight; }
    // How often a row was measured (for the panel's own checks of what a change costs).
    quint64 measureCount() const { return m_measures; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Slot
    {
        QWidget *widget = nullptr;
        int height = 0;      // at m_width
        bool dirty = true;   // to be measured again
        bool placed = false; // its geometry was set since it came
    };
    int measure(QWidget *row, int width) const;
    void adopt(QWidget *row);
    void release(QWidget *row);
    void markDirty(int index);
    // Measures the dirty rows, moves the rows from the first changed one down and sets the stack's height.
    void relayout();
    void schedule();
    // The width and least height from the widget the stack is placed in.
    void followHost();

    std::vector<Slot> m_rows;
    int m_spacing = 0;
    int m_width = -1;      // the width the heights are for
    int m_firstDirty = -1; // the first row whose height or place may have changed (-1: none)
    int m_contentHeight = 0;
    bool m_scheduled = false;
    mutable quint64 m_measures = 0;
    QPointer<QWidget> m_host; // the parent whose size the stack follows
};
