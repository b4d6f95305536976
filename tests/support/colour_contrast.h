#pragma once
// How far two colours stand apart to the eye: the contrast ratio of their relative luminance (WCAG), from 1 (the
// same) to 21 (black on white). Text wants 4.5, a control's shape 3.
#include <QColor>
#include <QImage>
#include <cmath>

inline double contrast(const QColor &a, const QColor &b)
{
    const auto channel = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    const auto lum = [&](const QColor &c) {
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double la = lum(a), lb = lum(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The pixel of a grabbed text that stands out most from the ground it stands on: the colour of the letters' cores,
// where anti-aliasing has not blended them with the ground.
inline QColor strongestPixel(const QImage &shot, const QColor &ground)
{
    QColor core = ground;
    double best = 1;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            if (const double c = contrast(shot.pixelColor(x, y), ground); c > best) {
                best = c;
                core = shot.pixelColor(x, y);
            }
    return core;
}
