#pragma once
// What the console's list panels of products and settings share: a heading row (the title in bold, a flexible gap,
// a text button) over the table page, the page counters the panel keeps for the table, the grid handle the table
// hands to the loader, and the reload that puts page 1 of fresh rows into the grid. Also the editor dialogs: an
// editor widget with its own Confirm and Cancel shown as the content of a form dialog.
#include "client/request_failure.h"
#include "common/qx_be_table.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>
#include <optional>

class QLabel;
class QPushButton;
class QVBoxLayout;
class Tovik_API;

class QX_BeGridPanel : public QWidget
{
    Q_OBJECT
public:
    QX_BeGridPanel(Tovik_API *api, QWidget *parent = nullptr);

    Tovik_table_display *table() const { return m_table; }
    QPushButton *addButton() const { return m_addButton; }
    QLabel *heading() const { return m_heading; }
    // The grid handle, null until the table first called the loader.
    TableStateManager *gridHandle() const { return m_grid; }
    qint64 totalpage() const { return m_totalpage; }
    qint64 currentPage() const { return m_page; }
    qint64 total() const { return m_total; }

    // Loads page 1 again and puts its rows into the grid (loading shown meanwhile); the last reload asked for wins.
    QCoro::Task<> reload();

signals:
    // A reload has put its rows into the grid.
    void reloaded();

protected:
    // Builds the heading row and the table. margin: the panel's outer margin.
    void buildPanel(const QString &title, const QString &buttonText, const Json &columns, const QStringList &actions,
                    int margin);
    // One page for the table: the TablePage, or the empty page on failure (the counters then stay).
    virtual QCoro::Task<Json> fetchPage(qint64 page) = 0;
    virtual void onAction(const QString &action, const Json &row) = 0;
    virtual void onAddPressed() = 0;
    // A panel of the chosen dealer: without one (id -1) its rows have no actions and the add button is disabled.
    void setDealerScoped(bool scoped) { m_dealerScoped = scoped; }
    // The action names now and whether the add button works.
    QStringList currentActions() const;
    bool addEnabled() const;
    // The loader of a panel that lists a whole cached list: awaits the request, then makes one grid row per cached
    // row (printed to the console when asked); the empty page when the request fails.
    QCoro::Task<Json> loadAll(qint64 page, QCoro::Task<Loaded> request, const Json *cache,
                              Json (*makeRow)(const Json &), bool printRows = false);
    // Counters and console line of a loaded page: current page, total, page count; returns the TablePage.
    Json loadedPage(qint64 page, Json rows);
    // Redraw: actions, the add button and the counters handed to the table again.
    void redraw();

    Tovik_API *m_api;

private:
    QCoro::Task<Json> load(qint64 page, TableStateManager *grid);
    void restyle();

    QStringList m_actions;
    QLabel *m_heading = nullptr;
    QPushButton *m_addButton = nullptr;
    Tovik_table_display *m_table = nullptr;
    TableStateManager *m_grid = nullptr;
    qint64 m_totalpage = 0;
    qint64 m_page = 1;
    qint64 m_total = 0;
    quint64 m_reloadSeq = 0;
    bool m_dealerScoped = false;
};

// A form whose Confirm and Cancel close the dialog it is shown in.
class QX_BeEditor : public QWidget
{
    Q_OBJECT
public:
    using QWidget::QWidget;

    // Keeps the editor inside `room`, the content's room in the dialog's window: never wider than it (a narrow
    // window shrinks the editor, its fields and grids with it). An editor taller than the room gives way where it can.
    virtual void fitInto(QSize room);

signals:
    void confirmed(const QString &resultJson);
    void cancelled();

protected:
    // The row of "确定"/"Confirm" and "取消"/"Cancel" at the right, added to `layout`.
    void addConfirmCancel(QVBoxLayout *layout);
    // Called by Confirm; emits confirmed() when the form accepts.
    virtual void confirm() = 0;
    void finish(const Json &result);
};

// Shows the editor as the content of a form dialog (a tap outside closes it without a result) and waits: the
// editor's result, or nullopt. The result is printed to the console ("null" for none).
QCoro::Task<std::optional<Json>> runEditorDialog(QString objectName, QString title, QX_BeEditor *editor,
                                                 QWidget *context);

// A heading of the console pages: the text in bold at `pixelSize`, in the palette's text colour (restyled on a
// light/dark switch); `elided`: one line cut with "…" to the room it gets, asking for no more than 1280.
QLabel *makeConsoleHeading(const QString &text, int pixelSize, QWidget *parent, bool elided = false);
// A page heading block: the title at 32 pixels over a thin rule; placed over a panel with followGrid, it takes that
// panel's grid's left and right edges.
QWidget *makeConsolePageHeader(const QString &text, QWidget *parent);
// Keeps the content of `header` (its layout's side margins) between the left and right edges of the panel's grid,
// which is centred in its pane: `header` stands in the same column as the panel, or in the panel.
void followGrid(QWidget *header, QX_BeGridPanel *panel);
// A console page's vertically scrolling body inside `page`; returns the body's column.
QVBoxLayout *makeConsolePageColumn(QWidget *page, const QString &scrollName);
// A TableColumnDef; width 0 leaves the table's default.
Json consoleColumn(const QString &title, const char *field, double width = 0);
