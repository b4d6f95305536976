#pragma once
// What the audio decoder (qx_audio_decoder_ffmpeg.cpp) tells from a file's bytes before FFmpeg opens it: its format
// from what has arrived of a download, the ID3v2 tags it starts with, and the chains of an Ogg file. `Reader` is the
// decoder's AudioFileReader: read() waits for the bytes of a growing file, seek() and readArrived() do not.
#include <QtGlobal>

extern "C" {
#include <libavformat/avformat.h>
}

#include <cstdio>
#include <cstring>
#include <vector>

namespace audio_probe {

// the most ID3 tags (cover pictures) passed over before the audio, as the cache's check of a download does
constexpr qint64 kMaxTagBytes = 16 * 1024 * 1024;

// The bytes begin as MPEG-TS packets do: the sync byte at the start of each packet there is (no other audio
// format begins with it).
constexpr qint64 kTsPacketBytes = 188;
inline bool startsAsTransportStream(const unsigned char *bytes, qint64 n)
{
    for (qint64 at = 0; at < n; at += kTsPacketBytes)
        if (bytes[at] != 0x47)
            return false;
    return n > 0;
}

// FFmpeg's guess of the format of `n` bytes (followed by AVPROBE_PADDING_SIZE zero bytes), and how sure it is.
inline const AVInputFormat *probeBytes(unsigned char *bytes, qint64 n, int *score)
{
    AVProbeData probe{};
    probe.buf = bytes;
    probe.buf_size = int(n);
    probe.filename = "";
    return av_probe_input_format3(&probe, 1, score);
}

// Reads `count` bytes, waiting for those of a growing file: how many came (fewer at the end of a complete file,
// or when the wait was interrupted).
template <typename Reader> qint64 readFully(Reader &reader, unsigned char *buffer, qint64 count)
{
    qint64 got = 0;
    while (got < count) {
        const qint64 n = reader.read(reinterpret_cast<char *>(buffer) + got, count - got);
        if (n <= 0)
            break;
        got += n;
    }
    return got;
}

// The format told from the bytes that have arrived of a growing file, when they tell it surely: FFmpeg's own
// probe would wait for 2 KB and more, and a download's first frames are to play at once. nullptr: the probe
// decides (waiting for bytes if it must).
template <typename Reader> const AVInputFormat *probeArrived(Reader &reader)
{
    std::vector<unsigned char> head(64 * 1024 + AVPROBE_PADDING_SIZE, 0);
    const qint64 n = reader.readArrived(reinterpret_cast<char *>(head.data()), 64 * 1024);
    reader.seek(0, SEEK_SET);
    if (n <= 0)
        return nullptr;
    // An MPEG-TS file's first few hundred bytes are packets whose payload is raw AAC or MP3 frames: FFmpeg's
    // guess from them can be a bare ADTS or MPEG stream (frames that fit in one packet look like a run of them),
    // which then reads the packets' headers as sound and fails a few frames in. Only the TS demuxer reads it.
    if (startsAsTransportStream(head.data(), n))
        return n > kTsPacketBytes ? av_find_input_format("mpegts") : nullptr; // one packet may be chance
    int score = 0;
    const AVInputFormat *format = probeBytes(head.data(), n, &score);
    return score >= AVPROBE_SCORE_RETRY ? format : nullptr;
}

// The length of the ID3v2 tags the file starts with (0: none), read by the sizes they declare, waiting for the
// bytes of a growing file; -1 past kMaxTagBytes of them. FFmpeg's own probe looks only 1 MiB into the file: a
// cover picture larger than that hides the audio from it.
template <typename Reader> qint64 tagsLength(Reader &reader)
{
    qint64 tags = 0;
    for (;;) {
        unsigned char h[10];
        reader.seek(tags, SEEK_SET);
        if (readFully(reader, h, qint64(sizeof h)) < qint64(sizeof h) || memcmp(h, "ID3", 3) != 0 ||
            ((h[6] | h[7] | h[8] | h[9]) & 0x80))
            break;
        tags += 10 + ((qint64(h[6]) << 21) | (qint64(h[7]) << 14) | (qint64(h[8]) << 7) | qint64(h[9])) +
                ((h[5] & 0x10) ? 10 : 0);
        if (tags > kMaxTagBytes) {
            tags = -1;
            break;
        }
    }
    reader.seek(0, SEEK_SET);
    return tags;
}

// The format told from the bytes after the tags (which the demuxers pass over themselves): 2 KB of them, then
// twice as many as long as the probe is unsure (waiting for the bytes while the file grows), up to FFmpeg's own
// probing bound. nullptr when nothing is told surely.
template <typename Reader> const AVInputFormat *probePastTags(Reader &reader, qint64 tags)
{
    constexpr qint64 kMostProbed = 1024 * 1024;
    std::vector<unsigned char> buffer;
    qint64 have = 0;
    bool atEnd = false;
    const AVInputFormat *format = nullptr;
    reader.seek(tags, SEEK_SET);
    for (qint64 want = 2048; !format && !atEnd && want <= kMostProbed; want *= 2) {
        buffer.resize(size_t(want + AVPROBE_PADDING_SIZE), 0);
        have += readFully(reader, buffer.data() + have, want - have);
        atEnd = have < want;
        std::fill(buffer.begin() + have, buffer.end(), 0);
        int score = 0;
        const AVInputFormat *found = probeBytes(buffer.data(), have, &score);
        const bool last = atEnd || want * 2 > kMostProbed;
        if (found && (score > AVPROBE_SCORE_RETRY || (last && score > 0)))
            format = found;
    }
    reader.seek(0, SEEK_SET);
    return format;
}

// The chains of a complete Ogg file (one stream after another, as joined recordings are): where each begins with its
// first page that begins a stream, and, where its first stream's first packet tells the rate (Vorbis, Opus), its
// length in samples at that rate from the granule positions of that stream's pages (-1 otherwise: the caller walks
// its packets). Walked by the pages' headers alone (and the first bytes of each chain's first packet); a damaged page
// ends the walk (the chains found before it are kept, the last running to the file's end).
struct OggChain
{
    qint64 offset = 0;
    int rate = 0;
    qint64 lengthFrames = -1;
};
template <typename Reader> std::vector<OggChain> oggChains(Reader &reader)
{
    std::vector<OggChain> chains;
    qint64 at = 0;
    bool lastBegan = false;
    quint32 serial = 0;    // the chain's first stream
    qint64 skip = 0;       // samples the codec drops at the start (Opus's pre-skip)
    qint64 granule = -1;   // the last granule position of that stream's pages
    bool measured = false; // the codec is one measured so
    const auto close = [&] {
        if (!chains.empty() && measured && granule >= 0)
            chains.back().lengthFrames = qMax<qint64>(0, granule - skip);
    };
    for (;;) {
        unsigned char header[27];
        unsigned char segments[255];
        reader.seek(at, SEEK_SET);
        if (readFully(reader, header, 27) < 27 || memcmp(header, "OggS", 4) != 0 ||
            readFully(reader, segments, header[26]) < header[26])
            break;
        qint64 body = 0;
        for (int i = 0; i < header[26]; ++i)
            body += segments[i];
        const quint32 pageSerial = quint32(header[14]) | quint32(header[15]) << 8 | quint32(header[16]) << 16 |
                                   quint32(header[17]) << 24;
        qint64 pageGranule = 0; // little-endian 64-bit; -1 on a page where no packet ends
        for (int i = 13; i >= 6; --i)
            pageGranule = (pageGranule << 8) | header[i];
        // a page cut off by the file's end: its packets are not there, nor is the length it tells
        const qint64 size = reader.size();
        if (size >= 0 && at + 27 + header[26] + body > size)
            break;
        // a chain of several streams begins with a page for each
        const bool begins = (header[5] & 0x02) != 0;
        if (begins && !lastBegan) {
            close();
            chains.push_back(OggChain{at, 0, -1});
            serial = pageSerial;
            granule = -1;
            skip = 0;
            measured = false;
            // the first packet: Vorbis's identification header (its rate) or Opus's (its pre-skip; 48 kHz)
            unsigned char packet[19] = {};
            if (readFully(reader, packet, qMin<qint64>(body, qint64(sizeof packet))) >= 16) {
                if (memcmp(packet, "\x01vorbis", 7) == 0) {
                    chains.back().rate = int(quint32(packet[12]) | quint32(packet[13]) << 8 |
                                             quint32(packet[14]) << 16 | quint32(packet[15]) << 24);
                    measured = chains.back().rate > 0;
                } else if (memcmp(packet, "OpusHead", 8) == 0) {
                    chains.back().rate = 48000;
                    skip = qint64(packet[10]) | qint64(packet[11]) << 8;
                    measured = true;
                }
            }
        }
        lastBegan = begins;
        if (!chains.empty() && pageSerial == serial && pageGranule >= 0)
            granule = qMax(granule, pageGranule);
        at += 27 + header[26] + body;
    }
    close();
    reader.seek(0, SEEK_SET);
    return chains;
}
} // namespace audio_probe
