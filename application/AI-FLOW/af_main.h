#pragma once
// The AI Flow workspace home: the app bar with the user menu, a column of twelve menu rows at the left and, to its
// right, the pane of the chosen row. Below a window width of 768 the menu moves into a drawer that the app bar's
// drawer button opens, and the pane fills the body.
#include <QCoroTask>
#include <QList>
#include <QPushButton>
#include <QString>
#include <QWidget>

class Tovik_API;
class QX_AppBar;
class QScrollArea;
class ChatDrawer;

// One row of the workspace menu: indent, icon, 8 pixels, then the label in one line (ellipsis when too long), in
// the accent colour while chosen. The heading row has the same look but ignores taps.
class AIFlowMenuRow : public QPushButton
{
    Q_OBJECT
public:
    AIFlowMenuRow(int index, const QString &label, const QString &iconName, bool tappable, bool chosen,
                  QWidget *parent = nullptr);
    int index() const { return m_index; }
    bool isChosen() const { return m_chosen; }
    // The colour the label is drawn in.
    QColor labelColor() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    int m_index;
    QString m_iconName;
    bool m_tappable;
    bool m_chosen;
};

class AIFlowHomepage : public QWidget
{
    Q_OBJECT
public:
    // flag and title are taken as the "My" page passes them (false, "AI Flow"); the page shows neither.
    AIFlowHomepage(Tovik_API *api, bool flag, const QString &title, QWidget *parent = nullptr);

    // One entry of the menu table.
    struct MenuEntry
    {
        QString name; // the label, or "-" for a divider
        QString icon; // none for a divider
    };
    const QList<MenuEntry> &menuTable() const { return m_menu; }
    int selectedIndex() const { return m_selectedIndex; }
    // The pane page now shown (nullptr for an index without a page).
    QWidget *pane() const { return m_pane; }
    // The menu column, in the body (wide) or in the drawer (narrow).
    QWidget *leftbar() const { return m_leftbar; }
    QX_AppBar *appBar() const { return m_appBar; }
    ChatDrawer *drawer() const { return m_drawer; }
    bool isWide() const { return m_wide; }
    double paneWidth() const { return m_paneWidth; }
    // The key given to the public bot list, made once with the page.
    QString uniqueKey() const { return m_uniqueKey; }

    // A tap on a row: a tappable row becomes the chosen one and the page redraws; dividers and the heading do
    // nothing.
    void tapRow(int index);
    void openDrawer();

    // The start-up loader: the knowledge-base list, then the back-office check. Started, not awaited.
    QCoro::Task<> init();
    // The light/dark handler of the user menu.
    void SwitchDarkLight();

    static constexpr int kMenuWidth = 260;
    static constexpr int kRightGap = 5;
    static constexpr int kWideFrom = 768;

protected:
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void buildMenuTable();
    QWidget *BuildLeftbar();
    QWidget *BuildRight();
    // Rebuilds the menu, the user menu and, when the chosen row has changed, the pane.
    void redraw();
    // The menu column and the app bar's user menu, built afresh for the present look and language.
    void rebuildMenus();
    void layoutBody();
    void applyTheme();
    // Loads the knowledge-base list, showing the wait and its end on the list pane when that is on screen.
    QCoro::Task<> loadQaList();
    void showQaState();
    static bool isTappable(int index, const QList<MenuEntry> &menu);

    Tovik_API *m_api;
    QList<MenuEntry> m_menu;
    int m_selectedIndex = 0;
    QString m_uniqueKey;
    double m_paneWidth = 0;
    double m_bodyWidth = 0;
    double m_bodyHeight = 0;

    QX_AppBar *m_appBar;
    QWidget *m_userMenu = nullptr;
    QWidget *m_body;
    QWidget *m_leftbar;
    QScrollArea *m_menuScroll;
    ChatDrawer *m_drawer;
    QWidget *m_pane = nullptr;
    int m_paneIndex = -1;
    bool m_wide = true;
    bool m_laidOut = false;
    // The knowledge-base list that init loads: under way, or why it failed (shown by the list pane).
    bool m_qaLoading = false;
    QString m_qaFailure;
};
