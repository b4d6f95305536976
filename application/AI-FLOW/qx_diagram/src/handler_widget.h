#pragma once
// The round handles of the diagram: a box with a fill, a border 2 pixels wide and a corner radius equal to its width
// (a square box is a circle), with an optional icon inside a margin of 4 pixels. The box may sit at a fractional
// position inside the widget, so that handles centre exactly on the points that arrows start and end at.
#include "diagram_types.h"

#include <QIcon>
#include <QRectF>
#include <QWidget>

// The blue of handle borders and of an output handle that a connection is being drawn from.
inline constexpr Argb handlerBlue = 0xFF2196F3;
inline constexpr Argb handlerWhite = 0xFFFFFFFF;

class HandlerWidget : public QWidget
{
public:
    HandlerWidget(double width, double height, Argb fill, Argb border, QIcon icon = {}, QWidget *parent = nullptr);

    // Places the box in parent coordinates (the widget covers it, rounded outwards).
    void placeBox(const QRectF &box);
    QRectF box() const { return m_box; } // in parent coordinates
    void setFill(Argb fill);
    Argb fill() const { return m_fill; }

    static void paintBox(QPainter &painter, const QRectF &box, Argb fill, Argb border, const QIcon &icon = {});

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QRectF m_box;
    Argb m_fill;
    Argb m_border;
    QIcon m_icon;
};
