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
// Pages register while they are shown; only then does the watch listen (an application event filter that looks at
// showing, hiding, moving, resizing and restacking of the widgets around the page). It has no timer: idle costs
// nothing.
class QWidget;
class QX_Web;

namespace qx_web_cover {
// Whether a visible widget of the page's window is stacked above `page` and overlaps it.
bool coveredByOverlay(const QWidget *page);
// The page is on screen and watched / no longer on screen (QX_Web's show and hide).
void watch(QX_Web *page);
void unwatch(QX_Web *page);
} // namespace qx_web_cover
