#include "draw_arrow.h"

#include "canvas_area.h"

#include <QPaintEvent>
#include <QPainter>
#include <algorithm>

ArrowLayer::ArrowLayer(QWidget *canvas) : QWidget(canvas)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    hide();
}

void ArrowLayer::showArrow(std::optional<ArrowPainter> painter)
{
    m_painter = std::move(painter);
    if (!m_painter) {
        hide();
        return;
    }
    const QRect area = m_painter->bounds().toAlignedRect();
    if (area != geometry())
        setGeometry(area); // repaints the old and the new area
    else if (isVisible())
        update();
    showWithinParent(this);
}

void ArrowLayer::paintEvent(QPaintEvent *event)
{
    if (!m_painter)
        return;
    // Repainted because something else changed under a part of the area that the line does not cross: the pixels
    // there are the grid's and the elements' alone.
    const QPoint origin = pos();
    const QRegion &exposed = event->region();
    if (!std::any_of(exposed.begin(), exposed.end(),
                     [&](const QRect &r) { return m_painter->touches(QRectF(r.translated(origin))); }))
        return;
    ++m_paintCount;
    QPainter p(this);
    p.translate(-pos());
    m_painter->paint(p);
}

DrawArrow::DrawArrow(QWidget *canvas, ElementPtr source, ElementPtr target, std::shared_ptr<ArrowParams> params,
                     std::shared_ptr<PivotList> pivots)
    : ArrowLayer(canvas), m_source(std::move(source)), m_target(std::move(target)), m_params(std::move(params)),
      m_pivots(std::move(pivots))
{
    // A change of the parameters alone does not redraw: they change together with the elements (zoom).
    m_sourceSub = m_source->subscribe([this] { redraw(); });
    m_targetSub = m_target->subscribe([this] { redraw(); });
    m_pivotsSub = m_pivots.subscribe([this] { redraw(); });
    redraw();
}

void DrawArrow::redraw()
{
    QList<QPointF> points;
    points.reserve(m_pivots.pivots().size());
    for (const auto &pivot : m_pivots.pivots())
        points << pivot->pivot();
    showArrow(ArrowPainter(m_source->pointAt(m_params->startArrowPosition), *m_params,
                           m_target->pointAt(m_params->endArrowPosition), std::move(points)));
}

DrawingArrowWidget::DrawingArrowWidget(QWidget *canvas) : ArrowLayer(canvas)
{
    m_sub = DrawingArrow::instance().subscribe([this] { redraw(); });
    redraw();
}

void DrawingArrowWidget::redraw()
{
    const DrawingArrow &arrow = DrawingArrow::instance();
    if (arrow.isZero())
        showArrow(std::nullopt);
    else
        showArrow(ArrowPainter(arrow.from, *arrow.params, arrow.to));
}
