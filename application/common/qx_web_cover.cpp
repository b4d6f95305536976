#include "common/qx_web_cover.h"

#include "common/qx_webbrowser.h"

#include <QApplication>
#include <QEvent>
#include <QHash>
#include <QList>
#include <QPointer>

namespace {
// The widget's box in its window's coordinates.
QRect boxInWindow(const QWidget *widget, const QWidget *window)
{
    return QRect(widget->mapTo(window, QPoint(0, 0)), widget->size());
}

// What an overlay that lets a page show through lays over it.
struct SeeThrough
{
    QColor scrim;
    std::function<QRegion()> solid;
};

QHash<const QWidget *, SeeThrough> &seeThroughOverlays()
{
    static QHash<const QWidget *, SeeThrough> overlays;
    return overlays;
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
                page->setCover(page->isVisible() ? qx_web_cover::coverOf(page) : WebCover());
    }

    QList<QPointer<QX_Web>> m_pages;
    bool m_listening = false;
    bool m_pending = false;
};
} // namespace

WebCover qx_web_cover::coverOf(const QWidget *page)
{
    WebCover cover;
    if (!page || !page->isVisible())
        return cover;
    const QWidget *window = page->window();
    const QRect area = boxInWindow(page, window);
    if (area.isEmpty())
        return cover;
    for (const QWidget *line = page; line && line != window; line = line->parentWidget()) {
        const QWidget *parent = line->parentWidget();
        if (!parent)
            break;
        const QObjectList &siblings = parent->children();
        // the children after this one are stacked above it
        for (qsizetype i = siblings.indexOf(const_cast<QWidget *>(line)) + 1; i > 0 && i < siblings.size(); ++i) {
            auto *above = qobject_cast<QWidget *>(siblings.at(i));
            if (!above || above->isWindow() || !above->isVisible())
                continue;
            const QRect box = boxInWindow(above, window);
            if (!box.intersects(area))
                continue;
            const auto seeThrough = seeThroughOverlays().constFind(above);
            if (seeThrough == seeThroughOverlays().cend() || cover.overlay) {
                cover = WebCover();
                cover.whole = true;
                return cover;
            }
            cover.overlay = above;
            cover.scrim = seeThrough->scrim;
            const QRegion solid = seeThrough->solid ? seeThrough->solid() : QRegion(above->rect());
            cover.solid =
                solid.translated(box.topLeft() - area.topLeft()).intersected(QRect(QPoint(0, 0), area.size()));
        }
    }
    // an overlay solid over the whole page leaves nothing of it to show
    if (cover.overlay && (QRegion(QRect(QPoint(0, 0), area.size())) - cover.solid).isEmpty()) {
        cover = WebCover();
        cover.whole = true;
    }
    return cover;
}

void qx_web_cover::letPageShowThrough(QWidget *overlay, const QColor &scrim, std::function<QRegion()> solid)
{
    if (!overlay)
        return;
    seeThroughOverlays().insert(overlay, SeeThrough{scrim, std::move(solid)});
    QObject::connect(overlay, &QObject::destroyed, [overlay]() { seeThroughOverlays().remove(overlay); });
}

void qx_web_cover::watch(QX_Web *page)
{
    WebCoverWatch::instance().add(page);
}

void qx_web_cover::unwatch(QX_Web *page)
{
    WebCoverWatch::instance().remove(page);
}
