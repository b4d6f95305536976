#pragma once
// Side panels of pages with a sidebar: the bar between sidebar and pane that drags their border, and the narrow
// layout's drawer (a scrim over the page with the sidebar along its left edge).
#include <QColor>
#include <QWidget>
#include <functional>

// The bar between sidebar and pane; dragging it reports the pointer's x within the parent.
class ChatSplitterBar : public QWidget
{
    Q_OBJECT
public:
    ChatSplitterBar(QWidget *parent, std::function<void(double)> onDrag);
    void setColor(const QColor &color);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    std::function<void(double)> m_onDrag;
    QColor m_color;
    bool m_dragging = false;
};

// The narrow layout's drawer: a scrim over the whole parent and a panel along its left edge (at most 304 wide,
// leaving at least 56 of the page visible); a tap on the scrim calls onClose. The drawer starts hidden only when
// the caller hides it; open() covers the parent, shows the drawer above its siblings, and it then keeps covering
// the parent when that is resized. Put the sidebar into panel()'s layout.
class ChatDrawer : public QWidget
{
    Q_OBJECT
public:
    ChatDrawer(QWidget *parent, std::function<void()> onClose);
    QWidget *panel() const { return m_panel; }
    void open();
    bool isOpen() const { return isVisible(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *m_panel;
    std::function<void()> m_onClose;
};
