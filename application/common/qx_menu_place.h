#pragma once
// Where a drop-down menu opens: at a point of its anchor, moved left (and above the anchor when it has no room
// below) as far as needed to lie inside the anchor's window. The platform keeps a menu on the screen only, and a
// window narrower than the screen (768 px) let a menu opened near its right edge hang past it.
#include <QPoint>
#include <QSize>

class QMenu;
class QWidget;

// The global top-left of a menu of the given size opened at `local` (anchor coordinates), kept inside the window.
QPoint menuPosInWindow(QSize menuSize, const QWidget *anchor, QPoint local);
// Opens the menu there.
void popupInWindow(QMenu *menu, const QWidget *anchor, QPoint local);
