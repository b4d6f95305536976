/*
 * Scrolls long runs of widgets while keeping only those near the view alive. arrange() does the
 * central work: it sets the bar's range, turns the offset into index ranges, deletes items outside
 * them, builds the visible ones at once and the nearby ones a line at a time from a zero timer,
 * then places all that are built. Scrolling, resizing and a new source all lead there. The row and
 * the grid supply the geometry: total length, which indexes lie in a stretch, and where an item
 * goes. They must have it up to date before they call refresh() or setSource(), which use it
 * immediately.
 */
#include "common/qx_lazy_area.h"
#include "common/qx_theme_style.h"

#include <QScrollBar>
#include <algorithm>
#include <climits>

// ---- the area ------------------------------------------------------------------------------------------------------

QX_LazyArea::QX_LazyArea(Qt::Orientation orientation, QWidget *parent)
    : QAbstractScrollArea(parent), m_orientation(orientation)
{
    setFrameShape(QFrame::NoFrame);
    // the page behind shows through, in either look
    viewport()->setAutoFillBackground(false);
    const bool sideways = orientation == Qt::Horizontal;
    setVerticalScrollBarPolicy(sideways ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(sideways ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    bar()->setSingleStep(20);
    // A zero interval fires once the event loop comes round, so pending input and painting get a
    // turn between two lines of items.
    m_fill.setSingleShot(true);
    m_fill.setInterval(0);
    connect(&m_fill, &QTimer::timeout, this, [this]() { arrange(true); });
    // the kit's thin bar in either look (the platform's stays light in dark), set on the bar alone so that the
    // items keep their own looks
    qx_style::applyScrollBar(bar());
}

QScrollBar *QX_LazyArea::bar() const
{
    return m_orientation == Qt::Horizontal ? horizontalScrollBar() : verticalScrollBar();
}

void letGoOutside(std::map<int, QWidget *> &built, int first, int end)
{
    // Keeps the half-open range first to end, so 0, 0 empties the map. Items are hidden at once
    // because deleteLater() leaves them alive until the event loop runs, which also lets an item
    // be dropped from within its own handler.
    for (auto it = built.begin(); it != built.end();) {
        if (it->first >= first && it->first < end) {
            ++it;
            continue;
        }
        it->second->hide();
        it->second->deleteLater();
        it = built.erase(it);
    }
}

int QX_LazyArea::viewLength() const
{
    return m_orientation == Qt::Horizontal ? viewport()->width() : viewport()->height();
}

void QX_LazyArea::setSource(int count, Maker make, bool fromTop, bool holdAll)
{
    // The old items must go first: build() takes an index found in m_built as done and would keep
    // showing the old list's widget.
    letGoOutside(m_built, 0, 0);
    m_count = std::max(0, count);
    m_make = std::move(make);
    m_holdAll = holdAll;
    if (fromTop) {
        // (nothing of the new list is built for the old place)
        m_refreshing = true;
        // Moving the bar calls scrollContentsBy(), whose refresh() returns at once while the flag
        // is set.
        bar()->setValue(0);
        m_refreshing = false;
    }
    refresh();
}

QList<QWidget *> QX_LazyArea::items() const
{
    // The map is ordered by index, so the built items come out in list order; those not built are
    // missing.
    QList<QWidget *> out;
    for (const auto &[index, item] : m_built)
        out << item;
    return out;
}

QWidget *QX_LazyArea::showItem(int index)
{
    if (index < 0 || index >= m_count)
        return nullptr;
    const auto [start, end] = span(index);
    const qint64 view = viewLength();
    // Scrolls no further than needed. With a view of 300 at 0, an item at 500 to 600 moves the bar
    // to 300, so its end just shows. One at 500 to 900 is longer than the view, and the smaller
    // value, 500, shows its start.
    if (start < bar()->value())
        bar()->setValue(int(std::min<qint64>(start, INT_MAX)));
    else if (end > bar()->value() + view)
        bar()->setValue(int(std::min<qint64>(std::min(start, end - view), INT_MAX)));
    // Runs even if the bar did not move, so that the item is built before it is looked up. The
    // result is null when the maker gave no widget.
    refresh();
    auto found = m_built.find(index);
    return found != m_built.end() ? found->second : nullptr;
}

void QX_LazyArea::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    // A new size changes the view's length and, in a grid, possibly the number of columns.
    refresh();
}

void QX_LazyArea::scrollContentsBy(int, int)
{
    // The distances are not used: items are placed from the bar's value each time, not shifted.
    refresh();
}

void QX_LazyArea::refresh()
{
    arrange(false);
}

bool QX_LazyArea::build(int index)
{
    if (m_built.count(index))
        return true;
    // A null item is not recorded, so the next arrange() that reaches this index asks the maker
    // again.
    QWidget *item = m_make ? m_make(index) : nullptr;
    if (!item)
        return false;
    // The viewport takes ownership. Changing the parent hides a widget, hence the show() below.
    item->setParent(viewport());
    item->setProperty("cardIndex", index);
    m_built[index] = item;
    item->show();
    return true;
}

void QX_LazyArea::arrange(bool nearLine)
{
    if (m_refreshing)
        return; // a new range moved the bar: the place is read below
    m_refreshing = true;
    const int view = viewLength();
    // (the area shows or hides the bar on the range's signal)
    bar()->setRange(0, int(std::clamp<qint64>(extent() - view, 0, INT_MAX)));
    bar()->setPageStep(std::max(1, view));
    // Read after setRange(), which pulls the value back when the content has become shorter.
    const qint64 offset = bar()->value();
    // the view (a screen's worth while it has no size yet), and half a screen either side of it
    constexpr int kUnsizedView = 800;
    const int screen = view > 0 ? view : kUnsizedView;
    // With a view of 400 at offset 1000, items from 800 to 1600 are kept and those from 1000 to
    // 1400 count as shown.
    auto [first, end] = indexesWithin(offset - screen / 2, offset + screen + screen / 2);
    auto [shownFirst, shownEnd] = indexesWithin(offset, offset + screen);
    // Everything then counts as shown, so nothing is dropped and nothing waits for the timer.
    if (m_holdAll)
        first = shownFirst = 0, end = shownEnd = m_count;
    first = std::max(0, first);
    end = std::min(m_count, end);
    shownFirst = std::max(first, shownFirst);
    shownEnd = std::min(end, shownEnd);
    letGoOutside(m_built, first, end);
    for (int index = shownFirst; index < shownEnd; ++index)
        build(index);
    // one line more of those near the view, after it first, when the event loop came round for it
    int room = nearLine ? std::max(1, lineLength()) : 0;
    // A plain refresh has no room, so a missing item near the view only sets this and starts the
    // timer. Each timer round builds up to one line, until nothing is left waiting.
    bool left = false;
    const auto buildNear = [&](int index) {
        if (m_built.count(index))
            return;
        // (an item whose row is gone takes no room: it cannot hold up the others)
        if (room <= 0)
            left = true;
        else if (build(index))
            --room;
    };
    for (int index = shownEnd; index < end; ++index)
        buildNear(index);
    // Backwards, so the items closest to the view are built first.
    for (int index = shownFirst - 1; index >= first; --index)
        buildNear(index);
    if (left && !m_fill.isActive())
        m_fill.start();
    for (const auto &[index, item] : m_built)
        place(index, item, offset);
    placeRest(offset);
    m_refreshing = false;
}

// ---- one row -------------------------------------------------------------------------------------------------------

QX_LazyRow::QX_LazyRow(QWidget *parent) : QX_LazyArea(Qt::Horizontal, parent)
{
    // m_starts has one entry more than m_widths, so back() and end() - 1 are valid even for an
    // empty row.
    m_starts.push_back(0);
}

void QX_LazyRow::setGaps(int leading, int spacing)
{
    m_leading = leading;
    m_spacing = spacing;
    placeItems();
    refresh();
}

void QX_LazyRow::setItems(std::vector<int> widths, Maker make)
{
    m_widths = std::move(widths);
    // The starts must be ready first, as setSource() arranges with them straight away.
    placeItems();
    setSource(int(m_widths.size()), std::move(make));
}

void QX_LazyRow::placeItems()
{
    // With leading 10, spacing 8 and widths 100 and 50 the starts are 10, 118 and 176; the last is
    // where a further item would begin.
    m_starts.assign(m_widths.size() + 1, m_leading);
    for (size_t i = 0; i < m_widths.size(); ++i)
        m_starts[i + 1] = m_starts[i] + m_widths[i] + m_spacing;
}

void QX_LazyRow::setTrail(QWidget *trail)
{
    // The row owns its trailing widget: another one, or null, deletes the old, while passing the
    // same one again keeps it.
    if (m_trail && m_trail != trail)
        m_trail->deleteLater();
    m_trail = trail;
    if (m_trail) {
        m_trail->setParent(viewport());
        m_trail->show();
    }
    refresh();
}

QSize QX_LazyRow::sizeHint() const
{
    return QSize(int(std::min<qint64>(extent(), 400)), QAbstractScrollArea::sizeHint().height());
}

qint64 QX_LazyRow::extent() const
{
    // the trailing widget follows the last item's spacing
    qint64 length = m_widths.empty() ? m_leading : m_starts.back() - m_spacing;
    // In the example of placeItems() the length is 176 - 8 = 168; a trail 30 wide makes it 168 + 8
    // + 30 = 206 and so starts at 176.
    if (m_trail)
        length += (m_widths.empty() ? 0 : m_spacing) + m_trail->sizeHint().width();
    return length;
}

std::pair<int, int> QX_LazyRow::indexesWithin(qint64 from, qint64 to) const
{
    // The last entry is an end mark, not an item, and stays out of both searches. With starts 10
    // and 118, from 120 finds item 1, and from 5 gives -1, raised to 0. An item that starts
    // exactly at to is left out.
    const auto last = m_starts.end() - 1;
    const int first = int(std::upper_bound(m_starts.begin(), last, from) - m_starts.begin()) - 1;
    const int end = int(std::lower_bound(m_starts.begin(), last, to) - m_starts.begin());
    return {std::max(0, first), end};
}

std::pair<qint64, qint64> QX_LazyRow::span(int index) const
{
    return {m_starts[size_t(index)], m_starts[size_t(index)] + m_widths[size_t(index)]};
}

void QX_LazyRow::place(int index, QWidget *item, qint64 offset)
{
    const int height = viewport()->height();
    // A widget without a usable size hint keeps its present height; either way it is cut to the
    // viewport and centred.
    const int hint = item->sizeHint().height() > 0 ? item->sizeHint().height() : item->height();
    const int h = std::min(height, hint);
    item->setGeometry(int(m_starts[size_t(index)] - offset), (height - h) / 2, m_widths[size_t(index)], h);
}

void QX_LazyRow::placeRest(qint64 offset)
{
    if (!m_trail)
        return;
    const QSize hint = m_trail->sizeHint();
    const qint64 x = extent() - hint.width() - offset;
    const int height = viewport()->height();
    const int h = std::min(height, hint.height());
    // A trail far outside the view is held just past its edge, so the 64-bit position fits an int.
    m_trail->setGeometry(int(std::clamp<qint64>(x, -hint.width() - 1, viewport()->width() + 1)), (height - h) / 2,
                         hint.width(), h);
}

// ---- a grid of cards -----------------------------------------------------------------------------------------------

QX_LazyGrid::QX_LazyGrid(QWidget *parent) : QX_LazyArea(Qt::Vertical, parent) {}

void QX_LazyGrid::setGeometryOfCards(QSize cardSize, int gap, QMargins margins)
{
    if (cardSize == m_cardSize && gap == m_gap && margins == m_margins)
        return;
    m_cardSize = cardSize;
    m_gap = gap;
    m_margins = margins;
    refresh();
}

void QX_LazyGrid::setItems(int count, Maker make, bool fromTop)
{
    setSource(count, std::move(make), fromTop);
}

void QX_LazyGrid::setHeldItems(const QList<QWidget *> &cards, bool fromTop)
{
    // These cards exist already and could not be made again, so all are held; otherwise scrolling
    // away would delete them.
    setSource(
        int(cards.size()), [cards](int index) { return cards.value(index); }, fromTop, true);
}

int QX_LazyGrid::cardWidth() const
{
    // Without a set width a card fills the space between the margins, which gives one column.
    return m_cardSize.width() > 0 ? m_cardSize.width()
                                  : std::max(1, viewport()->width() - m_margins.left() - m_margins.right());
}

int QX_LazyGrid::columns() const
{
    const int inner = viewport()->width() - m_margins.left() - m_margins.right();
    // The last column needs no gap after it, so one gap is added to the width: 500 inside, cards
    // of 150 and gap 10 give 510 / 160 = 3.
    return std::max(1, (inner + m_gap) / std::max(1, cardWidth() + m_gap));
}

qint64 QX_LazyGrid::extent() const
{
    // Rounds up to whole rows: 7 cards in 3 columns take (7 + 2) / 3 = 3.
    const qint64 rows = (count() + columns() - 1) / columns();
    return m_margins.top() + m_margins.bottom() + (rows > 0 ? rows * (m_cardSize.height() + m_gap) - m_gap : 0);
}

std::pair<int, int> QX_LazyGrid::indexesWithin(qint64 from, qint64 to) const
{
    // At least 1, so that cards without a height yet do not divide by zero.
    const qint64 pitch = std::max(1, m_cardSize.height() + m_gap);
    const qint64 firstRow = std::max<qint64>(0, (from - m_margins.top()) / pitch);
    const qint64 lastRow = std::max<qint64>(0, (to - m_margins.top()) / pitch);
    const qint64 cols = columns();
    // Whole rows are returned: with pitch 110, no top margin and 3 columns, 250 to 450 covers rows
    // 2 to 4, indexes 6 up to 15, cut to the count.
    return {int(std::min<qint64>(count(), firstRow * cols)), int(std::min<qint64>(count(), (lastRow + 1) * cols))};
}

std::pair<qint64, qint64> QX_LazyGrid::span(int index) const
{
    const qint64 top = m_margins.top() + qint64(index / columns()) * (m_cardSize.height() + m_gap);
    return {top, top + m_cardSize.height()};
}

void QX_LazyGrid::place(int index, QWidget *item, qint64 offset)
{
    // Index 7 in 3 columns lands in column 1; span() puts it in row 2.
    const int column = index % columns();
    item->setGeometry(m_margins.left() + column * (cardWidth() + m_gap), int(span(index).first - offset), cardWidth(),
                      m_cardSize.height());
}
