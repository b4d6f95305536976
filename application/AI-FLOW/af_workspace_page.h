#pragma once
// The look that the workspace's list panes share: a header with the page title in large bold type and the page's
// text buttons at its right end, an optional row of tabs under it, a thin rule, and the content (at most 1280 wide)
// that is either a spinner while the first load runs or a vertically scrolling grid of fixed-size cards that wrap,
// 16 apart. Colours come from the active palette; the frame restyles itself on a light/dark switch.
#include <QIcon>
#include <QList>
#include <QString>
#include <QWidget>
#include <functional>

class QAbstractScrollArea;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;
class QX_CircularProgress;
class QX_LazyGrid;
class QX_LoadFailure;
class FlowLayout;

class AIFlowWorkspacePage : public QWidget
{
    Q_OBJECT
public:
    explicit AIFlowWorkspacePage(const QString &title, QWidget *parent = nullptr);

    QLabel *titleLabel() const { return m_title; }
    // A text button (size 16) at the right end of the header, after those added before.
    QPushButton *addHeaderButton(const QString &text, const QString &objectName);
    // A tab of the row under the header; the chosen one is drawn in the palette's highlight colour.
    QPushButton *addTab(const QString &text, const QString &objectName);
    void setChosenTab(QPushButton *tab);
    QPushButton *chosenTab() const { return m_chosenTab; }

    // The spinner (60 x 60, centred) in place of the cards.
    void setBusy(bool busy);
    bool isBusy() const;
    // The failure line with its retry in place of the cards. setBusy(false), setCards and setCardSource show the cards
    // again: a page whose list failed sets the line after handing over its cards.
    void setFailure(const QString &reason);
    bool isFailed() const;
    QX_LoadFailure *loadFailure() const { return m_failure; }
    // Replaces the cards of the grid (the old ones go later: one may still be handling a tap). The cards are of one
    // size; the grid holds them all. While the chosen tab stays the same (the same list, reloaded) the view keeps
    // its scroll position, as far as the new rows reach; a grid of another tab starts at the top. So does
    // setCardSource.
    void setCards(const QList<QWidget *> &cards);
    // A list of `count` cards of one size that builds only the cards on screen (at once) and half a screen's height
    // either side of it (a row per turn of the event loop), each by `make` (with its row's index; nullptr when the row
    // is gone; the card keeps it as its property "cardIndex"; best made in scrollArea()->viewport()), and lets go of
    // the others as the view scrolls. The grid is as tall as all the cards would make it, placed as setCards places
    // them.
    using CardMaker = std::function<QWidget *(int index)>;
    void setCardSource(int count, QSize cardSize, CardMaker make);
    // A new size of the cards: the grid places them anew (the pane resizes the built ones).
    void setCardSize(QSize cardSize);
    // The cards now built, in list order (of setCardSource: those on or near the screen).
    QList<QWidget *> cards() const;
    // The grid of the cards, which scrolls by its own bar.
    QAbstractScrollArea *scrollArea() const;

    // A card of fixed size: background colour, a border in the border colour, corner radius 15 and a soft grey
    // shadow. Fill its layout (margins 16 left and right, 8 top and bottom).
    static QWidget *makeCard(int width, int height, QWidget *parent = nullptr);

    // The one look of the workspace panes, for a pane that builds its own header: the title (32 px bold) and the
    // header's text buttons (16 px, blue).
    static constexpr int kTitleSize = 32;
    // A card's publication tag ("已公开", "已发布", ...): its text in the palette's highlight colour, as tall as its
    // line and as wide as its text.
    static QLabel *makeTag(const QString &text, QWidget *card);
    // A card's icon (qxIcon), drawn once for all the cards that show it in that colour and size: a list drawn anew
    // (a reload, a theme switch, a scroll) draws no icon again.
    static QIcon cardIcon(const QString &name, const QColor &color, int size);
    // The width left for a card's name beside its tag (none: the whole inner width) in a row `inner` wide.
    static int nameRoom(int inner, const QLabel *tag);
    static void styleTitle(QLabel *title);
    static QString headerButtonStyle();

    // Whether the header's buttons stand on a row of their own under the title (a pane too narrow for both).
    bool buttonsWrapped() const;

signals:
    // The failure line's retry was pressed.
    void retryRequested();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void applyTheme();
    void arrangeHeader();
    // Shows the cards in place of the failure line, if it is shown.
    void leaveFailure();
    // Whether a new list of cards starts at the top: it does unless the chosen tab is the one of the list before.
    bool newListFromTop();

    QLabel *m_title;
    QWidget *m_header;
    QHBoxLayout *m_titleRow;
    QHBoxLayout *m_wrapRow;
    QWidget *m_buttonBox;
    FlowLayout *m_headerButtons;
    QHBoxLayout *m_tabs;
    QWidget *m_tabRow;
    QWidget *m_rule;
    QList<QPushButton *> m_tabButtons;
    QList<QPushButton *> m_buttons;
    QPushButton *m_chosenTab = nullptr;
    QStackedWidget *m_stack;
    QX_CircularProgress *m_spinner;
    QX_LoadFailure *m_failure;
    QX_LazyGrid *m_grid;
    QPushButton *m_gridTab = nullptr; // the tab chosen when the grid's list was shown
};
