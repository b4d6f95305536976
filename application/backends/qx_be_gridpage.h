#pragma once
// What the console's list pages share: the header (the page title in 32 px bold over a rule, controls at its right),
// the search box, the table page with its loader and action handler, the refill of the grid through the grid
// handle, the dealer-change slot of the client, and the dialog that shows a view (device or user details, the
// orders page in give mode) with a "取消" / "Cancel" button.
#include "backends/qx_be_console_rows.h"
#include "client/request_failure.h"

#include <QCoroTask>
#include <QSize>
#include <QStringList>
#include <QWidget>
#include <functional>

class Tovik_API;
class Tovik_table_display;
class TableStateManager;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QVBoxLayout;
class QX_IconButton;
class QX_OverlayDialog;

// The title of a console page (32 px bold) with its controls at the right, at most 1280 wide, over a 1-pixel rule
// in the palette's border colour.
class ConsoleHeader : public QWidget
{
    Q_OBJECT
public:
    ConsoleHeader(const QString &title, bool rule, QWidget *parent = nullptr);
    QLabel *titleLabel() const { return m_title; }
    void addAction(QWidget *action);

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void restyle();
    QLabel *m_title;
    QHBoxLayout *m_row;
    bool m_rule;
};

// The search box of a list page: 400 x 35, a one-line field with its hint and a 48 x 48 magnifier button at its
// right. Only the button searches; Enter in the field starts nothing.
class ConsoleSearchBox : public QWidget
{
    Q_OBJECT
public:
    ConsoleSearchBox(const QString &hint, std::function<void()> onSearch, QWidget *parent = nullptr);
    QLineEdit *field() const { return m_field; }
    QX_IconButton *button() const { return m_button; }
    QString text() const;

private:
    void restyle();

    QLineEdit *m_field;
    QX_IconButton *m_button;
};

// A console page made of a header, an optional search box and the table page filling the rest. A subclass gives
// the loader (loadPage) and the action handler; the base keeps the grid handle and the page counters, registers
// the page as the client's dealer-change listener and refills the grid.
class ConsoleGridPage : public QWidget
{
    Q_OBJECT
public:
    ~ConsoleGridPage() override;

    Tovik_table_display *table() const { return m_table; }
    // The grid handle, held from the loader's first call.
    TableStateManager *gridHandle() const { return m_grid; }
    ConsoleHeader *header() const { return m_header; }
    ConsoleSearchBox *searchBox() const { return m_search; }
    qint64 totalpage() const { return m_totalpage; }
    qint64 currentPage() const { return m_page; }
    qint64 total() const { return m_total; }
    // The search text every load sends ("" without a search box).
    QString searchText() const;
    // Shown in place of the table after a failed load (null until the first failure).
    class QX_LoadFailure *loadFailure() const { return m_failure; }

    // Reloads page 1 (the search button; the dealer drop-down through the client's slot). While page 1 of the same
    // dealer and search is on its way, a second call sends nothing.
    void onODMChange();

signals:
    // A refill has put its rows into the grid.
    void refilled();

protected:
    ConsoleGridPage(Tovik_API *api, const QString &objectName, QWidget *parent = nullptr);
    // Lays the page out: the header, the search box (none for a null hint) 16 pixels below it, and 16 pixels below
    // that the table with these columns and actions. A full-window page (a bar title) gets its own app bar on top.
    void buildPage(const QString &title, const QString &searchHint, const Json &columns, const QStringList &actions,
                   const QString &barTitle = QString());
    // The page's loader: one TablePage for the page number, or null when a newer load of the page (another page
    // number, a search, a dealer change) was asked for meanwhile: such a load changes nothing the page shows (rows,
    // page number, failure line).
    virtual QCoro::Task<Json> loadPage(qint64 page) = 0;
    virtual void onAction(const QString &action, const Json &row);
    // After a successful load: the current page, the counters and the console line; gives the TablePage.
    Json loaded(qint64 page, Json rows, qint64 total);
    // The number of the load running now; a loader takes it before its request and, once the answer is in, leaves
    // everything as it is when the page has begun a newer load since (overtaken).
    quint64 loadNumber() const { return m_loads; }
    bool overtaken(quint64 load) const { return load != m_loads; }
    // The loader of a page of one of the client's cached lists: awaits the request, then the grid rows that `rows`
    // makes of the list and the count at `count`; the empty page when the request fails or the page has gone.
    QCoro::Task<Json> loadCached(qint64 page, QCoro::Task<Loaded> request, std::function<Json()> rows,
                                 const qint64 *count);
    // Puts this page's onODMChange into the client's slot; a call after the page has gone does nothing.
    void storeSlot();
    // Empties the client's slot when it still holds this page's routine.
    void clearSlot();
    // Loads `page` and replaces the grid's rows with the result (the loading indicator meanwhile when asked).
    QCoro::Task<> refill(qint64 page, bool showLoading = true);
    void setActions(const QStringList &actions);
    // A loader whose request failed gives the reason here (and the empty page): the page shows it in place of the
    // table with a retry. An empty list the service sent is no failure.
    void setLoadFailure(const QString &reason);
    void showEvent(QShowEvent *event) override;
    // Keeps the header and the search box over the grid, edge to edge with it.
    bool eventFilter(QObject *watched, QEvent *event) override;

    Tovik_API *m_api;
    qint64 m_totalpage = 0;
    qint64 m_page = 1;
    qint64 m_total = 0;

private:
    QCoro::Task<Json> fetch(qint64 page, TableStateManager *grid);
    // What a refill of `page` asks for: the page, the dealer and the search text.
    QString refillKey(qint64 page) const;
    TableStateManager *m_grid = nullptr;
    Tovik_table_display *m_table = nullptr;
    QWidget *m_top = nullptr; // the header and the search box
    ConsoleHeader *m_header = nullptr;
    ConsoleSearchBox *m_search = nullptr;
    quint64 m_loads = 0;      // the loads begun, a pager's and refills alike
    quint64 m_refillSeq = 0;  // the refills begun
    bool m_refilling = false; // the last refill asked for is on its way
    QString m_refillKey;      // what it asks for
    void showFailure();
    QString m_failed; // why the last load failed; empty after a good one
    class QX_LoadFailure *m_failure = nullptr;
};

// Shows `content` in a modal dialog (a tap outside closes it) at the given size, or as much of it as the window
// holds, with the one button "取消" / "Cancel", which closes it without a value.
QX_OverlayDialog *showViewDialog(QWidget *content, QSize size, QWidget *context, const QString &objectName);
