#pragma once
// The canvas that shows one diagram: the dotted grid, one view per element, the arrows of the outgoing connections,
// the handles of the bend points of segmented arrows and, on top, the arrow being drawn out of a handle. Dragging
// the empty canvas pans the diagram, a pinch (or Ctrl + wheel) zooms it, and taps are reported to the page.
// All pointer handling is the canvas's own (no platform drag and drop), so it works the same without a screen.
#include "dashboard.h"
#include "flow_chart_callbacks.h"

#include <QHash>
#include <QList>
#include <QPointF>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

class DrawArrow;
class DrawingArrowWidget;
class ElementHandler;
class ElementWidget;
class GridBackground;
class SegmentHandler;

class FlowChart : public QWidget
{
public:
    FlowChart(std::shared_ptr<Dashboard> dashboard, FlowChartCallbacks callbacks, QWidget *parent = nullptr);
    ~FlowChart() override;

    Dashboard &dashboard() const { return *m_dashboard; }
    const std::shared_ptr<Dashboard> &dashboardPtr() const { return m_dashboard; }
    const FlowChartCallbacks &callbacks() const { return m_callbacks; }

    // Brings the views to the diagram, once, after the current event (a change of the diagram notifies often in a
    // row): the views of elements, connections and bend points that are still there are kept where they are, views
    // are made for new ones only and those of removed ones go; the contents marked by refreshElement are built
    // again. When the kept element views no longer stand in the diagram's drawing order, or fewer than half of the
    // elements keep theirs (another diagram), every view is made anew (redrawNow). A change of the page alone thus
    // costs nothing that grows with the diagram.
    void redraw();
    // A notification of the diagram: a redraw that also brings every kept view to the model's positions, sizes and
    // zoom (a zoom or a recentring moves them all).
    void diagramChanged();
    // Builds the content of the element's view again with the next redraw (its data has changed); nothing else is
    // made anew.
    void refreshElement(const FlowElement &element);
    // Makes every view anew with the next redraw (their look depends on something every content takes when it is
    // built, such as the theme).
    void rebuildAll();
    // Brings every view to the model's positions and sizes and every element's content to the current zoom,
    // keeping the view objects.
    void rescaleViews();
    // Makes every view anew at once.
    void redrawNow();
    // Builds the content of one element's view again at once (see ElementWidget::rebuildContent).
    void rebuildElement(const FlowElement &element);
    // Moves every view to the model's positions without rebuilding (after a pan). Views wholly outside the canvas
    // are hidden (all of them stay in the lists below).
    void relayout();

    // Gestures on the canvas; the focal point in canvas coordinates. The zoom during a gesture is the zoom at its
    // start plus (scale - 1); the movement of the focal point pans the diagram.
    void scaleStart();
    void scaleUpdate(double scale, QPointF focalPoint, QPointF focalDelta);
    void scaleEnd();
    double zoomBase() const { return m_zoomBase; }
    QPointF lastTapDown() const { return m_lastTapDown; }

    // The topmost input handle at a canvas position, if any.
    ElementHandler *inputHandlerAt(QPointF canvasPos) const;

    GridBackground *grid() const { return m_grid; }
    const QList<ElementWidget *> &elementViews() const { return m_elementViews; }
    const QList<DrawArrow *> &arrowViews() const { return m_arrowViews; }
    const QList<SegmentHandler *> &segmentHandlers() const { return m_segmentHandlers; }
    DrawingArrowWidget *drawingArrowView() const { return m_drawingArrow; }
    ElementWidget *viewOf(const FlowElement &element) const;

protected:
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    void reportGeometry();
    void scheduleReportGeometry();
    // What redraw does once the event is over; false when it had to make every view anew.
    bool syncViews();
    void syncArrows();
    // Every element by its id (the first one of an id, as the diagram's look-up finds it).
    QHash<QString, ElementPtr> elementsById() const;
    void placeViews(bool rescale);

    std::shared_ptr<Dashboard> m_dashboard;
    FlowChartCallbacks m_callbacks;
    GridBackground *m_grid;
    // The element, arrow and bend-point views of the current redraw, in drawing order. It also takes the pointer
    // where no view does (the empty canvas).
    QWidget *m_stage = nullptr;
    std::function<void(QWidget *)> m_stageGestures;
    DrawingArrowWidget *m_drawingArrow;
    QList<ElementWidget *> m_elementViews;
    QList<DrawArrow *> m_arrowViews;
    QList<SegmentHandler *> m_segmentHandlers;
    double m_zoomBase = 0;
    QPointF m_lastTapDown;
    bool m_redrawPending = false;
    bool m_rebuildPending = false;
    bool m_placePending = false;                // diagramChanged's
    QList<const FlowElement *> m_staleContents; // refreshElement's, for the next redraw
    bool m_reportPending = false;
    bool m_inNativeZoom = false;
    double m_nativeScale = 1;
    Subscription m_sub;
};
