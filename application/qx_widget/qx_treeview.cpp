/*
 * Shows the controller's visible nodes as row widgets placed by hand in the viewport, keeping only
 * those on screen. A change of nodes or heights goes through rebuild, which drops the rows, lists
 * the nodes, sets the scroll range and lays out; scrolling and resizing reuse rows already built.
 * With heights per row, positions come from the lists made at the last rebuild, otherwise from the
 * controller and the one height. Reaching the end of the scroll range starts a load of more nodes,
 * during which a spinner stands below the rows.
 */
#include "qx_widget/qx_treeview.h"

#include "common/qx_progress.h"
#include "common/qx_theme_style.h"
#include "state/root_state.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <algorithm>

namespace {
constexpr int kSpinnerRowHeight = 50;

// One row: holds the builder's content and reports a tap anywhere its content does not handle itself.
class TreeRow : public QWidget
{
public:
    TreeRow(QWidget *parent, std::function<void()> onTap) : QWidget(parent), m_onTap(std::move(onTap))
    {
        // Makes Qt repaint the row as the pointer enters and leaves, which paintEvent needs to
        // draw and remove its tint.
        setAttribute(Qt::WA_Hover);
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
    }

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        m_pressed = event->button() == Qt::LeftButton;
        update();
        event->accept();
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // Only a left press sets m_pressed, and a release outside the row cancels the tap.
        const bool tap = m_pressed && rect().contains(event->position().toPoint());
        m_pressed = false;
        update();
        event->accept();
        if (tap && m_onTap) {
            auto onTap = m_onTap; // the tap rebuilds the list, which drops this row
            onTap();
        }
    }
    void paintEvent(QPaintEvent *) override
    {
        if (!m_pressed && !underMouse())
            return;
        QPainter p(this);
        QColor feedback = qx_theme::theme().textColor;
        feedback.setAlpha(m_pressed ? 30 : 12);
        p.fillRect(rect(), feedback);
    }

private:
    std::function<void()> m_onTap;
    bool m_pressed = false;
};
} // namespace

QXTreeView::QXTreeView(ItemBuilder itemBuilder, QXTreeViewController *controller,
                       std::function<void(TreeNodeData *)> onTap, QMargins padding, LoadMore onLoadMore,
                       QWidget *parent)
    : QAbstractScrollArea(parent), m_itemBuilder(std::move(itemBuilder)), m_controller(controller),
      m_onTap(std::move(onTap)), m_padding(padding), m_onLoadMore(std::move(onLoadMore))
{
    setObjectName(QStringLiteral("QXTreeView"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    verticalScrollBar()->setSingleStep(20);
    // the kit's thin bar in both looks (the rows are widgets of the pages': the sheet goes on the bar alone)
    qx_style::applyScrollBar(verticalScrollBar());
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &QXTreeView::scrollValueChanged);
    if (m_controller) {
        m_controller->attach(this);
        connect(m_controller, &QXTreeViewController::changed, this, &QXTreeView::rebuild);
    }
}

QXTreeView::~QXTreeView()
{
    // Held in a QPointer, so this is null if the controller was destroyed first.
    if (m_controller)
        m_controller->detach(this);
}

void QXTreeView::setRowHeight(int height)
{
    // At least 1, since rowAt divides by it.
    m_rowHeight = qMax(1, height);
    rebuild();
}

void QXTreeView::setRowHeights(RowHeights heightOf)
{
    m_heightOf = std::move(heightOf);
    rebuild();
}

namespace {
void listVisible(const QList<TreeNodePtr> &nodes, QList<TreeNodeData *> &out)
{
    for (const TreeNodePtr &node : nodes) {
        if (!node)
            continue;
        out << node.get();
        if (node->expanded)
            listVisible(node->children, out);
    }
}
} // namespace

// Heights of 30 and 50 give the tops 0, 30 and 80; the extra entry is the end of the last row,
// which rowHeightAt and rowsHeight need. The lists hold plain pointers, so after nodes are removed
// they must be made again before the next layout.
void QXTreeView::listRows()
{
    m_listed.clear();
    m_tops.clear();
    if (!m_heightOf || !m_controller)
        return;
    listVisible(m_controller->treeNodes, m_listed);
    m_tops.reserve(m_listed.size() + 1);
    int top = 0;
    for (TreeNodeData *node : std::as_const(m_listed)) {
        m_tops << top;
        // A height of at least 1 keeps the tops strictly rising, so no two rows share a top in
        // rowAt's search.
        top += qMax(1, m_heightOf(node));
    }
    m_tops << top;
}

int QXTreeView::rowCount() const
{
    if (m_heightOf)
        return int(m_listed.size());
    return m_controller ? m_controller->numberOfVisibleChild() : 0;
}

int QXTreeView::rowTop(int row) const
{
    if (m_heightOf)
        return row >= 0 && row < m_tops.size() ? m_tops[row] : 0;
    return row * m_rowHeight;
}

int QXTreeView::rowHeightAt(int row) const
{
    if (m_heightOf)
        return row >= 0 && row + 1 < m_tops.size() ? m_tops[row + 1] - m_tops[row] : 0;
    return m_rowHeight;
}

int QXTreeView::rowsHeight() const
{
    if (m_heightOf)
        return m_tops.isEmpty() ? 0 : m_tops.last();
    return rowCount() * m_rowHeight;
}

int QXTreeView::rowAt(int y) const
{
    const int count = rowCount();
    if (count == 0)
        return 0;
    if (!m_heightOf)
        return qBound(0, y / m_rowHeight, count - 1);
    // the last row whose top is at or above y
    const auto it = std::upper_bound(m_tops.cbegin(), m_tops.cbegin() + count, y);
    // With tops 0 and 30, y = 29 stops at index 1 and gives row 0, while y = 30 runs to the end
    // and gives row 1. A y above the first row comes to -1 and is raised to 0.
    return qBound(0, int(it - m_tops.cbegin()) - 1, count - 1);
}

TreeNodeData *QXTreeView::nodeAt(int row) const
{
    if (m_heightOf)
        return row >= 0 && row < m_listed.size() ? m_listed[row] : nullptr;
    return m_controller ? m_controller->treeNodeOfIndex(row) : nullptr;
}

int QXTreeView::contentHeight() const
{
    const int rows = rowCount();
    if (rows == 0 && !m_loading)
        return 0;
    return m_padding.top() + rowsHeight() + (m_loading ? kSpinnerRowHeight : 0) + m_padding.bottom();
}

void QXTreeView::updateScrollRange()
{
    QScrollBar *bar = verticalScrollBar();
    const int max = qMax(0, contentHeight() - viewport()->height());
    bar->setRange(0, max);
    bar->setPageStep(viewport()->height());
}

double QXTreeView::scrollOffset() const
{
    return verticalScrollBar()->value();
}

void QXTreeView::scrollToOffset(double offset)
{
    // Only clamped from above; a negative offset ends at the start like any out-of-range value of the bar.
    QScrollBar *bar = verticalScrollBar();
    bar->setValue(int(qMin(offset, double(bar->maximum()))));
}

void QXTreeView::clearRows()
{
    // Deletion waits for the event loop because a rebuild can come from a row's own mouse handler;
    // hiding takes the row off the screen at once.
    for (QWidget *row : std::as_const(m_rows)) {
        row->hide();
        row->deleteLater();
    }
    m_rows.clear();
}

void QXTreeView::rebuild()
{
    // The old rows must be gone and the lists new before the range is set: a smaller range can
    // pull the scroll value back, which runs layoutRows through scrollContentsBy before the call
    // below.
    clearRows();
    listRows();
    updateScrollRange();
    layoutRows();
}

// Rows are kept by number, not by node, and a kept row is only moved, so when the nodes change
// rebuild must empty m_rows first. With rows 50 high, no padding, a viewport of 200 and an offset
// of 75, rows 1 (75 / 50) to 5 (275 / 50) are built.
void QXTreeView::layoutRows()
{
    const int count = rowCount();
    const int offset = verticalScrollBar()->value();
    const int width = qMax(0, viewport()->width() - m_padding.left() - m_padding.right());
    const int top = m_padding.top() - offset;
    int first = 0;
    int last = -1;
    if (count > 0) {
        first = rowAt(offset - m_padding.top());
        last = rowAt(offset + viewport()->height() - m_padding.top());
    }
    // drop the rows that left the screen
    for (auto it = m_rows.begin(); it != m_rows.end();) {
        if (it.key() < first || it.key() > last) {
            it.value()->hide();
            it.value()->deleteLater();
            it = m_rows.erase(it);
        } else {
            ++it;
        }
    }
    for (int r = first; r <= last; ++r) {
        QWidget *row = m_rows.value(r);
        if (!row) {
            TreeNodeData *node = nodeAt(r);
            if (!node)
                continue;
            // The handler holds the node by plain pointer, so the node has to outlive its row.
            auto *container = new TreeRow(viewport(), [this, node]() {
                // toggles leaves too (no visible effect there)
                node->expanded = !node->expanded;
                // Comes after the toggle, which decides the visible rows, and before m_onTap,
                // which so finds the new rows in place.
                rebuild();
                if (m_onTap)
                    m_onTap(node);
            });
            container->setProperty("treeRow", r);
            // A builder that returns nothing leaves an empty row that still has its height and
            // takes taps.
            if (QWidget *content = m_itemBuilder ? m_itemBuilder(container, node) : nullptr) {
                content->setParent(container);
                container->layout()->addWidget(content);
            }
            m_rows.insert(r, container);
            row = container;
        }
        row->setGeometry(m_padding.left(), top + rowTop(r), width, rowHeightAt(r));
        row->show();
    }
    if (m_loading) {
        if (!m_spinner) {
            m_spinner = new QWidget(viewport());
            m_spinner->setObjectName(QStringLiteral("treeSpinnerRow"));
            auto *layout = new QHBoxLayout(m_spinner);
            layout->setContentsMargins(0, 0, 0, 0);
            layout->addWidget(new QX_CircularProgress(m_spinner, 30), 0, Qt::AlignCenter);
        }
        m_spinner->setGeometry(m_padding.left(), top + rowsHeight(), width, kSpinnerRowHeight);
        m_spinner->show();
    } else if (m_spinner) {
        m_spinner->hide();
        m_spinner->deleteLater();
        m_spinner = nullptr;
    }
}

QWidget *QXTreeView::rowContent(int row) const
{
    QWidget *container = m_rows.value(row);
    if (!container || !container->layout() || container->layout()->count() == 0)
        return nullptr;
    return container->layout()->itemAt(0)->widget();
}

QWidget *QXTreeView::spinnerRow() const
{
    return m_spinner;
}

// Works from the node rather than a row widget, so the row need not be on screen.
void QXTreeView::tapRow(int row)
{
    TreeNodeData *node = nodeAt(row);
    if (!node)
        return;
    node->expanded = !node->expanded;
    rebuild();
    if (m_onTap)
        m_onTap(node);
}

void QXTreeView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    // Heights per row are not asked for again here; if they depend on the width, the screen has to
    // call rebuild.
    updateScrollRange();
    layoutRows();
}

void QXTreeView::showEvent(QShowEvent *event)
{
    QAbstractScrollArea::showEvent(event);
    rebuild();
}

void QXTreeView::scrollContentsBy(int, int)
{
    layoutRows();
}

void QXTreeView::scrollValueChanged(int value)
{
    if (value == verticalScrollBar()->maximum() && !m_loading && m_onLoadMore)
        runLoadMore();
}

// The caller drops the returned task; a QCoro task starts at once and runs on without it.
QCoro::Task<> QXTreeView::runLoadMore()
{
    // The view may be destroyed while the load is awaited, so no member may be touched after that
    // until self is checked.
    QPointer<QXTreeView> self(this);
    m_loading = true;
    emit loadMoreStarted();
    updateScrollRange();
    layoutRows();
    co_await m_onLoadMore();
    if (!self)
        co_return;
    // Cleared before rebuild, so that the range and the layout no longer count the spinner.
    m_loading = false;
    rebuild();
    emit loadMoreFinished();
}
