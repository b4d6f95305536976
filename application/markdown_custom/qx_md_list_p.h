#pragma once
// Private to the answer view: a list, a marker and a column of blocks for each item.
#include "markdown_custom/qx_md_column_p.h"

#include <QGridLayout>
#include <QMap>
#include <QString>
#include <QWidget>
#include <memory>
#include <vector>

namespace qx_md_blocks {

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

// The items (li) of a parsed list.
std::vector<const MdElement *> listItems(const MdElement &e);

// The list of a parsed "ul" or "ol".
QWidget *buildList(const std::shared_ptr<MdElement> &holder, const MdElement &e, const BuildContext &ctx,
                   const MdTextStyle &base, QWidget *parent);

// Makes the rows of a list from `first` on show `items` (parsed items of a list of the same kind): the leading rows
// whose items parse the same are kept, the first one that changed is updated in place, and the rest are built again.
// False (and nothing changes) when the list must be built anew.
bool updateListRows(ListBlock *list, const std::shared_ptr<MdElement> &holder,
                    const std::vector<const MdElement *> &items, int first, const BuildContext &ctx,
                    const MdTextStyle &base);

} // namespace qx_md_blocks
