#pragma once
// A recording's transcript fetched and read: the download runs on the event loop, the reading (UTF-8, JSON, the
// paragraph split, the blocks) on a worker thread, so that a transcript of many hours never stalls the window.
#include "app/transcript_blocks.h"
#include "app/transcript_text.h"
#include "client/request_failure.h"

#include <QCoroTask>
#include <optional>

namespace transcript {

struct Fetched
{
    std::optional<Reading> reading; // nullopt when the transcript could not be fetched or read (printed)
    bool tooLarge = false;          // it was longer than kMaxTranscriptBytes
    bool preview = false;           // only its start was read (previewTranscript())
    RequestFailure failure;         // why it could not be fetched or read (Kind::None when it was)
};

// Fetches the transcript at `url` (at most kMaxTranscriptBytes) and reads it; `chinese` as for readTranscript().
// With `previewPast` > 0, a body longer than that many bytes is read for its start only (previewChars of text).
QCoro::Task<Fetched> fetchTranscript(QString url, bool chinese, qint64 previewPast = 0, qsizetype previewChars = 0);

// buildBlocks() of a paragraph list's JSON text, on a worker thread.
QCoro::Task<Blocks> buildBlocksInWorker(QString json);

} // namespace transcript
