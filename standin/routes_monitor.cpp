// The outside monitoring web page that the workspace's statistics pane shows ("/bigdata-v2/#/monitor"): a small,
// self-contained page with a few figures, so the pane shows a page of its own origin when the app is pointed here.
#include "standin.h"

namespace {

const char *const kMonitorPage = R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>monitor</title>
<style>
body { margin: 0; background: #0b1526; color: #d8e6ff; font-family: sans-serif; }
h1 { font-size: 22px; margin: 16px 24px; }
.grid { display: flex; flex-wrap: wrap; gap: 16px; margin: 0 24px; }
.box { background: #14233d; border: 1px solid #24406b; border-radius: 8px; padding: 16px; width: 220px; }
.num { font-size: 32px; color: #5cc8ff; }
</style></head>
<body><h1>AI Flow 监控大屏</h1>
<div class="grid">
<div class="box"><div>今日调用</div><div class="num">12,480</div></div>
<div class="box"><div>在线设备</div><div class="num">316</div></div>
<div class="box"><div>知识库</div><div class="num">42</div></div>
<div class="box"><div>平均响应</div><div class="num">820 ms</div></div>
</div></body></html>
)";

void registerMonitorRoutes(Standin &s)
{
    s.route("GET", QStringLiteral("/bigdata-v2/"), [](const HttpRequest &, Responder r) {
        r->send(200, "text/html; charset=utf-8", QByteArray(kMonitorPage));
    });
}

} // namespace

STANDIN_ROUTES(registerMonitorRoutes);
