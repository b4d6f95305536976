#pragma once
// Private to the answer view: the column of blocks that a list item or a quote shows, and how a container's parts
// fill it.
#include "markdown_custom/qx_md_build_p.h"

#include <QVBoxLayout>
#include <QWidget>
#include <memory>
#include <vector>

namespace qx_md_blocks {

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

// The parts of a container element as its column shows them.
std::vector<ColumnPart> columnParts(const MdElement &e);

// Adds the parts of a container element (li, blockquote) from `from` on to a column, one widget each.
void buildChildren(const std::shared_ptr<MdElement> &holder, const MdElement &e, const BuildContext &ctx,
                   const MdTextStyle &base, BlockColumn *column, size_t from = 0);

// Makes a column built from `old` show `e`: its leading parts that parse the same are kept, the first one that
// changed is updated in place where it can be, and the rest are built again.
void updateColumn(BlockColumn *column, const MdElement &old, const std::shared_ptr<MdElement> &holder,
                  const MdElement &e, const BuildContext &ctx, const MdTextStyle &base);

} // namespace qx_md_blocks
