#pragma once
// One end of a connection between two elements.
#include "arrow_params.h"

#include <QString>
#include <memory>

// The two members a zoom reads of each entry come first, next to each other: the entries of an element's `next` list
// lie on as few cache lines as they can. Brace-initialise with designated initializers.
struct ConnectionParams
{
    // Shared by the `next` entry and the `prev` entry of one connection made by Dashboard::addNextById.
    std::shared_ptr<ArrowParams> arrowParams = ArrowParams::create();
    // Bend points of a segmented arrow (the list object is shared with the views' PivotsNotifier).
    std::shared_ptr<PivotList> pivots = makePivotList();
    // The element at the other end: the target in a `next` list, the source in a `prev` list.
    QString elementId;
    // The other end's count of opposite entries when the connection was made; never renumbered.
    qint64 index = 0;

    // Document form (diagram_document.cpp). fromMap throws DocumentError.
    Json toMap() const;
    QString toJson() const;
    static ConnectionParams fromMap(const Json &map);
};
