#pragma once
// Views of arrows on the canvas (their parent is the canvas or a view of its size and place). Each arrow is a widget of
// its own covering only the area its painting touches, so that redrawing one arrow repaints nothing but that area;
// arrows let the pointer through to the views below.
#include "arrow_painter.h"
#include "flow_element.h"

#include <QWidget>
#include <memory>
#include <optional>

class ArrowLayer : public QWidget
{
public:
    // The painter last shown, if any.
    const std::optional<ArrowPainter> &painter() const { return m_painter; }
    // How often the arrow was painted (tests check what a change repaints).
    int paintCount() const { return m_paintCount; }

protected:
    explicit ArrowLayer(QWidget *canvas);
    // Shows the arrow (nothing with an empty painter) and repaints the area it covers.
    void showArrow(std::optional<ArrowPainter> painter);
    void paintEvent(QPaintEvent *event) override;

private:
    std::optional<ArrowPainter> m_painter;
    int m_paintCount = 0;
};

// One connection: an arrow from the source element's point at the start alignment to the target element's point at
// the end alignment, through the bend points. Follows both elements and the bend points while it is shown.
class DrawArrow : public ArrowLayer
{
public:
    DrawArrow(QWidget *canvas, ElementPtr source, ElementPtr target, std::shared_ptr<ArrowParams> params,
              std::shared_ptr<PivotList> pivots);

    const ElementPtr &source() const { return m_source; }
    const ElementPtr &target() const { return m_target; }
    const std::shared_ptr<ArrowParams> &params() const { return m_params; }
    const PivotList &pivots() const { return m_pivots.pivots(); }
    // Recomputes the end points from the elements and repaints.
    void redraw();

private:
    ElementPtr m_source;
    ElementPtr m_target;
    std::shared_ptr<ArrowParams> m_params;
    PivotsNotifier m_pivots;
    Subscription m_sourceSub;
    Subscription m_targetSub;
    Subscription m_pivotsSub;
};

// The arrow being dragged out of an output handle (DrawingArrow::instance()); shows nothing while it is reset.
class DrawingArrowWidget : public ArrowLayer
{
public:
    explicit DrawingArrowWidget(QWidget *canvas);
    void redraw();

private:
    Subscription m_sub;
};
