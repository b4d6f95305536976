/*
 * Lets a user pull a connection out of one element and drop it on another. A drag on the output
 * handle runs drawStart, drawUpdate and drawEnd there, while the input handle found under the
 * pointer gets dragEnter, dragLeave and drop. Both sides share the single DrawingArrow instance:
 * its params carry the start alignment from drawStart to drop, so the reset has to come last. A
 * connection is stored only if the page's onNewConnection agrees.
 */
#include "element_handlers.h"

#include "element_widget.h"
#include "flow_chart.h"
#include "pointer_gesture.h"

#include <QMouseEvent>

ElementHandler::ElementHandler(ElementWidget *view, Handler handler)
    : HandlerWidget(view->element()->handlerSize, view->element()->handlerSize, handlerWhite, handlerBlue, {}, view),
      m_view(view), m_handler(handler)
{
    if (isOutput()) {
        FlowChart *canvas = view->canvas();
        PointerGesture::Handlers h;
        // Kept because tap and longPress bring no position of their own.
        h.tapDown = [this](QPointF, QPointF canvasPos) { m_lastTapDown = canvasPos; };
        h.tap = [this] {
            const FlowChartCallbacks &cb = m_view->canvas()->callbacks();
            if (cb.onHandlerPressed)
                cb.onHandlerPressed(this, m_lastTapDown, m_handler, m_view->element());
        };
        h.longPress = [this] {
            const FlowChartCallbacks &cb = m_view->canvas()->callbacks();
            if (cb.onHandlerLongPressed)
                cb.onHandlerLongPressed(this, m_lastTapDown, m_handler, m_view->element());
        };
        h.dragStart = [this](QPointF pressCanvasPos) { drawStart(pressCanvasPos); };
        h.dragUpdate = [this](QPointF canvasPos, QPointF) { drawUpdate(canvasPos); };
        h.dragEnd = [this](QPointF) { drawEnd(); };
        // Taken off the canvas in the middle of a drag: the arrow being drawn goes away, nothing is dropped.
        h.dragCancel = [this] {
            m_target = nullptr;
            drawEnd();
        };
        new PointerGesture(this, canvas, std::move(h));
        setCursor(Qt::CrossCursor);
    }
    relayout();
}

ElementHandler::~ElementHandler()
{
    // A view that goes away in the middle of a drag leaves no arrow behind.
    if (m_drawing)
        DrawingArrow::instance().reset();
}

QPointF ElementHandler::centre() const
{
    return m_view->element()->pointAt(alignment());
}

void ElementHandler::relayout()
{
    const FlowElement &e = *m_view->element();
    const double side = e.handlerSize;
    // View coordinates: the canvas point minus the view's (whole-pixel) corner.
    const QPointF c = centre() - QPointF(m_view->pos());
    // With a centre at (100.5, 40), a view at (80, 30) and a side of 10, the box starts at (15.5,
    // 5).
    placeBox(QRectF(c - QPointF(side / 2, side / 2), QSizeF(side, side)));
}

// Refuses a null source and a connection from an element to itself.
bool ElementHandler::accepts(const ElementPtr &source) const
{
    return !isOutput() && source && !(*source == *m_view->element());
}

void ElementHandler::dragEnter(const ElementPtr &)
{
    DrawingArrow &arrow = DrawingArrow::instance();
    arrow.setParams(arrow.params->copyWith(alignment(), ArrowStyle::curve));
}

void ElementHandler::dragLeave()
{
    DrawingArrow &arrow = DrawingArrow::instance();
    // Undoes dragEnter: (0, 0) is the end alignment drawStart begins with.
    arrow.setParams(arrow.params->copyWith({0, 0}, ArrowStyle::curve));
}

bool ElementHandler::drop(const ElementPtr &source)
{
    if (!accepts(source))
        return false;
    // Keep everything needed alive: the page may redraw the canvas from its callback.
    const ElementPtr target = m_view->element();
    FlowChart *canvas = m_view->canvas();
    const std::shared_ptr<Dashboard> keep(canvas->dashboardPtr());
    const FlowChartCallbacks::NewConnection ask = canvas->callbacks().onNewConnection;
    // Without an onNewConnection callback the drop adds nothing.
    if (!ask || !ask(source, target))
        return false;
    // The start alignment comes from drawStart; the end becomes this handle's, for example (-1,
    // -0.55) on the left.
    keep->addNextById(*source, target->id, DrawingArrow::instance().params->copyWith(alignment()));
    return true;
}

void ElementHandler::drawStart(QPointF pressCanvasPos)
{
    DrawingArrow &arrow = DrawingArrow::instance();
    arrow.params = ArrowParams::create({.startArrowPosition = alignment(), .endArrowPosition = {0, 0}});
    // The arrow starts where the pointer went down, next to the handle.
    arrow.from = pressCanvasPos;
    arrow.setParams(arrow.params->copyWith({0, 0}, ArrowStyle::curve));
    m_drawing = true;
    m_target = nullptr;
    setFill(handlerBlue);
}

void ElementHandler::drawUpdate(QPointF canvasPos)
{
    FlowChart *canvas = m_view->canvas();
    // The offset moves only the drawn tip; the handle is looked up at the pointer itself.
    DrawingArrow::instance().setTo(canvasPos + canvas->dashboard().handlerFeedbackOffset);
    ElementHandler *over = canvas->inputHandlerAt(canvasPos);
    if (over == m_target)
        return;
    // Leave before enter: dragLeave zeroes the end alignment, which would wipe out what the new
    // handle's dragEnter sets.
    if (m_target)
        m_target->dragLeave();
    m_target = over;
    if (m_target)
        m_target->dragEnter(m_view->element());
}

void ElementHandler::drawEnd()
{
    // Everything this view needs after the drop: the page's callback may rebuild the canvas.
    ElementHandler *target = m_target;
    m_target = nullptr;
    // Cleared before the drop: if the callback destroys this view, the destructor then leaves
    // alone the params that drop still reads.
    m_drawing = false;
    setFill(handlerWhite);
    const ElementPtr source = m_view->element();
    if (target)
        target->drop(source);
    DrawingArrow::instance().reset();
}

QList<ElementHandler *> ElementHandlers::create(ElementWidget *view)
{
    QList<ElementHandler *> handlers;
    for (Handler h : std::as_const(view->element()->handlers))
        handlers << new ElementHandler(view, h);
    return handlers;
}
