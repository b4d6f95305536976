/*
 * Follows one left-button press at a time from press() through move() to release() or cancel(),
 * with the flags for pressed, dragging and long-pressed deciding which handler runs. A tap is
 * reported on release only if neither a drag nor a long press came first; a drag may still follow
 * a long press. Mouse events stop at the filter, so the owner's own mouse handlers don't see them.
 * Each handler may be left empty.
 */
#include "pointer_gesture.h"

#include <QApplication>
#include <QMouseEvent>
#include <QStyleHints>
#include <QTimer>
#include <QWidget>

PointerGesture::PointerGesture(QWidget *owner, QWidget *canvas, Handlers handlers)
    : QObject(owner), m_owner(owner), m_canvas(canvas), m_handlers(std::move(handlers))
{
    owner->installEventFilter(this);
    // Without a long press handler there is no timer, so holding the button still ends as a tap.
    if (m_handlers.longPress) {
        m_longPressTimer = new QTimer(this);
        m_longPressTimer->setSingleShot(true);
        m_longPressTimer->setInterval(QGuiApplication::styleHints()->mousePressAndHoldInterval());
        connect(m_longPressTimer, &QTimer::timeout, this, [this] {
            if (!m_pressed || m_dragging)
                return;
            // Set before the handler runs, so that the coming release is not taken for a tap.
            m_longPressed = true;
            m_handlers.longPress();
        });
    }
}

bool PointerGesture::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_owner)
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: // a second click is one more tap
        press(static_cast<QMouseEvent *>(event));
        return true;
    case QEvent::MouseMove:
        move(static_cast<QMouseEvent *>(event));
        return true;
    case QEvent::MouseButtonRelease:
        release(static_cast<QMouseEvent *>(event));
        return true;
    case QEvent::Hide:
        cancel();
        // Passed on, since the owner still has to process its own hiding.
        return false;
    default:
        return false;
    }
}

QPointF PointerGesture::toCanvas(QMouseEvent *event) const
{
    // mapTo() requires the canvas to be an ancestor of the owner.
    return m_owner == m_canvas ? event->position() : m_owner->mapTo(m_canvas, event->position());
}

void PointerGesture::press(QMouseEvent *event)
{
    event->accept();
    if (event->button() != Qt::LeftButton || m_pressed)
        return;
    m_pressed = true;
    m_dragging = false;
    m_longPressed = false;
    m_pressCanvas = m_lastCanvas = toCanvas(event);
    if (m_handlers.tapDown)
        m_handlers.tapDown(event->scenePosition(), m_pressCanvas);
    if (m_longPressTimer)
        m_longPressTimer->start();
}

void PointerGesture::move(QMouseEvent *event)
{
    event->accept();
    if (!m_pressed || !(event->buttons() & Qt::LeftButton))
        return;
    const QPointF p = toCanvas(event);
    if (!m_dragging) {
        // The distance is the sum of both axes: with a limit of 10, moving 6 across and 4 down
        // starts the drag.
        if ((p - m_pressCanvas).manhattanLength() < QApplication::startDragDistance())
            return;
        m_dragging = true;
        if (m_longPressTimer)
            m_longPressTimer->stop();
        if (m_handlers.dragStart)
            m_handlers.dragStart(m_pressCanvas);
    }
    const QPointF delta = p - m_lastCanvas;
    m_lastCanvas = p;
    if (m_handlers.dragUpdate)
        m_handlers.dragUpdate(p, delta);
}

void PointerGesture::release(QMouseEvent *event)
{
    event->accept();
    if (!m_pressed || event->button() != Qt::LeftButton)
        return;
    const QPointF p = toCanvas(event);
    // Reports movement that no move event delivered, so the deltas add up to the full path before
    // the drag ends.
    if (m_dragging && p != m_lastCanvas && m_handlers.dragUpdate) {
        const QPointF delta = p - m_lastCanvas;
        m_lastCanvas = p;
        m_handlers.dragUpdate(p, delta);
    }
    const bool dragged = m_dragging;
    const bool longPressed = m_longPressed;
    // Cleared before the final handler, which then finds no gesture in progress; if it hides the
    // owner, cancel() has no drag left to end.
    m_pressed = m_dragging = m_longPressed = false;
    if (m_longPressTimer)
        m_longPressTimer->stop();
    if (dragged) {
        if (m_handlers.dragEnd)
            m_handlers.dragEnd(m_lastCanvas);
    } else if (!longPressed && m_handlers.tap) {
        m_handlers.tap();
    }
}

void PointerGesture::cancel()
{
    const bool dragged = m_dragging;
    m_pressed = m_dragging = m_longPressed = false;
    if (m_longPressTimer)
        m_longPressTimer->stop();
    // A press that had not become a drag is dropped silently, without a tap.
    if (!dragged)
        return;
    if (m_handlers.dragCancel)
        m_handlers.dragCancel();
    else if (m_handlers.dragEnd)
        m_handlers.dragEnd(m_lastCanvas);
}
