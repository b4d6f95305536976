#include "markdown_custom/qx_markdown_view.h"

#include "main/app_localizations.h"
#include "markdown_custom/latex.h"
#include "markdown_custom/qx_code_highlight.h"
#include "markdown_custom/qx_code_wrapper.h"
#include "markdown_custom/qx_custom_node.h"
#include "state/root_state.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QGridLayout>
#include <QHash>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QSet>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>
#include <QTextObjectInterface>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <utility>

namespace {

constexpr int kEmbedType = QTextFormat::UserObject + 7;
constexpr int kEmbedIndex = QTextFormat::UserProperty + 11;
constexpr int kBlockSpacing = 8; // two 4-px block margins

QFont baseFont()
{
    return QApplication::font();
}

QTextCharFormat charFormat(const MdTextStyle &style)
{
    QTextCharFormat f;
    f.setFont(style.font(baseFont()), QTextCharFormat::FontPropertiesAll);
    if (style.color)
        f.setForeground(*style.color);
    if (style.background)
        f.setBackground(*style.background);
    if (style.href && !style.href->isEmpty()) {
        f.setAnchor(true);
        f.setAnchorHref(*style.href);
        f.setToolTip(*style.href);
    }
    return f;
}

// Where an embed stands: the box reserved in the line and where its content is drawn inside that box.
struct EmbedGeometry
{
    QSizeF box;
    qreal contentTop = 0;
    QSizeF content;
};

EmbedGeometry embedGeometry(const MdEmbed &embed, const QTextFormat &format, qreal availableWidth)
{
    EmbedGeometry g;
    g.content = embed.size(availableWidth);
    const qreal d = embed.descent();
    if (d <= 0) {
        g.box = g.content;
        return g;
    }
    const QFontMetrics fm(format.toCharFormat().font());
    if (format.toCharFormat().verticalAlignment() != QTextCharFormat::AlignMiddle) {
        // the descent fits in the line's own: reserve the part above the baseline, draw the rest below it
        g.box = QSizeF(g.content.width(), g.content.height() - d);
        return g;
    }
    // centred on half the x-height by the layout: pad so that the baseline falls where the formula's does
    const qreal halfX = fm.xHeight() / 2.0;
    const qreal above = g.content.height() - d;
    const qreal below = qMax(d, above - halfX);
    g.box = QSizeF(g.content.width(), 2 * below + halfX);
    g.contentTop = below + halfX - above;
    return g;
}

} // namespace

bool openableLink(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("mailto");
}

// ---- text block -------------------------------------------------------------------------------------------------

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
    const QList<QX_MdTextBlock *> blocks = blocksOfView(block);
    if (blocks.isEmpty())
        return block->selectedText();
    QStringList parts;
    for (const QX_MdTextBlock *b : blocks)
        if (const QString t = b->selectedText(); !t.isEmpty())
            parts << t;
    return parts.join(QLatin1Char('\n'));
}

class MdEmbedHandler : public QObject, public QTextObjectInterface
{
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)
public:
    MdEmbedHandler(const std::vector<std::shared_ptr<MdEmbed>> *embeds, QObject *parent)
        : QObject(parent), m_embeds(embeds)
    {
    }
    const MdEmbed *embed(const QTextFormat &format) const
    {
        const int index = format.intProperty(kEmbedIndex);
        if (index < 0 || index >= int(m_embeds->size()))
            return nullptr;
        return (*m_embeds)[index].get();
    }
    QSizeF intrinsicSize(QTextDocument *doc, int, const QTextFormat &format) override
    {
        const MdEmbed *e = embed(format);
        return e ? embedGeometry(*e, format, doc->textWidth()).box : QSizeF();
    }
    void drawObject(QPainter *painter, const QRectF &rect, QTextDocument *doc, int, const QTextFormat &format) override
    {
        const MdEmbed *e = embed(format);
        if (!e)
            return;
        const EmbedGeometry g = embedGeometry(*e, format, doc->textWidth());
        e->paint(painter, QRectF(QPointF(rect.left(), rect.top() + g.contentTop), g.content));
    }

private:
    const std::vector<std::shared_ptr<MdEmbed>> *m_embeds;
};

QX_MdTextBlock::QX_MdTextBlock(SpanBuilder builder, Qt::Alignment alignment, QWidget *parent)
    : QWidget(parent), m_builder(std::move(builder)), m_alignment(alignment), m_doc(new QTextDocument(this)),
      m_handler(new MdEmbedHandler(&m_embeds, this))
{
    m_doc->setDocumentMargin(0);
    m_doc->setUndoRedoEnabled(false);
    m_doc->documentLayout()->registerHandler(kEmbedType, m_handler);
    setMouseTracking(true);
    // growing taller (text added at its end) draws only the new part; a new width draws it all (see resizeEvent)
    setAttribute(Qt::WA_StaticContents);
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

void QX_MdTextBlock::rebuild()
{
    qDeleteAll(m_controls);
    m_controls.clear();
    m_doc->clear();
    m_embeds.clear();
    m_lineBreaks.clear();
    m_anchor = m_cursor = -1;
    MdAsync::takePending();
    m_span = m_builder ? m_builder() : MdInlineSpan{};
    m_pending = MdAsync::takePending();

    // laid out once: at the width the block was given, or (none yet) when it is given one or asked its height
    const int w = givenWidth();
    if (w > 0)
        m_doc->setTextWidth(w);
    else
        m_doc->setPageSize(QSizeF(0, 0));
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
    m_cachedWidth = m_otherWidth = -1;
}

void QX_MdTextBlock::insertSpan(QTextCursor &c, const MdInlineSpan &span, const MdTextStyle &inherited,
                                std::vector<std::pair<int, int>> &positions)
{
    const MdTextStyle style = inherited.merge(span.style);
    if (span.embed) {
        const int index = int(m_embeds.size());
        m_embeds.push_back(span.embed);
        QTextCharFormat f = charFormat(style);
        f.setObjectType(kEmbedType);
        f.setProperty(kEmbedIndex, index);
        if (span.embed->descent() > QFontMetrics(f.font()).descent())
            f.setVerticalAlignment(QTextCharFormat::AlignMiddle);
        positions.emplace_back(index, c.position());
        c.insertText(QString(QChar::ObjectReplacementCharacter), f);
    }
    if (!span.text.isEmpty())
        c.insertText(shownText(span.text), charFormat(style));
    for (const auto &child : span.children)
        insertSpan(c, child, style, positions);
}

QString QX_MdTextBlock::shownText(QString text)
{
    text.replace(QLatin1Char('\n'), QChar(QChar::LineSeparator));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    return text;
}

void QX_MdTextBlock::addControls(const std::vector<std::pair<int, int>> &positions)
{
    const qsizetype first = m_controls.size();
    for (const auto &[index, pos] : positions) {
        if (QWidget *control = m_embeds[index]->createWidget(this)) {
            control->setProperty("mdEmbedIndex", index);
            control->setProperty("mdEmbedPos", pos);
            m_controls.append(control);
        }
    }
    if (m_controls.size() > first && givenWidth() > 0)
        placeControls(givenWidth());
    for (qsizetype i = first; i < m_controls.size(); ++i)
        m_controls[i]->show();
}

void QX_MdTextBlock::waitForResources()
{
    disconnect(m_waiting);
    if (m_pending) {
        m_waiting =
            connect(&MdAsync::instance(), &MdAsync::ready, this, &QX_MdTextBlock::rebuild, Qt::UniqueConnection);
    }
}

void QX_MdTextBlock::replaceTail(const SpanBuilder &tail, SpanBuilder whole)
{
    m_builder = std::move(whole);
    const int from = m_tailText + int(m_lineBreaks.size());
    for (qsizetype i = m_controls.size() - 1; i >= 0; --i)
        if (m_controls[i]->property("mdEmbedIndex").toInt() >= m_tailEmbeds)
            delete m_controls.takeAt(i);
    m_embeds.resize(size_t(m_tailEmbeds));
    if (m_anchor > from || m_cursor > from)
        m_anchor = m_cursor = -1;
    MdAsync::takePending();
    const MdInlineSpan span = tail ? tail() : MdInlineSpan{};
    if (MdAsync::takePending())
        m_pending = true;
    QTextCursor c(m_doc);
    c.beginEditBlock();
    c.setPosition(from);
    c.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    c.removeSelectedText();
    fillAndClose(c, span);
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

bool QX_MdTextBlock::settleTail(const MdInlineSpan &settled, QStringView separator)
{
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
    const int pos = last.position() + layout->lineAt(settled).textStart();
    QTextCursor c(m_doc);
    c.setPosition(pos);
    QTextBlockFormat bf = last.blockFormat();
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
    for (qsizetype i = m_lineBreaks.size() - 1; i >= 0; --i) {
        c.setPosition(m_lineBreaks[i]);
        c.deleteChar();
    }
    c.endEditBlock();
    m_lineBreaks.clear();
    m_docWidth = -1;
}

void QX_MdTextBlock::layoutTo(int width) const
{
    if (m_docWidth == width)
        return;
    joinBrokenLines(); // they stand where the old width wrapped
    m_doc->setTextWidth(qMax(1, width));
    m_docWidth = width;
}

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
    qreal ascent = g.box.height();
    if (format.verticalAlignment() == QTextCharFormat::AlignMiddle)
        ascent = (g.box.height() + QFontMetrics(format.font()).xHeight() / 2.0) / 2.0;
    const qreal x = blockRect.left() + line.cursorToX(rel);
    const qreal y = blockRect.top() + line.y() + line.ascent() - ascent + g.contentTop;
    return QRectF(QPointF(x, y), g.content);
}

} // namespace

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
    m_anchor = m_cursor = hitTest(event->position());
    m_dragged = false;
    update();
}

void QX_MdTextBlock::mouseMoveEvent(QMouseEvent *event)
{
    const QString href = m_doc->documentLayout()->anchorAt(event->position());
    setCursor(href.isEmpty() ? Qt::IBeamCursor : Qt::PointingHandCursor);
    if (!(event->buttons() & Qt::LeftButton) || m_anchor < 0)
        return;
    // The selection runs from the anchor in this block (which holds the mouse while the button is down) to the
    // pointer, which may stand over another block of the same view: paragraphs, list items and table cells between
    // the two are selected whole.
    const QList<QX_MdTextBlock *> blocks = blocksOfView(this);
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
        const int end = b->m_doc->characterCount() - 1;
        int anchor = -1;
        int cursor = -1;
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
    m_dragged = true;
}

void QX_MdTextBlock::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && !m_dragged) {
        const QString href = m_doc->documentLayout()->anchorAt(event->position());
        const QUrl url(href);
        if (!href.isEmpty() && openableLink(url))
            QDesktopServices::openUrl(url);
    }
    QWidget::mouseReleaseEvent(event);
}

void QX_MdTextBlock::mouseDoubleClickEvent(QMouseEvent *event)
{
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
    m_anchor = 0;
    m_cursor = m_doc->characterCount() - 1;
    update();
}

void QX_MdTextBlock::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Copy)) {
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
    const QString selected = selectionOfView(this);
    QAction *copy = menu->addAction(zhEn("复制", "Copy"));
    copy->setEnabled(!selected.isEmpty());
    connect(copy, &QAction::triggered, this, [selected]() { QGuiApplication::clipboard()->setText(selected); });
    QAction *all = menu->addAction(zhEn("全选", "Select all"));
    connect(all, &QAction::triggered, this, &QX_MdTextBlock::selectAll);
    menu->popup(event->globalPos());
}

QString QX_MdTextBlock::textOf(int from, int to) const
{
    QString out;
    QTextCursor c(m_doc);
    for (int i = from; i < to; ++i) {
        const QChar ch = m_doc->characterAt(i);
        if (ch == QChar::ObjectReplacementCharacter) {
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
    return textOf(0, m_doc->characterCount() - 1);
}

QString QX_MdTextBlock::selectedText() const
{
    if (m_anchor < 0 || m_cursor < 0 || m_anchor == m_cursor)
        return {};
    return textOf(qMin(m_anchor, m_cursor), qMax(m_anchor, m_cursor));
}

// ---- block widgets ----------------------------------------------------------------------------------------------

namespace {

// A column of blocks (list item, quote body).
class BlockColumn : public QWidget
{
public:
    explicit BlockColumn(QWidget *parent = nullptr) : QWidget(parent), m_layout(new QVBoxLayout(this))
    {
        m_layout->setContentsMargins(0, 0, 0, 0);
        m_layout->setSpacing(kBlockSpacing);
    }
    QVBoxLayout *layout() const { return m_layout; }

private:
    QVBoxLayout *m_layout;
};

class QuoteBlock : public QWidget
{
public:
    QuoteBlock(QColor bar, QWidget *parent) : QWidget(parent), column(new BlockColumn(this)), m_bar(std::move(bar))
    {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(14, 2, 0, 2);
        layout->addWidget(column);
    }
    BlockColumn *column;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(QRect(0, 0, 4, height()), m_bar);
    }

private:
    QColor m_bar;
};

class TableBlock;

// A table cell: its text block inside the cell's padding (the table paints the cell's colour). When the block's
// height may have changed (a formula arrived), the cell has its row measured again.
class TableCell : public QWidget
{
public:
    explicit TableCell(QWidget *table) : QWidget(table), m_layout(new QVBoxLayout(this))
    {
        m_layout->setContentsMargins(kPadding);
    }
    static constexpr QMargins kPadding{10, 6, 10, 6};
    void setBlock(QX_MdTextBlock *block)
    {
        m_block = block;
        m_layout->addWidget(block);
    }
    QX_MdTextBlock *block() const { return m_block; }
    int row = 0;

protected:
    bool event(QEvent *event) override;

private:
    QVBoxLayout *m_layout;
    QX_MdTextBlock *m_block = nullptr;
};

class TableBlock;

// A band of a few rows of a table: it holds their cells and draws their background. A widget walks all its children
// to find the one under the mouse or the parts they cover; in bands, that is a few rows' cells, not a long table's.
class TableBand : public QWidget
{
public:
    explicit TableBand(TableBlock *table);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    TableBlock *m_table;
};

// A table: a grid of cells with a 1-px border around and between them, every column the same share of the width
// (cells wrap their text), every row as high as its highest cell. The places of the rows are kept for the width the
// table is laid out at: a row added under the others (a table that streams) is measured and placed alone.
class TableBlock : public QWidget
{
public:
    TableBlock(QColor border, QColor header, QColor body, QWidget *parent)
        : QWidget(parent), m_border(std::move(border)), m_header(std::move(header)), m_body(std::move(body))
    {
        // a row added at the bottom draws only itself; a new width draws it all (see place)
        setAttribute(Qt::WA_StaticContents);
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    int headerRows = 0;
    int rowCount() const { return int(m_rows.size()); }
    int columnCount() const { return m_columns; }

    // Adds a row under the others (a header row while `header`).
    void appendRow(std::vector<TableCell *> cells, bool header)
    {
        for (TableCell *cell : cells)
            cell->row = rowCount();
        if (int(cells.size()) > m_columns) {
            m_columns = int(cells.size());
            setMinimumWidth(m_columns * kMinColumn + (m_columns - 1) * kSpacing + 2 * kMargin);
            forget(); // every row is measured again at the new columns
        }
        m_rows.push_back({std::move(cells)});
        if (header)
            headerRows = rowCount();
        m_otherWidth = -1;
        if (m_width > 0) {
            Row &row = m_rows.back();
            row.hint = measureRow(row, m_colW);
            row.top = m_rows.size() > 1 ? m_rows[m_rows.size() - 2].top + m_rows[m_rows.size() - 2].height + kSpacing
                                        : kMargin;
            row.height = row.hint;
            m_total += row.hint + (m_rows.size() > 1 ? kSpacing : 0);
            place();
            update(rowRect(rowCount() - 1));
        }
        // shown once placed (a cell shown in a shown table is drawn where it stands); a new band shows its cells
        if (isVisible()) {
            TableBand *band = m_bands[size_t(rowCount() - 1) / kBandRows];
            if (!band->isVisible())
                band->show();
            else
                for (TableCell *cell : m_rows.back().cells)
                    cell->show();
        }
        updateGeometry();
    }
    // The widget the cells of the next row are made in.
    QWidget *nextRowParent()
    {
        const size_t band = size_t(rowCount()) / kBandRows;
        if (band == m_bands.size()) {
            auto *b = new TableBand(this);
            if (m_width > 0 && !m_rows.empty())
                b->setGeometry(0, rowRect(rowCount() - 1).bottom(), width(), 0);
            m_bands.push_back(b);
        }
        return m_bands[band];
    }
    // Takes the last row out (with its cells).
    void dropLastRow()
    {
        if (m_rows.empty())
            return;
        if (m_width > 0) {
            update(rowRect(rowCount() - 1));
            m_total -= m_rows.back().hint + (m_rows.size() > 1 ? kSpacing : 0);
        }
        qDeleteAll(m_rows.back().cells);
        m_rows.pop_back();
        if (m_bands.size() * kBandRows > size_t(rowCount()) + kBandRows - 1) {
            delete m_bands.back();
            m_bands.pop_back();
        } else if (m_width > 0 && !m_rows.empty()) {
            fitBand(m_bands.size() - 1);
        }
        headerRows = qMin(headerRows, rowCount());
        m_placedRows = qMin(m_placedRows, rowCount());
        m_otherWidth = -1;
        updateGeometry();
    }
    // A cell's text may have changed its height: its row is measured again and the rows below it move.
    void cellChanged(const TableCell *cell)
    {
        const int r = cell->row;
        if (r >= 0 && r < rowCount() &&
            std::find(m_rows[r].cells.begin(), m_rows[r].cells.end(), cell) != m_rows[r].cells.end())
            rowChanged(r, false);
    }
    // The cells of row `r` show other text (`redraw`: drawn again even when the row keeps its height).
    void rowChanged(int r, bool redraw)
    {
        m_otherWidth = -1;
        if (m_width <= 0 || r < 0 || r >= rowCount())
            return;
        Row &row = m_rows[r];
        const int hint = measureRow(row, m_colW);
        if (hint == row.hint) {
            if (redraw)
                update(rowRect(r));
            return;
        }
        m_total += hint - row.hint;
        row.hint = hint;
        const int top = row.top;
        m_placedRows = qMin(m_placedRows, r); // the rows from this one on move
        place();
        updateGeometry();
        update(QRect(0, top - kSpacing, width(), qMax(height(), m_total) - top + kSpacing));
    }
    const std::vector<TableCell *> &lastRow() const { return m_rows.back().cells; }
    // The cell's place (in this widget) at the width the table is laid out at.
    QRect cellRect(int row, int column) const
    {
        if (m_width <= 0 || row < 0 || row >= rowCount() || column < 0 || column >= m_columns)
            return {};
        return QRect(m_colX[column], m_rows[row].top, m_colW[column], m_rows[row].height);
    }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        width = qMax(width, minimumWidth());
        if (m_width <= 0)
            measure(width);
        if (width == m_width)
            return m_total;
        if (width != m_otherWidth) {
            std::vector<int> x;
            std::vector<int> w;
            columns(width, &x, &w);
            int total = 2 * kMargin + qMax(0, rowCount() - 1) * kSpacing;
            for (const Row &row : m_rows)
                total += measureRow(row, w);
            m_otherWidth = width;
            m_otherHeight = total;
        }
        return m_otherHeight;
    }
    QSize sizeHint() const override
    {
        const int w = width() > 0 ? width() : m_columns * 120 + (m_columns - 1) * kSpacing + 2 * kMargin;
        return QSize(w, heightForWidth(w));
    }
    QSize minimumSizeHint() const override { return QSize(minimumWidth(), 0); }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        if (m_width != width())
            measure(width());
        place();
    }
    void paintEvent(QPaintEvent *event) override
    {
        QPainter p(this);
        p.fillRect(event->rect(), m_border); // the bands draw the cells
    }

private:
    friend class TableBand;
    // Draws the border and the cells' background in `clip` (in the table).
    void paintRows(QPainter &p, const QRect &clip) const
    {
        p.fillRect(clip, m_border);
        if (m_width <= 0)
            return;
        // the rows in the painted part only
        auto it = std::lower_bound(m_rows.begin(), m_rows.end(), clip.top(),
                                   [](const Row &row, int y) { return row.top + row.height <= y; });
        for (; it != m_rows.end() && it->top <= clip.bottom(); ++it) {
            const QColor &color = int(it - m_rows.begin()) < headerRows ? m_header : m_body;
            for (int c = 0; c < m_columns; ++c)
                p.fillRect(QRect(m_colX[c], it->top, m_colW[c], it->height), color);
        }
    }

    static constexpr int kMargin = 1;
    static constexpr int kSpacing = 1;
    static constexpr int kMinColumn = 40;
    static constexpr size_t kBandRows = 16;
    struct Row
    {
        std::vector<TableCell *> cells;
        int hint = 0;   // the height its highest cell asks for at the kept width
        int top = 0;    // where it is placed
        int height = 0; // its placed height (more than the hint when the table is given more than it asks)
    };

    // The columns' left edges and widths at a table width: the width between the borders shared out evenly, the
    // odd pixels spread over the columns.
    void columns(int width, std::vector<int> *x, std::vector<int> *w) const
    {
        x->assign(size_t(m_columns), 0);
        w->assign(size_t(m_columns), 0);
        if (m_columns == 0)
            return;
        shares(width - 2 * kMargin - (m_columns - 1) * kSpacing, w);
        int left = kMargin;
        for (int c = 0; c < m_columns; ++c) {
            (*x)[c] = left;
            left += (*w)[c] + kSpacing;
        }
    }
    // `space` shared out evenly over `parts`, in 1/256 px: each part rounds the sum so far and passes on the rest.
    static void shares(int space, std::vector<int> *parts)
    {
        const qint64 each = qint64(space) * 256 / qint64(parts->size());
        qint64 sum = 0;
        for (int &part : *parts) {
            sum += each;
            part = int(sum % 256 < 128 ? sum / 256 : 1 + sum / 256);
            sum -= qint64(part) * 256;
        }
    }
    static int measureRow(const Row &row, const std::vector<int> &widths)
    {
        int h = 0;
        for (size_t c = 0; c < row.cells.size() && c < widths.size(); ++c)
            h = qMax(h, row.cells[c]->heightForWidth(widths[c]));
        return h;
    }
    // Measures every row at `width` and keeps their places (the cells move at the next place()).
    void measure(int width) const
    {
        m_width = qMax(1, width);
        columns(m_width, &m_colX, &m_colW);
        int y = kMargin;
        for (Row &row : m_rows) {
            row.hint = measureRow(row, m_colW);
            row.top = y;
            row.height = row.hint;
            y += row.hint + kSpacing;
        }
        m_total = m_rows.empty() ? 2 * kMargin : y - kSpacing + kMargin;
        m_placedRows = 0;
        m_placedExtra = -1;
    }
    void forget()
    {
        m_width = -1;
        m_otherWidth = -1;
        m_placedRows = 0;
    }
    // Puts the cells where their rows are: only the rows not yet placed, unless the table's height asks for more
    // than the rows (the rows then share the rest, as a layout would give it).
    void place()
    {
        if (m_width <= 0 || m_width != width())
            return;
        const int extra = qMax(0, height() - m_total);
        if (extra != m_placedExtra || extra > 0) {
            m_placedRows = 0;
            m_placedExtra = extra;
        }
        if (m_placedRows >= rowCount())
            return;
        if (m_placedRows == 0)
            update(); // every row moves (the table keeps what it drew when it only grows)
        std::vector<int> more(m_rows.size(), 0);
        if (extra > 0)
            shares(extra, &more);
        int y = m_placedRows > 0 ? m_rows[m_placedRows - 1].top + m_rows[m_placedRows - 1].height + kSpacing : kMargin;
        for (int r = m_placedRows; r < rowCount(); ++r) {
            Row &row = m_rows[r];
            row.top = y;
            row.height = row.hint + more[r];
            y += row.height + kSpacing;
        }
        // the bands of the rows placed, then their cells (in their band)
        for (size_t b = size_t(m_placedRows) / kBandRows; b < m_bands.size(); ++b)
            fitBand(b);
        for (int r = m_placedRows; r < rowCount(); ++r) {
            const Row &row = m_rows[r];
            const int bandTop = m_rows[size_t(r) / kBandRows * kBandRows].top;
            for (size_t c = 0; c < row.cells.size() && c < m_colW.size(); ++c) {
                TableCell *cell = row.cells[c];
                const QRect rect(m_colX[c], row.top - bandTop, m_colW[c], row.height);
                if (cell->geometry() != rect)
                    cell->setGeometry(rect);
                // set now, not at the cell's resize event (held back while the table is hidden)
                const QRect inner = QRect(QPoint(0, 0), rect.size()).marginsRemoved(TableCell::kPadding);
                if (cell->block() && cell->block()->geometry() != inner)
                    cell->block()->setGeometry(inner);
            }
        }
        m_placedRows = rowCount();
    }
    // Band `b` spans its rows.
    void fitBand(size_t b)
    {
        const size_t first = b * kBandRows;
        const size_t last = qMin(m_rows.size(), first + kBandRows) - 1;
        if (first > last || last >= m_rows.size())
            return;
        const QRect rect(0, m_rows[first].top, width(), m_rows[last].top + m_rows[last].height - m_rows[first].top);
        if (m_bands[b]->geometry() != rect)
            m_bands[b]->setGeometry(rect);
    }
    QRect rowRect(int r) const
    {
        const Row &row = m_rows[r];
        return QRect(0, row.top - kSpacing, width(), row.height + 2 * kSpacing);
    }

    mutable std::vector<Row> m_rows;
    std::vector<TableBand *> m_bands;
    int m_columns = 0;
    // kept for m_width: the columns and the total height the rows ask for
    mutable int m_width = -1;
    mutable std::vector<int> m_colX;
    mutable std::vector<int> m_colW;
    mutable int m_total = 0;
    mutable int m_placedRows = 0;
    mutable int m_placedExtra = -1;
    // the height asked for at another width
    mutable int m_otherWidth = -1;
    mutable int m_otherHeight = 0;
    QColor m_border;
    QColor m_header;
    QColor m_body; // the view's own colours, not the application palette's (a dark view in a light application)
};

bool TableCell::event(QEvent *event)
{
    const bool done = QWidget::event(event);
    if (event->type() == QEvent::LayoutRequest && parentWidget())
        if (auto *table = dynamic_cast<TableBlock *>(parentWidget()->parentWidget()))
            table->cellChanged(this);
    return done;
}

TableBand::TableBand(TableBlock *table) : QWidget(table), m_table(table)
{
    setAttribute(Qt::WA_StaticContents); // grows at its bottom
}

void TableBand::paintEvent(QPaintEvent *event)
{
    QPainter p(this);
    p.translate(0, -y());
    m_table->paintRows(p, event->rect().translated(0, y()));
}

class RuleBlock : public QWidget
{
public:
    RuleBlock(QColor color, QWidget *parent) : QWidget(parent), m_color(std::move(color)) { setFixedHeight(17); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(QRect(0, height() / 2 - 1, width(), 2), m_color);
    }

private:
    QColor m_color;
};

// The renderer's code view: monospaced, highlighted, no wrapping, scrolling sideways when needed.
class CodeView : public QTextEdit
{
public:
    CodeView(const QString &code, const QString &language, const MdConfig &config, QWidget *parent)
        : QTextEdit(parent), m_language(language), m_dark(config.dark)
    {
        setReadOnly(true);
        setFrameShape(QFrame::NoFrame);
        setLineWrapMode(QTextEdit::NoWrap);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        setTextInteractionFlags(Qt::TextSelectableByMouse);
        QPalette pal = palette();
        pal.setColor(QPalette::Base, config.codeBlockBackground);
        pal.setColor(QPalette::Text, config.codeBlockText);
        setPalette(pal);
        setAutoFillBackground(true);
        viewport()->setAutoFillBackground(true);
        // a code block that grows (lines added at its end) draws only its new lines
        setAttribute(Qt::WA_StaticContents);
        viewport()->setAttribute(Qt::WA_StaticContents);
        document()->setDocumentMargin(14);
        MdTextStyle mono;
        mono.monospace = true;
        mono.fontSize = config.paragraphSize - 2;
        mono.color = config.codeBlockText;
        m_base = charFormat(mono);
        fill(0, code);
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        setSizePolicy(policy);
        connect(horizontalScrollBar(), &QScrollBar::rangeChanged, this, [this] { updateGeometry(); });
    }
    const QString &code() const { return m_code; }
    // The code grew at its end (a block still streaming): its last line is written and highlighted again, the
    // lines before it stay as they are laid out.
    void appendCode(const QString &code)
    {
        fill(m_code.lastIndexOf(QLatin1Char('\n')) + 1, code);
        updateGeometry();
    }
    static QColor tokenColor(const QString &kind, bool dark)
    {
        static const QHash<QString, std::pair<QColor, QColor>> colors = {
            {QStringLiteral("keyword"), {QColor(0xcf, 0x22, 0x2e), QColor(0xff, 0x7b, 0x72)}},
            {QStringLiteral("type"), {QColor(0x95, 0x38, 0x00), QColor(0xff, 0xa6, 0x57)}},
            {QStringLiteral("usertype"), {QColor(0x95, 0x38, 0x00), QColor(0xff, 0xa6, 0x57)}},
            {QStringLiteral("classname"), {QColor(0x95, 0x38, 0x00), QColor(0xff, 0xa6, 0x57)}},
            {QStringLiteral("string"), {QColor(0x0a, 0x30, 0x69), QColor(0xa5, 0xd6, 0xff)}},
            {QStringLiteral("regexp"), {QColor(0x0a, 0x30, 0x69), QColor(0xa5, 0xd6, 0xff)}},
            {QStringLiteral("comment"), {QColor(0x6e, 0x77, 0x81), QColor(0x8b, 0x94, 0x9e)}},
            {QStringLiteral("number"), {QColor(0x05, 0x50, 0xae), QColor(0x79, 0xc0, 0xff)}},
            {QStringLiteral("preproc"), {QColor(0xcf, 0x22, 0x2e), QColor(0xff, 0x7b, 0x72)}},
            {QStringLiteral("function"), {QColor(0x82, 0x50, 0xdf), QColor(0xd2, 0xa8, 0xff)}},
            {QStringLiteral("predef_func"), {QColor(0x82, 0x50, 0xdf), QColor(0xd2, 0xa8, 0xff)}},
            {QStringLiteral("specialchar"), {QColor(0x11, 0x63, 0x29), QColor(0x7e, 0xe7, 0x87)}},
            {QStringLiteral("variable"), {QColor(0x95, 0x38, 0x00), QColor(0xff, 0xa6, 0x57)}},
            {QStringLiteral("predef_var"), {QColor(0x05, 0x50, 0xae), QColor(0x79, 0xc0, 0xff)}},
            {QStringLiteral("attribute"), {QColor(0x05, 0x50, 0xae), QColor(0x79, 0xc0, 0xff)}},
            {QStringLiteral("property"), {QColor(0x05, 0x50, 0xae), QColor(0x79, 0xc0, 0xff)}},
            {QStringLiteral("value"), {QColor(0x0a, 0x30, 0x69), QColor(0xa5, 0xd6, 0xff)}},
        };
        const auto it = colors.constFind(kind);
        return it == colors.constEnd() ? QColor() : (dark ? it->second : it->first);
    }
    QSize sizeHint() const override
    {
        const int h = qCeil(document()->size().height()) +
                      (horizontalScrollBar()->maximum() > 0 ? horizontalScrollBar()->sizeHint().height() : 0);
        return QSize(qCeil(document()->idealWidth()), h);
    }
    QSize minimumSizeHint() const override { return QSize(40, sizeHint().height()); }

private:
    // Writes the code from `from` (a line's start) on and highlights that part.
    void fill(qsizetype from, const QString &code)
    {
        QTextCursor c(document());
        // one edit: the changed lines are laid out once at its end, not after every token's colour
        c.beginEditBlock();
        c.setPosition(int(from));
        c.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
        c.insertText(code.mid(from), m_base);
        m_code = code;
        for (const CodeToken &t : highlightCode(code.mid(from), m_language)) {
            const QColor color = tokenColor(t.kind, m_dark);
            if (!color.isValid())
                continue;
            c.setPosition(int(from + t.start));
            c.setPosition(int(from + t.start + t.length), QTextCursor::KeepAnchor);
            QTextCharFormat f;
            f.setForeground(color);
            if (t.kind == QLatin1String("comment"))
                f.setFontItalic(true);
            c.mergeCharFormat(f);
        }
        c.endEditBlock();
    }

    QString m_code;
    QString m_language;
    bool m_dark = false;
    QTextCharFormat m_base;
};

} // namespace

// ---- view -------------------------------------------------------------------------------------------------------

namespace {

struct BuildContext
{
    MdNodeVisitor visitor;
    QX_MarkdownView::CodeWrapperHook codeWrapper;
    MdInlineRules rules;
};

// An HTML block in a view that reads HTML in its text runs: a line that starts with a tag stays an HTML run, any
// other line is markdown again. A line like <audio src="..."> opens an HTML block that would otherwise swallow the
// lines below it up to the next blank line (an attachment's picture or link after an audio attachment).
void addHtmlBlockLines(const QString &text, const MdNodeVisitor &visitor, const MdInlineRules &rules,
                       MdElementNode &root)
{
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString &line = lines[i];
        if (i > 0)
            root.addChild(visitor.textRun(QStringLiteral("\n")));
        if (line.trimmed().startsWith(QLatin1Char('<'))) {
            root.addChild(visitor.textRun(line));
            continue;
        }
        for (const auto &block : qx_markdown::parseBlocks(line, rules))
            visitor.visitChildren(*block, root);
    }
}

QWidget *buildBlock(const std::shared_ptr<MdElement> &holder, const MdElement &e, const BuildContext &ctx,
                    const MdTextStyle &base, QWidget *parent);

// A text block for inline content: either the children of `e`, or, with `runOf`, the inline children range.
QX_MdTextBlock::SpanBuilder spanBuilder(const std::shared_ptr<MdElement> &holder, const MdElement *e, MdTextStyle style,
                                        const BuildContext &ctx, std::vector<const MdNode *> run)
{
    auto visitor = std::make_shared<MdNodeVisitor>(ctx.visitor);
    return [holder, e, style, visitor, run, rules = ctx.rules]() -> MdInlineSpan {
        MdElementNode root(style);
        if (!run.empty()) {
            for (const MdNode *n : run) {
                if (!n->isElement()) {
                    root.addChild(visitor->textRun(static_cast<const MdText *>(n)->text));
                    continue;
                }
                const auto &child = static_cast<const MdElement &>(*n);
                bool fallback = false;
                std::unique_ptr<MdSpanNode> node = visitor->lookup(child, &fallback);
                MdSpanNode *raw = node.get();
                root.addChild(std::move(node));
                if (!fallback && raw->isElementNode())
                    visitor->visitChildren(child, static_cast<MdElementNode &>(*raw));
            }
        } else if (e->tag == QLatin1String("html")) {
            QString text = e->textContent();
            while (text.endsWith(QLatin1Char('\n')))
                text.chop(1);
            if (visitor->textHook())
                addHtmlBlockLines(text, *visitor, rules, root);
            else
                root.addChild(visitor->textRun(text));
        } else {
            visitor->visitChildren(*e, root);
        }
        return root.build();
    };
}

QX_MdTextBlock *textBlock(const std::shared_ptr<MdElement> &holder, const MdElement *e, MdTextStyle style,
                          const BuildContext &ctx, QWidget *parent, Qt::Alignment align = Qt::AlignLeft,
                          std::vector<const MdNode *> run = {})
{
    return new QX_MdTextBlock(spanBuilder(holder, e, std::move(style), ctx, std::move(run)), align, parent);
}

bool isBlockTag(const QString &tag)
{
    static const QSet<QString> blocks = {
        QStringLiteral("p"),     QStringLiteral("h1"),   QStringLiteral("h2"),         QStringLiteral("h3"),
        QStringLiteral("h4"),    QStringLiteral("h5"),   QStringLiteral("h6"),         QStringLiteral("ul"),
        QStringLiteral("ol"),    QStringLiteral("pre"),  QStringLiteral("blockquote"), QStringLiteral("hr"),
        QStringLiteral("table"), QStringLiteral("html"),
    };
    return blocks.contains(tag);
}

// Whether two parsed trees are the same (what a widget built from one shows is what the other would build).
bool sameTree(const MdNode &a, const MdNode &b)
{
    if (a.isElement() != b.isElement())
        return false;
    if (!a.isElement()) {
        const auto &x = static_cast<const MdText &>(a);
        const auto &y = static_cast<const MdText &>(b);
        return x.text == y.text && x.rawHtml == y.rawHtml;
    }
    const auto &x = static_cast<const MdElement &>(a);
    const auto &y = static_cast<const MdElement &>(b);
    if (x.tag != y.tag || x.attributes != y.attributes || x.children.size() != y.children.size())
        return false;
    for (size_t i = 0; i < x.children.size(); ++i)
        if (!sameTree(*x.children[i], *y.children[i]))
            return false;
    return true;
}

// A part of a container element (li, blockquote) as its column shows it: a block, or a run of inline children that
// forms a paragraph of its own.
struct ColumnPart
{
    const MdElement *block = nullptr;
    std::vector<const MdNode *> run;
    bool sameAs(const ColumnPart &other) const
    {
        if (block || other.block)
            return block && other.block && sameTree(*block, *other.block);
        if (run.size() != other.run.size())
            return false;
        for (size_t i = 0; i < run.size(); ++i)
            if (!sameTree(*run[i], *other.run[i]))
                return false;
        return true;
    }
};

std::vector<ColumnPart> columnParts(const MdElement &e)
{
    std::vector<ColumnPart> parts;
    ColumnPart run;
    for (const auto &child : e.children) {
        if (child->isElement() && isBlockTag(static_cast<const MdElement &>(*child).tag)) {
            if (!run.run.empty())
                parts.push_back(std::exchange(run, {}));
            parts.push_back({static_cast<const MdElement *>(child.get()), {}});
        } else {
            if (!child->isElement() && run.run.empty() && static_cast<const MdText &>(*child).text.trimmed().isEmpty())
                continue;
            run.run.push_back(child.get());
        }
    }
    if (!run.run.empty())
        parts.push_back(std::move(run));
    return parts;
}

// Adds the parts of a container element (li, blockquote) from `from` on to a column, one widget each.
void buildChildren(const std::shared_ptr<MdElement> &holder, const MdElement &e, const BuildContext &ctx,
                   const MdTextStyle &base, BlockColumn *column, size_t from = 0)
{
    const std::vector<ColumnPart> parts = columnParts(e);
    std::vector<QWidget *> added;
    for (size_t i = from; i < parts.size(); ++i) {
        QWidget *w = nullptr;
        if (parts[i].block) {
            w = buildBlock(holder, *parts[i].block, ctx, base, column);
        } else {
            const MdTextStyle style = ctx.visitor.config().paragraphStyle().merge(base);
            w = textBlock(holder, &e, style, ctx, column, Qt::AlignLeft, parts[i].run);
        }
        if (w)
            added.push_back(w);
    }
    // shown before they join a shown column (see addTableRows)
    if (column->isVisible())
        for (QWidget *w : added)
            w->show();
    for (QWidget *w : added)
        column->layout()->addWidget(w);
}

// A list: a marker and a column of blocks for each item, one grid row each. It keeps the parsed item each row shows,
// so that a list parsed again keeps the rows whose items parse the same.
class ListBlock : public QWidget
{
public:
    explicit ListBlock(const MdElement &e, QWidget *parent)
        : QWidget(parent), grid(new QGridLayout(this)), ordered(e.tag == QLatin1String("ol")), tag(e.tag),
          attributes(e.attributes), start(e.attributes.value(QStringLiteral("start"), QStringLiteral("1")).toInt())
    {
        grid->setContentsMargins(0, 0, 0, 0);
        grid->setHorizontalSpacing(6);
        grid->setVerticalSpacing(attributes.value(QStringLiteral("tight")) == QLatin1String("true") ? 2
                                                                                                    : kBlockSpacing);
        grid->setColumnStretch(1, 1);
    }
    struct Source
    {
        std::shared_ptr<MdElement> holder;
        const MdElement *item;
    };
    QGridLayout *grid;
    const bool ordered;
    const QString tag;
    const QMap<QString, QString> attributes;
    const int start;
    int rows = 0;
    std::vector<Source> sources; // what each row shows
    BlockColumn *column(int row) const
    {
        QLayoutItem *item = grid->itemAtPosition(row, 1);
        return item ? static_cast<BlockColumn *>(item->widget()) : nullptr;
    }
    // Takes the rows from `row` on out of the grid.
    void dropRows(int row)
    {
        for (; rows > row; --rows)
            for (int c = 0; c < 2; ++c)
                if (QLayoutItem *item = grid->itemAtPosition(rows - 1, c)) {
                    QWidget *w = item->widget();
                    grid->removeItem(item);
                    delete item;
                    delete w;
                }
        sources.resize(size_t(rows));
    }
};

std::vector<const MdElement *> listItems(const MdElement &e)
{
    std::vector<const MdElement *> items;
    for (const auto &child : e.children)
        if (child->isElement())
            items.push_back(static_cast<const MdElement *>(child.get()));
    return items;
}

// Adds a row for each of the parsed items under the list's rows.
void addListRows(const std::shared_ptr<MdElement> &holder, const std::vector<const MdElement *> &items,
                 const BuildContext &ctx, const MdTextStyle &base, ListBlock *list)
{
    const MdTextStyle markerStyle = ctx.visitor.config().paragraphStyle().merge(base);
    struct Row
    {
        QWidget *marker;
        QWidget *column;
    };
    std::vector<Row> rows;
    for (const MdElement *item : items) {
        const MdElement &li = *item;
        const int number = list->start + list->rows + int(rows.size());
        QString marker = list->ordered ? QString::number(number) + QLatin1Char('.') : QString(QChar(0x2022));
        const QString task = li.attributes.value(QStringLiteral("task"));
        if (!task.isEmpty())
            marker = task == QLatin1String("done") ? QString(QChar(0x2611)) : QString(QChar(0x2610));
        auto *markerBlock = new QX_MdTextBlock(
            [marker, markerStyle] {
                MdInlineSpan s;
                s.text = marker;
                s.style = markerStyle;
                return s;
            },
            Qt::AlignRight, list);
        markerBlock->setFixedWidth(list->ordered ? 28 : 18);
        auto *column = new BlockColumn(list);
        buildChildren(holder, li, ctx, base, column);
        rows.push_back({markerBlock, column});
    }
    // shown before they join a shown list (see addTableRows)
    if (list->isVisible())
        for (const Row &row : rows) {
            row.marker->show();
            row.column->show();
        }
    for (size_t i = 0; i < rows.size(); ++i) {
        list->grid->addWidget(rows[i].marker, list->rows, 0, Qt::AlignTop);
        list->grid->addWidget(rows[i].column, list->rows, 1);
        list->sources.push_back({holder, items[i]});
        ++list->rows;
    }
}

QWidget *buildList(const std::shared_ptr<MdElement> &holder, const MdElement &e, const BuildContext &ctx,
                   const MdTextStyle &base, QWidget *parent)
{
    auto *list = new ListBlock(e, parent);
    addListRows(holder, listItems(e), ctx, base, list);
    return list;
}

bool updateBlock(QWidget *w, const MdElement *old, const std::shared_ptr<MdElement> &holder, const MdElement &e,
                 const BuildContext &ctx, const MdTextStyle &base);

// Makes a text block of a column that showed one part (a paragraph, a heading, a run of inline text) show another of
// the same kind; false when it must be built anew.
bool updateText(QWidget *w, const ColumnPart &old, const std::shared_ptr<MdElement> &holder, const MdElement &e,
                const ColumnPart &part, const BuildContext &ctx, const MdTextStyle &base)
{
    auto *text = qobject_cast<QX_MdTextBlock *>(w);
    if (!text)
        return false;
    const MdConfig &config = ctx.visitor.config();
    if (!old.block && !part.block) {
        text->setBuilder(spanBuilder(holder, &e, config.paragraphStyle().merge(base), ctx, part.run));
        return true;
    }
    if (!old.block || !part.block || old.block->tag != part.block->tag)
        return false;
    const QString &tag = part.block->tag;
    if (tag != QLatin1String("p") && !(tag.size() == 2 && tag[0] == QLatin1Char('h') && tag[1].isDigit()))
        return false;
    text->setBuilder(spanBuilder(holder, part.block, config.styleOf(tag).merge(base), ctx, {}));
    return true;
}

// Makes a column built from `old` show `e`: its leading parts that parse the same are kept, the first one that
// changed is updated in place where it can be, and the rest are built again.
void updateColumn(BlockColumn *column, const MdElement &old, const std::shared_ptr<MdElement> &holder,
                  const MdElement &e, const BuildContext &ctx, const MdTextStyle &base)
{
    const std::vector<ColumnPart> before = columnParts(old);
    const std::vector<ColumnPart> after = columnParts(e);
    QVBoxLayout *layout = column->layout();
    // (one widget a part: otherwise nothing is kept)
    const bool matching = layout->count() == int(before.size());
    size_t kept = 0;
    while (matching && kept < before.size() && kept < after.size() && before[kept].sameAs(after[kept]))
        ++kept;
    if (matching && kept == before.size() && kept == after.size())
        return;
    if (matching && kept < before.size() && kept < after.size()) {
        QWidget *w = layout->itemAt(int(kept))->widget();
        if (updateText(w, before[kept], holder, e, after[kept], ctx, base) ||
            (before[kept].block && after[kept].block &&
             updateBlock(w, before[kept].block, holder, *after[kept].block, ctx, base)))
            ++kept;
    }
    while (layout->count() > int(kept)) {
        QLayoutItem *item = layout->takeAt(layout->count() - 1);
        delete item->widget();
        delete item;
    }
    buildChildren(holder, e, ctx, base, column, kept);
    // a block updated in place inside changes this column's size without telling its layout now
    layout->invalidate();
    column->updateGeometry();
}

// Makes the rows of a list from `first` on show `items` (parsed items of a list of the same kind): the leading rows
// whose items parse the same are kept, the first one that changed is updated in place, and the rest are built again.
// False (and nothing changes) when the list must be built anew.
bool updateListRows(ListBlock *list, const std::shared_ptr<MdElement> &holder,
                    const std::vector<const MdElement *> &items, int first, const BuildContext &ctx,
                    const MdTextStyle &base)
{
    // a row left empty in the grid would still take its spacing
    if (first > list->rows || first + int(items.size()) < list->rows)
        return false;
    int kept = first;
    while (kept < list->rows && sameTree(*list->sources[kept].item, *items[kept - first]))
        ++kept;
    if (kept < list->rows && list->sources[kept].item->attributes == items[kept - first]->attributes) {
        if (BlockColumn *column = list->column(kept)) {
            updateColumn(column, *list->sources[kept].item, holder, *items[kept - first], ctx, base);
            list->sources[kept] = {holder, items[kept - first]};
            ++kept;
        }
    }
    list->dropRows(kept);
    addListRows(holder, std::vector<const MdElement *>(items.begin() + (kept - first), items.end()), ctx, base, list);
    list->grid->invalidate(); // its cached heights were those of the items before
    list->updateGeometry();
    return true;
}

// Makes a widget built from `old` (when known) show `e` without building it anew, where its kind allows (lists and
// quotes, whose leading parts are kept); false when it must be built anew.
bool updateBlock(QWidget *w, const MdElement *old, const std::shared_ptr<MdElement> &holder, const MdElement &e,
                 const BuildContext &ctx, const MdTextStyle &base)
{
    if (auto *list = dynamic_cast<ListBlock *>(w))
        return list->tag == e.tag && list->attributes == e.attributes &&
               updateListRows(list, holder, listItems(e), 0, ctx, base);
    if (!old || old->tag != e.tag || old->attributes != e.attributes)
        return false;
    if (e.tag == QLatin1String("blockquote")) {
        auto *quote = dynamic_cast<QuoteBlock *>(w);
        if (!quote)
            return false;
        updateColumn(quote->column, *old, holder, e, ctx, base.merge(ctx.visitor.config().styleOf(e.tag)));
        quote->layout()->invalidate();
        quote->updateGeometry();
        return true;
    }
    return false;
}

// Adds the rows of a parsed table under the table's rows (with `bodyOnly`, only the body's). With `rewriteLast`,
// the first of them is the table's last row written further: its cells show the new text in place.
void addTableRows(const std::shared_ptr<MdElement> &holder, const MdElement &e, const BuildContext &ctx,
                  const MdTextStyle &base, TableBlock *table, bool bodyOnly, bool rewriteLast = false)
{
    const MdConfig &config = ctx.visitor.config();
    for (const auto &section : e.children) {
        if (!section->isElement())
            continue;
        const auto &sec = static_cast<const MdElement &>(*section);
        const bool head = sec.tag == QLatin1String("thead");
        if (head && bodyOnly)
            continue;
        for (const auto &tr : sec.children) {
            if (!tr->isElement())
                continue;
            std::vector<const MdElement *> tds;
            for (const auto &cell : static_cast<const MdElement &>(*tr).children)
                if (cell->isElement())
                    tds.push_back(static_cast<const MdElement *>(cell.get()));
            if (std::exchange(rewriteLast, false)) {
                if (table->rowCount() > table->headerRows && table->lastRow().size() == tds.size()) {
                    for (size_t c = 0; c < tds.size(); ++c)
                        table->lastRow()[c]->block()->setBuilder(
                            spanBuilder(holder, tds[c], config.styleOf(tds[c]->tag).merge(base), ctx, {}));
                    table->rowChanged(table->rowCount() - 1, true);
                    continue;
                }
                table->dropLastRow();
            }
            std::vector<TableCell *> cells;
            for (const MdElement *td : tds) {
                const QString align = td->attributes.value(QStringLiteral("align"));
                const Qt::Alignment a = align == QLatin1String("center")  ? Qt::AlignHCenter
                                        : align == QLatin1String("right") ? Qt::AlignRight
                                                                          : Qt::AlignLeft;
                const MdTextStyle style = config.styleOf(td->tag).merge(base);
                auto *padded = new TableCell(table->nextRowParent());
                padded->setBlock(textBlock(holder, td, style, ctx, padded, a));
                cells.push_back(padded);
            }
            table->appendRow(cells, head);
        }
    }
}

QWidget *buildTable(const std::shared_ptr<MdElement> &holder, const MdElement &e, const BuildContext &ctx,
                    const MdTextStyle &base, QWidget *parent)
{
    const MdConfig &config = ctx.visitor.config();
    auto *table = new TableBlock(config.tableBorder, config.tableHeaderBackground, config.tableBackground, parent);
    addTableRows(holder, e, ctx, base, table, false);
    return table;
}

QWidget *buildBlock(const std::shared_ptr<MdElement> &holder, const MdElement &e, const BuildContext &ctx,
                    const MdTextStyle &base, QWidget *parent)
{
    const MdConfig &config = ctx.visitor.config();
    const QString &tag = e.tag;
    if (tag == QLatin1String("p") || tag == QLatin1String("html") ||
        (tag.size() == 2 && tag[0] == QLatin1Char('h') && tag[1].isDigit()))
        return textBlock(holder, &e,
                         config.styleOf(tag == QLatin1String("html") ? QStringLiteral("p") : tag).merge(base), ctx,
                         parent);
    if (tag == QLatin1String("ul") || tag == QLatin1String("ol"))
        return buildList(holder, e, ctx, base, parent);
    if (tag == QLatin1String("blockquote")) {
        auto *quote = new QuoteBlock(config.quoteBar, parent);
        buildChildren(holder, e, ctx, base.merge(config.styleOf(tag)), quote->column);
        return quote;
    }
    if (tag == QLatin1String("table"))
        return buildTable(holder, e, ctx, base, parent);
    if (tag == QLatin1String("hr"))
        return new RuleBlock(config.ruleColor, parent);
    if (tag == QLatin1String("pre")) {
        const MdElement *code = nullptr;
        for (const auto &child : e.children)
            if (child->isElement())
                code = static_cast<const MdElement *>(child.get());
        QString text = code ? code->textContent() : e.textContent();
        if (text.endsWith(QLatin1Char('\n')))
            text.chop(1);
        QString language = code ? code->attributes.value(QStringLiteral("class")) : QString();
        language.remove(QStringLiteral("language-"));
        language = language.section(QLatin1Char(' '), 0, 0);
        auto *view = new CodeView(text, language, config, nullptr);
        QWidget *wrapped = ctx.codeWrapper ? ctx.codeWrapper(view, text) : nullptr;
        if (!wrapped)
            wrapped = view;
        wrapped->setParent(parent);
        return wrapped;
    }
    return nullptr;
}

} // namespace

QX_MarkdownView::QX_MarkdownView(QWidget *parent)
    : QWidget(parent),
      m_config(MdConfig::forStore()), m_rules{std::make_shared<LatexSyntax>()}, m_bindings{latexGenerator()},
      m_codeWrapper(
          [](QWidget *codeView, const QString &code) -> QWidget * { return new CodeWrapperWidget(codeView, code); }),
      m_dark(isDark())
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    connect(&rootStore(), &RootStore::changed, this, &QX_MarkdownView::onThemeChanged);
}

QX_MarkdownView::~QX_MarkdownView() = default;

void QX_MarkdownView::setInlineRules(MdInlineRules rules)
{
    m_rules = std::move(rules);
    rebuildAll();
}

void QX_MarkdownView::setTagBindings(std::vector<MdTagBinding> bindings)
{
    m_bindings = std::move(bindings);
    rebuildAll();
}

void QX_MarkdownView::setTextRunHook(MdTextRunMaker hook)
{
    m_textHook = std::move(hook);
    rebuildAll();
}

void QX_MarkdownView::setCodeWrapperHook(CodeWrapperHook hook)
{
    m_codeWrapper = std::move(hook);
    rebuildAll();
}

void QX_MarkdownView::setAudioWidgetFactory(std::function<QWidget *(const QString &, int, int)> factory)
{
    AudioNode::setWidgetFactory(std::move(factory));
}

QString QX_MarkdownView::markdownToHtml(const QString &markdown)
{
    return qx_markdown::markdownToHtml(markdown, {std::make_shared<LatexSyntax>()});
}

MdNodeVisitor QX_MarkdownView::visitor() const
{
    return MdNodeVisitor(m_config, m_bindings, m_textHook);
}

QWidget *QX_MarkdownView::blockAt(int index) const
{
    return index >= 0 && index < int(m_items.size()) ? m_items[index].widget : nullptr;
}

QList<QX_MdTextBlock *> QX_MarkdownView::textBlocks() const
{
    QList<QX_MdTextBlock *> out;
    for (const Item &item : m_items) {
        if (auto *t = qobject_cast<QX_MdTextBlock *>(item.widget))
            out.append(t);
        for (auto *t : item.widget->findChildren<QX_MdTextBlock *>())
            out.append(t);
    }
    return out;
}

bool QX_MarkdownView::hasPendingResources() const
{
    for (QX_MdTextBlock *t : textBlocks())
        if (t->pending())
            return true;
    return false;
}

void QX_MarkdownView::setMarkdown(const QString &markdown)
{
    m_source = markdown;
    rebuildAll();
}

void QX_MarkdownView::rebuildAll()
{
    for (const Item &item : m_items)
        delete item.widget;
    m_items.clear();
    m_chunks.clear();
    if (!m_source.isEmpty()) {
        QList<qsizetype> starts = qx_markdown::chunkStarts(m_source, 0);
        starts.prepend(0);
        for (int i = 0; i < starts.size(); ++i)
            buildChunk(starts[i], i + 1 < starts.size() ? starts[i + 1] : m_source.size());
    }
    findOpenFence();
    findOpenTable();
    findOpenParagraph();
    findOpenList();
    relayout();
}

void QX_MarkdownView::appendMarkdown(const QString &text)
{
    if (text.isEmpty())
        return;
    if (m_chunks.empty()) {
        setMarkdown(m_source + text);
        return;
    }
    const qsizetype oldSize = m_source.size();
    m_source += text;
    if (extendOpenFence(oldSize) || extendOpenTable(oldSize) || extendOpenParagraph(oldSize) ||
        extendOpenList(oldSize)) {
        m_items.back().block.reset(); // it no longer shows what it was built from
        relayout(int(m_items.size()) - 1);
        return;
    }
    // Only the last piece can change: parse it again. Its leading blocks that parse as before keep their widgets
    // (a list keeps its leading items), the others are built again.
    const Chunk last = m_chunks.back();
    m_chunks.pop_back();
    Reuse reuse;
    reuse.items.assign(m_items.begin() + last.firstItem, m_items.end());
    m_items.resize(last.firstItem);
    QList<qsizetype> starts = qx_markdown::chunkStarts(m_source, last.start);
    starts.prepend(last.start);
    for (int i = 0; i < starts.size(); ++i)
        buildChunk(starts[i], i + 1 < starts.size() ? starts[i + 1] : m_source.size(), &reuse);
    for (size_t i = reuse.next; i < reuse.items.size(); ++i)
        delete reuse.items[i].widget;
    findOpenFence();
    findOpenTable();
    findOpenParagraph();
    findOpenList();
    relayout(last.firstItem + int(reuse.kept));
}

namespace {

// The code an open fence shows: every line after its opening line, without the last line break.
QString openFenceCode(const QString &source, qsizetype content)
{
    QString code = source.mid(content);
    if (code.endsWith(QLatin1Char('\n')))
        code.chop(1);
    return code;
}

// The lines from the start of the one that an append to `oldSize` touched (not before `floor`) to the end, in
// `lines`, and where they start; false when they hold what the parser rewrites (carriage returns, NULs).
bool touchedLines(const QString &source, qsizetype oldSize, qsizetype floor, qsizetype *from, QList<QStringView> *lines)
{
    *from = qMax(floor, source.lastIndexOf(QLatin1Char('\n'), qMax<qsizetype>(0, oldSize - 1)) + 1);
    const QStringView changed = QStringView(source).mid(*from);
    if (changed.contains(QLatin1Char('\r')) || changed.contains(QChar(0)))
        return false;
    *lines = changed.split(QLatin1Char('\n'));
    return true;
}

CodeView *codeViewOf(QWidget *item)
{
    if (auto *wrapper = qobject_cast<CodeWrapperWidget *>(item))
        item = wrapper->codeView();
    return dynamic_cast<CodeView *>(item);
}

} // namespace

void QX_MarkdownView::findOpenFence()
{
    m_openFenceItem = nullptr;
    m_openFenceContent = -1;
    if (m_chunks.empty() || m_items.empty() || m_chunks.back().itemCount == 0)
        return;
    QChar fence;
    const qsizetype content = qx_markdown::openFenceContent(m_source, m_chunks.back().start, &fence);
    if (content < 0)
        return;
    // taken only when the parser made of it what extending it would show
    QWidget *item = m_items.back().widget;
    const CodeView *view = codeViewOf(item);
    if (!view || view->code() != openFenceCode(m_source, content))
        return;
    m_openFenceItem = item;
    m_openFenceContent = content;
    m_openFenceChar = fence;
}

void QX_MarkdownView::findOpenTable()
{
    m_openTableItem = nullptr;
    m_openTableBody = -1;
    if (m_chunks.empty() || m_chunks.back().itemCount != 1)
        return;
    auto *table = dynamic_cast<TableBlock *>(m_items.back().widget);
    if (!table)
        return;
    // a piece that is one table whose every line is a row of bars, and no blank line yet
    const qsizetype start = m_chunks.back().start;
    qsizetype body = -1;
    int line = 0;
    int bodyRows = 0;
    for (qsizetype pos = start; pos < m_source.size(); ++line) {
        qsizetype end = m_source.indexOf(QLatin1Char('\n'), pos);
        if (end < 0)
            end = m_source.size();
        if (end == pos || m_source[pos] != QLatin1Char('|'))
            return;
        if (line == 2)
            body = pos;
        if (line >= 2)
            ++bodyRows;
        pos = end + 1;
    }
    if (body < 0 || table->rowCount() != table->headerRows + bodyRows || table->headerRows != 1)
        return;
    m_openTableItem = table;
    m_openTableBody = body;
}

bool QX_MarkdownView::extendOpenTable(qsizetype oldSize)
{
    if (!m_openTableItem)
        return false;
    qsizetype from = 0;
    QList<QStringView> lines;
    if (!touchedLines(m_source, oldSize, m_openTableBody, &from, &lines))
        return false;
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast(); // the text ends with a line break
    for (QStringView line : lines)
        if (line.isEmpty() || line[0] != QLatin1Char('|'))
            return false; // a blank line or another block: parse the piece again
    // the rows that changed, parsed under the table's head
    const qsizetype start = m_chunks.back().start;
    const QString text = m_source.mid(start, m_openTableBody - start) + m_source.mid(from);
    auto blocks = qx_markdown::parseBlocks(text, m_rules);
    if (blocks.size() != 1 || blocks.front()->tag != QLatin1String("table"))
        return false;
    std::shared_ptr<MdElement> holder(std::move(blocks.front()));
    int bodyRows = 0;
    for (const auto &section : holder->children)
        if (section->isElement() && static_cast<const MdElement &>(*section).tag == QLatin1String("tbody"))
            for (const auto &tr : static_cast<const MdElement &>(*section).children)
                bodyRows += tr->isElement() ? 1 : 0;
    if (bodyRows != lines.size())
        return false;
    auto *table = static_cast<TableBlock *>(m_openTableItem);
    const BuildContext ctx{visitor(), m_codeWrapper, m_rules};
    // the first row parsed is the row that was still being written, when the append went on with it
    addTableRows(holder, *holder, ctx, MdTextStyle{}, table, true, from < oldSize);
    return true;
}

bool QX_MarkdownView::extendOpenFence(qsizetype oldSize)
{
    if (!m_openFenceItem)
        return false;
    // the lines that changed: the last one before the append and the new ones
    qsizetype from = 0;
    QList<QStringView> lines;
    if (!touchedLines(m_source, oldSize, m_openFenceContent, &from, &lines))
        return false; // line ends and characters the parser rewrites
    for (QStringView line : lines) {
        while (!line.isEmpty() && (line[0] == QLatin1Char(' ') || line[0] == QLatin1Char('\t')))
            line = line.mid(1);
        if (!line.isEmpty() && line[0] == m_openFenceChar)
            return false; // may close the block: parse it again
    }
    CodeView *view = codeViewOf(m_openFenceItem);
    const QString code = openFenceCode(m_source, m_openFenceContent);
    view->appendCode(code);
    if (auto *wrapper = qobject_cast<CodeWrapperWidget *>(m_openFenceItem))
        wrapper->setCode(code);
    return true;
}

namespace {

// Whether a line that starts like this stays a paragraph's line however it goes on: no block (list, heading, quote,
// fence, rule, table, definition, HTML) starts with a letter, a dollar or an opening bracket or quote, nor with two
// emphasis marks before a letter.
bool staysParagraphLine(QStringView line)
{
    if (line.isEmpty())
        return false;
    const QChar c = line[0];
    if (c.isLetter() || c == QLatin1Char('$') || c == QLatin1Char('(') || c == QLatin1Char('"') || c == QChar(0x201C) ||
        c == QChar(0x2018) || c == QChar(0xFF08) || c == QChar(0x300C))
        return true;
    return line.size() > 2 && (c == QLatin1Char('*') || c == QLatin1Char('_')) && line[1] == c &&
           line[2].isLetterOrNumber();
}

// Whether parsed inline text leaves something open that later text could close: a mark of emphasis, code, a link,
// a tag or a formula left as plain text (the content of code spans and formulas does not count).
bool leavesSyntaxOpen(const MdElement &e)
{
    static const QString marks = QStringLiteral("*_~`[]<>$\\");
    for (const auto &child : e.children) {
        if (!child->isElement()) {
            const QString &text = static_cast<const MdText &>(*child).text;
            for (const QChar ch : text)
                if (marks.contains(ch))
                    return true;
            continue;
        }
        const auto &el = static_cast<const MdElement &>(*child);
        static const QSet<QString> nested = {QStringLiteral("em"), QStringLiteral("strong"), QStringLiteral("del"),
                                             QStringLiteral("a"), QStringLiteral("u")};
        if (nested.contains(el.tag) && leavesSyntaxOpen(el))
            return true;
    }
    return false;
}

// The span of a parsed paragraph, as a text block makes it.
MdInlineSpan paragraphSpan(const MdElement &p, const MdNodeVisitor &visitor, const MdTextStyle &style)
{
    MdElementNode root(style);
    visitor.visitChildren(p, root);
    return root.build();
}

} // namespace

void QX_MarkdownView::findOpenParagraph()
{
    m_openParagraph = nullptr;
    m_openParagraphSource.reset();
    m_openParagraphTail = -1;
    if (m_textHook || m_chunks.empty() || m_chunks.back().itemCount < 1 || m_lastChunkTag != QLatin1String("p"))
        return;
    auto *block = qobject_cast<QX_MdTextBlock *>(m_items.back().widget);
    qsizetype start = m_chunks.back().start;
    if (m_chunks.back().itemCount > 1) {
        // the piece ends in a paragraph of one line after a blank one (a piece starts there once the line ends)
        const qsizetype lineStart = m_source.lastIndexOf(QLatin1Char('\n')) + 1;
        if (lineStart < 2 || lineStart <= start)
            return;
        const qsizetype previous = m_source.lastIndexOf(QLatin1Char('\n'), lineStart - 2) + 1;
        if (!QStringView(m_source).mid(previous, lineStart - 1 - previous).trimmed().isEmpty())
            return;
        start = lineStart;
    }
    const QStringView text = QStringView(m_source).mid(start);
    if (!block || text.contains(QLatin1Char('\r')) || text.contains(QChar(0)))
        return;
    if (!staysParagraphLine(text.mid(text.lastIndexOf(QLatin1Char('\n')) + 1)))
        return;
    m_openParagraph = block;
    m_openParagraphSource = std::make_shared<QString>(text.toString());
    m_openParagraphTail = start;
}

bool QX_MarkdownView::extendOpenParagraph(qsizetype oldSize)
{
    if (!m_openParagraph)
        return false;
    const QStringView added = QStringView(m_source).mid(oldSize);
    if (added.contains(QLatin1Char('\n')) || added.contains(QLatin1Char('\r')) || added.contains(QChar(0)))
        return false; // a new line may start another block: parse the piece again
    auto blocks = qx_markdown::parseBlocks(m_source.mid(m_openParagraphTail), m_rules);
    if (blocks.size() != 1 || blocks.front()->tag != QLatin1String("p"))
        return false;
    m_openParagraphSource->append(added);
    std::shared_ptr<MdElement> tail(std::move(blocks.front()));
    const auto v = std::make_shared<MdNodeVisitor>(visitor());
    const MdTextStyle style = m_config.styleOf(QStringLiteral("p")).merge(MdTextStyle{});
    auto whole = [source = m_openParagraphSource, rules = m_rules, v, style]() -> MdInlineSpan {
        const auto parsed = qx_markdown::parseBlocks(*source, rules);
        return parsed.empty() ? MdInlineSpan{} : paragraphSpan(*parsed.front(), *v, style);
    };
    m_openParagraph->replaceTail([tail, v, style] { return paragraphSpan(*tail, *v, style); }, whole);
    settleParagraphTail();
    return true;
}

void QX_MarkdownView::settleParagraphTail()
{
    // Once the tail is long, the text up to a space between two words near its end is settled when it closes
    // everything it opens: the text after it then parses on its own into what it shows in the whole.
    constexpr qsizetype kLongTail = 1024;
    constexpr qsizetype kKept = 256;
    const qsizetype tail = m_openParagraphTail;
    if (m_source.size() - tail < kLongTail)
        return;
    // after one space between words, or after a full stop or comma of CJK text (no space there)
    static const QString cjkStops = QStringLiteral("\u3002\uFF0C\uFF1B\uFF01\uFF1F\u3001");
    auto settlesAt = [&](qsizetype at) {
        if (!m_source[at].isLetter())
            return false;
        const QChar before = m_source[at - 1];
        return (before == QLatin1Char(' ') && !m_source[at - 2].isSpace()) || cjkStops.contains(before);
    };
    qsizetype at = m_source.size() - kKept;
    while (at > tail + 1 && !settlesAt(at))
        --at;
    if (at <= tail + 1)
        return;
    const bool spaced = m_source[at - 1] == QLatin1Char(' ');
    const auto before = qx_markdown::parseBlocks(m_source.mid(tail, at - tail), m_rules);
    if (before.size() != 1 || before.front()->tag != QLatin1String("p") || leavesSyntaxOpen(*before.front()))
        return;
    const MdTextStyle style = m_config.styleOf(QStringLiteral("p")).merge(MdTextStyle{});
    MdAsync::takePending();
    const MdInlineSpan settled = paragraphSpan(*before.front(), visitor(), style);
    MdAsync::takePending();
    if (m_openParagraph->settleTail(settled, spaced ? QStringView(u" ") : QStringView()))
        m_openParagraphTail = at;
}

namespace {

// The marker of a list item that starts this line at column 0: the bullet, or the delimiter after the number; none
// when the line starts no item of that kind (a rule of bullets starts none).
QChar itemMarker(QStringView line, bool ordered)
{
    const auto spaceAt = [&](qsizetype i) {
        return i >= line.size() || line[i] == QLatin1Char(' ') || line[i] == QLatin1Char('\t');
    };
    if (!ordered) {
        if (line.isEmpty() || !QStringView(u"-*+").contains(line[0]) || !spaceAt(1))
            return {};
        qsizetype marks = 0;
        for (const QChar c : line) {
            if (c == line[0])
                ++marks;
            else if (c != QLatin1Char(' ') && c != QLatin1Char('\t'))
                return line[0];
        }
        return marks >= 3 ? QChar() : line[0];
    }
    qsizetype digits = 0;
    while (digits < line.size() && digits < 10 && line[digits].isDigit() && line[digits].unicode() < 128)
        ++digits;
    if (digits == 0 || digits > 9 || digits >= line.size() ||
        (line[digits] != QLatin1Char('.') && line[digits] != QLatin1Char(')')) || !spaceAt(digits + 1))
        return {};
    return line[digits];
}

// The starts of the lines from `from` on that start an item of this kind at column 0, all with `marker` (or the
// first one's, when it is none); false when one starts an item with another marker.
bool itemLines(const QString &source, qsizetype from, bool ordered, QChar *marker, QList<qsizetype> *starts)
{
    for (qsizetype pos = from; pos < source.size();) {
        qsizetype end = source.indexOf(QLatin1Char('\n'), pos);
        if (end < 0)
            end = source.size();
        const QChar m = itemMarker(QStringView(source).mid(pos, end - pos), ordered);
        if (!m.isNull()) {
            if (marker->isNull())
                *marker = m;
            else if (m != *marker)
                return false;
            starts->append(pos);
        }
        pos = end + 1;
    }
    return true;
}

struct OpenListTail
{
    std::shared_ptr<MdElement> holder;
    std::vector<const MdElement *> items;
    qsizetype last = 0;      // the item where the next cut is made
    qsizetype lastStart = 0; // and where it starts, from this cut
};

// Of the items starting at these lines, the last one the list's text can be cut before: in a tight list not one
// after a blank line (that line may yet make the list loose once the item gets its text).
qsizetype lastCut(const QString &text, const QList<qsizetype> &starts, bool tight)
{
    qsizetype i = starts.size() - 1;
    for (; tight && i > 0; --i) {
        const qsizetype previous = text.lastIndexOf(QLatin1Char('\n'), starts[i] - 2) + 1;
        if (!QStringView(text).mid(previous, starts[i] - 1 - previous).trimmed().isEmpty())
            break;
    }
    return i;
}

// Parses a list's items from the one whose line starts at `cut` to the end of the text on their own; false when
// they do not make items of that list alone (the list ends there, or turns loose).
bool parseOpenListTail(const ListBlock *list, const QString &source, qsizetype cut, const MdInlineRules &rules,
                       OpenListTail *tail)
{
    const QChar marker = itemMarker(QStringView(source).mid(cut, 12), list->ordered);
    if (marker.isNull())
        return false;
    // In a loose list they follow an item of their own that makes them loose too: the items of a list are parsed
    // alike, and whether it is loose is decided by all of them.
    const bool tight = list->attributes.value(QStringLiteral("tight")) == QLatin1String("true");
    QString text;
    if (!tight)
        text = (list->ordered ? QStringLiteral("1") : QString()) + marker + QStringLiteral(" x\n\n");
    const qsizetype lead = text.size();
    text += QStringView(source).mid(cut);
    auto blocks = qx_markdown::parseBlocks(text, rules);
    if (blocks.size() != 1 || blocks.front()->tag != list->tag ||
        blocks.front()->attributes.value(QStringLiteral("tight")) != list->attributes.value(QStringLiteral("tight")))
        return false;
    tail->holder = std::shared_ptr<MdElement>(std::move(blocks.front()));
    tail->items = listItems(*tail->holder);
    if (!tight && !tail->items.empty())
        tail->items.erase(tail->items.begin());
    // every item after the cut starts at column 0: then the lines found are their starts
    QChar found = marker;
    QList<qsizetype> starts;
    if (tail->items.empty() || !itemLines(text, lead, list->ordered, &found, &starts) ||
        starts.size() != qsizetype(tail->items.size()))
        return false;
    tail->last = lastCut(text, starts, tight);
    tail->lastStart = starts[tail->last] - lead;
    return true;
}

} // namespace

void QX_MarkdownView::findOpenList()
{
    m_openList = nullptr;
    m_openListCut = -1;
    if (m_chunks.empty() || m_chunks.back().itemCount < 1 || m_items.empty() ||
        (m_lastChunkTag != QLatin1String("ul") && m_lastChunkTag != QLatin1String("ol")))
        return;
    auto *list = dynamic_cast<ListBlock *>(m_items.back().widget);
    if (!list || list->rows < 1)
        return;
    const qsizetype start = m_chunks.back().start;
    const QStringView text = QStringView(m_source).mid(start);
    // a link definition anywhere in the piece reaches every item; the parser rewrites line ends and NULs
    if (text.contains(u"]:") || text.contains(QLatin1Char('\r')) || text.contains(QChar(0)))
        return;
    QChar marker;
    QList<qsizetype> starts;
    if (!itemLines(m_source, start, list->ordered, &marker, &starts) || starts.isEmpty())
        return;
    const bool tight = list->attributes.value(QStringLiteral("tight")) == QLatin1String("true");
    const qsizetype cut = starts[lastCut(m_source, starts, tight)];
    // taken only when the items from the cut on parse on their own into what the list's last rows show
    OpenListTail tail;
    if (!parseOpenListTail(list, m_source, cut, m_rules, &tail) || qsizetype(tail.items.size()) > list->rows)
        return;
    const int first = list->rows - int(tail.items.size());
    for (size_t i = 0; i < tail.items.size(); ++i)
        if (!sameTree(*tail.items[i], *list->sources[first + i].item))
            return;
    m_openList = list;
    m_openListCut = cut;
    m_openListRow = first;
}

bool QX_MarkdownView::extendOpenList(qsizetype oldSize)
{
    if (!m_openList)
        return false;
    const QStringView added = QStringView(m_source).mid(oldSize);
    if (added.contains(u"]:") || added.contains(QLatin1Char('\r')) || added.contains(QChar(0)) ||
        (oldSize > 0 && m_source[oldSize - 1] == QLatin1Char(']') && added.startsWith(QLatin1Char(':'))))
        return false;
    auto *list = static_cast<ListBlock *>(m_openList);
    OpenListTail tail;
    if (!parseOpenListTail(list, m_source, m_openListCut, m_rules, &tail))
        return false;
    const BuildContext ctx{visitor(), m_codeWrapper, m_rules};
    if (!updateListRows(list, tail.holder, tail.items, m_openListRow, ctx, MdTextStyle{}))
        return false;
    m_openListCut += tail.lastStart;
    m_openListRow += int(tail.last);
    return true;
}

void QX_MarkdownView::buildChunk(qsizetype start, qsizetype end, Reuse *reuse)
{
    Chunk chunk;
    chunk.start = start;
    chunk.firstItem = int(m_items.size());
    const BuildContext ctx{visitor(), m_codeWrapper, m_rules};
    m_lastChunkTag.clear();
    for (auto &block : qx_markdown::parseBlocks(m_source.mid(start, end - start), m_rules)) {
        std::shared_ptr<MdElement> holder(std::move(block));
        if (reuse && !reuse->done && reuse->next < reuse->items.size()) {
            Item &old = reuse->items[reuse->next];
            if (old.block && sameTree(*old.block, *holder)) {
                m_items.push_back(old);
                ++reuse->next;
                ++reuse->kept;
                ++chunk.itemCount;
                m_lastChunkTag = holder->tag;
                continue;
            }
            reuse->done = true;
            if (updateBlock(old.widget, old.block.get(), holder, *holder, ctx, MdTextStyle{})) {
                m_items.push_back({old.widget, old.y, -1, holder});
                ++reuse->next;
                ++chunk.itemCount;
                m_lastChunkTag = holder->tag;
                continue;
            }
        }
        QWidget *w = buildBlock(holder, *holder, ctx, MdTextStyle{}, this);
        m_lastChunkTag = w ? holder->tag : QString();
        if (!w)
            continue;
        m_items.push_back({w, 0, -1, holder}); // shown once placed (see relayout)
        ++chunk.itemCount;
    }
    m_chunks.push_back(chunk);
}

int QX_MarkdownView::itemHeight(QWidget *w, int width) const
{
    int h = w->hasHeightForWidth() ? w->heightForWidth(width) : w->sizeHint().height();
    if (h < 0)
        h = w->minimumHeight();
    return qBound(w->minimumHeight(), h, w->maximumHeight());
}

void QX_MarkdownView::relayout(int from)
{
    const int margin = m_config.blockMargin;
    const int w = qMax(1, width() - 2 * margin);
    if (m_layoutWidth != width())
        from = 0;
    from = qBound(0, from, int(m_items.size()));
    int y = from > 0 ? m_items[from - 1].y + m_items[from - 1].height + margin : 0;
    for (auto it = m_items.begin() + from; it != m_items.end(); ++it) {
        Item &item = *it;
        const int h = itemHeight(item.widget, w);
        y += margin;
        const QRect geometry(margin, y, w, h);
        // a new block is placed before it is shown: shown at Qt's default size, it would lay itself out at that
        // size first
        const bool isNew = item.widget->isHidden();
        if (item.widget->geometry() != geometry || isNew)
            item.widget->setGeometry(geometry);
        if (isNew)
            item.widget->show();
        item.y = y;
        item.height = h;
        y += h + margin;
    }
    m_layoutWidth = width();
    if (y != m_totalHeight) {
        m_totalHeight = y;
        updateGeometry();
    }
}

int QX_MarkdownView::heightForWidth(int width) const
{
    if (width == m_layoutWidth)
        return m_totalHeight;
    const int margin = m_config.blockMargin;
    const int w = qMax(1, width - 2 * margin);
    int y = 0;
    for (const Item &item : m_items)
        y += itemHeight(item.widget, w) + 2 * margin;
    return y;
}

QSize QX_MarkdownView::sizeHint() const
{
    const int w = width() > 0 ? width() : 600;
    return QSize(w, heightForWidth(w));
}

QSize QX_MarkdownView::minimumSizeHint() const
{
    return QSize(60, 0);
}

bool QX_MarkdownView::event(QEvent *event)
{
    if (event->type() == QEvent::LayoutRequest) {
        relayout();
        return true;
    }
    return QWidget::event(event);
}

void QX_MarkdownView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    relayout();
}

void QX_MarkdownView::onThemeChanged()
{
    if (isDark() == m_dark)
        return;
    m_dark = isDark();
    m_config = MdConfig::forStore();
    rebuildAll();
}

#include "qx_markdown_view.moc"
