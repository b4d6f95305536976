#pragma once
// The console's table page: a grid of one page of rows with a button per row action, and the pager below it when
// there is more than one page. A console page hands it its column maps (TableColumnDef), its action names, a page
// loader and the callback of the action buttons; the loader receives the grid handle, through which the page can
// later show the loading indicator or replace the rows itself (a search, a dealer change).
//
// TableColumnDef: {"title", "field" ("operator" = the action column), optional "width", optional "display" (any
// value: the column takes no room)}. TablePage, what a loader gives: {"totalpage", "data": [row maps], "total"}.
#include "common/qx_be_table_logic.h"

#include <QAbstractTableModel>
#include <QCoroTask>
#include <QStringList>
#include <QWidget>
#include <functional>

class QLabel;
class QHBoxLayout;
class QPushButton;
class QScrollArea;
class QTableView;
class QToolButton;
class QX_CircularProgress;

// The rows of the grid, one map per row keyed by field.
class TableRowsModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    TableRowsModel(QList<TableColumn> columns, QObject *parent = nullptr);
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    const QList<TableColumn> &columns() const { return m_columns; }
    const Json &rows() const { return m_rows; }
    void removeAll();
    void append(const Json &rows);

private:
    QList<TableColumn> m_columns;
    Json m_rows = Json::array();
};

// The grid handle (the table's state manager): what a page may do to the grid it has been handed.
class TableStateManager : public QObject
{
    Q_OBJECT
public:
    TableStateManager(TableRowsModel *model, QX_CircularProgress *loading, QObject *parent = nullptr);
    void setShowLoading(bool show);
    bool isLoading() const { return m_loading; }
    void removeAllRows();
    // Appends the row maps of a list (entries that are not maps are dropped).
    void appendRows(const Json &rows);
    // Replaces the rows.
    void setRows(const Json &rows);
    int rowCount() const;
    // The row at that position (null when there is none).
    Json row(int index) const;
    const Json &rows() const;

signals:
    void loadingChanged(bool loading);

private:
    TableRowsModel *m_model;
    QX_CircularProgress *m_spinner;
    bool m_loading = false;
};

using TableFetchPage = std::function<QCoro::Task<Json>(qint64 page, TableStateManager *grid)>;
using TableOnAction = std::function<void(const QString &action, const Json &row)>;

// The pager: first, previous, up to seven page numbers, next, last, and the record count.
class _PaginationWidget : public QWidget
{
    Q_OBJECT
public:
    _PaginationWidget(std::function<void(qint64)> setPage, QWidget *parent = nullptr);
    void setState(qint64 page, qint64 totalpage, qint64 total);
    qint64 page() const { return m_page; }
    // The numbered buttons shown now, in order.
    QList<QPushButton *> pageButtons() const { return m_pageButtons; }
    QToolButton *firstButton() const { return m_first; }
    QToolButton *previousButton() const { return m_prev; }
    QToolButton *nextButton() const { return m_next; }
    QToolButton *lastButton() const { return m_last; }
    QString totalText() const;
    PagerRange range() const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void rebuild();
    void restyle();
    QToolButton *arrow(const QString &icon, const QString &name);

    std::function<void(qint64)> m_setPage;
    qint64 m_page = 1;
    qint64 m_totalpage = 0;
    qint64 m_total = 0;
    QScrollArea *m_scroll;
    QWidget *m_row;
    QHBoxLayout *m_numbers;
    QToolButton *m_first;
    QToolButton *m_prev;
    QToolButton *m_next;
    QToolButton *m_last;
    QLabel *m_totalLabel;
    QList<QPushButton *> m_pageButtons;
    int m_builtFor = -1; // the width the numbers were laid out for
};

class Tovik_table_display : public QWidget
{
    Q_OBJECT
public:
    // columns: a list of TableColumnDef maps, read once. The table asks for page 1 once the event loop runs.
    Tovik_table_display(const Json &columns, QStringList actions, TableFetchPage fetchPage, TableOnAction onAction,
                        qint64 totalpage, qint64 page, qint64 total, QWidget *parent = nullptr);

    // What the holding page hands on again when it redraws.
    void setActions(const QStringList &actions);
    void setFetchPage(TableFetchPage fetchPage) { m_fetchPage = std::move(fetchPage); }
    void setOnAction(TableOnAction onAction) { m_onAction = std::move(onAction); }
    void setPaging(qint64 totalpage, qint64 page, qint64 total);

    // Loads and shows one page: the loading indicator, the loader, then the rows. When two loads overlap, the one
    // asked for last is shown.
    QCoro::Task<> setPage(qint64 page);

    QStringList actions() const { return m_actions; }
    qint64 page() const { return m_page; }
    qint64 totalpage() const { return m_totalpage; }
    qint64 total() const { return m_total; }
    // The grid handle, null until the grid has loaded (first event-loop turn).
    TableStateManager *stateManager() const { return m_loaded ? m_state : nullptr; }
    QTableView *grid() const { return m_grid; }
    _PaginationWidget *pager() const { return m_pager; }
    const QList<TableColumn> &columns() const { return m_model->columns(); }
    // Where the action button `index` of a row is drawn, in the grid's viewport (empty when it is not shown).
    QRect actionButtonRect(int row, int index) const;

signals:
    // A page's rows are shown (or the grid emptied for a page without data).
    void pageLoaded(qint64 page);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void gridLoaded();
    void fitActionColumn();
    void relayout();
    // What the grid needs to show every column whole: the visible columns, its frame and row header, a scroll bar.
    int columnsWidth() const;
    void restyle();
    void redraw();

    QStringList m_actions;
    TableFetchPage m_fetchPage;
    TableOnAction m_onAction;
    qint64 m_totalpage;
    qint64 m_page;
    qint64 m_total;
    quint64 m_loadSeq = 0;
    bool m_loaded = false;
    TableRowsModel *m_model;
    QTableView *m_grid;
    QX_CircularProgress *m_spinner;
    TableStateManager *m_state;
    _PaginationWidget *m_pager;
};
