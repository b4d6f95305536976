#pragma once
// HTML inside plain text runs: a tolerant HTML fragment parser and the visitor that turns its elements into the
// renderer's nodes (tags the renderer knows take its look, others add nothing of their own).
#include "markdown_custom/qx_markdown_nodes.h"

#include <QMap>
#include <QRegularExpression>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

// "<[^>]*>": a text holds HTML when any part of it matches. Made once.
const QRegularExpression &htmlRep();

// A node of a parsed HTML fragment: an element (local name, attributes, children) or a text.
struct HtmlNode
{
    bool isElement = false;
    QString localName;
    QMap<QString, QString> attributes;
    QString text;
    std::vector<std::unique_ptr<HtmlNode>> children;
};

// Parses an HTML fragment leniently (unclosed and stray tags are tolerated, scripts and comments dropped).
// Throws std::runtime_error for fragments nested too deeply.
std::vector<std::unique_ptr<HtmlNode>> parseHtmlFragment(const QString &html);

class HtmlToSpanVisitor
{
public:
    HtmlToSpanVisitor(std::optional<MdTextStyle> parentStyle, const MdNodeVisitor &visitor);
    std::vector<std::unique_ptr<MdSpanNode>> toVisit(const std::vector<std::unique_ptr<HtmlNode>> &nodes);

private:
    void visit(const HtmlNode &node);
    void visitText(const HtmlNode &node);
    void visitElement(const HtmlNode &node);

    std::vector<std::unique_ptr<MdSpanNode>> m_spans;
    std::vector<MdSpanNode *> m_stack;
    const MdNodeVisitor &m_visitor;
    MdTextStyle m_parentStyle;
};

// The nodes of a text run that holds HTML. Line breaks and tabs are removed before parsing; a text without HTML,
// or any failure, gives one text node of the text as given.
std::vector<std::unique_ptr<MdSpanNode>> parseHtml(const MdText &textNode, std::optional<MdTextStyle> parentStyle,
                                                   const MdNodeVisitor &visitor);
