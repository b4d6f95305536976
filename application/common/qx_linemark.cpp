/*
 * Draws one segment of a timeline. The painter class does the drawing and needs just a size, so it
 * can also draw onto another QPainter; the widget fixes the width, lets the height grow and passes
 * its own size on at each paint.
 */
#include "common/qx_linemark.h"

#include <QPainter>
#include <QPainterPath>

void LineWithMarkerPainter::paint(QPainter *p, const QSizeF &size) const
{
    const QColor grey(0xFF9E9E9E);
    const double cx = size.width() / 2;
    const double cy = size.height() / 2;
    p->save();
    p->setPen(QPen(grey, 2));
    // In a 10 by 40 widget the line stands at x = 5 and runs down to y = 40, from y = 0 for full
    // or from y = 20 otherwise.
    p->drawLine(QPointF(cx, position == LinePosition::full ? 0 : cy), QPointF(cx, size.height()));
    p->setPen(Qt::NoPen);
    p->setBrush(grey);
    if (shape == MarkerShape::circle) {
        p->drawEllipse(QPointF(cx, cy), 4, 4);
    } else if (shape == MarkerShape::triangle) {
        QPainterPath path;
        path.moveTo(cx - 6, cy - 6);
        path.lineTo(cx + 6, cy);
        path.lineTo(cx - 6, cy + 6);
        path.closeSubpath();
        p->drawPath(path);
    }
    p->restore();
}

LineWithMarker::LineWithMarker(MarkerShape shape_, LinePosition position_, QWidget *parent)
    : QWidget(parent), shape(shape_), position(position_)
{
    setObjectName(QStringLiteral("LineWithMarker"));
    setFixedWidth(10);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
}

void LineWithMarker::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    LineWithMarkerPainter(shape, position).paint(&p, QSizeF(size()));
}
