#pragma once
// Keeps in-window overlays above web pages. A web page draws in a native window of its own (qx_webbrowser.h), and
// the window system puts a native child window above every widget of the window that holds it: a drawer, an overlay
// dialog, a toast or a popup drawn over the page would lie under it, and taps on them would reach the page.
//
// So while anything of the page's window is stacked above a shown page and overlaps it, the page is covered: its
// native window is hidden and the control shows a still picture of the page's last frame in its place, beneath the
// overlays, which then draw (translucent scrims included) and take taps as anywhere else. When nothing covers the
// page any longer the live page comes back. "Stacked above" is Qt's own order: a visible widget that comes after the
// page, or after one of the page's ancestors, among the children of the same parent (raise() puts a widget last).
// Nothing may therefore lie over a web page for good: the page would stay a picture.
//
// An overlay that is a scrim with solid parts (the narrow layout's drawer: a scrim over the page and a panel along
// its edge) may let the page stay live beneath it: the page's window then leaves holes where the overlay is solid,
// so that the overlay shows there, and lays the overlay's scrim over the rest inside its own window; a press on that
// scrim goes to the overlay. Such an overlay says so with letPageShowThrough(). Anything else above the page, or a
// second overlay, still makes the page a picture.
//
// Pages register while they are shown; only then does the watch listen (an application event filter that looks at
// showing, hiding, moving, resizing and restacking of the widgets around the page). It has no timer: idle costs
// nothing.
#include <QColor>
#include <QPointer>
#include <QRegion>
#include <functional>

class QWidget;
class QX_Web;

// How overlays lie over a page.
struct WebCover
{
    bool whole = false;        // the page shows as a still picture
    QRegion solid;             // otherwise: where an overlay hides the live page (the page's coordinates)
    QColor scrim;              // laid over the rest of the live page, when valid
    QPointer<QWidget> overlay; // the overlay the scrim belongs to, which takes presses on it

    bool operator==(const WebCover &other) const
    {
        return whole == other.whole && solid == other.solid && scrim == other.scrim && overlay == other.overlay;
    }
};

namespace qx_web_cover {
// How the visible widgets of the page's window stacked above `page` lie over it.
WebCover coverOf(const QWidget *page);
// `overlay` dims what lies under it with `scrim` and hides it wholly only where `solid` says (the overlay's own
// coordinates, asked each time the overlay changes): a live page may show through the rest.
void letPageShowThrough(QWidget *overlay, const QColor &scrim, std::function<QRegion()> solid);
// The page is on screen and watched / no longer on screen (QX_Web's show and hide).
void watch(QX_Web *page);
void unwatch(QX_Web *page);
} // namespace qx_web_cover
