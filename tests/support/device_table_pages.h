#pragma once
// The stand-in's device list as pages of the console's table (columns and a page loader), shared by the table's
// tests and the grid benchmark. Header only: the benchmark includes it without the test helpers.
#include "client/qx_api.h"

#include <QCoroTask>

inline Json deviceTableColumns()
{
    return Json::parse(R"([{"title": "设备号", "field": "devid", "width": 180},
                           {"title": "名称", "field": "devname"},
                           {"title": "类型", "field": "devtype", "width": 120},
                           {"title": "用户", "field": "user", "width": 140},
                           {"title": "状态", "field": "status", "width": 100},
                           {"title": "ICCID", "field": "iccid", "display": true},
                           {"title": "操作", "field": "operator"}])");
}

// One page of the device list as a TablePage (50 rows a page); "totalpage" 0 when the request fails.
inline QCoro::Task<Json> deviceTablePage(Tovik_API *api, qint64 page)
{
    const bool ok = co_await api->getdevicelist(QString(), page);
    Json out = Json::object();
    if (!ok) {
        out["totalpage"] = 0;
        co_return out;
    }
    Json rows = Json::array();
    // the service's device row: [device id, ICCID, device type, nickname, binding date, user]; a short row gives nulls
    for (const Json &d : api->deviceList) {
        auto at = [&d](size_t i) { return d.is_array() && i < d.size() ? d[i] : Json(); };
        rows.push_back(Json{{"devid", at(0)},
                            {"devname", at(3)},
                            {"devtype", at(2)},
                            {"user", at(5)},
                            {"status", at(4)},
                            {"iccid", at(1)},
                            {"operator", ""}});
    }
    out["totalpage"] = (api->deviceCount + 49) / 50;
    out["data"] = rows;
    out["total"] = api->deviceCount;
    co_return out;
}
