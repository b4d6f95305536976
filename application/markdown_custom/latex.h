#pragma once
// LaTeX formulas between dollar signs: the inline rule `LatexSyntax`, the node `LatexNode` that typesets one
// formula, and the tag binding `latexGenerator`.
#include "markdown_custom/qx_markdown_nodes.h"

#include <QMap>
#include <QRegularExpression>
#include <QString>

// The pattern that pages pass: a double-dollar formula before a single-dollar one, neither holding a dollar sign.
QRegularExpression latexPattern();

// Adds a "latex" element for each match: its text is the whole match, "content" the formula (trimmed) and
// "isInline" "true" for the single-dollar form, "false" for the double-dollar form.
class LatexSyntax : public MdInlineRule
{
public:
    explicit LatexSyntax(QRegularExpression pattern = latexPattern());
    bool onMatch(MdInlineOutput &output, const QRegularExpressionMatch &match) const override;
};

class LatexNode : public MdSpanNode
{
public:
    LatexNode(QMap<QString, QString> attributes, QString textContent, MdConfig config);
    MdInlineSpan build() const override;

    QMap<QString, QString> attributes;
    QString textContent;
    MdConfig config;
};

// Binds the tag "latex" to LatexNode; made once.
const MdTagBinding &latexGenerator();

// Space above and below a display formula, in logical pixels.
inline constexpr qreal kDisplayFormulaSpacing = 16;
