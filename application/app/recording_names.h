#pragma once
// Recording file names on the service and what the recordings tab reads from them. A service path is
// "<owner>/<folder>/<name>"; the name is "<N>[-<suffix>].<extension>", where N counts whole seconds back from the
// recording epoch (newer recordings have smaller numbers). No widget includes: tested and reused without a window.
#include <QDateTime>
#include <QString>
#include <optional>

namespace recording {

// 2025-01-01 00:00 in UTC+8, in seconds since 1970-01-01 00:00 UTC.
constexpr qint64 kEpochSeconds = 1735660800;

// What a service file is to the tree.
enum class FileKind {
    Recording,  // mp3, m3u8, json: a leaf of its own
    Transcript, // txt: the transcript of the recording with the same stem
    Title,      // title: the user's title of the recording with the same stem
    Other,      // anything else: only its day folder is made
};

FileKind fileKind(const QString &extension);

// Owners whose files never reach the tree.
bool isSkippedOwner(const QString &owner);

struct RecordingName
{
    QString path;                 // the service path as given
    QString owner;                // part 0: a device id, or "APP" for files the app made
    QString folder;               // part 1
    QString name;                 // part 2
    std::optional<qint64> number; // N; unset when the piece before the suffix or extension is no integer
    QString extension;
    FileKind kind = FileKind::Other;
    QDateTime start; // local time; the epoch instant when the number is unset or out of range

    // "yyyyMMddHHmmss" of the start
    QString stamp() const;
    // "yyyy-MM-dd": the day folder's title
    QString day() const;
    // "HH:mm:ss"
    QString clock() const;
};

// Reads a service path; nullopt when it has fewer than three parts or its name carries no extension.
std::optional<RecordingName> parseRecordingPath(const QString &path);

// The path is a recording's own file that the recordings tab shows as a leaf (not a companion, not of a skipped
// owner).
bool isRecordingEntry(const QString &path);

// The start of a recording with number N (local time): (kEpochSeconds - N) seconds after the Unix epoch; the Unix
// epoch itself for no number or a number that leaves the range of dates.
QDateTime startOfNumber(std::optional<qint64> number);

// The length in whole seconds that a recording of `size` bytes is shown with (about 4000 bytes a second).
qint64 durationSeconds(qint64 size);
// "hh:mm:ss", each part at least two digits.
QString durationText(qint64 seconds);
// A leaf's title: "HH:mm:ss | hh:mm:ss", its start time and its duration.
QString leafTitle(const RecordingName &name, qint64 size);

// The path before its first "." (a recording and its companions share it).
QString pathStem(const QString &path);

} // namespace recording
