/*
 * Draws soft box shadows from small cached tiles. The drawing function asks for a tile by corner
 * radius, blur and colour; on the first request it is painted as a black rounded box, blurred and
 * tinted, and later requests reuse it. The tile is then stretched over the box's area with its
 * corners unscaled, so the cost of blurring does not depend on the box's size.
 */
#include "common/qx_shadow.h"

#include <QHash>
#include <QPainter>
#include <QPixmap>
#include <QtWidgets/qdrawutil.h>

QImage qx_blurredAlpha(const QImage &source, int radius)
{
    QImage img = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int w = img.width();
    const int h = img.height();
    const int r = qMax(1, radius / 3);
    QImage tmp(img.size(), QImage::Format_ARGB32_Premultiplied);
    // Three box averages in a row come close to a Gaussian blur. Each spreads the alpha by r
    // pixels: radius 10 gives r = 3, a reach of 9.
    for (int pass = 0; pass < 3; ++pass) {
        for (int y = 0; y < h; ++y) {
            const QRgb *src = reinterpret_cast<const QRgb *>(img.constScanLine(y));
            QRgb *dst = reinterpret_cast<QRgb *>(tmp.scanLine(y));
            for (int x = 0; x < w; ++x) {
                int a = 0, n = 0;
                // The window is cut at the image's border and n counts only the pixels inside it,
                // so the border does not fade and n is at least 1.
                for (int k = qMax(0, x - r); k <= qMin(w - 1, x + r); ++k, ++n)
                    a += qAlpha(src[k]);
                dst[x] = qRgba(0, 0, 0, a / n);
            }
        }
        for (int y = 0; y < h; ++y) {
            QRgb *dst = reinterpret_cast<QRgb *>(img.scanLine(y));
            for (int x = 0; x < w; ++x) {
                int a = 0, n = 0;
                for (int k = qMax(0, y - r); k <= qMin(h - 1, y + r); ++k, ++n)
                    a += qAlpha(reinterpret_cast<const QRgb *>(tmp.constScanLine(k))[x]);
                dst[x] = qRgba(0, 0, 0, a / n);
            }
        }
    }
    return img;
}

namespace {

struct TileKey
{
    int radius;
    int blur;
    QRgb colour;
    friend bool operator==(const TileKey &, const TileKey &) = default;
};

size_t qHash(const TileKey &key, size_t seed = 0)
{
    return qHashMulti(seed, key.radius, key.blur, key.colour);
}

// The shadow of the smallest box with such corners: the corners whole, one pixel of each edge between them. A tile
// made once is looked up without allocating (a paint of a shadow draws it, nothing more).
QPixmap shadowTile(int radius, int blur, const QColor &colour)
{
    // Tiles stay until the program ends, one for each combination of radius, blur and colour with
    // its alpha.
    static QHash<TileKey, QPixmap> tiles;
    const TileKey key{radius, blur, colour.rgba()};
    const auto found = tiles.constFind(key);
    if (found != tiles.cend())
        return *found;
    // Radius 10 and blur 10 give 41: a 21-pixel box with 10 pixels around it for the blur to
    // spread into.
    const int side = 2 * (blur + radius) + 1;
    QImage alpha(side, side, QImage::Format_ARGB32_Premultiplied);
    alpha.fill(Qt::transparent);
    {
        QPainter p(&alpha);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        p.drawRoundedRect(QRectF(blur, blur, 2 * radius + 1, 2 * radius + 1), radius, radius);
    }
    QImage tile = qx_blurredAlpha(alpha, blur);
    // the blurred alpha carries the colour: source-in keeps the shape, takes the colour and its own alpha
    {
        QPainter p(&tile);
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(tile.rect(), colour);
    }
    const QPixmap pixmap = QPixmap::fromImage(tile);
    tiles.insert(key, pixmap);
    return pixmap;
}

} // namespace

void qx_drawBoxShadow(QPainter &painter, const QRect &box, int radius, int blur, QPoint offset, const QColor &colour)
{
    if (box.isEmpty() || colour.alpha() == 0)
        return;
    const QPixmap tile = shadowTile(radius, blur, colour);
    // A corner piece holds the blur margin and the rounding. With blur and radius 10, a 100 x 50
    // box gets a 120 x 70 target with 20-pixel corners, and the tile's middle pixel stretches to
    // 80 x 30.
    const int corner = blur + radius;
    const QRect target = box.translated(offset).adjusted(-blur, -blur, blur, blur);
    const QMargins margins(corner, corner, corner, corner);
    qDrawBorderPixmap(&painter, target, margins, tile, tile.rect(), margins, QTileRules(Qt::StretchTile));
}
