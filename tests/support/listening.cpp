#include "support/listening.h"

#include "support/test_env.h"

#include "qx_widget/qx_audio_engine.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <QtEndian>

#include <mpg123.h>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace {
constexpr int kRate = 16000;
constexpr int kWindowMs = 10;
constexpr int kWindow = kRate * kWindowMs / 1000;
// a recording's window with less than this loudness is silence (the null sink records true zeros)
constexpr double kRecordingSilence = 200;

QString runPactl(const QStringList &args)
{
    QProcess p;
    // the words of its listings are read below
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("pactl"), args);
    if (!p.waitForFinished(20000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return {};
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// How far ahead of now the sink has rendered, and the latency the server configured for it (both in µs); nullopt
// when pactl does not list the sink.
struct SinkLatency
{
    qint64 aheadUs = 0;
    qint64 configuredUs = 0;
};
std::optional<SinkLatency> sinkLatency(const QString &sink)
{
    const QString all = runPactl({QStringLiteral("list"), QStringLiteral("sinks")});
    const qsizetype at = all.indexOf(QStringLiteral("Name: ") + sink + QLatin1Char('\n'));
    if (at < 0)
        return std::nullopt;
    const qsizetype next = all.indexOf(QStringLiteral("\nSink #"), at);
    static const QRegularExpression latency(QStringLiteral("Latency: (\\d+) usec, configured (\\d+) usec"));
    const QRegularExpressionMatch m = latency.match(all.mid(at, next < 0 ? -1 : next - at));
    if (!m.hasMatch())
        return std::nullopt;
    return SinkLatency{m.captured(1).toLongLong(), m.captured(2).toLongLong()};
}

// The arguments of pacat / parec for the sink's own format, raw samples.
QStringList rawFormat()
{
    return {QStringLiteral("--raw"), QStringLiteral("--rate=16000"), QStringLiteral("--channels=1"),
            QStringLiteral("--format=s16le")};
}

// The recorder asks for the largest latency a null sink has (two seconds), so that it leaves the sink rendering as
// far ahead as a sink with no client does; one that asked for less would shorten the queue a new stream waits behind.
constexpr int kRecorderLatencyMs = 2000;
// The mark: 20 ms of a 1 kHz tone, loud, then silence so that the stream plays it out.
constexpr int kClickSamples = kRate / 50;
constexpr qint16 kClickAmplitude = 20000;
constexpr qint16 kClickFound = 8000;
// The click's stream asks for 10 ms, and it is written once the sink renders no more than 20 ms ahead.
constexpr int kClickStreamMs = 10;
constexpr int kSinkRunDryMs = 20;
constexpr qint64 kClickLatestMs = kClickStreamMs + kSinkRunDryMs;

std::vector<double> envelope(const std::vector<qint16> &samples)
{
    std::vector<double> out(samples.size() / kWindow);
    for (size_t w = 0; w < out.size(); ++w) {
        double sum = 0;
        for (size_t i = w * kWindow; i < (w + 1) * kWindow; ++i)
            sum += double(samples[i]) * double(samples[i]);
        out[w] = std::sqrt(sum / kWindow);
    }
    return out;
}

double likeness(const std::vector<double> &a, size_t aFrom, const std::vector<double> &b, size_t bFrom, size_t n)
{
    double ma = 0, mb = 0;
    for (size_t i = 0; i < n; ++i) {
        ma += a[aFrom + i];
        mb += b[bFrom + i];
    }
    ma /= double(n);
    mb /= double(n);
    double num = 0, da = 0, db = 0;
    for (size_t i = 0; i < n; ++i) {
        const double x = a[aFrom + i] - ma, y = b[bFrom + i] - mb;
        num += x * y;
        da += x * x;
        db += y * y;
    }
    return da > 0 && db > 0 ? num / std::sqrt(da * db) : 0.0;
}

} // namespace

// ---- the sink --------------------------------------------------------------------------------------------------

QString sinkStateName(SinkState state)
{
    switch (state) {
    case SinkState::NoOtherClient:
        return QStringLiteral("no other client");
    case SinkState::DefaultRecorder:
        return QStringLiteral("a recorder at its default latency");
    case SinkState::LowLatencyClient:
        return QStringLiteral("a low-latency client");
    }
    return {};
}

std::vector<SinkState> testedSinkStates()
{
    if (qEnvironmentVariableIsSet("LUMORA_LISTEN_IDLE_SINKS") &&
        qEnvironmentVariableIntValue("LUMORA_LISTEN_IDLE_SINKS") == 0)
        return {SinkState::LowLatencyClient};
    return {std::begin(kSinkStates), std::end(kSinkStates)};
}

void addSinkStateRows()
{
    QTest::addColumn<SinkState>("sinkState");
    for (const SinkState state : testedSinkStates())
        QTest::newRow(qPrintable(sinkStateName(state))) << state;
}

qint64 ListeningSink::msNow()
{
    static QElapsedTimer clock;
    static std::once_flag started;
    std::call_once(started, [] { clock.start(); });
    return clock.elapsed();
}

ListeningSink::ListeningSink(SinkState state) : m_state(state)
{
    static int count = 0;
    m_sink = QStringLiteral("lumora_test_%1_%2").arg(QCoreApplication::applicationPid()).arg(++count);
    m_module = runPactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                         QStringLiteral("sink_name=") + m_sink, QStringLiteral("rate=16000"),
                         QStringLiteral("channels=1"), QStringLiteral("sink_properties=device.description=") + m_sink});
    if (m_module.isEmpty()) {
        fail(QStringLiteral("no PulseAudio to load a null sink into (run inside scripts/with-session-services)"));
        return;
    }
    qputenv("LUMORA_AUDIO_OUTPUT", m_sink.toUtf8());
    // the players pick their device from the audio module's list
    const auto listed = [this] { return QX_AudioEngine::outputDevices().contains(m_sink); };
    if (!TestEnv::waitUntil(listed, 20000)) {
        fail(QStringLiteral("Qt does not list the sink ") + m_sink);
        return;
    }
    QObject::connect(&m_recorder, &QProcess::readyReadStandardOutput, &m_recorder, [this] { read(); });
    m_recorder.start(QStringLiteral("parec"), QStringList{QStringLiteral("-d"), m_sink + QStringLiteral(".monitor"),
                                                          QStringLiteral("--latency-msec=%1").arg(kRecorderLatencyMs)} +
                                                  rawFormat());
    // parec takes a moment to deliver its first bytes: what is played before is not heard here
    if (!m_recorder.waitForStarted(20000) || !TestEnv::waitUntil([this] { return !m_bytes.isEmpty(); }, 20000)) {
        fail(QStringLiteral("parec records nothing from ") + m_sink);
        return;
    }

    switch (m_state) {
    case SinkState::NoOtherClient:
        break;
    case SinkState::DefaultRecorder:
        m_other.setStandardOutputFile(QProcess::nullDevice());
        m_other.start(QStringLiteral("parec"), {QStringLiteral("-d"), m_sink + QStringLiteral(".monitor")});
        break;
    case SinkState::LowLatencyClient:
        m_other.setStandardInputFile(QStringLiteral("/dev/zero"));
        m_other.start(QStringLiteral("pacat"), QStringList{QStringLiteral("-p"), QStringLiteral("-d"), m_sink,
                                                           QStringLiteral("--latency-msec=20")} +
                                                   rawFormat());
        break;
    }
    if (m_state != SinkState::NoOtherClient && !m_other.waitForStarted(20000)) {
        fail(QStringLiteral("cannot start the other client of the sink: ") + m_other.errorString());
        return;
    }
    if (!mark()) {
        fail(QStringLiteral("the mark played into %1 was not heard in its recording").arg(m_sink));
        return;
    }

    // the sink is in the state asked once the mark's own stream has gone: rendered far ahead with no client that
    // asks for a low latency, close to now with one
    const bool low = m_state == SinkState::LowLatencyClient;
    const auto settled = [&] {
        const std::optional<SinkLatency> l = sinkLatency(m_sink);
        m_configuredMs = l ? l->configuredUs / 1000 : -1;
        return l && (low ? l->configuredUs <= 50000 : l->configuredUs >= 1000000);
    };
    if (!TestEnv::waitUntil(settled, 5000))
        fail(QStringLiteral("the sink's latency is configured at %1 ms with %2: not that state")
                 .arg(m_configuredMs)
                 .arg(sinkStateName(m_state)));
}

ListeningSink::~ListeningSink()
{
    for (QProcess *p : {&m_other, &m_recorder})
        if (p->state() != QProcess::NotRunning) {
            p->terminate();
            if (!p->waitForFinished(5000)) {
                p->kill();
                p->waitForFinished(5000);
            }
        }
    if (qgetenv("LUMORA_AUDIO_OUTPUT") == m_sink.toUtf8())
        qunsetenv("LUMORA_AUDIO_OUTPUT");
    if (!m_module.isEmpty())
        runPactl({QStringLiteral("unload-module"), m_module});
}

void ListeningSink::fail(const QString &why)
{
    if (m_error.isEmpty())
        m_error = why;
}

void ListeningSink::read()
{
    m_bytes += m_recorder.readAllStandardOutput();
}

bool ListeningSink::mark()
{
    // A stream of its own at a low latency: once it is there the server renders the sink close to now, and once
    // what it had rendered ahead has played out, a click written now sounds within a few ms.
    QProcess clicker;
    clicker.start(QStringLiteral("pacat"), QStringList{QStringLiteral("-p"), QStringLiteral("-d"), m_sink,
                                                       QStringLiteral("--latency-msec=%1").arg(kClickStreamMs)} +
                                               rawFormat());
    if (!clicker.waitForStarted(20000))
        return false;
    const auto close = [&clicker] {
        clicker.closeWriteChannel();
        if (!clicker.waitForFinished(5000)) {
            clicker.kill();
            clicker.waitForFinished(5000);
        }
    };
    const bool runDry = TestEnv::waitUntil(
        [this] {
            const std::optional<SinkLatency> l = sinkLatency(m_sink);
            return l && l->configuredUs <= kSinkRunDryMs * 1000 && l->aheadUs <= kSinkRunDryMs * 1000;
        },
        10000);
    if (!runDry) {
        close();
        return false;
    }
    QByteArray click(2 * (kClickSamples + kRate / 10), '\0');
    for (int i = 0; i < kClickSamples; ++i)
        qToLittleEndian<qint16>(qint16(kClickAmplitude * std::sin(2 * M_PI * 1000 * i / kRate)), click.data() + 2 * i);
    read();
    // the click is written after everything recorded so far, so it lies past it
    const qint64 from = m_bytes.size() / 2;
    const qint64 at = msNow();
    clicker.write(click);
    clicker.waitForBytesWritten(5000);
    close();
    qint64 found = -1;
    TestEnv::waitUntil(
        [&] {
            read();
            const qint64 n = m_bytes.size() / 2;
            for (qint64 i = from; i < n && found < 0; ++i)
                if (qAbs(qFromLittleEndian<qint16>(m_bytes.constData() + 2 * i)) >= kClickFound)
                    found = i;
            return found >= 0;
        },
        10000);
    if (found < 0)
        return false;
    // the click sounds no later than its stream's buffer and the sink's queue (both waited for above) after it was
    // written: dated at that latest moment, the clock errs late, and a sound is never placed before its cause
    m_marks.push_back(Mark{at, at + kClickLatestMs - found * 1000 / kRate});
    return true;
}

qint64 ListeningSink::actionMs()
{
    const std::optional<SinkLatency> l = sinkLatency(m_sink);
    const qint64 now = msNow();
    m_actions.emplace_back(now, l ? l->aheadUs / 1000 : 0);
    return now;
}

qint64 ListeningSink::aheadAtMs(qint64 actionMs) const
{
    for (const auto &[at, ahead] : m_actions)
        if (at == actionMs)
            return ahead;
    return 0;
}

qint64 ListeningSink::startMs(qint64 nearMs) const
{
    if (m_marks.empty())
        return 0;
    if (nearMs < 0)
        return m_marks.back().startMs;
    const auto nearest = std::min_element(m_marks.begin(), m_marks.end(), [nearMs](const Mark &a, const Mark &b) {
        return qAbs(a.atMs - nearMs) < qAbs(b.atMs - nearMs);
    });
    return nearest->startMs;
}

std::vector<qint16> ListeningSink::samples()
{
    // what has sounded until now reaches the recording a moment later (up to the recorder's latency)
    const qint64 now = msNow();
    const qint64 start = startMs();
    TestEnv::waitUntil(
        [&] {
            read();
            return !m_marks.empty() && start + qint64(m_bytes.size() / 2) * 1000 / kRate >= now;
        },
        10000);
    std::vector<qint16> out(size_t(m_bytes.size() / 2));
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = qFromLittleEndian<qint16>(m_bytes.constData() + 2 * i);
    return out;
}

// ---- the file --------------------------------------------------------------------------------------------------

namespace {
// Whether the file starts as MP3: an ID3v2 tag or an MPEG audio frame header.
bool looksLikeMp3(const QByteArray &head)
{
    return head.startsWith("ID3") || (head.size() >= 2 && quint8(head[0]) == 0xff && (quint8(head[1]) & 0xe0) == 0xe0 &&
                                      (quint8(head[1]) & 0x06) != 0);
}

std::vector<qint16> decodeMp3(const QString &path)
{
    mpg123_handle *mh = mpg123_new(nullptr, nullptr);
    if (!mh)
        return {};
    std::vector<qint16> out;
    mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    mpg123_format_none(mh);
    mpg123_format(mh, kRate, MPG123_MONO, MPG123_ENC_SIGNED_16);
    if (mpg123_open(mh, QFile::encodeName(path).constData()) == MPG123_OK) {
        std::vector<qint16> buffer(8192);
        size_t done = 0;
        int r = MPG123_OK;
        while ((r = mpg123_read(mh, reinterpret_cast<unsigned char *>(buffer.data()), buffer.size() * 2, &done)) ==
                   MPG123_OK ||
               r == MPG123_NEW_FORMAT)
            out.insert(out.end(), buffer.begin(), buffer.begin() + qsizetype(done / 2));
        if (r == MPG123_DONE)
            out.insert(out.end(), buffer.begin(), buffer.begin() + qsizetype(done / 2));
        mpg123_close(mh);
    }
    mpg123_delete(mh);
    return out;
}

// Any other format through the ffmpeg tool (scripts/install-deps): 16 kHz mono 16-bit samples on its output.
std::vector<qint16> decodeWithFfmpeg(const QString &path)
{
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-nostdin"), QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"),
                  QStringLiteral("error"), QStringLiteral("-i"), path, QStringLiteral("-ac"), QStringLiteral("1"),
                  QStringLiteral("-ar"), QString::number(kRate), QStringLiteral("-f"), QStringLiteral("s16le"),
                  QStringLiteral("-")});
    if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitStatus() != QProcess::NormalExit || ffmpeg.exitCode() != 0)
        return {};
    const QByteArray pcm = ffmpeg.readAllStandardOutput();
    std::vector<qint16> out(size_t(pcm.size() / 2));
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = qFromLittleEndian<qint16>(pcm.constData() + 2 * i);
    return out;
}
} // namespace

std::vector<qint16> decodeForListening(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray head = f.read(4);
    f.close();
    return looksLikeMp3(head) ? decodeMp3(path) : decodeWithFfmpeg(path);
}

// ---- matching --------------------------------------------------------------------------------------------------

SoundMatch::SoundMatch(const std::vector<qint16> &file, const std::vector<qint16> &recording)
    : m_file(envelope(file)), m_recording(envelope(recording))
{
}

double SoundMatch::fileLoudness(qint64 ms) const
{
    const qint64 w = ms / kWindowMs;
    return w >= 0 && w < qint64(m_file.size()) ? m_file[size_t(w)] : 0.0;
}

double SoundMatch::recordingLoudness(qint64 ms) const
{
    const qint64 w = ms / kWindowMs;
    return w >= 0 && w < qint64(m_recording.size()) ? m_recording[size_t(w)] : 0.0;
}

qint64 SoundMatch::nextOnsetMs(qint64 fromMs) const
{
    const double loud = *std::max_element(m_file.begin(), m_file.end()) * 0.15;
    for (size_t w = size_t(qMax<qint64>(5, fromMs / kWindowMs)); w < m_file.size(); ++w) {
        if (m_file[w] < loud)
            continue;
        bool quietBefore = true;
        for (size_t k = w - 5; k < w; ++k)
            quietBefore = quietBefore && m_file[k] < loud;
        if (quietBefore)
            return qint64(w) * kWindowMs;
    }
    return -1;
}

qint64 SoundMatch::firstSoundMs(qint64 fromMs) const
{
    for (size_t w = size_t(qMax<qint64>(0, fromMs / kWindowMs)); w < m_recording.size(); ++w)
        if (m_recording[w] > kRecordingSilence)
            return qint64(w) * kWindowMs;
    return -1;
}

std::optional<HeardAt> SoundMatch::find(qint64 fromMs, qint64 lengthMs, qint64 searchFromMs, qint64 searchToMs) const
{
    const size_t from = size_t(qMax<qint64>(0, fromMs / kWindowMs));
    const size_t n = size_t(qMin<qint64>(lengthMs / kWindowMs, qint64(m_file.size()) - qint64(from)));
    if (n < 10)
        return std::nullopt;
    const double loudest = *std::max_element(m_file.begin(), m_file.end());
    if (*std::max_element(m_file.begin() + qsizetype(from), m_file.begin() + qsizetype(from + n)) < loudest * 0.1)
        return std::nullopt; // nothing to recognise in a pause
    const qint64 first = qMax<qint64>(0, searchFromMs / kWindowMs);
    const qint64 last = qMin<qint64>(searchToMs / kWindowMs, qint64(m_recording.size()) - qint64(n));
    HeardAt best;
    for (qint64 o = first; o <= last; ++o) {
        const double l = likeness(m_file, from, m_recording, size_t(o), n);
        if (l > best.likeness) {
            best.likeness = l;
            best.recordingMs = o * kWindowMs;
        }
    }
    return best;
}

QString SoundMatch::heardWhole(qint64 fromMs, qint64 toMs, qint64 searchFromMs, qint64 searchToMs,
                               qint64 *startMs) const
{
    // Half-second pieces, each looked for near where the pieces before put it. A piece may come a little late (the
    // output ran dry for a moment on a loaded machine: a gap, nothing lost) but never early (something skipped),
    // never much late at once (something heard twice, or a long stall), and all gaps together stay short. A piece
    // that does not sound like the file may be one that a gap cuts; two such in a row are a stretch not heard.
    constexpr qint64 kPiece = 500;
    constexpr qint64 kEarly = 100;
    constexpr qint64 kLate = 400;
    constexpr qint64 kAllGaps = 1000;
    constexpr double kHeard = 0.6;
    constexpr qint64 kAnchor = 1500;
    QStringList seen, faults;   // every piece, and the faulty ones (the failure line leads with them)
    std::optional<qint64> base; // the recording's time of the file's time 0
    qint64 previousBase = 0;
    bool bad = false;
    int unheardInRow = 0, unheard = 0, pieces = 0;
    qint64 gaps = 0;
    for (qint64 p = fromMs; p + 200 <= toMs; p += kPiece) {
        const qint64 len = qMin(kPiece, toMs - p);
        std::optional<HeardAt> at;
        if (!base) {
            at = find(p, len, searchFromMs + (p - fromMs), searchToMs + (p - fromMs));
            // The first piece fixes where the rest is looked for, and half a second of speech may sound as much
            // alike somewhere else (a phrase said twice); after a seek its first window also holds the end of
            // what played before. A longer stretch from it has one place only: the piece is taken there.
            const std::optional<HeardAt> anchor =
                at ? find(p, qMin(kAnchor, toMs - p), searchFromMs + (p - fromMs), searchToMs + (p - fromMs))
                   : std::nullopt;
            if (anchor && anchor->likeness >= kHeard)
                at = find(p, len, anchor->recordingMs, anchor->recordingMs);
        } else {
            at = find(p, len, *base + p - 3 * kEarly, *base + p + kLate + 200);
        }
        if (!at)
            continue; // a pause
        ++pieces;
        QString line = QStringLiteral("file %1 ms heard at %2 ms (likeness %3)")
                           .arg(p)
                           .arg(at->recordingMs)
                           .arg(at->likeness, 0, 'f', 2);
        if (at->likeness < kHeard) {
            ++unheard;
            if (++unheardInRow >= 2) {
                bad = true;
                line += QStringLiteral(" NOT HEARD");
                faults << line;
            }
            seen << line;
            continue;
        }
        unheardInRow = 0;
        if (!base) {
            base = at->recordingMs - p;
            previousBase = *base;
            if (startMs)
                *startMs = at->recordingMs - (p - fromMs);
        } else {
            // early against the earlier of the last two places: a piece that a gap cuts may be placed late
            const qint64 late = at->recordingMs - (*base + p);
            const qint64 early = at->recordingMs - (qMin(*base, previousBase) + p);
            if (early < -kEarly) {
                bad = true;
                line += QStringLiteral(" EARLY: something before it was skipped (expected %1 ms)").arg(*base + p);
                faults << line;
            } else if (late > kLate) {
                bad = true;
                line += QStringLiteral(" LATE: heard twice or stalled (expected %1 ms)").arg(*base + p);
                faults << line;
            }
            if (late > 0)
                gaps += late;
            previousBase = *base;
            base = at->recordingMs - p;
        }
        seen << line;
    }
    if (!base)
        return QStringLiteral("nothing of the file between %1 and %2 ms was heard").arg(fromMs).arg(toMs);
    if (gaps > kAllGaps) {
        bad = true;
        faults << QStringLiteral("gaps of %1 ms in all").arg(gaps);
    }
    if (unheard * 10 > pieces) {
        bad = true;
        faults << QStringLiteral("%1 of %2 pieces not heard").arg(unheard).arg(pieces);
    }
    return bad ? faults.join(QStringLiteral("; ")) + QStringLiteral(" -- every piece: ") +
                     seen.join(QStringLiteral("; "))
               : QString();
}

// ---- a play ----------------------------------------------------------------------------------------------------

Heard listenBack(ListeningSink &sink, const QString &file, qint64 pressMs, qint64 fromMs, qint64 toMs, qint64 withinMs)
{
    Heard heard;
    const std::vector<qint16> reference = decodeForListening(file);
    if (reference.empty()) {
        heard.failure = QStringLiteral("cannot decode ") + file;
        return heard;
    }
    const std::vector<qint16> recording = sink.samples();
    const SoundMatch match(reference, recording);
    const qint64 pressAt = pressMs - sink.startMs(pressMs);
    heard.sinkAheadMs = sink.aheadAtMs(pressMs);
    qint64 start = -1;
    heard.failure = match.heardWhole(fromMs, toMs < 0 ? match.fileMs() : toMs, pressAt - 100,
                                     pressAt + withinMs + heard.sinkAheadMs, &start);
    if (start >= 0)
        heard.latencyMs = start - pressAt;
    // nothing sounds before it is played: a place before the press is the clock's fault, never a quick answer. The
    // places are found to 10-ms windows, and the decoders here and in the player may start a file a few tens of ms
    // apart, and a pause takes a moment to hold the sound: a prompt sound may be placed that little before the press.
    constexpr qint64 kPlacementSlackMs = 50;
    if (heard.failure.isEmpty() && heard.latencyMs < -kPlacementSlackMs)
        heard.failure =
            QStringLiteral("heard %1 ms before the press: the recording's clock is wrong").arg(-heard.latencyMs);
    if (!heard.failure.isEmpty())
        heard.failure = QStringLiteral("(sink with %1) ").arg(sinkStateName(sink.state())) + heard.failure;
    return heard;
}

QString Heard::latencyText() const
{
    return QStringLiteral("heard %1 ms after the press (the sink had rendered %2 ms ahead then)")
        .arg(latencyMs)
        .arg(sinkAheadMs);
}

PositionWatch::PositionWatch(QX_AudioEngine *player)
{
    QObject::connect(player, &QX_AudioEngine::positionChanged, &m_context, [this](qint64 p) {
        m_shown.push_back(Shown{ListeningSink::msNow(), p});
    });
    QObject::connect(player, &QX_AudioEngine::playbackCompleted, &m_context, [this] { ++m_completions; });
}

PositionWatch::~PositionWatch() = default;

qint64 PositionWatch::longestStill(qint64 fromMs, qint64 toMs) const
{
    qint64 last = fromMs, longest = 0;
    for (const Shown &s : m_shown) {
        if (s.atMs <= fromMs)
            continue;
        if (s.atMs > toMs)
            break;
        longest = qMax(longest, s.atMs - last);
        last = s.atMs;
    }
    return qMax(longest, toMs - last);
}

qint64 PositionWatch::firstPast(qint64 positionMs, qint64 fromMs) const
{
    for (const Shown &s : m_shown)
        if (s.atMs >= fromMs && s.position > positionMs)
            return s.atMs;
    return -1;
}

QString PositionWatch::describe() const
{
    // the first and the last ones: a failure line must stay readable
    QStringList parts;
    for (size_t i = 0; i < m_shown.size(); ++i) {
        if (i == 10 && m_shown.size() > 40) {
            parts << QStringLiteral("...");
            i = m_shown.size() - 30;
        }
        parts << QStringLiteral("%1@%2").arg(m_shown[i].position).arg(m_shown[i].atMs);
    }
    return QStringLiteral("%1 positions shown (position@clock), %2 completions: ")
               .arg(m_shown.size())
               .arg(m_completions) +
           parts.join(QLatin1Char(' '));
}

QPoint seekBarPoint(QSlider *slider, double value)
{
    QStyleOptionSlider opt;
    opt.initFrom(slider);
    opt.orientation = slider->orientation();
    opt.minimum = slider->minimum();
    opt.maximum = slider->maximum();
    opt.sliderPosition = slider->value();
    opt.sliderValue = slider->value();
    const QRect groove = slider->style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderGroove, slider);
    const QRect handle = slider->style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, slider);
    const int span = groove.width() - handle.width();
    return QPoint(groove.x() + handle.width() / 2 + qRound(value * span), slider->height() / 2);
}
