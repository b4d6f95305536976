#pragma once
// The saved summaries of a recording and the texts a summary run sends: the list of summary records (one per flow,
// {"flow": {"flow", "title"}, "summary", "translate"}), the paragraph texts of a timed transcript with or without
// speaker labels, and the HTML document a summary is copied as. No widget includes: the summary tab of the
// recording-pen page uses it, and it is tested without a window.
#include "client/qx_json.h"

#include <QString>

namespace summaries {

// The flow identifier of a flow map ({"flow": id, "title": name}); empty for an empty map.
// What a summary or translation page says when its stream passed the client's bound and was stopped there.
QString tooLongText(bool translation);

QString flowId(const Json &flow);
QString flowTitle(const Json &flow);

// The index of the record whose flow has this identifier, or -1.
int findflow(const Json &records, const QString &flowId);

// Keeps a finished summary: the record of the same flow gets the text (its translation stays), otherwise a new
// record {flow {flow, title}, summary, translate ""} is appended. Returns the record's index.
int storeSummary(Json &records, const Json &flow, const QString &summary);

// The text of a paragraph's sentences with a speaker label before each change of speaker: "说话人" + (spk + 1) +
// "：\n", after a line break when text precedes it. A sentence without `spk` adds no label.
QString getSentenceTextWithSpk(const Json &sentences);

// The text sent for one paragraph: its sentences' texts joined, with speaker labels when asked for.
QString paragraphText(const Json &paragraph, bool withSpeaker);

// The paragraphs of a paragraph-list transcript; an empty list when the text is not a JSON list.
Json paragraphsOf(const QString &transcriptJson);

// A complete HTML document around an HTML body: doctype, a head with only the UTF-8 charset, and the body.
QString htmlDocument(const QString &bodyHtml);

// The heading of a record's summary page and the line under it. A record titled by its clock time and duration
// ("HH:mm:ss 时长14秒") reads "<day>  HH:mm:ss <recording word>" over the duration; a record whose title is its
// scanned text reads "<day>  <the text's first words>" with no line under it.
struct RecordHeading
{
    QString heading;
    QString timeLine;
};
RecordHeading recordHeading(const QString &day, const QString &title, const QString &recordingWord);

// The first words of a text, at most maxChars characters (UTF-16 units), whitespace folded: a cut inside a word of
// a spaced script goes back to the last space (when that keeps at least half), never between the two units of one
// character, and is marked with "…".
QString firstWords(const QString &text, int maxChars);

} // namespace summaries
