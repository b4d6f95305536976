#pragma once
// The translation sheet of the recording summaries: a modal bottom sheet with the title "译文", a close button, the
// stop control while a translation streams (a confirmed stop hides it at once) or else a copy button, and the
// translation so far drawn as markdown, kept scrolled to its end while it grows. Closing the sheet does not stop
// the run; the summary tab shows it again on the current text.
#include <QCoroTask>
#include <QMargins>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QScrollArea;
class QToolButton;
class QX_MarkdownView;

// A spinner and a red bold text, tapped as one control: the stop of a streaming run.
class QX_RunStopControl : public QWidget
{
    Q_OBJECT
public:
    explicit QX_RunStopControl(const QString &text, QWidget *parent = nullptr);
    void setText(const QString &text);
    QString text() const;

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QLabel *m_label;
};

// A transparent scroll area without a frame or a sideways bar, holding a markdown view (its object name given)
// within the margins, shrink-wrapped at the top.
QScrollArea *makeMarkdownScroll(const QString &viewName, const QMargins &margins, QX_MarkdownView **view,
                                QWidget *parent);
// Scrolls the area to its end once the layout has caught up with the newest text.
void scrollToEndLater(QScrollArea *area);
// A streamed text may be as long as the client's stream bound (1 MB): its view builds it this many characters per
// display frame, so the GUI keeps answering.
constexpr qsizetype kMarkdownSliceChars = 16 * 1024;
// Keeps the area at its end as its content grows while *follow is true; a scroll of the user's sets it false.
// `follow` lives as long as `context`.
void followEnd(QScrollArea *area, bool *follow, QObject *context);

// Shows a growing text in a markdown view: a text that continues what the view shows is appended (only the end is
// parsed again), any other text replaces it.
void showGrowingMarkdown(QX_MarkdownView *view, const QString &text);

class TranslateBootomSheet : public QWidget
{
    Q_OBJECT
public:
    // stoptranslate: whether a translation streams now (the stop control is shown); onStop ends the run, onCopy
    // copies the translation.
    TranslateBootomSheet(bool stoptranslate, std::function<void()> onStop, std::function<void()> onCopy,
                         QWidget *parent = nullptr);

    // Opens the sheet in a modal bottom sheet over the context, showing the text; a tap above it closes it like its
    // close button. The sheet lives until it is closed.
    static TranslateBootomSheet *showSheet(bool stoptranslate, std::function<void()> onStop,
                                           std::function<void()> onCopy, const QString &text, QWidget *context);

    // The translation so far (every value is the whole text).
    void showText(const QString &text);
    bool stoptranslate() const { return m_stoptranslate; }
    // Shows the stop control (true) or the copy button (false).
    void setStoptranslate(bool on);
    // The stop control: asks, then stops the run and hides the control.
    QCoro::Task<> askStop();
    // Closes the sheet (the run goes on).
    void closeSheet();

    QX_MarkdownView *view() const { return m_view; }
    QX_RunStopControl *stopControl() const { return m_stop; }
    QToolButton *copyButton() const { return m_copy; }
    QToolButton *closeButton() const { return m_close; }

private:
    void applyTheme();
    void showPendingText();

    bool m_stoptranslate;
    std::optional<QString> m_pendingText; // the newest text of a streaming run, shown on the next frame
    bool m_followEnd = false; // the view is kept at its end as it grows (a streaming run, until the user scrolls)
    std::function<void()> m_onStop;
    std::function<void()> m_onCopy;
    QLabel *m_title = nullptr;
    QToolButton *m_close = nullptr;
    QX_RunStopControl *m_stop = nullptr;
    QToolButton *m_copy = nullptr;
    QWidget *m_frame = nullptr;
    QScrollArea *m_scroll = nullptr;
    QX_MarkdownView *m_view = nullptr;
};
