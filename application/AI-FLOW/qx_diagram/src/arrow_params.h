#pragma once
// Arrow parameters, bend points and the arrow being dragged out of a handle.
#include "client/qx_json.h"
#include "diagram_types.h"
#include "observable.h"

#include <QList>
#include <QPointF>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

// Constructor arguments of ArrowParams, with their defaults; use designated initializers for the ones that differ.
struct ArrowParamsInit
{
    double thickness = 1.7;
    double headRadius = 6;
    double tailLength = 25;
    Argb color = 0xFF000000;
    std::optional<ArrowStyle> style{};
    double tension = 1;
    Alignment startArrowPosition{1, 0};
    Alignment endArrowPosition{-1, 0};
};

// How one arrow is drawn. thickness, headRadius and tailLength are lengths at the current zoom.
class ArrowParams : public Observable
{
public:
    explicit ArrowParams(const ArrowParamsInit &init = {});
    static std::shared_ptr<ArrowParams> create(const ArrowParamsInit &init = {});

    double thickness;
    double headRadius;
    double tailLength;
    Argb color;
    std::optional<ArrowStyle> style;
    double tension;
    Alignment startArrowPosition;
    Alignment endArrowPosition;

    // Rescales the zoom-scaled lengths from oldScale to newScale; notifies.
    void setScale(double oldScale, double newScale);
    // A new object with thickness, color, tension and startArrowPosition copied, the given endArrowPosition, and
    // the given style or else this one's. headRadius and tailLength are not copied: the copy has the defaults.
    std::shared_ptr<ArrowParams> copyWith(Alignment endArrowPosition,
                                          std::optional<ArrowStyle> style = std::nullopt) const;

    // Document form (diagram_document.cpp). fromMap throws DocumentError.
    Json toMap() const;
    QString toJson() const;
    static std::shared_ptr<ArrowParams> fromMap(const Json &map);
};

// One bend point of a segmented arrow, in canvas coordinates.
class Pivot : public Observable
{
public:
    explicit Pivot(QPointF pivot = {}) : m_pivot(pivot) {}
    static std::shared_ptr<Pivot> create(QPointF pivot = {}) { return std::make_shared<Pivot>(pivot); }

    QPointF pivot() const { return m_pivot; }
    // Moves the bend point; notifies.
    void setPivot(QPointF pivot);

    bool operator==(const Pivot &other) const { return m_pivot == other.m_pivot; }

    Json toMap() const;
    static std::shared_ptr<Pivot> fromMap(const Json &map);

private:
    QPointF m_pivot;
};

size_t qHash(const Pivot &pivot, size_t seed = 0);

using PivotList = QList<std::shared_ptr<Pivot>>;

// A new bend point list.
inline std::shared_ptr<PivotList> makePivotList(PivotList pivots = {})
{
    return std::make_shared<PivotList>(std::move(pivots));
}

// Observes one connection's pivot list (the list itself, shared with the connection): notifies when any bend point
// moves or one is removed. Its registrations on the pivots end with it.
class PivotsNotifier : public Observable
{
public:
    explicit PivotsNotifier(std::shared_ptr<PivotList> pivots);

    const PivotList &pivots() const { return *m_pivots; }
    // Removes the bend point at the index from the list; notifies. An index outside the list does nothing.
    void removeAt(qsizetype index);

private:
    std::shared_ptr<PivotList> m_pivots;
    std::vector<std::pair<const Pivot *, Subscription>> m_subscriptions;
};

// The arrow being dragged out of an output handle; one for the whole process, shared by every canvas.
class DrawingArrow : public Observable
{
public:
    static DrawingArrow &instance();

    std::shared_ptr<ArrowParams> params = ArrowParams::create();
    QPointF from; // start point in canvas coordinates; assigned directly, without notification
    QPointF to;   // end point in canvas coordinates

    void setParams(std::shared_ptr<ArrowParams> newParams);
    void setTo(QPointF offset);
    bool isZero() const { return from.isNull() && to.isNull(); }
    // Default parameters, both points (0, 0); notifies.
    void reset();

private:
    DrawingArrow() = default;
};
