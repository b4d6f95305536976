/*
 * Turns a text run with tags into renderer nodes in two stages. parseHtmlFragment() reads the
 * string from left to right into a tree of HtmlNode; HtmlToSpanVisitor then walks that tree, asks
 * the renderer's visitor for a node per element and hangs the results under one holder for each
 * top-level node. parseHtml() joins the stages and turns an exception from either into a single
 * text node. Both stages track the open nodes on a stack of raw pointers, while the trees own the
 * nodes.
 */
#include "markdown_custom/qx_html_support.h"

#include <QDebug>
#include <QSet>
#include <stdexcept>

const QRegularExpression &htmlRep()
{
    // The class [^>] matches line breaks too, so a tag may span lines. The test is broader than
    // the parser: "a < b > c" matches here, yet the parser keeps it as text.
    static const QRegularExpression rep(QStringLiteral("<[^>]*>"), QRegularExpression::MultilineOption);
    return rep;
}

namespace {

// The root also counts on the stack, so 256 elements can be open at once and the 257th throws. The
// limit bounds the recursion in visitElement() and in the destruction of the nested nodes.
constexpr int kMaxDepth = 256;

// These elements have no end tag. If they were left open, everything after a "br" would become its
// child.
bool isVoid(const QString &name)
{
    static const QSet<QString> voids = {
        QStringLiteral("area"),  QStringLiteral("base"), QStringLiteral("br"),     QStringLiteral("col"),
        QStringLiteral("embed"), QStringLiteral("hr"),   QStringLiteral("img"),    QStringLiteral("input"),
        QStringLiteral("link"),  QStringLiteral("meta"), QStringLiteral("source"), QStringLiteral("track"),
        QStringLiteral("wbr"),
    };
    return voids.contains(name);
}

bool isNameChar(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('_') || c == QLatin1Char(':')
        || c == QLatin1Char('.');
}

} // namespace

std::vector<std::unique_ptr<HtmlNode>> parseHtmlFragment(const QString &html)
{
    HtmlNode root;
    root.isElement = true;
    // Index 0 is the root and stays; the last entry is the element that receives new nodes.
    std::vector<HtmlNode *> open{&root};
    const qsizetype n = html.size();
    qsizetype pos = 0;
    QString text;
    // Must run before a node is added or the stack changes, or the collected text would land in
    // the wrong place. Entities are decoded only here, after the tags were recognised, so
    // "&lt;b&gt;" ends as the visible text "<b>" and not as an element.
    auto flushText = [&] {
        if (text.isEmpty())
            return;
        auto node = std::make_unique<HtmlNode>();
        node->text = qx_markdown::decodeEntities(text);
        open.back()->children.push_back(std::move(node));
        text.clear();
    };
    while (pos < n) {
        const QChar c = html[pos];
        if (c != QLatin1Char('<')) {
            text += c;
            ++pos;
            continue;
        }
        if (html.mid(pos, 4) == QLatin1String("<!--")) {
            flushText();
            // The search starts behind the opening mark. A comment without an end drops the rest
            // of the text.
            const qsizetype end = html.indexOf(QLatin1String("-->"), pos + 4);
            pos = end < 0 ? n : end + 3;
            continue;
        }
        const QChar next = pos + 1 < n ? html[pos + 1] : QChar();
        if (next == QLatin1Char('!') || next == QLatin1Char('?')) {
            flushText();
            const qsizetype end = html.indexOf(QLatin1Char('>'), pos);
            pos = end < 0 ? n : end + 1;
            continue;
        }
        if (next == QLatin1Char('/')) {
            qsizetype i = pos + 2;
            QString name;
            while (i < n && isNameChar(html[i]))
                name += html[i++].toLower();
            const qsizetype end = html.indexOf(QLatin1Char('>'), i);
            // "</>" or an end tag without its bracket is not a tag: just the "<" is taken as text
            // and reading goes on right behind it.
            if (name.isEmpty() || end < 0) {
                text += c;
                ++pos;
                continue;
            }
            flushText();
            pos = end + 1;
            // Searches from the innermost element outwards and closes all those inside the match.
            // In "<b><i>x</b>y" the stack is root, b, i; b is found at 1, the stack shrinks to the
            // root, and "y" lands beside b. An end tag that matches nothing is dropped, and k > 0
            // keeps the root open.
            for (qsizetype k = qsizetype(open.size()) - 1; k > 0; --k) {
                if (open[k]->localName == name) {
                    open.resize(k);
                    break;
                }
            }
            continue;
        }
        // Keeps text such as "a < b" or "<3" as it is.
        if (!next.isLetter()) {
            text += c;
            ++pos;
            continue;
        }
        // start tag
        qsizetype i = pos + 1;
        QString name;
        while (i < n && isNameChar(html[i]))
            name += html[i++].toLower();
        QMap<QString, QString> attributes;
        bool selfClosing = false;
        bool closed = false;
        // Reads ahead with i while pos stays on the "<", so an unfinished tag can be given up and
        // its characters read again as text.
        while (i < n) {
            while (i < n && html[i].isSpace())
                ++i;
            if (i >= n)
                break;
            if (html[i] == QLatin1Char('>')) {
                ++i;
                closed = true;
                break;
            }
            // A slash counts here only outside a value: in "<a href=x/>" the unquoted value takes
            // it and becomes "x/", and the element stays open.
            if (html[i] == QLatin1Char('/')) {
                selfClosing = true;
                ++i;
                continue;
            }
            QString attr;
            while (i < n && !html[i].isSpace() && html[i] != QLatin1Char('=') && html[i] != QLatin1Char('>')
                   && html[i] != QLatin1Char('/'))
                attr += html[i++].toLower();
            while (i < n && html[i].isSpace())
                ++i;
            QString value;
            if (i < n && html[i] == QLatin1Char('=')) {
                ++i;
                while (i < n && html[i].isSpace())
                    ++i;
                if (i < n && (html[i] == QLatin1Char('"') || html[i] == QLatin1Char('\''))) {
                    const QChar quote = html[i];
                    // Without a closing quote the value runs to the end of the text, so the tag
                    // counts as unfinished and turns into text.
                    const qsizetype end = html.indexOf(quote, i + 1);
                    value = html.mid(i + 1, (end < 0 ? n : end) - i - 1);
                    i = end < 0 ? n : end + 1;
                } else {
                    while (i < n && !html[i].isSpace() && html[i] != QLatin1Char('>'))
                        value += html[i++];
                }
            }
            // The first of several attributes with the same name wins. An empty name, as in "<a
            // =x>", is dropped, but its characters have been consumed, so the loop moves on.
            if (!attr.isEmpty() && !attributes.contains(attr))
                attributes.insert(attr, qx_markdown::decodeEntities(value));
        }
        if (!closed) {
            // an unfinished tag is text
            text += c;
            ++pos;
            continue;
        }
        flushText();
        pos = i;
        if (name == QLatin1String("script") || name == QLatin1String("style")) {
            // The content is skipped as a whole, since a "<" in a script is no tag. Without an end
            // tag the rest of the text is dropped.
            const qsizetype end = html.indexOf(QStringLiteral("</") + name, pos, Qt::CaseInsensitive);
            const qsizetype close = end < 0 ? -1 : html.indexOf(QLatin1Char('>'), end);
            pos = close < 0 ? n : close + 1;
            continue;
        }
        auto node = std::make_unique<HtmlNode>();
        node->isElement = true;
        node->localName = name;
        node->attributes = std::move(attributes);
        // Taken before the move below. It stays valid when the children vector grows, because the
        // node itself lives on the heap.
        HtmlNode *raw = node.get();
        open.back()->children.push_back(std::move(node));
        // The slash is honoured for any element: in "<b/>x" the text stands beside b, not in it.
        if (!selfClosing && !isVoid(name)) {
            if (open.size() > kMaxDepth)
                throw std::runtime_error("HTML nested too deeply");
            open.push_back(raw);
        }
    }
    flushText();
    // A member is not moved implicitly on return, and a vector of unique_ptr cannot be copied.
    return std::move(root.children);
}

// The visitor is held by reference and must outlive this object; the parent style is copied.
HtmlToSpanVisitor::HtmlToSpanVisitor(std::optional<MdTextStyle> parentStyle, const MdNodeVisitor &visitor)
    : m_visitor(visitor), m_parentStyle(parentStyle.value_or(MdTextStyle{}))
{
}

std::vector<std::unique_ptr<MdSpanNode>> HtmlToSpanVisitor::toVisit(const std::vector<std::unique_ptr<HtmlNode>> &nodes)
{
    m_spans.clear();
    for (const auto &node : nodes) {
        // Each top-level node gets its own holder, so the visit methods find an element at the
        // bottom of the stack. "a<b>c</b>" gives two holders, one for "a" and one for b.
        auto holder = std::make_unique<MdElementNode>(m_parentStyle);
        m_stack.push_back(holder.get());
        m_spans.push_back(std::move(holder));
        visit(*node);
        m_stack.pop_back();
    }
    std::vector<std::unique_ptr<MdSpanNode>> result = std::move(m_spans);
    // A moved-from vector has no specified content; clearing it leaves the visitor ready for
    // another run.
    m_spans.clear();
    m_stack.clear();
    return result;
}

void HtmlToSpanVisitor::visit(const HtmlNode &node)
{
    if (node.isElement)
        visitElement(node);
    else
        visitText(node);
}

void HtmlToSpanVisitor::visitText(const HtmlNode &node)
{
    if (!m_stack.empty() && m_stack.back()->isElementNode())
        static_cast<MdElementNode *>(m_stack.back())->addChild(std::make_unique<MdTextNode>(node.text));
}

void HtmlToSpanVisitor::visitElement(const HtmlNode &node)
{
    const MdElement element(node.localName, node.attributes);
    std::unique_ptr<MdSpanNode> spanNode = m_visitor.lookup(element);
    // A node that cannot have children is put into a wrapper, which then takes the element's
    // content. The content thus follows the node, as its sibling.
    if (!spanNode->isElementNode()) {
        auto wrapper = std::make_unique<MdElementNode>(m_parentStyle);
        wrapper->addChild(std::move(spanNode));
        spanNode = std::move(wrapper);
    }
    MdSpanNode *raw = spanNode.get();
    if (!m_stack.empty() && m_stack.back()->isElementNode())
        static_cast<MdElementNode *>(m_stack.back())->addChild(std::move(spanNode));
    // The children are visited with this node on top of the stack and so attach to it; the
    // matching pop lets the next sibling attach to the parent again.
    m_stack.push_back(raw);
    for (const auto &child : node.children)
        visit(*child);
    m_stack.pop_back();
}

std::vector<std::unique_ptr<MdSpanNode>> parseHtml(const MdText &textNode, std::optional<MdTextStyle> parentStyle,
                                                   const MdNodeVisitor &visitor)
{
    // Uses the text as given, not the copy stripped below, so its line breaks survive when nothing
    // is shown as HTML.
    auto plain = [&] {
        std::vector<std::unique_ptr<MdSpanNode>> nodes;
        nodes.push_back(std::make_unique<MdTextNode>(textNode.text));
        return nodes;
    };
    try {
        static const QRegularExpression breaks(QStringLiteral("(\\r?\\n)|(\\r?\\t)|(\\r)"));
        QString text = textNode.text;
        text.remove(breaks);
        if (!htmlRep().match(text).hasMatch())
            return plain();
        HtmlToSpanVisitor spanVisitor(parentStyle, visitor);
        return spanVisitor.toVisit(parseHtmlFragment(text));
    } catch (const std::exception &e) {
        // Nesting beyond the limit ends up here, so the reader sees the raw text and the log tells
        // why.
        qWarning() << "HTML in text run not shown as HTML:" << e.what();
        return plain();
    } catch (...) {
        return plain();
    }
}
