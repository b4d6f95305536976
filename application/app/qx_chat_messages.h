#pragma once
// The conversation's building blocks: the message list (reversed and shrink-wrapped like a chat: offset 0 is the
// newest end; only the rows on screen exist as widgets, so a chat of thousands of messages opens as fast as a short
// one), the answer stream that the live answer row listens to, the answer view, and the question input.
#include <QAbstractScrollArea>
#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <vector>

// The stream of the answer being written: each push is the whole answer so far. One listener.
class ChatAnswerStream : public QObject
{
    Q_OBJECT
public:
    explicit ChatAnswerStream(QObject *parent = nullptr) : QObject(parent) {}
    void push(const QString &whole)
    {
        if (m_closed)
            return;
        m_latest = whole;
        emit pushed(m_latest);
    }
    // Adds a piece at the end (the text is not copied: listeners read it from latest()).
    void append(const QString &piece)
    {
        if (m_closed)
            return;
        m_latest += piece;
        emit pushed(m_latest);
    }
    void close() { m_closed = true; }
    bool closed() const { return m_closed; }
    const QString &latest() const { return m_latest; }

signals:
    void pushed(const QString &whole);

private:
    QString m_latest;
    bool m_closed = false;
};

// An answer shown as markdown (formulas, code blocks with a copy button, tables), sized to its content. A live view
// follows an answer stream and appends only what is new, at most once a display frame: pieces that arrive faster
// are gathered and shown together, so the answer is re-laid and repainted once a frame however fast they come.
// A line longer than kLongestShownLine characters is shown cut, with kCutMark at the cut (laying out megabytes of
// one line would hold the window for minutes); the record and its copy keep the whole text.
class ChatAnswerView : public QWidget
{
    Q_OBJECT
public:
    static constexpr qsizetype kLongestShownLine = 50000;
    static inline const QString kCutMark = QStringLiteral(" …");

    explicit ChatAnswerView(QWidget *parent = nullptr);
    void setMarkdown(const QString &text);
    void appendMarkdown(const QString &text);
    // Shows what the stream holds and follows its pushes (nothing before the first push).
    void follow(ChatAnswerStream *stream);
    QString markdown() const;
    QWidget *view() const { return m_view; }
    // Whether a live view shows its pieces paced by the shared display frame clock (the default) or each on the
    // next turn of the event loop (benchmarks, to see each piece's own cost).
    static void setPaced(bool paced);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

signals:
    void contentResized();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void showWhole(const QString &whole);
    // Whether `whole` goes on from the text shown (checked where that text ends: an answer only grows).
    bool continuesShown(const QString &whole) const;
    // What of the text is shown: lines cut at kLongestShownLine (continues the line counts of the text before).
    QString shownPart(QStringView text);
    // The layouts between the answer's text and the message list: the view, this, the answer's box, the row.
    static constexpr int kLayoutSteps = 8;
    void queueShow();
    void showQueued();
    QWidget *m_view;
    QString m_shown;                     // the whole text received
    qsizetype m_lineLength = 0;          // the length of its last line
    bool m_lineCut = false;              // its last line is shown cut
    QPointer<ChatAnswerStream> m_stream; // the stream followed: its text is read when a frame shows it
    bool m_hasQueued = false;
    QTimer m_nextTurn; // unpaced: runs while an update waits for the next turn
};

// The question input: Enter sends, Shift+Enter breaks the line.
class ChatInputEdit : public QPlainTextEdit
{
    Q_OBJECT
public:
    explicit ChatInputEdit(QWidget *parent = nullptr);

signals:
    void sendRequested();

protected:
    void keyPressEvent(QKeyEvent *event) override;
};

// The message list. Rows are numbered as the chat shows them from the newest end: row 0 is at the bottom.
class ChatMessageList : public QAbstractScrollArea
{
    Q_OBJECT
public:
    using RowBuilder = std::function<QWidget *(QWidget *context, int row)>;
    ChatMessageList(std::function<int()> rowCount, RowBuilder builder, std::function<int(int row, int width)> estimate,
                    QWidget *parent = nullptr);

    // Forget every row (another chat, another theme).
    void reset();
    // Rows were added at the newest end.
    void rowsAdded();
    // A row's content changed its height (a streaming answer); measure it again.
    void rowChanged(int row);
    // A row must be built anew (its kind of content changed).
    void rebuildRow(int row);
    // Offset 0 is the newest end.
    void jumpTo(double offsetFromNewest);
    // Scrolls so that the row's top stands y pixels below the view's top (as far as the list reaches), and keeps it
    // there while rows change their heights (measured, or laid out late), until the user scrolls or jumpTo().
    void showRowAt(int row, int y);
    // The row nearest the view's top that is shown (-1 for none), and where its top stands in the view.
    int topRow(int *y = nullptr) const;
    // Forgets every row like reset(), and shows again the row that was at the view's top, where it stood.
    void resetKeepingView();
    double offsetFromNewest() const { return m_offset; }
    QWidget *rowWidget(int row) const;
    int builtRowCount() const { return int(m_built.size()); }
    int contentHeight() const { return m_total; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // heights are kept in display order from the top: index = count - 1 - row
    int heightOf(int index);
    void syncHeights();
    void layoutRows();
    void layoutPass();
    void updateBar();
    int measure(QWidget *w, int width) const;

    std::function<int()> m_rowCount;
    RowBuilder m_builder;
    std::function<int(int, int)> m_estimate;
    std::vector<int> m_heights; // -1: not estimated yet
    std::vector<char> m_measured;
    long long m_total = 0;
    double m_offset = 0;
    int m_width = -1;
    bool m_settingBar = false;
    bool m_inLayout = false;
    int m_anchorIndex = -1; // the row held in place by showRowAt(), -1 for none
    int m_anchorY = 0;
    QHash<int, QWidget *> m_built; // display index -> row widget
};
