/*
 * Turns a parsed markdown tree into an HTML string and decodes HTML character references.
 * markdownToHtml parses the source and hands the blocks to toHtml, which walks the tree depth
 * first: writeNode picks the text or the element writer, and writeElement comes back to writeNode
 * through writeChildren. Output is appended to one string passed down by reference, so the order
 * of the calls is the order of the HTML. The writers do not call the decoding functions and share
 * no state with them.
 */
#include "markdown_custom/qx_markdown_ast.h"

#include "markdown_custom/qx_html_entities.h"

#include <algorithm>
#include <cstring>

// ---- character references ---------------------------------------------------------------------------------------

QString qx_markdown::decodeEntity(const QString &entity)
{
    if (entity.size() < 3 || entity.front() != QLatin1Char('&') || entity.back() != QLatin1Char(';'))
        return entity;
    if (entity[1] == QLatin1Char('#')) {
        bool ok = false;
        const bool hex = entity.size() > 2 && (entity[2] == QLatin1Char('x') || entity[2] == QLatin1Char('X'));
        // Cuts out the digits between the prefix and the semicolon: "&#x24;" has 6 characters, so
        // mid(3, 2) gives "24", read in base 16 as 36, the dollar sign. No digits, or a number too
        // large for uint, leaves ok false.
        const uint code = entity.mid(hex ? 3 : 2, entity.size() - (hex ? 4 : 3)).toUInt(&ok, hex ? 16 : 10);
        // Zero, surrogates and values past the last code point become the replacement character,
        // whereas an unknown name stays as source text.
        if (!ok || code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return QString(QChar(0xFFFD));
        const char32_t c = code;
        return QString::fromUcs4(&c, 1);
    }
    QByteArray name;
    name.reserve(entity.size() - 2);
    for (qsizetype i = 1; i + 1 < entity.size(); ++i) {
        // The cast to char below would cut a larger code unit down to one byte and could make a
        // different name match, so such input is returned unchanged.
        if (entity[i].unicode() >= 128)
            return entity;
        name.append(char(entity[i].unicode()));
    }
    using qx_html_entities::Entry;
    const Entry *begin = qx_html_entities::kEntries;
    const Entry *end = begin + qx_html_entities::kCount;
    // The binary search needs kEntries sorted in strcmp order of the names; an entry out of place
    // might not be found. The comparison is case-sensitive.
    const Entry *found = std::lower_bound(begin, end, name, [](const Entry &e, const QByteArray &key) {
        return std::strcmp(e.name, key.constData()) < 0;
    });
    if (found == end || name != found->name)
        return entity;
    return QString(reinterpret_cast<const QChar *>(found->units), found->count);
}

QString qx_markdown::decodeEntities(const QString &text)
{
    if (!text.contains(QLatin1Char('&')))
        return text;
    // Limits what counts as a reference to 7 decimal digits, 6 hexadecimal digits, or a name of 2
    // to 32 characters; anything longer stays plain text.
    static const QRegularExpression ref(
        QStringLiteral("&(#[0-9]{1,7}|#[xX][0-9a-fA-F]{1,6}|[A-Za-z][A-Za-z0-9]{1,31});"));
    QString out;
    qsizetype pos = 0;
    for (auto it = ref.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        out += QStringView(text).mid(pos, m.capturedStart() - pos);
        // The decoded text goes straight to the output and is not searched again, so "&amp;lt;"
        // becomes "&lt;" and not "<".
        out += decodeEntity(m.captured(0));
        pos = m.capturedEnd();
    }
    out += QStringView(text).mid(pos);
    return out;
}

namespace {

// ---- HTML from the tree -------------------------------------------------------------------------------------------

void writeEscaped(QString &out, QStringView text)
{
    // The quote is escaped too, so the same function serves text and double-quoted attribute
    // values.
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '&':
            out += QLatin1String("&amp;");
            break;
        case '<':
            out += QLatin1String("&lt;");
            break;
        case '>':
            out += QLatin1String("&gt;");
            break;
        case '"':
            out += QLatin1String("&quot;");
            break;
        default:
            out += c;
        }
    }
}

// An address in an attribute: the bytes outside a small safe set percent-encoded, '&' as a reference.
void writeUrl(QString &out, const QString &url)
{
    // The percent sign is in the set, so an address that is already encoded is not encoded twice;
    // the ampersand is left out because it gets its own branch.
    static const char *const safe = "~-_.+!*(),%#@?=;:/,+$";
    static const char hex[] = "0123456789ABCDEF";
    char escape[3] = {'%', 0, 0};
    for (const char c : url.toUtf8()) {
        const uchar u = uchar(c);
        if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || (u && std::strchr(safe, c)))
            out += QLatin1Char(c);
        else if (c == '&')
            out += QLatin1String("&amp;");
        else {
            escape[1] = hex[u >> 4];
            escape[2] = hex[u & 15];
            out += QLatin1String(escape, 3);
        }
    }
}

void writeNode(QString &out, const MdNode &node);

void writeChildren(QString &out, const MdElement &e)
{
    for (const auto &child : e.children)
        writeNode(out, *child);
}

void writeText(QString &out, const MdText &run)
{
    qsizetype pos = 0;
    // Needs the ranges ascending and not overlapping, since pos only moves forward. For the text
    // "a<br>&" with the range (1, 4) it writes "a", then "<br>" unchanged, and the call after the
    // loop writes "&amp;".
    for (const auto &[start, length] : run.rawHtml) {
        writeEscaped(out, QStringView(run.text).mid(pos, start - pos));
        out += QStringView(run.text).mid(start, length);
        pos = start + length;
    }
    writeEscaped(out, QStringView(run.text).mid(pos));
}

void writeElement(QString &out, const MdElement &e)
{
    const QString &tag = e.tag;
    auto wrap = [&](QLatin1String open, QLatin1String close) {
        out += open;
        writeChildren(out, e);
        out += close;
    };
    if (tag == QLatin1String("p")) {
        wrap(QLatin1String("<p>"), QLatin1String("</p>\n"));
    } else if (tag.size() == 2 && tag[0] == QLatin1Char('h') && tag[1] >= QLatin1Char('1') &&
               tag[1] <= QLatin1Char('6')) {
        out += QLatin1Char('<') + tag + QLatin1Char('>');
        writeChildren(out, e);
        out += QLatin1String("</") + tag + QLatin1String(">\n");
    } else if (tag == QLatin1String("blockquote")) {
        wrap(QLatin1String("<blockquote>\n"), QLatin1String("</blockquote>\n"));
    } else if (tag == QLatin1String("ul")) {
        wrap(QLatin1String("<ul>\n"), QLatin1String("</ul>\n"));
    } else if (tag == QLatin1String("ol")) {
        // A missing start counts as 1, and a list that starts at 1 is written without the
        // attribute.
        const QString start = e.attributes.value(QStringLiteral("start"), QStringLiteral("1"));
        out +=
            start == QLatin1String("1") ? QStringLiteral("<ol>\n") : QStringLiteral("<ol start=\"%1\">\n").arg(start);
        writeChildren(out, e);
        out += QLatin1String("</ol>\n");
    } else if (tag == QLatin1String("li")) {
        // An item without a task attribute is a plain item; "done" gives a ticked box, and any
        // other non-empty value an unticked one.
        const QString task = e.attributes.value(QStringLiteral("task"));
        if (task.isEmpty())
            out += QLatin1String("<li>");
        else
            out += QLatin1String("<li class=\"task-list-item\"><input type=\"checkbox\" "
                                 "class=\"task-list-item-checkbox\" disabled") +
                   QLatin1String(task == QLatin1String("done") ? " checked>" : ">");
        writeChildren(out, e);
        out += QLatin1String("</li>\n");
    } else if (tag == QLatin1String("hr")) {
        out += QLatin1String("<hr>\n");
    } else if (tag == QLatin1String("pre")) {
        // Writes the code tags of each element child here, so the child does not pass through the
        // inline code branch below.
        for (const auto &child : e.children) {
            if (!child->isElement())
                continue;
            const auto &code = static_cast<const MdElement &>(*child);
            out += QLatin1String("<pre><code");
            if (code.attributes.contains(QStringLiteral("class"))) {
                out += QLatin1String(" class=\"");
                writeEscaped(out, code.attributes.value(QStringLiteral("class")));
                out += QLatin1Char('"');
            }
            out += QLatin1Char('>');
            // Takes the plain text and escapes the whole of it, so HTML ranges marked inside code
            // would show as text.
            writeEscaped(out, code.textContent());
            out += QLatin1String("</code></pre>\n");
        }
    } else if (tag == QLatin1String("html")) {
        out += e.textContent();
    } else if (tag == QLatin1String("table")) {
        wrap(QLatin1String("<table>\n"), QLatin1String("</table>\n"));
    } else if (tag == QLatin1String("thead")) {
        wrap(QLatin1String("<thead>\n"), QLatin1String("</thead>\n"));
    } else if (tag == QLatin1String("tbody")) {
        wrap(QLatin1String("<tbody>\n"), QLatin1String("</tbody>\n"));
    } else if (tag == QLatin1String("tr")) {
        wrap(QLatin1String("<tr>\n"), QLatin1String("</tr>\n"));
    } else if (tag == QLatin1String("th") || tag == QLatin1String("td")) {
        out += QLatin1Char('<') + tag;
        const QString align = e.attributes.value(QStringLiteral("align"));
        if (!align.isEmpty())
            out += QStringLiteral(" align=\"%1\"").arg(align);
        out += QLatin1Char('>');
        writeChildren(out, e);
        out += QLatin1String("</") + tag + QLatin1String(">\n");
    } else if (tag == QLatin1String("em") || tag == QLatin1String("strong") || tag == QLatin1String("del") ||
               tag == QLatin1String("code")) {
        out += QLatin1Char('<') + tag + QLatin1Char('>');
        writeChildren(out, e);
        out += QLatin1String("</") + tag + QLatin1Char('>');
    } else if (tag == QLatin1String("a")) {
        out += QLatin1String("<a href=\"");
        writeUrl(out, e.attributes.value(QStringLiteral("href")));
        if (e.attributes.contains(QStringLiteral("title"))) {
            // This literal first closes the quote of the attribute before it; the closing quote of
            // whichever attribute comes last is written after the if.
            out += QLatin1String("\" title=\"");
            writeEscaped(out, e.attributes.value(QStringLiteral("title")));
        }
        out += QLatin1String("\">");
        writeChildren(out, e);
        out += QLatin1String("</a>");
    } else if (tag == QLatin1String("img")) {
        out += QLatin1String("<img src=\"");
        writeUrl(out, e.attributes.value(QStringLiteral("src")));
        out += QLatin1String("\" alt=\"");
        writeEscaped(out, e.attributes.value(QStringLiteral("alt")));
        if (e.attributes.contains(QStringLiteral("title"))) {
            out += QLatin1String("\" title=\"");
            writeEscaped(out, e.attributes.value(QStringLiteral("title")));
        }
        out += QLatin1String("\">");
    } else if (tag == QLatin1String("br")) {
        out += QLatin1String("<br>\n");
    } else if (tag == QLatin1String("latex")) {
        writeEscaped(out, e.textContent()); // a copy keeps the formula's source
    } else {
        // A tag with no branch above leaves no markup of its own, but its content is still
        // written.
        writeChildren(out, e);
    }
}

// The casts rely on isElement() to tell the two node classes apart, so a third class derived from
// MdNode would need its own case here.
void writeNode(QString &out, const MdNode &node)
{
    if (node.isElement())
        writeElement(out, static_cast<const MdElement &>(node));
    else
        writeText(out, static_cast<const MdText &>(node));
}

} // namespace

namespace qx_markdown {

QString markdownToHtml(const QString &markdown, const MdInlineRules &rules)
{
    return toHtml(parseBlocks(markdown, rules));
}

QString toHtml(const std::vector<std::unique_ptr<MdElement>> &blocks)
{
    QString out;
    for (const auto &block : blocks)
        writeNode(out, *block);
    return out;
}

} // namespace qx_markdown
