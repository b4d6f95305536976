#pragma once
// The answer view: markdown (with LaTeX between dollar signs, code blocks with a copy button and, where a page asks
// for it, HTML in text runs and audio elements) shown as block widgets with selectable inline text. The view is
// shrink-wrapped to its content (height for width); put it in a scroll area. While an answer streams,
// appendMarkdown() re-parses and re-lays only the last piece of the text, and an open code block or table at its
// end only gains lines or rows (its earlier ones are neither parsed nor built again). With a build slice set, a long
// text is built a slice per display frame, so that no text however long holds the GUI thread for long.
#include "markdown_custom/qx_markdown_nodes.h"
#include "markdown_custom/qx_md_text_block.h"

#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

// Whether a link in shown text may be opened outside (http, https, mailto); links open in the system's browser,
// never inside the view that shows them.
bool openableLink(const QUrl &url);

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
    // All the text given, including what still waits to be built.
    QString markdown() const { return m_backlog.isEmpty() ? m_source : m_source + m_backlog; }
    // Text past this many characters (0, the default: none) is built a slice of about this size per display frame:
    // the first slice at once, the others in the next frames, each ending at a line end where it can. A page that
    // may be handed a text of any length (a hostile service's stream) sets it.
    void setBuildSlice(qsizetype chars) { m_slice = qMax<qsizetype>(0, chars); }
    // Whether given text still waits to be built.
    bool building() const { return !m_backlog.isEmpty(); }
    // With a build slice set, paragraphs more than a screen away from what is seen give their laid-out text up a
    // moment after the view changed or a block was laid out again (QX_MdTextBlock::releaseText), so that a long text
    // costs about its characters rather than its layout.
    void releaseHiddenLater();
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

signals:
    // A slice of the waiting text was built (the view grew without a call).
    void grew();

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
    // Appends at once, without slices.
    void appendNow(const QString &text);
    // Builds the next slice of the waiting text; holds the frame clock while more waits.
    void buildSlice();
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
    void releaseHidden();
    MdNodeVisitor visitor() const;
    void onThemeChanged();

    QString m_source;  // the text built
    QString m_backlog; // given, not yet built (see setBuildSlice)
    qsizetype m_slice = 0;
    QTimer *m_releaseTimer = nullptr;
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
