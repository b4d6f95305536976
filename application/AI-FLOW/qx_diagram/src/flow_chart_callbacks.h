#pragma once
// What the page that shows a diagram is told by the canvas and its views. The first argument of the callbacks is
// the view that was touched, from which the page can open dialogs.
#include "flow_element.h"

#include <QPointF>
#include <functional>

class QWidget;

struct FlowChartCallbacks
{
    using NewConnection = std::function<bool(const ElementPtr &source, const ElementPtr &target)>;

    // Builds the content shown inside an element (parented to the given view); without it, a plain box with the
    // element's colours and text.
    std::function<QWidget *(QWidget *view, const ElementPtr &element)> elementBuilder;
    // Brings a content made by elementBuilder to the diagram's current zoom in place (its sizes, fonts and gaps);
    // false, or no such callback: the content is built anew instead.
    std::function<bool(QWidget *content, const ElementPtr &element)> elementRescaler;
    // A tap or long press on an element; the window position of the tap-down.
    std::function<void(QWidget *view, QPointF windowPos, const ElementPtr &element)> onElementPressed;
    std::function<void(QWidget *view, QPointF windowPos, const ElementPtr &element)> onElementLongPressed;
    // A tap or long press on an element's output handle; the position in canvas coordinates.
    std::function<void(QWidget *view, QPointF canvasPos, Handler handler, const ElementPtr &element)> onHandlerPressed;
    std::function<void(QWidget *view, QPointF canvasPos, Handler handler, const ElementPtr &element)>
        onHandlerLongPressed;
    // A tap on the empty canvas, in canvas coordinates.
    std::function<void(QWidget *view, QPointF canvasPos)> onDashboardTapped;
    // Asked when a connection is dropped on an input handle of another element; true lets it be added.
    NewConnection onNewConnection;
    // The user moved an element (at the end of the drag) or resized it (at the release of the resize handle), and
    // its place or size differs from before.
    std::function<void(const ElementPtr &element)> onElementChanged;
};
