#pragma once
// The summary tab of the recording-pen page: the summaries the service has made of the recording (one per flow, a
// chip each: tap to show, its close mark to delete), new summary runs streamed into a markdown view (the whole
// transcript at once, or one request per paragraph of a timed transcript), a stop while a run streams, copy as a
// complete HTML document, and the translation of the shown summary, streamed piece by piece into its bottom sheet.
// Every run ends: by its last code-0 line, an error line (-1, once its message is closed), the cancel line (-6) of a
// stop, the first client failure line (-5) or a stream that ends without a closing line. Only a finished run, a
// cancelled one and one stopped between two requests keep their text.
#include "client/qx_json.h"
#include "client/request_failure.h"
#include "qx_widget/qx_tree_model.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>
#include <vector>

class QHBoxLayout;
class QLabel;
class QScrollArea;
class QStackedWidget;
class QX_LazyRow;
class QX_MarkdownView;
class QX_RunStopControl;
class TranslateBootomSheet;
class Tovik_API;

class Tovik_KVD_Summary : public QWidget
{
    Q_OBJECT
public:
    // node: the recording's leaf, shared with the recordings tree. The saved summaries load at once.
    Tovik_KVD_Summary(Tovik_API *api, TreeNodePtr node, QWidget *parent = nullptr);
    ~Tovik_KVD_Summary() override;

    // ---- what the recording-pen page drives from its app bar ----
    bool summarizing() const { return m_summarizing; }
    // Marks a summary run as streaming (the runs set it; tests set it to check the page's busy rule).
    void setSummarizing(bool on);
    // Whether there is a translation of the shown summary.
    bool haveTranslate() const { return !m_translateText.isEmpty(); }
    // Lets the user choose a flow in the flow sheet, then makes a summary with it (asking first when one exists).
    QCoro::Task<> CallSelectSummary();
    // Copies the shown summary, with a complete HTML document as its rich alternative.
    void CallCopySummary();
    // Translates the shown summary into the language (its name as the menu shows it; it is sent as it is).
    QCoro::Task<> CallTranslate(QString language);
    // Opens the translation sheet on the current translation.
    void ShowTranslate();

    // ---- inside the page ----
    QCoro::Task<> getsummary();
    // The saved summaries of a recording (read on a worker thread, rows that are not objects left out with a console
    // line) and the widths of their chips; when they could not be loaded, no records and why (`failure`; the client's
    // message kept).
    struct SummaryList
    {
        Json records = Json::array();
        std::vector<int> chipWidths;
        RequestFailure failure;
    };
    static QCoro::Task<std::shared_ptr<SummaryList>> loadSummaryList(QPointer<Tovik_API> api, QString audiofilename);
    // Shows a saved summary (nothing for an index outside the list).
    void ChangeSummary(int index);
    // The close mark of a chip: asks, then deletes the record on the service and here.
    QCoro::Task<> askDelete(int index);
    // The stop control: asks, then closes the summary connection.
    QCoro::Task<> askStop();
    // A summary run of the recording's text with the current flow.
    void summary_text(const QString &text);
    // A translation run of the text; nothing for an empty text.
    void translate_text(const QString &text, const QString &language);

    const Json &records() const { return m_records; }
    int currentIndex() const { return m_currentIndex; }
    const Json &currentFlow() const { return m_currentFlow; }
    QString summaryText() const { return m_summaryText; }
    QString translateText() const { return m_translateText; }
    bool translating() const { return m_translating; }
    bool stopRequested() const { return m_stopRequested; }
    bool loading() const { return m_loading; }
    // Shown in place of the summary when the saved summaries could not be loaded.
    class QX_LoadFailure *loadFailure() const { return m_failure; }
    QX_MarkdownView *summaryView() const { return m_view; }
    QScrollArea *summaryScroll() const { return m_scroll; }
    QX_RunStopControl *stopControl() const { return m_stop; }
    // The chips of the records, in order (empty while a run streams).
    QList<QWidget *> chips() const;
    // The open translation sheet, or nullptr.
    TranslateBootomSheet *translateSheet() const;

signals:
    // The translation was emptied or gained its first text (the page's translation button follows it).
    void haveTranslateChanged();
    // A summary run (false) or a translation run (true) has ended.
    void runEnded(bool translation);

private:
    struct Request;
    // One streamed request of a run: its lines go to the run; completes when the stream has ended.
    QCoro::Task<> sendRequest(std::shared_ptr<Request> request, QString text, QString recover,
                              std::optional<QString> lang, std::optional<QString> summaryname);
    void onSummaryLine(const std::shared_ptr<Request> &request, const QString &line);
    void onTranslateLine(const std::shared_ptr<Request> &request, const QString &line);
    // After a request's stream: a stream that ended without a closing line ends the run as failed.
    void requestDone(const std::shared_ptr<Request> &request);
    // The request of paragraph `index` (the next one with sentences) of a paragraph run, or the run's end.
    void single_Summary(int run, std::shared_ptr<const Json> paragraphs, int index, bool first);
    void Single_Translate(int run, QStringList pieces, int index, QString language);
    // Step E: the end of a summary run (stores the text when asked to).
    void endSummary(bool store);
    // Step T: the end of a translation run (the text goes into the shown record).
    void endTranslate();
    // A -1 line: its message, and the end of the run once the message is closed.
    QCoro::Task<> showErrorThenEnd(bool translation, int run, QString message);
    static QString interruptedText(bool translation);
    // The words of a -1 line: the service's message, or the interruption text when it brought none.
    static QString errorText(const Json &line, bool translation);
    void showFailure(bool translation);
    void updatesummarydata();
    // While a translation streams: shows why and answers true.
    bool refuseWhileTranslating();
    // Replaces the summary shown.
    void setSummaryText(const QString &text);
    // A streamed piece: appended to the text at once, shown with the other pieces of its frame.
    void appendSummaryText(const QString &piece);
    void showPendingPiece();
    void setTranslateText(const QString &text);
    void build();
    void rebuildChips();
    // The chips' widths follow the records after one was added or removed.
    void syncChipWidths(int removedAt = -1);
    void setState();
    void applyTheme();

    Tovik_API *m_api;
    TreeNodePtr m_node;

    Json m_records = Json::array();
    int m_currentIndex = 0;
    Json m_currentFlow = Json::object();
    QString m_summaryText;
    QString m_pendingPiece;   // streamed, not yet in the view
    bool m_followEnd = false; // the view follows the end of a streamed text as it grows, until the user scrolls
    QString m_translateText;
    bool m_summarizing = false;
    bool m_translating = false;
    bool m_stopRequested = false;
    bool m_loading = false;
    int m_summaryRun = 0;   // counts summary runs: lines of an ended or replaced run change nothing
    int m_translateRun = 0; // the same for translation runs

    QX_LazyRow *m_chipRow = nullptr; // the chips near the view
    std::vector<int> m_chipWidths;   // the width of each record's chip
    QX_RunStopControl *m_stop = nullptr;
    QStackedWidget *m_area = nullptr;
    class QX_LoadFailure *m_failure = nullptr;
    QString m_failed; // why the saved summaries could not be loaded; empty after a good load
    QScrollArea *m_scroll = nullptr;
    QX_MarkdownView *m_view = nullptr;
    QPointer<TranslateBootomSheet> m_translateSheetKey;
};
