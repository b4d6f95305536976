#pragma once
// The playing time of MP3 bytes, read from their frame headers, free of widgets. The player learns a file's length
// only when its decoder gets to it (for an MP3 without a length header that may be after playback starts, and for a
// file still downloading not at all), so the player bar shows this length until the player reports its own.
#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtGlobal>

namespace mp3length {

struct Frame
{
    qsizetype length = 0; // bytes, header included; 0 when no frame starts here
    double ms = 0;        // playing time
    int bitrate = 0;      // bits a second
};

// The MPEG audio Layer III frame whose header starts at b[i] (at least 4 bytes there).
inline Frame frameAt(const unsigned char *b, qsizetype i)
{
    static const int kBitrates[2][15] = {{0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},
                                         {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}};
    static const int kRates[3] = {44100, 48000, 32000};
    if (b[i] != 0xFF || (b[i + 1] & 0xE0) != 0xE0)
        return {};
    const int version = (b[i + 1] >> 3) & 3; // 3: MPEG 1, 2: MPEG 2, 0: MPEG 2.5
    const int layer = (b[i + 1] >> 1) & 3;   // 1: Layer III
    const int bitrateIndex = b[i + 2] >> 4;
    const int rateIndex = (b[i + 2] >> 2) & 3;
    if (version == 1 || layer != 1 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3)
        return {};
    const bool mpeg1 = version == 3;
    const int rate = kRates[rateIndex] / (mpeg1 ? 1 : version == 2 ? 2 : 4);
    const int bitrate = kBitrates[mpeg1 ? 0 : 1][bitrateIndex] * 1000;
    const int padding = (b[i + 2] >> 1) & 1;
    const qsizetype length = (mpeg1 ? 144 : 72) * qsizetype(bitrate) / rate + padding;
    if (length < 4)
        return {};
    return {length, (mpeg1 ? 1152.0 : 576.0) * 1000.0 / rate, bitrate};
}

// Where the frames start: past an ID3v2 tag.
inline qsizetype framesStart(const unsigned char *b, qsizetype n)
{
    if (n >= 10 && b[0] == 'I' && b[1] == 'D' && b[2] == '3') {
        const qsizetype tag = (qsizetype(b[6] & 0x7F) << 21) | (qsizetype(b[7] & 0x7F) << 14) |
                              (qsizetype(b[8] & 0x7F) << 7) | qsizetype(b[9] & 0x7F);
        return 10 + tag + ((b[5] & 0x10) ? 10 : 0);
    }
    return 0;
}

} // namespace mp3length

// The length in milliseconds of the MPEG audio Layer III frames in `bytes` (an ID3v2 tag first is skipped, bytes
// between frames are passed over); 0 when no frame is found.
inline qint64 mp3DurationMs(const QByteArray &bytes)
{
    const auto *b = reinterpret_cast<const unsigned char *>(bytes.constData());
    const qsizetype n = bytes.size();
    qsizetype i = mp3length::framesStart(b, n);
    double ms = 0;
    while (i + 4 <= n) {
        const mp3length::Frame frame = mp3length::frameAt(b, i);
        if (!frame.length) {
            ++i;
            continue;
        }
        if (i + frame.length > n)
            break; // a frame cut off at the end
        ms += frame.ms;
        i += frame.length;
    }
    return qint64(ms);
}

// The length in milliseconds of an MP3 file of `totalSize` bytes that begins with `head`, reckoned from the bit rate
// of its first frame (exact for a constant bit rate); 0 when the head holds no frame that the next header confirms
// (a stray 0xFF byte is no frame), or the size is unknown.
inline qint64 mp3EstimatedDurationMs(const QByteArray &head, qint64 totalSize)
{
    const auto *b = reinterpret_cast<const unsigned char *>(head.constData());
    const qsizetype n = head.size();
    for (qsizetype i = mp3length::framesStart(b, n); i + 4 <= n && totalSize > 0; ++i) {
        const mp3length::Frame frame = mp3length::frameAt(b, i);
        if (!frame.length || i + frame.length + 4 > n || !mp3length::frameAt(b, i + frame.length).length)
            continue;
        return qint64(double(totalSize - i) * 8000.0 / frame.bitrate);
    }
    return 0;
}

// The same for a local file of at most 64 MiB (hours of speech at 32 kbit/s); 0 for a larger or unreadable file.
inline qint64 mp3FileDurationMs(const QString &path)
{
    constexpr qint64 kReadLimit = 64 * 1024 * 1024;
    QFile file(path);
    if (file.size() > kReadLimit || !file.open(QIODevice::ReadOnly))
        return 0;
    return mp3DurationMs(file.readAll());
}
