#pragma once
// The single-flow summary page: the summary of one study record by one flow, and its translation into a chosen
// language, both streamed and drawn as markdown while they grow. On opening the page shows what the service saved
// for the record and flow, and starts a summary run by itself when nothing is saved. A translation goes out in pieces
// of 1000 UTF-16 code units, one request after another. A confirmed stop is honoured at the next boundary of either
// run (before a further piece, or at the end of a run); the "stopping" toast closes when it is honoured, when a new
// run clears the request, and whenever a run ends otherwise (an error, a broken stream) or the page closes.
#include "client/qx_json.h"
#include "common/qx_toast.h"
#include "qx_widget/qx_tree_model.h"

#include <QCoroTask>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <optional>

class QLabel;
class QPushButton;
class QScrollArea;
class QStackedLayout;
class QToolButton;
class QX_MarkdownView;
class Tovik_API;

class Tovik_Summary : public QWidget
{
    Q_OBJECT
public:
    // node: the record leaf; flow: the chosen flow {"flow": its id, "title": its name}.
    Tovik_Summary(Tovik_API *api, TreeNodePtr node, const Json &flow, QWidget *parent = nullptr);
    ~Tovik_Summary() override;

    TreeNodePtr node;
    Tovik_API *api;
    Json flow;

    // The opening: the saved summary (or a new run when there is none), then the saved translation.
    QCoro::Task<> getsummary();
    // A summary run of the text.
    QCoro::Task<> summary_text(QString text);
    // A translation run of the text into the language (its name as the menu shows it); nothing for an empty text.
    QCoro::Task<> translate_text(QString text, QString lang);
    // Cuts a text into translation pieces (see text_pieces.h).
    static QStringList splitStringByLength(const QString &text);

    // The user's stop: asks, then marks the stop and shows the stopping toast.
    QCoro::Task<> askStop();
    // The Restart button: asks, then starts a summary run of the record's text.
    QCoro::Task<> askRestart();
    // A language chosen from the menu: at once when there is no translation yet, else after a confirmation.
    QCoro::Task<> chooseLanguage(QString lang);
    // The languages in menu order, as shown in the present language.
    static QStringList languages();

    bool summarizing() const { return m_summarizing; }
    bool translating() const { return m_translating; }
    bool stopRequested() const { return m_stopRequested; }
    QString summaryText() const { return m_summaryText; }
    QString translateText() const { return m_translateText; }
    QX_Toast *stopToast() const { return m_stoptoast; }
    QPushButton *restartButton() const { return m_restart; }
    QWidget *summaryProgress() const { return m_summaryProgress; }
    QToolButton *translateButton() const { return m_translate; }
    QWidget *translateProgress() const { return m_translateProgress; }
    QWidget *translationPane() const { return m_translationPane; }
    QX_MarkdownView *summaryView() const { return m_summaryView; }
    QX_MarkdownView *translationView() const { return m_translationView; }
    QLabel *heading() const { return m_heading; }
    QLabel *timeLine() const { return m_timeLine; }

signals:
    // A run ended (summary: translation false; translation: true).
    void runEnded(bool translation);

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct RequestEnd;
    // One streamed request of a run. True when the service ended it (code 0); false when the run is over otherwise
    // (an error line, a broken stream: the run has been ended) or was replaced.
    QCoro::Task<bool> runRequest(bool translation, int run, QString text, QString recover, std::optional<QString> lang,
                                 std::optional<QString> summaryname);
    void build();
    QWidget *buildPane(bool translation);
    void setState();
    void applyTheme();
    void showSummary();
    void showTranslation();
    void scrollToEnd(QScrollArea *area);
    // Ends a run: clears its flag and, when a stop is pending, honours it.
    void endRun(bool translation);
    // Clears the stop request and closes the stopping toast.
    void honourStop();
    QString flowId() const;
    QString flowTitle() const;

    bool m_summarizing = false;
    QString m_summaryText;
    bool m_translating = false;
    QString m_translateText;
    bool m_stopRequested = false;
    QPointer<QX_Toast> m_stoptoast;
    int m_summaryRun = 0;   // counts summary runs: lines of a replaced run change nothing
    int m_translateRun = 0; // the same for translation runs

    QWidget *m_panel = nullptr;
    QLabel *m_heading = nullptr;
    QLabel *m_timeLine = nullptr;
    QLabel *m_clock = nullptr;
    QPushButton *m_restart = nullptr;
    QWidget *m_summaryProgress = nullptr;
    QStackedLayout *m_actionStack = nullptr;
    QWidget *m_summaryPane = nullptr;
    QScrollArea *m_summaryScroll = nullptr;
    QX_MarkdownView *m_summaryView = nullptr;
    QToolButton *m_translate = nullptr;
    QWidget *m_translateProgress = nullptr;
    QStackedLayout *m_translateStack = nullptr;
    QWidget *m_translationPane = nullptr;
    QScrollArea *m_translationScroll = nullptr;
    QX_MarkdownView *m_translationView = nullptr;
    QList<QToolButton *> m_copyButtons;
};
