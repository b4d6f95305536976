#pragma once
// Transcript texts in their three forms, told apart by their first characters as received:
//   "[{"         a JSON list of paragraphs (TranscriptParagraph) with timed sentences (the recording pen),
//   "{\"srcText" a JSON object with a source text and its translation (the dictionary pen),
//   anything else plain text.
// Sentence times count from the start of their paragraph; absoluteSentences() makes them count from the start of
// the recording. splitjsontxt() cuts an overlong one-paragraph transcript into paragraphs of bounded length.
// No widget includes: tested and reused without a window.
#include <QList>
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

using Json = nlohmann::ordered_json;

namespace transcript {

// The largest transcript file read: hours of speech with every word's times take a few MB. A larger one is not
// fetched further (hostile or broken) and the page says so.
constexpr qint64 kMaxTranscriptBytes = 8 * 1024 * 1024;

// A one-paragraph transcript whose text is longer than this (UTF-16 code units) is split.
constexpr int kParagraphLimit = 1250;

enum class Form { ParagraphList, DictionaryPen, Plain };
Form formOf(const QString &text);

// What a transcript gives a recording.
struct Reading
{
    Form form = Form::Plain;
    QString text;                // the text shown for the recording (never a null string)
    std::optional<QString> json; // the paragraph list as JSON text, split when it applies; paragraph lists only
    QString devtype;             // "KVD" for paragraph lists and plain text, "SPOTTING" for dictionary-pen entries
};

// Reads a transcript as received. `chinese` picks the label of the translation ("译文:" or "Translation:").
// A text that looks like JSON but does not decode as its form says is read as plain text.
Reading readTranscript(const QString &body, bool chinese);

// The start of a paragraph list too long to keep: the first `chars` of its first paragraph's text (what a row
// shows) and its device type, read without decoding the rest. Anything else is read whole by readTranscript().
// `json` stays empty: the list itself is not kept.
Reading previewTranscript(const QByteArray &body, bool chinese, qsizetype chars);

// Cuts one paragraph into pieces that each close right after the sentence taking their joined sentence texts past
// kParagraphLimit; each piece's times count from its own start. Returns the pieces as compact JSON text, each with
// the keys content_duration_in_milliseconds, text and sentences in that order.
QString splitjsontxt(const Json &paragraph);

// Copies that share no object or list with the original (members in the same order). A value of another kind than
// asked for gives an empty map or list.
Json deepCopyMap(const Json &map);
Json deepCopyList(const Json &list);

// One sentence with times counted from the start of the recording.
struct TimedSentence
{
    QString text;
    qint64 begin = 0;
    qint64 end = 0;
    std::optional<int> speaker; // `spk`, the 0-based index of the speaker
    int paragraph = 0;          // index of its paragraph in the list
    int index = 0;              // index within its paragraph
};

// The sentences of a paragraph list with absolute times: each paragraph with sentences is shifted by the absolute
// end time of the last sentence of the previous paragraph with sentences. Rows that are not objects are passed over.
QList<TimedSentence> absoluteSentences(const Json &paragraphs);

} // namespace transcript
