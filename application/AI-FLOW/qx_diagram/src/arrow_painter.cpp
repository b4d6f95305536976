/*
 * Builds an arrow's line as a QPainterPath and uses that one path to draw it, to bound it and to
 * test it against an area, so the three agree on its shape. The constructor copies in the end
 * points, pivots and parameters, and the methods here only read them. path() picks one of three
 * static builders by style, and without a style it is empty, which leaves just the round head at
 * the target point.
 */
#include "arrow_painter.h"

#include <QLineF>
#include <QPainter>
#include <algorithm>

namespace {
// Keeps only the direction of an alignment component: 0.5 and 1 both give 1, and 0 gives no offset
// on that axis.
double sign(double v)
{
    return v > 0 ? 1 : (v < 0 ? -1 : 0);
}
} // namespace

ArrowPainter::ArrowPainter(QPointF from, const ArrowParams &params, QPointF to, QList<QPointF> pivots)
    : m_from(from), m_to(to), m_pivots(std::move(pivots)), m_thickness(params.thickness),
      m_headRadius(params.headRadius), m_tailLength(params.tailLength), m_color(params.color), m_style(params.style),
      m_tension(params.tension), m_start(params.startArrowPosition), m_end(params.endArrowPosition)
{
}

ArrowPainter::Curve ArrowPainter::curve(QPointF from, Alignment start, QPointF to, Alignment end)
{
    // The control points stand a third of the distance out. From (0,0) aligned (1,0) to (300,0)
    // aligned (-1,0), k is 100, c1 is (100,0), c2 is (200,0) and m is (150,0).
    const double k = QLineF(from, to).length() / 3;
    Curve c;
    c.c1 = from + QPointF(sign(start.x()) * k, sign(start.y()) * k);
    // An arrow whose end is not attached yet (centre alignment) runs straight into its end point.
    c.c2 = end == QPointF(0, 0) ? to : to + QPointF(sign(end.x()) * k, sign(end.y()) * k);
    // The midpoint lies on the line from c1 to c2, so the two quadratic halves meet there without
    // a kink.
    c.m = (c.c1 + c.c2) / 2;
    return c;
}

QPainterPath ArrowPainter::curvePath(QPointF from, Alignment start, QPointF to, Alignment end)
{
    const Curve c = curve(from, start, to, end);
    QPainterPath path(from);
    path.quadTo(c.c1, c.m);
    path.quadTo(c.c2, to);
    return path;
}

QPainterPath ArrowPainter::segmentedPath(const QList<QPointF> &points, double tension)
{
    QPainterPath path;
    if (points.isEmpty())
        return path;
    path.moveTo(points.first());
    const qsizetype last = points.size() - 1;
    for (qsizetype i = 0; i < last; ++i) {
        // The first and last points stand in for their missing neighbours, which keeps both
        // indexes in range.
        const QPointF before = points[std::max<qsizetype>(i - 1, 0)];
        const QPointF after = points[std::min(i + 2, last)];
        // Catmull-Rom tangents as Bezier controls: tension 0 gives straight pieces. For x of 0,
        // 60, 120 and tension 1, the first piece has controls at 10 and 40.
        const QPointF c1 = points[i] + (points[i + 1] - before) / 6 * tension;
        const QPointF c2 = points[i + 1] - (after - points[i]) / 6 * tension;
        path.cubicTo(c1, c2, points[i + 1]);
    }
    return path;
}

QPainterPath ArrowPainter::rectangularPath(QPointF from, Alignment start, QPointF to, double tailLength)
{
    double y1 = from.y();
    // Only exactly 1 or -1 makes a tail; any other value turns sideways at once. From (0,0) with 1
    // and tail 20 to (100,80), the corners are (0,20) and (100,20).
    if (start.y() == 1)
        y1 += tailLength;
    else if (start.y() == -1)
        y1 -= tailLength;
    QPainterPath path(from);
    path.lineTo(from.x(), y1);
    path.lineTo(to.x(), y1);
    path.lineTo(to);
    return path;
}

QPainterPath ArrowPainter::path() const
{
    if (!m_style)
        return {};
    switch (*m_style) {
    case ArrowStyle::curve:
        return curvePath(m_from, m_start, m_to, m_end);
    case ArrowStyle::segmented: {
        QList<QPointF> points;
        points.reserve(m_pivots.size() + 2);
        points << m_from << m_pivots << m_to;
        return segmentedPath(points, m_tension);
    }
    case ArrowStyle::rectangular:
        return rectangularPath(m_from, m_start, m_to, m_tailLength);
    }
    return {};
}

QRectF ArrowPainter::bounds() const
{
    const QRectF head(m_to - QPointF(m_headRadius, m_headRadius), QSizeF(2 * m_headRadius, 2 * m_headRadius));
    const QPainterPath p = path();
    // A Bezier curve stays within the hull of its control points, so their rectangle covers it
    // without solving for its extremes.
    const QRectF area = p.isEmpty() ? head : head.united(p.controlPointRect());
    const double grow = std::max(m_thickness, 0.0) / 2 + 2;
    return area.adjusted(-grow, -grow, grow, grow);
}

bool ArrowPainter::touches(const QRectF &area) const
{
    // A miter join reaches at most the pen's width from the line (the default miter limit), plus the antialiasing.
    const double grow = std::max(m_thickness, 0.0) + 2;
    const QRectF near = area.adjusted(-grow, -grow, grow, grow);
    const QRectF head(m_to - QPointF(m_headRadius, m_headRadius), QSizeF(2 * m_headRadius, 2 * m_headRadius));
    if (near.intersects(head))
        return true;
    const QPainterPath p = path();
    if (p.isEmpty() || !near.intersects(p.controlPointRect()))
        return false;
    // The line as straight pieces (curves flattened to well under a pixel).
    const QList<QLineF> edges = {QLineF(near.topLeft(), near.topRight()), QLineF(near.topRight(), near.bottomRight()),
                                 QLineF(near.bottomRight(), near.bottomLeft()),
                                 QLineF(near.bottomLeft(), near.topLeft())};
    for (const QPolygonF &polyline : p.toSubpathPolygons()) {
        for (qsizetype i = 0; i + 1 < polyline.size(); ++i) {
            const QLineF piece(polyline[i], polyline[i + 1]);
            // A level or upright piece has a rectangle of no height or width, which never
            // intersects; the half-pixel padding prevents that.
            if (!near.intersects(QRectF(piece.p1(), piece.p2()).normalized().adjusted(-0.5, -0.5, 0.5, 0.5)))
                continue;
            // Catches a piece lying wholly inside, which crosses no edge; the edge test below
            // catches one passing right through.
            if (near.contains(piece.p1()) || near.contains(piece.p2()))
                return true;
            for (const QLineF &edge : edges) {
                if (piece.intersects(edge) == QLineF::BoundedIntersection)
                    return true;
            }
        }
    }
    return false;
}

void ArrowPainter::paint(QPainter &painter) const
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The head is black whatever the arrow's colour.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0));
    painter.drawEllipse(m_to, m_headRadius, m_headRadius);
    const QPainterPath p = path();
    if (!p.isEmpty()) {
        QPen pen(QColor::fromRgba(m_color), m_thickness);
        pen.setCapStyle(Qt::FlatCap);
        pen.setJoinStyle(Qt::MiterJoin);
        painter.setPen(pen);
        // Without this the head's black brush would fill the area the line encloses.
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(p);
    }
    painter.restore();
}
