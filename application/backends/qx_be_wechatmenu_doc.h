#pragma once
// The WeChat official-account menu as the menu editor works on it: a list of first-level buttons, each a "view" item
// (opens "url"), a "click" item (sends "key") or a parent item holding "sub_button". Decoding, encoding, the limits
// and the edit rules, without widgets.
#include <QString>
#include <nlohmann/json.hpp>

using Json = nlohmann::ordered_json;

namespace WechatMenu {

constexpr int kMaxFirstLevel = 3;
constexpr int kMaxSubmenus = 5;

// What decoding a menu text gave: the first-level list and whether the text could be read as a menu. An empty text
// is a valid empty menu; a text that is not JSON, has no "button" list or holds items that are not objects gives the
// items that could be read (none when there is no list) and ok = false.
struct Decoded
{
    Json buttons = Json::array();
    bool ok = true;
};
Decoded decode(const QString &text);
// {"button": buttons} as compact JSON.
QString encode(const Json &buttons);

// A parent item has "sub_button" (even an empty list).
bool isParent(const Json &item);
// An item that is not a parent and whose type is neither "view" nor "click" (made elsewhere): only its name is
// edited here, every other key is carried along.
bool isForeignType(const Json &item);
QString nameOf(const Json &item);
int submenuCount(const Json &item);
bool canAddFirstLevel(const Json &buttons);
bool canAddSubmenu(const Json &item);

// The working map of a new item: empty name, type "view", empty url.
Json newItemWorkingMap();
// The working map for editing an existing item (either level).
Json editWorkingMap(const Json &item);
// Whether the item editor shows only the name for this working map.
bool editsNameOnly(const Json &working);
// The item editor's result for a working map: {"name", "type", "url"} for "view", else {"name", "type", "key"}.
Json resultOf(const Json &working);
// The first failed check of the item editor's Save, as {Chinese, English} message; empty texts when all pass.
std::pair<QString, QString> check(const Json &working);

// Applies an edit result to the item it was made from.
void applyEdit(Json &item, const Json &result);
// Appends a submenu, giving the item an empty "sub_button" first when it has none.
void addSubmenu(Json &item, const Json &result);
// Swaps list[index] with its neighbour (direction -1 up, +1 down); false when there is none.
bool move(Json &list, int index, int direction);

} // namespace WechatMenu
