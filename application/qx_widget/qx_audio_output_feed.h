#pragma once
// PcmFeed: what an output writes (on its own thread): the decoder's samples, then silence after the end. It
// remembers which samples of the file it wrote at which count of output frames, so that the frames the output has
// played can be told in the file's time. It can also take samples ahead into a reserve of its own (an output that
// waits for a slow download to get ahead), which are written first.
#include "qx_widget/qx_audio_decoder.h"
#include "qx_widget/qx_audio_output.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <optional>
#include <vector>

class PcmFeed
{
public:
    PcmFeed(AudioDecoder *decoder, int channels) : m_decoder(decoder), m_channels(channels) {}

    // Up to `frames` frames into `out`: the reserve first, then the decoder's, and silence once the file's last
    // sample was written (an output then starts on a short file and plays the last samples out, and never runs dry).
    // Returns the frames given; 0 when the decoder has nothing yet.
    qint64 produce(qint16 *out, qint64 frames)
    {
        qint64 given = 0;
        while (given < frames && !m_reserved.empty()) {
            AudioDecoder::Piece &p = m_reserved.front();
            const qint64 n = std::min(p.frames, frames - given);
            std::copy_n(m_reserve.begin(), n * m_channels, out + given * m_channels);
            m_reserve.erase(m_reserve.begin(), m_reserve.begin() + n * m_channels);
            mark(AudioDecoder::Piece{p.fileFrame, p.rate, n});
            p.fileFrame += qint64(std::llround(double(n) * p.rate));
            p.frames -= n;
            m_reservedFrames -= n;
            if (p.frames == 0)
                m_reserved.pop_front();
            given += n;
        }
        if (given < frames) {
            m_pieces.clear();
            given += m_decoder->take(out + given * m_channels, frames - given, m_pieces);
            for (const AudioDecoder::Piece &p : m_pieces)
                mark(p);
        }
        if (given == 0 && m_decoder->drained()) {
            if (m_endOutFrame < 0)
                m_endOutFrame = m_written;
            std::fill_n(out, frames * m_channels, qint16(0));
            m_written += frames;
            given = frames;
        }
        return given;
    }

    // Takes what the decoder has into the reserve until it holds `frames`; the frames it holds.
    qint64 reserve(qint64 frames)
    {
        while (m_reservedFrames < frames) {
            const qint64 want = std::min<qint64>(frames - m_reservedFrames, 8192);
            const size_t at = m_reserve.size();
            m_reserve.resize(at + size_t(want * m_channels));
            m_pieces.clear();
            const qint64 n = m_decoder->take(m_reserve.data() + at, want, m_pieces);
            m_reserve.resize(at + size_t(n * m_channels));
            m_reserved.insert(m_reserved.end(), m_pieces.begin(), m_pieces.end());
            m_reservedFrames += n;
            if (n == 0)
                break;
        }
        return m_reservedFrames;
    }
    // The decoder has come to the end of the file (everything there is, is decoded).
    bool atEnd() const { return m_decoder->endFrame() >= 0; }

    // Where the output stands when it has played `played` frames of what was written.
    AudioOutput::Standing standingAt(qint64 played)
    {
        AudioOutput::Standing now;
        now.ended = m_endOutFrame >= 0 && played >= m_endOutFrame;
        if (!now.ended)
            now.fileFrame = fileFrameAt(played);
        return now;
    }
    qint64 written() const { return m_written; }
    AudioDecoder *decoder() const { return m_decoder; }

private:
    void mark(const AudioDecoder::Piece &p)
    {
        m_marks.push_back(Mark{m_written, p});
        m_written += p.frames;
    }
    // The file's sample played at output frame `frame`; nullopt before the first sample.
    std::optional<qint64> fileFrameAt(qint64 frame)
    {
        // what has been played is gone for good
        while (m_marks.size() > 1 && m_marks[1].outFrame <= frame)
            m_marks.pop_front();
        if (m_marks.empty())
            return std::nullopt;
        const Mark &m = m_marks.front();
        const qint64 into = std::clamp<qint64>(frame - m.outFrame, 0, m.piece.frames);
        return m.piece.fileFrame + qint64(std::llround(double(into) * m.piece.rate));
    }

    struct Mark
    {
        qint64 outFrame;
        AudioDecoder::Piece piece;
    };

    AudioDecoder *m_decoder;
    int m_channels;
    qint64 m_written = 0;
    qint64 m_endOutFrame = -1;
    std::deque<Mark> m_marks;
    std::vector<AudioDecoder::Piece> m_pieces;
    // samples taken ahead, and what they are
    std::vector<qint16> m_reserve;
    std::deque<AudioDecoder::Piece> m_reserved;
    qint64 m_reservedFrames = 0;
};
