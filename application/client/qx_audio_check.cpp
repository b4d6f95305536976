#include "client/qx_audio_check.h"

#include <QFile>
#include <QStringDecoder>

namespace {

// Frame headers that must follow one another before a body counts as MP3 or AAC.
constexpr int kFramesNeeded = 4;
// What may stand between the tags and the first frame, and the most kept while undecided.
constexpr qsizetype kMaxPadding = 64 * 1024;
constexpr qsizetype kMaxWindow = 64 * 1024;
// The first bytes kept: enough for four MPEG-TS packets.
constexpr qsizetype kFirstBytes = 1024;
constexpr qsizetype kTsPacket = 188;

// One audio frame header: its length and what must stay the same from frame to frame.
struct FrameHeader
{
    qsizetype length = 0; // 0: no valid header here
    int stream = 0;       // version, layer and rate (MPEG audio); rate and channels (ADTS)
    // MPEG audio only, for the encoder summary frame
    int version = 0; // 3: MPEG 1, 2: MPEG 2, 0: MPEG 2.5
    int layer = 0;
    bool mono = false;
    bool crc = false;
};

// An MPEG audio frame header (layers I, II and III; MPEG 1, 2 and 2.5).
FrameHeader mpegHeaderAt(const unsigned char *b)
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
    const int rateIndex = (b[2] >> 2) & 3;
    // reserved values; a free bit rate (index 0) gives no length to check the next header by
    if (h.version == 1 || layerBits == 0 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3 ||
        (b[3] & 3) == 2)
        return {};
    h.layer = 4 - layerBits;
    h.crc = (b[1] & 1) == 0;
    h.mono = (b[3] >> 6) == 3;
    h.stream = (h.version << 4) | (h.layer << 2) | rateIndex;
    const bool mpeg1 = h.version == 3;
    const int rate = kRates[rateIndex] >> (mpeg1 ? 0 : h.version == 2 ? 1 : 2);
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

// An ADTS header (AAC in its own frames): 7 bytes, 9 with a checksum.
FrameHeader adtsHeaderAt(const unsigned char *b, qsizetype available)
{
    if (available < 7 || b[0] != 0xFF || (b[1] & 0xF6) != 0xF0)
        return {};
    const int rateIndex = (b[2] >> 2) & 0xF;
    if (rateIndex > 12)
        return {};
    FrameHeader h;
    h.length = (qsizetype(b[3] & 3) << 11) | (qsizetype(b[4]) << 3) | (b[5] >> 5);
    if (h.length < ((b[1] & 1) ? 7 : 9))
        return {};
    h.stream = (rateIndex << 4) | ((b[2] & 1) << 2) | (b[3] >> 6);
    return h;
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

bool isText(const QByteArray &bytes)
{
    for (const char c : bytes)
        if ((uchar(c) < 0x20 && c != '\t' && c != '\n' && c != '\r') || uchar(c) == 0x7F)
            return false;
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString decoded = utf8.decode(bytes);
    Q_UNUSED(decoded);
    return !utf8.hasError();
}

// Whether bytes begin as `magic` at `at` so far: 1 when they hold it, 0 while too few bytes tell, -1 when not.
int startsAs(const QByteArray &bytes, qsizetype at, const QByteArray &magic)
{
    const QByteArray have = bytes.mid(at, magic.size());
    if (!magic.startsWith(have))
        return -1;
    return have.size() == magic.size() ? 1 : 0;
}

// What bytes that are not audio look like, for the console.
QString describeBytes(const QByteArray &bytes)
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
    if (bytes.startsWith("ID3"))
        return QStringLiteral("an ID3 tag without audio after it");
    if (bytes.mid(4, 4) == "styp" || bytes.mid(4, 4) == "moof")
        return QStringLiteral("a fragment of an MP4 file");
    if (bytes.startsWith("\x89PNG"))
        return QStringLiteral("a PNG picture");
    if (bytes.startsWith("\xFF\xD8\xFF"))
        return QStringLiteral("a JPEG picture");
    if (bytes.startsWith("GIF8"))
        return QStringLiteral("a GIF picture");
    if (bytes.startsWith("%PDF"))
        return QStringLiteral("a PDF document");
    if (bytes.startsWith("PK\x03\x04"))
        return QStringLiteral("a ZIP archive");
    if (isText(bytes.left(256)))
        return QStringLiteral("a text");
    return QStringLiteral("bytes of no audio format the players read");
}

} // namespace

AudioBodyCheck::AudioBodyCheck(const QByteArray &contentType, Accept accept)
    : m_segment(accept == Accept::Segment), m_playlistType(isPlaylistType(contentType))
{
}

bool AudioBodyCheck::isPlaylistType(const QByteArray &contentType)
{
    const QByteArray type = contentType.split(';').first().trimmed().toLower();
    return type == "application/vnd.apple.mpegurl" || type == "audio/mpegurl" || type == "audio/x-mpegurl";
}

bool AudioBodyCheck::isAudio(Kind kind)
{
    return kind != Kind::Undecided && kind != Kind::Playlist && kind != Kind::NotAudio;
}

QString AudioBodyCheck::describe(Kind kind)
{
    switch (kind) {
    case Kind::Mp3:
        return QStringLiteral("MP3 audio");
    case Kind::Aac:
        return QStringLiteral("AAC audio (ADTS)");
    case Kind::Wav:
        return QStringLiteral("a WAV file");
    case Kind::Ogg:
        return QStringLiteral("an Ogg file");
    case Kind::Flac:
        return QStringLiteral("a FLAC file");
    case Kind::Mp4:
        return QStringLiteral("an MP4 file");
    case Kind::MpegTs:
        return QStringLiteral("an MPEG transport stream");
    case Kind::Matroska:
        return QStringLiteral("a Matroska or WebM file");
    case Kind::Aiff:
        return QStringLiteral("an AIFF file");
    case Kind::Caf:
        return QStringLiteral("a CAF file");
    case Kind::Asf:
        return QStringLiteral("an ASF (WMA) file");
    case Kind::Amr:
        return QStringLiteral("AMR audio");
    case Kind::Au:
        return QStringLiteral("a Sun AU file");
    case Kind::WavPack:
        return QStringLiteral("a WavPack file");
    case Kind::Ape:
        return QStringLiteral("a Monkey's Audio file");
    case Kind::Musepack:
        return QStringLiteral("a Musepack file");
    case Kind::Playlist:
        return QStringLiteral("a playlist");
    case Kind::NotAudio:
        return QStringLiteral("not audio");
    case Kind::Undecided:
        break;
    }
    return QStringLiteral("undecided");
}

bool AudioBodyCheck::mayBePlaylist() const
{
    if (m_segment)
        return false;
    if (m_kind != Kind::Undecided)
        return m_kind == Kind::Playlist;
    if (m_playlistType)
        return true;
    const QByteArray start = withoutBom(m_firstBytes);
    return m_firstBytes.size() < 3 || QByteArray("#EXTM3U").startsWith(start.left(7));
}

AudioBodyCheck::Kind AudioBodyCheck::feed(const QByteArray &chunk)
{
    if (m_kind != Kind::Undecided) {
        m_received += chunk.size();
        return m_kind;
    }
    if (m_firstBytes.size() < kFirstBytes && m_received == m_firstBytes.size())
        m_firstBytes += chunk.left(kFirstBytes - m_firstBytes.size());
    // bytes before the window's start are a tag being passed over
    const qint64 skip = qBound<qint64>(0, m_windowStart - m_received, chunk.size());
    m_window += chunk.mid(skip);
    m_received += chunk.size();
    const Kind kind = decide(false);
    // the bytes inside tags (and the padding after them) do not count: a cover picture is no reason to give up
    if (kind == Kind::Undecided && m_received - qMin(m_windowStart, m_received) > kMaxUndecidedBytes)
        return pastTheBound(m_windowStart + kMaxUndecidedBytes);
    return kind;
}

AudioBodyCheck::Kind AudioBodyCheck::pastTheBound(qint64 bound)
{
    // ID3 tags that go on and on (or one that says it does) never let the body be decided: it is given up
    return refuse(QStringLiteral("%1 with no audio in the first %2 KiB")
                      .arg(m_firstBytes.startsWith("ID3") ? QStringLiteral("ID3 tags") : QStringLiteral("bytes"))
                      .arg(bound / 1024));
}

AudioBodyCheck::Kind AudioBodyCheck::end()
{
    return m_kind != Kind::Undecided ? m_kind : decide(true);
}

AudioBodyCheck::Kind AudioBodyCheck::refuse(const QString &reason)
{
    // a reply typed as a playlist that is not audio is read as the playlist it says it is (which then tells why not)
    if (m_playlistType && !m_segment && reason.isEmpty())
        return take(Kind::Playlist);
    // what came after the tags, when tags came first
    const bool tagged = m_firstBytes.startsWith("ID3") && !m_window.isEmpty();
    m_reason = !reason.isEmpty() ? reason : describeBytes(tagged ? m_window : m_firstBytes);
    m_window.clear();
    return m_kind = Kind::NotAudio;
}

AudioBodyCheck::Kind AudioBodyCheck::take(Kind kind)
{
    // a segment is appended to the ones before it: only the kinds that can be
    if (m_segment && kind != Kind::Mp3 && kind != Kind::Aac && kind != Kind::MpegTs)
        return refuse(describe(kind));
    if (m_framesStart < 0)
        m_framesStart = 0;
    m_window.clear();
    return m_kind = kind;
}

AudioBodyCheck::Kind AudioBodyCheck::decide(bool ended)
{
    // the whole-file kinds, told by their first bytes
    const QByteArray start = withoutBom(m_firstBytes);
    bool pending = false; // the first bytes may still be one of them
    if (!m_segment) {
        const int playlist = startsAs(start, 0, "#EXTM3U");
        if (playlist > 0)
            return take(Kind::Playlist);
        pending = playlist == 0;
    }
    // by their signatures at the start (a container's type word at 8 where it has one)
    const struct
    {
        QByteArray magic;
        Kind kind;
        QByteArrayList types; // one of these at 8, when not empty
    } kWhole[] = {
        {"RIFF", Kind::Wav, {"WAVE"}},
        {"RF64", Kind::Wav, {"WAVE"}},
        {"OggS", Kind::Ogg, {}},
        {"fLaC", Kind::Flac, {}},
        {QByteArray("\x1A\x45\xDF\xA3", 4), Kind::Matroska, {}},
        {"FORM", Kind::Aiff, {"AIFF", "AIFC"}},
        {"caff", Kind::Caf, {}},
        {QByteArray("\x30\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C", 16), Kind::Asf, {}},
        {"#!AMR", Kind::Amr, {}},
        {".snd", Kind::Au, {}},
        {"wvpk", Kind::WavPack, {}},
        {"MAC ", Kind::Ape, {}},
        {"MPCK", Kind::Musepack, {}},
    };
    for (const auto &whole : kWhole) {
        const int so = startsAs(m_firstBytes, 0, whole.magic);
        if (so > 0 && !whole.types.isEmpty()) {
            int type = -1;
            for (const QByteArray &t : whole.types)
                type = qMax(type, startsAs(m_firstBytes, 8, t));
            if (type > 0)
                return take(whole.kind);
            pending = pending || type == 0;
            continue;
        }
        if (so > 0)
            return take(whole.kind);
        pending = pending || so == 0;
    }
    // MP4 by its "ftyp" box first
    const int mp4 = m_firstBytes.size() < 4 ? 0 : startsAs(m_firstBytes, 4, "ftyp");
    if (mp4 > 0)
        return take(Kind::Mp4);
    pending = pending || mp4 == 0;
    // an MPEG transport stream: a sync byte at the start of every 188-byte packet
    if (!m_firstBytes.isEmpty() && m_firstBytes[0] == 0x47) {
        bool synced = true;
        qsizetype packets = 0;
        for (qsizetype at = 0; at < m_firstBytes.size() && synced; at += kTsPacket, ++packets)
            synced = m_firstBytes[at] == 0x47;
        const bool whole = ended && m_received == m_firstBytes.size() && m_received % kTsPacket == 0;
        if (synced && (packets > 4 || whole))
            return take(Kind::MpegTs);
        pending = pending || (synced && !ended);
    }
    if (pending && !ended)
        return Kind::Undecided;
    return decideFrames(ended);
}

AudioBodyCheck::Kind AudioBodyCheck::decideFrames(bool ended)
{
    qsizetype pos = 0; // in m_window: tags and padding before it are passed over
    const auto passOver = [this, &pos]() {
        m_window.remove(0, qMin<qint64>(pos, m_window.size()));
        pos = 0;
    };
    for (;;) {
        const QByteArray rest = QByteArray::fromRawData(m_window.constData() + pos, m_window.size() - pos);
        // an ID3v2 tag (header, size in 7-bit bytes, optional footer) is passed over
        if (rest.startsWith("ID3") || (!rest.isEmpty() && rest.size() < 3 && QByteArray("ID3").startsWith(rest))) {
            if (rest.size() < 10) {
                passOver();
                return ended ? refuse() : Kind::Undecided;
            }
            const auto *b = reinterpret_cast<const unsigned char *>(rest.constData());
            if ((b[6] | b[7] | b[8] | b[9]) & 0x80)
                return refuse();
            const qint64 size = (qint64(b[6]) << 21) | (qint64(b[7]) << 14) | (qint64(b[8]) << 7) | qint64(b[9]);
            const qint64 tag = 10 + size + ((b[5] & 0x10) ? 10 : 0);
            m_windowStart += tag;
            m_tagBytes += tag;
            if (tag >= rest.size()) {
                m_window.clear();
                pos = 0;
                break;
            }
            pos += tag;
            continue;
        }
        // zero padding after a tag
        qsizetype zeros = 0;
        while (zeros < rest.size() && rest[zeros] == '\0')
            ++zeros;
        if (zeros > 0) {
            m_padding += zeros;
            if (m_padding > kMaxPadding)
                return refuse();
            m_windowStart += zeros;
            pos += zeros;
            if (zeros == rest.size()) {
                passOver();
                return ended ? refuse() : Kind::Undecided;
            }
            continue;
        }
        break;
    }
    passOver();
    if (m_tagBytes > kMaxTagBytes)
        return pastTheBound(kMaxTagBytes);
    if (m_windowStart > m_received) // still inside a tag
        return ended ? refuse() : Kind::Undecided;
    if (m_window.isEmpty())
        return ended ? refuse() : Kind::Undecided;

    // FLAC may come after ID3 tags
    if (m_windowStart > 0) {
        const int flac = startsAs(m_window, 0, "fLaC");
        if (flac > 0) {
            m_framesStart = m_windowStart;
            return take(Kind::Flac);
        }
        if (flac == 0 && !ended)
            return Kind::Undecided;
    }

    // frames whose lengths chain: MPEG audio or ADTS
    const auto *b = reinterpret_cast<const unsigned char *>(m_window.constData());
    const qsizetype n = m_window.size();
    // an ADTS header takes 7 bytes to read
    const bool adtsSync = n >= 2 && b[0] == 0xFF && (b[1] & 0xF6) == 0xF0;
    if (n < 4 || (adtsSync && n < 7))
        return ended ? refuse() : Kind::Undecided;
    const bool adts = adtsHeaderAt(b, n).length > 0;
    const auto headerAt = [adts, b, n](qsizetype at) {
        return adts ? adtsHeaderAt(b + at, n - at) : mpegHeaderAt(b + at);
    };
    qsizetype pos2 = 0;
    int count = 0;
    FrameHeader first;
    while (count < kFramesNeeded && pos2 + (adts ? 7 : 4) <= n) {
        const FrameHeader h = headerAt(pos2);
        if (!h.length || (count > 0 && first.stream != h.stream))
            return refuse();
        if (count == 0)
            first = h;
        ++count;
        pos2 += h.length;
    }
    const bool enough = count >= kFramesNeeded || (ended && count >= 1 && (pos2 == n || count >= 2));
    if (!enough) {
        if (ended || n > kMaxWindow)
            return refuse();
        return Kind::Undecided;
    }
    m_framesStart = m_windowStart;
    m_summaryLength = adts ? 0 : summaryLength(m_window, first);
    return take(adts ? Kind::Aac : Kind::Mp3);
}

AudioBodyCheck::Kind AudioBodyCheck::checkFile(const QString &path, Accept accept)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Kind::Undecided;
    AudioBodyCheck check({}, accept);
    constexpr qint64 kPiece = 16 * 1024;
    // as far as a download would be read: the check's own bounds end it (tags skipped by seeking cost no reading)
    for (;;) {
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
}
