#pragma once
// The view of one element on the canvas: the content that the page builds for it, inside a margin of half a handle,
// with the connection handles above it; dragging it moves the element. In resize mode it shows the content at the
// element's exact size with a resize handle at the bottom-right corner instead.
// A view off the canvas (hidden) builds, rebuilds and rescales its content only when it comes onto the canvas: a
// large diagram then opens, zooms and changes at the cost of the views on the canvas.
#include "flow_chart_callbacks.h"
#include "flow_element.h"

#include <QList>
#include <QPointF>
#include <QWidget>

class Dashboard;
class ElementHandler;
class FlowChart;
class PointerGesture;
class ResizeWidget;

class ElementWidget : public QWidget
{
public:
    // Placed in `layer`, a view of the canvas's size and place.
    ElementWidget(FlowChart *canvas, ElementPtr element, QWidget *layer);
    ~ElementWidget() override;

    const ElementPtr &element() const { return m_element; }
    FlowChart *canvas() const { return m_canvas; }
    // The content; a view that has not been on the canvas yet builds it now.
    QWidget *content() const;
    const QList<ElementHandler *> &handlers() const { return m_handlers; }
    ResizeWidget *resizeHandle() const { return m_resize; }
    // The outer box in canvas coordinates (resize mode: the content box).
    QRectF box() const;
    // Follows the element's position and size.
    void relayout();
    // Whether the view is still the one its element would get: the same resize mode and the same handles (a change
    // of either needs a new view).
    bool fitsElement() const;
    // Asks the page for the element's content again (its data or look changed); the old content goes after the
    // current event. Off the canvas it is only dropped, and built when the view comes onto the canvas.
    void rebuildContent();
    // Brings the content to the element's current zoom: the page's content rescales itself in place (or, if it
    // cannot, is built anew); the plain box paints from the element anyway. Off the canvas this waits until the
    // view comes onto it.
    void rescaleContent();
    // Whether the content exists (tests: views off the canvas have none until they come onto it).
    bool hasContent() const { return m_content != nullptr; }

private:
    void makeContent();
    void rescaleNow();

    FlowChart *m_canvas;
    ElementPtr m_element;
    bool m_resizeMode;
    QList<Handler> m_madeFor; // the element's handles when the view was made
    QWidget *m_content = nullptr;
    bool m_rescalePending = false; // the zoom changed while the view was off the canvas
    QList<ElementHandler *> m_handlers;
    ResizeWidget *m_resize = nullptr;
    PointerGesture *m_gesture = nullptr;
    QPointF m_grasp;       // the pointer-down position in the outer box
    QPointF m_lastTapDown; // window position of the last tap-down
    QPointF m_pressedAt;   // the element's position at the last tap-down
    Subscription m_sub;
};

// The content shown when the page builds none: a rounded box in the element's colours with its text.
class ElementBox : public QWidget
{
public:
    ElementBox(ElementPtr element, QWidget *parent = nullptr);
    int paintCount() const { return m_paintCount; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ElementPtr m_element;
    int m_paintCount = 0;
};
