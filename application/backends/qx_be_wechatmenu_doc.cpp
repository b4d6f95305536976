/*
 * Holds the menu's data rules as functions on JSON values that keep no state between calls. A
 * stored text goes through decode to a list of items; editing one makes a working map from it,
 * check and resultOf turn that into a result, and applyEdit or addSubmenu writes the result into
 * the list before encode makes text again. The ordered JSON type keeps keys in their order, so
 * untouched items are written back as they were read.
 */
#include "backends/qx_be_wechatmenu_doc.h"

#include <QDebug>

namespace WechatMenu {

namespace {

// Reads a value as text without throwing: a missing key or null gives an empty text, and a number
// 7 gives "7".
std::string textOf(const Json &item, const char *key)
{
    if (!item.is_object())
        return {};
    const auto it = item.find(key);
    if (it == item.end() || it->is_null())
        return {};
    return it->is_string() ? it->get<std::string>() : it->dump();
}

QString trimmed(const Json &working, const char *key)
{
    return QString::fromStdString(textOf(working, key)).trimmed();
}

} // namespace

Decoded decode(const QString &text)
{
    Decoded out;
    if (text.isEmpty())
        return out;
    // Exceptions are off, so text that is not JSON gives a discarded value, which then fails the
    // object test.
    const Json doc = Json::parse(text.toStdString(), nullptr, false);
    const auto list = doc.is_object() ? doc.find("button") : doc.end();
    if (!doc.is_object() || list == doc.end() || !list->is_array()) {
        qWarning() << "wechat menu: the stored text is not a menu document";
        out.ok = false;
        return out;
    }
    // Readable items are kept: {"button":[{"name":"A"},5]} gives one item and ok = false.
    for (const Json &item : *list) {
        if (item.is_object())
            out.buttons.push_back(item);
        else
            out.ok = false;
    }
    if (!out.ok)
        qWarning() << "wechat menu: items that are not objects were left out";
    return out;
}

QString encode(const Json &buttons)
{
    Json doc = Json::object();
    doc["button"] = buttons.is_array() ? buttons : Json::array();
    return QString::fromStdString(doc.dump());
}

bool isParent(const Json &item)
{
    return item.is_object() && item.contains("sub_button");
}

bool isForeignType(const Json &item)
{
    if (isParent(item))
        return false;
    const std::string type = textOf(item, "type");
    // A missing type reads as empty and so counts as foreign as well.
    return type != "view" && type != "click";
}

QString nameOf(const Json &item)
{
    return QString::fromStdString(textOf(item, "name"));
}

int submenuCount(const Json &item)
{
    if (!isParent(item))
        return 0;
    const Json &sub = item["sub_button"];
    // A "sub_button" that is not an array counts as zero, so canAddSubmenu allows adding and
    // addSubmenu then replaces it with a list.
    return sub.is_array() ? int(sub.size()) : 0;
}

bool canAddFirstLevel(const Json &buttons)
{
    return !buttons.is_array() || int(buttons.size()) < kMaxFirstLevel;
}

bool canAddSubmenu(const Json &item)
{
    return submenuCount(item) < kMaxSubmenus;
}

Json newItemWorkingMap()
{
    return Json{{"name", ""}, {"type", "view"}, {"url", ""}};
}

Json editWorkingMap(const Json &item)
{
    // The empty "sub_button" is just a mark for editsNameOnly; the real submenus stay in the item,
    // where applyEdit leaves them alone.
    if (isParent(item))
        return Json{{"name", textOf(item, "name")}, {"type", "view"}, {"url", ""}, {"sub_button", Json::array()}};
    Json w = Json{{"name", textOf(item, "name")}, {"type", textOf(item, "type")}};
    if (isForeignType(item)) {
        w["nameonly"] = true;
        return w;
    }
    if (w["type"] == "view") {
        w["url"] = textOf(item, "url");
    } else {
        // The empty "url" is there for a later switch to "view".
        w["url"] = "";
        w["key"] = textOf(item, "key");
    }
    return w;
}

bool editsNameOnly(const Json &working)
{
    return working.is_object() && (working.contains("sub_button") || working.contains("nameonly"));
}

Json resultOf(const Json &working)
{
    const std::string type = textOf(working, "type");
    Json r = Json{{"name", textOf(working, "name")}, {"type", type}};
    if (type == "view")
        r["url"] = textOf(working, "url");
    else
        r["key"] = textOf(working, "key");
    return r;
}

// Trimming serves the emptiness test only: " " fails, while " A " passes and resultOf keeps its
// spaces.
std::pair<QString, QString> check(const Json &working)
{
    if (trimmed(working, "name").isEmpty())
        return {QStringLiteral("名称不能为空"), QStringLiteral("Name cannot be empty")};
    if (editsNameOnly(working))
        return {};
    if (textOf(working, "type") == "view") {
        if (trimmed(working, "url").isEmpty())
            return {QStringLiteral("URL不能为空"), QStringLiteral("URL cannot be empty")};
    } else if (trimmed(working, "key").isEmpty()) {
        return {QStringLiteral("KEY不能为空"), QStringLiteral("KEY cannot be empty")};
    }
    return {};
}

void applyEdit(Json &item, const Json &result)
{
    if (!item.is_object())
        return;
    item["name"] = textOf(result, "name");
    // Must come before the type is written. Without this return a foreign item would lose its
    // "url" and have its "key" overwritten with the empty one from resultOf.
    if (isParent(item) || isForeignType(item))
        return;
    const std::string type = textOf(result, "type");
    item["type"] = type;
    if (type == "view") {
        item["url"] = textOf(result, "url");
        // Drops the other type's key, so an item changed from "click" to "view" keeps no leftover.
        item.erase("key");
    } else {
        item["key"] = textOf(result, "key");
        item.erase("url");
    }
}

void addSubmenu(Json &item, const Json &result)
{
    if (!item.is_object())
        return;
    if (!item.contains("sub_button") || !item["sub_button"].is_array())
        item["sub_button"] = Json::array();
    item["sub_button"].push_back(result);
}

bool move(Json &list, int index, int direction)
{
    if (!list.is_array())
        return false;
    const int other = index + direction;
    // In a list of three, index 2 with +1 gives 3 and index 0 with -1 gives -1; both are refused
    // and the list stays as it is.
    if (index < 0 || other < 0 || index >= int(list.size()) || other >= int(list.size()))
        return false;
    std::swap(list[size_t(index)], list[size_t(other)]);
    return true;
}

} // namespace WechatMenu
