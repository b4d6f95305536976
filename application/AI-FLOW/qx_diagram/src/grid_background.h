#pragma once
// The dotted grid behind the diagram. The dots of the visible area are painted once per change of the grid offset or
// zoom into a picture of the canvas's size; every other repaint (an element moving over the grid) only copies from
// that picture.
#include "grid_background_params.h"

#include <QPixmap>
#include <QPointF>
#include <QWidget>

class GridBackground : public QWidget
{
public:
    GridBackground(GridBackgroundParams &params, QWidget *parent = nullptr);

    // The first dot column and row: (offset modulo 5 squares) - 2 squares, per axis.
    static QPointF dotOrigin(QPointF offset, double scale, double squareSize = 20);
    // White, then square dots 2.1 pixels wide every square from dotOrigin() on.
    static void paintGrid(QPainter &painter, QSizeF size, QPointF offset, double scale, double squareSize = 20);

    // How often the dots were painted (not counting copies from the picture).
    int painterRuns() const { return m_painterRuns; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void paramsChanged();

    GridBackgroundParams &m_params;
    QPixmap m_picture;
    bool m_pictureValid = false;
    QPointF m_paintedOffset;
    double m_paintedScale;
    int m_painterRuns = 0;
    Subscription m_sub;
};
