#pragma once
// The stand-in's spoken recording in every audio format the players read, for tests that play each one (the bot
// panel's audio element, the audio cache). Each is made from the seeded English recording (APP/rec/1005000.mp3)
// with the ffmpeg tool when first asked for, and kept in the spoken recordings' cache folder, so only the first run
// on a machine converts. Served at "/audioformats/<file>" (no token, as a storage host serves files); without
// ffmpeg those routes answer 404 with a line that says so.
#include <QString>
#include <QStringList>

class Standin;

// The formats: "mp3", "m4a" (AAC in MP4, its index first), "m4a-index-last" (its index at the end), "aac" (ADTS),
// "ogg" (Vorbis), "opus" (Opus in Ogg), "webm" (Opus in WebM), "flac", "wav-u8" (8-bit PCM), "wav-s24" (24-bit PCM), "hls-ts" (an HLS
// playlist of MPEG-TS segments of AAC).
QStringList standinAudioFormats();

// The address of the recording in `format` on `standin` ("" for an unknown format).
QString standinAudioFormatUrl(const Standin &standin, const QString &format);

// The recording's bytes in `format` (for a playlist its text); empty when it cannot be made (no ffmpeg).
QByteArray standinAudioFormatBytes(const QString &format);

// Makes every format now (the build runs it, so no test waits for ffmpeg).
void prepareAudioFormats();
