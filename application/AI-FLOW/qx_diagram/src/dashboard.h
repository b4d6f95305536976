#pragma once
// The diagram: its elements in drawing order, the zoom, and where the canvas that shows it lies in the window.
#include "diagram_document.h"
#include "diagram_types.h"
#include "flow_element.h"
#include "grid_background_params.h"
#include "observable.h"

#include <QList>
#include <QPointF>
#include <QSizeF>
#include <optional>

class Dashboard : public Observable
{
public:
    Dashboard() = default;

    QList<ElementPtr> elements; // drawing order; the first element anchors recenter()
    QPointF dashboardPosition;  // canvas top-left corner in window coordinates (written by the canvas)
    QSizeF dashboardSize;       // canvas size (written by the canvas)
    ArrowStyle arrowStyle = ArrowStyle::curve;
    QPointF handlerFeedbackOffset;             // added to the free end of the arrow being drawn
    GridBackgroundParams gridBackgroundParams; // its scale is the current zoom factor
    double minimumZoomFactor = 0.25;

    double zoomFactor() const { return gridBackgroundParams.scale; }

    // Gives an element without id a new one, scales it from zoom 1 to the current zoom, appends it; notifies.
    void addElement(const ElementPtr &element);
    // Removes every element with the element's id and every connection naming it; notifies. True when an element
    // was removed.
    bool removeElement(const FlowElement &element);
    // Removes the element's outgoing connections and their mirrors in the targets' `prev` lists; notifies. An
    // entry whose target is not in the diagram is dropped without touching anything else.
    void removeElementConnections(FlowElement &element);
    // Connects source -> the element with targetId. The parameters are scaled from zoom 1 to the current zoom.
    void addNextById(FlowElement &source, const QString &targetId, const std::shared_ptr<ArrowParams> &arrowParams);
    qsizetype findElementIndexById(const QString &id) const;
    ElementPtr findElementById(const QString &id) const;
    void setElementResizable(FlowElement &element, bool flag);
    // Zooms to factor about the focal point (default: the canvas centre). A factor below minimumZoomFactor or equal
    // to the current zoom changes nothing.
    void setZoomFactor(double factor, std::optional<QPointF> focalPoint = std::nullopt);
    // Moves the first element's top-left corner to the canvas centre (all others follow); the grid offset moves by
    // half the canvas size.
    void recenter();
    // Moves every element, every bend point of the outgoing connections and the grid by delta. Elements are not
    // notified one by one and the dashboard is not notified: the canvas redraws after a pan.
    void panBy(QPointF delta);

    // Document (diagram_document.cpp).
    Json toMap() const;
    QString toJson() const;
    // The stored form: two-blank indent, no line break at the end.
    QString prettyJson() const;
    // Appends the document's elements (sizes scaled to the current zoom, positions as stored). A document that
    // cannot be read adds nothing.
    DocumentResult loadDashboardFromString(const QString &text);
    // Replaces the elements by those of the file and recentres. The file holds zoom-1 lengths: they, and the
    // distances between the elements, are scaled to the current zoom, so that a save or export (written at zoom 1)
    // holds the file's numbers again. A missing file or one that cannot be read leaves the diagram as it was.
    DocumentResult loadDashboard(const QString &path);
    // Writes prettyJson() as UTF-8 through a temporary file that replaces the target only when complete.
    DocumentResult saveDashboard(const QString &path) const;

private:
    QPointF canvasCentre() const;
    // Moves every element and bend point from zoom `from` to zoom `to` about the focal point and scales the
    // elements' lengths alike; neither the grid nor the listeners of the dashboard are touched.
    void scaleElements(double from, double to, QPointF focal);
};
