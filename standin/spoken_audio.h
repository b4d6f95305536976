#pragma once
// Spoken recordings for the stand-in: each sentence of a transcript is spoken with espeak-ng, the sentences are laid
// one after another with short pauses, and the whole is encoded with LAME to MP3 (16 kHz mono, 32 kbit/s, the
// bit rate the app reckons durations with). The transcript's sentence times are measured from the spoken audio,
// so what is heard matches what is shown. Results are cached on disk (the build folder, or LUMORA_STANDIN_CACHE),
// so only the first run on a machine speaks. Without espeak-ng a tone of a length estimated from the text stands in;
// without LAME the audio is a WAV file.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>

using Json = nlohmann::ordered_json;

struct SpokenRecording
{
    QByteArray audio;    // MP3 (or WAV when LAME is missing)
    QByteArray mime;     // "audio/mpeg" or "audio/wav"
    Json paragraphs;     // TranscriptParagraph list; sentence times count from the start of their paragraph
    bool spoken = false; // false when the tone stood in
};

// paragraphs: the sentences of each paragraph; voice: an espeak-ng voice ("cmn", "en"); speakers: the `spk` of each
// paragraph (none when empty).
SpokenRecording spokenRecording(const QList<QStringList> &paragraphs, const QString &voice,
                                const QList<int> &speakers = {});

// The cache folder in use.
QString spokenAudioCacheDir();
