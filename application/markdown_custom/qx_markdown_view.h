#pragma once
// The answer view: markdown (with LaTeX between dollar signs, code blocks with a copy button and, where a page asks
// for it, HTML in text runs and audio elements) shown as block widgets with selectable inline text. The view is
// shrink-wrapped to its content (height for width); put it in a scroll area. While an answer streams,
// appendMarkdown() re-parses and re-lays only the last piece of the text, and an open code block or table at its
// end only gains lines or rows (its earlier ones are neither parsed nor built again).
#include "markdown_custom/qx_markdown_nodes.h"

#include <QPointer>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

// Whether a link in shown text may be opened outside (http, https, mailto); links open in the system's browser,
// never inside the view that shows them.
bool openableLink(const QUrl &url);

class QTextCursor;
class QTextDocument;
class QX_MdTextBlock;

class QX_MarkdownView : public QWidget
{
    Q_OBJECT
public:
    explicit QX_MarkdownView(QWidget *parent = nullptr);
    ~QX_MarkdownView() override;

    // ---- set-up (call before setMarkdown) ----
    // Inline rules; by default one LatexSyntax with the formula pattern.
    void setInlineRules(MdInlineRules rules);
    // Tag bindings; by default latexGenerator. The bot chat panel puts the audio binding first.
    void setTagBindings(std::vector<MdTagBinding> bindings);
    // The text-run hook (the bot chat panel makes a CustomTextNode of every plain text run); none by default.
    void setTextRunHook(MdTextRunMaker hook);
    // Given the renderer's code view and the code, the control shown in its place; by default CodeWrapperWidget.
    using CodeWrapperHook = std::function<QWidget *(QWidget *codeView, const QString &code)>;
    void setCodeWrapperHook(CodeWrapperHook hook);
    // The player shown for audio elements (url, width, height), for every view.
    static void setAudioWidgetFactory(std::function<QWidget *(const QString &, int, int)> factory);

    // ---- content ----
    void setMarkdown(const QString &markdown);
    void appendMarkdown(const QString &text);
    const QString &markdown() const { return m_source; }
    // Markdown to HTML for copies; formulas stay as their TeX source.
    static QString markdownToHtml(const QString &markdown);

    // ---- inspection ----
    int blockCount() const { return int(m_items.size()); }
    QWidget *blockAt(int index) const;
    // Every text block (including those nested in lists, quotes and tables), in order.
    QList<QX_MdTextBlock *> textBlocks() const;
    // Whether a formula or picture is still on its way.
    bool hasPendingResources() const;
    // The configuration in use (light or dark by the store).
    const MdConfig &config() const { return m_config; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Item
    {
        QWidget *widget = nullptr;
        int y = 0;
        int height = -1;
        // the parsed block the widget shows (none once it was extended in place)
        std::shared_ptr<const MdElement> block;
    };
    // The items of a piece parsed again: those whose block parses the same are taken over by buildChunk.
    struct Reuse
    {
        std::vector<Item> items;
        size_t next = 0;
        size_t kept = 0; // taken over unchanged
        bool done = false;
    };
    struct Chunk
    {
        qsizetype start = 0;
        int firstItem = 0;
        int itemCount = 0;
    };
    void rebuildAll();
    // Parses the text between start and end and adds its blocks; with `reuse`, the leading items whose block parses
    // the same are kept, and the first one that changed is updated in place where it can be (a list keeps its
    // leading items).
    void buildChunk(qsizetype start, qsizetype end, Reuse *reuse = nullptr);
    // Lays the items out from `from` on (the ones before keep their places unless the width changed).
    void relayout(int from = 0);
    // After the last piece was built: whether it ends in an open code block that later text can extend.
    void findOpenFence();
    // Extends the open code block by what was appended after `oldSize`; false when the piece must be parsed again.
    bool extendOpenFence(qsizetype oldSize);
    // The same for a table that ends the text: later rows are added to it.
    void findOpenTable();
    bool extendOpenTable(qsizetype oldSize);
    // The same for a paragraph that ends the text while its last line grows: only its tail (from a point after
    // which it parses on its own) is parsed and laid out again.
    void findOpenParagraph();
    bool extendOpenParagraph(qsizetype oldSize);
    void settleParagraphTail();
    // The same for a list at column 0 that ends the text: only its last item (from where its line starts) is parsed
    // again; the items before it are settled (in a tight list, from the last item that follows no blank line).
    void findOpenList();
    bool extendOpenList(qsizetype oldSize);
    int itemHeight(QWidget *w, int width) const;
    MdNodeVisitor visitor() const;
    void onThemeChanged();

    QString m_source;
    MdConfig m_config;
    MdInlineRules m_rules;
    std::vector<MdTagBinding> m_bindings;
    MdTextRunMaker m_textHook;
    CodeWrapperHook m_codeWrapper;
    std::vector<Item> m_items;
    std::vector<Chunk> m_chunks;
    // The open code block that ends the text: its item and where its code starts in the source.
    QWidget *m_openFenceItem = nullptr;
    qsizetype m_openFenceContent = -1;
    QChar m_openFenceChar;
    // The open table that ends the text: its item and where its first body row starts in the source.
    QWidget *m_openTableItem = nullptr;
    qsizetype m_openTableBody = -1;
    // The open paragraph that ends the text: its item, its source (shared with what rebuilds it whole) and where the
    // part parsed again at each piece starts in the source.
    QX_MdTextBlock *m_openParagraph = nullptr;
    std::shared_ptr<QString> m_openParagraphSource;
    qsizetype m_openParagraphTail = -1;
    // The open list that ends the text, where the item that the text is cut before starts in the source, and its row.
    QWidget *m_openList = nullptr;
    qsizetype m_openListCut = -1;
    int m_openListRow = 0;
    // the tag of the last block of the last piece built, when it made the last item (else empty)
    QString m_lastChunkTag;
    int m_totalHeight = 0;
    int m_layoutWidth = -1;
    bool m_dark = false;
};

// One block of inline text (paragraph, heading, table cell): selectable, links open in the browser, formulas and
// controls flow with the text. It rebuilds itself when a formula or picture it waits for arrives.
class QX_MdTextBlock : public QWidget
{
    Q_OBJECT
public:
    using SpanBuilder = std::function<MdInlineSpan()>;
    explicit QX_MdTextBlock(SpanBuilder builder, Qt::Alignment alignment = Qt::AlignLeft, QWidget *parent = nullptr);
    ~QX_MdTextBlock() override;

    void rebuild();
    // Shows what `builder` builds from now on (a table cell whose row is written further, a list item's text parsed
    // again).
    void setBuilder(SpanBuilder builder);
    // For a paragraph that grows at its end while an answer streams: the text from the start of its tail on is
    // replaced by what `tail` builds (the text before it keeps its layout), and `whole` becomes what builds the whole
    // text again (when a formula arrives).
    void replaceTail(const SpanBuilder &tail, SpanBuilder whole);
    // The tail now starts after `settled` and `separator`, when the text shown there is that; false (and nothing
    // changes) when it is not.
    bool settleTail(const MdInlineSpan &settled, QStringView separator);
    QTextDocument *document() const { return m_doc; }
    const MdInlineSpan &span() const { return m_span; }
    // The embeds in text order, and the controls made for them.
    const std::vector<std::shared_ptr<MdEmbed>> &embeds() const { return m_embeds; }
    const QList<QWidget *> &controls() const { return m_controls; }
    bool pending() const { return m_pending; }
    QString plainText() const;
    QString selectedText() const;
    void selectAll();
    // Where the embed with this index was laid out (logical, in this widget).
    QRectF embedRect(int index) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    static constexpr int kSettledLines = 4;
    void layoutTo(int width) const;
    void fillAndClose(QTextCursor &c, const MdInlineSpan &span);
    void insertSpan(QTextCursor &c, const MdInlineSpan &span, const MdTextStyle &inherited,
                    std::vector<std::pair<int, int>> &positions);
    static QString shownText(QString text);
    void addControls(const std::vector<std::pair<int, int>> &positions);
    void waitForResources();
    void breakSettledLines();
    void joinBrokenLines() const;
    // Places the controls on their embeds as laid out at `width`.
    void placeControls(int width);
    // The width the block was given (by a layout, a resize or a fixed width), or 0 while it has none: a new widget's
    // width is Qt's default, not one to lay text out at.
    int givenWidth() const;
    // The width it is measured at when no width is asked for: the one given, else the last one asked for.
    int hintWidth() const;
    int hitTest(const QPointF &pos) const;
    QString textOf(int from, int to) const;

    SpanBuilder m_builder;
    Qt::Alignment m_alignment;
    QTextDocument *m_doc;
    QObject *m_handler; // draws and sizes the embeds in the document
    MdInlineSpan m_span;
    std::vector<std::shared_ptr<MdEmbed>> m_embeds;
    QList<QWidget *> m_controls;
    QMetaObject::Connection m_waiting;
    bool m_pending = false;
    int m_anchor = -1;
    int m_cursor = -1;
    bool m_dragged = false;
    mutable int m_docWidth = -1;
    // Paragraph ends put in at the starts of laid-out lines (document positions, ascending), and where the tail
    // starts: its first character (not counting those ends) and its first embed.
    mutable QList<int> m_lineBreaks;
    int m_tailText = 0;
    int m_tailEmbeds = 0;
    // The heights for the last two widths asked: a list asks a block for its height at the width it is given and,
    // through its size hint, at another one; one entry would lay the text out again at every question.
    mutable int m_cachedWidth = -1;
    mutable int m_cachedHeight = 0;
    mutable int m_otherWidth = -1;
    mutable int m_otherHeight = 0;
};
