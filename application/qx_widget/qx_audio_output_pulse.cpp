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

#include <atomic>
#include <map>
#include <mutex>
#include <vector>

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

// how long an open may take, connecting included: libpulse itself waits 30 s for a server that took the connection
// and does not answer (stopped, hung), and a press is to fail in bound with the reason
constexpr int kOpenTimeoutMs = 4000;

// An output whose open waits for the connection to be up.
struct ConnectionWaiter
{
    virtual void contextReady() = 0;
    virtual void contextFailed(AudioOutput::Problem problem, const QString &error) = 0;

protected:
    ~ConnectionWaiter() = default;
};

// A connection to the sound server, with its own thread (libpulse's threaded main loop). One is current for the
// program, made when first needed without waiting for the server (the opens that come before it is up wait on its
// loop, never on the caller's thread). A connection that failed (the server went away: restarted, ended) or never
// came up in time is replaced by the next open, and is freed, thread and all, once no output holds it any more (the
// outputs hold theirs while they have a stream or an open running there).
//
// The stream of the last player on a sink that closes its stream is kept, corked and emptied, until the next stream
// on its sink is up: a sink that has no stream asking for a low latency goes back to its largest (a null sink renders
// up to 2 s ahead), and a stream opened then would wait behind what it rendered. So at most one stream per sink
// outlives its player, and none while another of ours holds that sink.
struct PulseConnection
{
    pa_threaded_mainloop *loop = nullptr;
    pa_context *context = nullptr;
    pa_time_event *deadline = nullptr;       // gives the connection up when it is not up in time
    bool gaveUp = false;                     // it was not up in time; under the loop's lock
    std::vector<ConnectionWaiter *> waiting; // opens waiting for it to be up; under the loop's lock
    std::map<QByteArray, pa_stream *> kept;  // by sink name ("" the default); under the loop's lock
    std::map<QByteArray, int> open;          // the players' streams open, by sink name; under the loop's lock
};

void letGo(pa_stream *s);

// The connection's end, on a thread other than its loop's: the streams kept go, the context disconnects, the loop's
// thread ends.
void freeConnection(PulseConnection *c)
{
    pa_threaded_mainloop_lock(c->loop);
    for (const auto &[sink, s] : c->kept)
        letGo(s);
    c->kept.clear();
    pa_mainloop_api *api = pa_threaded_mainloop_get_api(c->loop);
    if (c->deadline)
        api->time_free(c->deadline);
    pa_context_set_state_callback(c->context, nullptr, nullptr);
    pa_context_disconnect(c->context);
    pa_context_unref(c->context);
    pa_threaded_mainloop_unlock(c->loop);
    pa_threaded_mainloop_stop(c->loop);
    pa_threaded_mainloop_free(c->loop);
    delete c;
}

QString noServerText()
{
    return QStringLiteral("the audio output could not be opened (no sound server answers)");
}
QString silentServerText()
{
    return QStringLiteral("the audio output could not be opened (the sound server does not answer)");
}

// A connection was up once: a server that does not answer now went away (Qt's output, which connects to the same
// server, is no way out then).
std::atomic<bool> g_everUp{false};
AudioOutput::Problem noServer()
{
    return g_everUp ? AudioOutput::Problem::NoServer : AudioOutput::Problem::NoPulseAudio;
}

// Tells the opens waiting for `c` what came of it (on its loop, with the lock).
void tellWaiting(PulseConnection *c, bool up)
{
    const std::vector<ConnectionWaiter *> waiting = std::exchange(c->waiting, {});
    for (ConnectionWaiter *w : waiting) {
        if (up)
            w->contextReady();
        else if (c->gaveUp)
            w->contextFailed(AudioOutput::Problem::ServerSilent, silentServerText());
        else
            w->contextFailed(noServer(), noServerText());
    }
}

timeval inMs(int ms)
{
    timeval when{};
    pa_timeval_add(pa_gettimeofday(&when), pa_usec_t(ms) * PA_USEC_PER_MSEC);
    return when;
}

std::shared_ptr<PulseConnection> makeConnection()
{
    auto *c = new PulseConnection;
    c->loop = pa_threaded_mainloop_new();
    pa_threaded_mainloop_set_name(c->loop, "audio output");
    pa_proplist *props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "Lumora");
    pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, "music");
    pa_mainloop_api *api = pa_threaded_mainloop_get_api(c->loop);
    c->context = pa_context_new_with_proplist(api, "Lumora", props);
    pa_proplist_free(props);
    pa_context_set_state_callback(
        c->context,
        [](pa_context *context, void *p) {
            auto *conn = static_cast<PulseConnection *>(p);
            const pa_context_state_t state = pa_context_get_state(context);
            if (state == PA_CONTEXT_READY) {
                g_everUp = true;
                if (conn->deadline)
                    pa_threaded_mainloop_get_api(conn->loop)->time_restart(conn->deadline, nullptr);
                tellWaiting(conn, true);
            } else if (!PA_CONTEXT_IS_GOOD(state)) {
                tellWaiting(conn, false);
            }
        },
        c);
    pa_threaded_mainloop_lock(c->loop);
    const timeval when = inMs(kOpenTimeoutMs);
    c->deadline = api->time_new(
        api, &when,
        [](pa_mainloop_api *, pa_time_event *, const struct timeval *, void *p) {
            auto *conn = static_cast<PulseConnection *>(p);
            if (pa_context_get_state(conn->context) == PA_CONTEXT_READY)
                return;
            // a server that took the connection and says nothing (stopped, hung): given up, the next open tries anew
            conn->gaveUp = true;
            qWarning().noquote() << "audio: the sound server does not answer; given up after" << kOpenTimeoutMs
                                 << "ms";
            tellWaiting(conn, false);
            pa_context_disconnect(conn->context);
        },
        c);
    // a connection that cannot even start stands failed (not good): its opens are told there is no server
    if (pa_threaded_mainloop_start(c->loop) >= 0)
        pa_context_connect(c->context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr);
    pa_threaded_mainloop_unlock(c->loop);
    return std::shared_ptr<PulseConnection>(c, &freeConnection);
}

// The connection there is now, or a new one when the last failed; never waits for the server.
struct Connections
{
    std::mutex mutex;
    std::shared_ptr<PulseConnection> current;
};
Connections &connections()
{
    static auto *c = new Connections; // never freed: nothing of ours relies on a global destructor
    return *c;
}

std::shared_ptr<PulseConnection> connection()
{
    Connections &all = connections();
    std::lock_guard guard(all.mutex);
    if (all.current) {
        pa_threaded_mainloop_lock(all.current->loop);
        const bool good = PA_CONTEXT_IS_GOOD(pa_context_get_state(all.current->context)) && !all.current->gaveUp;
        pa_threaded_mainloop_unlock(all.current->loop);
        if (good)
            return all.current;
    }
    // the old one goes once the outputs that hold it (their streams failed with it) have let it go
    all.current = makeConnection();
    return all.current;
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
    pa_stream_set_moved_callback(s, nullptr, nullptr);
    if (pa_stream_get_state(s) == PA_STREAM_CREATING) {
        // still being made at the server (an open given up): ended once it is there, else it stayed as a sink input
        pa_stream_set_state_callback(
            s,
            [](pa_stream *stream, void *) {
                if (pa_stream_get_state(stream) == PA_STREAM_READY)
                    pa_stream_disconnect(stream);
            },
            nullptr);
    } else {
        pa_stream_set_state_callback(s, nullptr, nullptr);
        if (pa_stream_get_state(s) == PA_STREAM_READY)
            pa_stream_disconnect(s);
    }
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
class PulseOutput : public AudioOutput, private ConnectionWaiter
{
public:
    explicit PulseOutput(Events events) : m_events(std::move(events)) {}
    ~PulseOutput() override { close(); }

    void open(int rate, int channels, AudioDecoder *decoder, quint64 serial) override
    {
        close();
        // the connection this output had may have died with its server: the one there is now, or a new one
        m_c = connection();
        Lock lock(m_c.get());
        m_rate = rate;
        m_channels = channels;
        m_serial = serial;
        m_feed = std::make_unique<PcmFeed>(decoder, channels);
        m_base.reset();
        m_played = 0;
        m_wanted = qEnvironmentVariable("LUMORA_AUDIO_OUTPUT").toUtf8();
        m_sinkIndex = PA_INVALID_INDEX;
        m_broken = false;
        m_phase = Phase::Opening;
        pa_mainloop_api *api = pa_threaded_mainloop_get_api(m_c->loop);
        const timeval when = inMs(kOpenTimeoutMs);
        m_deadline = api->time_new(
            api, &when,
            [](pa_mainloop_api *, pa_time_event *, const struct timeval *, void *self) {
                static_cast<PulseOutput *>(self)->finishOpen(Problem::ServerSilent, silentServerText());
            },
            this);
        const pa_context_state_t state = pa_context_get_state(m_c->context);
        if (state == PA_CONTEXT_READY)
            contextReady();
        else if (PA_CONTEXT_IS_GOOD(state) && !m_c->gaveUp)
            m_c->waiting.push_back(this); // told on the loop when the connection is up or has failed
        else
            finishOpen(m_c->gaveUp ? Problem::ServerSilent : noServer(),
                       m_c->gaveUp ? silentServerText() : noServerText());
    }
    bool isOpening() const override { return m_phase == Phase::Opening; }
    // a stream that failed (its server gone) is not open, though its failure has not reached the engine yet: a press
    // then opens a new one instead of starting a dead one
    bool isOpen() const override { return m_phase == Phase::Open && !m_broken; }

    void close() override
    {
        if (!m_c)
            return;
        {
            Lock lock(m_c.get());
            closeLocked();
        }
        m_c.reset(); // a connection that failed is freed with its last output
    }

    QString play() override
    {
        if (!m_c)
            return QStringLiteral("the audio output is not open");
        Lock lock(m_c.get());
        if (m_phase != Phase::Open)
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
        if (!m_c)
            return;
        Lock lock(m_c.get());
        m_playing = false;
        if (m_phase == Phase::Open) {
            corkStream(true);
            publish();
        }
    }
    void restart(const std::function<void()> &reposition) override
    {
        if (!m_c) {
            reposition();
            return;
        }
        Lock lock(m_c.get());
        reposition(); // nothing is written meanwhile: writes take the lock
        if (m_phase == Phase::Closed)
            return;
        m_feed = std::make_unique<PcmFeed>(m_feed->decoder(), m_channels);
        m_base.reset();
        m_played = 0;
        {
            std::lock_guard guard(m_standingMutex);
            m_standing = {};
        }
        if (m_phase != Phase::Open)
            return; // nothing written yet: the stream starts with the new place
        fire(pa_stream_flush(m_stream, nullptr, nullptr));
        // while the file arrives, the new place is heard once a little of it (a few seconds on a slow line) is there
        if (m_growing)
            startWaiting(m_slowLine);
        pump();
        fire(pa_stream_update_timing_info(m_stream, nullptr, nullptr));
    }
    void setGrowing(bool growing, bool slowLine) override
    {
        if (!m_c) { // closed: no thread reads these; an open takes them
            m_growing = growing;
            m_slowLine = growing && slowLine;
            return;
        }
        Lock lock(m_c.get());
        m_growing = growing;
        m_slowLine = growing && (slowLine || m_slowLine);
        if (!growing)
            m_dried = false;
        if (m_phase == Phase::Open)
            pump();
    }

    Standing standing() const override
    {
        std::lock_guard guard(m_standingMutex);
        return m_standing;
    }

private:
    enum class Phase { Closed, Opening, Open };

    struct Lock
    {
        explicit Lock(PulseConnection *c) : loop(c->loop) { pa_threaded_mainloop_lock(loop); }
        ~Lock() { pa_threaded_mainloop_unlock(loop); }
        pa_threaded_mainloop *loop;
    };

    // ---- the open, step by step on the loop: the connection up, the sink named found, the stream up ----

    void contextReady() override
    {
        if (m_phase != Phase::Opening)
            return;
        if (m_wanted.isEmpty()) {
            connectStream({});
            return;
        }
        // the device LUMORA_AUDIO_OUTPUT names, by its name (Qt's id) or description
        m_found.clear();
        m_lookup = pa_context_get_sink_info_list(
            m_c->context,
            [](pa_context *, const pa_sink_info *info, int eol, void *p) {
                auto *self = static_cast<PulseOutput *>(p);
                if (eol == 0 && info) {
                    if (self->m_wanted == info->name || self->m_wanted == info->description)
                        self->m_found = info->name;
                    return;
                }
                fire(std::exchange(self->m_lookup, nullptr));
                if (self->m_found.isEmpty())
                    qWarning().noquote() << "audio: no output named" << QString::fromUtf8(self->m_wanted)
                                         << "- the default output plays";
                self->connectStream(self->m_found);
            },
            this);
        if (!m_lookup)
            connectStream({});
    }
    void contextFailed(Problem problem, const QString &error) override { finishOpen(problem, error); }

    void connectStream(const QByteArray &sink)
    {
        if (m_phase != Phase::Opening)
            return;
        const pa_sample_spec spec{PA_SAMPLE_S16LE, uint32_t(m_rate), uint8_t(m_channels)};
        m_stream = pa_stream_new(m_c->context, "Lumora player", &spec, nullptr);
        if (!m_stream) {
            finishOpen(Problem::Failed, QStringLiteral("the audio output could not be opened (%1)")
                                            .arg(QString::fromUtf8(pa_strerror(pa_context_errno(m_c->context)))));
            return;
        }
        pa_stream_set_state_callback(m_stream, &PulseOutput::onState, this);
        pa_stream_set_write_callback(
            m_stream, [](pa_stream *, size_t, void *self) { static_cast<PulseOutput *>(self)->pump(); }, this);
        pa_stream_set_underflow_callback(
            m_stream, [](pa_stream *, void *self) { static_cast<PulseOutput *>(self)->ranDry(); }, this);
        pa_stream_set_moved_callback(
            m_stream,
            [](pa_stream *, void *p) {
                auto *self = static_cast<PulseOutput *>(p);
                if (self->m_phase == Phase::Open && self->m_events.moved)
                    self->m_events.moved(self->m_serial);
            },
            this);
        pa_buffer_attr attr;
        attr.maxlength = uint32_t(-1);
        attr.tlength = uint32_t(pa_usec_to_bytes(kTargetMs * 1000, &spec));
        attr.prebuf = uint32_t(pa_usec_to_bytes(kStartMs * 1000, &spec));
        attr.minreq = uint32_t(pa_usec_to_bytes(kStartMs * 1000, &spec));
        attr.fragsize = uint32_t(-1);
        m_sink = sink;
        const auto flags =
            pa_stream_flags_t(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY | PA_STREAM_INTERPOLATE_TIMING |
                              PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_NOT_MONOTONIC);
        if (pa_stream_connect_playback(m_stream, m_sink.isEmpty() ? nullptr : m_sink.constData(), &attr, flags, nullptr,
                                       nullptr) < 0)
            finishOpen(Problem::Failed, QStringLiteral("the audio output could not be opened (%1)")
                                            .arg(QString::fromUtf8(pa_strerror(pa_context_errno(m_c->context)))));
        // else the stream's state callback tells
    }

    // The open is done: the stream is up (problem None), or what is there of it goes.
    void finishOpen(Problem problem, const QString &error)
    {
        if (m_phase != Phase::Opening)
            return;
        pa_mainloop_api *api = pa_threaded_mainloop_get_api(m_c->loop);
        if (m_deadline) {
            api->time_free(m_deadline);
            m_deadline = nullptr;
        }
        if (problem != Problem::None) {
            closeLocked();
            if (m_events.opened)
                m_events.opened(problem, error, m_serial);
            return;
        }
        m_phase = Phase::Open;
        release(m_c.get(), m_sink);
        ++m_c->open[m_sink];
        m_counted = true;
        m_sinkIndex = pa_stream_get_device_index(m_stream);
        m_corked = true;
        m_timer = api->time_new(api, nullptr, &PulseOutput::onTimer, this); // disabled until it plays
        pump();
        if (m_events.opened)
            m_events.opened(Problem::None, {}, m_serial);
    }

    // Its callbacks are taken away first, under the lock: the server's answers to it that are still on their way find
    // no callback of a stream that is gone. The stream is then kept for its sink (see PulseConnection) or let go.
    void closeLocked()
    {
        pa_mainloop_api *api = pa_threaded_mainloop_get_api(m_c->loop);
        if (m_timer) {
            api->time_free(m_timer);
            m_timer = nullptr;
        }
        if (m_deadline) {
            api->time_free(m_deadline);
            m_deadline = nullptr;
        }
        if (m_lookup) {
            pa_operation_cancel(m_lookup);
            pa_operation_unref(std::exchange(m_lookup, nullptr));
        }
        std::erase(m_c->waiting, static_cast<ConnectionWaiter *>(this));
        m_phase = Phase::Closed;
        if (m_stream) {
            pa_stream_set_state_callback(m_stream, nullptr, nullptr);
            pa_stream_set_write_callback(m_stream, nullptr, nullptr);
            pa_stream_set_underflow_callback(m_stream, nullptr, nullptr);
            pa_stream_set_moved_callback(m_stream, nullptr, nullptr);
            const bool last = !std::exchange(m_counted, false) || --m_c->open[m_sink] <= 0;
            // one the server moved (its sink went away) would hold a sink nobody chose, and for good: nothing opens
            // on the sink it is kept for any more; and while another stream of ours holds the sink, none is needed
            if (last && pa_stream_get_device_index(m_stream) == m_sinkIndex)
                keep(m_c.get(), m_sink, m_stream);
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
        const QString why = QString::fromUtf8(pa_strerror(pa_context_errno(self->m_c->context)));
        if (self->m_phase == Phase::Opening) {
            if (state == PA_STREAM_READY)
                self->finishOpen(Problem::None, {});
            else if (!PA_STREAM_IS_GOOD(state))
                self->finishOpen(serverGone ? noServer() : Problem::Failed,
                                 serverGone ? noServerText()
                                            : QStringLiteral("the audio output could not be opened (%1)").arg(why));
            return;
        }
        if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED)
            self->m_broken = true;
        if ((state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) && self->m_timer && self->m_events.failed)
            self->m_events.failed(QStringLiteral("the audio output stopped (%1)").arg(why), self->m_serial,
                                  serverGone);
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

    Events m_events;
    // the connection it opens on or has its stream on (null while closed): set and let go on the engine's thread
    std::shared_ptr<PulseConnection> m_c;
    std::atomic<Phase> m_phase = Phase::Closed;
    std::atomic<bool> m_broken = false; // the stream failed (on the loop's thread)
    pa_time_event *m_deadline = nullptr; // fails the open when it takes too long
    pa_operation *m_lookup = nullptr;    // the sinks listed to find the one named
    QByteArray m_wanted;                 // LUMORA_AUDIO_OUTPUT: the sink named, by name or description
    QByteArray m_found;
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

std::unique_ptr<AudioOutput> AudioOutput::create(Events events)
{
    return std::make_unique<PulseOutput>(std::move(events));
}

void AudioOutput::prepare()
{
    connection();
}

bool AudioOutput::serverUp()
{
    const std::shared_ptr<PulseConnection> c = connection();
    pa_threaded_mainloop_lock(c->loop);
    const bool up = pa_context_get_state(c->context) == PA_CONTEXT_READY;
    pa_threaded_mainloop_unlock(c->loop);
    return up;
}
