// The recording-pen page's transcript pane: layout, painting and taps.
#include "app/qx_kvd_audio.h"

#include "common/qx_font.h"
#include "common/qx_linemark.h"
#include "state/root_state.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextLine>
#include <algorithm>
#include <cmath>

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
} // namespace

struct KVD_TranscriptPane::Piece
{
    int first = 0;     // its first sentence
    int end = 0;       // one past its last sentence
    int charStart = 0; // where its text starts in the block's text
    QTextLayout layout;
    int top = 0; // within the block's text
    int height = 0;
};

struct KVD_TranscriptPane::Row
{
    int top = 0;
    int headerHeight = 0;
    QTextLayout header;
    std::vector<std::unique_ptr<Piece>> pieces;
    int textHeight = 0;
    int height() const { return headerHeight + kGap + textHeight + kGap; }
    int textTop() const { return top + headerHeight + kGap; }
};

KVD_TranscriptPane::KVD_TranscriptPane(QWidget *parent) : QAbstractScrollArea(parent)
{
    setObjectName(QStringLiteral("transcriptPane"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    verticalScrollBar()->setSingleStep(20);
    viewport()->setAutoFillBackground(false);
    viewport()->setCursor(Qt::PointingHandCursor);
}

KVD_TranscriptPane::~KVD_TranscriptPane() = default;

void KVD_TranscriptPane::setBlocks(QList<TranscriptBlock> *blocks, const QString &startText)
{
    m_blocks = blocks;
    m_start = startText;
    m_highlight.reset();
    m_layoutCount = 0;
    relayout();
    verticalScrollBar()->setValue(0);
}

void KVD_TranscriptPane::relayout()
{
    m_rows.clear();
    m_width = std::max(100, viewport()->width());
    if (!m_blocks) {
        m_height = 0;
        updateScrollRange();
        viewport()->update();
        return;
    }
    const double width = m_width - kTextMargin;
    for (int b = 0; b < m_blocks->size(); ++b) {
        const TranscriptBlock &block = (*m_blocks)[b];
        auto row = std::make_unique<Row>();
        const qint64 first = block.sentences.isEmpty() ? 0 : block.sentences.first().begin_time;
        row->header.setText(addDurationToTimeString(m_start, first));
        row->header.setFont(qxPixelFont(12));
        row->headerHeight = int(std::ceil(layoutText(row->header, width, 12 * kHeaderLine)));
        // the run in pieces of about kPieceChars characters, cut between sentences
        int i = 0;
        int charStart = 0;
        while (i < block.sentences.size() || (i == 0 && block.sentences.isEmpty())) {
            auto piece = std::make_unique<Piece>();
            piece->first = i;
            piece->charStart = charStart;
            int chars = i == 0 ? kBlockIndent : 0;
            while (i < block.sentences.size() && (chars < kPieceChars || i == piece->first)) {
                chars += int(block.sentences[i].text.size());
                ++i;
            }
            piece->end = i;
            charStart += chars;
            layoutPiece(b, *piece);
            row->pieces.push_back(std::move(piece));
            if (block.sentences.isEmpty())
                break;
        }
        m_rows.push_back(std::move(row));
    }
    placeRows(0);
}

void KVD_TranscriptPane::layoutPiece(int b, Piece &piece)
{
    const TranscriptBlock &block = (*m_blocks)[b];
    QString text = piece.first == 0 ? QString(kBlockIndent, QLatin1Char(' ')) : QString();
    for (int s = piece.first; s < piece.end; ++s)
        text += block.sentences[s].text;
    piece.layout.setText(text);
    piece.layout.setFont(qxPixelFont(18));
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
    piece.layout.setFormats(formats);
    piece.height = int(std::ceil(layoutText(piece.layout, m_width - kTextMargin)));
    ++m_layoutCount;
}

// Places the rows from `fromRow` on and writes the offsets of their sentences.
void KVD_TranscriptPane::placeRows(int fromRow)
{
    int y = fromRow > 0 && fromRow <= int(m_rows.size()) ? m_rows[fromRow - 1]->top + m_rows[fromRow - 1]->height() : 0;
    for (int r = std::max(0, fromRow); r < int(m_rows.size()); ++r) {
        Row &row = *m_rows[r];
        row.top = y;
        int pieceTop = 0;
        for (auto &piece : row.pieces) {
            piece->top = pieceTop;
            pieceTop += piece->height;
        }
        row.textHeight = pieceTop;
        TranscriptBlock &block = (*m_blocks)[r];
        for (auto &piece : row.pieces)
            for (int s = piece->first; s < piece->end; ++s) {
                const QTextLine line =
                    piece->layout.lineForTextPosition(block.sentences[s].charStart - piece->charStart);
                block.sentences[s].offset = row.textTop() + piece->top + (line.isValid() ? line.y() : 0.0);
            }
        y += row.height();
    }
    m_height = y;
    updateScrollRange();
    viewport()->update();
}

void KVD_TranscriptPane::setHighlight(std::optional<SentenceRef> ref)
{
    if (ref == m_highlight)
        return;
    const std::optional<SentenceRef> old = m_highlight;
    m_highlight = ref;
    if (!m_blocks)
        return;
    // lay out again only the pieces that hold the old and the new sentence (once when they are the same)
    int firstChanged = -1;
    Piece *done = nullptr;
    for (const std::optional<SentenceRef> &r : {old, ref}) {
        if (!r || r->block < 0 || r->block >= int(m_rows.size()))
            continue;
        Row &row = *m_rows[r->block];
        for (auto &piece : row.pieces) {
            if (r->sentence < piece->first || r->sentence >= piece->end || piece.get() == done)
                continue;
            const int before = piece->height;
            layoutPiece(r->block, *piece);
            done = piece.get();
            if (piece->height != before)
                firstChanged = firstChanged < 0 ? r->block : std::min(firstChanged, r->block);
        }
    }
    if (firstChanged >= 0) {
        placeRows(firstChanged); // a line more or less moves the rows below
        return;
    }
    viewport()->update();
}

int KVD_TranscriptPane::rowAt(double y) const
{
    // the last row whose top is at or above y
    auto it = std::upper_bound(m_rows.begin(), m_rows.end(), y,
                               [](double v, const std::unique_ptr<Row> &row) { return v < row->top; });
    return int(it - m_rows.begin()) - 1;
}

std::optional<SentenceRef> KVD_TranscriptPane::sentenceAt(const QPoint &point) const
{
    if (!m_blocks)
        return std::nullopt;
    const double y = point.y() + scrollOffset();
    const int r = rowAt(y);
    if (r < 0)
        return std::nullopt;
    const Row &row = *m_rows[r];
    const TranscriptBlock &block = (*m_blocks)[r];
    for (const auto &piece : row.pieces) {
        const double top = row.textTop() + piece->top;
        if (y < top || y >= top + piece->height)
            continue;
        for (int l = 0; l < piece->layout.lineCount(); ++l) {
            const QTextLine line = piece->layout.lineAt(l);
            if (y < top + line.y() || y >= top + line.y() + line.height())
                continue;
            const double x = point.x() - kTextLeft;
            if (x < 0 || x > line.naturalTextWidth())
                return std::nullopt;
            const int at = piece->charStart + line.xToCursor(x, QTextLine::CursorOnCharacter);
            // the sentence whose text holds that character
            auto it = std::upper_bound(block.sentences.begin() + piece->first, block.sentences.begin() + piece->end, at,
                                       [](int v, const BlockSentence &s) { return v < s.charStart; });
            if (it == block.sentences.begin() + piece->first)
                return std::nullopt; // the blanks before the first sentence
            const int s = int(it - block.sentences.begin()) - 1;
            if (at >= block.sentences[s].charStart + block.sentences[s].text.size())
                return std::nullopt;
            return SentenceRef{r, s};
        }
    }
    return std::nullopt;
}

QRect KVD_TranscriptPane::sentenceRect(SentenceRef ref) const
{
    if (!m_blocks || ref.block < 0 || ref.block >= int(m_rows.size()))
        return {};
    const Row &row = *m_rows[ref.block];
    const TranscriptBlock &block = (*m_blocks)[ref.block];
    if (ref.sentence < 0 || ref.sentence >= block.sentences.size())
        return {};
    for (const auto &piece : row.pieces) {
        if (ref.sentence < piece->first || ref.sentence >= piece->end)
            continue;
        const BlockSentence &s = block.sentences[ref.sentence];
        const int at = s.charStart - piece->charStart;
        const QTextLine line = piece->layout.lineForTextPosition(at);
        if (!line.isValid())
            return {};
        const double x = line.cursorToX(at);
        const double end =
            s.text.isEmpty() ? x + 1
                             : line.cursorToX(std::min(at + int(s.text.size()), line.textStart() + line.textLength()));
        const double top = row.textTop() + piece->top + line.y() - scrollOffset();
        return QRectF(kTextLeft + x, top, std::max(1.0, end - x), line.height()).toAlignedRect();
    }
    return {};
}

double KVD_TranscriptPane::scrollOffset() const
{
    return verticalScrollBar()->value();
}

void KVD_TranscriptPane::jumpTo(double offset)
{
    verticalScrollBar()->setValue(int(std::lround(std::clamp(offset, 0.0, double(verticalScrollBar()->maximum())))));
}

void KVD_TranscriptPane::updateScrollRange()
{
    QScrollBar *bar = verticalScrollBar();
    bar->setPageStep(viewport()->height());
    bar->setRange(0, std::max(0, m_height - viewport()->height()));
}

void KVD_TranscriptPane::paintEvent(QPaintEvent *)
{
    if (!m_blocks || m_rows.empty())
        return;
    QPainter p(viewport());
    p.setRenderHint(QPainter::Antialiasing);
    const double scroll = scrollOffset();
    const double bottom = scroll + viewport()->height();
    const QColor text = qx_theme::theme().textColor;
    for (int r = std::max(0, rowAt(scroll)); r < int(m_rows.size()); ++r) {
        const Row &row = *m_rows[r];
        if (row.top > bottom)
            break;
        const double top = row.top - scroll;
        // the timeline: a marker beside the header (the first block's line starts at its marker), then a stretch
        p.save();
        p.translate(kLineLeft, top);
        LineWithMarkerPainter(MarkerShape::circle, r == 0 ? LinePosition::bottomHalf : LinePosition::full)
            .paint(&p, QSizeF(10, row.headerHeight));
        p.translate(0, row.headerHeight);
        LineWithMarkerPainter(MarkerShape::none, LinePosition::full)
            .paint(&p, QSizeF(10, row.height() - row.headerHeight));
        p.restore();
        p.setPen(speakerColor((*m_blocks)[r].spk));
        row.header.draw(&p, QPointF(kTextLeft, top));
        p.setPen(text);
        for (const auto &piece : row.pieces) {
            const double pieceTop = top + row.headerHeight + kGap + piece->top;
            if (pieceTop > viewport()->height() || pieceTop + piece->height < 0)
                continue;
            piece->layout.draw(&p, QPointF(kTextLeft, pieceTop));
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
    viewport()->update();
    if (onScrolled)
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
