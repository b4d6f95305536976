#include "markdown_custom/qx_markdown_ast.h"

#include <md4c-html.h>
#include <md4c.h>

#include <QHash>

// ---- tree -------------------------------------------------------------------------------------------------------

QString MdElement::textContent() const
{
    QString out;
    for (const auto &child : children)
        out += child->textContent();
    return out;
}

MdElement *MdElement::appendElement(const QString &t, QMap<QString, QString> attrs)
{
    auto element = std::make_unique<MdElement>(t, std::move(attrs));
    MdElement *raw = element.get();
    children.push_back(std::move(element));
    return raw;
}

void MdElement::appendText(const QString &text)
{
    if (text.isEmpty())
        return;
    if (!children.empty() && !children.back()->isElement()) {
        static_cast<MdText *>(children.back().get())->text += text;
        return;
    }
    children.push_back(std::make_unique<MdText>(text));
}

void MdInlineOutput::addElement(const QString &tag, const QMap<QString, QString> &attributes, const QString &text)
{
    auto element = std::make_unique<MdElement>(tag, attributes);
    element->appendText(text);
    elements.push_back(std::move(element));
}

namespace {

constexpr int kMd4cFlags = MD_DIALECT_GITHUB;
constexpr char16_t kPlaceholderOpen = 0xE000;
constexpr char16_t kPlaceholderClose = 0xE001;

// ---- lines ------------------------------------------------------------------------------------------------------

struct Line
{
    qsizetype begin = 0; // offset of the first character
    qsizetype end = 0;   // offset of the line break (or the text's end)
    bool terminated = false;
};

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

bool isBlank(QStringView line)
{
    for (QChar c : line)
        if (!c.isSpace() && c != QLatin1Char('>'))
            return false;
    return true;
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
    static const QRegularExpression marker(QStringLiteral("^([-*+]|\\d{1,9}[.)])([ \\t]|$)"));
    return marker.match(line).hasMatch();
}

// Strips what may stand before a fence inside containers: indentation, quote markers and a list marker.
QStringView fenceCandidate(QStringView line)
{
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
        const QStringView s = fenceCandidate(line);
        if (m_open) {
            qsizetype n = 0;
            while (n < s.size() && s[n] == m_char)
                ++n;
            if (n >= m_length && s.mid(n).trimmed().isEmpty())
                m_open = false;
            return true;
        }
        if (s.size() >= 3 && (s[0] == QLatin1Char('`') || s[0] == QLatin1Char('~'))) {
            qsizetype n = 0;
            while (n < s.size() && s[n] == s[0])
                ++n;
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

// ---- inline rules before md4c ------------------------------------------------------------------------------------

struct Replacement
{
    QString source;                                 // the matched source text
    std::vector<std::unique_ptr<MdElement>> elements; // what stands in its place
};

struct Prepared
{
    QString text;                  // the markdown with placeholders
    std::vector<Replacement> parts; // indexed by placeholder number
};

QString placeholder(qsizetype index)
{
    return QChar(kPlaceholderOpen) + QString::number(index) + QChar(kPlaceholderClose);
}

// Skips a construct at `pos` whose content inline rules must not see (escapes, code spans, tags, autolinks, link
// destinations); returns the offset after it, or -1 when none starts there.
qsizetype skipProtected(const QString &s, qsizetype pos, qsizetype end)
{
    const QChar c = s[pos];
    if (c == QLatin1Char('\\')) {
        if (pos + 1 < end && s[pos + 1].unicode() < 128 && s[pos + 1].isPunct())
            return pos + 2;
        if (pos + 1 < end && s[pos + 1].unicode() < 128 && s[pos + 1].isSymbol())
            return pos + 2;
        return pos + 1;
    }
    if (c == QLatin1Char('`')) {
        qsizetype n = 0;
        while (pos + n < end && s[pos + n] == QLatin1Char('`'))
            ++n;
        qsizetype at = pos + n;
        while (at < end) {
            const qsizetype open = s.indexOf(QLatin1Char('`'), at);
            if (open < 0 || open >= end)
                break;
            qsizetype m = 0;
            while (open + m < end && s[open + m] == QLatin1Char('`'))
                ++m;
            if (m == n)
                return open + m;
            at = open + m;
        }
        return pos + n;
    }
    if (c == QLatin1Char('<')) {
        static const QRegularExpression tag(QStringLiteral(
            "<(?:[A-Za-z][A-Za-z0-9.+-]{1,31}:[^<>\\s]*|/?[A-Za-z][A-Za-z0-9-]*(?:\\s[^<>]*)?/?|!--[\\s\\S]*?--)>"));
        const auto m = tag.match(s, pos, QRegularExpression::NormalMatch,
                                 QRegularExpression::AnchorAtOffsetMatchOption);
        if (m.hasMatch() && m.capturedEnd() <= end)
            return m.capturedEnd();
        return pos + 1;
    }
    if (c == QLatin1Char(']') && pos + 1 < end && s[pos + 1] == QLatin1Char('(')) {
        int depth = 0;
        for (qsizetype i = pos + 1; i < end; ++i) {
            if (s[i] == QLatin1Char('\\')) {
                ++i;
                continue;
            }
            if (s[i] == QLatin1Char('\n'))
                break;
            if (s[i] == QLatin1Char('('))
                ++depth;
            else if (s[i] == QLatin1Char(')') && --depth == 0)
                return i + 1;
        }
        return pos + 1;
    }
    return -1;
}

// Runs the inline rules over one stretch of inline text [begin, end) of `src`, appending to `out`.
void applyRules(const QString &src, qsizetype begin, qsizetype end, const MdInlineRules &rules, Prepared &out)
{
    if (rules.isEmpty()) {
        out.text += QStringView(src).mid(begin, end - begin);
        return;
    }
    const QString seg = src.mid(begin, end - begin);
    const qsizetype n = seg.size();
    struct Next
    {
        qsizetype start = -1;
        QRegularExpressionMatch match;
    };
    std::vector<Next> next(rules.size());
    qsizetype pos = 0;
    qsizetype copied = 0;
    auto findNext = [&](int r) {
        if (next[r].start >= pos || next[r].start == n)
            return;
        next[r].match = rules[r]->pattern().match(seg, pos);
        next[r].start = next[r].match.hasMatch() ? next[r].match.capturedStart() : n;
    };
    while (pos < n) {
        int best = -1;
        for (int r = 0; r < rules.size(); ++r) {
            findNext(r);
            if (next[r].start < n && (best < 0 || next[r].start < next[best].start))
                best = r;
        }
        const qsizetype limit = best < 0 ? n : next[best].start;
        // the first construct that hides its content before the match
        qsizetype q = pos;
        qsizetype skipped = -1;
        for (; q < limit; ++q) {
            const QChar c = seg[q];
            if (c != QLatin1Char('\\') && c != QLatin1Char('`') && c != QLatin1Char('<') && c != QLatin1Char(']'))
                continue;
            skipped = skipProtected(seg, q, n);
            if (skipped > q + 1 || (skipped == q + 1 && c == QLatin1Char('\\')))
                break;
            skipped = -1;
        }
        if (skipped > 0) {
            pos = skipped;
            continue;
        }
        if (best < 0)
            break;
        // the rules whose match starts here, in their order
        bool consumed = false;
        for (int r = 0; r < rules.size() && !consumed; ++r) {
            if (next[r].start != limit)
                continue;
            MdInlineOutput output;
            if (rules[r]->onMatch(output, next[r].match)) {
                consumed = true;
                const qsizetype mEnd = next[r].match.capturedEnd();
                out.text += QStringView(seg).mid(copied, limit - copied);
                out.text += placeholder(qsizetype(out.parts.size()));
                out.parts.push_back({seg.mid(limit, mEnd - limit), std::move(output.elements)});
                copied = pos = mEnd;
            }
        }
        if (!consumed)
            pos = limit + 1;
    }
    out.text += QStringView(seg).mid(copied);
}

bool isTableDelimiterRow(QStringView line)
{
    static const QRegularExpression row(
        QStringLiteral("^[ \\t]*\\|?[ \\t]*:?-+:?[ \\t]*(\\|[ \\t]*:?-+:?[ \\t]*)*\\|?[ \\t]*$"));
    return line.contains(QLatin1Char('-')) && row.match(line).hasMatch();
}

// Applies the inline rules to the inline text of every paragraph-like stretch of the markdown: the rules never see
// fenced code and never match across a blank line or a table cell.
Prepared prepare(const QString &src, const MdInlineRules &rules)
{
    Prepared out;
    if (rules.isEmpty()) {
        out.text = src;
        return out;
    }
    out.text.reserve(src.size() + 16);
    const QList<Line> lines = splitLines(src, 0);
    FenceTracker fences;
    qsizetype segBegin = -1; // first line of the open stretch
    qsizetype copied = 0;
    auto flush = [&](qsizetype lastLine) {
        if (segBegin < 0)
            return;
        const qsizetype begin = lines[segBegin].begin;
        const qsizetype end = lines[lastLine].end;
        out.text += QStringView(src).mid(copied, begin - copied);
        const bool table = lastLine > segBegin
            && isTableDelimiterRow(QStringView(src).mid(lines[segBegin + 1].begin,
                                                        lines[segBegin + 1].end - lines[segBegin + 1].begin));
        if (!table) {
            applyRules(src, begin, end, rules, out);
        } else {
            // cell by cell
            for (qsizetype l = segBegin; l <= lastLine; ++l) {
                if (l > segBegin)
                    out.text += QStringView(src).mid(lines[l - 1].end, lines[l].begin - lines[l - 1].end);
                qsizetype cell = lines[l].begin;
                for (qsizetype i = cell; i <= lines[l].end; ++i) {
                    if (i < lines[l].end && src[i] == QLatin1Char('\\')) {
                        ++i;
                        continue;
                    }
                    if (i == lines[l].end || src[i] == QLatin1Char('|')) {
                        applyRules(src, cell, i, rules, out);
                        if (i < lines[l].end)
                            out.text += QLatin1Char('|');
                        cell = i + 1;
                    }
                }
            }
        }
        copied = end;
        segBegin = -1;
    };
    for (qsizetype l = 0; l < lines.size(); ++l) {
        const QStringView text = QStringView(src).mid(lines[l].begin, lines[l].end - lines[l].begin);
        if (fences.feed(text) || isBlank(text)) {
            flush(l - 1);
            continue;
        }
        const QStringView stripped = fenceCandidate(text);
        const bool heading = stripped.startsWith(QLatin1Char('#'));
        if (heading)
            flush(l - 1);
        if (segBegin < 0)
            segBegin = l;
        if (heading)
            flush(l);
    }
    flush(lines.size() - 1);
    out.text += QStringView(src).mid(copied);
    return out;
}

// ---- md4c to the tree -------------------------------------------------------------------------------------------

} // namespace

QString qx_markdown::decodeEntity(const QString &entity)
{
    if (entity.startsWith(QLatin1String("&#"))) {
        bool ok = false;
        const bool hex = entity.size() > 2 && (entity[2] == QLatin1Char('x') || entity[2] == QLatin1Char('X'));
        const uint code = entity.mid(hex ? 3 : 2, entity.size() - (hex ? 4 : 3)).toUInt(&ok, hex ? 16 : 10);
        if (!ok || code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return QString(QChar(0xFFFD));
        const char32_t c = code;
        return QString::fromUcs4(&c, 1);
    }
    static const QHash<QString, QString> named = {
        {QStringLiteral("&amp;"), QStringLiteral("&")},        {QStringLiteral("&lt;"), QStringLiteral("<")},
        {QStringLiteral("&gt;"), QStringLiteral(">")},         {QStringLiteral("&quot;"), QStringLiteral("\"")},
        {QStringLiteral("&apos;"), QStringLiteral("'")},       {QStringLiteral("&nbsp;"), QString(QChar(0xA0))},
        {QStringLiteral("&copy;"), QString(QChar(0xA9))},      {QStringLiteral("&reg;"), QString(QChar(0xAE))},
        {QStringLiteral("&trade;"), QString(QChar(0x2122))},   {QStringLiteral("&hellip;"), QString(QChar(0x2026))},
        {QStringLiteral("&mdash;"), QString(QChar(0x2014))},   {QStringLiteral("&ndash;"), QString(QChar(0x2013))},
        {QStringLiteral("&times;"), QString(QChar(0xD7))},     {QStringLiteral("&divide;"), QString(QChar(0xF7))},
        {QStringLiteral("&middot;"), QString(QChar(0xB7))},    {QStringLiteral("&laquo;"), QString(QChar(0xAB))},
        {QStringLiteral("&raquo;"), QString(QChar(0xBB))},     {QStringLiteral("&deg;"), QString(QChar(0xB0))},
        {QStringLiteral("&plusmn;"), QString(QChar(0xB1))},    {QStringLiteral("&rarr;"), QString(QChar(0x2192))},
        {QStringLiteral("&larr;"), QString(QChar(0x2190))},    {QStringLiteral("&euro;"), QString(QChar(0x20AC))},
    };
    return named.value(entity, entity);
}

QString qx_markdown::decodeEntities(const QString &text)
{
    if (!text.contains(QLatin1Char('&')))
        return text;
    static const QRegularExpression ref(QStringLiteral("&(#[0-9]{1,7}|#[xX][0-9a-fA-F]{1,6}|[A-Za-z][A-Za-z0-9]{1,31});"));
    QString out;
    qsizetype pos = 0;
    for (auto it = ref.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        out += QStringView(text).mid(pos, m.capturedStart() - pos);
        out += decodeEntity(m.captured(0));
        pos = m.capturedEnd();
    }
    out += QStringView(text).mid(pos);
    return out;
}

namespace {
using qx_markdown::decodeEntity;

QString attributeText(const MD_ATTRIBUTE *attr)
{
    QString out;
    if (!attr || !attr->text)
        return out;
    for (int i = 0; attr->substr_offsets[i] < attr->size; ++i) {
        const QString piece = QString::fromUtf8(attr->text + attr->substr_offsets[i],
                                                attr->substr_offsets[i + 1] - attr->substr_offsets[i]);
        out += attr->substr_types[i] == MD_TEXT_ENTITY ? decodeEntity(piece)
            : attr->substr_types[i] == MD_TEXT_NULLCHAR ? QString(QChar(0xFFFD))
                                                        : piece;
    }
    return out;
}

struct Builder
{
    MdElement root{QStringLiteral("root")};
    std::vector<MdElement *> stack{&root};
    MdElement *top() const { return stack.back(); }
    void push(const QString &tag, QMap<QString, QString> attrs = {}) { stack.push_back(top()->appendElement(tag, std::move(attrs))); }
    void pop()
    {
        if (stack.size() > 1)
            stack.pop_back();
    }
};

int enterBlock(MD_BLOCKTYPE type, void *detail, void *userdata)
{
    auto *b = static_cast<Builder *>(userdata);
    switch (type) {
    case MD_BLOCK_DOC:
        b->stack.push_back(b->top()); // balanced by leave
        break;
    case MD_BLOCK_QUOTE:
        b->push(QStringLiteral("blockquote"));
        break;
    case MD_BLOCK_UL: {
        const auto *d = static_cast<MD_BLOCK_UL_DETAIL *>(detail);
        b->push(QStringLiteral("ul"), {{QStringLiteral("tight"), d->is_tight ? QStringLiteral("true") : QStringLiteral("false")}});
        break;
    }
    case MD_BLOCK_OL: {
        const auto *d = static_cast<MD_BLOCK_OL_DETAIL *>(detail);
        b->push(QStringLiteral("ol"), {{QStringLiteral("start"), QString::number(d->start)},
                                       {QStringLiteral("tight"), d->is_tight ? QStringLiteral("true") : QStringLiteral("false")}});
        break;
    }
    case MD_BLOCK_LI: {
        const auto *d = static_cast<MD_BLOCK_LI_DETAIL *>(detail);
        QMap<QString, QString> attrs;
        if (d->is_task)
            attrs.insert(QStringLiteral("task"), d->task_mark == ' ' ? QStringLiteral("open") : QStringLiteral("done"));
        b->push(QStringLiteral("li"), attrs);
        break;
    }
    case MD_BLOCK_HR:
        b->push(QStringLiteral("hr"));
        break;
    case MD_BLOCK_H:
        b->push(QStringLiteral("h%1").arg(static_cast<MD_BLOCK_H_DETAIL *>(detail)->level));
        break;
    case MD_BLOCK_CODE: {
        const auto *d = static_cast<MD_BLOCK_CODE_DETAIL *>(detail);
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
    return 0;
}

int leaveBlock(MD_BLOCKTYPE type, void *, void *userdata)
{
    auto *b = static_cast<Builder *>(userdata);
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
        const QString title = attributeText(&d->title);
        if (!title.isEmpty())
            attrs.insert(QStringLiteral("title"), title);
        b->push(QStringLiteral("a"), attrs);
        break;
    }
    case MD_SPAN_IMG: {
        const auto *d = static_cast<MD_SPAN_IMG_DETAIL *>(detail);
        QMap<QString, QString> attrs{{QStringLiteral("src"), attributeText(&d->src)}};
        const QString title = attributeText(&d->title);
        if (!title.isEmpty())
            attrs.insert(QStringLiteral("title"), title);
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
        img->attributes.insert(QStringLiteral("alt"), img->textContent());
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
        break;
    case MD_TEXT_BR:
        b->top()->appendElement(QStringLiteral("br"));
        break;
    case MD_TEXT_SOFTBR:
        b->top()->appendText(QStringLiteral("\n"));
        break;
    case MD_TEXT_ENTITY:
        b->top()->appendText(decodeEntity(QString::fromUtf8(text, size)));
        break;
    default:
        b->top()->appendText(QString::fromUtf8(text, size));
        break;
    }
    return 0;
}

// Puts the source back where a placeholder landed in a place that holds no inline content.
QString restoreSource(QString text, const Prepared &prepared)
{
    qsizetype at = text.indexOf(QChar(kPlaceholderOpen));
    while (at >= 0) {
        const qsizetype close = text.indexOf(QChar(kPlaceholderClose), at);
        if (close < 0)
            break;
        bool ok = false;
        const qsizetype index = QStringView(text).mid(at + 1, close - at - 1).toLongLong(&ok);
        if (!ok || index < 0 || index >= qsizetype(prepared.parts.size())) {
            at = text.indexOf(QChar(kPlaceholderOpen), close);
            continue;
        }
        const QString &source = prepared.parts[index].source;
        text.replace(at, close - at + 1, source);
        at = text.indexOf(QChar(kPlaceholderOpen), at + source.size());
    }
    return text;
}

std::unique_ptr<MdElement> cloneElement(const MdElement &e)
{
    auto copy = std::make_unique<MdElement>(e.tag, e.attributes);
    for (const auto &child : e.children) {
        if (child->isElement())
            copy->children.push_back(cloneElement(static_cast<const MdElement &>(*child)));
        else
            copy->children.push_back(std::make_unique<MdText>(static_cast<const MdText &>(*child).text));
    }
    return copy;
}

// Replaces placeholders in text runs by the elements of the inline rules; restores the source in code, raw HTML
// blocks and attributes.
void expand(MdElement &element, Prepared &prepared, bool literal)
{
    for (auto it = element.attributes.begin(); it != element.attributes.end(); ++it)
        if (it.value().contains(QChar(kPlaceholderOpen)))
            it.value() = restoreSource(it.value(), prepared);
    literal = literal || element.tag == QLatin1String("code") || element.tag == QLatin1String("html");
    std::vector<std::unique_ptr<MdNode>> children;
    children.reserve(element.children.size());
    for (auto &child : element.children) {
        if (child->isElement()) {
            expand(static_cast<MdElement &>(*child), prepared, literal);
            children.push_back(std::move(child));
            continue;
        }
        QString &text = static_cast<MdText &>(*child).text;
        if (!text.contains(QChar(kPlaceholderOpen))) {
            children.push_back(std::move(child));
            continue;
        }
        if (literal) {
            text = restoreSource(text, prepared);
            children.push_back(std::move(child));
            continue;
        }
        qsizetype pos = 0;
        auto pushText = [&](QString t) {
            if (t.isEmpty())
                return;
            if (!children.empty() && !children.back()->isElement())
                static_cast<MdText &>(*children.back()).text += t;
            else
                children.push_back(std::make_unique<MdText>(std::move(t)));
        };
        while (pos < text.size()) {
            const qsizetype open = text.indexOf(QChar(kPlaceholderOpen), pos);
            const qsizetype close = open < 0 ? -1 : text.indexOf(QChar(kPlaceholderClose), open);
            if (open < 0 || close < 0) {
                pushText(text.mid(pos));
                break;
            }
            pushText(text.mid(pos, open - pos));
            bool ok = false;
            const qsizetype index = QStringView(text).mid(open + 1, close - open - 1).toLongLong(&ok);
            if (ok && index >= 0 && index < qsizetype(prepared.parts.size())) {
                for (const auto &e : prepared.parts[index].elements)
                    children.push_back(cloneElement(*e));
            } else {
                pushText(text.mid(open, close - open + 1));
            }
            pos = close + 1;
        }
    }
    element.children = std::move(children);
}

} // namespace

namespace qx_markdown {

std::vector<std::unique_ptr<MdElement>> parseBlocks(const QString &markdown, const MdInlineRules &rules)
{
    Prepared prepared = prepare(markdown, rules);
    const QByteArray utf8 = prepared.text.toUtf8();
    Builder builder;
    MD_PARSER parser{};
    parser.abi_version = 0;
    parser.flags = kMd4cFlags;
    parser.enter_block = enterBlock;
    parser.leave_block = leaveBlock;
    parser.enter_span = enterSpan;
    parser.leave_span = leaveSpan;
    parser.text = onText;
    md_parse(utf8.constData(), MD_SIZE(utf8.size()), &parser, &builder);
    expand(builder.root, prepared, false);
    std::vector<std::unique_ptr<MdElement>> blocks;
    for (auto &child : builder.root.children)
        if (child->isElement())
            blocks.push_back(std::unique_ptr<MdElement>(static_cast<MdElement *>(child.release())));
    return blocks;
}

QList<qsizetype> chunkStarts(const QString &markdown, qsizetype from)
{
    QList<qsizetype> starts;
    const QList<Line> lines = splitLines(markdown, from);
    FenceTracker fences;
    bool previousBlank = false;
    for (const Line &line : lines) {
        const QStringView text = QStringView(markdown).mid(line.begin, line.end - line.begin);
        const bool fence = fences.feed(text);
        const bool blank = !fence && isEmptyLine(text);
        if (line.terminated && previousBlank && !fence && !blank && line.begin > from && !text[0].isSpace()
            && !startsListItem(text))
            starts.append(line.begin);
        // a fence opening right after a blank line also starts a chunk
        if (fence && fences.open() && line.terminated && previousBlank && line.begin > from && !text[0].isSpace()
            && fenceCandidate(text).size() == text.size())
            starts.append(line.begin);
        previousBlank = blank;
    }
    return starts;
}

QString markdownToHtml(const QString &markdown, const MdInlineRules &rules)
{
    Prepared prepared = prepare(markdown, rules);
    const QByteArray utf8 = prepared.text.toUtf8();
    QByteArray html;
    md_html(
        utf8.constData(), MD_SIZE(utf8.size()),
        [](const MD_CHAR *text, MD_SIZE size, void *userdata) {
            static_cast<QByteArray *>(userdata)->append(text, size);
        },
        &html, kMd4cFlags, 0);
    QString out = QString::fromUtf8(html);
    for (auto &part : prepared.parts)
        part.source = part.source.toHtmlEscaped();
    return restoreSource(out, prepared);
}

} // namespace qx_markdown
