/*
 * Breaks a row of items into lines the way words wrap in a paragraph. One routine, place, does
 * both the measuring and the moving: heightForWidth runs it dry, setGeometry runs it again to
 * position the items, so both follow the same line breaks. The layout owns the items added to it
 * until takeAt hands them out.
 */
#include "common/qx_flow_layout.h"

#include <QWidget>

FlowLayout::FlowLayout(QWidget *parent, int spacing) : QLayout(parent), m_spacing(spacing) {}

FlowLayout::~FlowLayout()
{
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem *item)
{
    m_items << item;
}

int FlowLayout::count() const
{
    return int(m_items.size());
}

QLayoutItem *FlowLayout::itemAt(int index) const
{
    return m_items.value(index);
}

// Out of range gives nullptr, which is what ends the destructor's loop.
QLayoutItem *FlowLayout::takeAt(int index)
{
    return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
}

Qt::Orientations FlowLayout::expandingDirections() const
{
    return {};
}

bool FlowLayout::hasHeightForWidth() const
{
    return true;
}

int FlowLayout::heightForWidth(int width) const
{
    return place(QRect(0, 0, width, 0), false);
}

void FlowLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    place(rect, true);
}

QSize FlowLayout::sizeHint() const
{
    return minimumSize();
}

// The largest single item plus the margins, not a sum, since a narrow layout can give each item
// its own line.
QSize FlowLayout::minimumSize() const
{
    QSize size;
    for (QLayoutItem *item : m_items)
        size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

void FlowLayout::setLineAlignment(Qt::Alignment alignment)
{
    if (m_lineAlignment == alignment)
        return;
    m_lineAlignment = alignment;
    invalidate();
}

int FlowLayout::place(const QRect &rect, bool apply) const
{
    const QMargins m = contentsMargins();
    const QRect area = rect.adjusted(m.left(), m.top(), -m.right(), -m.bottom());
    int x = area.x(), y = area.y(), lineHeight = 0;
    QList<std::pair<QLayoutItem *, QRect>> line; // the line being filled, placed when it is full
    const auto placeLine = [&]() {
        // right-aligned: the line moves by what is left of it (the gap after its last item kept)
        const int shift = m_lineAlignment.testFlag(Qt::AlignRight) ? qMax(0, area.right() + 1 - x) : 0;
        if (apply)
            for (const auto &[item, at] : line)
                item->setGeometry(at.translated(shift, 0));
        line.clear();
    };
    for (QLayoutItem *item : m_items) {
        if (item->isEmpty())
            continue; // hidden widgets take no place
        QSize size = item->sizeHint();
        if (QWidget *w = item->widget(); w && w->hasHeightForWidth())
            // within the widget's own bounds: a card of fixed height keeps it whatever its text would take
            size.setHeight(qBound(w->minimumHeight(), w->heightForWidth(size.width()), w->maximumHeight()));
        // The first item of a line stays even when it is too wide, so no empty line comes before
        // it. right() is the last pixel inside, hence the + 1: in a width of 100 with spacing 10,
        // two items of 45 end at exactly 100 and share a line.
        if (x > area.x() && x + size.width() > area.right() + 1) {
            placeLine();
            x = area.x();
            y += lineHeight + m_spacing;
            lineHeight = 0;
        }
        line.append({item, QRect(QPoint(x, y), size)});
        x += size.width() + m_spacing;
        lineHeight = qMax(lineHeight, size.height());
    }
    // The loop places a line only when the next item overflows it, so the last one is still
    // pending.
    placeLine();
    // y already includes rect.y() and the top margin; only the bottom margin is missing.
    return y + lineHeight - rect.y() + m.bottom();
}
