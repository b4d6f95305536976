#include "qx_widget/qx_audio_decoder.h"

#include <QFile>
#include <QtEndian>

#include <mpg123.h>
#include <soundtouch/SoundTouch.h>

#include <cmath>
#include <cstdio>

namespace {
// Results of a read, a seek or a decode besides a count.
constexpr qint64 kFailed = -1;
constexpr qint64 kInterrupted = -2;

// about this much decoded sound waits for the player: more than the output's buffer takes at once, little enough
// that a change of speed or a seek throws little away
constexpr int kQueueSeconds = 2;
} // namespace

// ---- reading the file ------------------------------------------------------------------------------------------

// Reads the file at an offset of its own. While a download still writes the file, a read at the end of what has
// arrived waits for more; it gives up (kInterrupted) when the decoder is stopped, a seek is asked or the download
// fails, so the decoder never hangs on bytes that will not come.
class AudioFileReader
{
public:
    explicit AudioFileReader(AudioDecoder &d) : m_d(d), m_file(*d.m_file) {}

    bool isOpen() const { return m_file.isOpen(); }

    qint64 read(char *buffer, qint64 count)
    {
        m_interrupted = false;
        qint64 end = 0;
        {
            std::unique_lock lock(m_d.m_mutex);
            for (;;) {
                if (m_d.m_stop || !m_d.m_abortError.isEmpty())
                    return interrupt();
                const bool growing = m_d.m_growing && !m_d.m_complete;
                end = growing ? m_d.m_arrived : m_file.size();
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

    // Reads `count` bytes unless the file ends first: the count read, or kFailed / kInterrupted.
    qint64 readFully(char *buffer, qint64 count)
    {
        qint64 done = 0;
        while (done < count) {
            const qint64 n = read(buffer + done, count - done);
            if (n < 0)
                return n;
            if (n == 0)
                break;
            done += n;
        }
        return done;
    }

    qint64 seek(qint64 offset, int whence)
    {
        qint64 base = 0;
        if (whence == SEEK_CUR) {
            base = m_pos;
        } else if (whence == SEEK_END) {
            std::lock_guard lock(m_d.m_mutex);
            const bool growing = m_d.m_growing && !m_d.m_complete;
            base = growing ? m_d.m_expected : m_file.size();
            if (base < 0)
                return -1;
        }
        if (base + offset < 0)
            return -1;
        m_pos = base + offset;
        return m_pos;
    }

    bool interrupted() const { return m_interrupted; }
    // While decoding, a new seek stops a wait for bytes (the stream is then opened anew); while opening it does not.
    void setSeekInterrupts(bool on) { m_seekInterrupts = on; }

private:
    qint64 interrupt()
    {
        m_interrupted = true;
        return kInterrupted;
    }

    AudioDecoder &m_d;
    QFile &m_file;
    qint64 m_pos = 0;
    bool m_interrupted = false;
    bool m_seekInterrupts = false;
};

namespace {

// One kind of file: opens it, tells its format and length, seeks and decodes piece by piece.
class Stream
{
public:
    virtual ~Stream() = default;
    // 0, or kFailed (with error) / kInterrupted.
    virtual qint64 open(qint64 expectedSize, bool growing, QString &error) = 0;
    // The exact length once the whole file is there (-1 when it cannot be told).
    virtual qint64 rescan() = 0;
    // The sample it got to, or kFailed / kInterrupted.
    virtual qint64 seek(qint64 frame) = 0;
    // Appends the next samples: the frames appended, 0 at the end, or kFailed (with error) / kInterrupted.
    virtual qint64 decode(std::vector<qint16> &out, QString &error) = 0;

    int rate = 0;
    int channels = 0;
    qint64 lengthFrames = -1;
    bool exact = false;
    QString seekError; // why the last seek failed
};

// MP3 through libmpg123, reading through AudioFileReader.
class Mp3Stream : public Stream
{
public:
    explicit Mp3Stream(AudioFileReader &reader) : m_reader(reader) {}
    ~Mp3Stream() override
    {
        if (m_mh)
            mpg123_delete(m_mh);
    }

    qint64 open(qint64 expectedSize, bool growing, QString &error) override
    {
        static std::once_flag initOnce;
        std::call_once(initOnce, [] { mpg123_init(); });
        int err = MPG123_OK;
        m_mh = mpg123_new(nullptr, &err);
        if (!m_mh) {
            error = QStringLiteral("the MP3 decoder could not start: ") + QString::fromUtf8(mpg123_plain_strerror(err));
            return kFailed;
        }
        // a growing file has no end to look at yet (and without that look mpg123 takes it for a stream it cannot
        // seek, which it can); one rate and channel count for the whole file
        long flags = MPG123_QUIET | MPG123_NO_FRANKENSTEIN;
        if (growing)
            flags |= MPG123_NO_PEEK_END | MPG123_FORCE_SEEKABLE;
        mpg123_param(m_mh, MPG123_ADD_FLAGS, flags, 0);
        mpg123_format_none(m_mh);
        const long *rates = nullptr;
        size_t count = 0;
        mpg123_rates(&rates, &count);
        for (size_t i = 0; i < count; ++i)
            mpg123_format(m_mh, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
        mpg123_replace_reader_handle(m_mh, &Mp3Stream::readBytes, &Mp3Stream::seekBytes, nullptr);
        if (mpg123_open_handle(m_mh, &m_reader) != MPG123_OK)
            return failure(error);
        if (growing && expectedSize > 0)
            mpg123_set_filesize(m_mh, off_t(expectedSize));
        long r = 0;
        int enc = 0;
        if (mpg123_getformat(m_mh, &r, &channels, &enc) != MPG123_OK)
            return failure(error);
        rate = int(r);
        if (!growing)
            mpg123_scan(m_mh);
        exact = !growing;
        lengthFrames = mpg123_length(m_mh);
        return 0;
    }

    qint64 rescan() override
    {
        if (mpg123_scan(m_mh) != MPG123_OK)
            return -1;
        exact = true;
        lengthFrames = mpg123_length(m_mh);
        return lengthFrames;
    }

    qint64 seek(qint64 frame) override
    {
        const off_t at = mpg123_seek(m_mh, off_t(frame), SEEK_SET);
        if (at < 0) {
            seekError = QString::fromUtf8(mpg123_strerror(m_mh));
            return m_reader.interrupted() ? kInterrupted : kFailed;
        }
        return qint64(at);
    }

    qint64 decode(std::vector<qint16> &out, QString &error) override
    {
        for (;;) {
            off_t frameNumber = 0;
            unsigned char *audio = nullptr;
            size_t bytes = 0;
            const int result = mpg123_decode_frame(m_mh, &frameNumber, &audio, &bytes);
            if (result == MPG123_DONE)
                return 0;
            if (result == MPG123_NEW_FORMAT)
                continue; // the same format as at the start: NO_FRANKENSTEIN keeps it
            if (result != MPG123_OK)
                return failure(error);
            if (bytes == 0)
                continue; // a frame that gapless decoding skips whole
            const auto *samples = reinterpret_cast<const qint16 *>(audio);
            out.insert(out.end(), samples, samples + bytes / sizeof(qint16));
            return qint64(bytes / sizeof(qint16)) / channels;
        }
    }

private:
    qint64 failure(QString &error)
    {
        if (m_reader.interrupted())
            return kInterrupted;
        error =
            QStringLiteral("not a playable MP3 file (") + QString::fromUtf8(mpg123_strerror(m_mh)) + QLatin1Char(')');
        return kFailed;
    }

    static mpg123_ssize_t readBytes(void *handle, void *buffer, size_t count)
    {
        return mpg123_ssize_t(static_cast<AudioFileReader *>(handle)->read(static_cast<char *>(buffer), qint64(count)));
    }
    static off_t seekBytes(void *handle, off_t offset, int whence)
    {
        return off_t(static_cast<AudioFileReader *>(handle)->seek(qint64(offset), whence));
    }

    AudioFileReader &m_reader;
    mpg123_handle *m_mh = nullptr;
};

// 16-bit PCM in a RIFF WAVE file (the bot's answers may be spoken as one).
class WavStream : public Stream
{
public:
    explicit WavStream(AudioFileReader &reader) : m_reader(reader) {}

    qint64 open(qint64 expectedSize, bool growing, QString &error) override
    {
        char head[12];
        qint64 n = m_reader.readFully(head, 12);
        if (n < 0)
            return n;
        qint64 pos = 12;
        bool format = false;
        for (;;) {
            char chunk[8];
            n = m_reader.readFully(chunk, 8);
            if (n < 0)
                return n;
            if (n < 8)
                break;
            const quint32 size = qFromLittleEndian<quint32>(chunk + 4);
            pos += 8;
            if (memcmp(chunk, "fmt ", 4) == 0 && size >= 16) {
                char fmt[16];
                n = m_reader.readFully(fmt, 16);
                if (n < 0)
                    return n;
                const int tag = qFromLittleEndian<quint16>(fmt);
                channels = qFromLittleEndian<quint16>(fmt + 2);
                rate = int(qFromLittleEndian<quint32>(fmt + 4));
                const int bits = qFromLittleEndian<quint16>(fmt + 14);
                format = (tag == 1 || tag == 0xFFFE) && bits == 16 && channels >= 1 && channels <= 2 && rate > 0;
                if (!format)
                    break;
            } else if (memcmp(chunk, "data", 4) == 0 && format) {
                m_dataStart = pos;
                const qint64 whole = growing ? expectedSize : m_reader.seek(0, SEEK_END);
                qint64 bytes = size;
                if (whole > 0 && (size == 0 || size == 0xFFFFFFFFu || pos + size > whole))
                    bytes = whole - pos; // a header written before the length was known
                lengthFrames = bytes / (2 * channels);
                m_endFrame = lengthFrames;
                exact = !growing;
                m_reader.seek(m_dataStart, SEEK_SET);
                return 0;
            }
            pos += size + (size & 1);
            m_reader.seek(pos, SEEK_SET);
        }
        error = QStringLiteral("not a playable WAV file (16-bit PCM, one or two channels)");
        return kFailed;
    }

    qint64 rescan() override
    {
        const qint64 whole = m_reader.seek(0, SEEK_END);
        lengthFrames = qMin(m_endFrame, (whole - m_dataStart) / (2 * channels));
        m_endFrame = lengthFrames;
        exact = true;
        m_reader.seek(m_dataStart + m_frame * 2 * channels, SEEK_SET);
        return lengthFrames;
    }

    qint64 seek(qint64 frame) override
    {
        m_frame = qBound<qint64>(0, frame, m_endFrame);
        m_reader.seek(m_dataStart + m_frame * 2 * channels, SEEK_SET);
        return m_frame;
    }

    qint64 decode(std::vector<qint16> &out, QString &) override
    {
        const qint64 frames = qMin<qint64>(1024, m_endFrame - m_frame);
        if (frames <= 0)
            return 0;
        const size_t at = out.size();
        out.resize(at + size_t(frames * channels));
        const qint64 n = m_reader.readFully(reinterpret_cast<char *>(out.data() + at), frames * 2 * channels);
        if (n < 0) {
            out.resize(at);
            return n;
        }
        const qint64 got = n / (2 * channels);
        out.resize(at + size_t(got * channels));
        for (size_t i = at; i < out.size(); ++i)
            out[i] = qFromLittleEndian(out[i]);
        m_frame += got;
        if (got == 0)
            m_endFrame = m_frame; // the file is shorter than its header says
        m_reader.seek(m_dataStart + m_frame * 2 * channels, SEEK_SET);
        return got;
    }

private:
    AudioFileReader &m_reader;
    qint64 m_dataStart = 0;
    qint64 m_frame = 0;
    qint64 m_endFrame = 0;
};

// Opens the file's format from its first bytes: WAV by its RIFF head, MP3 otherwise.
std::unique_ptr<Stream> openStream(AudioFileReader &reader, qint64 expectedSize, bool growing, QString &error,
                                   bool &interrupted)
{
    interrupted = false;
    char head[12] = {};
    const qint64 n = reader.readFully(head, 12);
    if (n == kInterrupted) {
        interrupted = true;
        return nullptr;
    }
    reader.seek(0, SEEK_SET);
    std::unique_ptr<Stream> stream;
    if (n == 12 && memcmp(head, "RIFF", 4) == 0 && memcmp(head + 8, "WAVE", 4) == 0)
        stream = std::make_unique<WavStream>(reader);
    else
        stream = std::make_unique<Mp3Stream>(reader);
    const qint64 opened = stream->open(expectedSize, growing, error);
    if (opened == kInterrupted)
        interrupted = true;
    return opened == 0 ? std::move(stream) : nullptr;
}

qint64 framesToMs(qint64 frames, int rate)
{
    return rate > 0 && frames >= 0 ? frames * 1000 / rate : -1;
}

} // namespace

// ---- the decoder -----------------------------------------------------------------------------------------------

AudioDecoder::AudioDecoder(Events events) : m_events(std::move(events)) {}

AudioDecoder::~AudioDecoder()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void AudioDecoder::start(const QString &path)
{
    startGrowing(path, -1, -1);
}

void AudioDecoder::startGrowing(const QString &path, qint64 arrived, qint64 expectedSize)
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

void AudioDecoder::arrived(qint64 bytes)
{
    {
        std::lock_guard lock(m_mutex);
        m_arrived = qMax(m_arrived, bytes);
    }
    m_wake.notify_all();
}

void AudioDecoder::complete()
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

void AudioDecoder::abort(const QString &error)
{
    {
        std::lock_guard lock(m_mutex);
        m_abortError = error.isEmpty() ? QStringLiteral("the download failed") : error;
    }
    m_wake.notify_all();
}

void AudioDecoder::seek(qint64 frame, double rate)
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

qint64 AudioDecoder::take(qint16 *out, qint64 maxFrames, std::vector<Piece> &pieces)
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

bool AudioDecoder::drained() const
{
    std::lock_guard lock(m_mutex);
    return m_atEnd && m_queue.empty();
}

qint64 AudioDecoder::endFrame() const
{
    std::lock_guard lock(m_mutex);
    return m_endFrame;
}

void AudioDecoder::push(quint64 generation, std::vector<qint16> &&samples, Piece piece)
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

void AudioDecoder::fail(const QString &error)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_stop || !m_abortError.isEmpty())
            return; // nobody waits for it, or the download's own failure says it
    }
    if (m_events.failed)
        m_events.failed(error);
}

void AudioDecoder::run()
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

    auto reopen = [&]() -> bool {
        stream.reset();
        reader.setSeekInterrupts(false);
        reader.seek(0, SEEK_SET);
        stream = openStream(reader, m_expected, m_growing, error, interrupted);
        reader.setSeekInterrupts(true);
        return stream != nullptr;
    };
    reader.setSeekInterrupts(true);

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
        if (rescan) {
            const qint64 length = stream->rescan();
            if (length >= 0 && m_events.lengthKnown)
                m_events.lengthKnown(framesToMs(length, rate));
        }
        if (seekAsked || resumeAt) {
            const qint64 target = seekAsked ? seekTo : *resumeAt;
            const qint64 at =
                stream->seek(stream->exact && stream->lengthFrames >= 0 ? qMin(target, stream->lengthFrames) : target);
            if (at == kInterrupted) {
                // the bytes were not there, and something else is asked now
                if (!reopen())
                    return fail(error);
                resumeAt = target;
                continue;
            }
            if (at < 0)
                return fail(QStringLiteral("the audio file cannot be read at %1 ms (%2)")
                                .arg(framesToMs(target, rate))
                                .arg(stream->seekError));
            resumeAt.reset();
            fileFrame = runStart = at;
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
        if (frames == kInterrupted) {
            if (!reopen())
                return fail(error);
            resumeAt = fileFrame;
            continue;
        }
        if (frames < 0)
            return fail(error);
        const qint64 startFrame = fileFrame;
        fileFrame += frames;
        if (!stretch) {
            if (frames == 0) {
                std::lock_guard lock(m_mutex);
                if (generation == m_generation) {
                    m_atEnd = true;
                    m_endFrame = fileFrame;
                }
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
        if (frames == 0) {
            std::lock_guard lock(m_mutex);
            if (generation == m_generation) {
                m_atEnd = true;
                m_endFrame = fileFrame;
            }
        }
    }
}
