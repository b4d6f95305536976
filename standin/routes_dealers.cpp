// Dealer official-account routes of the stand-in: the WeChat official accounts of each dealer (GET
// /backend/getmpdata, POST /backend/setmpdata), kept in memory per dealer id under state "mpdata".
#include "standin.h"

namespace {

// The keys are dealer ids written as text because both routes look the accounts up by a string
// key. Dealer 2's records leave out many members that dealer 1's record has, so a reader of the
// reply must cope with absent ones.
const char *const kAccounts = R"({
  "1": [{"id": 1, "odm_id": 1, "mpname": "星河服务号", "domain": "mp.xinghe.example.com",
         "webdomain": "web.xinghe.example.com", "appid": "wx-odm-1", "appsecret": "standin-mp-secret-1",
         "verifyfilename": "MP_verify_xinghe.txt", "mch_id": "1600000001", "mch_key": "standin-mch-key-1",
         "mch_certfile": "apiclient_cert.pem", "mch_keyfile": "apiclient_key.pem", "web_appid": "wx-web-1",
         "web_appsecret": "standin-web-secret-1", "app_appid": "wx-app-1", "app_appsecret": "standin-app-secret-1",
         "mp_appid": "wx-mini-1", "mp_secret": "standin-mini-secret-1", "supportpay": 1, "supportweb": 1,
         "supportapp": 0, "qalocalurl": "", "subscribetitle": "欢迎关注星河科技",
         "subscribeimgurl": "/img/subscribe1.png", "subscribeurl": "https://xinghe.example.com/welcome",
         "menucontent": "{\"button\":[{\"name\":\"产品\",\"sub_button\":[{\"name\":\"录音笔\",\"type\":\"view\",\"url\":\"https://xinghe.example.com/kvd\"},{\"name\":\"词典笔\",\"type\":\"view\",\"url\":\"https://xinghe.example.com/pen\"}]},{\"name\":\"客服\",\"type\":\"click\",\"key\":\"SERVICE\"}]}",
         "activate": 1, "use_model": "qwen72b", "qalib_include_freemodel": 0, "token": "standin-token-1",
         "use_usertoken": 1, "qalib_name": "", "applebundleid": "com.xinghe.lumora"}],
  "2": [{"id": 2, "odm_id": 2, "mpname": "Blue & Co. Service", "domain": "mp.blue.example.com",
         "appid": "wx-odm-2", "supportpay": 0, "supportweb": 1, "supportapp": 1, "activate": 1,
         "use_model": "glm4", "menucontent": ""},
        {"id": 3, "odm_id": 2, "mpname": "Blue & Co. 订阅号", "domain": "news.blue.example.com",
         "appid": "wx-odm-2b", "supportpay": 0, "supportweb": 0, "supportapp": 0, "activate": 0}]
})";

// The dealer a record belongs to: "odm_id", or "odmid" as older callers send it; an integer or a numeric text.
qint64 dealerOf(const Json &record)
{
    // "odm_id" is tried first and "odmid" decides when it is missing or unusable: {"odm_id": "x",
    // "odmid": 2} gives 2.
    for (const char *key : {"odm_id", "odmid"}) {
        const auto it = record.find(key);
        if (it == record.end())
            continue;
        if (it->is_number_integer())
            return it->get<qint64>();
        if (it->is_string()) {
            bool ok = false;
            const qint64 id = QString::fromStdString(it->get<std::string>()).toLongLong(&ok);
            if (ok)
                return id;
        }
    }
    // A record that names no usable dealer is not refused; setmpdata files it under the key "0".
    return 0;
}

// A saved record replaces the stored one with its "id", or else with its (non-empty) "appid"; any other is added.
void store(Json &list, const Json &record)
{
    // The whole list is searched by "id" before "appid" is tried, so {"id": 9, "appid":
    // "wx-odm-2"} finds no id 9 and then replaces the record that has this appid.
    for (const char *key : {"id", "appid"}) {
        const auto mine = record.find(key);
        if (mine == record.end() || mine->is_null() || (mine->is_string() && mine->get<std::string>().empty()))
            continue;
        // JSON equality compares types too: the text "2" does not match a stored number 2.
        for (Json &stored : list)
            if (stored.is_object() && stored.contains(key) && stored[key] == *mine) {
                // The stored record is replaced as a whole, not merged: members the new one lacks
                // are gone afterwards.
                stored = record;
                return;
            }
    }
    list.push_back(record);
}

void registerDealerRoutes(Standin &s)
{
    // Seeded only when absent, so accounts already in the state are kept.
    if (!s.state.contains("mpdata"))
        s.state["mpdata"] = Json::parse(kAccounts);

    s.signedRoute("GET", QStringLiteral("/backend/getmpdata"), [&s](const HttpRequest &req, Responder r) {
        const std::string key = req.param(QStringLiteral("odmid")).toStdString();
        Json &mp = s.state["mpdata"];
        Json body = Json::object();
        // A dealer without accounts gets an empty list and a normal reply, not an error.
        body["data"] = mp.contains(key) ? mp[key] : Json::array();
        Standin::sendOk(r, body);
    });
    s.signedJsonRoute(QStringLiteral("/backend/setmpdata"), [&s](const HttpRequest &, const Json &in, Responder r) {
        const std::string key = std::to_string(dealerOf(in));
        // Indexing creates a null member for a dealer seen for the first time; it has to become an
        // array before store() walks it and appends.
        Json &list = s.state["mpdata"][key];
        if (!list.is_array())
            list = Json::array();
        store(list, in);
        Standin::sendOk(r);
    });
}

} // namespace

STANDIN_ROUTES(registerDealerRoutes);
