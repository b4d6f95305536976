#pragma once
// Pictures of the stand-in, made without Qt Gui: 24-bit BMP (no compression needed, and every image reader takes
// it) and PNG.
#include <QByteArray>
#include <QString>
#include <functional>

// A width x height picture whose pixel (x, y), counted from the top left, has the grey level gray(x, y).
QByteArray grayBitmap(int width, int height, const std::function<quint8(int x, int y)> &gray);

// A width x height PNG whose pixel (x, y), counted from the top left, has the colour rgb(x, y) (0xRRGGBB).
QByteArray rgbPng(int width, int height, const std::function<quint32(int x, int y)> &rgb);

// A size x size PNG drawn from the text: a disc on a ground whose colours follow from the text, so one address
// always gives the same picture and two addresses give different ones.
QByteArray generatedPicture(const QString &seed, int size = 128);
