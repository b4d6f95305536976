#pragma once
// The inline node model of the answer renderer (no widgets): nodes that know their parent and the parent's text
// style and build one inline span each (a styled text run or an embedded control that flows with the text), the
// rendering configuration (light and dark), and the node visitor with the tag bindings and the text-run hook.
#include "markdown_custom/qx_markdown_ast.h"

#include <QColor>
#include <QFont>
#include <QObject>
#include <QSizeF>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QPainter;
class QRectF;
class QWidget;

// A text style whose unset fields come from the enclosing spans.
struct MdTextStyle
{
    std::optional<qreal> fontSize; // pixels
    std::optional<int> weight;     // QFont::Weight
    std::optional<bool> italic;
    std::optional<bool> strike;
    std::optional<bool> underline;
    std::optional<bool> monospace;
    std::optional<QColor> color;
    std::optional<QColor> background;
    std::optional<QString> href;

    bool isEmpty() const;
    // This style with the fields that `other` sets taken from `other`.
    MdTextStyle merge(const MdTextStyle &other) const;
    // The font of this style (unset fields from `base`).
    QFont font(const QFont &base) const;
    bool operator==(const MdTextStyle &) const = default;
};

// Something that stands in the text flow: a typeset formula, an image, an audio player.
class MdEmbed
{
public:
    virtual ~MdEmbed() = default;
    // Logical size for the available line width.
    virtual QSizeF size(qreal availableWidth) const = 0;
    // How far it reaches below the text's baseline.
    virtual qreal descent() const { return 0; }
    // Painted content (nothing for controls).
    virtual void paint(QPainter *, const QRectF &) const { }
    // Controls: the widget shown in the reserved box, owned by `parent`; nullptr for painted embeds.
    virtual QWidget *createWidget(QWidget *) const { return nullptr; }
    // The text a copy of a selection takes for it.
    virtual QString text() const { return {}; }
};

// Pictures in answers: whether a picture address loads by itself (the service's own hosts and data addresses; any
// other shows as a link), and how many pictures the bounded picture cache holds now.
bool markdownPictureLoadsItself(const QString &src);
qsizetype markdownPictureCacheCount();

// One inline span: a styled text run, a styled group of child spans, or an embedded control.
struct MdInlineSpan
{
    QString text;
    MdTextStyle style;
    std::vector<MdInlineSpan> children;
    std::shared_ptr<MdEmbed> embed;

    // The text of the span tree (embeds give their own text).
    QString plainText() const;
};

// Rendering configuration: the styles of the renderer's tags and its colours.
struct MdConfig
{
    bool dark = false;
    QColor textColor;
    QColor linkColor;
    QColor codeSpanBackground;
    QColor codeBlockBackground;
    QColor codeBlockText;
    QColor quoteBar;
    QColor quoteText;
    QColor tableBorder;
    QColor tableHeaderBackground;
    QColor tableBackground;
    QColor ruleColor;
    QColor mutedText;
    QString codeFontFamily;
    qreal paragraphSize = 16;
    int blockMargin = 4; // every block, on each side

    static MdConfig light();
    static MdConfig dark_();
    // Light or dark by the brightness held in the store.
    static MdConfig forStore();

    // The paragraph text style (16 px).
    MdTextStyle paragraphStyle() const;
    // The renderer's look of a tag (h1..h6, strong, em, del, a, code, th, ...).
    MdTextStyle styleOf(const QString &tag) const;
};

class MdElementNode;
class MdNodeVisitor;

class MdSpanNode
{
public:
    virtual ~MdSpanNode() = default;
    MdElementNode *parent() const { return m_parent; }
    // The parent's text style (the accumulated style of the enclosing element nodes), or none.
    std::optional<MdTextStyle> parentStyle() const;
    // Called when the node is added to an element node.
    virtual void onAttached(MdElementNode *parent) { m_parent = parent; }
    virtual MdInlineSpan build() const = 0;
    virtual bool isElementNode() const { return false; }

private:
    MdElementNode *m_parent = nullptr;
};

// A styled text run.
class MdTextNode : public MdSpanNode
{
public:
    explicit MdTextNode(QString text, MdTextStyle style = {}) : text(std::move(text)), style(std::move(style)) { }
    MdInlineSpan build() const override;
    QString text;
    MdTextStyle style;
};

// An element node: a style and child nodes. Adding a child attaches it and tells the child so.
class MdElementNode : public MdSpanNode
{
public:
    explicit MdElementNode(MdTextStyle style = {}) : style(std::move(style)) { }
    void addChild(std::unique_ptr<MdSpanNode> child);
    void clearChildren() { m_children.clear(); }
    const std::vector<std::unique_ptr<MdSpanNode>> &children() const { return m_children; }
    // The style in force inside this node: the parent's style merged with this node's.
    MdTextStyle effectiveStyle() const;
    MdInlineSpan build() const override;
    bool isElementNode() const override { return true; }
    MdTextStyle style;

private:
    std::vector<std::unique_ptr<MdSpanNode>> m_children;
};

// Makes the node that renders an element (tag, attributes, text content).
using MdNodeMaker = std::function<std::unique_ptr<MdSpanNode>(const MdElement &, const MdConfig &, const MdNodeVisitor &)>;
// Makes the node that renders a plain text run.
using MdTextRunMaker = std::function<std::unique_ptr<MdSpanNode>(const QString &, const MdConfig &, const MdNodeVisitor &)>;

struct MdTagBinding
{
    QString tag;
    MdNodeMaker maker;
};

// Walks inline markdown elements into nodes. Look-up order for an element: the binding registered for its tag
// (the page's bindings first, then the renderer's own), else the text-run hook, else a plain text node of the
// element's text content.
class MdNodeVisitor
{
public:
    MdNodeVisitor(MdConfig config, std::vector<MdTagBinding> bindings = {}, MdTextRunMaker textHook = {});
    const MdConfig &config() const { return m_config; }
    const std::vector<MdTagBinding> &bindings() const { return m_bindings; }
    const MdTextRunMaker &textHook() const { return m_textHook; }

    // `fallback` tells whether the node came from the text-run hook or the plain text fallback.
    std::unique_ptr<MdSpanNode> lookup(const MdElement &element, bool *fallback = nullptr) const;
    // The node of a text run: the text-run hook's, or a plain text node (soft breaks become spaces).
    std::unique_ptr<MdSpanNode> textRun(const QString &text) const;
    // Adds the nodes of the inline children of `element` to `parent`.
    void visitChildren(const MdElement &element, MdElementNode &parent) const;
    // The renderer's own node of one of its tags, or nullptr.
    static std::unique_ptr<MdSpanNode> builtinNode(const MdElement &element, const MdConfig &config,
                                                   const MdNodeVisitor &visitor);

private:
    MdConfig m_config;
    std::vector<MdTagBinding> m_bindings;
    MdTextRunMaker m_textHook;
};

// Resources that arrive after a block was built (typeset formulas, pictures). A node that builds a stand-in for a
// resource that is still on its way calls markPending(); the block that holds it rebuilds on ready().
class MdAsync : public QObject
{
    Q_OBJECT
public:
    static MdAsync &instance();
    static void markPending();
    // Whether markPending() was called since the last call (per thread).
    static bool takePending();
    void notifyReady();

signals:
    void ready();

private:
    bool m_queued = false;
};
