#pragma once
// The canvas that shows one diagram: the dotted grid, one view per element, the arrows of the outgoing connections,
// the handles of the bend points of segmented arrows and, on top, the arrow being drawn out of a handle. Dragging
// the empty canvas pans the diagram, a pinch (or Ctrl + wheel) zooms it, and taps are reported to the page.
// All pointer handling is the canvas's own (no platform drag and drop), so it works the same without a screen.
#include "dashboard.h"
#include "flow_chart_callbacks.h"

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

    // Rebuilds every element, arrow and bend-point view from the model, once, after the current event (a change of
    // the diagram notifies often in a row). The page calls it when the content of its elements changes.
    void redraw();
    // What a notification of the diagram does, once, after the current event: when the diagram still has the
    // elements, connections and bend points that the views were made for (a zoom, a recentring), the views are
    // moved and rescaled in place (rescaleViews); otherwise they are made anew.
    void diagramChanged();
    // Brings every view to the model's positions and sizes and every element's content to the current zoom,
    // keeping the view objects.
    void rescaleViews();
    // Rebuilds at once.
    void redrawNow();
    // Builds the content of one element's view again (see ElementWidget::rebuildContent); nothing else is made anew.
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
    // The parts of the diagram that the views are made from (see diagramChanged).
    struct ViewPlan
    {
        std::vector<quintptr> parts;
        QStringList targets;
        bool operator==(const ViewPlan &) const = default;
    };
    ViewPlan viewPlan() const;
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
    bool m_changePending = false;
    ViewPlan m_viewPlan; // what the current views were made from
    bool m_reportPending = false;
    bool m_inNativeZoom = false;
    double m_nativeScale = 1;
    Subscription m_sub;
};
