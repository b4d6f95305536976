/*
 * Downloads a transcript and hands the parsing to a worker, so that the event loop only waits for
 * results. fetchTranscript() returns early without a body; otherwise the worker reads either the
 * start or the whole text, and the coroutine takes the reading back after the await.
 * buildBlocksInWorker() makes the same hand-over for JSON text already at hand.
 */
#include "app/transcript_fetch.h"

#include "client/list_reply.h"
#include "common/qx_other.h"

namespace transcript {

QCoro::Task<Fetched> fetchTranscript(QString url, bool chinese, qint64 previewPast, qsizetype previewChars)
{
    Fetched out;
    std::optional<FetchedText> body =
        co_await fetchTextBody(std::move(url), kMaxTranscriptBytes, &out.tooLarge, &out.failure);
    if (!body)
        co_return out;
    // Shared because std::function needs a copyable callable; each copy then refers to the same
    // bytes, and clearing them in the worker releases them for all.
    auto fetched = std::make_shared<FetchedText>(std::move(*body));
    body.reset();
    // A body of exactly previewPast bytes is still read whole.
    out.preview = previewPast > 0 && fetched->body.size() > previewPast;
    // (named, not temporaries in the co_await: GCC 12 destroys such temporaries twice)
    const bool preview = out.preview;
    const std::function<std::shared_ptr<std::optional<Reading>>()> read = [fetched, chinese, preview, previewChars]() {
        if (preview)
            return std::make_shared<std::optional<Reading>>(previewTranscript(fetched->body, chinese, previewChars));
        std::optional<QString> text = readFetchedText(*fetched);
        fetched->body = QByteArray(); // the bytes are read: let them go before the parse tree is made
        // An empty optional tells the coroutine that the text could not be read, which it turns
        // into a failure below.
        if (!text)
            return std::make_shared<std::optional<Reading>>();
        return std::make_shared<std::optional<Reading>>(readTranscript(*text, chinese));
    };
    QCoro::Task<std::shared_ptr<std::optional<Reading>>> reading = runInWorker(read);
    const std::shared_ptr<std::optional<Reading>> readingDone = co_await reading;
    out.reading = std::move(*readingDone);
    if (!out.reading)
        out.failure = RequestFailure::of(RequestFailure::Kind::NotJson); // a body that does not read as one
    co_return out;
}

QCoro::Task<Blocks> buildBlocksInWorker(QString json)
{
    // The lambda holds its own copy of the string, so the worker does not depend on the
    // coroutine's parameter.
    const std::function<std::shared_ptr<Blocks>()> build = [json]() {
        return std::make_shared<Blocks>(buildBlocks(json));
    };
    QCoro::Task<std::shared_ptr<Blocks>> building = runInWorker(build);
    const std::shared_ptr<Blocks> built = co_await building;
    co_return std::move(*built);
}

} // namespace transcript
