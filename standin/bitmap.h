#pragma once
// Pictures of the stand-in as 24-bit BMP (no compression needed, and every image reader takes it).
#include <QByteArray>
#include <functional>

// A width x height picture whose pixel (x, y), counted from the top left, has the grey level gray(x, y).
QByteArray grayBitmap(int width, int height, const std::function<quint8(int x, int y)> &gray);
