#pragma once
// QX_Text_Bubble: any content in a speech bubble. The user's own messages (isSender) stand at the right with the
// tail at the bottom right, the other side's at the left with the tail at the bottom left. The content box is at
// most 70 % of the window's width; a short content makes a bubble as wide as the content plus the margins.
// SpecialChatBubbleThree paints the shape.
#include <QColor>
#include <QPainterPath>
#include <QWidget>

class QPainter;

class SpecialChatBubbleThree
{
public:
    SpecialChatBubbleThree(const QColor &color, Qt::Alignment alignment, bool tail = true)
        : color(color), alignment(alignment), tail(tail)
    {
    }

    QColor color;
    Qt::Alignment alignment; // Qt::AlignTop | Qt::AlignRight for a sender, Qt::AlignTop | Qt::AlignLeft otherwise
    bool tail;

    bool isSender() const { return alignment & Qt::AlignRight; }
    // The outline of a bubble area of the given size.
    QPainterPath path(const QSizeF &size) const;
    // Clips to the outline (anti-aliased) and fills the area with the colour.
    void paint(QPainter &painter, const QSizeF &size) const;
};

class QX_Text_Bubble : public QWidget
{
    Q_OBJECT
public:
    QX_Text_Bubble(bool isSender, QWidget *child, const QColor &color, bool tail = true, QWidget *parent = nullptr);

    bool isSender;
    QWidget *child;
    QColor color;
    bool tail;

    // The painted area inside this control (content box plus the 7/17-px margins), as last laid out (on a resize, a
    // change of the window's width or of the child's size; never while painting).
    QRect bubbleRect() const;
    // Where the child sits, as last laid out.
    QRect childRect() const;
    // The widest content box: 70 % of the window's width.
    int maxContentWidth() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

    // Margins around the bubble, between the bubble area and the content box, and around the child.
    static constexpr int kOuterX = 8;
    static constexpr int kOuterY = 2;
    static constexpr int kMargin = 7;
    static constexpr int kTailMargin = 17;
    static constexpr int kChildPadding = 4;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Geometry
    {
        QRect bubble;
        QRect child;
    };
    // The layout for a control of the given width (-1: as wide as the content wants).
    Geometry layoutFor(int width) const;
    int naturalChildWidth() const;
    int childHeight(int childWidth) const;
    void watchWindow();
    // Measures the bubble and the child at the present width, places the child and repaints when the area moved.
    void relayout();

    QPointer<QWidget> m_window;
    Geometry m_geometry;
};
