#include "client/qx_audio_check.h"

#include <QFile>

namespace {

// Frame headers that must follow one another before a body counts as MP3.
constexpr int kFramesNeeded = 4;
// What may stand between the tags and the first frame, and the most kept while undecided.
constexpr qsizetype kMaxPadding = 64 * 1024;
constexpr qsizetype kMaxWindow = 64 * 1024;
constexpr qsizetype kFirstBytes = 256;

// One MPEG audio frame header (layers I, II and III; MPEG 1, 2 and 2.5).
struct FrameHeader
{
    qsizetype length = 0; // 0: no valid header here
    int version = 0;      // 3: MPEG 1, 2: MPEG 2, 0: MPEG 2.5
    int layer = 0;        // 1, 2 or 3
    int rateIndex = 0;
    bool mono = false;
    bool crc = false;
};

FrameHeader headerAt(const unsigned char *b)
{
    static const int kKbps[2][3][15] = {{{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
                                         {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
                                         {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
                                        {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
                                         {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
                                         {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}}};
    static const int kRates[3] = {44100, 48000, 32000};
    if (b[0] != 0xFF || (b[1] & 0xE0) != 0xE0)
        return {};
    FrameHeader h;
    h.version = (b[1] >> 3) & 3;
    const int layerBits = (b[1] >> 1) & 3;
    const int bitrateIndex = b[2] >> 4;
    h.rateIndex = (b[2] >> 2) & 3;
    // reserved values; a free bit rate (index 0) gives no length to check the next header by
    if (h.version == 1 || layerBits == 0 || bitrateIndex == 0 || bitrateIndex == 15 || h.rateIndex == 3 ||
        (b[3] & 3) == 2)
        return {};
    h.layer = 4 - layerBits;
    h.crc = (b[1] & 1) == 0;
    h.mono = (b[3] >> 6) == 3;
    const bool mpeg1 = h.version == 3;
    const int rate = kRates[h.rateIndex] >> (mpeg1 ? 0 : h.version == 2 ? 1 : 2);
    const qsizetype bitrate = qsizetype(kKbps[mpeg1 ? 0 : 1][h.layer - 1][bitrateIndex]) * 1000;
    const int padding = (b[2] >> 1) & 1;
    if (h.layer == 1)
        h.length = (12 * bitrate / rate + padding) * 4;
    else
        h.length = ((h.layer == 3 && !mpeg1) ? 72 : 144) * bitrate / rate + padding;
    if (h.length < 4)
        return {};
    return h;
}

bool sameStream(const FrameHeader &a, const FrameHeader &b)
{
    return a.version == b.version && a.layer == b.layer && a.rateIndex == b.rateIndex;
}

// The length of the frame at b when it carries only the encoder's summary (Xing, Info, VBRI), else 0.
qsizetype summaryLength(const QByteArray &bytes, const FrameHeader &h)
{
    if (h.layer != 3)
        return 0;
    const int side = h.version == 3 ? (h.mono ? 17 : 32) : (h.mono ? 9 : 17);
    const QByteArray tag = bytes.mid(4 + side + (h.crc ? 2 : 0), 4);
    if (tag == "Xing" || tag == "Info" || bytes.mid(36, 4) == "VBRI")
        return h.length;
    return 0;
}

QByteArray withoutBom(const QByteArray &bytes)
{
    return bytes.startsWith("\xEF\xBB\xBF") ? bytes.mid(3) : bytes;
}

// What bytes that are not MP3 look like, for the console.
QString describe(const QByteArray &bytes)
{
    const QByteArray text = withoutBom(bytes).trimmed();
    const QByteArray lower = text.left(32).toLower();
    if (bytes.isEmpty())
        return QStringLiteral("an empty body");
    if (text.startsWith('{') || text.startsWith('['))
        return QStringLiteral("a JSON text");
    if (lower.startsWith("<!doctype html") || lower.startsWith("<html"))
        return QStringLiteral("an HTML page");
    if (text.startsWith('<'))
        return QStringLiteral("an HTML or XML text");
    if (text.startsWith("#EXTM3U"))
        return QStringLiteral("a playlist");
    if (bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WAVE")
        return QStringLiteral("a WAV file");
    if (bytes.startsWith("ID3"))
        return QStringLiteral("an ID3 tag without MP3 frames after it");
    if (bytes.size() > 188 && bytes[0] == 0x47 && bytes[188] == 0x47)
        return QStringLiteral("an MPEG transport stream (TS)");
    if (bytes.size() >= 2 && uchar(bytes[0]) == 0xFF && (uchar(bytes[1]) & 0xF6) == 0xF0)
        return QStringLiteral("AAC audio");
    if (bytes.mid(4, 4) == "ftyp" || bytes.mid(4, 4) == "styp" || bytes.mid(4, 4) == "moof")
        return QStringLiteral("an MP4 file");
    if (bytes.startsWith("OggS"))
        return QStringLiteral("an Ogg file");
    return QStringLiteral("bytes that are neither MP3 audio nor a playlist");
}

} // namespace

AudioBodyCheck::AudioBodyCheck(const QByteArray &contentType, bool mp3Only)
    : m_mp3Only(mp3Only), m_playlistType(isPlaylistType(contentType))
{
}

bool AudioBodyCheck::isPlaylistType(const QByteArray &contentType)
{
    const QByteArray type = contentType.split(';').first().trimmed().toLower();
    return type == "application/vnd.apple.mpegurl" || type == "audio/mpegurl" || type == "audio/x-mpegurl";
}

bool AudioBodyCheck::mayBePlaylist() const
{
    if (m_mp3Only)
        return false;
    if (m_kind != Kind::Undecided)
        return m_kind == Kind::Playlist;
    const QByteArray start = withoutBom(m_firstBytes);
    return m_firstBytes.size() < 3 || QByteArray("#EXTM3U").startsWith(start.left(7));
}

AudioBodyCheck::Kind AudioBodyCheck::feed(const QByteArray &chunk)
{
    if (m_kind != Kind::Undecided) {
        m_received += chunk.size();
        return m_kind;
    }
    if (m_firstBytes.size() < kFirstBytes)
        m_firstBytes += chunk.left(kFirstBytes - m_firstBytes.size());
    // bytes before the window's start are a tag being passed over
    const qint64 skip = qBound<qint64>(0, m_windowStart - m_received, chunk.size());
    m_window += chunk.mid(skip);
    m_received += chunk.size();
    return decide(false);
}

AudioBodyCheck::Kind AudioBodyCheck::end()
{
    return m_kind != Kind::Undecided ? m_kind : decide(true);
}

AudioBodyCheck::Kind AudioBodyCheck::refuse()
{
    m_reason = describe(m_window.isEmpty() ? m_firstBytes : m_window);
    m_window.clear();
    return m_kind = Kind::NotAudio;
}

AudioBodyCheck::Kind AudioBodyCheck::decide(bool ended)
{
    // the whole-body kinds, told by the first bytes
    const QByteArray start = withoutBom(m_firstBytes);
    if (!m_mp3Only) {
        if (m_playlistType || start.startsWith("#EXTM3U")) {
            m_window.clear();
            return m_kind = Kind::Playlist;
        }
        if (m_firstBytes.startsWith("RIFF") && m_firstBytes.mid(8, 4) == "WAVE") {
            m_window.clear();
            return m_kind = Kind::Wav;
        }
        const bool mayStillBe = QByteArray("#EXTM3U").startsWith(start.left(7)) ||
                                (QByteArray("RIFF").startsWith(m_firstBytes.left(4)) && m_firstBytes.size() < 12);
        if (mayStillBe && !ended)
            return Kind::Undecided;
    }
    for (;;) {
        // an ID3v2 tag (header, size in 7-bit bytes, optional footer) is passed over
        if (m_window.startsWith("ID3") ||
            (m_window.size() < 3 && QByteArray("ID3").startsWith(m_window) && !m_window.isEmpty())) {
            if (m_window.size() < 10)
                return ended ? refuse() : Kind::Undecided;
            const auto *b = reinterpret_cast<const unsigned char *>(m_window.constData());
            if ((b[6] | b[7] | b[8] | b[9]) & 0x80)
                return refuse();
            const qint64 size = (qint64(b[6]) << 21) | (qint64(b[7]) << 14) | (qint64(b[8]) << 7) | qint64(b[9]);
            const qint64 tag = 10 + size + ((b[5] & 0x10) ? 10 : 0);
            m_window = m_window.mid(qMin<qint64>(tag, m_window.size()));
            m_windowStart += tag;
            continue;
        }
        // zero padding after a tag
        qsizetype zeros = 0;
        while (zeros < m_window.size() && m_window[zeros] == '\0')
            ++zeros;
        if (zeros > 0) {
            m_padding += zeros;
            if (m_padding > kMaxPadding)
                return refuse();
            m_window.remove(0, zeros);
            m_windowStart += zeros;
            if (m_window.isEmpty())
                return ended ? refuse() : Kind::Undecided;
            continue;
        }
        break;
    }
    if (m_windowStart > m_received) // still inside a tag
        return ended ? refuse() : Kind::Undecided;
    if (m_window.isEmpty())
        return ended ? refuse() : Kind::Undecided;

    // frames whose lengths chain
    const auto *b = reinterpret_cast<const unsigned char *>(m_window.constData());
    const qsizetype n = m_window.size();
    qsizetype pos = 0;
    int count = 0;
    FrameHeader first;
    while (count < kFramesNeeded && pos + 4 <= n) {
        const FrameHeader h = headerAt(b + pos);
        if (!h.length || (count > 0 && !sameStream(first, h)))
            return refuse();
        if (count == 0)
            first = h;
        ++count;
        pos += h.length;
    }
    const bool enough = count >= kFramesNeeded || (ended && count >= 1 && (pos == n || count >= 2));
    if (!enough) {
        if (ended || n > kMaxWindow)
            return refuse();
        return Kind::Undecided;
    }
    m_framesStart = m_windowStart;
    m_summaryLength = summaryLength(m_window, first);
    m_window.clear();
    return m_kind = Kind::Mp3;
}

AudioBodyCheck::Kind AudioBodyCheck::checkFile(const QString &path, bool mp3Only)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Kind::Undecided;
    AudioBodyCheck check({}, mp3Only);
    constexpr qint64 kPiece = 16 * 1024;
    for (int reads = 0; reads < 8; ++reads) {
        // a tag is passed over by seeking, not by reading it
        if (check.m_windowStart > check.m_received && check.m_window.isEmpty()) {
            if (!file.seek(qMin(check.m_windowStart, file.size())))
                return Kind::Undecided;
            check.m_received = file.pos();
        }
        const QByteArray piece = file.read(kPiece);
        if (piece.isEmpty())
            return check.end();
        if (const Kind kind = check.feed(piece); kind != Kind::Undecided)
            return kind;
    }
    return check.end();
}
