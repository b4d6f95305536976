#pragma once
// Views of the canvas that lie wholly outside it are hidden: on a large diagram most views are off the canvas, and
// every repaint and every move of a view walks the shown views of its layer (their stacking and their opaque areas),
// so the cost of a frame would grow with the diagram.
#include <QWidget>

// Shows `view` while its box overlaps its parent's area (the canvas or a layer of the canvas's size and place) and
// hides it while it lies wholly outside; `shown` false hides it in any case.
inline void showWithinParent(QWidget *view, bool shown = true)
{
    const QWidget *parent = view->parentWidget();
    const bool visible = shown && (!parent || view->geometry().intersects(parent->rect()));
    if (visible == view->isHidden())
        view->setVisible(visible);
}
