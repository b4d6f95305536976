#pragma once
// Private to the answer view: a block quote, a bar at the left of a column of blocks.
#include "markdown_custom/qx_md_column_p.h"

#include <QColor>
#include <QPainter>
#include <QVBoxLayout>
#include <QWidget>
#include <memory>
#include <utility>

namespace qx_md_blocks {

class QuoteBlock : public QWidget
{
public:
    QuoteBlock(QColor bar, QWidget *parent) : QWidget(parent), column(new BlockColumn(this)), m_bar(std::move(bar))
    {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(14, 2, 0, 2);
        layout->addWidget(column);
    }
    BlockColumn *column;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(QRect(0, 0, 4, height()), m_bar);
    }

private:
    QColor m_bar;
};

// The quote of a parsed "blockquote".
QWidget *buildQuote(const std::shared_ptr<MdElement> &holder, const MdElement &e, const BuildContext &ctx,
                    const MdTextStyle &base, QWidget *parent);

// Makes a quote built from `old` show `e` (a quote of the same attributes): its leading parts that parse the same
// are kept; false when `w` is no quote.
bool updateQuote(QWidget *w, const MdElement &old, const std::shared_ptr<MdElement> &holder, const MdElement &e,
                 const BuildContext &ctx, const MdTextStyle &base);

} // namespace qx_md_blocks
