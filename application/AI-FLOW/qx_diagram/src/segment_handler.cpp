#include "segment_handler.h"

#include "canvas_area.h"
#include "dashboard.h"
#include "pointer_gesture.h"

#include <QMouseEvent>
#include <QPainter>

SegmentHandler::SegmentHandler(QWidget *canvas, std::shared_ptr<Pivot> pivot, Dashboard &dashboard)
    : QWidget(canvas), m_pivot(std::move(pivot)), m_dashboard(dashboard)
{
    setCursor(Qt::SizeAllCursor);
    // The bend point follows the pointer; it stays where the pointer lets go of it.
    PointerGesture::Handlers h;
    h.dragUpdate = [this](QPointF canvasPos, QPointF) { m_pivot->setPivot(canvasPos); };
    m_gesture = new PointerGesture(this, canvas, std::move(h));
    m_sub = m_pivot->subscribe([this] { relayout(); });
    relayout();
}

double SegmentHandler::radius() const
{
    return 5 * m_dashboard.zoomFactor();
}

void SegmentHandler::relayout()
{
    const double r = radius();
    const QRect area = QRectF(m_pivot->pivot() - QPointF(r, r), QSizeF(2 * r, 2 * r)).toAlignedRect();
    if (area != geometry())
        setGeometry(area);
    else if (isVisible())
        update();
    // A handle being dragged stays shown wherever the pointer takes it (hiding it would end the drag).
    if (!m_gesture->isPressed())
        showWithinParent(this);
}

void SegmentHandler::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0));
    const double r = radius();
    p.drawEllipse(m_pivot->pivot() - pos(), r, r);
}
