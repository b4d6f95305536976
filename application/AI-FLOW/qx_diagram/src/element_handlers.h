#pragma once
// The connection handles of an element. The output handle (rightCenter) reports taps and draws a new connection
// when it is dragged: the arrow being drawn follows the pointer, bends towards an input handle under the pointer,
// and a release on the input handle of another element asks the page whether to add the connection. The input
// handles (all others) only take such drops; the pointer falls through them to the element.
#include "flow_element.h"
#include "handler_widget.h"

#include <QList>
#include <QPointF>

class ElementWidget;

class ElementHandler : public HandlerWidget
{
public:
    ElementHandler(ElementWidget *view, Handler handler);
    ~ElementHandler() override;

    Handler handler() const { return m_handler; }
    Alignment alignment() const { return handlerAlignment(m_handler); }
    bool isOutput() const { return m_handler == Handler::rightCenter; }
    ElementWidget *view() const { return m_view; }
    // The centre in canvas coordinates: the element's point at the handle's alignment.
    QPointF centre() const;
    // Follows the element.
    void relayout();
    bool isDrawing() const { return m_drawing; }

    // Input handles, while a connection from `source` is dragged over them.
    void dragEnter(const ElementPtr &source);
    void dragLeave();
    // True when the connection was added.
    bool drop(const ElementPtr &source);
    bool accepts(const ElementPtr &source) const;

private:
    void drawStart(QPointF pressCanvasPos);
    void drawUpdate(QPointF canvasPos);
    void drawEnd();

    ElementWidget *m_view;
    Handler m_handler;
    bool m_drawing = false;
    QPointF m_lastTapDown;              // canvas coordinates
    ElementHandler *m_target = nullptr; // the input handle under the pointer while drawing
};

// Makes the handles of an element's view, in the order of its handlers list.
struct ElementHandlers
{
    static QList<ElementHandler *> create(ElementWidget *view);
};
