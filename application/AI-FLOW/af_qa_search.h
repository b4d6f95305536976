#pragma once
// The workspace's knowledge-base query pane: pick a base, type a query, and the passages the service finds show as
// cards (source document, passage of at most eight lines, score, copy button). The results live in the client, so
// the last ones show again when the pane is opened later in the run.
#include <QCoroTask>
#include <QWidget>

class AIFlowWorkspacePage;
class KnowledgeBaseNames;
class QComboBox;
class QLineEdit;
class QX_IconButton;
class Tovik_API;

class AIFlow_QASearch : public QWidget
{
    Q_OBJECT
public:
    explicit AIFlow_QASearch(Tovik_API *api, QWidget *parent = nullptr);

    QString chosenName() const { return m_chosen; }
    bool isSearching() const { return m_searching > 0; }
    QComboBox *choice() const { return m_choice; }
    QLineEdit *queryField() const { return m_query; }
    QX_IconButton *searchButton() const { return m_search; }
    AIFlowWorkspacePage *frame() const { return m_frame; }
    QList<QWidget *> cards() const;

    // The search button: asks the service with the query as typed and the chosen base.
    QCoro::Task<> search();

    static constexpr int kCardWidth = 600;
    static constexpr int kCardHeight = 240;
    static constexpr int kPassageLines = 8;
    // A card's width in a pane of that width: 600, or the width of the card area when that is narrower, so that a
    // card (and its copy button) is never cut by a narrow window.
    static int cardWidth(int paneWidth);

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // The choice list from the client's bases and the cards from its results.
    void redraw();
    // Fills the drop-down when the client holds another list than the one it shows (or the earlier choice goes).
    void rebuildChoice();
    QWidget *buildCard(const QString &filename, const QString &content, const QString &score);

    Tovik_API *m_api;
    QString m_chosen;
    int m_searching = 0;
    AIFlowWorkspacePage *m_frame;
    QComboBox *m_choice;
    KnowledgeBaseNames *m_names;
    bool m_refill = false; // the drop-down is filled again at the next redraw, the list unchanged
    QLineEdit *m_query;
    QX_IconButton *m_search;
    int m_cardWidth = kCardWidth;
};

// The first `lines` lines of `text` as it wraps at `width` in `font`, the last one ending in "…" when text is cut.
QString firstWrappedLines(const QString &text, const QFont &font, int width, int lines);
