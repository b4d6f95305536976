#include "shell/navigator.h"

#include <QCoroSignal>
#include <memory>

namespace {
QPointer<Navigator> g_navigator;
}

Navigator *navigatorKey()
{
    return g_navigator;
}

void NavigatorRoute::finish(const QVariant &result)
{
    if (m_finished)
        return;
    m_finished = true;
    emit closed(result);
}

Navigator::Navigator(QWidget *root, QWidget *parent) : QStackedWidget(parent), m_root(root)
{
    addWidget(root);
    // a page stack inside a dialog (its root is marked "localNavigator") never becomes the process-wide one
    if (!root || !root->property("localNavigator").toBool())
        g_navigator = this;
}

Navigator::~Navigator()
{
    // pages still open close with the frame: their push() completes without a result
    const auto routes = m_routes;
    m_routes.clear();
    for (const auto &route : routes)
        if (route)
            route->finish(QVariant());
}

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
    // The notice lives in this coroutine's frame until the result has been taken: QCoro delivers a signal to its
    // waiter through the event queue, so the notice must outlive the emission.
    const auto route = std::make_unique<NavigatorRoute>(page);
    NavigatorRoute *waiter = route.get();
    m_routes << waiter;
    addWidget(page);
    setCurrentWidget(page);
    page->setFocus();
    // a page deleted by someone else leaves the stack without a result
    connect(page, &QObject::destroyed, waiter, [waiter]() { waiter->finish(QVariant()); });
    const QVariant result = co_await qCoro(waiter, &NavigatorRoute::closed);
    co_return result;
}

void Navigator::pushDetached(QWidget *page)
{
    push(page);
}

void Navigator::pop(QVariant result, QWidget *page)
{
    if (!page)
        page = currentWidget();
    if (!page || page == m_root)
        return;
    closeRoute(page, result);
}

void Navigator::dropClosedRoutes()
{
    m_routes.removeIf([](const QPointer<NavigatorRoute> &r) { return !r || !r->page(); });
}

void Navigator::closeRoute(QWidget *page, const QVariant &result)
{
    dropClosedRoutes();
    NavigatorRoute *route = nullptr;
    for (const auto &r : std::as_const(m_routes))
        if (r->page() == page)
            route = r;
    if (!route)
        return;
    m_routes.removeAll(route);
    removeWidget(page);
    if (QWidget *next = m_routes.isEmpty() ? m_root.data() : m_routes.last()->page())
        setCurrentWidget(next);
    page->hide();
    page->deleteLater();
    route->finish(result);
    emit popped(page, result);
}

void Navigator::popUntilRoot()
{
    dropClosedRoutes();
    while (!m_routes.isEmpty())
        closeRoute(m_routes.last()->page(), QVariant());
}
