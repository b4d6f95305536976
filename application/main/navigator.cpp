/*
 * Pages sit both in the stacked widget and, in opening order, in m_pages, which decides what shows
 * after a close. Closing emits popped, which resumes the waiting push() calls; the one whose page
 * closed returns the result.
 */
#include "main/navigator.h"

#include <QCoroSignal>

namespace {
QPointer<Navigator> g_navigator;
}

Navigator *navigatorKey()
{
    return g_navigator;
}

Navigator::Navigator(QWidget *root, QWidget *parent) : QStackedWidget(parent)
{
    addWidget(root);
    m_pages << root;
    g_navigator = this;
}

Navigator::~Navigator() = default;

Navigator *Navigator::of(const QWidget *context)
{
    for (const QWidget *w = context; w; w = w->parentWidget()) {
        if (auto *nav = qobject_cast<Navigator *>(const_cast<QWidget *>(w)))
            return nav;
    }
    return g_navigator;
}

QCoro::Task<QVariant> Navigator::push(QWidget *page)
{
    QPointer<Navigator> self(this);
    QPointer<QWidget> pagePtr(page);
    addWidget(page);
    m_pages << page;
    setCurrentWidget(page);
    page->setFocus();
    for (;;) {
        // A close wakes other waiting calls too: with A and B open, closing B completes B's push
        // while A's loops and waits again.
        const auto [closed, result] = co_await qCoro(this, &Navigator::popped);
        if (!self)
            co_return QVariant();
        if (closed == page || !pagePtr)
            co_return result;
    }
}

void Navigator::pushDetached(QWidget *page)
{
    push(page);
}

void Navigator::pop(QVariant result, QWidget *page)
{
    // Pages deleted elsewhere leave null entries, which would distort the size check below.
    m_pages.removeAll(QPointer<QWidget>());
    if (!page)
        page = currentWidget();
    if (!page || m_pages.size() <= 1 || page == m_pages.first())
        return;
    m_pages.removeAll(page);
    removeWidget(page);
    if (!m_pages.isEmpty() && m_pages.last())
        setCurrentWidget(m_pages.last());
    page->hide();
    // Deletion is deferred, so the page is still alive when popped goes out.
    page->deleteLater();
    emit popped(page, result);
}

void Navigator::popUntilRoot()
{
    m_pages.removeAll(QPointer<QWidget>());
    while (m_pages.size() > 1)
        pop({}, m_pages.last());
}
