#include "bitmap.h"

QByteArray grayBitmap(int width, int height, const std::function<quint8(int x, int y)> &gray)
{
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
