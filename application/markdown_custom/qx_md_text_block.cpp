/*
 * Shows a tree of inline spans as wrapped, selectable text, laid out and painted by a
 * QTextDocument, in which each embed stands as one object character. rebuild() fills the document
 * from the builder, while replaceTail() rewrites only its end and settleTail() moves the start of
 * that end forward. Text is laid out late: code that needs lines goes through layoutTo(), which
 * first brings back text that releaseText() dropped. A selection is a pair of document positions
 * in each block, -1 for none, and the blocks of one view set and clear theirs together.
 */
#include "markdown_custom/qx_md_text_block.h"

#include "markdown_custom/qx_markdown_view.h"
#include "markdown_custom/qx_md_build_p.h"
#include "markdown_custom/qx_md_embed_p.h"
#include "shell/app_localizations.h"

#include <QAbstractTextDocumentLayout>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QMenu>
#include <QPainter>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QtMath>
#include <algorithm>
#include <utility>

using qx_md_blocks::charFormat;
using qx_md_blocks::EmbedGeometry;
using qx_md_blocks::embedGeometry;
using qx_md_blocks::kEmbedIndex;
using qx_md_blocks::kEmbedType;
using qx_md_blocks::MdEmbedHandler;

// The text blocks of the view that shows `block`, in reading order (empty outside a view).
static QList<QX_MdTextBlock *> blocksOfView(const QX_MdTextBlock *block)
{
    for (QWidget *p = block->parentWidget(); p; p = p->parentWidget())
        if (auto *view = qobject_cast<QX_MarkdownView *>(p))
            return view->textBlocks();
    return {};
}

// What is selected in the view of `block`: the selected text of each block, a line for each.
static QString selectionOfView(const QX_MdTextBlock *block)
{
    // Outside a view the block answers for itself alone; inside one, blocks with nothing selected
    // add no empty line.
    const QList<QX_MdTextBlock *> blocks = blocksOfView(block);
    if (blocks.isEmpty())
        return block->selectedText();
    QStringList parts;
    for (const QX_MdTextBlock *b : blocks)
        if (const QString t = b->selectedText(); !t.isEmpty())
            parts << t;
    return parts.join(QLatin1Char('\n'));
}

// The handler keeps a pointer to m_embeds, so that vector is only changed in place. The last step,
// rebuild(), already runs the builder, so whatever the builder uses must be ready when the block
// is made.
QX_MdTextBlock::QX_MdTextBlock(SpanBuilder builder, Qt::Alignment alignment, QWidget *parent)
    : QWidget(parent), m_builder(std::move(builder)), m_alignment(alignment), m_doc(new QTextDocument(this)),
      m_handler(new MdEmbedHandler(&m_embeds, this))
{
    // With no margin, document and widget coordinates are the same: painting, hit tests and
    // control places need no offset.
    m_doc->setDocumentMargin(0);
    m_doc->setUndoRedoEnabled(false);
    // Registered before the first rebuild(), since the layout asks the handler for an embed's size
    // as soon as one is inserted.
    m_doc->documentLayout()->registerHandler(kEmbedType, m_handler);
    // Moves must arrive with no button down too, so that the cursor can change over a link.
    setMouseTracking(true);
    // growing taller (text added at its end) draws only the new part; a new width draws it all (see resizeEvent)
    setAttribute(Qt::WA_StaticContents);
    // Focus by click lets the block receive the copy and select-all keys; losing it clears the
    // selection.
    setFocusPolicy(Qt::ClickFocus);
    setCursor(Qt::IBeamCursor);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    rebuild();
}

QX_MdTextBlock::~QX_MdTextBlock()
{
    disconnect(m_waiting);
}

void QX_MdTextBlock::setBuilder(SpanBuilder builder)
{
    m_builder = std::move(builder);
    rebuild();
}

// Starts again from an empty document: controls, embeds, line breaks and selection go first,
// because they refer to positions or indexes of the old text.
void QX_MdTextBlock::rebuild()
{
    qDeleteAll(m_controls);
    m_controls.clear();
    m_doc->clear();
    m_embeds.clear();
    m_lineBreaks.clear();
    m_anchor = m_cursor = -1;
    // This result is dropped on purpose: only what the builder itself leaves pending, read right
    // after it runs, may decide whether this block waits.
    MdAsync::takePending();
    m_span = m_builder ? m_builder() : MdInlineSpan{};
    m_pending = MdAsync::takePending();
    // From here m_span is the whole text, which is what allows releaseText() to empty the document
    // and restoreText() to fill it again.
    m_showsSpan = true;
    m_released = false;

    // laid out once: at the width the block was given, or (none yet) when it is given one or asked its height
    const int w = givenWidth();
    if (w > 0)
        m_doc->setTextWidth(w);
    else
        m_doc->setPageSize(QSizeF(0, 0));
    // -1 stands for "laid out at no width", so the next layoutTo() does the work.
    m_docWidth = w > 0 ? w : -1;
    QTextCursor c(m_doc);
    // one edit: the document is laid out at its end, not after every run of text
    c.beginEditBlock();
    QTextBlockFormat bf;
    bf.setAlignment(m_alignment);
    c.setBlockFormat(bf);
    fillAndClose(c, m_span);
    updateGeometry();
    update();
}

// Inserts `span` at the cursor, closes the cursor's edit block (the document lays out once, here), adds the span's
// controls and forgets the heights kept for earlier text.
void QX_MdTextBlock::fillAndClose(QTextCursor &c, const MdInlineSpan &span)
{
    std::vector<std::pair<int, int>> positions; // embed index, document position
    insertSpan(c, span, MdTextStyle{}, positions);
    c.endEditBlock();
    addControls(positions);
    waitForResources();
    // -1 matches no real width, so the next heightForWidth() measures the new text.
    m_cachedWidth = m_otherWidth = -1;
}

// Walks depth first: a span's embed, then its text, then its children, each child starting from
// the merged style. settleTail() flattens spans in the same order and must be changed along with
// this.
void QX_MdTextBlock::insertSpan(QTextCursor &c, const MdInlineSpan &span, const MdTextStyle &inherited,
                                std::vector<std::pair<int, int>> &positions)
{
    const MdTextStyle style = inherited.merge(span.style);
    if (span.embed) {
        // The index travels in the character's format; painting, control placing and textOf() all
        // find the embed through it.
        const int index = int(m_embeds.size());
        m_embeds.push_back(span.embed);
        QTextCharFormat f = charFormat(style);
        f.setObjectType(kEmbedType);
        f.setProperty(kEmbedIndex, index);
        // An embed reaching deeper than the font's descent is centred on the line instead of
        // standing on the baseline; laidOutRect() allows for both cases.
        if (span.embed->descent() > QFontMetrics(f.font()).descent())
            f.setVerticalAlignment(QTextCharFormat::AlignMiddle);
        // Taken before the insert, so it is the position of the object character itself.
        positions.emplace_back(index, c.position());
        c.insertText(QString(QChar::ObjectReplacementCharacter), f);
    }
    if (!span.text.isEmpty())
        c.insertText(shownText(span.text), charFormat(style));
    for (const auto &child : span.children)
        insertSpan(c, child, style, positions);
}

// insertText() would start a new paragraph at a newline; a line separator breaks the line inside
// the same one. Each character is replaced by exactly one, so lengths and positions hold: "a\r\nb"
// stays four characters long.
QString QX_MdTextBlock::shownText(QString text)
{
    text.replace(QLatin1Char('\n'), QChar(QChar::LineSeparator));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    return text;
}

void QX_MdTextBlock::addControls(const std::vector<std::pair<int, int>> &positions)
{
    // Controls from before this index belong to text that stayed; they are neither shown again nor
    // made anew.
    const qsizetype first = m_controls.size();
    for (const auto &[index, pos] : positions) {
        if (QWidget *control = m_embeds[index]->createWidget(this)) {
            control->setProperty("mdEmbedIndex", index);
            control->setProperty("mdEmbedPos", pos);
            m_controls.append(control);
        }
    }
    // Placed before they are shown, so they don't flash up in a corner. Without a width yet, the
    // first resizeEvent() places them.
    if (m_controls.size() > first && givenWidth() > 0)
        placeControls(givenWidth());
    for (qsizetype i = first; i < m_controls.size(); ++i)
        m_controls[i]->show();
}

// Drops the earlier connection first, so a block waits at most once, and not at all when nothing
// is pending. The signal leads to a full rebuild(), which works out m_pending afresh.
void QX_MdTextBlock::waitForResources()
{
    disconnect(m_waiting);
    if (m_pending) {
        m_waiting =
            connect(&MdAsync::instance(), &MdAsync::ready, this, &QX_MdTextBlock::rebuild, Qt::UniqueConnection);
    }
}

// Only `tail` runs now; `whole` is kept for a later rebuild(), so both have to describe the same
// text. Embeds and controls before the tail are left as they are.
void QX_MdTextBlock::replaceTail(const SpanBuilder &tail, SpanBuilder whole)
{
    restoreText();
    // m_span no longer matches the document, so releaseText() refuses until the next rebuild().
    m_showsSpan = false;
    m_builder = std::move(whole);
    // m_tailText counts the text without the breaks put in by breakSettledLines(), all of which
    // lie before the tail. With m_tailText 500 and two breaks, the tail starts at document
    // position 502.
    const int from = m_tailText + int(m_lineBreaks.size());
    // Runs backwards because takeAt() shifts the controls behind the one taken out.
    for (qsizetype i = m_controls.size() - 1; i >= 0; --i)
        if (m_controls[i]->property("mdEmbedIndex").toInt() >= m_tailEmbeds)
            delete m_controls.takeAt(i);
    m_embeds.resize(size_t(m_tailEmbeds));
    // A selection reaching into the tail would point at replaced text, so it is dropped; one that
    // ends before the tail survives.
    if (m_anchor > from || m_cursor > from)
        m_anchor = m_cursor = -1;
    MdAsync::takePending();
    const MdInlineSpan span = tail ? tail() : MdInlineSpan{};
    // Only ever set here, not cleared: the text before the tail may still be waiting for something
    // of its own.
    if (MdAsync::takePending())
        m_pending = true;
    QTextCursor c(m_doc);
    // Removing the old tail and inserting the new one share this edit block, which fillAndClose()
    // ends.
    c.beginEditBlock();
    c.setPosition(from);
    c.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    c.removeSelectedText();
    fillAndClose(c, span);
    // Has to follow fillAndClose(), since it reads the lines of the finished layout.
    breakSettledLines();
    updateGeometry();
    // what changed: the lines from the one the tail starts in
    const QTextBlock block = m_doc->findBlock(from);
    const QTextLine line =
        block.isValid() && block.layout() ? block.layout()->lineForTextPosition(from - block.position()) : QTextLine();
    if (m_docWidth > 0 && line.isValid()) {
        const qreal top = m_doc->documentLayout()->blockBoundingRect(block).top() + line.y();
        update(QRect(0, qFloor(top), width(), height()));
    } else {
        update();
    }
}

// Moves the tail's start past `settled` and `separator`, but only if the document already shows
// exactly that text there. On false the tail's start is unchanged. The separator is compared as it
// stands in the document, without going through shownText().
bool QX_MdTextBlock::settleTail(const MdInlineSpan &settled, QStringView separator)
{
    restoreText();
    QString text;
    int embeds = 0;
    std::function<void(const MdInlineSpan &)> flatten = [&](const MdInlineSpan &span) {
        if (span.embed) {
            text += QChar(QChar::ObjectReplacementCharacter);
            ++embeds;
        }
        text += shownText(span.text);
        for (const auto &child : span.children)
            flatten(child);
    };
    flatten(settled);
    text += separator;
    const int from = m_tailText + int(m_lineBreaks.size());
    // characterCount() includes the final paragraph end: ten characters count as 11, so the last
    // position a cursor can take is 10.
    if (from + text.size() >= m_doc->characterCount())
        return false;
    QTextCursor c(m_doc);
    c.setPosition(from);
    c.setPosition(from + int(text.size()), QTextCursor::KeepAnchor);
    if (c.selectedText() != text)
        return false;
    m_tailText += int(text.size());
    m_tailEmbeds += embeds;
    return true;
}

void QX_MdTextBlock::breakSettledLines()
{
    // A long paragraph that grows at its end is kept in pieces of a few laid-out lines each (a paragraph end put in
    // where a line starts), so that an append lays out only its last lines: only while laid out at one width.
    if (m_docWidth <= 0)
        return;
    const int from = m_tailText + int(m_lineBreaks.size());
    const QTextBlock last = m_doc->lastBlock();
    const QTextLayout *layout = last.layout();
    // Short paragraphs are left whole. Together with the lower bound of the loop below, this gives
    // each piece split off at least kSettledLines lines.
    if (!layout || layout->lineCount() < 2 * kSettledLines)
        return;
    // the last line that ends before the tail: the lines before it are settled, it and those after it are not
    int settled = -1;
    for (int i = layout->lineCount() - 1; i >= kSettledLines; --i) {
        const QTextLine line = layout->lineAt(i);
        if (last.position() + line.textStart() + line.textLength() < from) {
            settled = i;
            break;
        }
    }
    if (settled < 0)
        return;
    // The new paragraph end takes this position and what follows moves on by one. Only the last
    // paragraph is ever split, so m_lineBreaks stays in rising order, which textOf() needs for its
    // binary search.
    const int pos = last.position() + layout->lineAt(settled).textStart();
    QTextCursor c(m_doc);
    c.setPosition(pos);
    QTextBlockFormat bf = last.blockFormat();
    // Set outright, because a paragraph otherwise takes its direction from its own first letters,
    // and a later piece could turn the other way.
    bf.setLayoutDirection(last.textDirection());
    c.insertBlock(bf, c.charFormat());
    m_lineBreaks.append(pos);
}

void QX_MdTextBlock::joinBrokenLines() const
{
    if (m_lineBreaks.isEmpty())
        return;
    m_doc->setPageSize(QSizeF(0, 0)); // laid out once, at the new width
    QTextCursor c(m_doc);
    c.beginEditBlock();
    // From the last break to the first, as each position counts the breaks before it. With breaks
    // at 100 and 201, deleting 100 first would move the other to 200.
    for (qsizetype i = m_lineBreaks.size() - 1; i >= 0; --i) {
        c.setPosition(m_lineBreaks[i]);
        c.deleteChar();
    }
    c.endEditBlock();
    m_lineBreaks.clear();
    m_docWidth = -1;
}

// Empties the document to save memory and returns whether the text is out. Refused unless m_span
// alone can bring the text back and a height is kept, so that heightForWidth() can still answer
// for that width without it.
bool QX_MdTextBlock::releaseText()
{
    if (m_released)
        return true;
    if (!m_showsSpan || m_pending || !m_embeds.empty() || !m_controls.isEmpty() || !m_lineBreaks.isEmpty() ||
        m_cachedWidth < 0 || hasFocus())
        return false;
    // Kept so that a drag across this block can select it to its end without filling it again.
    m_releasedLength = m_doc->characterCount();
    m_doc->clear();
    m_docWidth = -1;
    m_released = true;
    return true;
}

// Const because reading methods need it too. It refills from m_span without laying out; m_docWidth
// is still -1, so layoutTo() does that when a width is known.
void QX_MdTextBlock::restoreText() const
{
    if (!m_released)
        return;
    m_released = false;
    // the same text as before: selection positions and heights kept stay true
    auto *self = const_cast<QX_MdTextBlock *>(this);
    m_doc->setPageSize(QSizeF(0, 0)); // laid out when a width is asked for
    QTextCursor c(m_doc);
    c.beginEditBlock();
    QTextBlockFormat bf;
    bf.setAlignment(m_alignment);
    c.setBlockFormat(bf);
    std::vector<std::pair<int, int>> positions;
    // The positions go unused: a released block had no embeds, so there are no controls to add.
    self->insertSpan(c, m_span, MdTextStyle{}, positions);
    c.endEditBlock();
    // The nearest view is told that this block holds its text again.
    for (QWidget *p = parentWidget(); p; p = p->parentWidget())
        if (auto *view = qobject_cast<QX_MarkdownView *>(p)) {
            view->releaseHiddenLater();
            break;
        }
}

void QX_MdTextBlock::layoutTo(int width) const
{
    restoreText();
    if (m_docWidth == width)
        return;
    joinBrokenLines(); // they stand where the old width wrapped
    // At least 1, since a negative text width means "no wrapping" to QTextDocument. m_docWidth
    // keeps the width asked for, so the same request is recognised next time.
    m_doc->setTextWidth(qMax(1, width));
    m_docWidth = width;
}

// Keeps the heights of the last two widths, as layouts tend to ask in turns. Asked for 300, 500
// and 300 again, the third call only swaps the two entries and lays nothing out.
int QX_MdTextBlock::heightForWidth(int width) const
{
    if (m_cachedWidth == width)
        return m_cachedHeight;
    if (m_otherWidth == width) {
        std::swap(m_cachedWidth, m_otherWidth);
        std::swap(m_cachedHeight, m_otherHeight);
        return m_cachedHeight;
    }
    layoutTo(width);
    m_otherWidth = std::exchange(m_cachedWidth, width);
    m_otherHeight = std::exchange(m_cachedHeight, qCeil(m_doc->size().height()));
    return m_cachedHeight;
}

// A widget that was never resized still reports a default width, so width() counts only after a
// resize or when minimum and maximum fix it. 0 means no width yet.
int QX_MdTextBlock::givenWidth() const
{
    const bool fixed = minimumWidth() == maximumWidth();
    return testAttribute(Qt::WA_Resized) || fixed ? width() : 0;
}

int QX_MdTextBlock::hintWidth() const
{
    if (const int w = givenWidth(); w > 0)
        return w;
    return m_cachedWidth > 0 ? m_cachedWidth : 400;
}

QSize QX_MdTextBlock::sizeHint() const
{
    const int w = hintWidth();
    return QSize(w, heightForWidth(w));
}

QSize QX_MdTextBlock::minimumSizeHint() const
{
    return QSize(20, 0);
}

namespace {

// Calls `at(index, block, fragment)` for each embed of the document, in text order, while it returns true.
template <typename At> void forEachEmbed(const QTextDocument *doc, At at)
{
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            // Neighbouring embeds differ in their index property, so each one gets a fragment of
            // its own.
            const QTextFragment frag = it.fragment();
            const QTextCharFormat format = frag.charFormat();
            if (format.objectType() == kEmbedType && !at(format.intProperty(kEmbedIndex), block, frag))
                return;
        }
    }
}

// Where the embed in `frag` was laid out (logical, in the document), or an empty rect.
QRectF laidOutRect(const QTextDocument *doc, const QTextBlock &block, const QTextFragment &frag, const MdEmbed &embed)
{
    const int rel = frag.position() - block.position();
    const QTextLine line = block.layout()->lineForTextPosition(rel);
    if (!line.isValid())
        return {};
    const QTextCharFormat format = frag.charFormat();
    const QRectF blockRect = doc->documentLayout()->blockBoundingRect(block);
    const EmbedGeometry g = embedGeometry(embed, format, doc->textWidth());
    // The part of the box above the baseline, which has to agree with the document layout. On the
    // baseline it is the whole box; centred, a box 30 high with an x-height of 8 has (30 + 4) / 2
    // = 17 above and 13 below.
    qreal ascent = g.box.height();
    if (format.verticalAlignment() == QTextCharFormat::AlignMiddle)
        ascent = (g.box.height() + QFontMetrics(format.font()).xHeight() / 2.0) / 2.0;
    const qreal x = blockRect.left() + line.cursorToX(rel);
    const qreal y = blockRect.top() + line.y() + line.ascent() - ascent + g.contentTop;
    return QRectF(QPointF(x, y), g.content);
}

} // namespace

// Uses hintWidth(), so it also answers before the block has a width. An unknown index, or an embed
// not found in the text, gives an empty rect.
QRectF QX_MdTextBlock::embedRect(int index) const
{
    if (index < 0 || index >= int(m_embeds.size()))
        return {};
    layoutTo(hintWidth());
    QRectF rect;
    forEachEmbed(m_doc, [&](int at, const QTextBlock &block, const QTextFragment &frag) {
        if (at != index)
            return true;
        rect = laidOutRect(m_doc, block, frag, *m_embeds[size_t(index)]);
        return false;
    });
    return rect;
}

void QX_MdTextBlock::placeControls(int width)
{
    // one walk of the document for all of them: a block may hold hundreds of embeds
    if (m_controls.isEmpty())
        return;
    layoutTo(width);
    // Slots are indexed by embed, so the walk finds each control directly. A slot is emptied once
    // placed, and the walk stops when `left` reaches 0.
    std::vector<QWidget *> unplaced(m_embeds.size(), nullptr);
    qsizetype left = 0;
    for (QWidget *control : std::as_const(m_controls)) {
        const int index = control->property("mdEmbedIndex").toInt();
        if (index >= 0 && index < int(unplaced.size())) {
            unplaced[size_t(index)] = control;
            ++left;
        } else {
            control->setGeometry(QRect());
        }
    }
    forEachEmbed(m_doc, [&](int index, const QTextBlock &block, const QTextFragment &frag) {
        if (index < 0 || index >= int(unplaced.size()) || !unplaced[size_t(index)])
            return true;
        std::exchange(unplaced[size_t(index)], nullptr)
            ->setGeometry(laidOutRect(m_doc, block, frag, *m_embeds[size_t(index)]).toRect());
        return --left > 0;
    });
    for (QWidget *control : unplaced)
        if (control)
            control->setGeometry(QRect()); // its embed is not in the text
}

void QX_MdTextBlock::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutTo(width());
    placeControls(width());
    if (event->oldSize().width() != width())
        update(); // the text wraps anew
}

void QX_MdTextBlock::paintEvent(QPaintEvent *event)
{
    layoutTo(width());
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    QAbstractTextDocumentLayout::PaintContext ctx;
    ctx.clip = QRectF(event->rect());
    ctx.palette = palette();
    if (m_anchor >= 0 && m_cursor >= 0 && m_anchor != m_cursor) {
        QAbstractTextDocumentLayout::Selection sel;
        sel.cursor = QTextCursor(m_doc);
        sel.cursor.setPosition(m_anchor);
        sel.cursor.setPosition(m_cursor, QTextCursor::KeepAnchor);
        sel.format.setBackground(palette().brush(QPalette::Highlight));
        sel.format.setForeground(palette().brush(QPalette::HighlightedText));
        ctx.selections.append(sel);
    }
    m_doc->documentLayout()->draw(&p, ctx);
}

// The fuzzy hit takes the nearest position for points beside the text, which a drag outside the
// block relies on; no hit at all counts as the start.
int QX_MdTextBlock::hitTest(const QPointF &pos) const
{
    layoutTo(width());
    const int hit = m_doc->documentLayout()->hitTest(pos, Qt::FuzzyHit);
    return hit < 0 ? 0 : hit;
}

void QX_MdTextBlock::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // a new selection: the other blocks of the view lose theirs
    for (QX_MdTextBlock *b : blocksOfView(this))
        if (b != this && b->m_anchor >= 0) {
            b->m_anchor = b->m_cursor = -1;
            b->update();
        }
    // Anchor and cursor start out equal, which counts as nothing selected until the mouse moves.
    m_anchor = m_cursor = hitTest(event->position());
    m_dragged = false;
    update();
}

void QX_MdTextBlock::mouseMoveEvent(QMouseEvent *event)
{
    restoreText();
    const QString href = m_doc->documentLayout()->anchorAt(event->position());
    setCursor(href.isEmpty() ? Qt::IBeamCursor : Qt::PointingHandCursor);
    if (!(event->buttons() & Qt::LeftButton) || m_anchor < 0)
        return;
    // The selection runs from the anchor in this block (which holds the mouse while the button is down) to the
    // pointer, which may stand over another block of the same view: paragraphs, list items and table cells between
    // the two are selected whole.
    const QList<QX_MdTextBlock *> blocks = blocksOfView(this);
    // -1 outside a view: the search for another block is then skipped, and the end of this method
    // moves the cursor in this block alone.
    const int from = blocks.indexOf(this);
    int to = from;
    int pos = hitTest(event->position());
    if (from >= 0 && !rect().contains(event->position().toPoint())) {
        const QPoint global = event->globalPosition().toPoint();
        int found = -1;
        for (int i = 0; i < blocks.size(); ++i) {
            QX_MdTextBlock *b = blocks[i];
            if (!b->isVisible())
                continue;
            const QRect r(b->mapToGlobal(QPoint(0, 0)), b->size());
            if (r.contains(global)) {
                found = i;
                break;
            }
            if (r.top() <= global.y())
                found = i; // the nearest block above the pointer
        }
        // The pointer is above every visible block, so the selection runs back to the start of the
        // first.
        if (found < 0) {
            to = 0;
            pos = 0;
        } else {
            to = found;
            pos = blocks[to]->hitTest(blocks[to]->mapFromGlobal(event->globalPosition()));
        }
    }
    for (int i = 0; i < blocks.size(); ++i) {
        QX_MdTextBlock *b = blocks[i];
        // The final paragraph end is left out: "abc" counts 4 characters and ends at 3. A released
        // block uses the length kept when it was emptied.
        const int end = (b->m_released ? b->m_releasedLength : b->m_doc->characterCount()) - 1;
        int anchor = -1;
        int cursor = -1;
        // Dragging from block 2 down to block 4 selects block 2 from its anchor to its end, block
        // 3 whole, and block 4 from 0 to the pointer. Dragging up swaps the ends. Blocks outside
        // the range get -1 and lose their selection.
        if (i == from) {
            anchor = m_anchor;
            cursor = to == from ? pos : to > from ? end : 0;
        } else if (i == to) {
            anchor = to > from ? 0 : end;
            cursor = pos;
        } else if ((i > from && i < to) || (i < from && i > to)) {
            anchor = 0;
            cursor = end;
        }
        if (b->m_anchor != anchor || b->m_cursor != cursor) {
            b->m_anchor = anchor;
            b->m_cursor = cursor;
            b->update();
        }
    }
    if (blocks.isEmpty() && pos != m_cursor) {
        m_cursor = pos;
        update();
    }
    // Any move with the button down counts as a drag, so letting go over a link then doesn't open
    // it.
    m_dragged = true;
}

void QX_MdTextBlock::mouseReleaseEvent(QMouseEvent *event)
{
    restoreText();
    if (event->button() == Qt::LeftButton && !m_dragged) {
        const QString href = m_doc->documentLayout()->anchorAt(event->position());
        const QUrl url(href);
        if (!href.isEmpty() && openableLink(url))
            QDesktopServices::openUrl(url);
    }
    QWidget::mouseReleaseEvent(event);
}

// Selects the word under the pointer. m_dragged is set so that the release that follows doesn't
// open a link.
void QX_MdTextBlock::mouseDoubleClickEvent(QMouseEvent *event)
{
    restoreText();
    QTextCursor c(m_doc);
    c.setPosition(hitTest(event->position()));
    c.select(QTextCursor::WordUnderCursor);
    m_anchor = c.anchor();
    m_cursor = c.position();
    m_dragged = true;
    update();
}

void QX_MdTextBlock::selectAll()
{
    restoreText();
    m_anchor = 0;
    m_cursor = m_doc->characterCount() - 1;
    update();
}

void QX_MdTextBlock::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Copy)) {
        // A drag may have selected text in several blocks while just one has the focus, so the
        // copy gathers the whole view's. The key is used up even when nothing is selected.
        const QString text = selectionOfView(this);
        if (!text.isEmpty())
            QGuiApplication::clipboard()->setText(text);
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
        return;
    }
    QWidget::keyPressEvent(event);
}

// An opening menu or a switch to another window keeps the selection, so it can still be copied;
// other losses of focus clear it in the whole view.
void QX_MdTextBlock::focusOutEvent(QFocusEvent *event)
{
    if (event->reason() != Qt::PopupFocusReason && event->reason() != Qt::ActiveWindowFocusReason) {
        QList<QX_MdTextBlock *> blocks = blocksOfView(this);
        if (blocks.isEmpty())
            blocks << this;
        for (QX_MdTextBlock *b : blocks)
            if (b->m_anchor >= 0) {
                b->m_anchor = b->m_cursor = -1;
                b->update();
            }
    }
    QWidget::focusOutEvent(event);
}

void QX_MdTextBlock::contextMenuEvent(QContextMenuEvent *event)
{
    // Shown without a nested event loop: a streamed answer may rebuild (and free) this block while the menu is
    // open; the menu then goes with it instead of returning into a destroyed widget.
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // Read when the menu opens, so Copy gives what was selected then even if the selection changes
    // meanwhile.
    const QString selected = selectionOfView(this);
    QAction *copy = menu->addAction(zhEn("复制", "Copy"));
    copy->setEnabled(!selected.isEmpty());
    connect(copy, &QAction::triggered, this, [selected]() { QGuiApplication::clipboard()->setText(selected); });
    QAction *all = menu->addAction(zhEn("全选", "Select all"));
    connect(all, &QAction::triggered, this, &QX_MdTextBlock::selectAll);
    menu->popup(event->globalPos());
}

// Covers `from` up to but not including `to`. Each object character is replaced by its embed's own
// text, so the result may be longer than the range.
QString QX_MdTextBlock::textOf(int from, int to) const
{
    restoreText();
    QString out;
    QTextCursor c(m_doc);
    for (int i = from; i < to; ++i) {
        const QChar ch = m_doc->characterAt(i);
        if (ch == QChar::ObjectReplacementCharacter) {
            // A cursor reports the format of the character before it, hence one past the object
            // character.
            c.setPosition(i + 1);
            const int index = c.charFormat().intProperty(kEmbedIndex);
            if (index >= 0 && index < int(m_embeds.size()))
                out += m_embeds[index]->text();
        } else if (ch == QChar::ParagraphSeparator &&
                   std::binary_search(m_lineBreaks.cbegin(), m_lineBreaks.cend(), i)) {
            continue; // a break put in between laid-out lines, not part of the text
        } else if (ch == QChar::LineSeparator || ch == QChar::ParagraphSeparator) {
            out += QLatin1Char('\n');
        } else {
            out += ch;
        }
    }
    return out;
}

QString QX_MdTextBlock::plainText() const
{
    // Needed before the count below is read: an emptied document counts 1, which would give an
    // empty text.
    restoreText();
    return textOf(0, m_doc->characterCount() - 1);
}

QString QX_MdTextBlock::selectedText() const
{
    if (m_anchor < 0 || m_cursor < 0 || m_anchor == m_cursor)
        return {};
    // The cursor stands before the anchor when the drag went backwards, so the two are put in
    // order.
    return textOf(qMin(m_anchor, m_cursor), qMax(m_anchor, m_cursor));
}
