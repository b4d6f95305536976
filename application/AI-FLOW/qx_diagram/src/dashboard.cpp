#include "dashboard.h"

#include <QDebug>
#include <algorithm>

namespace {
qsizetype removeEntriesNaming(QList<ConnectionParams> &list, const QString &id)
{
    return list.removeIf([&id](const ConnectionParams &c) { return c.elementId == id; });
}

// Calls fn on every bend point of the element's outgoing connections. Walks the lists by index, checking their
// lengths at each step, so the walk stays valid even if a listener of a moved pivot touches them; a bend point list
// is held while it is walked. (No copies of the lists: on a large diagram their reference counts are cold memory.)
template <typename Fn> void forEachNextPivot(const FlowElement &element, Fn &&fn)
{
    for (qsizetype i = 0; i < element.next.size(); ++i) {
        if (element.next.at(i).pivots->isEmpty())
            continue;
        const std::shared_ptr<PivotList> pivots = element.next.at(i).pivots;
        for (qsizetype j = 0; j < pivots->size(); ++j) {
            const std::shared_ptr<Pivot> pivot = pivots->at(j);
            fn(*pivot);
        }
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
        source.next.append({targetId, params, target->prev.size(), std::make_shared<PivotList>()});
        target->prev.append({source.id, params, sourceNextCount, std::make_shared<PivotList>()});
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
    const QPointF f = focalPoint.value_or(QPointF(dashboardSize.width() / 2, dashboardSize.height() / 2));
    // A shallow copy: the walk stays valid even if a listener touches the list.
    const QList<ElementPtr> current = elements;
    for (const ElementPtr &e : current) {
        e->position = (e->position - f) / s * factor + f;
        e->setScale(s, factor);
        forEachNextPivot(*e, [&](Pivot &p) { p.setPivot((p.pivot() - f) / s * factor + f); });
    }
    gridBackgroundParams.setScale(f, factor);
    notifyListeners();
}

void Dashboard::recenter()
{
    const QPointF c(dashboardSize.width() / 2, dashboardSize.height() / 2);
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
