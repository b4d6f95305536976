#pragma once
// What a scroll bar looks like on screen: how thick it is, and how many pixels of a grab of it are lighter than a
// limit. The platform style's bar (a bevelled groove with arrow buttons) stays light in the dark look; the kit's thin
// bar is a handle in the border colour on nothing.
#include "state/root_state.h"

#include <QImage>
#include <QScrollBar>
#include <QString>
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

// Why the bar is not the kit's thin one (empty when it is): thicker than 8 px, or, in the dark look, pixels lighter
// than the border colour allows (the platform's groove and arrows).
inline QString kitBarFault(QScrollBar *bar, bool dark)
{
    if (barThickness(bar) > 8)
        return QStringLiteral("a bar %1 px thick").arg(barThickness(bar));
    if (!dark)
        return {};
    const int light = lightBarPixels(bar, qGray(qx_theme::theme().borderColor.rgb()) + 24);
    return light ? QStringLiteral("%1 light pixels").arg(light) : QString();
}
