#pragma once
// One box of the diagram. Geometry is in canvas coordinates at the current zoom.
#include "client/qx_json.h"
#include "connection_params.h"
#include "diagram_types.h"
#include "observable.h"

#include <QList>
#include <QPointF>
#include <QSizeF>
#include <QString>
#include <memory>
#include <optional>

// Optional constructor arguments of FlowElement with their defaults; use designated initializers.
struct FlowElementInit
{
    QPointF position{}; // the centre of the outer box
    Argb textColor = 0xFF000000;
    std::optional<QString> fontFamily{};
    double textSize = 24;
    bool textIsBold = false;
    double handlerSize = 15;
    Argb borderColor = 0xFF2196F3;
    double borderThickness = 1;
    double elevation = 4;
    QList<ConnectionParams> next{};
    QList<ConnectionParams> prev{};
};

class FlowElement : public Observable
{
public:
    // The element gets a new id; the given position is the centre of its outer box (size grown by handlerSize).
    FlowElement(Argb backgroundColor, Json data, QList<Handler> handlers, ElementKind kind, QSizeF size, QString text,
                const FlowElementInit &init = {});

    static std::shared_ptr<FlowElement> create(Argb backgroundColor, Json data, QList<Handler> handlers,
                                               ElementKind kind, QSizeF size, QString text,
                                               const FlowElementInit &init = {})
    {
        return std::make_shared<FlowElement>(backgroundColor, std::move(data), std::move(handlers), kind, size,
                                             std::move(text), init);
    }

    // The members a zoom changes come first, next to each other (a zoom of a large diagram waits on memory for
    // each element it changes).
    QPointF position;             // top-left corner of the outer box
    QSizeF size;                  // the content rectangle; zoom-scaled
    double textSize;              // zoom-scaled
    double handlerSize;           // zoom-scaled
    QList<ConnectionParams> next; // outgoing connections, drawn as arrows
    QString text;
    Argb textColor;
    std::optional<QString> fontFamily;
    bool textIsBold;
    QString id;
    ElementKind kind;
    QList<Handler> handlers;
    Argb backgroundColor;
    Argb borderColor;
    double borderThickness;
    double elevation;
    QList<ConnectionParams> prev; // incoming connections, mirrors of the sources' `next` entries
    Json data;                    // the designer's component data; stored and written, never interpreted here
    bool resizable = false;       // resize mode; not written to documents

    // The point of the content rectangle at an alignment: position + handlerSize/2 + size * (a + 1)/2 per axis.
    QPointF pointAt(Alignment alignment) const;

    // Rescales size, handlerSize, textSize and the lengths of the outgoing arrows; notifies the arrows and then
    // the element.
    void setScale(double oldScale, double newScale);
    void changePosition(QPointF newPosition);
    // Each side is kept at 40 or more.
    void changeSize(QSizeF newSize);
    void setBorderColor(Argb color);
    void setBorderThickness(double value);

    // "kind: ElementKind.rectangle  text: <text>"
    QString toString() const;

    // Same object or same id.
    bool operator==(const FlowElement &other) const { return this == &other || id == other.id; }

    // Document form (diagram_document.cpp). fromMap throws DocumentError; on success the element has the stored id
    // and position.
    Json toMap() const;
    QString toJson() const;
    static std::shared_ptr<FlowElement> fromMap(const Json &map);

    static constexpr double minimumSide = 40;
};

using ElementPtr = std::shared_ptr<FlowElement>;

size_t qHash(const FlowElement &element, size_t seed = 0);
