#pragma once
// Paints one arrow of the diagram in canvas coordinates: a path from `from` to `to` in one of three styles (a
// double quadratic curve, a spline through the bend points, or right angles), stroked in the arrow's colour, over a
// black head disc at `to`.
#include "arrow_params.h"

#include <QList>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>

class QPainter;

class ArrowPainter
{
public:
    ArrowPainter(QPointF from, const ArrowParams &params, QPointF to, QList<QPointF> pivots = {});

    QPointF from() const { return m_from; }
    QPointF to() const { return m_to; }

    // The path of the arrow's style; empty without a style.
    QPainterPath path() const;
    // The area that paint() may touch.
    QRectF bounds() const;
    // Whether paint() may touch a pixel of `area` (the head disc, or the stroke with its widest join): an arrow
    // whose bounds cross a repainted area but whose line passes elsewhere need not be painted again.
    bool touches(const QRectF &area) const;
    void paint(QPainter &painter) const;

    // The construction points of the curve style: quadratic segments from `from` with control point c1 to m, and
    // from m with control point c2 to `to`.
    struct Curve
    {
        QPointF c1, c2, m;
    };
    static Curve curve(QPointF from, Alignment start, QPointF to, Alignment end);
    static QPainterPath curvePath(QPointF from, Alignment start, QPointF to, Alignment end);
    // A cubic spline through the points; tension 1 is Catmull-Rom, tension 0 the polyline.
    static QPainterPath segmentedPath(const QList<QPointF> &points, double tension);
    static QPainterPath rectangularPath(QPointF from, Alignment start, QPointF to, double tailLength);

private:
    QPointF m_from;
    QPointF m_to;
    QList<QPointF> m_pivots;
    double m_thickness;
    double m_headRadius;
    double m_tailLength;
    Argb m_color;
    std::optional<ArrowStyle> m_style;
    double m_tension;
    Alignment m_start;
    Alignment m_end;
};
