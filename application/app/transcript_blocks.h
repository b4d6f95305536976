#pragma once
// The recording-pen page's transcript arithmetic, free of widgets: the paragraph list cut into runs of one speaker
// (TranscriptBlock) with absolute times, the position -> sentence look-up that follows playback, the scroll rule
// that keeps the played sentence in view, speaker colours and wall-clock texts.
#include "app/transcript_text.h"

#include <QColor>
#include <QList>
#include <QString>
#include <optional>
#include <vector>

namespace transcript {

// One sentence of a block, its times counted from the start of the recording.
struct BlockSentence
{
    QString text;
    qint64 begin_time = 0;
    qint64 end_time = 0;
    int charStart = 0; // where its text starts in the block's text (after the leading blanks)
};

// A run of consecutive sentences of one speaker inside one paragraph.
struct TranscriptBlock
{
    int spk = 0;
    QList<BlockSentence> sentences;
    qint64 begin_time = 0; // the absolute start of the paragraph that holds the run
    qint64 end_time = 0;   // the absolute end of the run's last sentence

    // What the pane shows: five blanks, then the sentence texts one after the other.
    QString text() const;
};

// The first sentence of a block is preceded by this many blanks.
constexpr int kBlockIndent = 5;

struct Blocks
{
    QList<TranscriptBlock> blocks;
    QString fullText; // the sentence texts, a line break before each new speaker of marked paragraphs
};

// Builds the blocks of a paragraph list (as decoded from the node's transcript JSON). Paragraphs without sentences
// are passed over; a paragraph whose first sentence carries `spk` is cut at every change of speaker (a later
// sentence without `spk` stays with the speaker before it); any other paragraph is one block of speaker 0. Rows of
// the wrong kind are passed over, times of the wrong kind read as 0.
Blocks buildBlocks(const Json &paragraphs);
// The same from JSON text; no blocks when the text does not decode to a list.
Blocks buildBlocks(const QString &json);

// A highlighted sentence: its block and its index within the block.
struct SentenceRef
{
    int block = -1;
    int sentence = -1;
    bool operator==(const SentenceRef &o) const { return block == o.block && sentence == o.sentence; }
    bool operator!=(const SentenceRef &o) const { return !(*this == o); }
};

// Finds the sentence played at a position: the first block with begin_time <= p <= end_time, and in it the last
// sentence with begin_time <= p <= end_time. Binary searches over begin times (times in order, as the service gives
// them); blocks or sentences out of order are searched one by one, with the same result.
class SentenceIndex
{
public:
    SentenceIndex() = default;
    explicit SentenceIndex(const QList<TranscriptBlock> &blocks);

    std::optional<SentenceRef> find(const QList<TranscriptBlock> &blocks, qint64 position) const;

private:
    struct Span
    {
        std::vector<qint64> begins;
        std::vector<qint64> ends;
        std::vector<qint64> prefixMaxEnd; // max of ends[0..i]
        std::vector<qint64> tree;         // max of ends over ranges, for the last match before an index
        bool sorted = true;               // begins never decrease
        void build(std::vector<qint64> b, std::vector<qint64> e);
        // first i with begins[i] <= p <= ends[i]; -1 for none
        int first(qint64 p) const;
        // last i with begins[i] <= p <= ends[i]; -1 for none
        int last(qint64 p) const;
        int lastAtLeast(int node, int lo, int hi, int limit, qint64 p) const;
    };
    Span m_blocks;
    std::vector<Span> m_sentences;
};

// The scroll rule while following playback: the pane jumps to offset - 64 when the sentence lies more than a pane
// height from the current scroll offset, or otherwise more than 64 px from the last jump target; nullopt: no jump.
constexpr double kFollowMargin = 64;
std::optional<double> followScrollTarget(double sentenceOffset, double scrollOffset, double lastScrollOffset,
                                         double paneHeight);

// The colour of a speaker index (0 green, 1 light blue accent, 2 amber, ...; others green).
QColor speakerColor(int spk);

// "HH:MM:SS" + ms, wrapping past midnight. Parts that do not read as numbers count 0.
QString addDurationToTimeString(const QString &start, qint64 ms);

} // namespace transcript
