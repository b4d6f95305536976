#include "common/qx_web_cover.h"

#include "common/qx_webbrowser.h"

#include <QApplication>
#include <QEvent>
#include <QList>
#include <QPointer>

namespace {
// The widget's box in its window's coordinates.
QRect boxInWindow(const QWidget *widget, const QWidget *window)
{
    return QRect(widget->mapTo(window, QPoint(0, 0)), widget->size());
}

// Listens while a page is on screen and tells each page, once per turn of the event loop, whether it is covered.
class WebCoverWatch : public QObject
{
public:
    static WebCoverWatch &instance()
    {
        static auto *watch = new WebCoverWatch(QCoreApplication::instance());
        return *watch;
    }

    void add(QX_Web *page)
    {
        m_pages.removeAll(QPointer<QX_Web>());
        if (!m_pages.contains(page))
            m_pages << page;
        if (!m_listening) {
            qApp->installEventFilter(this);
            m_listening = true;
        }
        schedule();
    }

    void remove(QX_Web *page)
    {
        m_pages.removeAll(page);
        m_pages.removeAll(QPointer<QX_Web>());
        if (m_pages.isEmpty() && m_listening) {
            qApp->removeEventFilter(this);
            m_listening = false;
        }
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::ZOrderChange:
        case QEvent::ParentChange:
        case QEvent::ChildAdded:
        case QEvent::ChildRemoved:
            if (!m_pending && watched->isWidgetType() && aroundAPage(static_cast<QWidget *>(watched)))
                schedule();
            break;
        default:
            break;
        }
        return false;
    }

private:
    explicit WebCoverWatch(QObject *parent) : QObject(parent) {}

    // A change of this widget may change what lies above a page: it is the page, one of its ancestors, or a child
    // of one (a sibling of the page's line). The page's own inside (the view's place) is not.
    bool aroundAPage(const QWidget *widget) const
    {
        const QWidget *parent = widget->parentWidget();
        for (const QPointer<QX_Web> &page : m_pages) {
            if (!page)
                continue;
            if (widget == page || widget->isAncestorOf(page) || (parent && parent->isAncestorOf(page)))
                return true;
        }
        return false;
    }

    void schedule()
    {
        if (m_pending)
            return;
        m_pending = true;
        // once the widgets shown or moved in this turn have their places
        QMetaObject::invokeMethod(
            this, [this]() { recheck(); }, Qt::QueuedConnection);
    }

    void recheck()
    {
        m_pending = false;
        const QList<QPointer<QX_Web>> pages = m_pages;
        for (const QPointer<QX_Web> &page : pages)
            if (page)
                page->setCovered(page->isVisible() && qx_web_cover::coveredByOverlay(page));
    }

    QList<QPointer<QX_Web>> m_pages;
    bool m_listening = false;
    bool m_pending = false;
};
} // namespace

bool qx_web_cover::coveredByOverlay(const QWidget *page)
{
    if (!page || !page->isVisible())
        return false;
    const QWidget *window = page->window();
    const QRect area = boxInWindow(page, window);
    if (area.isEmpty())
        return false;
    for (const QWidget *line = page; line && line != window; line = line->parentWidget()) {
        const QWidget *parent = line->parentWidget();
        if (!parent)
            break;
        const QObjectList &siblings = parent->children();
        // the children after this one are stacked above it
        for (qsizetype i = siblings.indexOf(const_cast<QWidget *>(line)) + 1; i > 0 && i < siblings.size(); ++i) {
            const auto *above = qobject_cast<const QWidget *>(siblings.at(i));
            if (!above || above->isWindow() || !above->isVisible())
                continue;
            if (boxInWindow(above, window).intersects(area))
                return true;
        }
    }
    return false;
}

void qx_web_cover::watch(QX_Web *page)
{
    WebCoverWatch::instance().add(page);
}

void qx_web_cover::unwatch(QX_Web *page)
{
    WebCoverWatch::instance().remove(page);
}
