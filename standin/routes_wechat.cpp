// WeChat's side of the QR sign-in, as the desktop pane sees it, plus the service's "/getstate":
//   GET /getstate                  -> {"code":0,"state":"<one-time state>"}
//   GET /connect/qrconnect         -> an HTML page whose first img carries "/connect/qrcode/<uuid>"
//   GET /connect/qrcode/<uuid>     -> the QR picture (BMP)
//   GET /connect/l/qrconnect       -> long-poll: "window.wx_errcode=<status>;window.wx_code='<code>';"
//   GET /get_page_code             -> the redirect target (a small page; the desktop pane never follows it)
//
// Scripting, through state["wechat"]:
//   "script": [step, ...]  the long polls are answered in this order; a step is a status text ("404") or an object
//                          {"status":"405","code":"...","delayMs":N,"raw":"<whole reply>"}; a 405 without a code
//                          gets a fresh one (kept in "codes")
//   "holdMs":  how long a poll with an empty script is held before it is answered with 408 (default 25000)
//   "autoConfirmMs": when > 0, a scan is reported half that time after the QR page was fetched and confirmed (405)
//                    that time after it (the demo's --auto-confirm-scan)
//   "noImage": the QR page carries no img element
// Recorded: "states" (issued sign-in states), "codes" (issued authorization codes), "pollTimes" (ms since the
// epoch of each long poll), "pageTimes" (of each QR page fetch).
#include "bitmap.h"
#include "standin.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QTimer>
#include <QUuid>

namespace {

Json &wechat(Standin &s)
{
    Json &w = s.state["wechat"];
    if (!w.is_object())
        w = Json::object();
    for (const char *list : {"script", "states", "codes", "pollTimes", "pageTimes"})
        if (!w.contains(list) || !w[list].is_array())
            w[list] = Json::array();
    return w;
}

qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

QString newId(int length)
{
    return QUuid::createUuid().toString(QUuid::Id128).left(length);
}

// A picture that looks like a QR code for `text`: the three finder squares and modules drawn from a hash of the
// text (the stand-in's code is never scanned).
QByteArray qrBitmap(const QByteArray &text)
{
    const int width = 29, quiet = 4, scale = 6;
    QByteArray bits;
    for (int round = 0; bits.size() * 8 < width * width; ++round)
        bits += QCryptographicHash::hash(text + QByteArray::number(round), QCryptographicHash::Sha256);
    auto finder = [](int x, int y) {
        const int d = qMax(qAbs(x - 3), qAbs(y - 3));
        return x < 7 && y < 7 ? (d != 2 && d != 4) : false;
    };
    auto dark = [&](int x, int y) {
        if (x < 8 && y < 8)
            return finder(x, y);
        if (x >= width - 8 && y < 8)
            return finder(x - (width - 7), y);
        if (x < 8 && y >= width - 8)
            return finder(x, y - (width - 7));
        const int i = y * width + x;
        return bool((bits.at(i / 8) >> (i % 8)) & 1);
    };
    const int side = (width + 2 * quiet) * scale;
    return grayBitmap(side, side, [&](int x, int y) -> quint8 {
        const int mx = x / scale - quiet, my = y / scale - quiet;
        return mx >= 0 && my >= 0 && mx < width && my < width && dark(mx, my) ? 0 : 0xff;
    });
}

void answerPoll(Standin &s, const Responder &r, const QString &status, QString code = {}, const QString &raw = {})
{
    if (!r->connected())
        return;
    QByteArray body;
    if (!raw.isEmpty()) {
        body = raw.toUtf8();
    } else {
        if (status == QLatin1String("405") && code.isEmpty()) {
            code = newId(16);
            wechat(s)["codes"].push_back(code.toStdString());
        }
        body = QStringLiteral("window.wx_errcode=%1;window.wx_code='%2';").arg(status, code).toUtf8();
    }
    r->send(200, "text/javascript", body);
}

void registerWeChatRoutes(Standin &s)
{
    s.route("GET", QStringLiteral("/getstate"), [&s](const HttpRequest &, Responder r) {
        const QString state = newId(20);
        wechat(s)["states"].push_back(state.toStdString());
        Json body = Json::object();
        body["state"] = state.toStdString();
        Standin::sendOk(r, body);
    });

    s.route("GET", QStringLiteral("/connect/qrconnect"), [&s](const HttpRequest &req, Responder r) {
        Json &w = wechat(s);
        w["pageTimes"].push_back(nowMs());
        const QString uuid = newId(16);
        const QString imgPath = QStringLiteral("/connect/qrcode/") + uuid;
        const QByteArray picture =
            qrBitmap(QStringLiteral("https://open.weixin.qq.com/connect/confirm?uuid=%1&state=%2")
                         .arg(uuid, req.param(QStringLiteral("state")))
                         .toUtf8());
        s.route("GET", imgPath, [picture](const HttpRequest &, Responder ir) { ir->send(200, "image/bmp", picture); });
        const bool noImage = w.value("noImage", false);
        QByteArray html = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>微信登录</title></head><body>"
                          "<div class=\"main impowerBox\"><div class=\"title\">微信登录</div>";
        if (!noImage)
            html += "<img class=\"qrcode lightBorder\" src=\"" + imgPath.toUtf8() + "\" />";
        html += "<div class=\"info\">请使用微信扫描二维码登录</div></div></body></html>";
        r->send(200, "text/html; charset=utf-8", html);
    });

    s.route("GET", QStringLiteral("/connect/l/qrconnect"), [&s](const HttpRequest &req, Responder r) {
        Json &w = wechat(s);
        w["pollTimes"].push_back(nowMs());
        Json &script = w["script"];
        if (!script.empty()) {
            const Json step = script.front();
            script.erase(script.begin());
            QString status, code, raw;
            int delay = 0;
            if (step.is_string()) {
                status = QString::fromStdString(step.get<std::string>());
            } else if (step.is_object()) {
                status = QString::fromStdString(step.value("status", std::string("408")));
                code = QString::fromStdString(step.value("code", std::string()));
                raw = QString::fromStdString(step.value("raw", std::string()));
                delay = step.value("delayMs", 0);
            }
            QTimer::singleShot(delay, &s, [&s, r, status, code, raw] { answerPoll(s, r, status, code, raw); });
            return;
        }
        const qint64 autoConfirm = w.value("autoConfirmMs", qint64(0));
        if (autoConfirm > 0 && !w["pageTimes"].empty()) {
            const qint64 fetched = w["pageTimes"].back().get<qint64>();
            const bool scanned = !req.hasParam(QStringLiteral("last"));
            const qint64 due = fetched + (scanned ? autoConfirm : autoConfirm / 2);
            const QString status = scanned ? QStringLiteral("405") : QStringLiteral("404");
            QTimer::singleShot(int(qMax<qint64>(0, due - nowMs())), &s, [&s, r, status] { answerPoll(s, r, status); });
            return;
        }
        const int hold = w.value("holdMs", 25000);
        QTimer::singleShot(hold, &s, [&s, r] { answerPoll(s, r, QStringLiteral("408")); });
    });

    s.route("GET", QStringLiteral("/get_page_code"), [](const HttpRequest &, Responder r) {
        r->send(200, "text/html; charset=utf-8",
                "<!DOCTYPE html><html><body><p>登录成功，请回到应用。</p></body></html>");
    });
}

} // namespace

STANDIN_ROUTES(registerWeChatRoutes);
