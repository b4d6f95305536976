// The players' output on PulseAudio's own client library (also spoken by PipeWire's pulse server): one stream per
// player, kept while the player holds it (see QX_AudioEngine). Qt's QAudioSink cannot drop what its stream holds without closing it, and a
// stream opened anew on a sink that no other client holds at a low latency queues behind what the sink has already
// rendered ahead (up to its maximum latency, about 2 s on a null sink): every seek was followed by seconds of silence.
// A kept stream asks the sink for a low latency as long as it lives, corked or not, so a seek (flush), a pause (cork)
// and a press (uncork) are heard at once.
#include "qx_widget/qx_audio_output.h"

#include "qx_widget/qx_audio_output_feed.h"

#include <QDebug>

#include <pulse/pulseaudio.h>

#include <map>
#include <mutex>

std::unique_ptr<AudioOutput> makeSinkOutput(AudioOutput::Failed failed);

namespace {

// The stream's target length (what the server keeps queued; the sink is asked for less than half of it as its latency):
// room for a loop thread starved on a busy machine, and a seek is still heard within about a tenth of a second
constexpr int kTargetMs = 200;
// the stream starts playing once this much is queued (after a flush too)
constexpr int kStartMs = 20;
// the loop tops the stream up this often while it plays, besides the server's own requests
constexpr int kPumpMs = 10;
// a stream that ran dry while the file still arrives on a slow line waits for this much ahead (or the rest of the file)
constexpr int kAheadMs = 3000;
// and on a line of unknown or good pace, a start (a press, a seek, the first dry spell) waits for this much
constexpr int kStartAheadMs = 400;
// a stream opened at the press (its player's was let go) starts once this much is decoded: started on the first few
// ms, it ran dry on a busy machine while the decoder caught up, and the server skipped what came late
constexpr int kFreshStartMs = 100;

// One connection to the sound server for the whole program, with its own thread (libpulse's threaded main loop).
// It is made once and kept until the program ends (no global destructor: the program ends without them, see
// common/audio_exit.cpp); a connection that failed (the server went away: restarted, ended) is replaced by the
// next open, of a player made before or after.
//
// The stream of the last player on a sink that closes its stream is kept, corked and emptied, until the next stream
// on its sink is up: a sink that has no stream asking for a low latency goes back to its largest (a null sink renders
// up to 2 s ahead), and a stream opened then would wait behind what it rendered. So at most one stream per sink
// outlives its player, and none while another of ours holds that sink.
struct PulseConnection
{
    pa_threaded_mainloop *loop = nullptr;
    pa_context *context = nullptr;
    std::map<QByteArray, pa_stream *> kept; // by sink name ("" the default); under the loop's lock
    std::map<QByteArray, int> open;         // the players' streams open, by sink name; under the loop's lock
};

std::mutex g_connectionMutex;
PulseConnection *g_connection = nullptr;
bool g_noServer = false; // the first try found no server: the players use QAudioSink for the program's life

// The connection, made when needed; null when no server answers.
PulseConnection *connection()
{
    std::lock_guard guard(g_connectionMutex);
    if (g_noServer)
        return nullptr;
    if (g_connection) {
        pa_threaded_mainloop_lock(g_connection->loop);
        const bool good = PA_CONTEXT_IS_GOOD(pa_context_get_state(g_connection->context));
        pa_threaded_mainloop_unlock(g_connection->loop);
        if (good)
            return g_connection;
        // the old one's streams failed with it; its loop stays (a stream may still be closed under its lock)
    }
    auto *c = new PulseConnection;
    c->loop = pa_threaded_mainloop_new();
    pa_proplist *props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "Lumora");
    pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, "music");
    c->context = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(c->loop), "Lumora", props);
    pa_proplist_free(props);
    pa_context_set_state_callback(
        c->context,
        [](pa_context *, void *loop) { pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop *>(loop), 0); },
        c->loop);
    pa_threaded_mainloop_lock(c->loop);
    bool ready = false;
    if (pa_threaded_mainloop_start(c->loop) >= 0 &&
        pa_context_connect(c->context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
        for (;;) {
            const pa_context_state_t s = pa_context_get_state(c->context);
            if (s == PA_CONTEXT_READY) {
                ready = true;
                break;
            }
            if (!PA_CONTEXT_IS_GOOD(s))
                break;
            pa_threaded_mainloop_wait(c->loop);
        }
    }
    if (!ready) {
        // at the first try the players fall back on Qt's audio output; after a server went away, a press tries again
        if (g_connection)
            qWarning().noquote() << "audio: the sound server does not answer ("
                                 << pa_strerror(pa_context_errno(c->context)) << ")";
        else
            qWarning().noquote() << "audio: no PulseAudio server answers (" << pa_strerror(pa_context_errno(c->context))
                                 << "), the players use Qt's audio output";
        pa_context_set_state_callback(c->context, nullptr, nullptr);
        pa_context_disconnect(c->context);
        pa_context_unref(c->context);
        pa_threaded_mainloop_unlock(c->loop);
        pa_threaded_mainloop_stop(c->loop);
        pa_threaded_mainloop_free(c->loop);
        delete c;
        if (!g_connection)
            g_noServer = true;
        return nullptr;
    }
    pa_threaded_mainloop_unlock(c->loop);
    g_connection = c;
    return c;
}

// Runs an operation nobody waits for.
void fire(pa_operation *o)
{
    if (o)
        pa_operation_unref(o);
}

// Disconnects a stream and lets it go (under the loop's lock); a player's callbacks must be gone already.
void letGo(pa_stream *s)
{
    pa_stream_set_state_callback(s, nullptr, nullptr);
    pa_stream_set_moved_callback(s, nullptr, nullptr);
    if (pa_stream_get_state(s) == PA_STREAM_READY)
        pa_stream_disconnect(s);
    pa_stream_unref(s);
}

// A kept stream the server moved to another sink (its own went away: the server rescues the streams of a sink that
// is unloaded or unplugged) or ended is let go: kept on, it would hold a sink nobody chose at a low latency, which
// changes how every other client of that sink is heard. Let go on the loop's next turn, outside libpulse's callback.
void forget(PulseConnection *c, pa_stream *s)
{
    for (auto it = c->kept.begin(); it != c->kept.end(); ++it) {
        if (it->second == s) {
            c->kept.erase(it);
            break;
        }
    }
    pa_stream_set_state_callback(s, nullptr, nullptr);
    pa_stream_set_moved_callback(s, nullptr, nullptr);
    pa_mainloop_api *api = pa_threaded_mainloop_get_api(c->loop);
    api->defer_new(
        api,
        [](pa_mainloop_api *a, pa_defer_event *e, void *stream) {
            a->defer_free(e);
            letGo(static_cast<pa_stream *>(stream));
        },
        s);
}

// Keeps `s` (no callbacks of its player, corked, emptied) for its sink until the next stream there is up; it replaces
// one kept. A player's live stream follows a move (the user's choice of device); a kept one does not (forget).
void keep(PulseConnection *c, const QByteArray &sink, pa_stream *s)
{
    if (pa_stream_get_state(s) != PA_STREAM_READY) {
        letGo(s);
        return;
    }
    fire(pa_stream_cork(s, 1, nullptr, nullptr));
    fire(pa_stream_flush(s, nullptr, nullptr));
    pa_stream_set_moved_callback(
        s, [](pa_stream *stream, void *conn) { forget(static_cast<PulseConnection *>(conn), stream); }, c);
    pa_stream_set_state_callback(
        s,
        [](pa_stream *stream, void *conn) {
            if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream)))
                forget(static_cast<PulseConnection *>(conn), stream);
        },
        c);
    if (pa_stream *old = std::exchange(c->kept[sink], s))
        letGo(old);
}

// A new stream on `sink` is up: the one kept there goes.
void release(PulseConnection *c, const QByteArray &sink)
{
    const auto it = c->kept.find(sink);
    if (it == c->kept.end())
        return;
    letGo(it->second);
    c->kept.erase(it);
}

} // namespace

// Everything below runs with the loop's lock held: the engine's calls take it, the server's callbacks come with it.
class PulseOutput : public AudioOutput
{
public:
    PulseOutput(PulseConnection *c, Failed failed) : m_c(c), m_failed(std::move(failed)) {}
    ~PulseOutput() override { close(); }

    QString open(const QAudioDevice &device, int rate, int channels, AudioDecoder *decoder, quint64 serial) override
    {
        close();
        // the connection this output was made with may have died with its server: the one there is now, or a new one
        PulseConnection *c = connection();
        if (!c)
            return QStringLiteral("the audio output could not be opened (no sound server answers)");
        m_c = c;
        Lock lock(m_c);
        m_rate = rate;
        m_channels = channels;
        m_serial = serial;
        m_feed = std::make_unique<PcmFeed>(decoder, channels);
        m_base.reset();
        m_played = 0;
        const pa_sample_spec spec{PA_SAMPLE_S16LE, uint32_t(rate), uint8_t(channels)};
        m_stream = pa_stream_new(m_c->context, "Lumora player", &spec, nullptr);
        if (!m_stream)
            return QStringLiteral("the audio output could not be opened (%1)")
                .arg(QString::fromUtf8(pa_strerror(pa_context_errno(m_c->context))));
        pa_stream_set_state_callback(m_stream, &PulseOutput::onState, this);
        pa_stream_set_write_callback(
            m_stream, [](pa_stream *, size_t, void *self) { static_cast<PulseOutput *>(self)->pump(); }, this);
        pa_stream_set_underflow_callback(
            m_stream, [](pa_stream *, void *self) { static_cast<PulseOutput *>(self)->ranDry(); }, this);
        pa_buffer_attr attr;
        attr.maxlength = uint32_t(-1);
        attr.tlength = uint32_t(pa_usec_to_bytes(kTargetMs * 1000, &spec));
        attr.prebuf = uint32_t(pa_usec_to_bytes(kStartMs * 1000, &spec));
        attr.minreq = uint32_t(pa_usec_to_bytes(kStartMs * 1000, &spec));
        attr.fragsize = uint32_t(-1);
        m_sink = device.isNull() ? QByteArray() : device.id();
        const auto flags =
            pa_stream_flags_t(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY | PA_STREAM_INTERPOLATE_TIMING |
                              PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_NOT_MONOTONIC);
        if (pa_stream_connect_playback(m_stream, m_sink.isEmpty() ? nullptr : m_sink.constData(), &attr, flags, nullptr,
                                       nullptr) >= 0) {
            while (pa_stream_get_state(m_stream) == PA_STREAM_CREATING)
                pa_threaded_mainloop_wait(m_c->loop);
        }
        if (pa_stream_get_state(m_stream) != PA_STREAM_READY) {
            const QString error = QStringLiteral("the audio output could not be opened (%1)")
                                      .arg(QString::fromUtf8(pa_strerror(pa_context_errno(m_c->context))));
            closeLocked();
            return error;
        }
        release(m_c, m_sink);
        ++m_c->open[m_sink];
        m_counted = true;
        m_sinkIndex = pa_stream_get_device_index(m_stream);
        m_corked = true;
        pa_mainloop_api *api = pa_threaded_mainloop_get_api(m_c->loop);
        m_timer = api->time_new(api, nullptr, &PulseOutput::onTimer, this); // disabled until it plays
        pump();
        return {};
    }
    bool isOpen() const override { return m_stream != nullptr; }

    void close() override
    {
        if (!m_stream)
            return;
        Lock lock(m_c);
        closeLocked();
    }

    QString play() override
    {
        Lock lock(m_c);
        if (!m_stream)
            return QStringLiteral("the audio output is not open");
        m_playing = true;
        if (m_growing && !m_feed->atEnd())
            startWaiting(m_slowLine); // goes on at once when that much is there
        else if (m_feed->written() == 0 && !m_waiting)
            waitFor(kFreshStartMs);
        else if (!m_waiting)
            resumeStream();
        pump();
        return {};
    }
    void pause() override
    {
        Lock lock(m_c);
        m_playing = false;
        if (m_stream) {
            corkStream(true);
            publish();
        }
    }
    void restart(const std::function<void()> &reposition) override
    {
        Lock lock(m_c);
        reposition(); // nothing is written meanwhile: writes take the lock
        if (!m_stream)
            return;
        m_feed = std::make_unique<PcmFeed>(m_feed->decoder(), m_channels);
        m_base.reset();
        m_played = 0;
        fire(pa_stream_flush(m_stream, nullptr, nullptr));
        {
            std::lock_guard guard(m_standingMutex);
            m_standing = {};
        }
        // while the file arrives, the new place is heard once a little of it (a few seconds on a slow line) is there
        if (m_growing)
            startWaiting(m_slowLine);
        pump();
        fire(pa_stream_update_timing_info(m_stream, nullptr, nullptr));
    }
    void setGrowing(bool growing, bool slowLine) override
    {
        Lock lock(m_c);
        m_growing = growing;
        m_slowLine = growing && (slowLine || m_slowLine);
        if (!growing)
            m_dried = false;
        if (m_stream)
            pump();
    }

    Standing standing() const override
    {
        std::lock_guard guard(m_standingMutex);
        return m_standing;
    }

private:
    struct Lock
    {
        explicit Lock(PulseConnection *c) : loop(c->loop) { pa_threaded_mainloop_lock(loop); }
        ~Lock() { pa_threaded_mainloop_unlock(loop); }
        pa_threaded_mainloop *loop;
    };

    // Its callbacks are taken away first, under the lock: the server's answers to it that are still on their way find
    // no callback of a stream that is gone. The stream is then kept for its sink (see PulseConnection) or let go.
    void closeLocked()
    {
        if (m_timer) {
            pa_mainloop_api *api = pa_threaded_mainloop_get_api(m_c->loop);
            api->time_free(m_timer);
            m_timer = nullptr;
        }
        if (m_stream) {
            pa_stream_set_state_callback(m_stream, nullptr, nullptr);
            pa_stream_set_write_callback(m_stream, nullptr, nullptr);
            pa_stream_set_underflow_callback(m_stream, nullptr, nullptr);
            const bool last = !std::exchange(m_counted, false) || --m_c->open[m_sink] <= 0;
            // one the server moved (its sink went away) would hold a sink nobody chose, and for good: nothing opens
            // on the sink it is kept for any more; and while another stream of ours holds the sink, none is needed
            if (last && pa_stream_get_device_index(m_stream) == m_sinkIndex)
                keep(m_c, m_sink, m_stream);
            else
                letGo(m_stream);
            m_stream = nullptr;
        }
        m_feed.reset();
        m_playing = m_waiting = false;
        std::lock_guard guard(m_standingMutex);
        m_standing = {};
    }

    static void onState(pa_stream *s, void *p)
    {
        auto *self = static_cast<PulseOutput *>(p);
        pa_threaded_mainloop_signal(self->m_c->loop, 0);
        const pa_stream_state_t state = pa_stream_get_state(s);
        // the connection goes bad before its streams fail: a server that went away says so here
        const bool serverGone = !PA_CONTEXT_IS_GOOD(pa_context_get_state(self->m_c->context));
        if ((state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) && self->m_timer && self->m_failed)
            self->m_failed(QStringLiteral("the audio output stopped (%1)")
                               .arg(QString::fromUtf8(pa_strerror(pa_context_errno(self->m_c->context)))),
                           self->m_serial, serverGone);
    }
    static void onTimer(pa_mainloop_api *, pa_time_event *, const struct timeval *, void *p)
    {
        static_cast<PulseOutput *>(p)->pump();
    }

    void corkStream(bool cork)
    {
        if (m_corked == cork)
            return;
        m_corked = cork;
        fire(pa_stream_cork(m_stream, cork ? 1 : 0, nullptr, nullptr));
        fire(pa_stream_update_timing_info(m_stream, nullptr, nullptr));
    }
    void resumeStream()
    {
        // what there is goes out before the stream starts, so that it starts with it
        fill();
        if (!m_waiting)
            corkStream(false);
    }
    void startWaiting(bool slow) { waitFor(slow ? kAheadMs : kStartAheadMs); }
    // Corked until `ms` ahead (or the rest of the file) is decoded.
    void waitFor(int ms)
    {
        m_waitMs = ms;
        m_waiting = true;
        corkStream(true);
    }
    // The stream has all there is while the file is still arriving: it waits for a few seconds ahead.
    void ranDry()
    {
        if (!m_playing || !m_growing || m_waiting || m_feed->atEnd())
            return;
        // a second dry spell: the line is slower than the sound
        startWaiting(m_slowLine || std::exchange(m_dried, true));
    }

    // Tops the stream up, waits for the file where it must, and tells where the output stands.
    void pump()
    {
        if (!m_stream || pa_stream_get_state(m_stream) != PA_STREAM_READY)
            return;
        if (m_waiting) {
            const qint64 ahead = qint64(m_rate) * m_waitMs / 1000;
            if (m_feed->reserve(ahead) < ahead && !m_feed->atEnd()) {
                publish();
                schedule();
                return;
            }
            m_waiting = false;
            if (m_playing)
                resumeStream();
        }
        fill();
        publish();
        schedule();
    }
    void fill()
    {
        const size_t room = pa_stream_writable_size(m_stream);
        const size_t frameBytes = size_t(2 * m_channels);
        if (room == size_t(-1) || room < frameBytes)
            return;
        void *data = nullptr;
        size_t bytes = room - room % frameBytes;
        if (pa_stream_begin_write(m_stream, &data, &bytes) < 0 || !data || bytes < frameBytes)
            return;
        const qint64 n = m_feed->produce(static_cast<qint16 *>(data), qint64(bytes / frameBytes));
        if (n > 0)
            pa_stream_write(m_stream, data, size_t(n) * frameBytes, nullptr, 0, PA_SEEK_RELATIVE);
        else
            pa_stream_cancel_write(m_stream);
        // nothing more decoded while the stream plays out its last few tens of ms: it waits (corked, those kept)
        if (n == 0)
            ranDry();
    }
    void schedule()
    {
        if (!m_timer)
            return;
        pa_mainloop_api *api = pa_threaded_mainloop_get_api(m_c->loop);
        if (m_playing || m_waiting) {
            timeval when{};
            pa_timeval_add(pa_gettimeofday(&when), kPumpMs * PA_USEC_PER_MSEC);
            api->time_restart(m_timer, &when);
        } else {
            api->time_restart(m_timer, nullptr);
        }
    }

    // Where the output stands: the frames the sink has played since the last flush (what it read of the stream,
    // carried on by the time since the server said so while it plays, less what the sink itself still holds), in
    // the file's time. A sink that rendered ahead before the stream's samples came holds them back by that much:
    // the position stays where it was until they are heard.
    void publish()
    {
        const pa_timing_info *ti = pa_stream_get_timing_info(m_stream);
        if (!ti || ti->write_index_corrupt || ti->read_index_corrupt)
            return; // the server's word after the flush is not there yet: the position stays where it was
        const qint64 frameBytes = 2 * m_channels;
        if (!m_base) // the stream's index of the first frame written since the flush
            m_base = ti->write_index / frameBytes - m_feed->written();
        qint64 read = ti->read_index / frameBytes;
        if (ti->playing && !m_corked) {
            const qint64 since = qint64(pa_timeval_age(&ti->timestamp));
            read = qMin(ti->write_index / frameBytes, read + since * m_rate / 1000000);
        }
        // never back: the time carried on may run a little past what the server then tells (a cork, an underrun)
        m_played = qMax(m_played, read - qint64(ti->sink_usec) * m_rate / 1000000 - *m_base);
        const Standing now = m_feed->standingAt(m_played);
        std::lock_guard guard(m_standingMutex);
        m_standing = now;
    }

    PulseConnection *m_c;
    Failed m_failed;
    pa_stream *m_stream = nullptr;
    QByteArray m_sink;                       // the sink's name, "" for the default
    uint32_t m_sinkIndex = PA_INVALID_INDEX; // the sink it was opened on
    pa_time_event *m_timer = nullptr;
    std::unique_ptr<PcmFeed> m_feed;
    int m_rate = 0;
    int m_channels = 1;
    quint64 m_serial = 0;
    bool m_counted = false; // counted in the connection's streams open on m_sink
    bool m_corked = true;
    bool m_playing = false;  // asked to play
    bool m_waiting = false;  // ran dry on a growing file: corked until it is ahead again
    bool m_growing = false;  // the file is still arriving
    bool m_slowLine = false; // and arrives slower than it plays
    bool m_dried = false;    // it ran dry once already
    int m_waitMs = kAheadMs; // what a wait waits for
    std::optional<qint64> m_base;
    qint64 m_played = 0; // frames played since the last flush
    mutable std::mutex m_standingMutex;
    Standing m_standing;
};

std::unique_ptr<AudioOutput> AudioOutput::create(Failed failed)
{
    if (PulseConnection *c = connection())
        return std::make_unique<PulseOutput>(c, std::move(failed));
    return makeSinkOutput(std::move(failed));
}

void AudioOutput::prepare()
{
    connection();
}
