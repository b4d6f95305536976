#include "flow_chart.h"

#include "canvas_area.h"
#include "draw_arrow.h"
#include "element_handlers.h"
#include "element_widget.h"
#include "grid_background.h"
#include "pointer_gesture.h"
#include "segment_handler.h"

#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QTimer>
#include <QWheelEvent>

FlowChart::FlowChart(std::shared_ptr<Dashboard> dashboard, FlowChartCallbacks callbacks, QWidget *parent)
    : QWidget(parent), m_dashboard(dashboard ? std::move(dashboard) : std::make_shared<Dashboard>()),
      m_callbacks(std::move(callbacks))
{
    setAttribute(Qt::WA_AcceptTouchEvents, false);
    m_grid = new GridBackground(m_dashboard->gridBackgroundParams, this);
    // The empty canvas (each stage, where no view lies): taps are reported, drags pan the diagram.
    m_stageGestures = [this](QWidget *stage) {
        PointerGesture::Handlers h;
        h.tapDown = [this](QPointF, QPointF canvasPos) { m_lastTapDown = canvasPos; };
        h.tap = [this] {
            if (m_callbacks.onDashboardTapped)
                m_callbacks.onDashboardTapped(m_grid, m_lastTapDown);
        };
        h.dragStart = [this](QPointF) { scaleStart(); };
        h.dragUpdate = [this](QPointF canvasPos, QPointF delta) { scaleUpdate(1, canvasPos, delta); };
        h.dragEnd = [this](QPointF) { scaleEnd(); };
        new PointerGesture(stage, this, std::move(h));
    };
    m_drawingArrow = new DrawingArrowWidget(this);
    m_sub = m_dashboard->subscribe([this] { diagramChanged(); });
    redrawNow();
}

FlowChart::~FlowChart()
{
    m_sub.reset();
    // The views first: a handle in the middle of a drag resets the arrow being drawn as it goes.
    delete m_stage;
    m_elementViews.clear();
    m_arrowViews.clear();
    m_segmentHandlers.clear();
}

void FlowChart::redraw()
{
    if (m_redrawPending)
        return;
    m_redrawPending = true;
    QTimer::singleShot(0, this, [this] {
        if (m_redrawPending)
            redrawNow();
    });
}

void FlowChart::diagramChanged()
{
    // a full redraw on its way makes every view anew anyway
    if (m_redrawPending || m_changePending)
        return;
    m_changePending = true;
    QTimer::singleShot(0, this, [this] {
        if (!m_changePending || m_redrawPending)
            return;
        m_changePending = false;
        if (viewPlan() == m_viewPlan)
            rescaleViews();
        else
            redrawNow();
    });
}

FlowChart::ViewPlan FlowChart::viewPlan() const
{
    ViewPlan plan;
    const auto add = [&plan](auto value) { plan.parts.push_back(quintptr(value)); };
    for (const ElementPtr &e : std::as_const(m_dashboard->elements)) {
        add(e.get());
        add(e->resizable);
        add(e->handlers.size());
        for (Handler h : std::as_const(e->handlers))
            add(int(h));
        add(e->next.size());
        for (const ConnectionParams &c : std::as_const(e->next)) {
            plan.targets << c.elementId;
            add(c.arrowParams.get());
            add(c.arrowParams->style == ArrowStyle::segmented);
            add(c.pivots.get());
            add(c.pivots->size());
            for (const auto &pivot : std::as_const(*c.pivots))
                add(pivot.get());
        }
    }
    return plan;
}

void FlowChart::redrawNow()
{
    m_redrawPending = false;
    m_changePending = false;
    m_viewPlan = viewPlan();
    // The new views are made on a stage that is not shown yet and appear with it at once; the old stage goes as a
    // whole (showing or hiding thousands of views one by one under the pointer costs a hit test each). A view of
    // the old stage may be the one whose callback asked for the redraw: it is taken off now and freed later.
    auto *stage = new QWidget(this);
    stage->setGeometry(rect());
    m_stageGestures(stage);
    QList<ElementWidget *> elementViews;
    QList<DrawArrow *> arrowViews;
    QList<SegmentHandler *> segmentHandlers;
    const Dashboard &d = *m_dashboard;
    // Element views in drawing order, then the arrows of the outgoing connections above them, then the handles of
    // the bend points of segmented arrows; the arrow being drawn lies above the stage.
    for (const ElementPtr &e : std::as_const(d.elements)) {
        // shown with the stage if it lies on the canvas (it hides itself otherwise)
        elementViews << new ElementWidget(this, e, stage);
    }
    for (const ElementPtr &e : std::as_const(d.elements)) {
        for (const ConnectionParams &c : std::as_const(e->next)) {
            // A connection to an element that the diagram does not hold (a damaged document) has no arrow.
            const ElementPtr target = d.findElementById(c.elementId);
            if (!target)
                continue;
            arrowViews << new DrawArrow(stage, e, target, c.arrowParams, c.pivots);
        }
    }
    for (const ElementPtr &e : std::as_const(d.elements)) {
        for (const ConnectionParams &c : std::as_const(e->next)) {
            if (c.arrowParams->style != ArrowStyle::segmented)
                continue;
            for (const auto &pivot : std::as_const(*c.pivots))
                segmentHandlers << new SegmentHandler(stage, pivot, *m_dashboard);
        }
    }
    if (m_stage) {
        m_stage->hide();
        m_stage->deleteLater();
    }
    m_stage = stage;
    m_elementViews = std::move(elementViews);
    m_arrowViews = std::move(arrowViews);
    m_segmentHandlers = std::move(segmentHandlers);
    stage->show();
    m_drawingArrow->raise();
    scheduleReportGeometry();
}

void FlowChart::relayout()
{
    placeViews(false);
}

void FlowChart::rescaleViews()
{
    placeViews(true);
}

void FlowChart::placeViews(bool rescale)
{
    // Only an explicit disable counts: updatesEnabled() is also false while a parent has updates off (a page being
    // pushed), and restoring that value would leave the canvas off for good.
    const bool wasEnabled = !testAttribute(Qt::WA_ForceUpdatesDisabled);
    setUpdatesEnabled(false);
    for (ElementWidget *w : std::as_const(m_elementViews)) {
        if (rescale)
            w->rescaleContent();
        w->relayout();
    }
    for (DrawArrow *w : std::as_const(m_arrowViews))
        w->redraw();
    for (SegmentHandler *w : std::as_const(m_segmentHandlers))
        w->relayout();
    setUpdatesEnabled(wasEnabled);
}

void FlowChart::rebuildElement(const FlowElement &element)
{
    // a full redraw on its way makes every view anew anyway
    if (m_redrawPending)
        return;
    if (ElementWidget *view = viewOf(element))
        view->rebuildContent();
}

ElementWidget *FlowChart::viewOf(const FlowElement &element) const
{
    for (ElementWidget *w : m_elementViews)
        if (*w->element() == element)
            return w;
    return nullptr;
}

ElementHandler *FlowChart::inputHandlerAt(QPointF canvasPos) const
{
    // The topmost view under the point that takes the pointer (arrows let it through).
    for (QWidget *w = childAt(canvasPos.toPoint()); w && w != this; w = w->parentWidget()) {
        if (auto *h = dynamic_cast<ElementHandler *>(w))
            return h->isOutput() ? nullptr : h;
    }
    return nullptr;
}

void FlowChart::scaleStart()
{
    // The zoom base follows the zoom set elsewhere (the page's buttons) since the last gesture.
    m_zoomBase = m_dashboard->zoomFactor() - 1;
}

void FlowChart::scaleUpdate(double scale, QPointF focalPoint, QPointF focalDelta)
{
    if (scale != 1)
        m_dashboard->setZoomFactor(scale + m_zoomBase, focalPoint); // refused below the minimum
    if (!focalDelta.isNull()) {
        m_dashboard->panBy(focalDelta);
        relayout();
    }
}

void FlowChart::scaleEnd()
{
    m_zoomBase = m_dashboard->zoomFactor() - 1;
}

bool FlowChart::event(QEvent *event)
{
    if (event->type() == QEvent::NativeGesture) {
        // Touchpad pinches, wherever they fall on the canvas.
        auto *g = static_cast<QNativeGestureEvent *>(event);
        const QPointF at = g->position();
        switch (g->gestureType()) {
        case Qt::BeginNativeGesture:
            m_inNativeZoom = true;
            m_nativeScale = 1;
            scaleStart();
            break;
        case Qt::ZoomNativeGesture:
            if (!m_inNativeZoom) {
                m_inNativeZoom = true;
                m_nativeScale = 1;
                scaleStart();
            }
            m_nativeScale += g->value();
            scaleUpdate(m_nativeScale, at, {});
            break;
        case Qt::EndNativeGesture:
            if (m_inNativeZoom)
                scaleEnd();
            m_inNativeZoom = false;
            break;
        default:
            return QWidget::event(event);
        }
        event->accept();
        return true;
    }
    return QWidget::event(event);
}

void FlowChart::wheelEvent(QWheelEvent *event)
{
    const QPointF at = event->position();
    if (event->modifiers() & Qt::ControlModifier) {
        // Ctrl + wheel: one short pinch of a tenth per notch.
        const double notches = event->angleDelta().y() / 120.0;
        if (notches == 0)
            return;
        scaleStart();
        scaleUpdate(1 + 0.1 * notches, at, {});
        scaleEnd();
    } else {
        const QPointF delta =
            !event->pixelDelta().isNull() ? QPointF(event->pixelDelta()) : QPointF(event->angleDelta()) / 3;
        scaleStart();
        scaleUpdate(1, at, delta);
        scaleEnd();
    }
    event->accept();
}

void FlowChart::resizeEvent(QResizeEvent *)
{
    m_grid->setGeometry(rect());
    if (m_stage) {
        m_stage->setGeometry(rect());
        relayout(); // the views that the new size takes in or leaves out show or hide
    }
    scheduleReportGeometry();
}

void FlowChart::moveEvent(QMoveEvent *)
{
    scheduleReportGeometry();
}

void FlowChart::showEvent(QShowEvent *)
{
    scheduleReportGeometry();
}

void FlowChart::scheduleReportGeometry()
{
    if (m_reportPending)
        return;
    m_reportPending = true;
    // After the frame: the canvas then has its final place in the window.
    QTimer::singleShot(0, this, [this] {
        m_reportPending = false;
        reportGeometry();
    });
}

void FlowChart::reportGeometry()
{
    if (!isVisible())
        return;
    m_dashboard->dashboardPosition = mapTo(window(), QPointF(0, 0));
    m_dashboard->dashboardSize = QSizeF(size());
}
