#pragma once
// Enumerations and small value types of the diagram model. Documents store enumerations by index and colours as
// unsigned 32-bit ARGB values.
#include <QPointF>
#include <QString>
#include <QtGlobal>

// A 32-bit ARGB colour (0xAARRGGBB), the form in which documents store colours.
using Argb = quint32;

// An alignment inside a box: each coordinate in -1 ... 1 (-1 left or top, 0 centre, 1 right or bottom).
using Alignment = QPointF;

enum class ElementKind { rectangle, diamond, storage, oval, parallelogram, hexagon };
enum class Handler { topCenter, bottomCenter, rightCenter, leftCenter };
enum class ArrowStyle { curve, segmented, rectangular };

// Number of values of each enumeration (the valid indexes are 0 ... count - 1).
inline constexpr int elementKindCount = 6;
inline constexpr int handlerCount = 4;
inline constexpr int arrowStyleCount = 3;

// Text forms (not named toString: QTest finds free toString overloads by argument lookup) such as
// "ElementKind.rectangle", "Handler.rightCenter", "ArrowStyle.curve".
QString toText(ElementKind kind);
QString toText(Handler handler);
QString toText(ArrowStyle style);

// The alignment at which a handle sits on its element's content rectangle.
Alignment handlerAlignment(Handler handler);

// A new random version-4 UUID in the 36-character form with hyphens.
QString newElementId();
