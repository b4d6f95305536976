// The row stack of the chat lists.
#include "common/qx_row_stack.h"

#include <QChildEvent>
#include <QCoreApplication>
#include <QEvent>

QX_RowStack::QX_RowStack(QWidget *parent) : QWidget(parent)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    followHost();
}

QX_RowStack::~QX_RowStack()
{
    if (m_host)
        m_host->removeEventFilter(this);
    // the rows go with the stack as its children; none is to be measured any more
    for (const Slot &slot : m_rows)
        slot.widget->removeEventFilter(this);
    m_rows.clear();
}

void QX_RowStack::setSpacing(int spacing)
{
    if (spacing == m_spacing)
        return;
    m_spacing = spacing;
    markDirty(0);
    relayout();
}

QWidget *QX_RowStack::rowAt(int index) const
{
    return index >= 0 && index < count() ? m_rows[size_t(index)].widget : nullptr;
}

int QX_RowStack::indexOf(const QWidget *row) const
{
    // from the end: the rows that change are mostly the newest ones
    for (int i = count() - 1; i >= 0; --i)
        if (m_rows[size_t(i)].widget == row)
            return i;
    return -1;
}

void QX_RowStack::adopt(QWidget *row)
{
    const bool hidden = row->isHidden() && row->testAttribute(Qt::WA_WState_ExplicitShowHide);
    row->setParent(this);
    row->installEventFilter(this);
    if (!hidden)
        row->show();
}

void QX_RowStack::release(QWidget *row)
{
    row->removeEventFilter(this);
}

void QX_RowStack::insertRow(int index, QWidget *row)
{
    if (!row || indexOf(row) >= 0)
        return;
    index = qBound(0, index, count());
    // in the list before it becomes a child: its arrival is not taken for a stranger's
    m_rows.insert(m_rows.begin() + index, Slot{row});
    adopt(row);
    markDirty(index);
    relayout();
}

void QX_RowStack::replaceRow(int index, QWidget *row)
{
    if (index < 0 || index >= count()) {
        insertRow(index, row);
        return;
    }
    if (!row || indexOf(row) >= 0)
        return;
    QWidget *old = std::exchange(m_rows[size_t(index)], Slot{row}).widget;
    // the old row goes first: what it hands on when it ends (a kept player) is there for the new one to take
    release(old);
    delete old;
    adopt(row);
    markDirty(index);
    relayout();
}

void QX_RowStack::removeRow(int index)
{
    if (index < 0 || index >= count())
        return;
    QWidget *old = m_rows[size_t(index)].widget;
    m_rows.erase(m_rows.begin() + index);
    release(old);
    delete old;
    markDirty(index);
    relayout();
}

void QX_RowStack::clear()
{
    for (const Slot &slot : std::exchange(m_rows, {})) {
        release(slot.widget);
        delete slot.widget;
    }
    markDirty(0);
    relayout();
}

void QX_RowStack::markDirty(int index)
{
    if (index < count())
        m_rows[size_t(qMax(0, index))].dirty = true;
    m_firstDirty = m_firstDirty < 0 ? index : qMin(m_firstDirty, index);
}

int QX_RowStack::measure(QWidget *row, int width) const
{
    ++m_measures;
    int h = row->hasHeightForWidth() ? row->heightForWidth(width) : -1;
    if (h < 0)
        h = row->sizeHint().height();
    return qBound(row->minimumHeight(), h, row->maximumHeight());
}

void QX_RowStack::relayout()
{
    m_scheduled = false;
    const int w = width();
    if (w != m_width) {
        // a new width: every row is measured again
        m_width = w;
        for (Slot &slot : m_rows)
            slot.dirty = true;
        m_firstDirty = 0;
    }
    if (m_firstDirty < 0)
        return;
    const int first = qBound(0, m_firstDirty, count());
    m_firstDirty = -1;
    // the rows above the first changed one keep their places: start below the last of them that is shown
    int y = 0;
    for (int i = first - 1; i >= 0; --i) {
        const Slot &above = m_rows[size_t(i)];
        if (!above.widget->isHidden()) {
            y = above.widget->geometry().bottom() + 1 + m_spacing;
            break;
        }
    }
    for (int i = first; i < count(); ++i) {
        Slot &slot = m_rows[size_t(i)];
        if (slot.widget->isHidden())
            continue; // takes no room
        if (slot.dirty) {
            slot.height = measure(slot.widget, w);
            slot.dirty = false;
        }
        const QRect place(0, y, w, slot.height);
        if (!slot.placed || slot.widget->geometry() != place) {
            slot.widget->setGeometry(place);
            slot.placed = true;
        }
        y += slot.height + m_spacing;
    }
    const int content = y > 0 ? y - m_spacing : 0;
    if (content != m_contentHeight) {
        m_contentHeight = content;
        if (!m_host)
            updateGeometry();
    }
    const int least = m_host ? m_host->height() : 0;
    const QSize wanted(w, qMax(content, least));
    if (m_host && size() != wanted)
        resize(wanted);
}

void QX_RowStack::schedule()
{
    if (m_scheduled)
        return;
    m_scheduled = true;
    QCoreApplication::postEvent(this, new QEvent(QEvent::LayoutRequest));
}

void QX_RowStack::followHost()
{
    QWidget *host = parentWidget();
    if (host == m_host)
        return;
    if (m_host)
        m_host->removeEventFilter(this);
    m_host = host;
    if (m_host) {
        m_host->installEventFilter(this);
        resize(m_host->width(), qMax(m_contentHeight, m_host->height()));
    }
}

int QX_RowStack::heightForWidth(int width) const
{
    if (width == m_width)
        return m_contentHeight; // rows still to be measured are at their last height until the next layout
    // another width: every row measured, nothing kept
    int y = 0;
    for (const Slot &slot : m_rows)
        if (!slot.widget->isHidden())
            y += measure(slot.widget, width) + m_spacing;
    return y > 0 ? y - m_spacing : 0;
}

QSize QX_RowStack::sizeHint() const
{
    const int w = width() > 0 ? width() : 400;
    return QSize(w, heightForWidth(w));
}

bool QX_RowStack::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::LayoutRequest:
        // a row's size changed (the row itself was marked) or a row came or went
        relayout();
        return true;
    case QEvent::Resize:
        if (width() != m_width)
            relayout();
        break;
    case QEvent::ParentChange:
        followHost();
        break;
    case QEvent::ChildRemoved: {
        // a row deleted by someone else leaves its place
        auto *child = static_cast<QChildEvent *>(event)->child();
        for (int i = count() - 1; i >= 0; --i)
            if (m_rows[size_t(i)].widget == child) {
                m_rows.erase(m_rows.begin() + i);
                markDirty(i);
                schedule();
                break;
            }
        break;
    }
    default:
        break;
    }
    return QWidget::event(event);
}

bool QX_RowStack::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_host) {
        if (event->type() == QEvent::Resize) {
            const QSize wanted(m_host->width(), qMax(m_contentHeight, m_host->height()));
            if (size() != wanted)
                resize(wanted); // a new width measures the rows again (see event)
        }
        return QWidget::eventFilter(watched, event);
    }
    switch (event->type()) {
    case QEvent::LayoutRequest:  // the row's layout is to be done again: its height may change
    case QEvent::ShowToParent:   // it takes room again
    case QEvent::HideToParent: { // it gives its room up
        const int index = indexOf(static_cast<QWidget *>(watched));
        if (index >= 0) {
            markDirty(index);
            schedule();
        }
        break;
    }
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}
