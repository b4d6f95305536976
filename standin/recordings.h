#pragma once
// The stand-in's stored recordings, for tests and the program.
#include <QByteArray>
#include <QString>

class Standin;

// Serves `body` for the stored file `file` (its full service path) instead of what the stand-in would make.
void setStoredFileContent(Standin &standin, const QString &file, const QByteArray &body);

// The bytes of a seeded stored file (its full service path, e.g. "APP/rec/1005000.mp3"); empty when it is none.
QByteArray seededRecordingAudio(const QString &file);

// Speaks the seeded recordings into the audio cache and makes the recording's other formats (audio_formats.h) there
// (the build runs it, so no test waits for espeak-ng or ffmpeg).
void prepareSpokenRecordings();
