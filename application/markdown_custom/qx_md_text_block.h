#pragma once
// A block of selectable inline text of the answer view (paragraph, heading, list marker, table cell).
#include "markdown_custom/qx_markdown_nodes.h"

#include <QList>
#include <QWidget>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class QTextCursor;
class QTextDocument;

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
    // Gives its laid-out text up while it is far from the screen, keeping its heights; it is built again from its
    // span when it is painted, measured at another width, hit or read. Only a block that shows its span as built and
    // has no controls, nothing pending and no focus gives it up; false when it does not.
    bool releaseText();
    bool textReleased() const { return m_released; }
    QTextDocument *document() const
    {
        restoreText();
        return m_doc;
    }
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
    // Fills the document again after releaseText().
    void restoreText() const;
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
    // whether the document shows m_span as built (not after replaceTail), and whether it was given up
    bool m_showsSpan = false;
    mutable bool m_released = false;
    int m_releasedLength = 0; // the document's characterCount() when it was given up
    // The heights for the last two widths asked: a list asks a block for its height at the width it is given and,
    // through its size hint, at another one; one entry would lay the text out again at every question.
    mutable int m_cachedWidth = -1;
    mutable int m_cachedHeight = 0;
    mutable int m_otherWidth = -1;
    mutable int m_otherHeight = 0;
};
