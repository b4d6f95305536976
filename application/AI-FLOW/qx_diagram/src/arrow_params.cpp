/*
 * Carries out the state changes of arrows, their bend points and the arrow being dragged. A change
 * made through a method here is stored first and announced with notifyListeners() last, so that
 * listeners read the new values. A PivotsNotifier subscribes to the bend points of a list it
 * shares with a connection and passes their notifications on as its own.
 */
#include "arrow_params.h"

#include <QHashFunctions>
#include <algorithm>

ArrowParams::ArrowParams(const ArrowParamsInit &init)
    : thickness(init.thickness), headRadius(init.headRadius), tailLength(init.tailLength), color(init.color),
      style(init.style), tension(init.tension), startArrowPosition(init.startArrowPosition),
      endArrowPosition(init.endArrowPosition)
{
}

std::shared_ptr<ArrowParams> ArrowParams::create(const ArrowParamsInit &init)
{
    return std::make_shared<ArrowParams>(init);
}

void ArrowParams::setScale(double oldScale, double newScale)
{
    // Dividing before multiplying goes through the zoom-1 length: 3.4 at zoom 2 becomes 1.7, then
    // 0.85 at zoom 0.5. oldScale must not be zero.
    thickness = thickness / oldScale * newScale;
    headRadius = headRadius / oldScale * newScale;
    tailLength = tailLength / oldScale * newScale;
    notifyListeners();
}

std::shared_ptr<ArrowParams> ArrowParams::copyWith(Alignment endArrowPosition, std::optional<ArrowStyle> style) const
{
    return create({.thickness = thickness,
                   .color = color,
                   .style = style ? style : this->style,
                   .tension = tension,
                   .startArrowPosition = startArrowPosition,
                   .endArrowPosition = endArrowPosition});
}

void Pivot::setPivot(QPointF pivot)
{
    m_pivot = pivot;
    notifyListeners();
}

size_t qHash(const Pivot &pivot, size_t seed)
{
    return qHashMulti(seed, pivot.pivot().x(), pivot.pivot().y());
}

PivotsNotifier::PivotsNotifier(std::shared_ptr<PivotList> pivots) : m_pivots(std::move(pivots))
{
    // The other methods dereference m_pivots unchecked, so a null argument becomes an empty list.
    if (!m_pivots)
        m_pivots = makePivotList();
    m_subscriptions.reserve(m_pivots->size());
    // Only the bend points in the list at this moment are subscribed.
    for (const auto &pivot : std::as_const(*m_pivots))
        m_subscriptions.emplace_back(pivot.get(), pivot->subscribe([this] { notifyListeners(); }));
}

void PivotsNotifier::removeAt(qsizetype index)
{
    if (index < 0 || index >= m_pivots->size())
        return;
    // This reference keeps the bend point alive until its subscription, found by address, has been
    // erased.
    const std::shared_ptr<Pivot> removed = m_pivots->takeAt(index);
    auto it = std::find_if(m_subscriptions.begin(), m_subscriptions.end(),
                           [&removed](const auto &entry) { return entry.first == removed.get(); });
    if (it != m_subscriptions.end())
        m_subscriptions.erase(it);
    notifyListeners();
}

DrawingArrow &DrawingArrow::instance()
{
    static DrawingArrow arrow;
    return arrow;
}

void DrawingArrow::setParams(std::shared_ptr<ArrowParams> newParams)
{
    params = newParams ? std::move(newParams) : ArrowParams::create();
    notifyListeners();
}

void DrawingArrow::setTo(QPointF offset)
{
    to = offset;
    notifyListeners();
}

void DrawingArrow::reset()
{
    params = ArrowParams::create();
    from = {};
    to = {};
    notifyListeners();
}
