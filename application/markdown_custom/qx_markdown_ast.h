#pragma once
// The markdown syntax tree of the answer renderer (no GUI): md4c parses the block and inline structure into
// elements named like HTML tags ("p", "h1".."h6", "ul", "ol", "li", "blockquote", "pre", "code", "hr", "table",
// "thead", "tbody", "tr", "th", "td", "em", "strong", "del", "a", "img", "br", "input", "html") and text runs.
// Inline rules (regular expressions with a handler, such as the LaTeX rule) run on the inline text of each block
// once md4c has found the block structure, and before md4c's inline parsing of that text, so what they match keeps
// its source untouched (no backslash escapes, no emphasis inside a formula) and never reaches past its block.
#include <QList>
#include <QMap>
#include <QRegularExpression>
#include <QString>
#include <memory>
#include <vector>

class MdElement;

class MdNode
{
public:
    virtual ~MdNode() = default;
    virtual bool isElement() const { return false; }
    virtual QString textContent() const = 0;
};

// A run of plain text. Soft line breaks are kept as '\n'; raw HTML stays in the text as written, and `rawHtml`
// says where (start, length; ascending, not overlapping).
class MdText : public MdNode
{
public:
    explicit MdText(QString t) : text(std::move(t)) {}
    QString textContent() const override { return text; }
    QString text;
    QList<std::pair<qsizetype, qsizetype>> rawHtml;
};

class MdElement : public MdNode
{
public:
    explicit MdElement(QString t, QMap<QString, QString> attrs = {}) : tag(std::move(t)), attributes(std::move(attrs))
    {
    }
    bool isElement() const override { return true; }
    QString textContent() const override;
    MdElement *appendElement(const QString &tag, QMap<QString, QString> attrs = {});
    // Appends text, joining it to a text run that ends the children; `rawHtml` marks it as HTML as written.
    void appendText(const QString &text, bool rawHtml = false);

    QString tag;
    QMap<QString, QString> attributes;
    std::vector<std::unique_ptr<MdNode>> children;
};

// What an inline rule's handler adds to: the elements that stand in the text where the rule matched.
class MdInlineOutput
{
public:
    // Adds an element with one text child (the matched source, for example).
    void addElement(const QString &tag, const QMap<QString, QString> &attributes, const QString &text);
    std::vector<std::unique_ptr<MdElement>> elements;
};

// An inline rule: a regular expression tried at each position of a block's inline text, before the built-in
// syntax, and a handler for its matches.
class MdInlineRule
{
public:
    explicit MdInlineRule(QRegularExpression pattern) : m_pattern(std::move(pattern)) {}
    virtual ~MdInlineRule() = default;
    const QRegularExpression &pattern() const { return m_pattern; }
    // May add an element to the output; returns whether the match was consumed.
    virtual bool onMatch(MdInlineOutput &output, const QRegularExpressionMatch &match) const = 0;

private:
    QRegularExpression m_pattern;
};

using MdInlineRules = QList<std::shared_ptr<const MdInlineRule>>;

namespace qx_markdown {

// Parses a markdown text into its top-level blocks.
std::vector<std::unique_ptr<MdElement>> parseBlocks(const QString &markdown, const MdInlineRules &rules);

// Where an answer may be cut into pieces that parse on their own into the same blocks as the whole: line starts
// that follow a blank line, outside fenced code, at column 0 and not continuing a list. Offsets ascend; 0 is not
// included.
QList<qsizetype> chunkStarts(const QString &markdown, qsizetype from = 0);

// When the text from `from` on ends inside a fenced code block whose opening line stands at a line's start (not
// indented, not in a list or quote), the offset of the block's first code line and (in `fenceChar`) the fence's
// character; else -1. A growing answer's open code block can then be extended line by line.
qsizetype openFenceContent(const QString &markdown, qsizetype from, QChar *fenceChar = nullptr);

// Markdown to an HTML fragment, written from the tree that parseBlocks makes, in md4c-html's form; what the inline
// rules match (formulas) is kept as its source text.
QString markdownToHtml(const QString &markdown, const MdInlineRules &rules = {});
// The HTML of a parsed tree.
QString toHtml(const std::vector<std::unique_ptr<MdElement>> &blocks);

// Decodes one HTML character reference ("&amp;", "&#36;", "&#x24;", any HTML5 name); unknown names stay as they
// are.
QString decodeEntity(const QString &entity);
// Decodes every character reference in a text.
QString decodeEntities(const QString &text);

} // namespace qx_markdown
