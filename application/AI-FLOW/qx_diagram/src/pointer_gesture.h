#pragma once
// Tells taps, long presses and drags of the primary mouse button apart for one view of the canvas: it takes the
// owner's mouse events (an event filter on it) and reports positions in canvas coordinates (the canvas is the view
// that shows the whole diagram). Secondary buttons are taken and do nothing, so they never reach the views below.
// Hiding the owner cancels a drag in progress.
#include <QObject>
#include <QPointF>
#include <functional>

class QMouseEvent;
class QTimer;
class QWidget;

class PointerGesture : public QObject
{
public:
    struct Handlers
    {
        std::function<void(QPointF windowPos, QPointF canvasPos)> tapDown;
        std::function<void()> tap;
        std::function<void()> longPress;
        // The pointer moved farther than the drag distance; the position of the press that started it.
        std::function<void(QPointF pressCanvasPos)> dragStart;
        // Every move of a drag, the first included: the position and the movement since the last report (the first
        // movement counts from the press).
        std::function<void(QPointF canvasPos, QPointF delta)> dragUpdate;
        // Release of a drag.
        std::function<void(QPointF canvasPos)> dragEnd;
        // The owner was hidden in the middle of a drag; without it, dragEnd is called.
        std::function<void()> dragCancel;
    };

    PointerGesture(QWidget *owner, QWidget *canvas, Handlers handlers);

    bool isDragging() const { return m_dragging; }
    // The primary button went down on the owner and is not released yet.
    bool isPressed() const { return m_pressed; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void press(QMouseEvent *event);
    void move(QMouseEvent *event);
    void release(QMouseEvent *event);
    void cancel();
    QPointF toCanvas(QMouseEvent *event) const;

    QWidget *m_owner;
    QWidget *m_canvas;
    Handlers m_handlers;
    QTimer *m_longPressTimer = nullptr;
    bool m_pressed = false;
    bool m_dragging = false;
    bool m_longPressed = false;
    QPointF m_pressCanvas;
    QPointF m_lastCanvas;
};
