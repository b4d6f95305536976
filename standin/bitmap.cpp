/*
 * Builds complete BMP and PNG files in memory, byte by byte, from a callback that gives the value
 * of each pixel. The PNG side packs the pixels into rows, compresses them with qCompress and wraps
 * them in chunks that carry a length and a checksum. The picture drawn from a text is a callback
 * on top of that, with two colours taken from a hash.
 */
#include "bitmap.h"

#include <array>
#include <cmath>

QByteArray grayBitmap(int width, int height, const std::function<quint8(int x, int y)> &gray)
{
    // BMP rows are padded to a multiple of four bytes: a width of 5 needs 15 bytes, and (15 + 3) &
    // ~3 gives 16.
    const int rowBytes = (width * 3 + 3) & ~3;
    QByteArray bmp("BM");
    auto le32 = [&](quint32 v) {
        for (int i = 0; i < 4; ++i)
            bmp.append(char((v >> (8 * i)) & 0xff));
    };
    auto le16 = [&](quint16 v) {
        bmp.append(char(v & 0xff));
        bmp.append(char(v >> 8));
    };
    // The 54 is the 14-byte file header plus the 40-byte info header; the pixels follow directly.
    le32(54 + rowBytes * height); // file size
    le32(0);
    le32(54); // pixel data offset
    le32(40); // info header size
    le32(width);
    le32(height);
    le16(1);
    le16(24);
    le32(0); // no compression
    le32(rowBytes * height);
    le32(2835);
    le32(2835);
    le32(0);
    le32(0);
    for (int y = height - 1; y >= 0; --y) { // rows go bottom-up
        QByteArray row(rowBytes, '\0');
        for (int x = 0; x < width; ++x)
            row[x * 3] = row[x * 3 + 1] = row[x * 3 + 2] = char(gray(x, y));
        bmp.append(row);
    }
    return bmp;
}

namespace {

// The table holds the outcome of eight bit steps for each byte value, so the loop below needs one
// lookup per byte.
quint32 crc32(const QByteArray &data)
{
    static const auto table = [] {
        std::array<quint32, 256> t{};
        for (quint32 n = 0; n < 256; ++n) {
            quint32 c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    quint32 c = 0xFFFFFFFFu;
    for (char byte : data)
        c = table[(c ^ quint8(byte)) & 0xff] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

void appendBe32(QByteArray &out, quint32 v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.append(char((v >> shift) & 0xff));
}

void appendChunk(QByteArray &png, const char *type, const QByteArray &data)
{
    appendBe32(png, quint32(data.size()));
    // The checksum covers type and data but not the length, so the two are joined first.
    const QByteArray typed = QByteArray(type, 4) + data;
    png.append(typed);
    appendBe32(png, crc32(typed));
}

// Colour of a hue (0-359) at the given saturation and value (0-1).
quint32 hsv(int hue, double sat, double val)
{
    const double c = val * sat;
    const double h = hue / 60.0;
    const double x = c * (1 - std::fabs(std::fmod(h, 2.0) - 1));
    double r = 0, g = 0, b = 0;
    // The sector of 60 degrees decides which channels get c and x. Hue 90 with saturation 0.45 and
    // value 0.85 falls in sector 1 with c = 0.3825 and x = 0.19125; adding m = 0.4675 gives 168,
    // 217, 119.
    switch (int(h) % 6) {
    case 0:
        r = c, g = x;
        break;
    case 1:
        r = x, g = c;
        break;
    case 2:
        g = c, b = x;
        break;
    case 3:
        g = x, b = c;
        break;
    case 4:
        r = x, b = c;
        break;
    default:
        r = c, b = x;
        break;
    }
    const double m = val - c;
    auto channel = [m](double v) { return quint32(std::lround((v + m) * 255)); };
    return channel(r) << 16 | channel(g) << 8 | channel(b);
}

} // namespace

QByteArray rgbPng(int width, int height, const std::function<quint32(int x, int y)> &rgb)
{
    // rows of filter type 0 (none) followed by RGB triples
    QByteArray raw;
    raw.reserve((width * 3 + 1) * height);
    for (int y = 0; y < height; ++y) {
        raw.append('\0');
        for (int x = 0; x < width; ++x) {
            const quint32 c = rgb(x, y);
            raw.append(char((c >> 16) & 0xff));
            raw.append(char((c >> 8) & 0xff));
            raw.append(char(c & 0xff));
        }
    }
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    QByteArray header;
    appendBe32(header, quint32(width));
    appendBe32(header, quint32(height));
    header.append(char(8)); // bit depth
    header.append(char(2)); // colour type: RGB
    header.append(3, '\0'); // deflate, adaptive filtering, no interlace
    appendChunk(png, "IHDR", header);
    // qCompress puts the length in front of a zlib stream: the stream alone is the IDAT data
    appendChunk(png, "IDAT", qCompress(raw).mid(4));
    appendChunk(png, "IEND", {});
    return png;
}

QByteArray generatedPicture(const QString &seed, int size)
{
    quint32 hash = 2166136261u; // FNV-1a: the same on every run
    for (QChar ch : seed) {
        hash ^= ch.unicode();
        hash *= 16777619u;
    }
    const quint32 ground = hsv(int(hash % 360), 0.45, 0.85);
    // Uses the quotient where the ground uses the remainder, so the two hues vary separately: a
    // hash of 1000 gives ground 280 and disc 2 + 150 = 152.
    const quint32 disc = hsv(int((hash / 360 + 150) % 360), 0.35, 0.98);
    // The middle lies between pixels for an even size (63.5 for 128), which keeps the disc
    // symmetric.
    const double centre = (size - 1) / 2.0;
    const double radius = size * 0.3;
    return rgbPng(size, size, [&](int x, int y) {
        const double dx = x - centre, dy = y - centre;
        return dx * dx + dy * dy <= radius * radius ? disc : ground;
    });
}
