// Account and session routes of the stand-in.
#include "standin.h"

namespace {

Json defaultUser()
{
    Json u = Json::object();
    u["username"] = "演示用户";
    u["userimg"] = "/img/user.png";
    u["last_chatid"] = -1;
    u["appid"] = "app-demo-0001";
    u["appsecretkey"] = "demo-secret-key";
    u["all_charge_token"] = 100000;
    u["all_free_token"] = 20000;
    u["charge_token_usage"] = 1234;
    u["free_token_usage"] = 567;
    return u;
}

Json &user(Standin &s)
{
    if (!s.state.contains("user"))
        s.state["user"] = defaultUser();
    return s.state["user"];
}

Json &userOptions(Standin &s)
{
    if (!s.state.contains("userOptions")) {
        Json o = Json::object();
        o["realtimeregnition"] = false;
        o["realtimetranslate"] = false;
        o["cloudregnition"] = true;
        o["recognitionwithspeaker"] = false;
        s.state["userOptions"] = o;
    }
    return s.state["userOptions"];
}

void registerAccountRoutes(Standin &s)
{
    s.route("GET", QStringLiteral("/user"), [&s](const HttpRequest &req, Responder r) {
        if (!s.requireToken(req, r))
            return;
        Json body = user(s);
        body["access_token"] = req.param(QStringLiteral("access_token")).toStdString();
        Standin::sendOk(r, body);
    });
    s.route("GET", QStringLiteral("/getuseroption"), [&s](const HttpRequest &req, Responder r) {
        if (!s.requireToken(req, r))
            return;
        Json body = Json::object();
        body["data"] = userOptions(s);
        Standin::sendOk(r, body);
    });
    s.route("GET", QStringLiteral("/login_page_code"), [&s](const HttpRequest &req, Responder r) {
        const QString code = req.param(QStringLiteral("code"));
        if (code.isEmpty() || code == QLatin1String("denied")) {
            Standin::sendError(r, 1, QStringLiteral("invalid code"));
            return;
        }
        Json body = Json::object();
        body["access_token"] = s.issueToken().toStdString();
        Standin::sendOk(r, body);
    });
    s.route("GET", QStringLiteral("/logout"), [&s](const HttpRequest &req, Responder r) {
        if (!s.requireToken(req, r))
            return;
        Standin::sendOk(r);
    });
    s.route("GET", QStringLiteral("/privacy.md"), [](const HttpRequest &, Responder r) {
        r->send(200, "text/markdown; charset=utf-8",
                QByteArray("# 隐私条例 / Privacy terms\n\n本应用仅为提供服务收集必要的信息。\n\n"
                           "This application collects only what it needs to provide its service.\n"));
    });
}

} // namespace

STANDIN_ROUTES(registerAccountRoutes);
