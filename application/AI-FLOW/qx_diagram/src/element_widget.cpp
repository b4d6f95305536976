#include "element_widget.h"

#include "canvas_area.h"
#include "element_handlers.h"
#include "flow_chart.h"
#include "pointer_gesture.h"
#include "resize_widget.h"

#include <QMouseEvent>
#include <QPainter>
#include <cmath>

namespace {
// The integer box around a real one, and where the real box's corner lies inside it.
QPointF fraction(QPointF p)
{
    return {p.x() - std::floor(p.x()), p.y() - std::floor(p.y())};
}
} // namespace

ElementWidget::ElementWidget(FlowChart *canvas, ElementPtr element, QWidget *layer)
    : QWidget(layer), m_canvas(canvas), m_element(std::move(element)), m_resizeMode(m_element->resizable),
      m_madeFor(m_element->handlers)
{
    if (m_resizeMode) {
        m_resize = new ResizeWidget(this);
        // Taps and drags do nothing in resize mode.
        m_gesture = new PointerGesture(this, canvas, {});
    } else {
        m_handlers = ElementHandlers::create(this);
        PointerGesture::Handlers h;
        h.tapDown = [this](QPointF windowPos, QPointF canvasPos) {
            m_lastTapDown = windowPos;
            m_grasp = canvasPos - m_element->position;
            m_pressedAt = m_element->position;
        };
        h.tap = [this] {
            if (m_canvas->callbacks().onElementPressed)
                m_canvas->callbacks().onElementPressed(this, m_lastTapDown, m_element);
        };
        h.longPress = [this] {
            if (m_canvas->callbacks().onElementLongPressed)
                m_canvas->callbacks().onElementLongPressed(this, m_lastTapDown, m_element);
        };
        // The element follows the pointer, holding the point at which it was grasped; the release leaves it there.
        h.dragUpdate = [this](QPointF canvasPos, QPointF) { m_element->changePosition(canvasPos - m_grasp); };
        h.dragEnd = [this](QPointF canvasPos) {
            m_element->changePosition(canvasPos - m_grasp);
            if (m_element->position != m_pressedAt && m_canvas->callbacks().onElementChanged)
                m_canvas->callbacks().onElementChanged(m_element);
        };
        m_gesture = new PointerGesture(this, canvas, std::move(h));
        setCursor(Qt::OpenHandCursor);
    }
    m_sub = m_element->subscribe([this] { relayout(); });
    relayout();
}

ElementWidget::~ElementWidget() = default;

void ElementWidget::makeContent()
{
    const FlowChartCallbacks &cb = m_canvas->callbacks();
    m_content = cb.elementBuilder ? cb.elementBuilder(this, m_element) : nullptr;
    if (!m_content)
        m_content = new ElementBox(m_element);
    m_content->setParent(this);
    m_content->lower(); // under the handles
    m_content->show();
    m_rescalePending = false; // built at the current zoom
}

QWidget *ElementWidget::content() const
{
    if (!m_content)
        const_cast<ElementWidget *>(this)->makeContent();
    return m_content;
}

void ElementWidget::rebuildContent()
{
    if (!m_content)
        return; // built from the element when the view comes onto the canvas
    // the pointer may be on a part of the old content (the press that selected the element): it goes later
    QWidget *old = m_content;
    old->hide();
    old->deleteLater();
    m_content = nullptr;
    if (isHidden())
        return;
    makeContent();
    relayout();
}

void ElementWidget::rescaleContent()
{
    if (!m_content)
        return;
    if (isHidden()) {
        m_rescalePending = true;
        return;
    }
    rescaleNow();
}

void ElementWidget::rescaleNow()
{
    m_rescalePending = false;
    if (dynamic_cast<ElementBox *>(m_content)) {
        m_content->update();
        return;
    }
    const FlowChartCallbacks &cb = m_canvas->callbacks();
    if (!cb.elementRescaler || !cb.elementRescaler(m_content, m_element))
        rebuildContent();
}

bool ElementWidget::fitsElement() const
{
    return m_resizeMode == m_element->resizable && m_madeFor == m_element->handlers;
}

QRectF ElementWidget::box() const
{
    const FlowElement &e = *m_element;
    if (m_resizeMode)
        return {e.position, e.size};
    return {e.position, e.size + QSizeF(e.handlerSize, e.handlerSize)};
}

void ElementWidget::relayout()
{
    const FlowElement &e = *m_element;
    const QRectF outer = box();
    const QRect area = outer.toAlignedRect();
    if (area != geometry())
        setGeometry(area);
    // The element being dragged stays shown wherever the pointer takes it (hiding it would end the drag).
    if (!m_gesture->isPressed())
        showWithinParent(this);
    if (isHidden())
        return; // placed when it comes onto the canvas
    if (!m_content)
        makeContent();
    else if (m_rescalePending)
        rescaleNow();
    // Local coordinates of the outer box's corner (the widget is aligned to whole pixels).
    const QPointF corner = fraction(e.position);
    const QRectF contentBox =
        m_resizeMode ? QRectF(corner, e.size) : QRectF(corner + QPointF(e.handlerSize / 2, e.handlerSize / 2), e.size);
    // The content gets at most the content box, centred in it.
    const QSize available = contentBox.toRect().size();
    const QSize given = available.boundedTo(m_content->maximumSize());
    const QPoint topLeft =
        contentBox.toRect().topLeft() +
        (m_resizeMode ? QPoint()
                      : QPoint((available.width() - given.width()) / 2, (available.height() - given.height()) / 2));
    const QRect contentRect(topLeft, given);
    if (contentRect != m_content->geometry())
        m_content->setGeometry(contentRect);
    m_content->update();
    for (ElementHandler *h : std::as_const(m_handlers))
        h->relayout();
    if (m_resize)
        m_resize->place(contentBox);
}

ElementBox::ElementBox(ElementPtr element, QWidget *parent) : QWidget(parent), m_element(std::move(element)) {}

void ElementBox::paintEvent(QPaintEvent *)
{
    ++m_paintCount;
    const FlowElement &e = *m_element;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double border = std::max(e.borderThickness, 0.0);
    const QRectF r = QRectF(rect()).adjusted(border / 2, border / 2, -border / 2, -border / 2);
    const double radius = 8 * e.handlerSize / 15;
    p.setPen(border > 0 ? QPen(QColor::fromRgba(e.borderColor), border) : QPen(Qt::NoPen));
    p.setBrush(QColor::fromRgba(e.backgroundColor));
    p.drawRoundedRect(r, radius, radius);
    QFont font = this->font();
    if (e.fontFamily)
        font.setFamily(*e.fontFamily);
    font.setPixelSize(std::max(1, int(std::lround(e.textSize))));
    font.setBold(e.textIsBold);
    p.setFont(font);
    p.setPen(QColor::fromRgba(e.textColor));
    p.drawText(r.adjusted(4, 4, -4, -4), Qt::AlignCenter | Qt::TextWordWrap, e.text);
}
