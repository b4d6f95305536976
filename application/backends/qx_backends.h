#pragma once
// The back-office console window: an app bar with the dealer drop-down, the user menu and the light/dark button; a
// left bar with the menu of console pages; and the page of the chosen entry. At 768 wide or more the left bar
// stands beside the page with a drag handle between them; below, the page takes the whole body and the left bar
// lives in a drawer opened from the app bar.
#include <QList>
#include <QString>
#include <QWidget>

class Tovik_API;
class QX_AppBar;
class ChatDrawer;
class ChatSplitterBar;
class QHBoxLayout;

// One row of the console menu; a separator has the name "-" and no id.
struct ConsoleMenuEntry
{
    QString name;
    QString icon;
    int id = 0;
    bool isSeparator() const { return name == QLatin1String("-"); }
};

class Tovik_BackendAdmin : public QWidget
{
    Q_OBJECT
public:
    Tovik_BackendAdmin(Tovik_API *api, const QString &title, QWidget *parent = nullptr);

    // Chooses a menu entry, as a tap on its row does.
    void select(int id);
    int selectedId() const { return m_selectedId; }
    const QList<ConsoleMenuEntry> &menuEntries() const { return m_menuEntries; }
    double leftWidth() const { return m_leftWidth; }
    double rightWidth() const { return m_rightWidth; }
    double bodyWidth() const { return m_bodyWidth; }
    // The page on show: the chosen entry's page, or an empty pane (object name "emptyPane").
    QWidget *pane() const { return m_page; }
    // The left bar built last (beside the page, or in the drawer).
    QWidget *leftBar() const { return m_leftBar; }
    bool isNarrow() const;
    ChatDrawer *drawer() const { return m_drawer; }
    QX_AppBar *appBar() const { return m_bar; }
    QWidget *dragHandle() const;
    void openDrawer();
    void closeDrawer();

    // What the client's refresh slot calls after a dealer change: a redraw of the window.
    void onOdmRefresh();
    // The light/dark button of the user menu: flips the store's look, then redraws.
    void SwitchDarkLight();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void init();
    void didChangeDependencies();
    void build();
    QWidget *BuildLeftbar(QWidget *parent);
    void BuildRight();
    void layoutBody();
    void dragTo(double x);

    Tovik_API *m_api;
    QList<ConsoleMenuEntry> m_menuEntries;
    int m_selectedId = 0;
    double m_leftWidth = 260;
    double m_rightWidth = 0;
    double m_bodyWidth = 0;

    QX_AppBar *m_bar;
    QWidget *m_menuHost;
    QHBoxLayout *m_menuHostLayout;
    QWidget *m_userMenu = nullptr;
    QWidget *m_body;
    QWidget *m_leftBar = nullptr;
    ChatSplitterBar *m_handle;
    QWidget *m_paneBox;
    QWidget *m_page = nullptr;
    int m_pageId = -1;
    bool m_pageNarrow = false;
    bool m_narrowBuilt = false;
    ChatDrawer *m_drawer;
};
