/*
 * Builds and updates a quote by handing its parts to the column functions; both paths merge the
 * quote's style into `base` the same way, so kept and rebuilt parts look alike.
 */
#include "markdown_custom/qx_md_quote_p.h"

namespace qx_md_blocks {

QWidget *buildQuote(const std::shared_ptr<MdElement> &holder, const MdElement &e, const BuildContext &ctx,
                    const MdTextStyle &base, QWidget *parent)
{
    const MdConfig &config = ctx.visitor.config();
    auto *quote = new QuoteBlock(config.quoteBar, parent);
    buildChildren(holder, e, ctx, base.merge(config.styleOf(e.tag)), quote->column);
    return quote;
}

bool updateQuote(QWidget *w, const MdElement &old, const std::shared_ptr<MdElement> &holder, const MdElement &e,
                 const BuildContext &ctx, const MdTextStyle &base)
{
    auto *quote = dynamic_cast<QuoteBlock *>(w);
    if (!quote)
        return false;
    updateColumn(quote->column, old, holder, e, ctx, base.merge(ctx.visitor.config().styleOf(e.tag)));
    // The quote's own layout caches the column's size, so it is invalidated too.
    quote->layout()->invalidate();
    quote->updateGeometry();
    return true;
}

} // namespace qx_md_blocks
