#include "dashboard.h"

#include <QDebug>
#include <algorithm>
#include <utility>

namespace {
qsizetype removeEntriesNaming(QList<ConnectionParams> &list, const QString &id)
{
    return list.removeIf([&id](const ConnectionParams &c) { return c.elementId == id; });
}

// A walk over every element (zoom) waits on memory: the element, its listener list, its connections, their arrow
// parameters and bend points are objects of their own, and a large diagram does not fit the processor's caches.
// prefetchAhead asks for them some elements ahead of the walk, in stages a few elements apart: each stage reads only
// what the stage before asked for, so that neither the walk nor the stages wait on memory. (The walk does not use
// it for a pan: a pan changes too little of each element to pay for it.)
void prefetchAhead(const QList<ElementPtr> &elements, qsizetype i)
{
    const qsizetype n = elements.size();
    constexpr qsizetype d = 5; // elements between two stages
    if (i + 6 * d < n) {       // the element's members that a zoom changes (two lines)
        const FlowElement *e = elements.at(i + 6 * d).get();
        __builtin_prefetch(e);
        __builtin_prefetch(&e->next);
    }
    if (i + 5 * d < n) { // its listener list and its connection list
        const FlowElement &e = *elements.at(i + 5 * d);
        e.prefetchListeners();
        const ConnectionParams *c = e.next.constData();
        for (qsizetype k = 0; k < e.next.size(); ++k) {
            __builtin_prefetch(&c[k].arrowParams);
            __builtin_prefetch(&c[k].pivots);
        }
    }
    if (i + 4 * d < n) { // the connections' arrow parameters and bend point lists
        const FlowElement &e = *elements.at(i + 4 * d);
        for (const ConnectionParams &c : e.next) {
            __builtin_prefetch(&c.arrowParams->tailLength);
            __builtin_prefetch(c.pivots.get());
        }
    }
    if (i + 3 * d < n) { // the arrows' listener lists and the bend point lists' contents
        const FlowElement &e = *elements.at(i + 3 * d);
        for (const ConnectionParams &c : e.next) {
            c.arrowParams->prefetchListeners();
            if (!c.pivots->isEmpty())
                __builtin_prefetch(c.pivots->constData());
        }
    }
    if (i + 2 * d < n) { // the bend points
        const FlowElement &e = *elements.at(i + 2 * d);
        for (const ConnectionParams &c : e.next) {
            for (const std::shared_ptr<Pivot> &p : std::as_const(*c.pivots))
                __builtin_prefetch(p.get());
        }
    }
    if (i + 1 * d < n) { // their listener lists
        const FlowElement &e = *elements.at(i + 1 * d);
        for (const ConnectionParams &c : e.next) {
            for (const std::shared_ptr<Pivot> &p : std::as_const(*c.pivots))
                p->prefetchListeners();
        }
    }
}

// Calls fn on every bend point of the element's outgoing connections; the caller holds the element. Walks the
// connection and bend point lists by index and reaches both through the element at each step, so the walk stays
// valid even if a listener of a moved bend point changes them. No reference is taken on a list: on a large diagram
// reference counts are cold memory, and their read-modify-write steps hold up the walk.
// fn must not use the bend point after notifying it: a listener may remove it from its list, which frees it.
template <typename Fn> void forEachNextPivot(const FlowElement &element, Fn &&fn)
{
    for (qsizetype i = 0; i < element.next.size(); ++i) {
        for (qsizetype j = 0; i < element.next.size() && j < element.next.at(i).pivots->size(); ++j)
            fn(*element.next.at(i).pivots->at(j));
    }
}
} // namespace

void Dashboard::addElement(const ElementPtr &element)
{
    if (!element)
        return;
    if (element->id.isEmpty())
        element->id = newElementId();
    element->setScale(1, zoomFactor());
    elements.append(element);
    notifyListeners();
}

bool Dashboard::removeElement(const FlowElement &element)
{
    const QString id = element.id; // the element may be freed by the removal below
    const qsizetype removed = elements.removeIf([&id](const ElementPtr &e) { return e->id == id; });
    for (const ElementPtr &e : std::as_const(elements)) {
        removeEntriesNaming(e->next, id);
        removeEntriesNaming(e->prev, id);
    }
    notifyListeners();
    return removed > 0;
}

void Dashboard::removeElementConnections(FlowElement &element)
{
    for (const ConnectionParams &c : std::as_const(element.next)) {
        const ElementPtr target = findElementById(c.elementId);
        if (!target)
            continue;
        auto it = std::find_if(target->prev.begin(), target->prev.end(),
                               [&element](const ConnectionParams &p) { return p.elementId == element.id; });
        if (it != target->prev.end())
            target->prev.erase(it);
    }
    element.next.clear();
    notifyListeners();
}

void Dashboard::addNextById(FlowElement &source, const QString &targetId,
                            const std::shared_ptr<ArrowParams> &arrowParams)
{
    const std::shared_ptr<ArrowParams> params = arrowParams ? arrowParams : ArrowParams::create();
    params->setScale(1, zoomFactor());
    bool added = false;
    bool found = false;
    // Walk a copy: the list holds the elements alive even if a listener were to change it.
    const QList<ElementPtr> current = elements;
    for (const ElementPtr &target : current) {
        if (target->id != targetId)
            continue;
        found = true;
        const bool exists = std::any_of(source.next.cbegin(), source.next.cend(),
                                        [&targetId](const ConnectionParams &c) { return c.elementId == targetId; });
        if (exists)
            break;
        const qsizetype sourceNextCount = source.next.size();
        source.next.append(
            {.arrowParams = params, .pivots = makePivotList(), .elementId = targetId, .index = target->prev.size()});
        // The mirror's list is never walked by a zoom or a pan: it stays out of the chunks they read.
        target->prev.append({.arrowParams = params,
                             .pivots = std::make_shared<PivotList>(),
                             .elementId = source.id,
                             .index = sourceNextCount});
        added = true;
    }
    if (!found)
        qDebug().noquote() << QStringLiteral("Element with ") + targetId + QStringLiteral(" id not found!");
    // Notify only when something changed (a repeated connection adds nothing and stays silent).
    if (added)
        notifyListeners();
}

qsizetype Dashboard::findElementIndexById(const QString &id) const
{
    for (qsizetype i = 0; i < elements.size(); ++i) {
        if (elements[i]->id == id)
            return i;
    }
    return -1;
}

ElementPtr Dashboard::findElementById(const QString &id) const
{
    const qsizetype i = findElementIndexById(id);
    return i < 0 ? nullptr : elements[i];
}

void Dashboard::setElementResizable(FlowElement &element, bool flag)
{
    element.resizable = flag;
    notifyListeners();
}

void Dashboard::setZoomFactor(double factor, std::optional<QPointF> focalPoint)
{
    if (!(factor >= minimumZoomFactor))
        return;
    const double s = zoomFactor();
    if (factor == s)
        return;
    const QPointF f = focalPoint.value_or(canvasCentre());
    scaleElements(s, factor, f);
    gridBackgroundParams.setScale(f, factor);
    notifyListeners();
}

QPointF Dashboard::canvasCentre() const
{
    return QPointF(dashboardSize.width() / 2, dashboardSize.height() / 2);
}

void Dashboard::scaleElements(double from, double to, QPointF focal)
{
    // A shallow copy: the walk stays valid even if a listener touches the list.
    const QList<ElementPtr> current = elements;
    const qsizetype n = current.size();
    for (qsizetype i = 0; i < n; ++i) {
        prefetchAhead(current, i);
        const ElementPtr &e = current[i];
        e->position = (e->position - focal) / from * to + focal;
        e->setScale(from, to);
        forEachNextPivot(*e, [&](Pivot &p) { p.setPivot((p.pivot() - focal) / from * to + focal); });
    }
}

void Dashboard::recenter()
{
    const QPointF c = canvasCentre();
    gridBackgroundParams.shiftOffset(c);
    if (!elements.isEmpty()) {
        const QPointF d = elements.first()->position - c;
        const QList<ElementPtr> current = elements;
        for (const ElementPtr &e : current) {
            e->position -= d;
            forEachNextPivot(*e, [&d](Pivot &p) { p.setPivot(p.pivot() - d); });
        }
    }
    notifyListeners();
}

void Dashboard::panBy(QPointF delta)
{
    const QList<ElementPtr> current = elements;
    for (const ElementPtr &e : current) {
        e->position += delta;
        forEachNextPivot(*e, [&delta](Pivot &p) { p.setPivot(p.pivot() + delta); });
    }
    gridBackgroundParams.shiftOffset(delta);
}
