#pragma once
// Inside the markdown parser (no GUI): the inline rules run over one block's inline text, where md4c's first pass
// found it, before md4c parses that text.
#include "markdown_custom/qx_markdown_ast.h"

#include <QString>
#include <memory>
#include <vector>

namespace qx_markdown {

// A match of an inline rule: the range of the inline text it covers and the elements that stand in its place.
struct RuleMatch
{
    qsizetype start = 0;
    qsizetype end = 0;
    std::vector<std::unique_ptr<MdElement>> elements;
};

// Runs the inline rules over one block's inline text: at each position the earliest match of any rule, the rules
// in their order, unless a protected construct starts before it.
std::vector<RuleMatch> findMatches(const QString &text, const MdInlineRules &rules);

} // namespace qx_markdown
