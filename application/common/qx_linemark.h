#pragma once
// LineWithMarker: one segment of a vertical timeline, 10 px wide: a 2-px grey line through the horizontal centre
// (the full height, or from the middle down) with an optional marker at the centre.
#include <QWidget>

class QPainter;

enum class MarkerShape { none, circle, triangle };
enum class LinePosition { full, bottomHalf };

class LineWithMarkerPainter
{
public:
    LineWithMarkerPainter(MarkerShape shape, LinePosition position) : shape(shape), position(position) {}
    void paint(QPainter *painter, const QSizeF &size) const;
    MarkerShape shape;
    LinePosition position;
};

class LineWithMarker : public QWidget
{
    Q_OBJECT
public:
    LineWithMarker(MarkerShape shape, LinePosition position, QWidget *parent = nullptr);
    MarkerShape shape;
    LinePosition position;
    QSize sizeHint() const override { return QSize(10, 40); }

protected:
    void paintEvent(QPaintEvent *event) override;
};
