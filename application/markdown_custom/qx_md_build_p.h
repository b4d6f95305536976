#pragma once
// Private to the answer view: what builds the block widgets (paragraphs, lists, quotes, tables, rules, code) from
// the parsed blocks, and what makes a widget show a block parsed again, shared by the blocks' files and the view.
#include "markdown_custom/qx_markdown_nodes.h"
#include "markdown_custom/qx_markdown_view.h"

#include <QTextCharFormat>
#include <memory>
#include <vector>

class QWidget;

namespace qx_md_blocks {

constexpr int kBlockSpacing = 8; // two 4-px block margins

// The character format of a text style, on the application's font.
QTextCharFormat charFormat(const MdTextStyle &style);

struct BuildContext
{
    MdNodeVisitor visitor;
    QX_MarkdownView::CodeWrapperHook codeWrapper;
    MdInlineRules rules;
};

// The widget of a parsed block (none for a block that shows nothing).
QWidget *buildBlock(const std::shared_ptr<MdElement> &holder, const MdElement &e, const BuildContext &ctx,
                    const MdTextStyle &base, QWidget *parent);

// Makes a widget built from `old` (when known) show `e` without building it anew, where its kind allows (lists and
// quotes, whose leading parts are kept); false when it must be built anew.
bool updateBlock(QWidget *w, const MdElement *old, const std::shared_ptr<MdElement> &holder, const MdElement &e,
                 const BuildContext &ctx, const MdTextStyle &base);

// What a text block for inline content shows: the children of `e`, or, with `run`, that run of inline children.
QX_MdTextBlock::SpanBuilder spanBuilder(const std::shared_ptr<MdElement> &holder, const MdElement *e, MdTextStyle style,
                                        const BuildContext &ctx, std::vector<const MdNode *> run);

// A text block for inline content (see spanBuilder).
QX_MdTextBlock *textBlock(const std::shared_ptr<MdElement> &holder, const MdElement *e, MdTextStyle style,
                          const BuildContext &ctx, QWidget *parent, Qt::Alignment align = Qt::AlignLeft,
                          std::vector<const MdNode *> run = {});

// Whether two parsed trees are the same (what a widget built from one shows is what the other would build).
bool sameTree(const MdNode &a, const MdNode &b);

} // namespace qx_md_blocks
