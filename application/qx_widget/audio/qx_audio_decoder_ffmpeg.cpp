#include "qx_widget/qx_audio_decoder.h"

#include "qx_widget/audio/qx_audio_probe.h"

#include <QFile>
#include <QtEndian>

#include <soundtouch/SoundTouch.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/intreadwrite.h>
#include <libswresample/swresample.h>
}

#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <iterator>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace {
// Results of a read, a seek or a decode besides a count.
constexpr qint64 kFailed = -1;
constexpr qint64 kInterrupted = -2;
// the format cannot seek there: open it anew and decode up to the target
constexpr qint64 kReopen = -3;

// an MP3's seek goes this far before its target, which the decoder then reaches by decoding (seekHere), and at least
// as far as kMp3ReservoirBytes of its frames take: a frame's data begin up to 511 bytes back in the frames before it
// (MPEG 1; 255 for MPEG 2), and the decoder gives silence until it has read that much before a frame
constexpr qint64 kMp3SeekLeadMs = 300;
constexpr qint64 kMp3ReservoirBytes = 1024;
constexpr qint64 kMp3MostLeadMs = 2000;

// about this much decoded sound waits for the player: more than the output's buffer takes at once, little enough
// that a change of speed or a seek throws little away
constexpr int kQueueSeconds = 2;
} // namespace

// The decoder of the audio module App_Audio: every format FFmpeg reads, sped up or slowed down by SoundTouch.
class FfmpegAudioDecoder final : public AudioDecoder
{
public:
    explicit FfmpegAudioDecoder(Events events);
    ~FfmpegAudioDecoder() override;

    void start(const QString &path) override;
    void startGrowing(const QString &path, qint64 arrived, qint64 expectedSize) override;
    void arrived(qint64 bytes) override;
    void complete() override;
    void abort(const QString &error) override;
    void seek(qint64 frame, double rate) override;
    qint64 take(qint16 *out, qint64 maxFrames, std::vector<Piece> &pieces) override;
    bool drained() const override;
    qint64 endFrame() const override;

private:
    friend class AudioFileReader;
    struct Block
    {
        std::vector<qint16> samples;
        Piece piece;
        qint64 taken = 0; // frames
    };

    void run();
    void push(quint64 generation, std::vector<qint16> &&samples, Piece piece);
    void fail(const QString &error);

    Events m_events;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::thread m_thread;

    // the source: the file, growing and expected are set before the thread starts; the rest is guarded by m_mutex
    std::unique_ptr<QFile> m_file;
    bool m_growing = false;
    qint64 m_expected = -1;
    qint64 m_arrived = 0;
    bool m_complete = false;
    bool m_rescanDue = false;
    QString m_abortError;
    bool m_stop = false;

    // the output, guarded by m_mutex
    int m_channels = 1;
    int m_rate = 0;
    std::deque<Block> m_queue;
    qint64 m_queuedFrames = 0;
    quint64 m_generation = 0;
    qint64 m_seekTo = 0;
    double m_playRate = 1.0;
    bool m_seekAsked = false;
    bool m_atEnd = false; // the decoder reached the end of the file since the last seek
    qint64 m_endFrame = -1;
};

// ---- reading the file ------------------------------------------------------------------------------------------

// Reads the file at an offset of its own. While a download still writes the file, a read at the end of what has
// arrived waits for more; it gives up (kInterrupted) when the decoder is stopped, a seek is asked or the download
// fails, so the decoder never hangs on bytes that will not come. Once interrupted it stays so until told
// (clearInterrupted), so that no later read that went well hides it.
//
// A complete file may be read as a part of it (setView): the demuxer then sees the bytes from `begin` (to `end`) as
// the whole file, as a chain of a chained Ogg file is read.
class AudioFileReader
{
public:
    explicit AudioFileReader(FfmpegAudioDecoder &d) : m_d(d), m_file(*d.m_file) {}

    bool isOpen() const { return m_file.isOpen(); }

    // The bytes [begin, end) of the file are what is read from now on (end -1: to the file's end); the position goes
    // to their start.
    void setView(qint64 begin, qint64 end)
    {
        m_begin = begin;
        m_end = end;
        m_pos = begin;
    }

    qint64 read(char *buffer, qint64 count)
    {
        qint64 end = 0;
        {
            std::unique_lock lock(m_d.m_mutex);
            for (;;) {
                if (m_d.m_stop || !m_d.m_abortError.isEmpty())
                    return interrupt();
                const bool growing = m_d.m_growing && !m_d.m_complete;
                end = growing ? m_d.m_arrived : completeEnd();
                if (end > m_pos || !growing)
                    break;
                if (m_d.m_seekAsked && m_seekInterrupts)
                    return interrupt();
                m_d.m_wake.wait(lock);
            }
        }
        const qint64 n = qMin(count, end - m_pos);
        if (n <= 0)
            return 0; // the end of a complete file
        if (!m_file.seek(m_pos))
            return kFailed;
        const qint64 got = m_file.read(buffer, n);
        if (got > 0)
            m_pos += got;
        return got;
    }

    qint64 seek(qint64 offset, int whence)
    {
        qint64 base = m_begin;
        if (whence == SEEK_CUR) {
            base = m_pos;
        } else if (whence == SEEK_END) {
            std::lock_guard lock(m_d.m_mutex);
            // a growing file's end is where the download will end (the demuxers look there only once the header
            // is read, see openInput: to seek by the bit rate)
            const bool growing = m_d.m_growing && !m_d.m_complete;
            base = growing ? m_d.m_expected : completeEnd();
            if (base < 0)
                return -1;
        }
        if (base + offset < m_begin)
            return -1;
        m_pos = base + offset;
        return m_pos - m_begin;
    }

    // Reads from the start what a growing file has of it now, up to `count` bytes, without waiting (0 for a file
    // that is complete: its reads never wait).
    qint64 readArrived(char *buffer, qint64 count)
    {
        qint64 end = 0;
        {
            std::lock_guard lock(m_d.m_mutex);
            if (!m_d.m_growing || m_d.m_complete)
                return 0;
            end = m_d.m_arrived;
        }
        if (!m_file.seek(0))
            return 0;
        return m_file.read(buffer, qMin(count, end));
    }

    // The file's size (its view's): unknown (-1) while it grows.
    qint64 size()
    {
        std::lock_guard lock(m_d.m_mutex);
        return m_d.m_growing && !m_d.m_complete ? -1 : completeEnd() - m_begin;
    }

    bool interrupted() const { return m_interrupted; }
    void clearInterrupted() { m_interrupted = false; }
    // While decoding, a new seek stops a wait for bytes (the stream is then opened anew); while opening it does not.
    void setSeekInterrupts(bool on) { m_seekInterrupts = on; }

private:
    qint64 interrupt()
    {
        m_interrupted = true;
        return kInterrupted;
    }
    qint64 completeEnd() const { return m_end >= 0 ? qMin(m_end, m_file.size()) : m_file.size(); }

    FfmpegAudioDecoder &m_d;
    QFile &m_file;
    qint64 m_begin = 0; // the view: bytes [m_begin, m_end) (m_end -1: to the end)
    qint64 m_end = -1;
    qint64 m_pos = 0;
    bool m_interrupted = false;
    bool m_seekInterrupts = false;
};

namespace {

QString avError(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}

// An audio file of any format FFmpeg reads (MP3, AAC in MP4/M4A, ADTS or MPEG-TS, Ogg Vorbis and Opus, FLAC, WAV of
// any sample format ...), read through AudioFileReader by a custom AVIOContext and turned into 16-bit samples at the
// file's own rate, mono or stereo (more channels are mixed down to two).
//
// A read that was interrupted spoils the demuxer's state whatever the call that read returns (a seek may "succeed"
// at a place it never got to, a decode may report the end): after one, every call of this stream answers
// kInterrupted, and the decoder opens the file anew.
//
// A chained Ogg file (one stream after another, each with its own times from 0, rate and channels) is known by its
// chains once complete: FFmpeg's demuxer knows only the times of the chain it last read, so a seek opens the chain
// of its target as a file of its own (the reader's view from that chain on) and seeks within it.
class Stream
{
public:
    explicit Stream(AudioFileReader &reader) : m_reader(reader) {}
    ~Stream() { release(); }
    Stream(const Stream &) = delete;
    Stream &operator=(const Stream &) = delete;

    // 0, or kFailed (with error) / kInterrupted.
    qint64 open(qint64 expectedSize, bool growing, QString &error)
    {
        static std::once_flag quiet;
        std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); }); // a failure is told by its message
        m_reader.clearInterrupted();
        m_reader.setView(0, -1);
        if (const qint64 r = openCodec(growing, error); r < 0)
            return r;
        if (!growing) {
            lengthFrames = scanLength();
            exact = lengthFrames >= 0;
        }
        if (lengthFrames < 0)
            lengthFrames = reckonedLength(expectedSize);
        return 0;
    }

    // The exact length once the whole file is there (-1 when it cannot be told).
    qint64 rescan()
    {
        const qint64 length = scanLength();
        if (length >= 0) {
            lengthFrames = length;
            exact = true;
        }
        return length;
    }

    // Goes to the sample `frame` (samples before it are dropped as they are decoded): the sample it got to, or
    // kFailed / kInterrupted; kReopen when the format cannot seek (the decoder opens it anew and decodes up to
    // the target).
    qint64 seek(qint64 frame)
    {
        if (m_reader.interrupted())
            return kInterrupted;
        if (frame == 0 && m_nextFrame == 0 && !m_draining && !m_seeked) {
            // just opened, at the start already: nothing to do (a seek of a format without an index would read
            // the whole file to find its start)
            m_skipTo = 0;
            return 0;
        }
        if (m_chains.size() > 1)
            return seekChained(frame);
        return seekHere(frame);
    }

private:
    void release()
    {
        swr_free(&m_swr);
        av_channel_layout_uninit(&m_swrLayout);
        av_frame_free(&m_frame);
        av_packet_free(&m_packet);
        avcodec_free_context(&m_codec);
        closeInput(m_format, m_io);
        m_swrFormat = -1;
        m_swrRate = 0;
        m_held = false;
    }

    // The input, its audio stream and the decoder, on the reader's view: 0, or kFailed (with error) / kInterrupted.
    // Sets rate and channels to the stream's own.
    qint64 openCodec(bool growing, QString &error)
    {
        const int opened = openInput(m_reader, m_format, m_io, &m_tagBytes);
        if (m_reader.interrupted())
            return kInterrupted;
        if (opened < 0)
            return failure(error, QStringLiteral("not an audio file (%1)").arg(avError(opened)));
        // a growing file is not looked into ahead (that would wait for the bytes of several frames): the first frame
        // decoded tells what the header did not (MPEG-TS tells nothing before its packets, so it is looked into)
        int r = 0;
        if (!growing || (m_format->ctx_flags & AVFMTCTX_NOHEADER) || m_format->nb_streams == 0) {
            r = avformat_find_stream_info(m_format, nullptr);
            if (m_reader.interrupted())
                return kInterrupted;
        }
        if (r < 0)
            return failure(error, QStringLiteral("not a playable audio file (%1)").arg(avError(r)));
        const AVCodec *codec = nullptr;
        m_index = av_find_best_stream(m_format, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
        for (unsigned i = 0; m_index == AVERROR_STREAM_NOT_FOUND && i < m_format->nb_streams; ++i) {
            // a growing file's stream whose rate and channels the first frame will tell (the search passes it by)
            const AVCodecParameters *p = m_format->streams[i]->codecpar;
            if (p->codec_type == AVMEDIA_TYPE_AUDIO) {
                codec = avcodec_find_decoder(p->codec_id);
                m_index = codec ? int(i) : AVERROR_DECODER_NOT_FOUND;
            }
        }
        if (m_index < 0 || !codec)
            return failure(error, m_index == AVERROR_DECODER_NOT_FOUND
                                      ? QStringLiteral("an audio format this player cannot decode")
                                      : QStringLiteral("not an audio file (no sound in it)"));
        for (unsigned i = 0; i < m_format->nb_streams; ++i)
            if (int(i) != m_index)
                m_format->streams[i]->discard = AVDISCARD_ALL;
        AVStream *st = m_format->streams[m_index];
        m_codec = avcodec_alloc_context3(codec);
        if (!m_codec || avcodec_parameters_to_context(m_codec, st->codecpar) < 0 ||
            (r = avcodec_open2(m_codec, codec, nullptr)) < 0)
            return failure(error, QStringLiteral("the audio decoder could not start (%1)").arg(avError(r)));
        m_frame = av_frame_alloc();
        m_packet = av_packet_alloc();
        rate = st->codecpar->sample_rate;
        channels = qBound(1, st->codecpar->ch_layout.nb_channels, 2);
        if (rate <= 0 || st->codecpar->ch_layout.nb_channels <= 0) {
            // the first frame tells; it is kept for the first decode
            const qint64 first = decodeFirst(error);
            if (first < 0)
                return first;
            rate = m_frame->sample_rate;
            channels = qBound(1, m_frame->ch_layout.nb_channels, 2);
            m_held = true;
        }
        if (rate <= 0)
            return failure(error, QStringLiteral("not a playable audio file (no sample rate)"));
        return 0;
    }

    // A seek into a chained Ogg file: the target's chain opened as a file of its own (it plays on into the chains
    // after it), and the seek made within it; its samples are counted on from the chain's start.
    qint64 seekChained(qint64 frame)
    {
        size_t chain = 0;
        while (chain + 1 < m_chains.size() && m_chains[chain + 1].startFrame <= frame)
            ++chain;
        if (const qint64 opened = openChain(chain); opened < 0)
            return opened == kInterrupted ? kInterrupted : kReopen;
        m_seeked = true;
        m_heardSinceSeek = false;
        m_skipTo = frame;
        if (frame == m_frameBase)
            return frame; // at the chain's start already
        m_nextFrame = -1; // told by the first frame decoded
        const qint64 sought = seekHere(frame);
        return sought < 0 ? sought : frame;
    }

    // Opens the chain `k` of a chained Ogg file alone (the reader's view of its bytes), at its start: 0, or kFailed /
    // kInterrupted. The demuxer that has read past a chain's end into the next one mistakes its packets (after a seek
    // it gave none of them), so each chain is read as a file of its own, the next opened at its end (decode()).
    qint64 openChain(size_t k)
    {
        const int outRate = rate;
        const int outChannels = channels;
        release();
        m_reader.setView(m_chains[k].offset, k + 1 < m_chains.size() ? m_chains[k + 1].offset : -1);
        QString error;
        const qint64 opened = openCodec(false, error);
        // the output's rate and channels, whatever the chain's: its frames are converted (convert())
        rate = outRate;
        channels = outChannels;
        if (opened < 0)
            return opened;
        m_chain = k;
        m_frameBase = m_chains[k].startFrame;
        m_nextFrame = m_frameBase;
        m_draining = false;
        return 0;
    }
    // At the end of a chain read alone: the next one opened (true), else the end of the file.
    bool nextChain()
    {
        return m_chain >= 0 && size_t(m_chain) + 1 < m_chains.size() && openChain(size_t(m_chain) + 1) == 0;
    }

    // A seek by the demuxer's word (the times of the chain it reads); an MP3's a little ahead of the target: the
    // frames decoded first after a seek may be silent (an MP3 frame's data may begin in the frames before it, up to
    // 511 bytes back: a mono MP3 of 24 kbit/s fell silent for 0.1 s at every seek and change of speed), and what comes
    // before the target is dropped.
    qint64 seekHere(qint64 frame)
    {
        AVStream *st = m_format->streams[m_index];
        const qint64 start = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
        const qint64 lead = m_codec->codec_id == AV_CODEC_ID_MP3 ? qint64(rate) * mp3SeekLeadMs() / 1000 : 0;
        const qint64 from = qMax<qint64>(0, frame - m_frameBase - lead);
        const int r = av_seek_frame(m_format, m_index, start + av_rescale_q(from, AVRational{1, rate}, st->time_base),
                                    AVSEEK_FLAG_BACKWARD);
        if (m_reader.interrupted())
            return kInterrupted;
        if (r < 0)
            return kReopen; // a failed seek may have read anywhere (a format without an index reads to the end)
        avcodec_flush_buffers(m_codec);
        if (std::exchange(m_held, false))
            av_frame_unref(m_frame); // the first frame, of the old place
        m_draining = false;
        m_nextFrame = -1; // told by the first frame decoded
        m_skipTo = frame;
        m_seeked = true;
        m_heardSinceSeek = false;
        return frame;
    }

    // How far before its target an MP3 is sought: kMp3SeekLeadMs, or what kMp3ReservoirBytes take at the file's bit
    // rate where that is longer (a VBR tone at 8 kbit/s has frames of 26 bytes: 0.3 s were 300 bytes, and the first
    // 0.2 s after every seek and change of speed were silent).
    qint64 mp3SeekLeadMs() const
    {
        const qint64 bitRate = m_format->bit_rate > 0 ? m_format->bit_rate : m_codec->bit_rate;
        if (bitRate <= 0)
            return kMp3SeekLeadMs;
        return qBound<qint64>(kMp3SeekLeadMs, kMp3ReservoirBytes * 8 * 1000 / bitRate, kMp3MostLeadMs);
    }

public:
    // Every decoded frame is converted to this rate and channel count from now on: the output's, set by the first
    // stream opened. A stream opened anew may tell other ones than the first did (a header's word while the file
    // grew, the decoded frames' once it is complete: HE-AAC in MP4 says half its rate in its header); its frames are
    // resampled to the output's, and its places and length counted at the output's rate.
    void convertTo(int outRate, int outChannels)
    {
        if (outRate == rate && outChannels == channels)
            return;
        if (lengthFrames >= 0 && rate > 0)
            lengthFrames = av_rescale(lengthFrames, outRate, rate);
        for (Chain &c : m_chains)
            c.startFrame = av_rescale(c.startFrame, outRate, rate);
        rate = outRate;
        channels = outChannels;
        swr_free(&m_swr); // made for the old format
        av_channel_layout_uninit(&m_swrLayout);
    }

    // After opening anew: decoded samples before `frame` are dropped.
    void skipTo(qint64 frame) { m_skipTo = frame; }

    // Appends the next samples: the frames appended, 0 at the end, or kFailed (with error) / kInterrupted.
    qint64 decode(std::vector<qint16> &out, QString &error)
    {
        if (std::exchange(m_held, false)) {
            const qint64 got = convert(out, error);
            av_frame_unref(m_frame);
            if (got != 0)
                return got;
        }
        for (;;) {
            if (m_reader.interrupted())
                return kInterrupted;
            int r = avcodec_receive_frame(m_codec, m_frame);
            if (r == 0) {
                const qint64 got = convert(out, error);
                av_frame_unref(m_frame);
                if (got != 0)
                    return got;
                continue;
            }
            if (r == AVERROR_EOF) {
                if (nextChain())
                    continue;
                return atEnd();
            }
            if (r != AVERROR(EAGAIN))
                return failure(error, QStringLiteral("the audio cannot be decoded (%1)").arg(avError(r)));
            if (m_draining)
                return atEnd();
            r = av_read_frame(m_format, m_packet);
            if (m_reader.interrupted()) {
                av_packet_unref(m_packet);
                return kInterrupted;
            }
            if (r < 0) {
                // the end of the file (or of what can be read of a damaged one): what the decoder holds comes out
                m_draining = true;
                avcodec_send_packet(m_codec, nullptr);
                continue;
            }
            if (m_packet->stream_index == m_index)
                avcodec_send_packet(m_codec, m_packet); // a damaged packet is passed over
            av_packet_unref(m_packet);
        }
    }

    int rate = 0;
    int channels = 0;
    qint64 lengthFrames = -1;
    bool exact = false;

private:
    static int readPacket(void *opaque, uint8_t *buffer, int size)
    {
        const qint64 n = static_cast<AudioFileReader *>(opaque)->read(reinterpret_cast<char *>(buffer), size);
        if (n == kInterrupted)
            return AVERROR_EXIT;
        if (n < 0)
            return AVERROR(EIO);
        return n == 0 ? AVERROR_EOF : int(n);
    }
    static int64_t seekBytes(void *opaque, int64_t offset, int whence)
    {
        auto *reader = static_cast<AudioFileReader *>(opaque);
        if (whence & AVSEEK_SIZE)
            return reader->size(); // unknown while the file grows: no demuxer looks at its end before it is there
        return reader->seek(offset, whence & ~AVSEEK_FORCE);
    }

    // `tags`: receives the length of the ID3v2 tags at the file's start.
    static int openInput(AudioFileReader &reader, AVFormatContext *&format, AVIOContext *&io, qint64 *tags = nullptr)
    {
        constexpr int kBufferBytes = 32 * 1024;
        auto *buffer = static_cast<unsigned char *>(av_malloc(kBufferBytes));
        io = buffer ? avio_alloc_context(buffer, kBufferBytes, 0, &reader, &readPacket, nullptr, &seekBytes) : nullptr;
        format = avformat_alloc_context();
        if (!io || !format) {
            if (!io)
                av_free(buffer);
            return AVERROR(ENOMEM);
        }
        format->pb = io;
        format->flags |= AVFMT_FLAG_CUSTOM_IO;
        // While the header of a growing file is read, the input does not seek: a demuxer would look past what has
        // arrived (WAV for chunks after its data, MP3 for tags at the end) and wait for the whole download.
        const qint64 tagBytes = audio_probe::tagsLength(reader);
        if (tags)
            *tags = qMax<qint64>(0, tagBytes);
        if (reader.interrupted())
            return AVERROR_EXIT;
        const AVInputFormat *known =
            tagBytes > 0 ? audio_probe::probePastTags(reader, tagBytes) : audio_probe::probeArrived(reader);
        if (reader.interrupted())
            return AVERROR_EXIT;
        const bool growing = reader.size() < 0;
        if (growing)
            io->seekable = 0;
        const int opened = avformat_open_input(&format, nullptr, known, nullptr); // frees the context if it fails
        io->seekable = AVIO_SEEKABLE_NORMAL;
        return opened;
    }

    // The end of the file: 0, or kReopen when a seek landed past the end of a file whose length is known (an MP3
    // without an index is sought by its bit rate), so that it is decoded up to the target instead.
    qint64 atEnd() const { return m_seeked && !m_heardSinceSeek && exact && m_skipTo < lengthFrames ? kReopen : 0; }

    // Decodes into m_frame the first frame: 0, or kFailed (with error) / kInterrupted.
    qint64 decodeFirst(QString &error)
    {
        for (;;) {
            int r = avcodec_receive_frame(m_codec, m_frame);
            if (r == 0)
                return 0;
            if (r != AVERROR(EAGAIN))
                return failure(error, QStringLiteral("not a playable audio file (%1)").arg(avError(r)));
            r = av_read_frame(m_format, m_packet);
            if (m_reader.interrupted()) {
                av_packet_unref(m_packet);
                return kInterrupted;
            }
            if (r < 0)
                return failure(error, QStringLiteral("not an audio file (%1)").arg(avError(r)));
            if (m_packet->stream_index == m_index)
                avcodec_send_packet(m_codec, m_packet);
            av_packet_unref(m_packet);
        }
    }

    static void closeInput(AVFormatContext *&format, AVIOContext *&io)
    {
        avformat_close_input(&format);
        if (io) {
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
    }

    qint64 failure(QString &error, const QString &what)
    {
        if (m_reader.interrupted())
            return kInterrupted;
        error = what;
        return kFailed;
    }

    // The length told from the announced size and the bit rate while the file grows (-1 without them).
    qint64 reckonedLength(qint64 expectedSize) const
    {
        AVStream *st = m_format->streams[m_index];
        if (st->duration != AV_NOPTS_VALUE && st->duration > 0)
            return av_rescale_q(st->duration, st->time_base, AVRational{1, rate});
        const qint64 bitRate = m_format->bit_rate > 0 ? m_format->bit_rate : st->codecpar->bit_rate;
        // the tags (a cover picture of megabytes) are no sound
        if (expectedSize > m_tagBytes && bitRate > 0)
            return (expectedSize - m_tagBytes) * 8 * rate / bitRate;
        return -1;
    }

    // The exact length of the complete file: its packets walked (the demuxer alone, nothing decoded), from the first
    // sample played to the end of the last packet, less the encoder's padding that MP3's demuxer marks at the end
    // (other formats shorten their last packet themselves); through a reader of its own, so the playing stream keeps
    // its place. A header's word (or a bit rate's guess, all an MP3 without an Info header gives) is not taken.
    //
    // A chained Ogg file's chains are counted each as a file of its own (its own times from 0, at its own rate), and
    // where each begins is kept for the seeks.
    qint64 scanLength()
    {
        AudioFileReader reader(m_reader);
        reader.clearInterrupted();
        reader.setView(0, -1);
        if (strcmp(m_format->iformat->name, "ogg") == 0) {
            const std::vector<audio_probe::OggChain> chains = audio_probe::oggChains(reader);
            if (!reader.interrupted() && !chains.empty() && (chains.size() > 1 || chains.front().lengthFrames >= 0))
                return chainedLength(reader, chains);
        }
        return partLength(reader, m_index);
    }
    // The chains' lengths: by their pages' granule positions where the codec tells its rate in its first packet
    // (Vorbis, Opus: nothing opened, so a file of thousands of short chains opens at once), else each chain's view
    // walked as a file of its own. A chain that cannot be measured (damaged, cut off in its headers) is kept with the
    // length 0: the chains before and after it keep their places, and it plays what decodes of it.
    qint64 chainedLength(AudioFileReader &reader, const std::vector<audio_probe::OggChain> &found)
    {
        std::vector<Chain> chains;
        qint64 total = 0;
        for (size_t k = 0; k < found.size(); ++k) {
            qint64 length = found[k].lengthFrames >= 0 && found[k].rate > 0
                                ? av_rescale(found[k].lengthFrames, rate, found[k].rate)
                                : -1;
            if (length < 0) {
                reader.setView(found[k].offset, k + 1 < found.size() ? found[k + 1].offset : -1);
                length = partLength(reader, -1);
                if (reader.interrupted())
                    return -1;
            }
            chains.push_back(Chain{found[k].offset, total});
            total += qMax<qint64>(0, length);
        }
        if (chains.size() > 1)
            m_chains = std::move(chains);
        return total;
    }
    // The length of what the reader's view holds, of its stream `index` (-1: its first audio stream).
    qint64 partLength(AudioFileReader &reader, int index)
    {
        AVFormatContext *format = nullptr;
        AVIOContext *io = nullptr;
        qint64 length = -1;
        if (openInput(reader, format, io) >= 0 && avformat_find_stream_info(format, nullptr) >= 0 &&
            (index >= 0 || (index = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0)) >= 0) &&
            index < int(format->nb_streams)) {
            AVStream *st = format->streams[index];
            const bool padded = st->codecpar->codec_id == AV_CODEC_ID_MP3;
            // A bare ADTS stream's packets are timed at the rate of its first frames, also where the rate changes
            // (two streams joined): its length is its frames' own, each counted at the rate its header gives.
            bool adts = st->codecpar->codec_id == AV_CODEC_ID_AAC && strcmp(format->iformat->name, "aac") == 0;
            qint64 adtsFrames = 0;
            AVPacket *packet = av_packet_alloc();
            qint64 padding = 0;
            qint64 first = AV_NOPTS_VALUE;
            qint64 last = AV_NOPTS_VALUE;
            qint64 lastEnd = AV_NOPTS_VALUE; // the end of the last packet read
            bool trimmed = false;            // and that packet ends before the ones before it (an Ogg file's end)
            while (packet && av_read_frame(format, packet) >= 0) {
                if (adts && packet->stream_index == index) {
                    const qint64 frames = adtsFrameLength(packet->data, packet->size, rate);
                    adts = frames > 0;
                    adtsFrames += frames;
                }
                if (packet->stream_index == index && packet->pts != AV_NOPTS_VALUE) {
                    const qint64 pts = packet->pts;
                    // Ogg's demuxer gives the last packet of a short file (its granule position before the end of
                    // the packets) a duration below zero, as an unsigned 32-bit count: a file of 50 ms at 8 kHz was
                    // 2^32 samples long. It ends the file there.
                    qint64 duration = packet->duration;
                    if (duration >= (qint64(1) << 31) && duration < (qint64(1) << 32))
                        duration -= qint64(1) << 32;
                    if (first == AV_NOPTS_VALUE || pts < first)
                        first = pts;
                    lastEnd = pts + duration;
                    trimmed = duration < 0;
                    if (last == AV_NOPTS_VALUE || lastEnd > last)
                        last = lastEnd;
                    size_t size = 0;
                    const uint8_t *skip = av_packet_get_side_data(packet, AV_PKT_DATA_SKIP_SAMPLES, &size);
                    if (padded && skip && size >= 8)
                        padding += qint64(AV_RL32(skip + 4));
                }
                av_packet_unref(packet);
            }
            av_packet_free(&packet);
            if (trimmed)
                last = lastEnd;
            // samples before the start time (or before 0) are the encoder's priming, which the decoder drops
            qint64 base = st->start_time != AV_NOPTS_VALUE ? qMax(first, st->start_time) : first;
            if (base < 0)
                base = 0;
            if (!reader.interrupted() && first != AV_NOPTS_VALUE && last > base)
                length = qMax<qint64>(0, av_rescale_q(last - base, st->time_base, AVRational{1, rate}) - padding);
            if (!reader.interrupted() && adts && adtsFrames > 0)
                length = adtsFrames;
        }
        closeInput(format, io);
        return length;
    }

    // The samples of the ADTS frame at `data` at the rate `outRate` (1024 a raw block, at the rate of its header);
    // 0 when it is not one.
    static qint64 adtsFrameLength(const uint8_t *data, int size, int outRate)
    {
        static const int kRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                     22050, 16000, 12000, 11025, 8000,  7350};
        if (!data || size < 7 || data[0] != 0xFF || (data[1] & 0xF6) != 0xF0)
            return 0;
        const int rateIndex = (data[2] >> 2) & 0xF;
        if (rateIndex >= int(std::size(kRates)))
            return 0;
        return av_rescale(qint64(1024) * ((data[6] & 3) + 1), outRate, kRates[rateIndex]);
    }

    // The decoded frame in 16 bits at the stream's rate into `out`, less what lies before the skip target.
    qint64 convert(std::vector<qint16> &out, QString &error)
    {
        if (m_frame->nb_samples <= 0)
            return 0;
        if (!m_swr || m_frame->format != m_swrFormat || m_frame->sample_rate != m_swrRate ||
            av_channel_layout_compare(&m_frame->ch_layout, &m_swrLayout) != 0) {
            swr_free(&m_swr);
            av_channel_layout_uninit(&m_swrLayout);
            AVChannelLayout outLayout;
            av_channel_layout_default(&outLayout, channels);
            AVChannelLayout inLayout;
            if (m_frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
                av_channel_layout_default(&inLayout, m_frame->ch_layout.nb_channels);
            else
                av_channel_layout_copy(&inLayout, &m_frame->ch_layout);
            const int r = swr_alloc_set_opts2(&m_swr, &outLayout, AV_SAMPLE_FMT_S16, rate, &inLayout,
                                              AVSampleFormat(m_frame->format), m_frame->sample_rate, 0, nullptr);
            av_channel_layout_uninit(&inLayout);
            av_channel_layout_uninit(&outLayout);
            if (r < 0 || swr_init(m_swr) < 0) {
                error = QStringLiteral("the audio's samples cannot be converted");
                return kFailed;
            }
            m_swrFormat = m_frame->format;
            m_swrRate = m_frame->sample_rate;
            av_channel_layout_copy(&m_swrLayout, &m_frame->ch_layout);
        }
        if (m_nextFrame < 0) {
            // the first frame after a seek: its time says where it is
            AVStream *st = m_format->streams[m_index];
            const qint64 pts = m_frame->best_effort_timestamp;
            const qint64 start = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
            m_nextFrame =
                pts != AV_NOPTS_VALUE
                    ? m_frameBase + qMax<qint64>(0, av_rescale_q(pts - start, st->time_base, AVRational{1, rate}))
                    : m_skipTo;
        }
        const int room = swr_get_out_samples(m_swr, m_frame->nb_samples);
        const size_t at = out.size();
        out.resize(at + size_t(qMax(room, 0)) * size_t(channels));
        auto *dest = reinterpret_cast<uint8_t *>(out.data() + at);
        const int got =
            swr_convert(m_swr, &dest, room, const_cast<const uint8_t **>(m_frame->extended_data), m_frame->nb_samples);
        out.resize(at + size_t(qMax(got, 0)) * size_t(channels));
        if (got <= 0)
            return 0;
        const qint64 first = m_nextFrame;
        m_nextFrame += got;
        const qint64 drop = qBound<qint64>(0, m_skipTo - first, qint64(got));
        // an AAC decoder gives its last frame whole, past the file's end
        const qint64 keep = exact ? qBound<qint64>(0, lengthFrames - first, qint64(got)) : qint64(got);
        out.resize(at + size_t(keep) * size_t(channels));
        if (drop > 0)
            out.erase(out.begin() + qint64(at), out.begin() + qint64(at) + qMin(drop, keep) * channels);
        if (keep > drop)
            m_heardSinceSeek = true;
        return qMax<qint64>(0, keep - drop);
    }

    AudioFileReader &m_reader;
    AVIOContext *m_io = nullptr;
    AVFormatContext *m_format = nullptr;
    AVCodecContext *m_codec = nullptr;
    AVPacket *m_packet = nullptr;
    AVFrame *m_frame = nullptr;
    SwrContext *m_swr = nullptr;
    int m_swrFormat = -1;
    int m_swrRate = 0;
    AVChannelLayout m_swrLayout{};
    int m_index = -1;
    bool m_draining = false;
    bool m_held = false;           // m_frame holds the first frame, decoded to learn the format
    bool m_seeked = false;         // sought since it was opened
    bool m_heardSinceSeek = false; // samples came since the last seek
    qint64 m_nextFrame = 0;        // the file's sample the next decoded one is (-1: told by the next frame)
    qint64 m_skipTo = 0;           // samples before this one are dropped (a seek's target)
    qint64 m_tagBytes = 0;         // the ID3v2 tags at the file's start
    // a chained Ogg file's chains: where each begins in the file and in samples at the output's rate (two or more)
    struct Chain
    {
        qint64 offset;
        qint64 startFrame;
    };
    std::vector<Chain> m_chains;
    qint64 m_chain = -1;    // the chain read alone (-1: the whole file is read)
    qint64 m_frameBase = 0; // the sample the reader's view begins with (a chain's start)
};

// Opens the file's format from its first bytes.
std::unique_ptr<Stream> openStream(AudioFileReader &reader, qint64 expectedSize, bool growing, QString &error,
                                   bool &interrupted)
{
    reader.seek(0, SEEK_SET);
    auto stream = std::make_unique<Stream>(reader);
    const qint64 opened = stream->open(expectedSize, growing, error);
    interrupted = opened == kInterrupted;
    return opened == 0 ? std::move(stream) : nullptr;
}

qint64 framesToMs(qint64 frames, int rate)
{
    return rate > 0 && frames >= 0 ? frames * 1000 / rate : -1;
}

} // namespace

// ---- the decoder -----------------------------------------------------------------------------------------------

FfmpegAudioDecoder::FfmpegAudioDecoder(Events events) : m_events(std::move(events)) {}

FfmpegAudioDecoder::~FfmpegAudioDecoder()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void FfmpegAudioDecoder::start(const QString &path)
{
    startGrowing(path, -1, -1);
}

void FfmpegAudioDecoder::startGrowing(const QString &path, qint64 arrived, qint64 expectedSize)
{
    if (m_thread.joinable())
        return;
    // opened here, on the caller's thread: a download's file may be renamed into place any moment now, and a file
    // opened before that stays readable
    m_file = std::make_unique<QFile>(path);
    m_file->open(QIODevice::ReadOnly); // a file that cannot be opened is reported by the thread
    m_growing = arrived >= 0;
    m_arrived = qMax<qint64>(0, arrived);
    m_expected = expectedSize;
    m_thread = std::thread([this] { run(); });
}

void FfmpegAudioDecoder::arrived(qint64 bytes)
{
    {
        std::lock_guard lock(m_mutex);
        m_arrived = qMax(m_arrived, bytes);
    }
    m_wake.notify_all();
}

void FfmpegAudioDecoder::complete()
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_growing || m_complete)
            return;
        m_complete = true;
        m_rescanDue = true;
    }
    m_wake.notify_all();
}

void FfmpegAudioDecoder::abort(const QString &error)
{
    {
        std::lock_guard lock(m_mutex);
        m_abortError = error.isEmpty() ? QStringLiteral("the download failed") : error;
    }
    m_wake.notify_all();
}

void FfmpegAudioDecoder::seek(qint64 frame, double rate)
{
    {
        std::lock_guard lock(m_mutex);
        m_queue.clear();
        m_queuedFrames = 0;
        ++m_generation;
        m_seekTo = qMax<qint64>(0, frame);
        m_playRate = rate > 0 ? rate : 1.0;
        m_seekAsked = true;
        m_atEnd = false;
        m_endFrame = -1;
    }
    m_wake.notify_all();
}

qint64 FfmpegAudioDecoder::take(qint16 *out, qint64 maxFrames, std::vector<Piece> &pieces)
{
    qint64 done = 0;
    {
        std::lock_guard lock(m_mutex);
        while (done < maxFrames && !m_queue.empty()) {
            Block &b = m_queue.front();
            const qint64 left = b.piece.frames - b.taken;
            const qint64 n = qMin(left, maxFrames - done);
            std::copy_n(b.samples.data() + b.taken * m_channels, n * m_channels, out + done * m_channels);
            pieces.push_back(
                Piece{b.piece.fileFrame + qint64(std::llround(double(b.taken) * b.piece.rate)), b.piece.rate, n});
            b.taken += n;
            done += n;
            if (b.taken >= b.piece.frames)
                m_queue.pop_front();
        }
        m_queuedFrames -= done;
    }
    if (done > 0)
        m_wake.notify_all();
    return done;
}

bool FfmpegAudioDecoder::drained() const
{
    std::lock_guard lock(m_mutex);
    return m_atEnd && m_queue.empty();
}

qint64 FfmpegAudioDecoder::endFrame() const
{
    std::lock_guard lock(m_mutex);
    return m_endFrame;
}

void FfmpegAudioDecoder::push(quint64 generation, std::vector<qint16> &&samples, Piece piece)
{
    bool wasEmpty = false;
    {
        std::lock_guard lock(m_mutex);
        if (generation != m_generation || piece.frames <= 0)
            return; // a seek came meanwhile
        wasEmpty = m_queue.empty();
        m_queue.push_back(Block{std::move(samples), piece, 0});
        m_queuedFrames += piece.frames;
    }
    if (wasEmpty && m_events.dataReady)
        m_events.dataReady();
}

void FfmpegAudioDecoder::fail(const QString &error)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_stop || !m_abortError.isEmpty())
            return; // nobody waits for it, or the download's own failure says it
    }
    if (m_events.failed)
        m_events.failed(error);
}

void FfmpegAudioDecoder::run()
{
    AudioFileReader reader(*this);
    {
        // a download's file is there from its first byte
        std::unique_lock lock(m_mutex);
        m_wake.wait(lock,
                    [this] { return m_stop || !m_abortError.isEmpty() || !m_growing || m_arrived > 0 || m_complete; });
        if (m_stop || !m_abortError.isEmpty())
            return;
    }
    if (!reader.isOpen()) {
        fail(QStringLiteral("the audio file cannot be opened"));
        return;
    }
    QString error;
    bool interrupted = false;
    std::unique_ptr<Stream> stream = openStream(reader, m_expected, m_growing, error, interrupted);
    reader.clearInterrupted();
    if (!stream && interrupted)
        return; // stopped, or the download failed
    if (!stream) {
        fail(error);
        return;
    }
    const int rate = stream->rate;
    const int channels = stream->channels;
    {
        std::lock_guard lock(m_mutex);
        m_rate = rate;
        m_channels = channels;
    }
    if (m_events.opened)
        m_events.opened(rate, channels, framesToMs(stream->lengthFrames, rate), stream->exact);

    // Where the next decoded sample is in the file, and where the present run of output began (a seek or a change
    // of speed starts one): with SoundTouch the n-th sample out of a run stands for n x rate samples of the file.
    qint64 fileFrame = 0;
    qint64 runStart = 0;
    qint64 runOut = 0;
    double playRate = 1.0;
    quint64 generation = 0;
    std::optional<qint64> resumeAt; // where to go on after the decoder was opened anew
    std::unique_ptr<soundtouch::SoundTouch> stretch;
    std::vector<qint16> samples;
    std::vector<float> floats;

    // the download is complete: the length is counted now
    auto rescanNow = [&] {
        const qint64 length = stream->rescan();
        if (length >= 0 && m_events.lengthKnown)
            m_events.lengthKnown(framesToMs(length, rate));
    };
    auto reopen = [&]() -> bool {
        stream.reset();
        bool growing = false;
        {
            std::lock_guard lock(m_mutex);
            growing = m_growing && !m_complete;
        }
        reader.setSeekInterrupts(false);
        stream = openStream(reader, m_expected, growing, error, interrupted);
        reader.setSeekInterrupts(true);
        if (!stream)
            return false;
        stream->convertTo(rate, channels);
        {
            std::lock_guard lock(m_mutex);
            growing = m_growing && !m_complete;
        }
        // the download completed while the stream was opened as a growing one: its length is counted now (the
        // count made for the stream before it may already have been told)
        if (!growing && !stream->exact)
            rescanNow();
        return true;
    };
    reader.setSeekInterrupts(true);
    // at the file's end: told once the whole file was counted (the end of a file that has just become complete
    // may come before the loop saw it), and never past the length counted
    auto reachedEnd = [&] {
        bool rescan = false;
        {
            std::lock_guard lock(m_mutex);
            rescan = std::exchange(m_rescanDue, false);
        }
        if (rescan)
            rescanNow();
        if (stream->exact && stream->lengthFrames >= 0)
            fileFrame = qMin(fileFrame, stream->lengthFrames);
        std::lock_guard lock(m_mutex);
        if (generation == m_generation) {
            m_atEnd = true;
            m_endFrame = fileFrame;
        }
    };

    for (;;) {
        bool seekAsked = false;
        bool rescan = false;
        qint64 seekTo = 0;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [&] {
                return m_stop || !m_abortError.isEmpty() || m_seekAsked || m_rescanDue || resumeAt ||
                       (!m_atEnd && m_queuedFrames < qint64(kQueueSeconds) * rate);
            });
            if (m_stop || !m_abortError.isEmpty())
                return;
            generation = m_generation;
            if (m_seekAsked) {
                m_seekAsked = false;
                seekAsked = true;
                seekTo = m_seekTo;
                playRate = m_playRate;
                resumeAt.reset();
            }
            rescan = std::exchange(m_rescanDue, false);
        }
        if (rescan)
            rescanNow();
        if (seekAsked || resumeAt) {
            const qint64 target = seekAsked ? seekTo : *resumeAt;
            const qint64 at =
                stream->seek(stream->exact && stream->lengthFrames >= 0 ? qMin(target, stream->lengthFrames) : target);
            if (at == kInterrupted) {
                // the bytes were not there, and something else is asked now: this stream's state is spoilt
                if (!reopen())
                    return interrupted ? void() : fail(error);
                resumeAt = target;
                continue;
            }
            if (at == kReopen) {
                // a format that cannot seek (or not yet, while it grows): from the start, up to the target
                if (!reopen())
                    return interrupted ? void() : fail(error);
                stream->skipTo(target);
            }
            resumeAt.reset();
            fileFrame = runStart = at == kReopen ? target : at;
            runOut = 0;
            if (playRate == 1.0) {
                stretch.reset();
            } else {
                stretch = std::make_unique<soundtouch::SoundTouch>();
                stretch->setSampleRate(uint(rate));
                stretch->setChannels(uint(channels));
                stretch->setTempo(playRate);
            }
        }

        samples.clear();
        const qint64 frames = stream->decode(samples, error);
        if (frames == kReopen) {
            if (!reopen())
                return interrupted ? void() : fail(error);
            stream->skipTo(fileFrame);
            continue;
        }
        if (frames == kInterrupted) {
            if (!reopen())
                return interrupted ? void() : fail(error);
            resumeAt = fileFrame;
            continue;
        }
        if (frames < 0)
            return fail(error);
        const qint64 startFrame = fileFrame;
        fileFrame += frames;
        if (!stretch) {
            if (frames == 0) {
                reachedEnd();
                continue;
            }
            push(generation, std::move(samples), Piece{startFrame, 1.0, frames});
            samples = {};
            continue;
        }
        // through SoundTouch: what comes out now stands for the file from the run's start on
        floats.resize(samples.size());
        for (size_t i = 0; i < samples.size(); ++i)
            floats[i] = float(samples[i]) / 32768.0f;
        if (frames > 0)
            stretch->putSamples(floats.data(), uint(frames));
        else
            stretch->flush();
        const uint ready = stretch->numSamples();
        if (ready > 0) {
            floats.resize(size_t(ready) * size_t(channels));
            const uint got = stretch->receiveSamples(floats.data(), ready);
            std::vector<qint16> out(size_t(got) * size_t(channels));
            for (size_t i = 0; i < out.size(); ++i)
                out[i] = qint16(qBound(-32768L, std::lround(floats[i] * 32768.0f), 32767L));
            const qint64 at = runStart + qint64(std::llround(double(runOut) * playRate));
            runOut += got;
            push(generation, std::move(out), Piece{at, playRate, qint64(got)});
        }
        if (frames == 0)
            reachedEnd();
    }
}

// ---- made for the module's table (audio/qx_audio_module_entry.cpp) ---------------------------------------------

AudioDecoder *makeFfmpegDecoder(AudioDecoder::Events events)
{
    return new FfmpegAudioDecoder(std::move(events));
}
