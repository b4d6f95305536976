#pragma once
// The stand-in's stored recordings, for tests and the program.
#include <QByteArray>
#include <QString>

class Standin;

// Serves `body` for the stored file `file` (its full service path) instead of what the stand-in would make.
void setStoredFileContent(Standin &standin, const QString &file, const QByteArray &body);

// Speaks the seeded recordings into the audio cache (the build runs it, so no test waits for espeak-ng).
void prepareSpokenRecordings();
