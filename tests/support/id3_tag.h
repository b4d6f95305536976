#pragma once
// An ID3v2.3 tag as MP3 files and HLS segments start with: the 10-byte header and `size` bytes of body (a title frame
// when it fits, then zero padding).
#include <QByteArray>

inline QByteArray id3v2Tag(qsizetype size)
{
    const QByteArray title = QByteArray(1, '\0') + "A recording";
    QByteArray frame = "TIT2";
    frame += QByteArray(3, '\0') + char(title.size()) + QByteArray(2, '\0') + title;
    const QByteArray body =
        size >= frame.size() ? frame + QByteArray(size - frame.size(), '\0') : QByteArray(size, '\0');
    QByteArray header("ID3\x03\x00\x00", 6);
    for (const int shift : {21, 14, 7, 0})
        header += char((size >> shift) & 0x7F); // the size in 7-bit bytes
    return header + body;
}
