/*
 * Turns a transcript's sentences into one recording and a paragraph list timed from the samples
 * actually laid down. A request is hashed into a cache key, and under that key's lock file an
 * earlier result is looked for before any sentence is spoken. On a miss each sentence becomes a
 * Pcm, the pieces are joined with silence while their times are noted, and the whole is encoded.
 * Speaking and encoding run as outside programs that exchange files in a temporary folder, and an
 * empty result from either one selects the fallback.
 */
#include "spoken_audio.h"
#include "tone.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>

#ifndef LUMORA_STANDIN_CACHE_DIR
#define LUMORA_STANDIN_CACHE_DIR ""
#endif

namespace {
// bump when the way recordings are made changes, so old cache entries are not used
constexpr int kFormatVersion = 1;
constexpr int kToneRate = 16000;
// Laid down both before the first sentence and after the last one, so the very first begin_time is
// 300.
constexpr int kLeadMs = 300;
constexpr int kSentencePauseMs = 250;
constexpr int kParagraphPauseMs = 700;

// Samples can only be timed or joined when their rate is known, so the two travel together. Empty
// samples are how the functions below report failure.
struct Pcm
{
    QByteArray samples; // 16-bit mono little-endian
    int rate = kToneRate;
};

// Blocks until the program ends or the time is up; only a normal exit with code 0 counts as
// success. A program that cannot be started fails without a warning here.
bool run(const QString &program, const QStringList &args, int timeoutMs = 60000)
{
    QProcess p;
    p.start(program, args);
    const bool ok = p.waitForFinished(timeoutMs) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (!ok && p.error() != QProcess::FailedToStart)
        qWarning().noquote() << "stand-in:" << program << "failed:" << QString::fromLocal8Bit(p.readAllStandardError());
    return ok;
}

// The samples of a 16-bit mono PCM WAV file; empty when it is not one.
Pcm readWav(const QByteArray &wav)
{
    Pcm pcm;
    if (wav.size() < 12 || !wav.startsWith("RIFF") || wav.mid(8, 4) != "WAVE")
        return pcm;
    qsizetype pos = 12;
    int channels = 0, bits = 0;
    // A chunk is a 4-byte id, a 4-byte length and the body, so at least 8 bytes must be left to
    // read another header.
    while (pos + 8 <= wav.size()) {
        const QByteArray id = wav.mid(pos, 4);
        const quint32 size = qFromLittleEndian<quint32>(wav.constData() + pos + 4);
        const qsizetype body = pos + 8;
        // Offsets within the format chunk: channels at 2, sample rate at 4, bits per sample at 14.
        if (id == "fmt " && body + 16 <= wav.size()) {
            channels = qFromLittleEndian<quint16>(wav.constData() + body + 2);
            pcm.rate = int(qFromLittleEndian<quint32>(wav.constData() + body + 4));
            bits = qFromLittleEndian<quint16>(wav.constData() + body + 14);
        } else if (id == "data") {
            // espeak-ng writes to a pipe-friendly header whose data size may be 0 or too large: take what is there
            pcm.samples = wav.mid(body, qMin<qsizetype>(size ? size : wav.size(), wav.size() - body));
            // The walk stops at the samples, so the format chunk has to come before them;
            // otherwise channels is still 0 and the check below returns an empty Pcm.
            break;
        }
        // Chunk bodies are padded to an even length: a size of 5 moves the position by 6.
        pos = body + size + (size & 1);
    }
    if (channels != 1 || bits != 16 || pcm.rate <= 0)
        return Pcm{};
    // Drops a trailing half sample, so 1001 bytes become 1000 and later pieces stay aligned.
    pcm.samples.truncate(pcm.samples.size() & ~qsizetype(1));
    return pcm;
}

Pcm silence(int ms, int rate)
{
    // Divides before doubling to get whole samples: 250 ms at 22050 Hz is 5512 samples, or 11024
    // bytes.
    return Pcm{QByteArray(qsizetype(rate) * ms / 1000 * 2, '\0'), rate};
}

qint64 msOf(qsizetype bytes, int rate)
{
    // Rounds down. Callers pass the length of everything laid so far, so rounding errors do not
    // add up from sentence to sentence.
    return qint64(bytes / 2) * 1000 / rate;
}

// One sentence spoken by espeak-ng; empty when it cannot speak.
Pcm speak(const QString &text, const QString &voice, const QString &dir)
{
    const QString file = dir + QStringLiteral("/sentence.wav");
    // Every sentence uses the same file name; without the removal a run that wrote nothing could
    // leave the previous sentence to be read again.
    QFile::remove(file);
    // The "--" ends the options, so a sentence that starts with a dash is still taken as text.
    if (!run(QStringLiteral("espeak-ng"), {QStringLiteral("-v"), voice, QStringLiteral("-s"), QStringLiteral("165"),
                                           QStringLiteral("-w"), file, QStringLiteral("--"), text}))
        return Pcm{};
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return Pcm{};
    return readWav(f.readAll());
}

// A tone as long as the sentence would take to say (about 6 characters a second for Chinese, 15 for others).
Pcm tone(const QString &text, const QString &voice)
{
    const double perChar = voice.startsWith(QLatin1String("cmn")) ? 0.17 : 0.065;
    // Twenty characters with a "cmn" voice give 3.4 seconds; three would give 0.51 and are raised
    // to 0.6.
    const double seconds = qMax(0.6, perChar * double(text.size()));
    return Pcm{tonePcm(kToneRate, seconds, 440.0, 0.25), kToneRate};
}

QByteArray encodeMp3(const Pcm &pcm, const QString &dir)
{
    const QString raw = dir + QStringLiteral("/all.raw"), mp3 = dir + QStringLiteral("/all.mp3");
    {
        // The enclosing scope closes the file, so all samples are written out before lame opens it
        // by name.
        QFile f(raw);
        if (!f.open(QIODevice::WriteOnly) || f.write(pcm.samples) != pcm.samples.size())
            return {};
    }
    // lame takes the input rate in kHz: 22050 becomes "22.050".
    const QString rate = QString::number(pcm.rate / 1000.0, 'f', 3);
    if (!run(QStringLiteral("lame"),
             {QStringLiteral("--quiet"), QStringLiteral("-r"), QStringLiteral("-s"), rate, QStringLiteral("--bitwidth"),
              QStringLiteral("16"), QStringLiteral("--signed"), QStringLiteral("--little-endian"), QStringLiteral("-m"),
              QStringLiteral("m"), QStringLiteral("--resample"), QStringLiteral("16"), QStringLiteral("--cbr"),
              QStringLiteral("-b"), QStringLiteral("32"), QStringLiteral("-t"), raw, mp3}))
        return {};
    QFile f(mp3);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

SpokenRecording make(const QList<QStringList> &paragraphs, const QString &voice, const QList<int> &speakers)
{
    SpokenRecording out;
    QTemporaryDir work;
    // speak every sentence first: all of one recording must be spoken, or all of it toned
    QList<QList<Pcm>> spoken;
    // Without a temporary folder there is nowhere to write speech, so the tones are used from the
    // start.
    bool allSpoken = work.isValid();
    int rate = 0;
    for (const QStringList &sentences : paragraphs) {
        QList<Pcm> row;
        for (const QString &s : sentences) {
            const Pcm pcm = allSpoken ? speak(s, voice, work.path()) : Pcm{};
            // One failure also stops espeak-ng from being started for the remaining sentences. A
            // change of rate counts as failure because the samples are joined without resampling.
            if (pcm.samples.isEmpty() || (rate && pcm.rate != rate))
                allSpoken = false;
            rate = pcm.rate;
            row << pcm;
        }
        spoken << row;
    }
    if (!allSpoken) {
        qWarning("stand-in: espeak-ng did not speak; recordings are tones");
        rate = kToneRate;
        for (int p = 0; p < paragraphs.size(); ++p)
            for (int s = 0; s < paragraphs[p].size(); ++s)
                spoken[p][s] = tone(paragraphs[p][s], voice);
    }
    // With no sentences at all nothing has set a rate, and silence and msOf need a positive one.
    if (rate <= 0)
        rate = kToneRate;

    Pcm all = silence(kLeadMs, rate);
    Json list = Json::array();
    qint64 shift = 0; // the absolute end of the last sentence of the previous paragraph
    for (int p = 0; p < paragraphs.size(); ++p) {
        if (p > 0)
            all.samples += silence(kParagraphPauseMs, rate).samples;
        Json sentences = Json::array();
        QString text;
        // A paragraph without sentences keeps this value, so its duration is 0 and shift does not
        // move.
        qint64 lastEnd = shift;
        for (int s = 0; s < paragraphs[p].size(); ++s) {
            if (s > 0)
                all.samples += silence(kSentencePauseMs, rate).samples;
            // If the first sentence lasts 2000 ms it runs from 300 to 2300 and the next begins at
            // 2550. Were it the last of its paragraph, shift would become 2300 and the next
            // paragraph would open with a begin_time of about 700.
            const qint64 begin = msOf(all.samples.size(), rate);
            all.samples += spoken[p][s].samples;
            const qint64 end = msOf(all.samples.size(), rate);
            Json sj = Json::object();
            sj["text"] = paragraphs[p][s].toStdString();
            sj["begin_time"] = begin - shift;
            sj["end_time"] = end - shift;
            // A paragraph beyond the end of the speakers list gets no "spk" member.
            if (p < speakers.size())
                sj["spk"] = speakers[p];
            sentences.push_back(sj);
            text += paragraphs[p][s];
            lastEnd = end;
        }
        Json pj = Json::object();
        pj["text"] = text.toStdString();
        pj["sentences"] = sentences;
        pj["content_duration_in_milliseconds"] = lastEnd - shift;
        list.push_back(pj);
        shift = lastEnd;
    }
    all.samples += silence(kLeadMs, rate).samples;
    all.rate = rate;

    out.paragraphs = list;
    out.spoken = allSpoken;
    out.audio = work.isValid() ? encodeMp3(all, work.path()) : QByteArray();
    out.mime = "audio/mpeg";
    if (out.audio.isEmpty()) {
        out.audio = wavFile(all.samples, rate);
        out.mime = "audio/wav";
    }
    return out;
}
} // namespace

QString spokenAudioCacheDir()
{
    // The environment variable wins over the folder compiled in, and the user's cache location is
    // the last resort.
    QString dir = qEnvironmentVariable("LUMORA_STANDIN_CACHE");
    if (dir.isEmpty())
        dir = QStringLiteral(LUMORA_STANDIN_CACHE_DIR);
    if (dir.isEmpty())
        dir = QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/standin");
    return dir;
}

SpokenRecording spokenRecording(const QList<QStringList> &paragraphs, const QString &voice, const QList<int> &speakers)
{
    QCryptographicHash hash(QCryptographicHash::Sha1);
    hash.addData(QByteArray::number(kFormatVersion));
    hash.addData(voice.toUtf8());
    for (int p = 0; p < paragraphs.size(); ++p) {
        // The separator bytes keep different splits apart: "ab","c" and "a","bc" get different
        // keys. A paragraph without a speaker is hashed as -1.
        hash.addData(QByteArray("\x1e") + QByteArray::number(p < speakers.size() ? speakers[p] : -1));
        for (const QString &s : paragraphs[p])
            hash.addData(QByteArray("\x1f") + s.toUtf8());
    }
    const QString dir = spokenAudioCacheDir();
    const QString base = dir + QLatin1Char('/') + QString::fromLatin1(hash.result().toHex());
    QDir().mkpath(dir);
    // one process speaks, the others (tests run side by side) wait and read its result
    QLockFile lock(base + QStringLiteral(".lock"));
    lock.setStaleLockTime(120000);
    // The wait is longer than the stale time, so a lock left behind can expire meanwhile. Without
    // the lock the request is still served, but its result is not stored.
    const bool locked = lock.tryLock(180000);

    // Both files must open, the description must parse with a paragraph list, and the audio must
    // not be empty; anything else is a miss and the recording is made again.
    auto readCached = [&]() -> std::optional<SpokenRecording> {
        QFile meta(base + QStringLiteral(".json")), audio(base + QStringLiteral(".audio"));
        if (!meta.open(QIODevice::ReadOnly) || !audio.open(QIODevice::ReadOnly))
            return std::nullopt;
        const QByteArray metaBytes = meta.readAll();
        const Json m = Json::parse(metaBytes.begin(), metaBytes.end(), nullptr, false);
        if (!m.is_object() || !m.contains("paragraphs") || !m["paragraphs"].is_array())
            return std::nullopt;
        SpokenRecording r;
        r.paragraphs = m["paragraphs"];
        r.mime = QByteArray::fromStdString(m.value("mime", "audio/mpeg"));
        r.spoken = m.value("spoken", false);
        r.audio = audio.readAll();
        return r.audio.isEmpty() ? std::nullopt : std::optional<SpokenRecording>(r);
    };
    // Looked up only after waiting for the lock, so a process that waited finds what the holder
    // has just stored.
    if (const auto cached = readCached())
        return *cached;

    SpokenRecording made = make(paragraphs, voice, speakers);
    // a tone is not kept: a later run with espeak-ng installed speaks
    if (locked && made.spoken) {
        // QSaveFile replaces the target only on commit, so a reader never meets a half-written
        // file.
        QSaveFile audio(base + QStringLiteral(".audio"));
        if (audio.open(QIODevice::WriteOnly) && audio.write(made.audio) == made.audio.size())
            audio.commit();
        Json m = Json::object();
        m["mime"] = made.mime.toStdString();
        m["spoken"] = made.spoken;
        m["paragraphs"] = made.paragraphs;
        QSaveFile meta(base + QStringLiteral(".json"));
        const QByteArray bytes = QByteArray::fromStdString(m.dump());
        if (meta.open(QIODevice::WriteOnly) && meta.write(bytes) == bytes.size())
            meta.commit();
    }
    return made;
}
