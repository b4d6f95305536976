#pragma once
// The chat tree without widgets: the tree-id scheme, building the tree from the service's group and chat lists,
// look-ups, the marked chats, moves and the checks that keep the group tree a tree. The chat page works through
// these routines; they are tested without a window.
#include "client/qx_api.h"
#include "qx_widget/qx_tree_model.h"

#include <QHash>
#include <QList>
#include <QString>
#include <functional>
#include <nlohmann/json.hpp>
#include <vector>

using Json = nlohmann::ordered_json;

namespace ChatTree {
// A chat's tree id is its service id plus this offset.
constexpr TreeId kChatIdOffset = 100000000;
// The node that holds the chats in no group.
constexpr TreeId kUngroupedId = -999;
// The chat the service has not stored yet (service id -1).
constexpr TreeId kNewChatId = kChatIdOffset - 1;

inline TreeId treeIdOfChat(qint64 chatId)
{
    return chatId + kChatIdOffset;
}
inline qint64 chatIdOfTree(TreeId treeId)
{
    return treeId - kChatIdOffset;
}

// A node as the chat tree makes them: tree id id + offset for a chat, id for a group; the item names the parent's
// tree id (-1 without parent). Not linked into the parent's children.
TreeNodePtr newnode(const QString &title, qint64 id, int level, TreeNodeData *parent, bool isChat);

// The first node with the tree id: the top-level nodes in order first, then below each of them.
TreeNodeData *getnode(const QList<TreeNodePtr> &nodes, TreeId id);
TreeNodeData *getsubnode(const TreeNodeData *node, TreeId id);
// The shared pointer that owns the node (in its parent's children or the top-level list), or null.
TreeNodePtr owner(const QList<TreeNodePtr> &nodes, const TreeNodeData *node);

// Builds the tree from "/grouplist" rows (in the service's order, each after its parent) and "/chatlist" rows:
// the top-level groups, then the ungrouped node. A group whose parent is not placed yet and a chat whose group is
// not in the tree are left out. makeGroupMenu and makeChatMenu fill the nodes' trailing controls.
struct Builders
{
    std::function<void(TreeNodeData *)> groupMenu;
    std::function<void(TreeNodeData *)> chatMenu;
};
QList<TreeNodePtr> buildGroups(const Json &groupList, const QString &ungroupedTitle, const Builders &builders);
void fileChats(QList<TreeNodePtr> &nodes, const QList<ChatRow> &chatList, const Builders &builders);
// fileChats in two steps, so that a long list's nodes are made off the GUI thread: makeChats makes the chat nodes of
// the rows, unfiled, each naming the tree id of the group it goes to as its item's parentId (it reads nothing but the
// rows: safe on a worker thread); fileMadeChats then files them in order beneath their groups (a chat whose group is
// not in the tree is left out), on the thread that owns the tree.
QList<TreeNodePtr> makeChats(const QList<ChatRow> &chatList, const Builders &builders);
void fileMadeChats(QList<TreeNodePtr> &nodes, const QList<TreeNodePtr> &chats);
// The same with the chats sorted to their groups on the worker too, so that the GUI thread only appends each group's
// chats: indexGroups notes the tree's groups (their nodes, whose addresses only are used on the worker, and levels);
// sortChats makes the chats and sorts them, linked to their groups, unless a chat's tree id is a group's (a walk of
// the tree may then meet the chat first) or the tree held such a chat already: then it leaves them unsorted for
// fileMadeChats, which fileSortedChats calls.
struct GroupSlot
{
    TreeNodeData *node = nullptr;
    int level = 0;
};
struct GroupIndex
{
    QHash<TreeId, GroupSlot> groups;
    bool shadowed = false; // a chat of the tree has a group's tree id
};
struct SortedChats
{
    bool sorted = false;
    QList<TreeNodePtr> chats;                                           // unsorted
    std::vector<std::pair<TreeNodeData *, QList<TreeNodePtr>>> byGroup; // sorted: each group's chats, in order
};
GroupIndex indexGroups(const QList<TreeNodePtr> &nodes);
SortedChats sortChats(const QList<ChatRow> &chatList, const Builders &builders, const GroupIndex &index);
void fileSortedChats(QList<TreeNodePtr> &nodes, SortedChats &&sorted);

// The tree ids of the marked chats below the node / in the whole tree, in display order (groups are walked at once,
// whether expanded or not).
void getsubcheckedchat(QList<TreeId> &ids, const TreeNodeData *node);
QList<TreeId> getcheckedchat(const QList<TreeNodePtr> &nodes);
// "12,20" for the tree ids of chats 12 and 20.
QString chatListText(const QList<TreeId> &treeIds);

// Sets the level of every node below the node to its parent's level + 1, depth first.
void updategrouplevel(TreeNodeData *node);

// Whether `candidate` is `node` itself or lies below it.
bool isInSubtree(const TreeNodeData *node, const TreeNodeData *candidate);

// The drop test: whether the dragged node may be filed under the target. The target must be a group other than the
// dragged node and its parent; a group may not go below itself or into the ungrouped node, and the ungrouped node is
// never moved.
bool acceptsDrop(const TreeNodeData *dragged, const TreeNodeData *target);

// Takes the node out of its parent's children (or the top-level list) and appends it to the target's children as
// its child: parent, level and item's parentId follow the target. Returns false when the node is not in the tree.
bool moveUnder(QList<TreeNodePtr> &nodes, TreeNodeData *node, TreeNodeData *target);
// Removes the node from its parent's children or the top-level list.
bool detach(QList<TreeNodePtr> &nodes, TreeNodeData *node);

// Copies of the group nodes for the group picker: same title, id and item, expanded, levels from 0, no chats.
QList<TreeNodePtr> copyGroups(const QList<TreeNodePtr> &nodes);
void copyfromtreee(TreeNodeData *copy, const TreeNodeData *source);
} // namespace ChatTree
