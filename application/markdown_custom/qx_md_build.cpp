/*
 * Turns parsed markdown blocks into widgets, and lets some existing widgets take over a newly
 * parsed block. buildBlock chooses by tag: paragraphs, headings and HTML become text blocks, while
 * lists, quotes, tables, rules and code go to their own builders. A text block gets no finished
 * text but a closure from spanBuilder, which walks the parsed tree whenever it is called, so the
 * tree has to stay alive as long as the closure. On a new parse, updateBlock tries to keep a
 * widget; when it returns false, the caller has to build a new one.
 */
#include "markdown_custom/qx_md_build_p.h"

#include "markdown_custom/qx_md_code_view_p.h"
#include "markdown_custom/qx_md_list_p.h"
#include "markdown_custom/qx_md_quote_p.h"
#include "markdown_custom/qx_md_rule_p.h"
#include "markdown_custom/qx_md_table_p.h"

#include <QApplication>

namespace qx_md_blocks {

namespace {

// Read on each call, so a format made after the application font changes uses the new font.
QFont baseFont()
{
    return QApplication::font();
}

// An HTML block in a view that reads HTML in its text runs: a line that starts with a tag stays an HTML run, any
// other line is markdown again. A line like <audio src="..."> opens an HTML block that would otherwise swallow the
// lines below it up to the next blank line (an attachment's picture or link after an audio attachment).
void addHtmlBlockLines(const QString &text, const MdNodeVisitor &visitor, const MdInlineRules &rules,
                       MdElementNode &root)
{
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString &line = lines[i];
        // Split removed the line breaks; each is put back before every line but the first, so
        // "a\nb" gives a, a break, b.
        if (i > 0)
            root.addChild(visitor.textRun(QStringLiteral("\n")));
        // Trimming serves the test only: an indented tag line still goes in with its indent.
        if (line.trimmed().startsWith(QLatin1Char('<'))) {
            root.addChild(visitor.textRun(line));
            continue;
        }
        // The block's own tag is dropped: "# Title" adds the heading's inline children to this
        // run, without the heading's style.
        for (const auto &block : qx_markdown::parseBlocks(line, rules))
            visitor.visitChildren(*block, root);
    }
}

} // namespace

QTextCharFormat charFormat(const MdTextStyle &style)
{
    QTextCharFormat f;
    f.setFont(style.font(baseFont()), QTextCharFormat::FontPropertiesAll);
    if (style.color)
        f.setForeground(*style.color);
    if (style.background)
        f.setBackground(*style.background);
    // A missing or empty target leaves the text without anchor and tooltip.
    if (style.href && !style.href->isEmpty()) {
        f.setAnchor(true);
        f.setAnchorHref(*style.href);
        f.setToolTip(*style.href);
    }
    return f;
}

QX_MdTextBlock::SpanBuilder spanBuilder(const std::shared_ptr<MdElement> &holder, const MdElement *e, MdTextStyle style,
                                        const BuildContext &ctx, std::vector<const MdNode *> run)
{
    // The closure can run after the caller's context is gone, so it holds copies of the visitor
    // and the rules. It captures `holder` only to keep alive the tree that `e` and `run` point
    // into; both must belong to that tree.
    auto visitor = std::make_shared<MdNodeVisitor>(ctx.visitor);
    return [holder, e, style, visitor, run, rules = ctx.rules]() -> MdInlineSpan {
        MdElementNode root(style);
        // A run that isn't empty takes precedence, and `e` is then not read at all.
        if (!run.empty()) {
            for (const MdNode *n : run) {
                if (!n->isElement()) {
                    root.addChild(visitor->textRun(static_cast<const MdText *>(n)->text));
                    continue;
                }
                const auto &child = static_cast<const MdElement &>(*n);
                bool fallback = false;
                std::unique_ptr<MdSpanNode> node = visitor->lookup(child, &fallback);
                // Taken before the move, since `node` is null afterwards and the children still
                // have to be added to it.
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
                          const BuildContext &ctx, QWidget *parent, Qt::Alignment align,
                          std::vector<const MdNode *> run)
{
    return new QX_MdTextBlock(spanBuilder(holder, e, std::move(style), ctx, std::move(run)), align, parent);
}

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

bool updateBlock(QWidget *w, const MdElement *old, const std::shared_ptr<MdElement> &holder, const MdElement &e,
                 const BuildContext &ctx, const MdTextStyle &base)
{
    // Lists come before the check of `old` because the widget keeps its own tag and attributes, so
    // they can be updated even when `old` is null. A list that turns from tight to loose differs
    // in its "tight" attribute and is refused.
    if (auto *list = dynamic_cast<ListBlock *>(w))
        return list->tag == e.tag && list->attributes == e.attributes &&
               updateListRows(list, holder, listItems(e), 0, ctx, base);
    if (!old || old->tag != e.tag || old->attributes != e.attributes)
        return false;
    if (e.tag == QLatin1String("blockquote"))
        return updateQuote(w, *old, holder, e, ctx, base);
    return false;
}

QWidget *buildBlock(const std::shared_ptr<MdElement> &holder, const MdElement &e, const BuildContext &ctx,
                    const MdTextStyle &base, QWidget *parent)
{
    const MdConfig &config = ctx.visitor.config();
    const QString &tag = e.tag;
    // The digit test keeps "hr", also two characters starting with h, out of the headings, so it
    // reaches the rule below.
    if (tag == QLatin1String("p") || tag == QLatin1String("html") ||
        (tag.size() == 2 && tag[0] == QLatin1Char('h') && tag[1].isDigit()))
        return textBlock(holder, &e,
                         config.styleOf(tag == QLatin1String("html") ? QStringLiteral("p") : tag).merge(base), ctx,
                         parent);
    if (tag == QLatin1String("ul") || tag == QLatin1String("ol"))
        return buildList(holder, e, ctx, base, parent);
    if (tag == QLatin1String("blockquote"))
        return buildQuote(holder, e, ctx, base, parent);
    if (tag == QLatin1String("table"))
        return buildTable(holder, e, ctx, base, parent);
    if (tag == QLatin1String("hr"))
        return new RuleBlock(config.ruleColor, parent);
    if (tag == QLatin1String("pre"))
        return buildCodeBlock(e, ctx, parent);
    return nullptr;
}

} // namespace qx_md_blocks
