/*
 * Turns service paths and file sizes into the values and texts that a list of recordings shows.
 * Parsing splits the path, sorts the file by its extension and converts its number into a start
 * time; the day and clock texts are then cut from one formatted stamp. The functions share no
 * mutable state, and a number that can't be used leads to the Unix epoch instead of a failure.
 */
#include "app/recording_names.h"

#include <QStringList>
#include <limits>

namespace recording {

FileKind fileKind(const QString &extension)
{
    // The comparison is case-sensitive: "MP3" ends up as Other.
    if (extension == QLatin1String("mp3") || extension == QLatin1String("m3u8") || extension == QLatin1String("json"))
        return FileKind::Recording;
    if (extension == QLatin1String("txt"))
        return FileKind::Transcript;
    if (extension == QLatin1String("title"))
        return FileKind::Title;
    return FileKind::Other;
}

bool isSkippedOwner(const QString &owner)
{
    return owner == QLatin1String("audiofiles") || owner == QLatin1String("summary");
}

QString RecordingName::stamp() const
{
    return start.toString(QStringLiteral("yyyyMMddHHmmss"));
}

QString RecordingName::day() const
{
    // Cuts by fixed position: "20250101093005" gives "2025-01-01" here and "09:30:05" in clock().
    const QString s = stamp();
    return s.mid(0, 4) + QLatin1Char('-') + s.mid(4, 2) + QLatin1Char('-') + s.mid(6, 2);
}

QString RecordingName::clock() const
{
    const QString s = stamp();
    return s.mid(8, 2) + QLatin1Char(':') + s.mid(10, 2) + QLatin1Char(':') + s.mid(12, 2);
}

QDateTime startOfNumber(std::optional<qint64> number)
{
    // keep the arithmetic inside the range of dates QDateTime shows (about ±292 million years in ms)
    constexpr qint64 kLimitSeconds = std::numeric_limits<qint64>::max() / 1000 / 4;
    // Tested before the subtraction: the limit keeps the difference times 1000 within about a
    // quarter of the qint64 range, so neither step below can overflow.
    if (!number || *number > kEpochSeconds + kLimitSeconds || *number < kEpochSeconds - kLimitSeconds)
        return QDateTime::fromMSecsSinceEpoch(0);
    // N = 0 gives the recording epoch itself, N = 3600 one hour before it.
    const QDateTime start = QDateTime::fromMSecsSinceEpoch((kEpochSeconds - *number) * 1000);
    return start.isValid() ? start : QDateTime::fromMSecsSinceEpoch(0);
}

std::optional<RecordingName> parseRecordingPath(const QString &path)
{
    const QStringList parts = path.split(QLatin1Char('/'));
    // Parts beyond the third are accepted but ignored.
    if (parts.size() < 3)
        return std::nullopt;
    RecordingName r;
    r.path = path;
    r.owner = parts[0];
    r.folder = parts[1];
    r.name = parts[2];
    // "<N>.<ext>" is read as "<N>-0.<ext>", so the extension is always the second part of the second piece
    QStringList pieces;
    if (!r.name.contains(QLatin1Char('-'))) {
        pieces = r.name.split(QLatin1Char('.'));
        // "5.mp3" becomes "5" and "0.mp3", just as "5-0.mp3" would. "5.a.mp3" has three pieces,
        // stays as it is and is rejected below, because "a" holds no extension.
        if (pieces.size() == 2)
            pieces[1] = QStringLiteral("0.") + pieces[1];
    } else {
        pieces = r.name.split(QLatin1Char('-'));
    }
    if (pieces.size() < 2)
        return std::nullopt;
    const QStringList tail = pieces[1].split(QLatin1Char('.'));
    if (tail.size() < 2)
        return std::nullopt;
    r.extension = tail[1];
    r.kind = fileKind(r.extension);
    bool ok = false;
    const qint64 n = pieces[0].toLongLong(&ok, 10);
    // A piece that is no integer doesn't reject the path; the number just stays unset.
    if (ok)
        r.number = n;
    r.start = startOfNumber(r.number);
    return r;
}

bool isRecordingEntry(const QString &path)
{
    if (isSkippedOwner(path.section(QLatin1Char('/'), 0, 0)))
        return false;
    const std::optional<RecordingName> name = parseRecordingPath(path);
    return name && name->kind == FileKind::Recording;
}

qint64 durationSeconds(qint64 size)
{
    if (size <= 0)
        return 0;
    // Partial blocks are dropped and the result is cut to whole seconds: 10,000,000 bytes are 2441
    // blocks, and 2441 / 0.9765 = 2499.7 gives 2499. Below 4096 bytes the length is 0.
    const qint64 blocks = size / 4096;
    return qint64(double(blocks) / 0.9765);
}

QString durationText(qint64 seconds)
{
    const auto two = [](qint64 v) { return QString::number(v).rightJustified(2, QLatin1Char('0')); };
    // Hours don't wrap into days: 3725 gives "01:02:05" and 360000 gives "100:00:00".
    return two(seconds / 3600) + QLatin1Char(':') + two((seconds % 3600) / 60) + QLatin1Char(':') + two(seconds % 60);
}

QString leafTitle(const RecordingName &name, qint64 size)
{
    return name.clock() + QStringLiteral(" | ") + durationText(durationSeconds(size));
}

QString pathStem(const QString &path)
{
    // The search covers the whole path, so a dot in the owner or folder would end the stem there;
    // without a dot the path comes back whole.
    return path.section(QLatin1Char('.'), 0, 0);
}

} // namespace recording
