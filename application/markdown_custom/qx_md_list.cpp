/*
 * Lays out list items as grid rows, a marker beside a column of blocks, and updates them when the
 * list is parsed again. addListRows() appends rows for both building and updating and records in
 * `sources` the item behind each row. updateListRows() compares new items with those records to
 * find the first row that differs, so `sources`, `rows` and the grid have to stay in step.
 */
#include "markdown_custom/qx_md_list_p.h"

#include <utility>

namespace qx_md_blocks {

namespace {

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
        // `rows` does not grow until the second loop, so the rows of this batch are added: a list
        // starting at 3 with 2 rows numbers its second new item 3 + 2 + 1 = 6.
        const int number = list->start + list->rows + int(rows.size());
        QString marker = list->ordered ? QString::number(number) + QLatin1Char('.') : QString(QChar(0x2022));
        const QString task = li.attributes.value(QStringLiteral("task"));
        // A task item shows a box in place of its number or bullet, ticked only for "done".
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
        // One width for all markers of a list lets them end at the same edge, "9." above "10.".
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
        // The item is a plain pointer into the holder's tree; storing the holder keeps it valid
        // for later comparisons.
        list->sources.push_back({holder, items[i]});
        ++list->rows;
    }
}

} // namespace

// Text between the items is skipped; the tag of the elements is not checked.
std::vector<const MdElement *> listItems(const MdElement &e)
{
    std::vector<const MdElement *> items;
    for (const auto &child : e.children)
        if (child->isElement())
            items.push_back(static_cast<const MdElement *>(child.get()));
    return items;
}

QWidget *buildList(const std::shared_ptr<MdElement> &holder, const MdElement &e, const BuildContext &ctx,
                   const MdTextStyle &base, QWidget *parent)
{
    auto *list = new ListBlock(e, parent);
    addListRows(holder, listItems(e), ctx, base, list);
    return list;
}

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
    // The marker depends on the item's attributes and is not touched by an update in place, so a
    // changed "task" has the row built again.
    if (kept < list->rows && list->sources[kept].item->attributes == items[kept - first]->attributes) {
        if (BlockColumn *column = list->column(kept)) {
            // The old item is read here, so its source, which may hold the last reference to its
            // tree, is replaced only afterwards.
            updateColumn(column, *list->sources[kept].item, holder, *items[kept - first], ctx, base);
            list->sources[kept] = {holder, items[kept - first]};
            ++kept;
        }
    }
    // Nothing is dropped if only the last row changed and was updated; the items left over are
    // then simply appended.
    list->dropRows(kept);
    addListRows(holder, std::vector<const MdElement *>(items.begin() + (kept - first), items.end()), ctx, base, list);
    list->grid->invalidate(); // its cached heights were those of the items before
    list->updateGeometry();
    return true;
}

} // namespace qx_md_blocks
