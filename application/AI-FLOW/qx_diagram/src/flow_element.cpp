/*
 * Computes an element's geometry and applies changes to it. Its mutators write the fields first
 * and notify listeners last, so a listener reads finished values; assigning a public field
 * directly notifies nobody.
 */
#include "flow_element.h"

#include <QHashFunctions>
#include <algorithm>

// Turns the given centre into the outer box's top-left: centre (100, 100), size 80 x 40 and
// handlerSize 10 give (55, 75). `size` here is the parameter, since position is initialised before
// the member.
FlowElement::FlowElement(Argb backgroundColor, Json data, QList<Handler> handlers, ElementKind kind, QSizeF size,
                         QString text, const FlowElementInit &init)
    : position(init.position -
               QPointF(size.width() / 2 + init.handlerSize / 2, size.height() / 2 + init.handlerSize / 2)),
      size(size), textSize(init.textSize), handlerSize(init.handlerSize), next(init.next), text(std::move(text)),
      textColor(init.textColor), fontFamily(init.fontFamily), textIsBold(init.textIsBold), id(newElementId()),
      kind(kind), handlers(std::move(handlers)), backgroundColor(backgroundColor), borderColor(init.borderColor),
      borderThickness(init.borderThickness), elevation(init.elevation), prev(init.prev), data(std::move(data))
{
}

QPointF FlowElement::pointAt(Alignment alignment) const
{
    // With position.x 55, handlerSize 10 and width 80, alignment x of -1, 0 and 1 gives 60, 100
    // and 140.
    return {position.x() + handlerSize / 2 + size.width() * (alignment.x() + 1) / 2,
            position.y() + handlerSize / 2 + size.height() * (alignment.y() + 1) / 2};
}

// Leaves position unchanged, so the caller has to move the element; oldScale must not be zero.
void FlowElement::setScale(double oldScale, double newScale)
{
    size = QSizeF(size.width() / oldScale * newScale, size.height() / oldScale * newScale);
    handlerSize = handlerSize / oldScale * newScale;
    textSize = textSize / oldScale * newScale;
    // by index, the length checked at each step: stays valid if a listener touches the list
    for (qsizetype i = 0; i < next.size(); ++i)
        next.at(i).arrowParams->setScale(oldScale, newScale);
    notifyListeners();
}

void FlowElement::changePosition(QPointF newPosition)
{
    position = newPosition;
    notifyListeners();
}

void FlowElement::changeSize(QSizeF newSize)
{
    // A request for 30 x 100 becomes 40 x 100; setScale does not apply this floor.
    size = QSizeF(std::max(newSize.width(), minimumSide), std::max(newSize.height(), minimumSide));
    notifyListeners();
}

void FlowElement::setBorderColor(Argb color)
{
    borderColor = color;
    notifyListeners();
}

void FlowElement::setBorderThickness(double value)
{
    borderThickness = value;
    notifyListeners();
}

QString FlowElement::toString() const
{
    return QStringLiteral("kind: ") + toText(kind) + QStringLiteral("  text: ") + text;
}

size_t qHash(const FlowElement &element, size_t seed)
{
    // Hashes the id alone, to agree with operator==.
    return qHash(element.id, seed);
}
