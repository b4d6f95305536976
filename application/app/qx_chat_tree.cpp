/*
 * Builds the chat tree, files chats beneath their groups, and finds, moves and copies nodes. A
 * child list owns its nodes through shared pointers, while the parent link is a raw pointer
 * upwards, so linking or moving a node has to change both sides. buildGroups makes the group
 * skeleton first; chats follow through makeChats and fileMadeChats, or through indexGroups,
 * sortChats and fileSortedChats, where the middle step needs only rows and group addresses. Both
 * ways must give the same tree, even when a chat and a group share a tree id.
 */
#include "app/qx_chat_tree.h"

#include "client/qx_json.h"

#include <QDebug>
#include <QHash>
#include <QSet>
#include <QStringList>
#include <algorithm>

namespace ChatTree {

// The parent is only pointed to: until the caller appends the node to parent->children, owner()
// can't find it. The level is taken as given, not derived from the parent. Chat 12 gets tree id
// 100000012, group 12 keeps 12.
TreeNodePtr newnode(const QString &title, qint64 id, int level, TreeNodeData *parent, bool isChat)
{
    auto node = std::make_shared<TreeNodeData>(title, isChat ? treeIdOfChat(id) : TreeId(id), level);
    node->item = QX_NodeItem{title, parent ? parent->id : -1, level, !isChat};
    node->parent = parent;
    return node;
}

// Tests all direct children before going deeper, so a shallow match beats one inside an earlier
// sibling. The start node itself is not tested. collectGroups repeats this order and has to change
// with it.
TreeNodeData *getsubnode(const TreeNodeData *node, TreeId id)
{
    if (!node)
        return nullptr;
    for (const TreeNodePtr &child : node->children)
        if (child->id == id)
            return child.get();
    for (const TreeNodePtr &child : node->children)
        if (!child->children.isEmpty())
            if (TreeNodeData *found = getsubnode(child.get(), id))
                return found;
    return nullptr;
}

TreeNodeData *getnode(const QList<TreeNodePtr> &nodes, TreeId id)
{
    for (const TreeNodePtr &node : nodes)
        if (node->id == id)
            return node.get();
    for (const TreeNodePtr &node : nodes)
        if (!node->children.isEmpty())
            if (TreeNodeData *found = getsubnode(node.get(), id))
                return found;
    return nullptr;
}

// Looks only in the list the node's parent link names, so no walk of the tree is needed. A node
// made by newnode but not yet appended gives null.
TreeNodePtr owner(const QList<TreeNodePtr> &nodes, const TreeNodeData *node)
{
    if (!node)
        return {};
    const QList<TreeNodePtr> &list = node->parent ? node->parent->children : nodes;
    for (const TreeNodePtr &p : list)
        if (p.get() == node)
            return p;
    return {};
}

QList<TreeNodePtr> buildGroups(const Json &groupList, const QString &ungroupedTitle, const Builders &builders)
{
    QList<TreeNodePtr> nodes;
    // Anything but an array, such as an error object, still gives a usable tree holding just the
    // ungrouped node.
    if (groupList.is_array()) {
        for (const Json &group : groupList) {
            if (!group.is_object())
                continue;
            const qint64 id = jInt(group, "id", -1);
            const qint64 parentId = jInt(group, "parent_id", -1);
            const QString name = jStr(group, "group_name");
            // A row without parent_id also reads as -1 and becomes a top-level group.
            if (parentId == -1) {
                TreeNodePtr node = newnode(name, id, 0, nullptr, false);
                // The menu builder runs before the node is in any list, but its id, level and
                // parent are already set.
                if (builders.groupMenu)
                    builders.groupMenu(node.get());
                nodes << node;
                continue;
            }
            // only groups: a chat's tree id can never equal a group id the service hands out
            TreeNodeData *parent = getnode(nodes, int(parentId));
            if (!parent || !parent->item || !parent->item->isGroup) {
                qWarning().noquote() << "chat tree: group" << id << "names no placed parent" << parentId;
                continue;
            }
            TreeNodePtr node = newnode(name, id, parent->level + 1, parent, false);
            if (builders.groupMenu)
                builders.groupMenu(node.get());
            parent->children << node;
        }
    }
    // Added after the loop, so it stands last among the top-level nodes and is not there yet while
    // rows look for their parents.
    nodes << newnode(ungroupedTitle, kUngroupedId, 0, nullptr, false);
    return nodes;
}

namespace {
// The tree id of the group a chat row goes to, as the tree has always looked it up (an id beyond int is cut to int).
TreeId groupTreeIdOf(const ChatRow &chat)
{
    return chat.groupId == -1 ? kUngroupedId : TreeId(int(chat.groupId));
}

// The node has level 0 and no parent until it is filed; its item's parentId carries the
// destination. chatMenu therefore sees an unplaced node and runs on whichever thread makes the
// chats.
TreeNodePtr makeChat(const ChatRow &chat, const Builders &builders)
{
    auto node = std::make_shared<TreeNodeData>(chat.name, treeIdOfChat(chat.id), 0);
    node->item = QX_NodeItem{chat.name, groupTreeIdOf(chat), 0, false};
    if (builders.chatMenu)
        builders.chatMenu(node.get());
    return node;
}
} // namespace

QList<TreeNodePtr> makeChats(const QList<ChatRow> &chatList, const Builders &builders)
{
    QList<TreeNodePtr> made;
    made.reserve(chatList.size());
    for (const ChatRow &chat : chatList)
        made << makeChat(chat, builders);
    return made;
}

namespace {
// The groups by tree id, the first of an id in getnode's order (top-level nodes first, then each one's subtree).
void collectGroups(QHash<TreeId, GroupSlot> &groups, const QList<TreeNodePtr> &list)
{
    // The whole level is entered before any subtree, and an id already present is kept, which
    // makes the hash answer as getnode would among groups.
    for (const TreeNodePtr &node : list)
        if (node->item && node->item->isGroup && !groups.contains(node->id))
            groups.insert(node->id, GroupSlot{node.get(), node->level});
    for (const TreeNodePtr &node : list)
        if (!node->children.isEmpty())
            collectGroups(groups, node->children);
}
} // namespace

void fileMadeChats(QList<TreeNodePtr> &nodes, const QList<TreeNodePtr> &chats)
{
    QHash<TreeId, GroupSlot> groups;
    collectGroups(groups, nodes);
    // A chat whose tree id equals a group's id would be met before that group by a walk of the tree: for a group of
    // such an id the walk is made, as it always was; every other chat goes straight to its group.
    QSet<TreeId> shadowed;
    // Example: chat 12 and a group with id 100000012 share a tree id, so that id is marked as
    // shadowed.
    auto noteChat = [&](const TreeNodeData *chat) {
        if (groups.contains(chat->id))
            shadowed.insert(chat->id);
    };
    std::function<void(const QList<TreeNodePtr> &)> noteFiled = [&](const QList<TreeNodePtr> &list) {
        for (const TreeNodePtr &node : list) {
            if (!node->item || !node->item->isGroup)
                noteChat(node.get());
            noteFiled(node->children);
        }
    };
    // Chats filed earlier can shadow a group too, so they are noted before the first new chat is
    // placed.
    noteFiled(nodes);
    for (const TreeNodePtr &chat : chats) {
        if (!chat || !chat->item)
            continue;
        const TreeId targetId = chat->item->parentId;
        // An id missing from the hash yields a default slot with a null node, which the next check
        // skips. For a shadowed id getnode may return the chat instead; that is no group, so the
        // row is left out.
        TreeNodeData *target = shadowed.contains(targetId) ? getnode(nodes, targetId) : groups.value(targetId).node;
        if (!target || !target->item || !target->item->isGroup)
            continue;
        chat->parent = target;
        chat->level = target->level + 1;
        chat->item->level = chat->level;
        target->children << chat;
        // Noted only after filing, because a chat can hide a group just from the rows that come
        // after it.
        noteChat(chat.get());
    }
}

GroupIndex indexGroups(const QList<TreeNodePtr> &nodes)
{
    GroupIndex index;
    // The groups must be complete before the walk, since a chat may stand ahead of the group whose
    // id it shares. The index holds raw node pointers and is good only while those nodes live.
    collectGroups(index.groups, nodes);
    std::function<void(const QList<TreeNodePtr> &)> walk = [&](const QList<TreeNodePtr> &list) {
        for (const TreeNodePtr &node : list) {
            if ((!node->item || !node->item->isGroup) && index.groups.contains(node->id))
                index.shadowed = true;
            walk(node->children);
        }
    };
    walk(nodes);
    return index;
}

SortedChats sortChats(const QList<ChatRow> &chatList, const Builders &builders, const GroupIndex &index)
{
    SortedChats out;
    // One clash anywhere in the rows sends the whole list to the slow way, since the result then
    // depends on the order of filing.
    const bool shadowed = index.shadowed || std::any_of(chatList.cbegin(), chatList.cend(), [&](const ChatRow &chat) {
                              return index.groups.contains(treeIdOfChat(chat.id));
                          });
    if (shadowed) {
        out.chats = makeChats(chatList, builders);
        return out;
    }
    // each group's share of the rows counted first, so that each group's list is made once at its size and every
    // node goes straight into it (a chat of no group in the tree is left out, as the walk left it, and not made)
    QHash<TreeNodeData *, size_t> at;
    std::vector<qsizetype> counts;
    for (const ChatRow &chat : chatList) {
        const auto slot = index.groups.constFind(groupTreeIdOf(chat));
        if (slot == index.groups.constEnd())
            continue;
        // Maps a group to its position in byGroup, in order of first appearance. Rows for groups
        // 5, 7, 5 give positions 0, 1, 0 and counts 2 and 1.
        auto found = at.find(slot->node);
        if (found == at.end()) {
            found = at.insert(slot->node, out.byGroup.size());
            out.byGroup.emplace_back(slot->node, QList<TreeNodePtr>());
            counts.push_back(0);
        }
        ++counts[*found];
    }
    for (size_t g = 0; g < out.byGroup.size(); ++g)
        out.byGroup[g].second.reserve(counts[g]);
    // Repeats the lookup of the counting pass, so every group reached here already has its
    // position and reserved list.
    for (const ChatRow &chat : chatList) {
        const auto slot = index.groups.constFind(groupTreeIdOf(chat));
        if (slot == index.groups.constEnd())
            continue;
        auto &[group, list] = out.byGroup[at.value(slot->node)];
        TreeNodePtr node = makeChat(chat, builders);
        node->parent = group;
        // The level comes from the slot, not from the group node, so the tree is not read while
        // another thread may be using it.
        node->level = slot->level + 1;
        node->item->level = node->level;
        list << std::move(node);
    }
    out.sorted = true;
    return out;
}

// Needs the same tree that indexGroups saw: the group pointers are followed here, and the chats'
// levels were fixed from the levels noted then.
void fileSortedChats(QList<TreeNodePtr> &nodes, SortedChats &&sorted)
{
    if (!sorted.sorted) {
        fileMadeChats(nodes, sorted.chats);
        return;
    }
    for (auto &[group, chats] : sorted.byGroup) {
        // Chats already in the group stay ahead of the new ones.
        if (group->children.isEmpty())
            group->children = std::move(chats); // taken over whole
        else
            group->children.append(std::move(chats));
    }
}

void fileChats(QList<TreeNodePtr> &nodes, const QList<ChatRow> &chatList, const Builders &builders)
{
    fileMadeChats(nodes, makeChats(chatList, builders));
}

// A group's own mark is ignored; only the marks of the chats below it count. The node must not be
// null.
void getsubcheckedchat(QList<TreeId> &ids, const TreeNodeData *node)
{
    for (const TreeNodePtr &child : node->children) {
        if (child->item && child->item->isGroup)
            getsubcheckedchat(ids, child.get());
        else if (child->checked)
            ids << child->id;
    }
}

// Only what lies below the top-level nodes is gathered, never those nodes themselves.
QList<TreeId> getcheckedchat(const QList<TreeNodePtr> &nodes)
{
    QList<TreeId> ids;
    for (const TreeNodePtr &node : nodes)
        getsubcheckedchat(ids, node.get());
    return ids;
}

QString chatListText(const QList<TreeId> &treeIds)
{
    QStringList parts;
    for (TreeId id : treeIds)
        parts << QString::number(chatIdOfTree(id));
    return parts.join(QLatin1Char(','));
}

// The node's own level must be right beforehand, as everything below is counted from it.
void updategrouplevel(TreeNodeData *node)
{
    for (const TreeNodePtr &child : node->children) {
        child->level = node->level + 1;
        if (!child->children.isEmpty())
            updategrouplevel(child.get());
    }
}

// Climbs the parent links from the candidate, so the cost is its depth, not the size of the
// subtree. A null candidate gives false.
bool isInSubtree(const TreeNodeData *node, const TreeNodeData *candidate)
{
    for (const TreeNodeData *n = candidate; n; n = n->parent)
        if (n == node)
            return true;
    return false;
}

bool acceptsDrop(const TreeNodeData *dragged, const TreeNodeData *target)
{
    if (!dragged || !target || !target->item || !target->item->isGroup)
        return false;
    if (target == dragged || target == dragged->parent)
        return false;
    // The limits below are for groups only: a chat may be dropped on the ungrouped node, which
    // takes it out of its group.
    const bool draggedIsGroup = dragged->item && dragged->item->isGroup;
    if (draggedIsGroup) {
        // the ungrouped node is no group of the service; a group can hold neither it nor be held by it, and a group
        // below itself would leave the tree
        if (dragged->id == kUngroupedId || target->id == kUngroupedId)
            return false;
        if (isInSubtree(dragged, target))
            return false;
    }
    return true;
}

// Dropping the list's pointer destroys the node if nobody else holds one. The node's parent link
// is left unchanged.
bool detach(QList<TreeNodePtr> &nodes, TreeNodeData *node)
{
    QList<TreeNodePtr> &list = node->parent ? node->parent->children : nodes;
    for (qsizetype i = 0; i < list.size(); ++i)
        if (list.at(i).get() == node) {
            list.removeAt(i);
            return true;
        }
    return false;
}

// Does not check the move; callers ask acceptsDrop first, or a group could end up beneath itself.
// Nodes below the moved one keep their old levels until updategrouplevel is run on it.
bool moveUnder(QList<TreeNodePtr> &nodes, TreeNodeData *node, TreeNodeData *target)
{
    // This pointer keeps the node alive between leaving the old list and joining the new one.
    TreeNodePtr keep = owner(nodes, node);
    if (!keep || !target)
        return false;
    // Must come before the parent link changes, because detach finds the old list through it.
    detach(nodes, node);
    node->parent = target;
    node->level = target->level + 1;
    if (node->item)
        node->item->parentId = target->id;
    target->children << keep;
    return true;
}

// Copies the item's values into a new one, so changes in the picker don't reach the real tree.
// Children and parent are left for the caller to set.
static TreeNodePtr copyNode(const TreeNodeData *source, int level)
{
    auto copy = std::make_shared<TreeNodeData>(source->title, source->id, level);
    if (source->item)
        copy->item =
            QX_NodeItem{source->item->name, source->item->parentId, source->item->level, source->item->isGroup};
    copy->expanded = true;
    return copy;
}

void copyfromtreee(TreeNodeData *copy, const TreeNodeData *source)
{
    for (const TreeNodePtr &child : source->children) {
        // A chat is skipped together with anything below it.
        if (!child->item || !child->item->isGroup)
            continue;
        TreeNodePtr childCopy = copyNode(child.get(), source->level + 1);
        childCopy->parent = copy;
        copyfromtreee(childCopy.get(), child.get());
        copy->children << childCopy;
    }
}

QList<TreeNodePtr> copyGroups(const QList<TreeNodePtr> &nodes)
{
    QList<TreeNodePtr> copies;
    for (const TreeNodePtr &node : nodes) {
        // Top-level nodes are copied without a group test, relying on buildGroups, which puts only
        // groups there; the ungrouped node is copied as well.
        TreeNodePtr copy = copyNode(node.get(), 0);
        copyfromtreee(copy.get(), node.get());
        copies << copy;
    }
    return copies;
}

} // namespace ChatTree
