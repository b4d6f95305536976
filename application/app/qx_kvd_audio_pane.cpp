// The recording-pen page's transcript pane: layout, painting and taps.
#include "app/qx_kvd_audio.h"

#include "common/qx_font.h"
#include "common/qx_linemark.h"
#include "common/qx_theme_style.h"
#include "state/root_state.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextLine>
#include <algorithm>
#include <cmath>
#include <span>

using namespace transcript;

namespace {
constexpr int kLineLeft = 12;       // the timeline's 10-px column
constexpr int kTextLeft = 34;       // where headers and sentences start
constexpr int kTextMargin = 44;     // texts are laid out at the pane's width less this
constexpr int kGap = 10;            // the timeline stretches above and below a block's text
constexpr int kPieceChars = 1200;   // a long run is laid out in pieces of about this many characters
constexpr double kHeaderLine = 1.2; // header line height, times the font size

// Lays out a text at a width; returns its height.
double layoutText(QTextLayout &layout, double width, double minLineHeight = 0)
{
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    double y = 0;
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += std::max(line.height(), minLineHeight);
    }
    layout.endLayout();
    return y;
}
// How many rows may hold layouts before those far from the view let go of theirs.
constexpr int kLiveRows = 48;

// Characters from the CJK radicals on are drawn about a full em wide; the others about the font's average width.
bool isWide(QChar c)
{
    return c.unicode() >= 0x2E80;
}
} // namespace

struct KVD_TranscriptPane::Piece
{
    int first = 0;     // its first sentence
    int end = 0;       // one past its last sentence
    int charStart = 0; // where its text starts in the block's text
    int narrow = 0;    // its characters of about the average width
    int wide = 0;      // and of a full em
    int top = 0;       // within the block's text
    int height = 0;
    bool exact = false; // the height is measured at the current width (else estimated)
    std::unique_ptr<QTextLayout> layout;
};

struct KVD_TranscriptPane::Row
{
    int top = 0;
    int textHeight = 0;
    std::span<Piece> pieces; // in m_pieces
    std::unique_ptr<QTextLayout> header;
};

KVD_TranscriptPane::KVD_TranscriptPane(QWidget *parent) : QAbstractScrollArea(parent)
{
    setObjectName(QStringLiteral("transcriptPane"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    verticalScrollBar()->setSingleStep(20);
    qx_style::applyScrollBar(verticalScrollBar()); // the kit's thin bar in both looks
    viewport()->setAutoFillBackground(false);
    viewport()->setCursor(Qt::PointingHandCursor);
}

KVD_TranscriptPane::~KVD_TranscriptPane() = default;

void KVD_TranscriptPane::setBlocks(const QList<TranscriptBlock> *blocks, const QString &startText)
{
    m_blocks = blocks;
    m_start = startText;
    m_highlight.reset();
    m_layoutCount = 0;
    m_rows.clear();
    m_pieces.clear();
    m_liveRows.clear();
    const int count = blocks ? int(blocks->size()) : 0;
    // all pieces in one array and the rows in another: two allocations, however long the transcript
    std::vector<int> firstPieces;
    firstPieces.reserve(size_t(count) + 1);
    for (int b = 0; b < count; ++b) {
        const TranscriptBlock &block = (*blocks)[b];
        firstPieces.push_back(int(m_pieces.size()));
        // the run in pieces of about kPieceChars characters, cut between sentences
        int i = 0;
        int charStart = 0;
        while (i < block.sentences.size() || (i == 0 && block.sentences.isEmpty())) {
            Piece piece;
            piece.first = i;
            piece.charStart = charStart;
            int chars = i == 0 ? kBlockIndent : 0;
            piece.narrow = chars;
            while (i < block.sentences.size() && (chars < kPieceChars || i == piece.first)) {
                const QString &text = block.sentences[i].text;
                chars += int(text.size());
                for (QChar c : text)
                    ++(isWide(c) ? piece.wide : piece.narrow);
                ++i;
            }
            piece.end = i;
            charStart += chars;
            m_pieces.push_back(std::move(piece));
            if (block.sentences.isEmpty())
                break;
        }
    }
    firstPieces.push_back(int(m_pieces.size()));
    m_pieces.shrink_to_fit();
    m_rows.resize(size_t(count));
    for (int b = 0; b < count; ++b)
        m_rows[size_t(b)].pieces = std::span<Piece>(m_pieces).subspan(
            size_t(firstPieces[size_t(b)]), size_t(firstPieces[size_t(b) + 1] - firstPieces[size_t(b)]));
    m_width = 0; // estimates every piece at the current width
    relayout();
    setScrollQuietly(0);
}

void KVD_TranscriptPane::measureFont()
{
    const QFont font = qxPixelFont(18);
    const QFontMetricsF metrics(font);
    m_lineHeight = metrics.height();
    m_narrowWidth = metrics.averageCharWidth();
    m_wideWidth = metrics.horizontalAdvance(QChar(0x4E2D));
    QTextLayout header(QStringLiteral("00:00:00"), qxPixelFont(12));
    m_headerHeight = int(std::ceil(layoutText(header, m_width - kTextMargin, 12 * kHeaderLine)));
}

int KVD_TranscriptPane::estimatedHeight(const Piece &piece) const
{
    const double advance = piece.narrow * m_narrowWidth + piece.wide * m_wideWidth;
    const int lines = std::max(1, int(std::ceil(advance / (m_width - kTextMargin))));
    return int(std::ceil(lines * m_lineHeight));
}

void KVD_TranscriptPane::relayout()
{
    const int width = std::max(100, viewport()->width());
    // the text at the top of the view: the first character of the line there, and where that line stands on screen
    struct Kept
    {
        int block = 0;
        int at = 0; // a character of the block's text
    };
    std::optional<Kept> keep;
    int keepScreenY = 0;
    const int scroll = int(scrollOffset());
    if (m_width > 0 && !m_rows.empty()) {
        const Anchor anchor = viewAnchor(true);
        if (anchor.at.row >= 0) {
            const Piece &piece = m_rows[size_t(anchor.at.row)].pieces[size_t(anchor.at.piece)];
            const int top = pieceTop(anchor.at);
            keep = Kept{anchor.at.row, piece.charStart};
            keepScreenY = top - scroll;
            if (piece.layout) {
                for (int l = 0; l < piece.layout->lineCount(); ++l) {
                    const QTextLine line = piece.layout->lineAt(l);
                    if (top + line.y() + line.height() > scroll) {
                        keep->at = piece.charStart + line.textStart();
                        keepScreenY = int(std::lround(top + line.y())) - scroll;
                        break;
                    }
                }
            }
        }
    }
    m_width = width;
    measureFont();
    for (Row &row : m_rows) {
        row.header.reset();
        for (Piece &piece : row.pieces) {
            piece.layout.reset();
            piece.exact = false;
            piece.height = estimatedHeight(piece);
        }
    }
    m_liveRows.clear();
    placeRows(0);
    if (keep) {
        // lay out the piece that holds the kept character and put its line where it was
        std::span<Piece> pieces = m_rows[size_t(keep->block)].pieces;
        int p = int(pieces.size()) - 1;
        while (p > 0 && pieces[size_t(p)].charStart > keep->at)
            --p;
        layOut({PieceRef{keep->block, p}}, {});
        const Piece &piece = pieces[size_t(p)];
        const QTextLine line = piece.layout->lineForTextPosition(keep->at - piece.charStart);
        const double y = pieceTop({keep->block, p}) + (line.isValid() ? line.y() : 0.0);
        setScrollQuietly(int(std::lround(y)) - keepScreenY);
    }
    viewport()->update();
}

void KVD_TranscriptPane::layoutPiece(int b, Piece &piece)
{
    const TranscriptBlock &block = (*m_blocks)[b];
    QString text = piece.first == 0 ? QString(kBlockIndent, QLatin1Char(' ')) : QString();
    for (int s = piece.first; s < piece.end; ++s)
        text += block.sentences[s].text;
    if (!piece.layout)
        piece.layout = std::make_unique<QTextLayout>();
    piece.layout->setText(text);
    piece.layout->setFont(qxPixelFont(18));
    QList<QTextLayout::FormatRange> formats;
    if (m_highlight && m_highlight->block == b && m_highlight->sentence >= piece.first &&
        m_highlight->sentence < piece.end) {
        const BlockSentence &s = block.sentences[m_highlight->sentence];
        QTextLayout::FormatRange range;
        range.start = s.charStart - piece.charStart;
        range.length = int(s.text.size());
        range.format.setFontWeight(QFont::Bold);
        range.format.setForeground(QColor(Qt::red));
        QColor grey(Qt::gray);
        grey.setAlphaF(0.2);
        range.format.setBackground(grey);
        formats << range;
    }
    piece.layout->setFormats(formats);
    piece.height = int(std::ceil(layoutText(*piece.layout, m_width - kTextMargin)));
    piece.exact = true;
    ++m_layoutCount;
}

void KVD_TranscriptPane::layOut(const std::vector<PieceRef> &pieces, const Anchor &anchor)
{
    int firstChanged = -1;
    for (const PieceRef &ref : pieces) {
        Piece &piece = m_rows[size_t(ref.row)].pieces[size_t(ref.piece)];
        const int before = piece.height;
        makeHeader(ref.row);
        layoutPiece(ref.row, piece);
        if (piece.height != before)
            firstChanged = firstChanged < 0 ? ref.row : std::min(firstChanged, ref.row);
    }
    if (firstChanged < 0)
        return;
    placeRows(firstChanged); // a line more or less moves the rows below
    if (anchor.at.row >= 0)
        setScrollQuietly(pieceTop(anchor.at) - anchor.screenY);
}

// A row's header is laid out when the row comes into view; the row then counts as live until it lets go again.
void KVD_TranscriptPane::makeHeader(int r)
{
    Row &row = m_rows[size_t(r)];
    if (row.header)
        return;
    row.header = std::make_unique<QTextLayout>();
    const TranscriptBlock &block = (*m_blocks)[r];
    const qint64 first = block.sentences.isEmpty() ? 0 : block.sentences.first().begin_time;
    row.header->setText(addDurationToTimeString(m_start, first));
    row.header->setFont(qxPixelFont(12));
    layoutText(*row.header, m_width - kTextMargin, 12 * kHeaderLine);
    m_liveRows.push_back(r);
}

// Places the rows from `fromRow` on.
void KVD_TranscriptPane::placeRows(int fromRow)
{
    fromRow = std::clamp(fromRow, 0, int(m_rows.size()));
    int y = fromRow > 0 ? m_rows[size_t(fromRow - 1)].top + rowHeight(m_rows[size_t(fromRow - 1)]) : 0;
    for (size_t r = size_t(fromRow); r < m_rows.size(); ++r) {
        Row &row = m_rows[r];
        row.top = y;
        int pieceTop = 0;
        for (Piece &piece : row.pieces) {
            piece.top = pieceTop;
            pieceTop += piece.height;
        }
        row.textHeight = pieceTop;
        y += rowHeight(row);
    }
    m_height = y;
    updateScrollRange();
    if (!m_painting)
        viewport()->update();
}

int KVD_TranscriptPane::rowHeight(const Row &row) const
{
    return m_headerHeight + kGap + row.textHeight + kGap;
}

int KVD_TranscriptPane::pieceTop(PieceRef ref) const
{
    const Row &row = m_rows[size_t(ref.row)];
    return row.top + m_headerHeight + kGap + row.pieces[size_t(ref.piece)].top;
}

KVD_TranscriptPane::PieceRef KVD_TranscriptPane::pieceOf(SentenceRef ref) const
{
    if (!m_blocks || ref.block < 0 || ref.block >= int(m_rows.size()) || ref.sentence < 0 ||
        ref.sentence >= (*m_blocks)[ref.block].sentences.size())
        return {};
    const std::span<Piece> pieces = m_rows[size_t(ref.block)].pieces;
    auto it = std::upper_bound(pieces.begin(), pieces.end(), ref.sentence,
                               [](int s, const Piece &piece) { return s < piece.first; });
    return {ref.block, int(it - pieces.begin()) - 1};
}

// The piece in view that stays where it is on screen when heights change: the highlighted one, else the first whose
// height is measured (what the user has seen), else the first in view; with `topmost`, the first in view.
KVD_TranscriptPane::Anchor KVD_TranscriptPane::viewAnchor(bool topmost) const
{
    const int scroll = int(scrollOffset());
    const int bottom = scroll + viewport()->height();
    Anchor first, measured, highlighted;
    const PieceRef high = m_highlight ? pieceOf(*m_highlight) : PieceRef{};
    for (int r = std::max(0, rowAt(scroll)); r < int(m_rows.size()) && m_rows[size_t(r)].top < bottom; ++r) {
        const Row &row = m_rows[size_t(r)];
        for (int p = 0; p < int(row.pieces.size()); ++p) {
            const int top = pieceTop({r, p});
            if (top >= bottom)
                break;
            if (top + row.pieces[size_t(p)].height <= scroll)
                continue;
            const Anchor here{{r, p}, top - scroll};
            if (first.at.row < 0)
                first = here;
            if (measured.at.row < 0 && row.pieces[size_t(p)].exact)
                measured = here;
            if (high.row == r && high.piece == p && row.pieces[size_t(p)].exact)
                highlighted = here;
        }
    }
    if (topmost)
        return first;
    return highlighted.at.row >= 0 ? highlighted : measured.at.row >= 0 ? measured : first;
}

void KVD_TranscriptPane::layoutView()
{
    if (!m_blocks || m_rows.empty())
        return;
    // laying out a piece may shrink it and bring more into view: again until all in view is laid out
    for (int round = 0; round < 16; ++round) {
        const int scroll = int(scrollOffset());
        const int bottom = scroll + viewport()->height();
        std::vector<PieceRef> todo;
        for (int r = std::max(0, rowAt(scroll)); r < int(m_rows.size()) && m_rows[size_t(r)].top < bottom; ++r) {
            makeHeader(r);
            const Row &row = m_rows[size_t(r)];
            for (int p = 0; p < int(row.pieces.size()); ++p) {
                const int top = pieceTop({r, p});
                if (top >= bottom)
                    break;
                if (top + row.pieces[size_t(p)].height > scroll && !row.pieces[size_t(p)].layout)
                    todo.push_back({r, p});
            }
        }
        if (todo.empty())
            break;
        layOut(todo, viewAnchor());
    }
    dropFarLayouts();
}

int KVD_TranscriptPane::laidOutPieces() const
{
    int count = 0;
    for (int r : m_liveRows)
        for (const Piece &piece : m_rows[size_t(r)].pieces)
            count += piece.layout ? 1 : 0;
    return count;
}

void KVD_TranscriptPane::dropFarLayouts()
{
    if (int(m_liveRows.size()) <= kLiveRows)
        return;
    // rows more than two screens from the view let go of their layouts (heights stay measured), the highlighted
    // sentence's piece excepted
    const int reach = 2 * std::max(200, viewport()->height());
    const int from = int(scrollOffset()) - reach;
    const int to = int(scrollOffset()) + viewport()->height() + reach;
    const PieceRef high = m_highlight ? pieceOf(*m_highlight) : PieceRef{};
    std::vector<int> kept;
    for (int r : m_liveRows) {
        Row &row = m_rows[size_t(r)];
        if (row.top + rowHeight(row) >= from && row.top <= to) {
            kept.push_back(r);
            continue;
        }
        bool live = false;
        for (int p = 0; p < int(row.pieces.size()); ++p) {
            if (r == high.row && p == high.piece && row.pieces[size_t(p)].layout) {
                live = true;
                continue;
            }
            row.pieces[size_t(p)].layout.reset();
        }
        if (live)
            kept.push_back(r);
        else
            row.header.reset();
    }
    m_liveRows = std::move(kept);
}

void KVD_TranscriptPane::setHighlight(std::optional<SentenceRef> ref)
{
    if (ref == m_highlight)
        return;
    const std::optional<SentenceRef> old = m_highlight;
    const Anchor anchor = viewAnchor();
    m_highlight = ref;
    if (!m_blocks)
        return;
    // lay out again the pieces that hold the old and the new sentence (once when they are the same); the old one
    // only when it holds a layout (one laid out later takes the highlight as it is then)
    std::vector<PieceRef> pieces;
    for (const std::optional<SentenceRef> &r : {old, ref}) {
        const PieceRef p = r ? pieceOf(*r) : PieceRef{};
        if (p.row < 0 || (!pieces.empty() && pieces.front().row == p.row && pieces.front().piece == p.piece))
            continue;
        if (r == old && !m_rows[size_t(p.row)].pieces[size_t(p.piece)].layout)
            continue;
        pieces.push_back(p);
    }
    layOut(pieces, anchor);
    viewport()->update();
}

int KVD_TranscriptPane::rowAt(double y) const
{
    // the last row whose top is at or above y
    auto it = std::upper_bound(m_rows.begin(), m_rows.end(), y, [](double v, const Row &row) { return v < row.top; });
    return int(it - m_rows.begin()) - 1;
}

std::optional<SentenceRef> KVD_TranscriptPane::sentenceAt(const QPoint &point)
{
    if (!m_blocks)
        return std::nullopt;
    layoutView();
    const double y = point.y() + scrollOffset();
    const int r = rowAt(y);
    if (r < 0)
        return std::nullopt;
    const Row &row = m_rows[size_t(r)];
    const TranscriptBlock &block = (*m_blocks)[r];
    for (int p = 0; p < int(row.pieces.size()); ++p) {
        const Piece &piece = row.pieces[size_t(p)];
        const double top = pieceTop({r, p});
        if (y < top || y >= top + piece.height || !piece.layout)
            continue;
        for (int l = 0; l < piece.layout->lineCount(); ++l) {
            const QTextLine line = piece.layout->lineAt(l);
            if (y < top + line.y() || y >= top + line.y() + line.height())
                continue;
            const double x = point.x() - kTextLeft;
            if (x < 0 || x > line.naturalTextWidth())
                return std::nullopt;
            const int at = piece.charStart + line.xToCursor(x, QTextLine::CursorOnCharacter);
            // the sentence whose text holds that character
            auto it = std::upper_bound(block.sentences.begin() + piece.first, block.sentences.begin() + piece.end, at,
                                       [](int v, const BlockSentence &s) { return v < s.charStart; });
            if (it == block.sentences.begin() + piece.first)
                return std::nullopt; // the blanks before the first sentence
            const int s = int(it - block.sentences.begin()) - 1;
            if (at >= block.sentences[s].charStart + block.sentences[s].text.size())
                return std::nullopt;
            return SentenceRef{r, s};
        }
    }
    return std::nullopt;
}

QRect KVD_TranscriptPane::sentenceRect(SentenceRef ref)
{
    const PieceRef p = pieceOf(ref);
    if (p.row < 0)
        return {};
    Piece &piece = m_rows[size_t(p.row)].pieces[size_t(p.piece)];
    if (!piece.layout)
        layOut({p}, viewAnchor());
    const BlockSentence &s = (*m_blocks)[ref.block].sentences[ref.sentence];
    const int at = s.charStart - piece.charStart;
    const QTextLine line = piece.layout->lineForTextPosition(at);
    if (!line.isValid())
        return {};
    const double x = line.cursorToX(at);
    const double end = s.text.isEmpty()
                           ? x + 1
                           : line.cursorToX(std::min(at + int(s.text.size()), line.textStart() + line.textLength()));
    const double top = pieceTop(p) + line.y() - scrollOffset();
    return QRectF(kTextLeft + x, top, std::max(1.0, end - x), line.height()).toAlignedRect();
}

double KVD_TranscriptPane::sentenceOffset(SentenceRef ref) const
{
    const PieceRef p = pieceOf(ref);
    if (p.row < 0)
        return 0;
    const Piece &piece = m_rows[size_t(p.row)].pieces[size_t(p.piece)];
    const int at = (*m_blocks)[ref.block].sentences[ref.sentence].charStart - piece.charStart;
    if (piece.layout) {
        const QTextLine line = piece.layout->lineForTextPosition(at);
        return pieceTop(p) + (line.isValid() ? line.y() : 0.0);
    }
    // the line its start falls on, were the text spread evenly over the estimated lines
    const int lines = std::max(1, int(std::lround(piece.height / m_lineHeight)));
    const int chars = std::max(1, piece.narrow + piece.wide);
    return pieceTop(p) + std::floor(double(std::min(at, chars - 1)) * lines / chars) * m_lineHeight;
}

double KVD_TranscriptPane::scrollOffset() const
{
    return verticalScrollBar()->value();
}

void KVD_TranscriptPane::jumpTo(double offset)
{
    verticalScrollBar()->setValue(int(std::lround(std::clamp(offset, 0.0, double(verticalScrollBar()->maximum())))));
}

void KVD_TranscriptPane::setScrollQuietly(int value)
{
    const bool was = m_quietScroll;
    m_quietScroll = true;
    verticalScrollBar()->setValue(value);
    m_quietScroll = was;
}

void KVD_TranscriptPane::updateScrollRange()
{
    QScrollBar *bar = verticalScrollBar();
    const bool was = m_quietScroll;
    m_quietScroll = true; // a shorter range may move the offset: not the user's scroll
    bar->setPageStep(viewport()->height());
    bar->setRange(0, std::max(0, m_height - viewport()->height()));
    m_quietScroll = was;
}

void KVD_TranscriptPane::paintEvent(QPaintEvent *)
{
    if (!m_blocks || m_rows.empty())
        return;
    m_painting = true;
    layoutView();
    m_painting = false;
    QPainter p(viewport());
    p.setRenderHint(QPainter::Antialiasing);
    const double scroll = scrollOffset();
    const double bottom = scroll + viewport()->height();
    const QColor text = qx_theme::theme().textColor;
    for (int r = std::max(0, rowAt(scroll)); r < int(m_rows.size()); ++r) {
        const Row &row = m_rows[size_t(r)];
        if (row.top > bottom)
            break;
        const double top = row.top - scroll;
        // the timeline: a marker beside the header (the first block's line starts at its marker), then a stretch
        p.save();
        p.translate(kLineLeft, top);
        LineWithMarkerPainter(MarkerShape::circle, r == 0 ? LinePosition::bottomHalf : LinePosition::full)
            .paint(&p, QSizeF(10, m_headerHeight));
        p.translate(0, m_headerHeight);
        LineWithMarkerPainter(MarkerShape::none, LinePosition::full)
            .paint(&p, QSizeF(10, rowHeight(row) - m_headerHeight));
        p.restore();
        if (row.header) {
            p.setPen(speakerColor((*m_blocks)[r].spk));
            row.header->draw(&p, QPointF(kTextLeft, top));
        }
        p.setPen(text);
        for (const Piece &piece : row.pieces) {
            const double pieceTop = top + m_headerHeight + kGap + piece.top;
            if (pieceTop > viewport()->height() || pieceTop + piece.height < 0 || !piece.layout)
                continue;
            piece.layout->draw(&p, QPointF(kTextLeft, pieceTop));
        }
    }
}

void KVD_TranscriptPane::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    if (std::max(100, viewport()->width()) != m_width)
        relayout();
    else
        updateScrollRange();
}

void KVD_TranscriptPane::scrollContentsBy(int, int)
{
    if (!m_painting)
        viewport()->update();
    if (onScrolled && !m_quietScroll)
        onScrolled(verticalScrollBar()->value());
}

void KVD_TranscriptPane::mousePressEvent(QMouseEvent *event)
{
    m_pressPoint = event->position().toPoint();
    QAbstractScrollArea::mousePressEvent(event);
}

void KVD_TranscriptPane::mouseReleaseEvent(QMouseEvent *event)
{
    QAbstractScrollArea::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton || (event->position().toPoint() - m_pressPoint).manhattanLength() > 6)
        return;
    if (const auto ref = sentenceAt(event->position().toPoint()); ref && onSentenceTap)
        onSentenceTap(*ref);
}

void KVD_TranscriptPane::changeEvent(QEvent *event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        viewport()->update();
}
