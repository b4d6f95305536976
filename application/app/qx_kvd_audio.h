#pragma once
// The recording-pen page of one recording: the player with the transcript in step (blocks of sentences by speaker
// on a timeline, the played sentence highlighted and kept in view, a tap seeks to a sentence), transcription,
// download, copy, the title edit, and a second tab with the recording's summaries (made when first shown).
#include "app/transcript_blocks.h"
#include "qx_widget/qx_tree_model.h"

#include <QAbstractScrollArea>
#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QTextLayout>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QX_AudioEngine;
class QMenu;
class QX_AudioSource;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QTabBar;
class QX_AppBar;
class QX_IconButton;
class Tovik_API;
class Tovik_KVD_Summary;
class Tovik_PlayerWidget;

// The transcript pane: the blocks on a vertical timeline, each a header (its start as wall-clock time, in the
// speaker's colour) and its sentences as one flowing text, cut into pieces of about a screen line count. Only the
// pieces near the view are laid out (a piece when it comes into view or holds the highlight; those far from the view
// let go of their layout again); the others have a height estimated from their length, made exact when they are
// laid out, with the content under the view kept in place. A change of the highlighted sentence lays out again only
// the pieces that hold the old and the new sentence.
class KVD_TranscriptPane : public QAbstractScrollArea
{
    Q_OBJECT
public:
    explicit KVD_TranscriptPane(QWidget *parent = nullptr);
    ~KVD_TranscriptPane() override;

    // The blocks to show (owned by the page, not changed while shown) and the recording's start ("HH:MM:SS").
    void setBlocks(const QList<transcript::TranscriptBlock> *blocks, const QString &startText);
    // The highlighted sentence (none: nothing highlighted).
    void setHighlight(std::optional<transcript::SentenceRef> ref);
    // The sentence under a point of the viewport (what is in view is laid out first).
    std::optional<transcript::SentenceRef> sentenceAt(const QPoint &viewportPoint);
    // Where a sentence's text is drawn, in viewport coordinates (its piece is laid out first, the view kept in place);
    // an empty rectangle for no such sentence.
    QRect sentenceRect(transcript::SentenceRef ref);
    // The top of the line where a sentence starts, in content coordinates (estimated while its piece is not laid out).
    double sentenceOffset(transcript::SentenceRef ref) const;
    double scrollOffset() const;
    void jumpTo(double offset);
    // The total height of the blocks (estimated heights included).
    int contentHeight() const { return m_height; }
    // How many text pieces have been laid out since the blocks were set (tests and benchmarks read it).
    int layoutCount() const { return m_layoutCount; }
    // How many pieces hold a layout now.
    int laidOutPieces() const;
    // Estimates every piece again at the pane's width (a new width), keeping the text at the top of the view there.
    void relayout();

    std::function<void(transcript::SentenceRef)> onSentenceTap;
    std::function<void(int)> onScrolled; // the scroll offset changed (by the user or by jumpTo)

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    struct Piece; // a run of sentences laid out as one text
    struct Row;   // one block
    struct PieceRef
    {
        int row = -1;
        int piece = -1;
    };
    // A piece in view whose place on screen a change of heights keeps.
    struct Anchor
    {
        PieceRef at;
        int screenY = 0;
    };
    void layoutPiece(int block, Piece &piece);
    void makeHeader(int row);
    int estimatedHeight(const Piece &piece) const;
    void measureFont();
    // Lays out the given pieces; when heights change, the rows are placed again and the anchor kept on screen.
    void layOut(const std::vector<PieceRef> &pieces, const Anchor &anchor);
    // Lays out what is in view and lets go of layouts far from it.
    void layoutView();
    void dropFarLayouts();
    Anchor viewAnchor(bool topmost = false) const;
    int pieceTop(PieceRef ref) const; // in content coordinates
    PieceRef pieceOf(transcript::SentenceRef ref) const;
    int rowHeight(const Row &row) const;
    void placeRows(int fromRow);
    void updateScrollRange();
    void setScrollQuietly(int value);
    int rowAt(double y) const;

    const QList<transcript::TranscriptBlock> *m_blocks = nullptr;
    QString m_start;
    std::vector<Row> m_rows;
    std::vector<Piece> m_pieces; // the rows' pieces, in order
    std::vector<int> m_liveRows; // rows that hold a layout
    std::optional<transcript::SentenceRef> m_highlight;
    int m_width = 0;
    int m_height = 0;
    int m_headerHeight = 0;
    double m_lineHeight = 0;
    double m_narrowWidth = 0; // the font's average character width
    double m_wideWidth = 0;   // the width of a CJK character
    int m_layoutCount = 0;
    bool m_quietScroll = false;
    bool m_painting = false;
    QPoint m_pressPoint;
};

class Tovik_KVD_AudioPlayer : public QWidget
{
    Q_OBJECT
public:
    // devtype: the tab's text (not read); node: the tapped recording leaf, shared with the recordings tree.
    Tovik_KVD_AudioPlayer(Tovik_API *api, const QString &devtype, TreeNodePtr node, QWidget *parent = nullptr);
    ~Tovik_KVD_AudioPlayer() override;

    TreeNodePtr node;
    QTabBar *tabs() const { return m_tabs; }
    // The summary tab, once it has been shown.
    Tovik_KVD_Summary *summary() const;

    // Following playback.
    void onPositionChanged(qint64 position);
    void onSliderClick(qint64 position);
    void checksentence(qint64 position);
    // A tap on a sentence: seek to its start (+10 ms), highlight it and follow playback again.
    void tapSentence(transcript::SentenceRef ref);

    // The app bar's actions.
    QCoro::Task<> transcribe();
    QCoro::Task<> download();
    void editTitle();
    QCoro::Task<> saveTitle(QString title);
    void copy();
    void summarize();
    void chooseTranslation(const QString &language);
    // The translate menu's languages, in menu order (as shown).
    static QStringList translateLanguages();
    // Re-reads what the summary tab shows in the app bar (the translation chip).
    void refreshActions();

    // The back action's question: false (with the busy message) while a summary streams on the summary tab.
    QCoro::Task<bool> mayLeave();

    const QList<transcript::TranscriptBlock> &blocks() const { return m_blocks; }
    QString fullText() const { return m_fullText; }
    std::optional<transcript::SentenceRef> highlighted() const { return m_selected; }
    bool autoScroll() const { return m_autoScroll; }
    double lastScrollOffset() const { return m_lastScrollOffset; }
    int tabIndex() const { return m_tabIndex; }
    bool audioLoading() const { return m_audioLoading; }
    bool audioFailed() const { return m_audioFailed; }
    QX_AudioEngine *player() const { return m_player; }
    Tovik_PlayerWidget *playerWidget() const { return m_bar; }
    KVD_TranscriptPane *pane() const { return m_pane; }
    // The transcript tab's wait and failure line (shown while the transcript is fetched and when it could not be).
    QWidget *transcriptWait() const { return m_transcriptWait; }
    class QX_LoadFailure *transcriptFailure() const { return m_transcriptFailure; }
    QX_AppBar *appBar() const { return m_appBar; }
    QString titleLine() const;

signals:
    // The audio is set on the player (true: the download's first bytes or the cached file) or could not be loaded
    // (false).
    void audioReady(bool ok);

protected:
    void showEvent(QShowEvent *event) override;

private:
    QCoro::Task<> init();
    void _playaudio(const QString &url, qint64 size);
    void audioFailedWith(const QString &error);
    void build();
    QWidget *BuildPlayer();
    void buildActions();
    void showTab(int index);
    void onTabChanged(int index);
    void showBusy();
    // Builds the blocks when there are none and the node has a paragraph list, and shows the transcript.
    void refreshTranscript();
    // Builds the blocks of a long paragraph list on a worker (the wait shows meanwhile), then shows them.
    QCoro::Task<> buildBlocksAside();
    void applyBlocks(transcript::Blocks built);
    // Reads the transcript when the recordings tab has not (a stalled or failed fetch there): a spinner meanwhile,
    // the failure line with a retry when it cannot be fetched.
    QCoro::Task<> loadTranscript();
    void refreshTitle();
    void applyTheme();
    static QCoro::Task<bool> leaveHook(QPointer<Tovik_KVD_AudioPlayer> self);

    Tovik_API *m_api;
    QString m_devtype;
    QX_AudioEngine *m_player = nullptr;
    QX_AudioSource *m_source = nullptr;
    bool m_audioStarted = false;
    bool m_audioLoading = false;
    bool m_audioFailed = false;

    QList<transcript::TranscriptBlock> m_blocks;
    transcript::SentenceIndex m_index;
    QString m_fullText;
    QString m_blocksSource; // the paragraph list the blocks were last built from (shared with the node's)
    bool m_blocksBuilding = false;
    std::optional<transcript::SentenceRef> m_selected;
    bool m_autoScroll = true;
    bool m_programScroll = false;
    double m_lastScrollOffset = 0.0;
    std::optional<qint64> m_pendingPosition; // a position waiting for its check after the frame
    int m_tabIndex = 0;
    bool m_revertingTab = false;

    QX_AppBar *m_appBar = nullptr;
    QWidget *m_box = nullptr;
    QLabel *m_dayLine = nullptr;
    QLabel *m_titleLabel = nullptr;
    QX_IconButton *m_editButton = nullptr;
    QTabBar *m_tabs = nullptr;
    QStackedWidget *m_views = nullptr;
    QStackedWidget *m_transcriptStack = nullptr;
    QPlainTextEdit *m_plain = nullptr;
    KVD_TranscriptPane *m_pane = nullptr;
    QWidget *m_transcriptWait = nullptr;
    class QX_LoadFailure *m_transcriptFailure = nullptr;
    bool m_transcriptLoading = false;
    bool m_transcriptFailed = false;
    QLabel *m_audioMessage = nullptr;
    Tovik_PlayerWidget *m_bar = nullptr;
    QList<QWidget *> m_actions;
    QPointer<Tovik_KVD_Summary> m_summaryKey;
};
