#pragma once
// What a scroll bar looks like on screen: how thick it is, and how many pixels of a grab of it are lighter than a
// limit. The platform style's bar (a bevelled groove with arrow buttons) stays light in the dark look; the kit's thin
// bar is a handle in the border colour on nothing.
#include <QImage>
#include <QScrollBar>
#include <QtGlobal>

inline int barThickness(const QScrollBar *bar)
{
    return bar->orientation() == Qt::Vertical ? bar->width() : bar->height();
}

// lightLimit: the grey (0..255) above which a pixel is "light".
inline int lightBarPixels(QScrollBar *bar, int lightLimit)
{
    const QImage shot = bar->grab().toImage().scaled(bar->size());
    int light = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            light += qGray(shot.pixel(x, y)) > lightLimit;
    return light;
}
