// Account and session routes of the stand-in.
#include "standin.h"

namespace {

// The account that is used until the state has a "user" of its own. It carries no access_token,
// because /user and /login add that to the copy they send; any other key added here shows up in
// both replies.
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

// Fills state["user"] on first use and returns a reference into the state, so a change made
// through it lasts. An account placed in the state beforehand is kept as it is: the test is for
// the key alone, and missing fields are not filled in from defaultUser.
Json &user(Standin &s)
{
    if (!s.state.contains("user"))
        s.state["user"] = defaultUser();
    return s.state["user"];
}

// Works like user(), for the option switches. /getuseroption copies what it finds here, while
// /setuseroption assigns through the reference, which is why this must not return a copy.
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

// The handlers that use the Standin hold it by reference and read its state at request time, so it
// has to outlive them, and a test may change the state between two requests. After a failed
// requireToken a handler returns at once and adds no reply of its own.
void registerAccountRoutes(Standin &s)
{
    s.route("GET", QStringLiteral("/user"), [&s](const HttpRequest &req, Responder r) {
        if (!s.requireToken(req, r))
            return;
        // A copy, so the token added next goes into the reply and not into the stored account. It
        // is the token the request came with; no new one is issued.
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
        // The code is not looked up anywhere: an empty one and "denied" are refused, and anything
        // else, say "abc", gets a new token.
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
    s.route("POST", QStringLiteral("/setuseroption"), [&s](const HttpRequest &req, Responder r) {
        if (!s.requireToken(req, r))
            return;
        const Json body = Standin::parseBody(req);
        if (!body.is_object()) {
            Standin::sendError(r, 1, QStringLiteral("bad options"));
            return;
        }
        // Replaces the whole object and merges nothing: after a post of {"cloudregnition":false}
        // the next /getuseroption returns that one key, and the other switches are gone.
        userOptions(s) = body;
        Standin::sendOk(r);
    });
    s.route("POST", QStringLiteral("/login"), [&s](const HttpRequest &req, Responder r) {
        const Json body = Standin::parseBody(req);
        // is_object has to come first, since value() throws on other JSON types such as an array.
        // A missing key counts as an empty string and fails the comparison.
        const bool good =
            body.is_object() && body.value("username", "") == "demo" && body.value("password", "") == "demo";
        if (!good) {
            Standin::sendError(r, 1, QStringLiteral("用户名或密码错误"));
            return;
        }
        Json reply = user(s);
        reply["access_token"] = s.issueToken().toStdString();
        Standin::sendOk(r, reply);
    });
    s.route("POST", QStringLiteral("/applesign"), [&s](const HttpRequest &, Responder r) {
        Json body = Json::object();
        body["access_token"] = s.issueToken().toStdString();
        Standin::sendOk(r, body);
    });
    s.route("GET", QStringLiteral("/login_app_code"), [&s](const HttpRequest &req, Responder r) {
        if (req.param(QStringLiteral("code")).isEmpty()) {
            Standin::sendError(r, 1, QStringLiteral("invalid code"));
            return;
        }
        Json body = Json::object();
        body["access_token"] = s.issueToken().toStdString();
        Standin::sendOk(r, body);
    });
    // The path is read while the route is registered and is not captured, so the handler does not
    // depend on the loop variable. The handler itself changes nothing in the state.
    for (const char *path : {"/setpushtoken", "/deleteuser_clouddata", "/deleteuser_dbdata"}) {
        s.route("GET", QString::fromLatin1(path), [&s](const HttpRequest &req, Responder r) {
            if (s.requireToken(req, r))
                Standin::sendOk(r);
        });
    }
    s.route("POST", QStringLiteral("/updatephonetoken"), [&s](const HttpRequest &req, Responder r) {
        if (s.requireToken(req, r))
            Standin::sendOk(r);
    });
    // e-mail registration: "taken@example.com" is registered already; the code "000000" is wrong
    s.route("GET", QStringLiteral("/registeruser"), [](const HttpRequest &req, Responder r) {
        if (req.param(QStringLiteral("code")) == QLatin1String("000000"))
            Standin::sendError(r, 1, QStringLiteral("验证码错误"));
        else
            Standin::sendOk(r);
    });
    s.route("GET", QStringLiteral("/sendemailcode"), [](const HttpRequest &req, Responder r) {
        // The signature is judged by its length: 63 characters are refused, 64 or more pass as
        // long as "tick" is not empty.
        if (req.param(QStringLiteral("sign")).size() < 64 || req.param(QStringLiteral("tick")).isEmpty())
            Standin::sendError(r, 1, QStringLiteral("bad signature"));
        else
            Standin::sendOk(r);
    });
    s.route("GET", QStringLiteral("/checkreguserexists"), [](const HttpRequest &req, Responder r) {
        // Success means that the address is registered, so the error is the normal answer for one
        // that is still free.
        if (req.param(QStringLiteral("email")) == QLatin1String("taken@example.com"))
            Standin::sendOk(r);
        else
            Standin::sendError(r, 1, QStringLiteral("not registered"));
    });
    // the back office: a "user" token is a back-office user unless the state says otherwise
    s.route("GET", QStringLiteral("/checkbackenduser"), [&s](const HttpRequest &req, Responder r) {
        if (!s.requireToken(req, r))
            return;
        // Set state["backendUser"] to false to get the refusal; an absent key counts as true.
        if (s.state.value("backendUser", true))
            Standin::sendOk(r);
        else
            Standin::sendError(r, 1, QStringLiteral("no back-office rights"));
    });
    s.route("GET", QStringLiteral("/backend/switchtobackend"), [&s](const HttpRequest &req, Responder r) {
        if (!s.requireToken(req, r))
            return;
        Json body = Json::object();
        body["access_token"] = s.issueToken(QStringLiteral("backend")).toStdString();
        Standin::sendOk(r, body);
    });
    s.route("GET", QStringLiteral("/swithtonormaluser"), [&s](const HttpRequest &req, Responder r) {
        if (!s.requireToken(req, r))
            return;
        Json body = Json::object();
        body["access_token"] = s.issueToken().toStdString();
        Standin::sendOk(r, body);
    });
    // benefit packages, payment and orders
    s.route("GET", QStringLiteral("/getallbenefits"), [&s](const HttpRequest &req, Responder r) {
        if (!s.requireToken(req, r))
            return;
        // A reference, so the packages pushed below stay in the table. The fill depends on the
        // table being empty: rows that a test puts in first stand alone, and a table emptied later
        // is filled again at the next call.
        Json &benefits = s.table("benefits");
        if (benefits.empty()) {
            benefits.push_back(Json::parse(R"({"benefit_id":1,"benefit_name":"基础包","benefit_price":9.9,)"
                                           R"("benefit_description":"100万 tokens","havedevice":0})"));
            benefits.push_back(Json::parse(R"({"benefit_id":2,"benefit_name":"录音笔流量包","benefit_price":29.0,)"
                                           R"("benefit_description":"一年转写","havedevice":1})"));
        }
        Json body = Json::object();
        body["data"] = benefits;
        Standin::sendOk(r, body);
    });
    s.route("GET", QStringLiteral("/get_all_orders"), [&s](const HttpRequest &req, Responder r) {
        if (!s.requireToken(req, r))
            return;
        Json body = Json::object();
        body["orders"] = s.table("orders");
        Standin::sendOk(r, body);
    });
    s.route("GET", QStringLiteral("/new_get_pay_info"), [&s](const HttpRequest &req, Responder r) {
        if (!s.requireToken(req, r))
            return;
        Json body = Json::object();
        // toLongLong gives 0 for a missing or non-numeric id. "price" and "devid" have the names
        // that /wechat_pay reads from its body, so this reply can be posted there as it is.
        body["productid"] = req.param(QStringLiteral("productid")).toLongLong();
        body["price"] = 9.9;
        body["devid"] = req.param(QStringLiteral("devid")).toStdString();
        Standin::sendOk(r, body);
    });
    s.route("POST", QStringLiteral("/wechat_pay"), [&s](const HttpRequest &req, Responder r) {
        const Json info = Standin::parseBody(req);
        // The number ties the payment routes together: it goes into the order row, the payment
        // link and the reply, and /checkorders finds the row by it. An id of 100001 gives
        // "LM100001".
        const QString number = QStringLiteral("LM%1").arg(s.nextId("order", 100001));
        Json order = Json::object();
        order["order_number"] = number.toStdString();
        order["product_name"] = "基础包";
        order["product_description"] = "100万 tokens";
        // A body that is not an object still makes an order, with the amount 0.0 and an empty
        // device id.
        order["order_amount"] = info.is_object() ? info.value("price", 0.0) : 0.0;
        order["act_amount"] = order["order_amount"];
        order["device_id"] = info.is_object() ? info.value("devid", "") : "";
        order["iccid"] = "";
        order["order_time"] = "2026-01-01 10:00:00";
        order["paid"] = false;
        s.table("orders").push_back(order);
        Json body = Json::object();
        body["code_url"] = ("weixin://wxpay/bizpayurl?pr=" + number).toStdString();
        body["order_number"] = number.toStdString();
        Standin::sendOk(r, body);
    });
    // an order counts as paid from the second check on
    s.route("GET", QStringLiteral("/checkorders"), [&s](const HttpRequest &req, Responder r) {
        const std::string number = req.param(QStringLiteral("order_number")).toStdString();
        // scripted: state["payment"]["paidOnCheck"] = N reports "paid" on the N-th check of an order (0: never)
        const Json payment = s.state.value("payment", Json::object());
        for (Json &order : s.table("orders")) {
            if (order.value("order_number", "") != number)
                continue;
            // With paidOnCheck = 3, checks 1 and 2 end in "not paid" and the third and later ones
            // succeed. The count is kept on the order row because it must last from one request to
            // the next, separately for each order.
            if (payment.is_object() && payment.contains("paidOnCheck")) {
                const int checks = order.value("checks", 0) + 1;
                order["checks"] = checks;
                const int paidOn = payment.value("paidOnCheck", 0);
                if (paidOn > 0 && checks >= paidOn) {
                    Standin::sendOk(r);
                    return;
                }
                // Leaves before the "paid" rule below, so the script alone decides. Without this
                // the second check would succeed whatever N is.
                break;
            }
            if (order.value("paid", false)) {
                Standin::sendOk(r);
                return;
            }
            // Marked now but reported next time: this call still falls through to the error below,
            // so a client sees one "not paid" before the success. An unknown order number ends at
            // the same error.
            order["paid"] = true;
            break;
        }
        Standin::sendError(r, 1, QStringLiteral("not paid"));
    });
    s.route("GET", QStringLiteral("/privacy.md"), [](const HttpRequest &, Responder r) {
        // Goes straight through the responder with its own content type, because the answer is
        // Markdown and not a JSON reply.
        r->send(200, "text/markdown; charset=utf-8",
                QByteArray("# 隐私条例 / Privacy terms\n\n本应用仅为提供服务收集必要的信息。\n\n"
                           "This application collects only what it needs to provide its service.\n"));
    });
}

} // namespace

STANDIN_ROUTES(registerAccountRoutes);
