/*
 * Updates offset and scale before notifying, so listeners see both new values together.
 */
#include "grid_background_params.h"

void GridBackgroundParams::shiftOffset(QPointF delta)
{
    m_offset += delta;
    notifyListeners();
}

void GridBackgroundParams::setScale(QPointF focalPoint, double factor)
{
    m_offset = focalPoint * (1 - factor);
    scale = factor;
    notifyListeners();
}
