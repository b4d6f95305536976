// The picture helpers of TestEnv: kept apart from test_env.cpp so that GUI-free test programs can use the rest.
#include "support/test_env.h"

#include <QBuffer>
#include <QColor>
#include <QImage>

namespace TestEnv {

QByteArray solidPng(int width, int height, const QColor &color)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace TestEnv
