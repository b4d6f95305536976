#pragma once
// One end of a connection between two elements.
#include "arrow_params.h"

#include <QString>
#include <memory>

struct ConnectionParams
{
    // The element at the other end: the target in a `next` list, the source in a `prev` list.
    QString elementId;
    // Shared by the `next` entry and the `prev` entry of one connection made by Dashboard::addNextById.
    std::shared_ptr<ArrowParams> arrowParams = ArrowParams::create();
    // The other end's count of opposite entries when the connection was made; never renumbered.
    qint64 index = 0;
    // Bend points of a segmented arrow (the list object is shared with the views' PivotsNotifier).
    std::shared_ptr<PivotList> pivots = makePivotList();

    // Document form (diagram_document.cpp). fromMap throws DocumentError.
    Json toMap() const;
    QString toJson() const;
    static ConnectionParams fromMap(const Json &map);
};
