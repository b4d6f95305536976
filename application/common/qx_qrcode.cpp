/*
 * Turns text into a picture in two steps: libqrencode makes a grid of modules from the UTF-8
 * bytes, then each dark module becomes a black square on white.
 */
#include "common/qx_qrcode.h"

#include <QPainter>
#include <qrencode.h>

QImage qrCodeImage(const QString &text, int side)
{
    const QByteArray data = text.toUtf8();
    if (data.isEmpty() || side <= 0)
        return {};
    QRcode *code = QRcode_encodeString(data.constData(), 0, QR_ECLEVEL_M, QR_MODE_8, 1);
    if (!code)
        return {};
    const int quiet = 2;
    const int modules = code->width + 2 * quiet;
    // Whole pixels per module keep the edges sharp: side 210 with 25 modules gives 8, an image of
    // 200; a side below the module count gives a larger image.
    const int scale = qMax(1, side / modules);
    QImage image(modules * scale, modules * scale, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    for (int y = 0; y < code->width; ++y)
        for (int x = 0; x < code->width; ++x)
            if (code->data[y * code->width + x] & 1)
                p.fillRect((x + quiet) * scale, (y + quiet) * scale, scale, scale, Qt::black);
    p.end();
    QRcode_free(code);
    return image;
}
