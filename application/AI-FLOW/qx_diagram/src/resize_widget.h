#pragma once
// The resize handle of an element in resize mode: a 30 x 30 round handle with a double-arrow icon. Every pointer
// move adds the movement to the size taken at the press and applies it (each side stays at 40 or more); the release
// leaves resize mode.
#include "handler_widget.h"

#include <QPointF>
#include <QSizeF>

class ElementWidget;

class ResizeWidget : public HandlerWidget
{
public:
    explicit ResizeWidget(ElementWidget *view);
    static constexpr double side = 30;
    // Places it at the bottom-right corner of the content box (view coordinates).
    void place(const QRectF &contentBox);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    ElementWidget *m_view;
    bool m_pressed = false;
    QSizeF m_startSize;
    QSizeF m_sizeAtPress; // the element's size when the handle was pressed
    QPointF m_lastGlobal;
};
