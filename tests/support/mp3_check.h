#pragma once
// Checks of MP3 bytes made by the recorder (16 kHz mono, 32 kbit/s): a walk over the frames and a decode with LAME's
// own decoder (hip). Header-only: a test that includes it links mp3lame (see tests/CMakeLists.txt).
#include <QByteArray>
#include <QtGlobal>
#include <lame/lame.h>
#include <vector>

namespace Mp3Check {

// Walks MPEG audio frames from the first byte: how many, and whether every frame is MPEG-2 layer III, 32 kbit/s,
// 16 kHz, mono and the walk ends exactly at the end of the bytes.
inline int frames(const QByteArray &mp3, bool *whole)
{
    const auto *d = reinterpret_cast<const uchar *>(mp3.constData());
    int pos = 0;
    int count = 0;
    *whole = true;
    while (pos + 4 <= mp3.size()) {
        const bool sync = d[pos] == 0xFF && (d[pos + 1] & 0xE0) == 0xE0;
        const bool format = ((d[pos + 1] >> 3) & 3) == 2 && ((d[pos + 1] >> 1) & 3) == 1 && (d[pos + 2] >> 4) == 4 &&
                            ((d[pos + 2] >> 2) & 3) == 2 && (d[pos + 3] >> 6) == 3;
        if (!sync || !format) {
            *whole = false;
            return count;
        }
        pos += 144 + ((d[pos + 2] >> 1) & 1);
        ++count;
    }
    *whole = *whole && pos == mp3.size();
    return count;
}

// Decodes MP3 bytes with LAME's own decoder (hip) and returns the number of samples, -1 on a decoding error.
inline qint64 decodedSamples(const QByteArray &mp3)
{
    hip_t hip = hip_decode_init();
    if (!hip)
        return -1;
    std::vector<short> left(4608), right(4608);
    QByteArray input = mp3;
    auto *bytes = reinterpret_cast<unsigned char *>(input.data());
    qint64 total = 0;
    // fed in pieces; after each piece (and at the end) the decoder is drained: hip_decode1 hands back at most one
    // frame a call, and 0 when it needs more bytes
    const qsizetype piece = 417;
    for (qsizetype at = 0; at <= input.size(); at += piece) {
        const int len = int(qMin(piece, input.size() - at));
        int n = hip_decode1(hip, bytes + qMin(at, input.size()), len, left.data(), right.data());
        while (n > 0) {
            total += n;
            n = hip_decode1(hip, bytes, 0, left.data(), right.data());
        }
        if (n < 0) {
            total = -1;
            break;
        }
    }
    hip_decode_exit(hip);
    return total;
}

} // namespace Mp3Check
