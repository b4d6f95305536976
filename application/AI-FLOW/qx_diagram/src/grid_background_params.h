#pragma once
// Zoom factor and offset of the dotted grid behind the diagram.
#include "diagram_types.h"
#include "observable.h"

#include <QPointF>

class GridBackgroundParams : public Observable
{
public:
    static constexpr Argb backgroundColor = 0xFFFFFFFF;
    static constexpr Argb dotColor = 0x1F000000; // black at 12 % opacity

    double squareSize = 20; // grid square at zoom 1
    double scale = 1;       // the diagram's current zoom factor

    QPointF offset() const { return m_offset; }
    // Assigning to the grid offset adds: pans and the recentre move the grid by the given amount. Notifies.
    void shiftOffset(QPointF delta);
    // offset := focalPoint * (1 - factor) (a replacement), scale := factor; notifies.
    void setScale(QPointF focalPoint, double factor);

private:
    QPointF m_offset;
};
