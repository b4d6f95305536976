/*
 * Splits a container element into parts, blocks and runs of inline nodes, and keeps one widget for
 * each part in a column. buildChildren() adds widgets from a given part on, while updateColumn()
 * compares the old and new parts, keeps the equal leading ones, tries to change the next in place
 * and leaves the rest to buildChildren(). This relies on part i being shown by the layout's item
 * i.
 */
#include "markdown_custom/qx_md_column_p.h"

#include <QSet>
#include <utility>

namespace qx_md_blocks {

namespace {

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

// Makes a text block of a column that showed one part (a paragraph, a heading, a run of inline text) show another of
// the same kind; false when it must be built anew.
bool updateText(QWidget *w, const ColumnPart &old, const std::shared_ptr<MdElement> &holder, const MdElement &e,
                const ColumnPart &part, const BuildContext &ctx, const MdTextStyle &base)
{
    auto *text = qobject_cast<QX_MdTextBlock *>(w);
    if (!text)
        return false;
    const MdConfig &config = ctx.visitor.config();
    // A run covers only some of the children of `e`, so its nodes are passed along; a block part
    // passes an empty run.
    if (!old.block && !part.block) {
        text->setBuilder(spanBuilder(holder, &e, config.paragraphStyle().merge(base), ctx, part.run));
        return true;
    }
    if (!old.block || !part.block || old.block->tag != part.block->tag)
        return false;
    const QString &tag = part.block->tag;
    // Lets "p" and "h1" to "h9" through; "hr" also has two characters but no digit.
    if (tag != QLatin1String("p") && !(tag.size() == 2 && tag[0] == QLatin1Char('h') && tag[1].isDigit()))
        return false;
    text->setBuilder(spanBuilder(holder, part.block, config.styleOf(tag).merge(base), ctx, {}));
    return true;
}

} // namespace

// The text "a", an "em", a "p", a newline and the text "b" give three parts: the run of "a" and
// "em", the "p", and the run of "b". The parts point into the tree of `e` and are valid only while
// it lives.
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
            // Blank text is dropped only where it would open a run; inside one it separates words
            // and is kept.
            if (!child->isElement() && run.run.empty() && static_cast<const MdText &>(*child).text.trimmed().isEmpty())
                continue;
            run.run.push_back(child.get());
        }
    }
    if (!run.run.empty())
        parts.push_back(std::move(run));
    return parts;
}

void buildChildren(const std::shared_ptr<MdElement> &holder, const MdElement &e, const BuildContext &ctx,
                   const MdTextStyle &base, BlockColumn *column, size_t from)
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
        // A block that yields no widget leaves fewer widgets than parts, which updateColumn()
        // notices by the count and answers by building everything again.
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

// With parts A, B, C before and A, B2, C, D after, A is kept and B is changed to B2 in place; the
// widget of C is then deleted, and C and D are built, since nothing after the first difference is
// compared.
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
        // Text is tried first, then the update of other blocks; if both refuse, `kept` stays and
        // this widget is deleted below with those after it.
        if (updateText(w, before[kept], holder, e, after[kept], ctx, base) ||
            (before[kept].block && after[kept].block &&
             updateBlock(w, before[kept].block, holder, *after[kept].block, ctx, base)))
            ++kept;
    }
    // takeAt() hands over the layout item, and deleting that does not delete its widget, so both
    // are deleted here. Going from the end leaves the indices of the kept parts alone.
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

} // namespace qx_md_blocks
