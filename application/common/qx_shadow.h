#pragma once
// Soft shadows drawn from pictures made once: a blur of an alpha picture, and the shadow of a rounded box drawn from
// a small blurred tile whose corners are kept and whose edges are stretched. A box's shadow costs a few image draws
// at any size, where a blur effect on a widget blurs the whole widget again on every repaint of any of its children.
#include <QColor>
#include <QImage>
#include <QPoint>
#include <QRect>

class QPainter;

// The picture's alpha blurred by three box passes of about radius / 3 (colour black, premultiplied).
QImage qx_blurredAlpha(const QImage &source, int radius);

// The shadow of a box with corners rounded by `radius`, blurred by `blur`, moved by `offset`: it reaches `blur`
// beyond the moved box on every side. Painted under the box (the box covers the shadow's own middle).
void qx_drawBoxShadow(QPainter &painter, const QRect &box, int radius, int blur, QPoint offset, const QColor &colour);
