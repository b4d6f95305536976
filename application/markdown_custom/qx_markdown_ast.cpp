/*
 * Turns markdown text into a tree of elements and text runs by driving md4c with callbacks that
 * fill a Builder. When inline rules are given, parsing takes two passes: the first builds a tree
 * and records where each block's inline text lies, and the rules then run over that text as
 * rebuilt from the source. Matches are swapped for numbered placeholders, the marked text is
 * parsed again, and the rules' elements take the placeholders' places. If nothing matched or the
 * block structure changed, the first tree is the result. Separately, a line-based fence tracker
 * serves the functions that find chunk starts and the content of an unclosed fence.
 */
#include "markdown_custom/qx_markdown_ast.h"

#include "markdown_custom/qx_markdown_inline_p.h"

#include <md4c.h>

#include <algorithm>
#include <climits>
#include <string>

// ---- tree -------------------------------------------------------------------------------------------------------

QString MdElement::textContent() const
{
    // Concatenates depth first in document order. An element without children, such as br or img,
    // adds nothing, while a soft line break shows up as the newline stored in its text run.
    QString out;
    for (const auto &child : children)
        out += child->textContent();
    return out;
}

MdElement *MdElement::appendElement(const QString &t, QMap<QString, QString> attrs)
{
    auto element = std::make_unique<MdElement>(t, std::move(attrs));
    // The pointer stays valid when children grows, because the vector moves the owning pointers
    // and not the nodes. Builder keeps such pointers on its stack while siblings are added.
    MdElement *raw = element.get();
    children.push_back(std::move(element));
    return raw;
}

namespace {

// Appends text to the run that ends `children` (a new one when an element ends them), keeping its HTML stretches.
void appendRun(std::vector<std::unique_ptr<MdNode>> &children, QStringView text, bool rawHtml)
{
    if (text.isEmpty())
        return;
    if (children.empty() || children.back()->isElement())
        children.push_back(std::make_unique<MdText>(QString()));
    // The check above guarantees that the last child is a text node here, which is what makes the
    // cast valid.
    auto &run = static_cast<MdText &>(*children.back());
    if (rawHtml) {
        // rawHtml holds (start, length) pairs in ascending order, and a stretch that touches the
        // previous one extends it. After "a", raw "<b>" gives (1, 3), and a raw "<i>" straight
        // after it makes that (1, 6) instead of adding a second pair.
        if (!run.rawHtml.isEmpty() && run.rawHtml.last().first + run.rawHtml.last().second == run.text.size())
            run.rawHtml.last().second += text.size();
        else
            run.rawHtml.append({run.text.size(), text.size()});
    }
    // The text must grow last, since the stretch offsets above are taken from its size before the
    // append.
    run.text += text;
}

} // namespace

void MdElement::appendText(const QString &text, bool rawHtml)
{
    appendRun(children, text, rawHtml);
}

void MdInlineOutput::addElement(const QString &tag, const QMap<QString, QString> &attributes, const QString &text)
{
    auto element = std::make_unique<MdElement>(tag, attributes);
    // Empty text adds no run, so such an element stays without children.
    element->appendText(text);
    elements.push_back(std::move(element));
}

namespace {

using qx_markdown::decodeEntity;

// Both passes parse with the same flags; otherwise their block shapes could not be compared.
constexpr int kMd4cFlags = MD_DIALECT_GITHUB;

// ---- lines ------------------------------------------------------------------------------------------------------

struct Line
{
    qsizetype begin = 0; // offset of the first character
    qsizetype end = 0;   // offset of the line break (or the text's end)
    bool terminated = false;
};

// Offsets count from the start of text, not from `from`. "a\nb" gives {0, 1, true} and {2, 3,
// false}; a text that ends in a line break gets no extra empty line after it.
QList<Line> splitLines(const QString &text, qsizetype from)
{
    QList<Line> lines;
    qsizetype begin = from;
    while (begin < text.size()) {
        qsizetype nl = text.indexOf(QLatin1Char('\n'), begin);
        if (nl < 0) {
            lines.append({begin, text.size(), false});
            break;
        }
        lines.append({begin, nl, true});
        begin = nl + 1;
    }
    return lines;
}

bool isEmptyLine(QStringView line)
{
    for (QChar c : line)
        if (!c.isSpace())
            return false;
    return true;
}

bool startsListItem(QStringView line)
{
    // The marker must stand in the first column and be followed by a blank or the line's end, so
    // "1. x" and "-" match but "1.5" and "-x" do not.
    static const QRegularExpression marker(QStringLiteral("^([-*+]|\\d{1,9}[.)])([ \\t]|$)"));
    return marker.match(line).hasMatch();
}

// Strips what may stand before a fence inside containers: indentation, quote markers and a list marker.
QStringView fenceCandidate(QStringView line)
{
    // Each part is optional, so the pattern matches any line, and one without a prefix comes back
    // whole. "> - ```cpp" gives "```cpp". Callers compare the sizes before and after to tell
    // whether a fence stood at the very start of its line.
    static const QRegularExpression prefix(QStringLiteral("^[ \\t]*(>[ \\t]?)*[ \\t]*(([-*+]|\\d{1,9}[.)])[ \\t]+)?"));
    const auto m = prefix.match(line);
    return line.mid(m.capturedLength());
}

// Tracks fenced code blocks line by line.
class FenceTracker
{
public:
    // Feeds one line; returns whether it belongs to a fence (opening, content or closing line).
    bool feed(QStringView line)
    {
        // The prefix is stripped from content lines as well, so a fence opened inside a quote or
        // list item is closed by a line that carries the same markers.
        const QStringView s = fenceCandidate(line);
        if (m_open) {
            qsizetype n = 0;
            while (n < s.size() && s[n] == m_char)
                ++n;
            // A closing line needs the opening character at least as many times as the opener had
            // and nothing but whitespace after it. A fence opened with four backticks therefore
            // treats a line of three as content.
            if (n >= m_length && s.mid(n).trimmed().isEmpty())
                m_open = false;
            // The closing line still counts as part of the fence even though open() is already
            // false after it.
            return true;
        }
        if (s.size() >= 3 && (s[0] == QLatin1Char('`') || s[0] == QLatin1Char('~'))) {
            qsizetype n = 0;
            while (n < s.size() && s[n] == s[0])
                ++n;
            // A backtick fence may not have another backtick later on its line: "```a```" is
            // inline code and opens nothing. Tilde fences have no such limit.
            if (n >= 3 && !(s[0] == QLatin1Char('`') && s.mid(n).contains(QLatin1Char('`')))) {
                m_open = true;
                m_char = s[0];
                m_length = n;
                return true;
            }
        }
        return false;
    }
    bool open() const { return m_open; }

private:
    bool m_open = false;
    QChar m_char;
    qsizetype m_length = 0;
};

// ---- md4c to the tree -------------------------------------------------------------------------------------------

QString attributeText(const MD_ATTRIBUTE *attr)
{
    QString out;
    if (!attr || !attr->text)
        return out;
    // md4c ends the offset list with an entry equal to the attribute's size. That entry stops the
    // loop and also makes reading offset i + 1 valid for the last piece.
    for (int i = 0; attr->substr_offsets[i] < attr->size; ++i) {
        const QString piece = QString::fromUtf8(attr->text + attr->substr_offsets[i],
                                                attr->substr_offsets[i + 1] - attr->substr_offsets[i]);
        out += attr->substr_types[i] == MD_TEXT_ENTITY     ? decodeEntity(piece)
               : attr->substr_types[i] == MD_TEXT_NULLCHAR ? QString(QChar(0xFFFD))
                                                           : piece;
    }
    return out;
}

// An image's alternative text as md4c-html writes it: its text with line breaks as spaces.
QString altText(const MdElement &image)
{
    QString out;
    for (const auto &child : image.children) {
        if (!child->isElement()) {
            out += static_cast<const MdText &>(*child).text;
            continue;
        }
        const auto &e = static_cast<const MdElement &>(*child);
        // A nested image has no children left by now, because leaveSpan moved its text to the alt
        // attribute when it closed. Its contribution is read from there; other elements are walked
        // recursively.
        out += e.tag == QLatin1String("br")    ? QStringLiteral(" ")
               : e.tag == QLatin1String("img") ? e.attributes.value(QStringLiteral("alt"))
                                               : altText(e);
    }
    out.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return out;
}

// A container around a block's inline text, as far as its lines show it: a quote marker, or a list item whose
// marker stands on the first line.
struct Container
{
    bool quote = false;
    // True only when the item's marker is on the first line of this stretch; later paragraphs of
    // the same item have it false.
    bool marker = false;
    bool task = false;
};

// One stretch of a block's inline text as the first pass saw it: the source bytes md4c took text from, and the
// containers around it.
struct InlineLeaf
{
    enum Kind { Text, Heading, Cell } kind = Text;
    std::vector<Container> containers; // outermost first
    // Never empty, since a leaf is created at the moment its first piece is recorded. The order
    // matters because leafText searches it by bisection.
    std::vector<MD_OFFSET> touched;    // where md4c's text pieces start, ascending
    MD_OFFSET end = 0;                 // after the last piece
};

struct OpenBlock
{
    MD_BLOCKTYPE type;
    // Whether this block was the first one opened inside its parent, which newLeaf uses to decide
    // if a list marker shares its line.
    bool firstChild = true;
    int children = 0;
    // An index into Builder::leaves, or -1. An index is kept instead of a pointer because leaves
    // reallocates as it grows.
    int leaf = -1; // the stretch of inline text open in this block
    bool task = false;
};

struct Builder
{
    MdElement root{QStringLiteral("root")};
    // The root entry is never popped, so top() always has a target. The stack points into this
    // same object, so a Builder must stay where it was constructed.
    std::vector<MdElement *> stack{&root};
    // One letter per opened block plus its details, and ")" when it closes. A document holding
    // only "# x" gives "AG1))": document, heading, level 1, two closings.
    std::string shape; // the block structure, to compare two parses of one text

    // first pass only: where the inline text of each block lies
    const char *doc = nullptr;
    MD_SIZE docSize = 0;
    // Filled only while doc is set. The second pass leaves doc null, so openBlock, closeBlock and
    // touch do nothing there.
    std::vector<OpenBlock> open;
    std::vector<InlineLeaf> leaves;

    MdElement *top() const { return stack.back(); }
    void push(const QString &tag, QMap<QString, QString> attrs = {})
    {
        stack.push_back(top()->appendElement(tag, std::move(attrs)));
    }
    void pop()
    {
        if (stack.size() > 1)
            stack.pop_back();
    }

    void openBlock(MD_BLOCKTYPE type, bool task)
    {
        if (!doc)
            return;
        bool first = true;
        if (!open.empty()) {
            first = open.back().children++ == 0;
            // A child block interrupts the parent's inline text, so text that follows it in the
            // same parent starts a new stretch.
            open.back().leaf = -1;
        }
        open.push_back({type, first, 0, -1, task});
    }
    void closeBlock()
    {
        if (doc && !open.empty())
            open.pop_back();
    }

    void touch(const MD_CHAR *text, MD_SIZE size)
    {
        // A piece that does not lie wholly inside the document buffer, such as a constant that
        // md4c supplies itself, has no source offset and cannot be recorded.
        if (!doc || open.empty() || size == 0 || text < doc || text + size > doc + docSize)
            return;
        OpenBlock &o = open.back();
        // Only blocks whose text is parsed for inline content count, which leaves out code and
        // HTML blocks. List items are included because md4c reports the text of tight items
        // directly in the item, without a paragraph.
        if (o.type != MD_BLOCK_P && o.type != MD_BLOCK_H && o.type != MD_BLOCK_TH && o.type != MD_BLOCK_TD &&
            o.type != MD_BLOCK_LI)
            return;
        if (o.leaf < 0) {
            o.leaf = int(leaves.size());
            leaves.push_back(newLeaf());
        }
        InlineLeaf &leaf = leaves[o.leaf];
        leaf.touched.push_back(MD_OFFSET(text - doc));
        leaf.end = std::max<MD_OFFSET>(leaf.end, MD_OFFSET(text - doc + size));
    }

    InlineLeaf newLeaf() const
    {
        InlineLeaf leaf;
        const OpenBlock &o = open.back();
        leaf.kind = o.type == MD_BLOCK_H                             ? InlineLeaf::Heading
                    : o.type == MD_BLOCK_TH || o.type == MD_BLOCK_TD ? InlineLeaf::Cell
                                                                     : InlineLeaf::Text;
        // a list item's marker stands on the first line of the text only when nothing came before it in the item
        qsizetype i = qsizetype(open.size()) - 1;
        // Text directly in a list item shares the marker's line if no block came before it. For
        // text in a paragraph or heading, what counts is whether that block is its parent's first
        // child, and the walk starts one level further out.
        bool first = o.children == 0;
        if (o.type != MD_BLOCK_LI) {
            first = o.firstChild;
            --i;
        }
        for (; i >= 0; --i) {
            const OpenBlock &c = open[i];
            if (c.type == MD_BLOCK_QUOTE)
                leaf.containers.push_back({true, false, false});
            else if (c.type == MD_BLOCK_LI)
                leaf.containers.push_back({false, first, c.task});
            // Going outwards, a marker is on the same line only if each block on the way was a
            // first child. For "- - a" both markers qualify; for "- a", a blank line and an
            // indented "b", the paragraph "b" is the second child and the item's marker does not.
            first = first && c.firstChild;
        }
        // The walk went from the inside out, while contentStart consumes markers from left to
        // right, outermost first.
        std::reverse(leaf.containers.begin(), leaf.containers.end());
        return leaf;
    }
};

int enterBlock(MD_BLOCKTYPE type, void *detail, void *userdata)
{
    auto *b = static_cast<Builder *>(userdata);
    b->shape += char('A' + type);
    bool task = false;
    switch (type) {
    case MD_BLOCK_DOC:
        // The document gets no element of its own: pushing the current top again lets leaveBlock
        // pop once for it while the blocks land directly in the root.
        b->stack.push_back(b->top()); // balanced by leave
        break;
    case MD_BLOCK_QUOTE:
        b->push(QStringLiteral("blockquote"));
        break;
    case MD_BLOCK_UL: {
        const auto *d = static_cast<MD_BLOCK_UL_DETAIL *>(detail);
        b->shape += d->is_tight ? 't' : 'l';
        b->push(QStringLiteral("ul"),
                {{QStringLiteral("tight"), d->is_tight ? QStringLiteral("true") : QStringLiteral("false")}});
        break;
    }
    case MD_BLOCK_OL: {
        const auto *d = static_cast<MD_BLOCK_OL_DETAIL *>(detail);
        b->shape += std::to_string(d->start) + (d->is_tight ? 't' : 'l');
        b->push(QStringLiteral("ol"),
                {{QStringLiteral("start"), QString::number(d->start)},
                 {QStringLiteral("tight"), d->is_tight ? QStringLiteral("true") : QStringLiteral("false")}});
        break;
    }
    case MD_BLOCK_LI: {
        const auto *d = static_cast<MD_BLOCK_LI_DETAIL *>(detail);
        QMap<QString, QString> attrs;
        task = d->is_task;
        if (d->is_task) {
            // The mark is part of the shape, so a placeholder that altered a task box would show
            // up as a changed structure.
            b->shape += d->task_mark;
            attrs.insert(QStringLiteral("task"), d->task_mark == ' ' ? QStringLiteral("open") : QStringLiteral("done"));
        }
        b->push(QStringLiteral("li"), attrs);
        break;
    }
    case MD_BLOCK_HR:
        b->push(QStringLiteral("hr"));
        break;
    case MD_BLOCK_H: {
        const unsigned level = static_cast<MD_BLOCK_H_DETAIL *>(detail)->level;
        b->shape += char('0' + level);
        b->push(QStringLiteral("h%1").arg(level));
        break;
    }
    case MD_BLOCK_CODE: {
        const auto *d = static_cast<MD_BLOCK_CODE_DETAIL *>(detail);
        // One md4c block becomes two nested elements here, and leaveBlock pops twice to match.
        b->push(QStringLiteral("pre"));
        QMap<QString, QString> attrs;
        const QString lang = attributeText(&d->lang);
        if (!lang.isEmpty())
            attrs.insert(QStringLiteral("class"), QStringLiteral("language-") + lang);
        b->push(QStringLiteral("code"), attrs);
        break;
    }
    case MD_BLOCK_HTML:
        b->push(QStringLiteral("html"));
        break;
    case MD_BLOCK_P:
        b->push(QStringLiteral("p"));
        break;
    case MD_BLOCK_TABLE:
        b->push(QStringLiteral("table"));
        break;
    case MD_BLOCK_THEAD:
        b->push(QStringLiteral("thead"));
        break;
    case MD_BLOCK_TBODY:
        b->push(QStringLiteral("tbody"));
        break;
    case MD_BLOCK_TR:
        b->push(QStringLiteral("tr"));
        break;
    case MD_BLOCK_TH:
    case MD_BLOCK_TD: {
        const auto *d = static_cast<MD_BLOCK_TD_DETAIL *>(detail);
        QMap<QString, QString> attrs;
        b->shape += char('0' + d->align);
        if (d->align == MD_ALIGN_CENTER)
            attrs.insert(QStringLiteral("align"), QStringLiteral("center"));
        else if (d->align == MD_ALIGN_RIGHT)
            attrs.insert(QStringLiteral("align"), QStringLiteral("right"));
        else if (d->align == MD_ALIGN_LEFT)
            attrs.insert(QStringLiteral("align"), QStringLiteral("left"));
        b->push(type == MD_BLOCK_TH ? QStringLiteral("th") : QStringLiteral("td"), attrs);
        break;
    }
    }
    b->openBlock(type, task);
    // md4c aborts the parse on a nonzero return, so the callbacks all return 0.
    return 0;
}

int leaveBlock(MD_BLOCKTYPE type, void *, void *userdata)
{
    auto *b = static_cast<Builder *>(userdata);
    b->shape += ')';
    b->closeBlock();
    b->pop();
    if (type == MD_BLOCK_CODE)
        b->pop(); // "code" inside "pre"
    return 0;
}

int enterSpan(MD_SPANTYPE type, void *detail, void *userdata)
{
    auto *b = static_cast<Builder *>(userdata);
    switch (type) {
    case MD_SPAN_EM:
        b->push(QStringLiteral("em"));
        break;
    case MD_SPAN_STRONG:
        b->push(QStringLiteral("strong"));
        break;
    case MD_SPAN_A: {
        const auto *d = static_cast<MD_SPAN_A_DETAIL *>(detail);
        QMap<QString, QString> attrs{{QStringLiteral("href"), attributeText(&d->href)}};
        // A missing title has null text. It is left out of the attributes, which keeps it distinct
        // from a title that is present but empty.
        if (d->title.text)
            attrs.insert(QStringLiteral("title"), attributeText(&d->title));
        b->push(QStringLiteral("a"), attrs);
        break;
    }
    case MD_SPAN_IMG: {
        const auto *d = static_cast<MD_SPAN_IMG_DETAIL *>(detail);
        QMap<QString, QString> attrs{{QStringLiteral("src"), attributeText(&d->src)}};
        if (d->title.text)
            attrs.insert(QStringLiteral("title"), attributeText(&d->title));
        b->push(QStringLiteral("img"), attrs);
        break;
    }
    case MD_SPAN_CODE:
        b->push(QStringLiteral("code"));
        break;
    case MD_SPAN_DEL:
        b->push(QStringLiteral("del"));
        break;
    default:
        // Span types without a case still push an element, because leaveSpan pops once for every
        // span.
        b->push(QStringLiteral("span"));
        break;
    }
    return 0;
}

int leaveSpan(MD_SPANTYPE type, void *, void *userdata)
{
    auto *b = static_cast<Builder *>(userdata);
    if (type == MD_SPAN_IMG) {
        // the alternative text comes as the image's children
        MdElement *img = b->top();
        // The image must still be on top of the stack here. Its children are flattened into alt
        // first and dropped afterwards, so an img in the finished tree has no children.
        img->attributes.insert(QStringLiteral("alt"), altText(*img));
        img->children.clear();
    }
    b->pop();
    return 0;
}

int onText(MD_TEXTTYPE type, const MD_CHAR *text, MD_SIZE size, void *userdata)
{
    auto *b = static_cast<Builder *>(userdata);
    switch (type) {
    case MD_TEXT_NULLCHAR:
        b->top()->appendText(QString(QChar(0xFFFD)));
        // Null characters and line breaks return before touch, so they never add an offset to the
        // block's stretch. leafText puts line breaks back from the source lines.
        return 0;
    case MD_TEXT_BR:
        b->top()->appendElement(QStringLiteral("br"));
        return 0;
    case MD_TEXT_SOFTBR:
        b->top()->appendText(QStringLiteral("\n"));
        return 0;
    case MD_TEXT_ENTITY:
        b->top()->appendText(decodeEntity(QString::fromUtf8(text, size)));
        break;
    case MD_TEXT_HTML:
        // The raw flag covers both inline HTML and the lines of HTML blocks, and it is what later
        // separates markup from text within one run.
        b->top()->appendText(QString::fromUtf8(text, size), true);
        break;
    default:
        b->top()->appendText(QString::fromUtf8(text, size));
        break;
    }
    b->touch(text, size);
    return 0;
}

void runMd4c(const QByteArray &utf8, Builder &builder)
{
    MD_PARSER parser{};
    parser.abi_version = 0;
    parser.flags = kMd4cFlags;
    parser.enter_block = enterBlock;
    parser.leave_block = leaveBlock;
    parser.enter_span = enterSpan;
    parser.leave_span = leaveSpan;
    parser.text = onText;
    md_parse(utf8.constData(), MD_SIZE(utf8.size()), &parser, &builder);
}

// ---- the inline rules over the blocks of the first pass -----------------------------------------------------------

// The source as UTF-16 with its lines; converts the UTF-8 offsets that md4c reports.
struct Source
{
    // Keeps a reference to the bytes, so the array must outlive this object.
    explicit Source(const QByteArray &bytes) : utf8(bytes), text(QString::fromUtf8(bytes))
    {
        qsizetype u = 0;
        for (qsizetype i = 0; i < utf8.size(); ++i) {
            const uchar c = uchar(utf8[i]);
            // Continuation bytes count nothing, and a lead byte counts the UTF-16 units of its
            // character: a two-byte "é" adds 1, a four-byte emoji adds 2 for its surrogate pair.
            if ((c & 0xC0) != 0x80)
                u += c >= 0xF0 ? 2 : 1;
            if (c == '\n' || c == '\r') {
                lineEnds.push_back(MD_OFFSET(i));
                // CR, LF and CR LF each count as one break. "a\r\nb" gives lineStarts {0, 3} and
                // lineEnds {1, 4}; the two lists always end up equally long, so one line index
                // serves both.
                if (c == '\r' && i + 1 < utf8.size() && utf8[i + 1] == '\n') {
                    ++i;
                    ++u;
                }
                lineStarts.push_back(MD_OFFSET(i + 1));
                lineStartsU16.push_back(u);
            }
        }
        lineEnds.push_back(MD_OFFSET(utf8.size()));
    }
    qsizetype lineOf(MD_OFFSET byte) const
    {
        // Finds the first line that starts after the byte and steps back one. The first line
        // starts at 0, so the result is never negative.
        return qsizetype(std::upper_bound(lineStarts.begin(), lineStarts.end(), byte) - lineStarts.begin()) - 1;
    }
    // The UTF-16 offset of a UTF-8 offset, counted from the start of its line.
    qsizetype at(MD_OFFSET byte) const
    {
        // Counting from the start of the line keeps a lookup as cheap as the line is short,
        // without a table for each byte.
        const qsizetype line = lineOf(byte);
        qsizetype u = lineStartsU16[size_t(line)];
        for (MD_OFFSET i = lineStarts[size_t(line)]; i < byte; ++i) {
            const uchar c = uchar(utf8[i]);
            if ((c & 0xC0) != 0x80)
                u += c >= 0xF0 ? 2 : 1;
        }
        return u;
    }

    const QByteArray &utf8;
    const QString text;
    std::vector<MD_OFFSET> lineStarts{0};
    std::vector<qsizetype> lineStartsU16{0};
    std::vector<MD_OFFSET> lineEnds;
};

bool isBlankChar(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

// Where a line's inline text begins behind the markers of the containers around it.
qsizetype contentStart(const QString &s, qsizetype p, qsizetype end, const InlineLeaf &leaf, bool firstLine)
{
    auto skipBlanks = [&] {
        while (p < end && isBlankChar(s[p]))
            ++p;
    };
    for (const Container &c : leaf.containers) {
        skipBlanks();
        if (c.quote) {
            // A paragraph may go on in a quote without the ">". The containers further in then
            // have no markers on this line either, so the walk ends.
            if (p >= end || s[p] != QLatin1Char('>'))
                break; // a lazy continuation line
            ++p;
        } else if (c.marker && firstLine) {
            // Tries a bullet or one to nine digits with "." or ")". p moves only if a blank or the
            // line's end follows, so text such as "1.5" is not swallowed as a marker.
            qsizetype q = p;
            if (q < end && (s[q] == QLatin1Char('-') || s[q] == QLatin1Char('*') || s[q] == QLatin1Char('+'))) {
                ++q;
            } else {
                while (q < end && q - p < 9 && s[q].isDigit() && s[q].unicode() < 128)
                    ++q;
                if (q > p && q < end && (s[q] == QLatin1Char('.') || s[q] == QLatin1Char(')')))
                    ++q;
                else
                    q = p;
            }
            if (q > p && (q == end || isBlankChar(s[q]))) {
                p = q;
                if (c.task) {
                    skipBlanks();
                    if (end - p >= 3 && s[p] == QLatin1Char('[') && s[p + 2] == QLatin1Char(']'))
                        p += 3;
                }
            }
        }
    }
    skipBlanks();
    if (leaf.kind == InlineLeaf::Heading && firstLine) {
        qsizetype q = p;
        // Counts up to seven so that a run of seven fails the check for at most six below. A
        // heading underlined on the next line has no "#" here and keeps its start.
        while (q < end && q - p < 7 && s[q] == QLatin1Char('#'))
            ++q;
        if (q > p && q - p <= 6 && (q == end || isBlankChar(s[q]))) {
            p = q;
            skipBlanks();
        }
    }
    return p;
}

bool escapedAt(const QString &s, qsizetype pos, qsizetype floor)
{
    // A character is escaped when an odd number of backslashes precedes it: one before a bar
    // escapes it, two are an escaped backslash and leave the bar active. The floor keeps the count
    // within the line.
    qsizetype n = 0;
    while (pos - n - 1 >= floor && s[pos - n - 1] == QLatin1Char('\\'))
        ++n;
    return n % 2 == 1;
}

// One block's inline text and where each piece of it comes from in the source.
struct LeafText
{
    QString text;
    std::vector<std::pair<qsizetype, qsizetype>> pieces; // (offset in text, offset in source), ascending

    void append(const QString &source, qsizetype from, qsizetype to)
    {
        // Skipping empty ranges gives each piece its own text offset, which sourceAt needs to find
        // a single owner for a position.
        if (from >= to)
            return;
        pieces.emplace_back(text.size(), from);
        text += QStringView(source).mid(from, to - from);
    }
    qsizetype sourceAt(qsizetype i) const
    {
        // The large second value makes a piece that begins exactly at i count as not greater, so
        // that piece is chosen. With pieces (0, 2) and (3, 7), position 4 maps to 7 + 1 = 8. There
        // must be at least one piece, and i must not be negative.
        const auto it = std::upper_bound(pieces.begin(), pieces.end(), std::pair<qsizetype, qsizetype>(i, LLONG_MAX));
        const auto &piece = *(it - 1);
        return piece.second + (i - piece.first);
    }
};

LeafText leafText(const Source &src, const InlineLeaf &leaf)
{
    LeafText out;
    const QString &s = src.text;
    const qsizetype firstLine = src.lineOf(leaf.touched.front());
    // end lies one past the last byte, so the byte before it decides the last line; end itself
    // could already belong to the next one.
    const qsizetype lastLine = src.lineOf(leaf.end - 1);
    for (qsizetype l = firstLine; l <= lastLine; ++l) {
        const qsizetype lineBegin = src.at(src.lineStarts[size_t(l)]);
        const qsizetype lineEnd = src.at(src.lineEnds[size_t(l)]);
        qsizetype begin = contentStart(s, lineBegin, lineEnd, leaf, l == firstLine);
        // never past the first text md4c took from the line
        const auto touched = std::lower_bound(leaf.touched.begin(), leaf.touched.end(), src.lineStarts[size_t(l)]);
        // contentStart can take real text for a marker, and the first recorded piece on the line
        // then pulls the start back. A line without any recorded piece keeps the computed start.
        if (touched != leaf.touched.end() && *touched < src.lineEnds[size_t(l)])
            begin = std::min(begin, src.at(*touched));
        // The character before a line's start is the last one of its break, so CR LF also adds a
        // single character. Markers and indentation skipped between two lines are absent from the
        // text, yet a match across the break covers them in the source.
        if (l > firstLine)
            out.append(s, lineBegin - 1, lineBegin); // the line break, as one character of the text
        if (leaf.kind != InlineLeaf::Cell) {
            out.append(s, begin, lineEnd);
            continue;
        }
        // a table cell: from the bar before its text to the bar after it, escaped bars as bars
        qsizetype cellBegin = begin;
        // Without a bar before the text, as in a row that does not begin with one, the cell starts
        // at the line's content.
        for (qsizetype k = src.at(leaf.touched.front()) - 1; k >= begin; --k)
            if (s[k] == QLatin1Char('|') && !escapedAt(s, k, lineBegin)) {
                cellBegin = k + 1;
                break;
            }
        qsizetype cellEnd = lineEnd;
        for (qsizetype k = src.at(leaf.end); k < lineEnd; ++k)
            if (s[k] == QLatin1Char('|') && !escapedAt(s, k, lineBegin)) {
                cellEnd = k;
                break;
            }
        qsizetype from = cellBegin;
        // Drops the backslash and keeps the bar. For a cell `a\|b` at offset 0 the text is "a|b"
        // with pieces (0, 0) and (1, 2), so positions after the bar still map to the right source
        // characters.
        for (qsizetype k = cellBegin; k + 1 < cellEnd; ++k)
            if (s[k] == QLatin1Char('\\') && s[k + 1] == QLatin1Char('|')) {
                out.append(s, from, k);
                from = k + 1;
                ++k;
            }
        out.append(s, from, cellEnd);
    }
    return out;
}

// What the inline rules matched: the source range and the elements that stand in its place.
struct Replacement
{
    qsizetype begin = 0;
    qsizetype end = 0;
    // The text with container markers and bar escapes already removed, put back where a
    // placeholder ends up in code, raw HTML or an attribute.
    QString source; // as the rule saw it
    std::vector<std::unique_ptr<MdElement>> elements;
};

struct Replacements
{
    QChar open; // placeholders are open + number + close, of characters that the source does not hold
    QChar close;
    std::vector<Replacement> parts;

    // Puts the source back where a placeholder landed in text that holds no inline content.
    QString restore(QString text) const
    {
        qsizetype at = text.indexOf(open);
        while (at >= 0) {
            const qsizetype close = text.indexOf(this->close, at);
            if (close < 0)
                break;
            const qsizetype index = indexAt(text, at, close);
            if (index < 0) {
                // Not one of our numbers: the characters stay as they are and the search goes on
                // from the closing one.
                at = text.indexOf(open, close);
                continue;
            }
            const QString &source = parts[size_t(index)].source;
            text.replace(at, close - at + 1, source);
            // Continues behind the inserted source, so restored text is not scanned again.
            at = text.indexOf(open, at + source.size());
        }
        return text;
    }
    qsizetype indexAt(const QString &text, qsizetype open, qsizetype close) const
    {
        bool ok = false;
        // Empty, non-numeric and out-of-range contents all give -1, so a result of 0 or more can
        // index parts directly.
        const qsizetype index = QStringView(text).mid(open + 1, close - open - 1).toLongLong(&ok);
        return ok && index >= 0 && index < qsizetype(parts.size()) ? index : -1;
    }
};

// Deep copy. The replacements are const during expansion and keep their own elements, so a
// placeholder that occurs more than once gets separate nodes each time.
std::unique_ptr<MdElement> cloneElement(const MdElement &e)
{
    auto copy = std::make_unique<MdElement>(e.tag, e.attributes);
    for (const auto &child : e.children) {
        if (child->isElement()) {
            copy->children.push_back(cloneElement(static_cast<const MdElement &>(*child)));
        } else {
            const auto &text = static_cast<const MdText &>(*child);
            auto run = std::make_unique<MdText>(text.text);
            run->rawHtml = text.rawHtml;
            copy->children.push_back(std::move(run));
        }
    }
    return copy;
}

// Replaces placeholders in text runs by the elements of the inline rules; restores the source in code, raw HTML
// and attributes.
void expand(MdElement &element, const Replacements &reps, bool literal)
{
    for (auto it = element.attributes.begin(); it != element.attributes.end(); ++it)
        if (it.value().contains(reps.open))
            it.value() = reps.restore(it.value());
    // Once set, the flag is passed down to all descendants, so nothing below a code or html
    // element receives rule elements.
    literal = literal || element.tag == QLatin1String("code") || element.tag == QLatin1String("html");
    std::vector<std::unique_ptr<MdNode>> children;
    children.reserve(element.children.size());
    for (auto &child : element.children) {
        if (child->isElement()) {
            expand(static_cast<MdElement &>(*child), reps, literal);
            children.push_back(std::move(child));
            continue;
        }
        // Refers into the old child list, which therefore has to stay intact until the new one
        // replaces it at the end.
        const auto &run = static_cast<const MdText &>(*child);
        if (!run.text.contains(reps.open)) {
            children.push_back(std::move(child));
            continue;
        }
        // the run piece by piece: plain stretches, HTML stretches, placeholders
        const QString &text = run.text;
        qsizetype pos = 0;
        // This index only moves forward, so inHtml must be asked about positions in ascending
        // order.
        int html = 0; // the HTML stretch at or after pos
        auto inHtml = [&](qsizetype at) {
            while (html < run.rawHtml.size() && run.rawHtml[html].first + run.rawHtml[html].second <= at)
                ++html;
            return html < run.rawHtml.size() && run.rawHtml[html].first <= at;
        };
        auto copy = [&](qsizetype from, qsizetype to) {
            // Cuts at the edges of HTML stretches so that each part keeps its flag: "ab<i>c" with
            // the stretch (2, 3) is copied as "ab" plain, "<i>" raw and "c" plain. appendRun joins
            // them into one run again.
            while (from < to) {
                const bool raw = inHtml(from);
                const qsizetype stop = raw ? std::min(to, run.rawHtml[html].first + run.rawHtml[html].second)
                                       : html < run.rawHtml.size() ? std::min(to, run.rawHtml[html].first)
                                                                   : to;
                appendRun(children, QStringView(text).mid(from, stop - from), raw);
                from = stop;
            }
        };
        while (pos < text.size()) {
            const qsizetype open = text.indexOf(reps.open, pos);
            const qsizetype close = open < 0 ? -1 : text.indexOf(reps.close, open);
            const qsizetype index = close < 0 ? -1 : reps.indexAt(text, open, close);
            if (open < 0 || close < 0) {
                copy(pos, text.size());
                break;
            }
            copy(pos, open);
            if (index < 0) {
                // The characters around something that is no valid number are copied unchanged,
                // including both delimiters.
                copy(open, close + 1);
            } else if (literal || inHtml(open)) {
                // In literal elements and HTML stretches the matched source returns as text.
                // Within an HTML stretch outside a literal element it stays marked as raw.
                appendRun(children, reps.parts[size_t(index)].source, !literal && inHtml(open));
            } else {
                for (const auto &e : reps.parts[size_t(index)].elements)
                    children.push_back(cloneElement(*e));
            }
            pos = close + 1;
        }
    }
    element.children = std::move(children);
}

// Text runs grow by appends and keep up to twice their room; the blocks are kept as long as they are shown.
void squeezeTexts(MdNode &node)
{
    if (!node.isElement()) {
        static_cast<MdText &>(node).text.squeeze();
        return;
    }
    for (auto &child : static_cast<MdElement &>(node).children)
        squeezeTexts(*child);
}

std::vector<std::unique_ptr<MdElement>> topBlocks(Builder &builder)
{
    squeezeTexts(builder.root);
    std::vector<std::unique_ptr<MdElement>> blocks;
    // Ownership moves to the result and null pointers remain in the root, so the builder's tree
    // must not be walked after this. Text directly under the root is not carried over.
    for (auto &child : builder.root.children)
        if (child->isElement())
            blocks.push_back(std::unique_ptr<MdElement>(static_cast<MdElement *>(child.release())));
    return blocks;
}

} // namespace

namespace qx_markdown {

std::vector<std::unique_ptr<MdElement>> parseBlocks(const QString &markdown, const MdInlineRules &rules)
{
    const QByteArray utf8 = markdown.toUtf8();
    Builder first;
    // Without rules no stretches are recorded, and the first parse is also the last. The byte
    // array has to live on through this function because the builder and Source both refer to it.
    if (!rules.isEmpty()) {
        first.doc = utf8.constData();
        first.docSize = MD_SIZE(utf8.size());
    }
    runMd4c(utf8, first);
    if (first.leaves.empty())
        return topBlocks(first);

    // the rules on each block's inline text
    const Source src(utf8);
    Replacements reps;
    for (const InlineLeaf &leaf : first.leaves) {
        const LeafText text = leafText(src, leaf);
        for (RuleMatch &m : findMatches(text.text, rules)) {
            // An empty match has no last character to map back to the source.
            if (m.end <= m.start)
                continue;
            const qsizetype begin = text.sourceAt(m.start);
            // Maps the last matched character and adds one, because the end position may already
            // belong to the next piece. With pieces (0, 2) and (3, 7), a match over 0 to 3 ends at
            // 4 + 1 = 5 in the source, whereas mapping 3 itself would give 7 and take in the gap.
            const qsizetype end = text.sourceAt(m.end - 1) + 1;
            reps.parts.push_back({begin, end, text.text.mid(m.start, m.end - m.start), std::move(m.elements)});
        }
    }
    if (reps.parts.empty())
        return topBlocks(first);

    // placeholders of two private-use characters that the text does not hold
    std::vector<bool> used(256, false);
    for (const QChar c : src.text)
        if (c.unicode() >= 0xE000 && c.unicode() <= 0xE0FF)
            used[c.unicode() - 0xE000] = true;
    std::vector<char16_t> free;
    // Picks the two lowest free characters of the range. If the text uses so many that fewer than
    // two remain, the first tree is returned without any rule elements.
    for (int i = 0; i < 256 && free.size() < 2; ++i)
        if (!used[size_t(i)])
            free.push_back(char16_t(0xE000 + i));
    if (free.size() < 2)
        return topBlocks(first);
    reps.open = QChar(free[0]);
    reps.close = QChar(free[1]);

    QString marked;
    marked.reserve(src.text.size());
    qsizetype copied = 0;
    // The splice relies on parts that ascend and do not overlap. In "a $x$ b" a match over offsets
    // 2 to 5 gives "a ", the opening character, "0", the closing character and " b".
    for (size_t i = 0; i < reps.parts.size(); ++i) {
        marked += QStringView(src.text).mid(copied, reps.parts[i].begin - copied);
        marked += reps.open + QString::number(i) + reps.close;
        copied = reps.parts[i].end;
    }
    marked += QStringView(src.text).mid(copied);

    Builder second;
    runMd4c(marked.toUtf8(), second);
    // Only blocks are compared. Inline spans may differ between the passes, since a match can take
    // in characters such as "*" that the first pass read as emphasis.
    if (second.shape != first.shape)
        return topBlocks(first); // a placeholder changed the blocks: rather no formulas than a different text
    expand(second.root, reps, false);
    return topBlocks(second);
}

QList<qsizetype> chunkStarts(const QString &markdown, qsizetype from)
{
    // Holds absolute offsets in ascending order; `from` itself is never among them. "a\n\nb\n"
    // read from 0 gives 3.
    QList<qsizetype> starts;
    const QList<Line> lines = splitLines(markdown, from);
    FenceTracker fences;
    bool previousBlank = false;
    for (const Line &line : lines) {
        const QStringView text = QStringView(markdown).mid(line.begin, line.end - line.begin);
        const bool fence = fences.feed(text);
        // Blank lines within a fence do not count as blank, so code is never split at them.
        const bool blank = !fence && isEmptyLine(text);
        // A last line without its break starts no chunk, and neither does an indented line or a
        // list item, which may continue what came before the blank line. text[0] is valid because
        // a line that is not blank has at least one character.
        if (line.terminated && previousBlank && !fence && !blank && line.begin > from && !text[0].isSpace() &&
            !startsListItem(text))
            starts.append(line.begin);
        // a fence opening right after a blank line also starts a chunk
        if (fence && fences.open() && line.terminated && previousBlank && line.begin > from && !text[0].isSpace() &&
            fenceCandidate(text).size() == text.size())
            starts.append(line.begin);
        // Since this is false after a line inside a fence, the fence case above can only apply to
        // an opening line.
        previousBlank = blank;
    }
    return starts;
}

qsizetype openFenceContent(const QString &markdown, qsizetype from, QChar *fenceChar)
{
    FenceTracker fences;
    qsizetype content = -1;
    QChar fence;
    for (const Line &line : splitLines(markdown, from)) {
        const QStringView text = QStringView(markdown).mid(line.begin, line.end - line.begin);
        // Must be read before the line is fed, as the change from closed to open is what marks an
        // opening line.
        const bool wasOpen = fences.open();
        fences.feed(text);
        if (!wasOpen && fences.open()) {
            // only a fence at the line's start (not in a list or quote, not indented) is taken
            content = fenceCandidate(text).size() == text.size() && line.terminated ? line.end + 1 : -1;
            // Together with the content offset this is overwritten at each opening, so the values
            // belong to the last fence opened. For "```cpp\nint" the content starts at 7.
            fence = text.isEmpty() ? QChar() : text[0];
        }
    }
    // A fence closed later leaves its offset behind, hence the check of open(). An opening line
    // that is unterminated or stands behind a prefix also gives -1, and fenceChar is then left
    // untouched.
    if (!fences.open() || content < 0)
        return -1;
    if (fenceChar)
        *fenceChar = fence;
    // Equals the text's length when nothing follows the opening line yet.
    return content;
}

} // namespace qx_markdown
