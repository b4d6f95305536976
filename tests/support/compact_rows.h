#pragma once
// The compact lists of the client (flows, knowledge bases) as the JSON rows they stand for, for comparing.
#include "client/qx_api.h"

template <typename Row> Json recordsOf(const QList<Row> &rows)
{
    Json out = Json::array();
    for (const Row &row : rows)
        out.push_back(row.record());
    return out;
}
