#pragma once
// QX_IconButton, a control of the kit: an icon in a box of fixed size that calls a handler when tapped.
#include <QIcon>
#include <QWidget>
#include <functional>

// A box of exactly width x height holding an icon; a tap anywhere in it calls onTap (none: it ignores taps). The icon
// is drawn centred at the size it was made for (qxIcon's size), scaled down only when the box is smaller.
class QX_IconButton : public QWidget
{
    Q_OBJECT
public:
    QX_IconButton(double width, double height, const QIcon &icon, std::function<void()> onTap = {},
                  QWidget *parent = nullptr);

    void setIcon(const QIcon &icon);
    QIcon icon() const { return m_icon; }
    std::function<void()> onTap;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QIcon m_icon;
    bool m_pressed = false;
    bool m_hover = false;
};
