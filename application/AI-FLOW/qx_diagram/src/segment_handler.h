#pragma once
// The handle of one bend point of a segmented arrow: a black disc of radius 5 times the zoom centred on the point.
// Dragging it moves the bend point with the pointer; the arrow follows through its pivots notifier.
#include "arrow_params.h"

#include <QWidget>
#include <memory>

class Dashboard;
class PointerGesture;

class SegmentHandler : public QWidget
{
public:
    SegmentHandler(QWidget *canvas, std::shared_ptr<Pivot> pivot, Dashboard &dashboard);

    const std::shared_ptr<Pivot> &pivot() const { return m_pivot; }
    double radius() const;
    // Follows the bend point and the zoom.
    void relayout();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::shared_ptr<Pivot> m_pivot;
    Dashboard &m_dashboard;
    PointerGesture *m_gesture;
    Subscription m_sub;
};
