// The view while an answer streams: what an append parses and lays out again.
#include "markdown_custom/qx_markdown_view.h"

#include "markdown_custom/qx_code_wrapper.h"
#include "markdown_custom/qx_md_code_view_p.h"
#include "markdown_custom/qx_md_list_p.h"
#include "markdown_custom/qx_md_table_p.h"

#include <QSet>
#include <utility>

using qx_md_blocks::addTableRows;
using qx_md_blocks::BuildContext;
using qx_md_blocks::CodeView;
using qx_md_blocks::ListBlock;
using qx_md_blocks::listItems;
using qx_md_blocks::sameTree;
using qx_md_blocks::TableBlock;
using qx_md_blocks::updateListRows;

void QX_MarkdownView::appendMarkdown(const QString &text)
{
    if (text.isEmpty())
        return;
    if (m_slice > 0 && (!m_backlog.isEmpty() || text.size() > m_slice)) {
        // waits for its slice; the first one is built now
        const bool idle = m_backlog.isEmpty();
        m_backlog += text;
        if (idle)
            buildSlice();
        return;
    }
    appendNow(text);
}

void QX_MarkdownView::appendNow(const QString &text)
{
    if (m_chunks.empty()) {
        m_source += text;
        QList<qsizetype> starts = qx_markdown::chunkStarts(m_source, 0);
        starts.prepend(0);
        for (int i = 0; i < starts.size(); ++i)
            buildChunk(starts[i], i + 1 < starts.size() ? starts[i + 1] : m_source.size());
        findOpenFence();
        findOpenTable();
        findOpenParagraph();
        findOpenList();
        relayout();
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
