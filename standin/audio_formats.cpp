/*
 * Converts one seeded recording into a table of audio formats on demand and serves the results
 * over HTTP. The route and the direct call for bytes both end in servedFile, which finds the table
 * row that owns a file name, has make() produce the files if the cache folder lacks them, and
 * reads the answer from disk. The folder is named by a hash of the source and a version number,
 * and several processes may share it. New files are therefore written in a temporary folder and
 * renamed into place.
 */
#include "audio_formats.h"

#include "recordings.h"
#include "spoken_audio.h"
#include "standin.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

// bump when the way the formats are made changes, so old ones are not used
constexpr int kFormatsVersion = 1;
const QString kSource = QStringLiteral("APP/rec/1005000.mp3");
// Serves as the route's prefix, as the part cut off a request path and as the part after the host
// in an address, so both slashes are needed: "/audioformats/speech.mp3" is cut to "speech.mp3".
const QString kPrefix = QStringLiteral("/audioformats/");

// One row of the table. Both name and file must be unique, since the lookups take the first row
// that matches.
struct Format
{
    const char *name;
    const char *file; // the file served (for a playlist: the playlist)
    const char *mime;
    // A "%DIR%" in an option is replaced by the temporary work folder just before ffmpeg is
    // started.
    QStringList args; // ffmpeg's output options; "" for the source as it is
};

// The list is built on the first call and stays constant, so pointers to its rows, as formatNamed
// returns them, remain valid while the program runs.
const QList<Format> &formats()
{
    static const QList<Format> all = {
        {"mp3", "speech.mp3", "audio/mpeg", {}},
        {"m4a", "speech.m4a", "audio/mp4", {"-c:a", "aac", "-b:a", "48k", "-movflags", "+faststart"}},
        {"m4a-index-last", "speech-index-last.m4a", "audio/mp4", {"-c:a", "aac", "-b:a", "48k"}},
        {"aac", "speech.aac", "audio/aac", {"-c:a", "aac", "-b:a", "48k", "-f", "adts"}},
        {"ogg", "speech.ogg", "audio/ogg", {"-c:a", "libvorbis", "-q:a", "3"}},
        {"opus", "speech.opus", "audio/ogg", {"-c:a", "libopus", "-b:a", "32k"}},
        {"webm", "speech.webm", "audio/webm", {"-c:a", "libopus", "-b:a", "32k", "-f", "webm"}},
        {"flac", "speech.flac", "audio/flac", {"-c:a", "flac"}},
        {"wav-u8", "speech-u8.wav", "audio/wav", {"-c:a", "pcm_u8"}},
        {"wav-s24", "speech-s24.wav", "audio/wav", {"-c:a", "pcm_s24le"}},
        {"hls-ts",
         "speech-ts.m3u8",
         "application/vnd.apple.mpegurl",
         {"-c:a", "aac", "-b:a", "48k", "-f", "hls", "-hls_time", "2", "-hls_playlist_type", "vod",
          "-hls_segment_filename", "%DIR%/speech-ts-%d.ts"}},
    };
    return all;
}

const Format *formatNamed(const QString &name)
{
    for (const Format &f : formats())
        if (QLatin1String(f.name) == name)
            return &f;
    return nullptr;
}

// The folder of the made files: by the source's bytes, so a newly spoken source makes them anew.
QString formatsDir(const QByteArray &source)
{
    // The version goes into the hash with the bytes, so raising it gives a new folder even for an
    // unchanged recording. Sixteen hex digits (64 bits) of the hash are kept.
    QCryptographicHash hash(QCryptographicHash::Sha1);
    hash.addData(QByteArray::number(kFormatsVersion));
    hash.addData(source);
    return spokenAudioCacheDir() + QStringLiteral("/formats-") + QString::fromLatin1(hash.result().toHex().left(16));
}

// The search runs once per process and its answer is kept: an ffmpeg installed later is noticed
// only after a restart.
bool haveFfmpeg()
{
    static const bool found = !QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty();
    return found;
}

// Makes `format`'s files in dir (the playlist written last, so its presence means the whole is there); false when
// they cannot be made.
bool make(const Format &format, const QByteArray &source, const QString &dir)
{
    QDir().mkpath(dir);
    const QString target = dir + QLatin1Char('/') + QLatin1String(format.file);
    // The lock belongs to one target file, so different formats can be made side by side. It
    // counts as stale after two minutes, longer than the one minute ffmpeg gets below.
    QLockFile lock(target + QStringLiteral(".lock"));
    lock.setStaleLockTime(120000);
    lock.tryLock(180000);
    if (QFile::exists(target))
        return true; // another process made it meanwhile
    // Lies inside dir so that the final renames stay on one file system. The folder is deleted
    // with its remaining contents on every return.
    QTemporaryDir work(dir + QStringLiteral("/work-XXXXXX"));
    if (!work.isValid())
        return false;
    const QString input = work.filePath(QStringLiteral("source.mp3"));
    {
        // The inner block closes the file, and so writes out its buffer, before anything reads it.
        QFile f(input);
        if (!f.open(QIODevice::WriteOnly) || f.write(source) != source.size())
            return false;
    }
    const QString output = work.filePath(QLatin1String(format.file));
    // A row without options needs no ffmpeg: the mp3 can be served on a machine that lacks the
    // tool.
    if (format.args.isEmpty()) {
        if (!QFile::copy(input, output))
            return false;
    } else {
        if (!haveFfmpeg())
            return false;
        QStringList args = {QStringLiteral("-nostdin"),
                            QStringLiteral("-hide_banner"),
                            QStringLiteral("-loglevel"),
                            QStringLiteral("error"),
                            QStringLiteral("-y"),
                            QStringLiteral("-i"),
                            input,
                            QStringLiteral("-map_metadata"),
                            QStringLiteral("-1")};
        // Works on a copy of each option because the table is shared. The "%d" is left for ffmpeg,
        // which numbers the segments with it.
        for (const QString &a : format.args)
            args << QString(a).replace(QStringLiteral("%DIR%"), work.path());
        args << output;
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"), args);
        // A program that could not be started also ends up here, as waitForFinished then returns
        // false. One still running after 60 seconds is killed when the QProcess is destroyed.
        if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitStatus() != QProcess::NormalExit || ffmpeg.exitCode() != 0) {
            qWarning().noquote() << "stand-in: ffmpeg could not make" << format.name << ":"
                                 << QString::fromLocal8Bit(ffmpeg.readAllStandardError());
            return false;
        }
    }
    // the segments first, the named file last
    const QString made = QLatin1String(format.file);
    for (const QString &name : QDir(work.path()).entryList(QDir::Files)) {
        if (name == QLatin1String("source.mp3") || name == made)
            continue;
        // QFile::rename does not replace an existing file, and an attempt that stopped halfway may
        // have left segments under these names.
        QFile::remove(dir + QLatin1Char('/') + name);
        if (!QFile::rename(work.filePath(name), dir + QLatin1Char('/') + name))
            return false;
    }
    return QFile::rename(output, target);
}

QByteArray source()
{
    return seededRecordingAudio(kSource);
}

// The bytes of a served file of the formats ("" when it is none of theirs or cannot be made), and its type.
QByteArray servedFile(const QString &name, QByteArray *mime, QString *why)
{
    const Format *owner = nullptr;
    // A name belongs to a row as its file or as a segment of its playlist: "speech-ts.m3u8" has
    // the stem "speech-ts", so "speech-ts-3.ts" is matched to that row and gets the segment type.
    for (const Format &f : formats()) {
        const QString file = QLatin1String(f.file);
        const QString stem = file.section(QLatin1Char('.'), 0, 0);
        if (name == file) {
            owner = &f;
            *mime = f.mime;
        } else if (file.endsWith(QLatin1String(".m3u8")) && name.startsWith(stem + QLatin1Char('-')) &&
                   name.endsWith(QLatin1String(".ts")) && !name.contains(QLatin1Char('/'))) {
            owner = &f;
            *mime = "video/mp2t";
        }
        if (owner)
            break;
    }
    if (!owner) {
        *why = QStringLiteral("no such file");
        return {};
    }
    const QByteArray audio = source();
    const QString dir = formatsDir(audio);
    // Looks for the row's named file, not for the requested one, so asking for a segment first
    // makes the whole playlist set.
    if (!QFile::exists(dir + QLatin1Char('/') + QLatin1String(owner->file)) && !make(*owner, audio, dir)) {
        *why =
            !owner->args.isEmpty() && !haveFfmpeg()
                ? QStringLiteral("the stand-in cannot make %1: the ffmpeg tool is not installed (scripts/install-deps "
                                 "installs it)")
                      .arg(QLatin1String(owner->name))
                : QStringLiteral("the stand-in could not make %1").arg(QLatin1String(owner->name));
        return {};
    }
    QFile f(dir + QLatin1Char('/') + name);
    // A segment number beyond the last one passes the name test above and fails only here.
    if (!f.open(QIODevice::ReadOnly)) {
        *why = QStringLiteral("no such file");
        return {};
    }
    return f.readAll();
}

void registerAudioFormatRoutes(Standin &s)
{
    s.routePrefix("GET", kPrefix, [&s](const HttpRequest &req, Responder r) {
        QByteArray mime;
        QString why;
        const QByteArray body = servedFile(req.path.mid(kPrefix.size()), &mime, &why);
        if (body.isEmpty()) {
            qWarning().noquote() << "stand-in:" << req.path << why;
            r->send(404, "text/plain; charset=utf-8", why.toUtf8() + '\n');
            return;
        }
        s.sendFile(r, mime, body);
    });
}

} // namespace

STANDIN_ROUTES(registerAudioFormatRoutes);

QStringList standinAudioFormats()
{
    QStringList names;
    for (const Format &f : formats())
        names << QLatin1String(f.name);
    return names;
}

// Only builds the address; no conversion happens until it is fetched.
QString standinAudioFormatUrl(const Standin &standin, const QString &format)
{
    const Format *f = formatNamed(format);
    if (!f)
        return {};
    return QStringLiteral("%1://%2%3%4").arg(standin.scheme(), standin.host(), kPrefix, QLatin1String(f->file));
}

// Goes through servedFile and so fills the cache as a request does. The reason for a failure is
// dropped; the caller sees only the empty result.
QByteArray standinAudioFormatBytes(const QString &format)
{
    const Format *f = formatNamed(format);
    if (!f)
        return {};
    QByteArray mime;
    QString why;
    return servedFile(QLatin1String(f->file), &mime, &why);
}

// Reads the recording once for all formats and carries on after one that fails. That file is then
// still absent, so servedFile tries again when it is asked for.
void prepareAudioFormats()
{
    const QByteArray audio = source();
    const QString dir = formatsDir(audio);
    for (const Format &f : formats())
        if (!QFile::exists(dir + QLatin1Char('/') + QLatin1String(f.file)))
            make(f, audio, dir);
}
