#pragma once
// QXTreeView: a tree of TreeNodeData shown as one scrolling list of rows (each top-level node and, below an expanded
// node, its children, depth first). The screen's item builder makes each row's content; a tap on a row expands or
// collapses the node. Rows are built as they scroll into view and dropped when they leave it. When the list is
// scrolled to its very end and onLoadMore is given, a spinner row shows while onLoadMore runs (one load at a time).
// Rows are all one height (setRowHeight) or each as high as the screen says for its node (setRowHeights); with
// heights per row the visible rows are listed once per rebuild, so a change of the nodes shows after the
// controller's notifyListeners() (or rebuild()), and scrolling finds the rows on screen by a binary search.
#include "qx_widget/qx_tree_model.h"

#include <QAbstractScrollArea>
#include <QCoroTask>
#include <QHash>
#include <QMargins>

class QXTreeView : public QAbstractScrollArea, public QXTreeScrollTarget
{
    Q_OBJECT
public:
    using ItemBuilder = std::function<QWidget *(QWidget *context, TreeNodeData *node)>;
    using LoadMore = std::function<QCoro::Task<>()>;

    QXTreeView(ItemBuilder itemBuilder, QXTreeViewController *controller,
               std::function<void(TreeNodeData *)> onTap = {}, QMargins padding = {}, LoadMore onLoadMore = {},
               QWidget *parent = nullptr);
    ~QXTreeView() override;

    // Every row is this high (default 50, the chat tree's rows); the spinner row is always 50.
    void setRowHeight(int height);
    int rowHeight() const { return m_rowHeight; }
    // Each row as high as heightOf gives for its node (at least 1); an empty function returns to one height.
    using RowHeights = std::function<int(const TreeNodeData *)>;
    void setRowHeights(RowHeights heightOf);
    // The height of a visible row and its top from the start of the rows (padding not counted).
    int rowHeightAt(int row) const;
    int rowTop(int row) const;
    int rowCount() const;

    QXTreeViewController *controller() const { return m_controller; }
    bool loading() const { return m_loading; }
    // The content built for a row now on screen, else nullptr; the spinner row while loading.
    QWidget *rowContent(int row) const;
    QWidget *spinnerRow() const;
    int builtRowCount() const { return int(m_rows.size()); }
    // Builds the rows again (also on every notification of the controller).
    void rebuild();
    // Taps a row as a click would.
    void tapRow(int row);

    bool isOnScreen() const override { return isVisible(); }
    double scrollOffset() const override;
    void scrollToOffset(double offset) override;

signals:
    void loadMoreStarted();
    void loadMoreFinished();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    int contentHeight() const;
    int rowsHeight() const;
    // The row at a distance from the start of the rows (clamped to the rows).
    int rowAt(int y) const;
    TreeNodeData *nodeAt(int row) const;
    // Lists the visible nodes and their tops (heights per row only).
    void listRows();
    void updateScrollRange();
    void layoutRows();
    void scrollValueChanged(int value);
    QCoro::Task<> runLoadMore();
    void clearRows();

    ItemBuilder m_itemBuilder;
    QPointer<QXTreeViewController> m_controller;
    std::function<void(TreeNodeData *)> m_onTap;
    QMargins m_padding;
    LoadMore m_onLoadMore;
    int m_rowHeight = 50;
    RowHeights m_heightOf;
    QList<TreeNodeData *> m_listed; // visible nodes at the last rebuild (heights per row only)
    QList<int> m_tops;              // their tops, and the end of the last one
    bool m_loading = false;
    QHash<int, QWidget *> m_rows; // row number -> row container
    QWidget *m_spinner = nullptr;
};
