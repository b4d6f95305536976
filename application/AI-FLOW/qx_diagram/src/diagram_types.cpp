/*
 * Turns the diagram's enumerations into text and handle positions, and makes element ids, with no
 * state beyond constant tables.
 */
#include "diagram_types.h"

#include <QUuid>

QString toText(ElementKind kind)
{
    // Indexed by the enumeration's value, so the order must match its declaration: index 2 gives
    // "ElementKind.storage".
    static const char *const names[] = {"rectangle", "diamond", "storage", "oval", "parallelogram", "hexagon"};
    return QStringLiteral("ElementKind.") + QLatin1String(names[static_cast<int>(kind)]);
}

QString toText(Handler handler)
{
    static const char *const names[] = {"topCenter", "bottomCenter", "rightCenter", "leftCenter"};
    return QStringLiteral("Handler.") + QLatin1String(names[static_cast<int>(handler)]);
}

QString toText(ArrowStyle style)
{
    static const char *const names[] = {"curve", "segmented", "rectangular"};
    return QStringLiteral("ArrowStyle.") + QLatin1String(names[static_cast<int>(style)]);
}

Alignment handlerAlignment(Handler handler)
{
    switch (handler) {
    case Handler::topCenter:
        return {0, -1};
    case Handler::bottomCenter:
        return {0, 1};
    // The y of 0.75 lies 87.5% of the way down, (0.75 + 1) / 2; -0.55 lies 22.5% down.
    case Handler::rightCenter:
        return {1, 0.75};
    case Handler::leftCenter:
        return {-1, -0.55};
    }
    return {0, 0};
}

QString newElementId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}
