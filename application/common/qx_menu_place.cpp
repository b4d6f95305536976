/*
 * Works out a menu's global position from the rectangle of its anchor's window, then pops it up
 * there.
 */
#include "common/qx_menu_place.h"

#include <QMenu>
#include <QRect>
#include <QWidget>

QPoint menuPosInWindow(QSize menuSize, const QWidget *anchor, QPoint local)
{
    const QPoint wanted = anchor->mapToGlobal(local);
    const QWidget *window = anchor->window();
    const QRect area(window->mapToGlobal(QPoint(0, 0)), window->size());
    // QRect::right() is left + width - 1, hence the + 1: in a window spanning 0 to 399, a menu 150
    // wide starts at 250 at most.
    int x = qMin(wanted.x(), area.right() + 1 - menuSize.width());
    int y = wanted.y();
    if (y + menuSize.height() > area.bottom() + 1)
        y = anchor->mapToGlobal(QPoint(0, 0)).y() - menuSize.height(); // above the anchor
    // The left and top limits come last, so a menu larger than the window overhangs at the right
    // or bottom.
    x = qMax(x, area.left());
    y = qMax(y, area.top());
    return {x, y};
}

void popupInWindow(QMenu *menu, const QWidget *anchor, QPoint local)
{
    // Polishing applies the style first, so that sizeHint() measures the menu as it will be drawn.
    menu->ensurePolished();
    menu->popup(menuPosInWindow(menu->sizeHint(), anchor, local));
}
