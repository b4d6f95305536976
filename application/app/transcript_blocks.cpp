/*
 * Turns timed sentences into speaker blocks and finds the sentence that is playing at a given
 * time. buildBlocks() walks the flat list from absoluteSentences() one paragraph at a time and
 * closes a run at a speaker change or at the paragraph's end. SentenceIndex copies the times of
 * such blocks, so it has to be built again when they change; find() then picks the block first and
 * the sentence inside it second. The remaining functions keep no state and work out a scroll
 * target, a colour or a clock text.
 */
#include "app/transcript_blocks.h"
#include "client/qx_json.h"

#include <QStringList>
#include <algorithm>
#include <cmath>

namespace transcript {

QString TranscriptBlock::text() const
{
    QString out(kBlockIndent, QLatin1Char(' '));
    for (const BlockSentence &s : sentences)
        out += s.text;
    return out;
}

Blocks buildBlocks(const Json &paragraphs)
{
    Blocks out;
    const QList<TimedSentence> all = absoluteSentences(paragraphs);
    int speaker = -1;
    qint64 shift = 0;
    TranscriptBlock pending;
    int pendingChars = kBlockIndent; // where the next sentence of the pending run starts in its text
    // Reads `speaker` as it stands, so it must run before `speaker` changes. `begin` is the
    // paragraph's start, so the runs cut from one paragraph share it and differ in their ends.
    auto close = [&](qint64 begin) {
        if (pending.sentences.isEmpty())
            return;
        pending.spk = speaker;
        pending.begin_time = begin;
        pending.end_time = pending.sentences.last().end_time;
        out.blocks << pending;
        pending = TranscriptBlock();
        pendingChars = kBlockIndent;
    };
    auto add = [&](const TimedSentence &t) {
        BlockSentence s;
        s.text = t.text;
        s.begin_time = t.begin;
        s.end_time = t.end;
        s.charStart = pendingChars;
        // Counted in UTF-16 units to match TranscriptBlock::text(): sentences of 12 and 7 units
        // start at 5 and 17, and the next one at 24.
        pendingChars += int(t.text.size());
        pending.sentences << s;
        out.fullText += t.text;
    };
    for (qsizetype i = 0; i < all.size();) {
        // one paragraph: the sentences i .. j-1
        const int paragraph = all[i].paragraph;
        qsizetype j = i;
        while (j < all.size() && all[j].paragraph == paragraph)
            ++j;
        // The paragraph's first sentence alone decides whether the paragraph is cut by speaker.
        const bool marked = all[i].speaker.has_value();
        if (marked) {
            for (qsizetype k = i; k < j; ++k) {
                const TimedSentence &t = all[k];
                if (t.speaker && *t.speaker != speaker) {
                    // Closes the old run under the old speaker. At a paragraph's first sentence
                    // nothing is pending, so this does nothing.
                    close(shift);
                    out.fullText += QLatin1Char('\n');
                    speaker = *t.speaker;
                }
                add(t);
            }
            close(shift);
        } else {
            // An unmarked paragraph borrows speaker 0 and then restores the old value, so the next
            // marked paragraph is still compared with the last marked speaker when a line break is
            // due.
            const int kept = speaker;
            speaker = 0;
            for (qsizetype k = i; k < j; ++k)
                add(all[k]);
            close(shift);
            speaker = kept;
        }
        // The same shift absoluteSentences() applied to the next paragraph with sentences: the end
        // of this one's last sentence, even if an earlier sentence ends later.
        shift = all[j - 1].end;
        i = j;
    }
    return out;
}

Blocks buildBlocks(const QString &json)
{
    if (json.isEmpty())
        return {};
    const Json decoded = parseJsonText(json);
    if (decoded.is_discarded() || !decoded.is_array() || decoded.empty())
        return {};
    return buildBlocks(decoded);
}

// ---- position look-up ------------------------------------------------------------------------------------------

void SentenceIndex::Span::build(std::vector<qint64> b, std::vector<qint64> e)
{
    begins = std::move(b);
    ends = std::move(e);
    sorted = std::is_sorted(begins.begin(), begins.end());
    const size_t n = ends.size();
    prefixMaxEnd.resize(n);
    for (size_t i = 0; i < n; ++i)
        prefixMaxEnd[i] = i == 0 ? ends[0] : std::max(prefixMaxEnd[i - 1], ends[i]);
    // a max tree over ends: node 1 covers [0, n), children 2k and 2k+1 halve the range
    tree.assign(n == 0 ? 0 : 4 * n, 0);
    // An empty range must stop here: Builder ends only at ranges of one element and would recurse
    // without end.
    if (n == 0)
        return;
    struct Builder
    {
        Span &s;
        void operator()(int node, int lo, int hi)
        {
            if (hi - lo == 1) {
                s.tree[node] = s.ends[lo];
                return;
            }
            const int mid = (lo + hi) / 2;
            (*this)(2 * node, lo, mid);
            (*this)(2 * node + 1, mid, hi);
            s.tree[node] = std::max(s.tree[2 * node], s.tree[2 * node + 1]);
        }
    };
    Builder{*this}(1, 0, int(n));
}

// With begins 0, 0, 9000 and ends 4000, 9000, 12000, p = 5000 gives k = 2 and i = 1, so the second
// entry matches. At p = 9000 the second still wins over the third.
int SentenceIndex::Span::first(qint64 p) const
{
    const int n = int(begins.size());
    if (!sorted) {
        for (int i = 0; i < n; ++i)
            if (begins[i] <= p && p <= ends[i])
                return i;
        return -1;
    }
    // candidates begin at or before p: the indices below k
    const int k = int(std::upper_bound(begins.begin(), begins.end(), p) - begins.begin());
    // the first index whose end reaches p is where the running maximum of the ends first reaches it
    const int i = int(std::lower_bound(prefixMaxEnd.begin(), prefixMaxEnd.end(), p) - prefixMaxEnd.begin());
    return i < k ? i : -1;
}

int SentenceIndex::Span::lastAtLeast(int node, int lo, int hi, int limit, qint64 p) const
{
    // A node's maximum may come from an index at or past `limit`, so passing this test does not
    // promise a match below; the right half can still give -1, and the left half is then tried.
    if (lo >= limit || tree[node] < p)
        return -1;
    if (hi - lo == 1)
        return lo;
    const int mid = (lo + hi) / 2;
    const int right = lastAtLeast(2 * node + 1, mid, hi, limit, p);
    return right >= 0 ? right : lastAtLeast(2 * node, lo, mid, limit, p);
}

int SentenceIndex::Span::last(qint64 p) const
{
    const int n = int(begins.size());
    if (!sorted) {
        for (int i = n - 1; i >= 0; --i)
            if (begins[i] <= p && p <= ends[i])
                return i;
        return -1;
    }
    const int k = int(std::upper_bound(begins.begin(), begins.end(), p) - begins.begin());
    // Also covers an empty span, whose tree has no node 1 to read.
    if (k == 0)
        return -1;
    return lastAtLeast(1, 0, n, k, p);
}

SentenceIndex::SentenceIndex(const QList<TranscriptBlock> &blocks)
{
    std::vector<qint64> b, e;
    for (const TranscriptBlock &block : blocks) {
        b.push_back(block.begin_time);
        e.push_back(block.end_time);
        std::vector<qint64> sb, se;
        for (const BlockSentence &s : block.sentences) {
            sb.push_back(s.begin_time);
            se.push_back(s.end_time);
        }
        // Added even for a block without sentences, so that m_sentences keeps the same indices as
        // the blocks.
        m_sentences.emplace_back();
        m_sentences.back().build(std::move(sb), std::move(se));
    }
    m_blocks.build(std::move(b), std::move(e));
}

std::optional<SentenceRef> SentenceIndex::find(const QList<TranscriptBlock> &blocks, qint64 position) const
{
    if (blocks.size() != qsizetype(m_sentences.size()))
        return std::nullopt;
    const int block = m_blocks.first(position);
    if (block < 0)
        return std::nullopt;
    // Where two sentences touch, the later one wins, whereas touching blocks go to the earlier. If
    // the position falls in a gap between the block's sentences, no later block is tried.
    const int sentence = m_sentences[size_t(block)].last(position);
    if (sentence < 0)
        return std::nullopt;
    return SentenceRef{block, sentence};
}

// ---- scrolling, colours, clock texts ---------------------------------------------------------------------------

std::optional<double> followScrollTarget(double sentenceOffset, double scrollOffset, double lastScrollOffset,
                                         double paneHeight)
{
    // The strict comparison stops repeated jumps: a sentence at 500 gives 436, and with 436 as the
    // last offset the distance is exactly 64, so it stays put. One at 520 is 84 away and gives
    // 456.
    if (std::abs(sentenceOffset - scrollOffset) > paneHeight ||
        std::abs(sentenceOffset - lastScrollOffset) > kFollowMargin)
        return sentenceOffset - kFollowMargin;
    return std::nullopt;
}

QColor speakerColor(int spk)
{
    static const char *const colours[] = {"#4CAF50", "#40C4FF", "#FFC107", "#2196F3", "#FFD740",
                                          "#03A9F4", "#448AFF", "#FFD740", "#4CAF50", "#9E9E9E"};
    // The bounds match the ten entries of the table. Some colours occur twice, so a colour does
    // not identify a speaker.
    if (spk < 0 || spk > 9)
        return QColor(QLatin1String("#4CAF50"));
    return QColor(QLatin1String(colours[spk]));
}

QString addDurationToTimeString(const QString &start, qint64 ms)
{
    const QStringList parts = start.split(QLatin1Char(':'));
    auto part = [&](int i) -> qint64 {
        if (i >= parts.size())
            return 0;
        bool ok = false;
        const qint64 v = parts[i].trimmed().toLongLong(&ok);
        return ok ? v : 0;
    };
    constexpr qint64 day = 24 * 3600;
    // each part reduced first, so that no absurd value overflows
    qint64 seconds = (part(0) % 24) * 3600 + (part(1) % (24 * 60)) * 60 + part(2) % day + (ms / 1000) % day;
    // "23:59:30" plus 45000 ms gives 86415 s, which wraps to 00:00:15. The remainder keeps a
    // negative sign, so "00:00:10" minus 20000 ms gives -10 and needs a day added to become
    // 23:59:50.
    seconds %= day;
    if (seconds < 0)
        seconds += day;
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
        .arg((seconds / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

} // namespace transcript
