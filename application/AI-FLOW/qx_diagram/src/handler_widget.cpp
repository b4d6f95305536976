/*
 * Keeps the exact box in parent coordinates beside the whole-pixel widget geometry, and subtracts
 * the widget's position when painting. The fraction lost in the geometry therefore survives in the
 * drawing: a box at 10.25 in a widget at 10 is drawn at 0.25.
 */
#include "handler_widget.h"

#include <QPainter>
#include <algorithm>

HandlerWidget::HandlerWidget(double width, double height, Argb fill, Argb border, QIcon icon, QWidget *parent)
    : QWidget(parent), m_box(0, 0, width, height), m_fill(fill), m_border(border), m_icon(std::move(icon))
{
    setGeometry(m_box.toAlignedRect());
}

void HandlerWidget::placeBox(const QRectF &box)
{
    m_box = box;
    const QRect r = box.toAlignedRect();
    if (r != geometry())
        setGeometry(r);
    // Needed even when the geometry stays: a box 20 wide moving from 10.2 to 10.4 covers pixels 10
    // to 31 both times.
    update();
}

void HandlerWidget::setFill(Argb fill)
{
    if (fill == m_fill)
        return;
    m_fill = fill;
    update();
}

void HandlerWidget::paintBox(QPainter &painter, const QRectF &box, Argb fill, Argb border, const QIcon &icon)
{
    painter.setRenderHint(QPainter::Antialiasing);
    // The border lies inside the box.
    const QRectF inner = box.adjusted(1, 1, -1, -1);
    const double radius = std::min(box.width(), box.height()) / 2;
    painter.setPen(QPen(QColor::fromRgba(border), 2));
    painter.setBrush(QColor::fromRgba(fill));
    // The pen straddles its path, so a 20 pixel box gets radius 9 and the stroke's outer edge
    // reaches 10.
    painter.drawRoundedRect(inner, std::max(0.0, radius - 1), std::max(0.0, radius - 1));
    if (!icon.isNull()) {
        const QRectF area = box.adjusted(4, 4, -4, -4);
        const double side = std::min(area.width(), area.height());
        if (side > 0) {
            const QRectF target(area.center() - QPointF(side / 2, side / 2), QSizeF(side, side));
            icon.paint(&painter, target.toRect());
        }
    }
}

void HandlerWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintBox(painter, m_box.translated(-pos()), m_fill, m_border, m_icon);
}
