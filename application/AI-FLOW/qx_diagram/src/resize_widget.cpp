#include "resize_widget.h"

#include "dashboard.h"
#include "element_widget.h"
#include "flow_chart.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {
// A diagonal double arrow (top-left to bottom-right) on a transparent square.
QIcon doubleArrowIcon()
{
    constexpr int side = 48;
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink(0x42, 0x42, 0x42);
    p.setPen(QPen(ink, 5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(14, 14), QPointF(34, 34));
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    QPainterPath heads;
    heads.moveTo(6, 6);
    heads.lineTo(24, 8);
    heads.lineTo(8, 24);
    heads.closeSubpath();
    heads.moveTo(42, 42);
    heads.lineTo(24, 40);
    heads.lineTo(40, 24);
    heads.closeSubpath();
    p.drawPath(heads);
    return QIcon(pixmap);
}
} // namespace

ResizeWidget::ResizeWidget(ElementWidget *view)
    : HandlerWidget(side, side, handlerWhite, handlerBlue, doubleArrowIcon(), view), m_view(view)
{
    setCursor(Qt::SizeFDiagCursor);
}

void ResizeWidget::place(const QRectF &contentBox)
{
    placeBox(QRectF(contentBox.bottomRight() - QPointF(side, side), QSizeF(side, side)));
}

void ResizeWidget::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    if (event->button() != Qt::LeftButton)
        return;
    m_pressed = true;
    m_startSize = m_view->element()->size;
    m_sizeAtPress = m_startSize;
    m_lastGlobal = event->globalPosition();
}

void ResizeWidget::mouseMoveEvent(QMouseEvent *event)
{
    event->accept();
    if (!m_pressed)
        return;
    // The start size takes every movement, also beyond the limit that the element applies.
    m_startSize +=
        QSizeF(event->globalPosition().x() - m_lastGlobal.x(), event->globalPosition().y() - m_lastGlobal.y());
    m_lastGlobal = event->globalPosition();
    m_view->element()->changeSize(m_startSize);
}

void ResizeWidget::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    if (!m_pressed || event->button() != Qt::LeftButton)
        return;
    m_pressed = false;
    FlowChart *canvas = m_view->canvas();
    const ElementPtr element = m_view->element();
    const bool resized = element->size != m_sizeAtPress;
    // the view (this handle with it) may be rebuilt when the element leaves resize mode: nothing of it is used after
    const std::function<void(const ElementPtr &)> changed = canvas->callbacks().onElementChanged;
    canvas->dashboard().setElementResizable(*element, false);
    if (resized && changed)
        changed(element);
}
