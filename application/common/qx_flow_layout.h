#pragma once
// A layout that places its items left to right in their preferred sizes and wraps onto a new line when the next
// one would pass the right edge; its height follows from the width it gets (heightForWidth). Its lines start at the
// left edge, or end at the right one.
#include <QLayout>
#include <QList>

class FlowLayout : public QLayout
{
public:
    // spacing: the gap between items, both along a line and between lines.
    explicit FlowLayout(QWidget *parent, int spacing = 0);
    ~FlowLayout() override;

    // Qt::AlignRight pushes each line's items to the right end of the line (the gap after the last one kept);
    // the default is Qt::AlignLeft.
    void setLineAlignment(Qt::Alignment alignment);

    void addItem(QLayoutItem *item) override;
    int count() const override;
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    void setGeometry(const QRect &rect) override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;

private:
    // Places the items within rect (only when apply) and returns the height they take.
    int place(const QRect &rect, bool apply) const;

    QList<QLayoutItem *> m_items;
    int m_spacing;
    Qt::Alignment m_lineAlignment = Qt::AlignLeft;
};
