// Back-office routes of the stand-in for products and settings: product types, benefit packages with their items,
// device-type presets, roles with the permission template, and the supplier price base, all in memory. Packages
// and presets belong to a dealer (a chosen dealer of -1 or -2 sees all; seeded packages are shared by every dealer);
// roles, the template and the price base are global.
#include "standin.h"

namespace {

std::string str(const QString &s)
{
    return s.toStdString();
}

// Text that is not entirely a whole number, empty text included, gives the fallback. With the
// default, a caller cannot tell a bad value from an explicit -1, and the handlers below treat both
// as "none given".
qint64 intParam(const HttpRequest &req, const char *name, qint64 fallback = -1)
{
    bool ok = false;
    const qint64 v = req.param(QString::fromLatin1(name)).toLongLong(&ok);
    return ok ? v : fallback;
}

// Nothing is converted: the string "3" and the float 3.0 give the fallback just as null does.
// Stored and received ids therefore have to be JSON integers to be matched.
qint64 intOf(const Json &v, qint64 fallback = -1)
{
    return v.is_number_integer() ? v.get<qint64>() : fallback;
}

// Returns a copy, and null when the row is too short or is no array, so callers need no size check
// of their own. Through intOf such a null becomes -1, and in dealerSees it counts as a shared row.
Json at(const Json &row, size_t i)
{
    return row.is_array() && i < row.size() ? row[i] : Json();
}

// A row's dealer matches when none is chosen, when the row is shared (no dealer), or when they are equal.
bool dealerSees(qint64 chosen, const Json &rowDealer)
{
    return chosen < 0 || rowDealer.is_null() || intOf(rowDealer) == chosen;
}




// The rows with their first `width` items (what the service lists; further items are the stand-in's own).
Json listed(const Json &rows, size_t width)
{
    Json out = Json::array();
    for (const Json &r : rows) {
        Json row = Json::array();
        // A row shorter than the width is filled up with nulls, so each row in the answer has
        // exactly `width` items and a client can rely on the positions.
        for (size_t i = 0; i < width; ++i)
            row.push_back(at(r, i));
        out.push_back(row);
    }
    return out;
}

// The titles of the template's groups a permission text grants, joined by ",": what the role list shows.
std::string grantedTitles(Standin &s, const std::string &permissionText)
{
    // The text can come straight from a request, so parsing is told not to throw. Malformed text
    // gives a discarded value, which is no object and so ends in an empty title list. Only
    // "permission" is read here; "detail" has no influence on the titles.
    const Json spec = Json::parse(permissionText, nullptr, false);
    if (!spec.is_object() || !spec.contains("permission") || !spec["permission"].is_string())
        return {};
    // The ids are compared as whole strings, so "1" does not match group 10, but a space after a
    // comma would prevent a match. Titles follow the order of the template, not of the text:
    // "1,8,12" gives "首页,订单管理,供应商价格".
    const QStringList ids = QString::fromStdString(spec["permission"].get<std::string>()).split(',');
    QStringList titles;
    for (const Json &group : s.table("permissiontemplate"))
        if (group.is_object() && ids.contains(QString::number(intOf(group.value("id", Json())))))
            titles << QString::fromStdString(group.value("title", std::string()));
    return str(titles.join(','));
}

// Builds one package item of nine values. The position of the package id (1) and the length (9)
// matter elsewhere: updatebenifits overwrites item[1] and drops items with fewer than nine values,
// so a change of this layout has to be made there too.
Json detailRow(qint64 id, qint64 package, qint64 type, const char *description, const char *unit, const char *quantity,
               const char *typeName)
{
    return Json::array(
        {id, package, type, description, unit, quantity, "2026-10-01 08:00:00", "2026-10-01 08:00:00", typeName});
}

void seed(Standin &s)
{
    // The package table stands for everything seeded below. Once it exists nothing is written
    // again, so edits already held in the state survive another call.
    if (s.state.contains("backend_benefits"))
        return;
    // Each row is [type id, name]. The ids 0, 1 and 2 are the ones the package items below carry
    // as their type, next to a copy of the name.
    s.table("producttypes") = Json::parse(R"([[0,"AI豆"],[1,"云存储"],[2,"4G流量"]])");
    // [id, name, description, price, cost_price, status, dealer]
    s.table("backend_benefits") = Json::parse(R"([
        [1,"基础套餐","80万AI豆，10GB云存储","99","60","已上架",null],
        [2,"高级套餐","300万AI豆，50GB云存储，5GB 4G流量","199","120","已上架",null],
        [3,"企业套餐","2000万AI豆，500GB云存储","999","700","未上架",null]])");
    // Items are kept apart from the packages, in an object keyed by the package id as text, since
    // JSON object keys are strings. Every reader and writer has to use the same decimal form, "1"
    // for package 1.
    Json details = Json::object();
    details["1"] = Json::array({detailRow(11, 1, 0, "80万AI豆", "个", "800000", "AI豆"),
                                detailRow(12, 1, 1, "10GB云存储", "GB", "10", "云存储")});
    details["2"] = Json::array({detailRow(21, 2, 0, "300万AI豆", "个", "3000000", "AI豆"),
                                detailRow(22, 2, 1, "50GB云存储", "GB", "50", "云存储"),
                                detailRow(23, 2, 2, "5GB 4G流量", "GB", "5", "4G流量")});
    details["3"] = Json::array({detailRow(31, 3, 0, "2000万AI豆", "个", "20000000", "AI豆"),
                                detailRow(32, 3, 1, "500GB云存储", "GB", "500", "云存储")});
    s.state["benefitdetails"] = details;
    // One past the highest seeded id, 3, which keeps the ids of new packages apart from the seeded
    // ones. The preset, role and price counters follow the same rule, so adding a seeded row means
    // raising its counter.
    s.state["_counters"]["benefit"] = 4;
    // [id, device type name, package name, device type id, package id, dealer]
    s.table("presets") = Json::parse(R"([[1,"录音笔","基础套餐",1,1,1],[2,"词典笔","高级套餐",2,2,2]])");
    s.state["_counters"]["preset"] = 3;

    s.table("permissiontemplate") = Json::parse(R"([
        {"id":1,"title":"首页","permissions":[{"id":1,"api_name":"getallsummarydata","value":true},
            {"id":2,"api_name":"getodmdevicesummary","value":true}]},
        {"id":2,"title":"用户管理","permissions":[{"id":3,"api_name":"getuserlist","value":true},
            {"id":4,"api_name":"getuserdevices","value":true},{"id":5,"api_name":"addusertokens","value":true}]},
        {"id":3,"title":"设备管理","permissions":[{"id":6,"api_name":"getdevicelist","value":true},
            {"id":7,"api_name":"getdevdetail","value":true},{"id":8,"api_name":"unbinddevice","value":true},
            {"id":9,"api_name":"refreshsim","value":true}]},
        {"id":4,"title":"生产测试","permissions":[{"id":10,"api_name":"getproductiontestdevicelist","value":true},
            {"id":11,"api_name":"importproductiontestdevice","value":true},
            {"id":12,"api_name":"export_productiontest_device","value":true}]},
        {"id":5,"title":"员工账户管理","permissions":[{"id":13,"api_name":"getemployeelist","value":true},
            {"id":14,"api_name":"updateemployee","value":true},{"id":15,"api_name":"deleteemployee","value":true}]},
        {"id":6,"title":"商品管理","permissions":[{"id":16,"api_name":"getbenefits","value":true},
            {"id":17,"api_name":"updatebenifits","value":true},{"id":18,"api_name":"deletebenifits","value":true}]},
        {"id":7,"title":"设备预设服务","permissions":[{"id":19,"api_name":"getdevicetypepreset","value":true},
            {"id":20,"api_name":"updatedevicepreset","value":true},
            {"id":21,"api_name":"deletedevicepreset","value":true}]},
        {"id":8,"title":"订单管理","permissions":[{"id":22,"api_name":"getodmorderlist","value":true},
            {"id":23,"api_name":"get_device_orders","value":true}]},
        {"id":9,"title":"经销商管理","permissions":[{"id":24,"api_name":"getodmlist","value":true},
            {"id":25,"api_name":"updateodm","value":true},{"id":26,"api_name":"deleteodm","value":true}]},
        {"id":10,"title":"公众号设置","permissions":[{"id":27,"api_name":"getmpdata","value":true},
            {"id":28,"api_name":"setmpdata","value":true}]},
        {"id":11,"title":"角色管理","permissions":[{"id":29,"api_name":"getuserrole","value":true},
            {"id":30,"api_name":"updateuserrole","value":true},
            {"id":31,"api_name":"getpermissiontemplate","value":true}]},
        {"id":12,"title":"供应商价格","permissions":[{"id":32,"api_name":"getpricebaselist","value":true},
            {"id":33,"api_name":"updatepricebase","value":true}]}])");
    Json &roles = s.table("roles");
    // The titles are worked out from the permission template while the role is added, so the
    // template has to be filled before the first call; otherwise the seeded roles would be stored
    // with empty titles.
    const auto addRole = [&](qint64 id, const char *name, const std::string &spec) {
        roles.push_back(Json::array({id, name, spec, grantedTitles(s, spec)}));
    };
    addRole(1, "管理员",
            R"({"permission":"1,2,3,4,5,6,7,8,9,10,11,12","detail":[1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, )"
            R"(14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33]})");
    addRole(2, "运营", R"({"permission":"1,2,3,8","detail":[1, 2, 3, 4, 6, 7, 22, 23]})");
    addRole(3, "财务", R"({"permission":"1,8,12","detail":[1, 22, 32]})");
    s.state["_counters"]["role"] = 4;

    // [id, model, price, supplier, pricing unit, pricing quantity]
    s.table("pricebase") = Json::parse(R"([[1,"qwen72b",0.004,"通义","千令牌",1000],[2,"glm4",0.1,"智谱","千令牌",1000],
        [3,"deepseek-v3",2,"深度求索","百万令牌",1],[4,"paraformer",0.8,"通义","小时",1.5]])");
    s.state["_counters"]["pricebase"] = 5;
}

// The update handlers share a convention: an id that is missing or negative creates a row, and one
// from 0 up looks for an existing row. Packages and presets refuse an id that is not found, while
// roles and prices add a new row for it.
void registerProductRoutes(Standin &s)
{
    seed(s);
    // Adds the "/backend/" prefix, so the names below are given without it. Deletes and the preset
    // and role updates are registered here as well: they arrive as GET requests with their values
    // in the query, not in a body.
    auto get = [&s](const char *path, Standin::Route handler) {
        s.signedRoute("GET", QStringLiteral("/backend/") + QLatin1String(path), std::move(handler));
    };

    // ---- product types and benefit packages ----
    get("getproducttype",
        [&s](const HttpRequest &, Responder r) { Standin::sendOk(r, Standin::body("data", s.table("producttypes"))); });
    get("getbenefits", [&s](const HttpRequest &req, Responder r) {
        // The dealer is at index 6 and has to be tested before listed() cuts the rows to six
        // items. With odmid=1 the answer holds the seeded packages, whose dealer is null, and
        // those of dealer 1.
        const qint64 odm = intParam(req, "odmid");
        Json rows = Json::array();
        for (const Json &p : s.table("backend_benefits"))
            if (dealerSees(odm, at(p, 6)))
                rows.push_back(p);
        Standin::sendOk(r, Standin::body("data", listed(rows, 6)));
    });
    get("getbenefitsdetail", [&s](const HttpRequest &req, Responder r) {
        // The id is used as key just as it was sent, without parsing. An unknown package gives an
        // empty list, not an error, and adds no entry to the state.
        const std::string key = str(req.param(QStringLiteral("id")));
        Json &details = s.state["benefitdetails"];
        Standin::sendOk(r, Standin::body("data", details.contains(key) ? details[key] : Json::array()));
    });
    s.signedJsonRoute(QStringLiteral("/backend/updatebenifits"), [&s](const HttpRequest &req, const Json &in, Responder r) {
        const Json name = in.value("name", Json());
        if (!name.is_string() || name.get<std::string>().empty()) {
            Standin::sendError(r, 1, QStringLiteral("套餐名称不能为空"));
            return;
        }
        // Checked before anything is stored, so a refused request leaves neither a new package nor
        // a half-changed one. Null or a missing key passes and means that the items are not to be
        // touched.
        const Json details = in.value("details", Json());
        if (!details.is_null() && !details.is_array()) {
            Standin::sendError(r, 1, QStringLiteral("商品列表格式错误"));
            return;
        }
        Json &packages = s.table("backend_benefits");
        const qint64 id = intOf(in.value("id", Json()));
        Json *row = id >= 0 ? Standin::rowById(packages, id) : nullptr;
        if (id >= 0 && !row) {
            Standin::sendError(r, 1, QStringLiteral("没有这个套餐"));
            return;
        }
        // Used only when a package is created; an edit leaves the stored dealer as it is. Without
        // a dealer from 0 up the new package gets null and is shared by all dealers.
        const qint64 odm = intParam(req, "odm_id");
        if (!row) {
            packages.push_back(Json::array({s.nextId("benefit"), "", "", "", "", "", odm >= 0 ? Json(odm) : Json()}));
            // The pointer is taken after the push, because appending can move the array's rows.
            // From here on new and existing packages are filled in by the same code.
            row = &packages.back();
        }
        (*row)[1] = name;
        // Only the keys present in the body are written. An edit that leaves out "price" keeps the
        // old price, and a new package keeps the empty string set above.
        for (const auto &[index, key] :
             {std::pair<size_t, const char *>{2, "description"}, {3, "price"}, {4, "cost_price"}, {5, "status"}})
            if (in.contains(key))
                (*row)[index] = in[key];
        // An empty array is a list too and removes all items of the package, whereas leaving
        // "details" out keeps them.
        if (details.is_array()) {
            // the package's items are replaced by the list sent; every item now belongs to this package
            Json items = Json::array();
            for (Json item : details)
                if (item.is_array() && item.size() >= 9) {
                    item[1] = (*row)[0];
                    items.push_back(item);
                }
            s.state["benefitdetails"][std::to_string((*row)[0].get<qint64>())] = items;
        }
        Standin::sendOk(r);
    });
    get("deletebenifits", [&s](const HttpRequest &req, Responder r) {
        const qint64 id = intParam(req, "id");
        if (Standin::eraseRowById(s.table("backend_benefits"), id)) {
            // The items live outside the package row and have to be removed with it, or they could
            // still be fetched by the old id.
            s.state["benefitdetails"].erase(std::to_string(id));
            Standin::sendOk(r);
        } else {
            Standin::sendError(r, 1, QStringLiteral("没有这个套餐"));
        }
    });

    // ---- device-type presets ----
    get("getdevicetypepreset", [&s](const HttpRequest &req, Responder r) {
        // Stricter than the package list: a preset without a dealer is not shared. Its null reads
        // as -1, which equals no chosen dealer, so it shows only when none is chosen.
        const qint64 odm = intParam(req, "odmid");
        Json rows = Json::array();
        for (const Json &p : s.table("presets"))
            if (odm < 0 || intOf(at(p, 5)) == odm)
                rows.push_back(p);
        Standin::sendOk(r, Standin::body("data", listed(rows, 5)));
    });
    get("updatedevicepreset", [&s](const HttpRequest &req, Responder r) {
        const qint64 id = intParam(req, "id");
        const qint64 type = intParam(req, "device_type_id");
        const qint64 product = intParam(req, "product_id");
        const qint64 odm = intParam(req, "odmid");
        // Both rows are needed for more than the check: their names are copied into the preset
        // further down.
        const Json *typeRow = Standin::rowById(s.table("devicetypes"), type);
        const Json *productRow = Standin::rowById(s.table("backend_benefits"), product);
        if (!typeRow || !productRow) {
            Standin::sendError(r, 1, QStringLiteral("设备类型或套餐不存在"));
            return;
        }
        Json &presets = s.table("presets");
        // A dealer may have a given pair of device type and package only once. The preset being
        // saved is skipped, so storing preset 1 again with type 1, package 1 and dealer 1 passes,
        // while creating a second one with these values is refused.
        for (const Json &p : presets)
            if (intOf(at(p, 0)) != id && intOf(at(p, 5)) == odm && intOf(at(p, 3)) == type &&
                intOf(at(p, 4)) == product) {
                Standin::sendError(r, 1, QStringLiteral("预置服务包已经存在"));
                return;
            }
        Json *row = id >= 0 ? Standin::rowById(presets, id) : nullptr;
        if (id >= 0 && !row) {
            Standin::sendError(r, 1, QStringLiteral("没有这个预设"));
            return;
        }
        // The id counter advances only when there is no row to replace. The two names are copies
        // taken now, so renaming a package later does not change the presets that use it until
        // they are saved again.
        const Json values =
            Json::array({row ? id : s.nextId("preset"), at(*typeRow, 2), at(*productRow, 1), type, product, odm});
        if (row)
            *row = values;
        else
            presets.push_back(values);
        Standin::sendOk(r);
    });
    get("deletedevicepreset", [&s](const HttpRequest &req, Responder r) {
        if (Standin::eraseRowById(s.table("presets"), intParam(req, "id")))
            Standin::sendOk(r);
        else
            Standin::sendError(r, 1, QStringLiteral("没有这个预设"));
    });

    // ---- roles and the permission template ----
    get("getuserrole", [&s](const HttpRequest &, Responder r) { Standin::sendOk(r, Standin::body("roles", s.table("roles"))); });
    get("updateuserrole", [&s](const HttpRequest &req, Responder r) {
        const QString name = req.param(QStringLiteral("role_name"));
        if (name.isEmpty()) {
            Standin::sendError(r, 1, QStringLiteral("角色名称不能为空"));
            return;
        }
        const qint64 id = intParam(req, "role_id");
        Json &roles = s.table("roles");
        Json *row = id >= 0 ? Standin::rowById(roles, id) : nullptr;
        // A role id that is not found is not kept: the role is added under a fresh id.
        const qint64 newId = row ? id : s.nextId("role");
        const std::string permissions = str(req.param(QStringLiteral("permissionlist")));
        // The whole row is replaced, and the titles are derived again from the permission text so
        // that the two stay in step. Unreadable text is stored as sent, with empty titles.
        const Json values = Json::array({newId, str(name), permissions, grantedTitles(s, permissions)});
        if (row)
            *row = values;
        else
            roles.push_back(values);
        // The id goes back to the caller, who could not otherwise tell from this answer which one
        // a new role received.
        Standin::sendOk(r, Standin::body("id", newId));
    });
    get("getpermissiontemplate",
        [&s](const HttpRequest &, Responder r) { Standin::sendOk(r, Standin::body("data", s.table("permissiontemplate"))); });

    // ---- supplier price base ----
    get("getpricebaselist",
        [&s](const HttpRequest &, Responder r) { Standin::sendOk(r, Standin::body("data", s.table("pricebase"))); });
    // the client addresses "//backend/updatepricebase"; an HTTP stack may merge the doubled slash
    const auto updatePriceBase = [&s](const HttpRequest &, const Json &in, Responder r) {
        // Both values have to be JSON numbers; the string "0.004" is refused. The presence tests
        // come first because reading a missing key from a const object with [] is undefined.
        if (!in.contains("manufacturer_price") || !in["manufacturer_price"].is_number() ||
            !in.contains("price_quantity") || !in["price_quantity"].is_number()) {
            Standin::sendError(r, 1, QStringLiteral("价格格式错误"));
            return;
        }
        Json &prices = s.table("pricebase");
        const qint64 id = intOf(in.value("id", Json()));
        Json *row = id >= 0 ? Standin::rowById(prices, id) : nullptr;
        // Unlike a package edit, this replaces the whole row: a model, manufacturer or unit left
        // out becomes an empty string instead of keeping its old value.
        const Json values =
            Json::array({row ? id : s.nextId("pricebase"), in.value("model", ""), in["manufacturer_price"],
                         in.value("manufacturer", ""), in.value("sales_unit", ""), in["price_quantity"]});
        if (row)
            *row = values;
        else
            prices.push_back(values);
        Standin::sendOk(r);
    };
    s.signedJsonRoute(QStringLiteral("//backend/updatepricebase"), updatePriceBase);
    s.signedJsonRoute(QStringLiteral("/backend/updatepricebase"), updatePriceBase);
}

} // namespace

STANDIN_ROUTES(registerProductRoutes);
