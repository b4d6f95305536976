#include "flow_chart.h"

#include "canvas_area.h"
#include "draw_arrow.h"
#include "element_handlers.h"
#include "element_widget.h"
#include "grid_background.h"
#include "pointer_gesture.h"
#include "segment_handler.h"

#include <QHash>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QSet>
#include <QTimer>
#include <QWheelEvent>
#include <array>
#include <map>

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
        if (!m_redrawPending)
            return;
        m_redrawPending = false;
        if (m_rebuildPending || !syncViews())
            redrawNow();
    });
}

void FlowChart::diagramChanged()
{
    m_placePending = true;
    redraw();
}

void FlowChart::refreshElement(const FlowElement &element)
{
    if (!m_staleContents.contains(&element))
        m_staleContents << &element;
    redraw();
}

void FlowChart::rebuildAll()
{
    m_rebuildPending = true;
    redraw();
}

bool FlowChart::syncViews()
{
    const Dashboard &d = *m_dashboard;
    // The views that stay: those whose element is still in the diagram and still fits them. They have to stand in
    // the diagram's order, which is their stacking order.
    QHash<const FlowElement *, qsizetype> oldIndex;
    oldIndex.reserve(m_elementViews.size());
    for (qsizetype i = 0; i < m_elementViews.size(); ++i)
        oldIndex.insert(m_elementViews[i]->element().get(), i);
    QList<ElementWidget *> views(d.elements.size(), nullptr);
    qsizetype kept = 0;
    qsizetype last = -1;
    for (qsizetype i = 0; i < d.elements.size(); ++i) {
        const auto found = oldIndex.constFind(d.elements[i].get());
        if (found == oldIndex.cend() || !m_elementViews[*found]->fitsElement())
            continue;
        if (*found < last)
            return false; // another drawing order
        last = *found;
        views[i] = m_elementViews[*found];
        ++kept;
    }
    if (kept * 2 < d.elements.size())
        return false;

    // Updates stay on: a view made or dropped repaints its own area, and the repaints of one event are painted
    // together (turning updates back on would repaint the whole canvas).
    const QSet<ElementWidget *> keptViews(views.cbegin(), views.cend());
    for (ElementWidget *w : std::as_const(m_elementViews)) {
        if (!keptViews.contains(w)) {
            // its callback may be the one that asked for this redraw: it goes later
            w->hide();
            w->deleteLater();
        }
    }
    // New views stack under the next view in the diagram's order, the last ones under the arrows.
    QWidget *above = !m_arrowViews.isEmpty()        ? static_cast<QWidget *>(m_arrowViews.first())
                     : !m_segmentHandlers.isEmpty() ? static_cast<QWidget *>(m_segmentHandlers.first())
                                                    : nullptr;
    for (qsizetype i = views.size() - 1; i >= 0; --i) {
        if (!views[i]) {
            views[i] = new ElementWidget(this, d.elements[i], m_stage);
            if (above)
                views[i]->stackUnder(above);
            else
                views[i]->raise();
        } else if (m_staleContents.contains(views[i]->element().get())) {
            views[i]->rebuildContent();
        }
        above = views[i];
    }
    m_staleContents.clear();
    m_elementViews = std::move(views);
    syncArrows();
    // a change of the page alone leaves the kept views where they are: its cost does not grow with the diagram
    if (m_placePending)
        placeViews(true);
    m_placePending = false;
    m_drawingArrow->raise();
    return true;
}

QHash<QString, ElementPtr> FlowChart::elementsById() const
{
    // the first of an id, as Dashboard::findElementById finds it: the earlier ones are put in last
    QHash<QString, ElementPtr> byId;
    byId.reserve(m_dashboard->elements.size());
    for (auto it = m_dashboard->elements.crbegin(); it != m_dashboard->elements.crend(); ++it)
        byId.insert((*it)->id, *it);
    return byId;
}

void FlowChart::syncArrows()
{
    const Dashboard &d = *m_dashboard;
    const QHash<QString, ElementPtr> byId = elementsById();
    // An arrow stays while its connection does (the same ends, parameters and bend point list); a bend-point handle
    // while its bend point is on a segmented arrow.
    const auto key = [](const FlowElement *source, const FlowElement *target, const ArrowParams *params,
                        const PivotList *pivots) {
        return std::array<quintptr, 4>{quintptr(source), quintptr(target), quintptr(params), quintptr(pivots)};
    };
    std::map<std::array<quintptr, 4>, DrawArrow *> oldArrows;
    for (DrawArrow *a : std::as_const(m_arrowViews))
        oldArrows.emplace(key(a->source().get(), a->target().get(), a->params().get(), &a->pivots()), a);
    QHash<const Pivot *, SegmentHandler *> oldHandlers;
    for (SegmentHandler *h : std::as_const(m_segmentHandlers))
        oldHandlers.insert(h->pivot().get(), h);
    QList<DrawArrow *> arrows;
    QList<SegmentHandler *> handlers;
    bool made = false;
    for (const ElementPtr &e : std::as_const(d.elements)) {
        for (const ConnectionParams &c : std::as_const(e->next)) {
            // A connection to an element that the diagram does not hold (a damaged document) has no arrow.
            const ElementPtr target = byId.value(c.elementId);
            if (!target)
                continue;
            DrawArrow *arrow = nullptr;
            const auto found = oldArrows.find(key(e.get(), target.get(), c.arrowParams.get(), c.pivots.get()));
            if (found != oldArrows.end()) {
                arrow = found->second;
                oldArrows.erase(found);
            } else {
                arrow = new DrawArrow(m_stage, e, target, c.arrowParams, c.pivots);
                arrow->show();
                made = true;
            }
            arrows << arrow;
            if (c.arrowParams->style != ArrowStyle::segmented)
                continue;
            for (const auto &pivot : std::as_const(*c.pivots)) {
                SegmentHandler *h = oldHandlers.take(pivot.get());
                if (!h) {
                    h = new SegmentHandler(m_stage, pivot, *m_dashboard);
                    h->show();
                    made = true;
                }
                handlers << h;
            }
        }
    }
    const auto drop = [](QWidget *w) {
        w->hide();
        w->deleteLater();
    };
    for (const auto &[k, arrow] : oldArrows)
        drop(arrow);
    for (SegmentHandler *h : std::as_const(oldHandlers))
        drop(h);
    // new arrows were made on top: the bend-point handles go above them again
    if (made)
        for (SegmentHandler *h : std::as_const(handlers))
            h->raise();
    m_arrowViews = std::move(arrows);
    m_segmentHandlers = std::move(handlers);
}

void FlowChart::redrawNow()
{
    m_redrawPending = false;
    m_rebuildPending = false;
    m_placePending = false;
    m_staleContents.clear();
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
    const QHash<QString, ElementPtr> byId = elementsById();
    for (const ElementPtr &e : std::as_const(d.elements)) {
        for (const ConnectionParams &c : std::as_const(e->next)) {
            // A connection to an element that the diagram does not hold (a damaged document) has no arrow.
            const ElementPtr target = byId.value(c.elementId);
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
