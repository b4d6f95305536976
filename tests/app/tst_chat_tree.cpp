// The chat tree's filing of the chat list without a window: chats made apart from the tree (as on a worker thread),
// also sorted to their groups there, and filed afterwards land where one walk of the tree per chat put them, odd rows
// and odd ids included.
#include "app/qx_chat_tree.h"

#include <QRandomGenerator>
#include <QtTest>

namespace {
// The filing as it was done before the nodes were made apart: a walk of the tree for each chat.
void fileByWalk(QList<TreeNodePtr> &nodes, const QList<ChatRow> &chats)
{
    for (const ChatRow &chat : chats) {
        TreeNodeData *target =
            ChatTree::getnode(nodes, chat.groupId == -1 ? ChatTree::kUngroupedId : int(chat.groupId));
        if (!target || !target->item || !target->item->isGroup)
            continue;
        TreeNodePtr node = ChatTree::newnode(chat.name, chat.id, target->level + 1, target, true);
        target->children << node;
    }
}

// Every node depth first: what the tree view shows of it and how it is linked.
void dump(QStringList &out, const QList<TreeNodePtr> &nodes, const TreeNodeData *parent)
{
    for (const TreeNodePtr &n : nodes) {
        QVERIFY(n->parent == parent);
        const QX_NodeItem item = n->item.value_or(QX_NodeItem{});
        out << QStringLiteral("%1|%2|%3|%4|%5|%6|%7")
                   .arg(n->title)
                   .arg(n->id)
                   .arg(n->level)
                   .arg(item.name)
                   .arg(item.parentId)
                   .arg(item.level)
                   .arg(item.isGroup);
        dump(out, n->children, n.get());
    }
}

QStringList dumped(const QList<TreeNodePtr> &nodes)
{
    QStringList out;
    dump(out, nodes, nullptr);
    return out;
}

Json group(qint64 id, qint64 parent, const char *name)
{
    return Json{{"id", id}, {"parent_id", parent}, {"group_name", name}};
}
} // namespace

class TestChatTree : public QObject
{
    Q_OBJECT
private slots:
    // A table of odd rows: the chat of a group that is not in the tree is left out, a group id beyond int is cut to
    // int as the walk always cut it, a chat whose tree id is a group's id hides that group from the chats after it,
    // and order, levels and parents follow the groups.
    void oddRowsLandWhereTheWalkPutThem()
    {
        Json groups = Json::array({group(3, -1, "g3"), group(8, -1, "g8"), group(5, 8, "g5")});
        const QList<ChatRow> chats{
            {12, 3, QStringLiteral("a")},
            {15, 5, QStringLiteral("b")},
            {20, -1, QStringLiteral("c")},
            {21, 99, QStringLiteral("no such group")},
            {22, (qint64(1) << 32) + 3, QStringLiteral("cut to 3")},
            {-1, -1, QString()},
            {5 - ChatTree::kChatIdOffset, 3, QStringLiteral("tree id 5")},
            {23, 5, QStringLiteral("behind the chat of tree id 5")},
            {24, 8, QStringLiteral("d")},
        };
        QList<TreeNodePtr> walked = ChatTree::buildGroups(groups, QStringLiteral("未分组"), {});
        fileByWalk(walked, chats);
        QList<TreeNodePtr> filed = ChatTree::buildGroups(groups, QStringLiteral("未分组"), {});
        ChatTree::fileChats(filed, chats, {});
        QCOMPARE(dumped(filed), dumped(walked));
        // sorted on the worker: the chat of tree id 5 shadows group 5, so the walk's filing is kept
        QList<TreeNodePtr> sorted = ChatTree::buildGroups(groups, QStringLiteral("未分组"), {});
        ChatTree::SortedChats made = ChatTree::sortChats(chats, {}, ChatTree::indexGroups(sorted));
        QVERIFY(!made.sorted);
        ChatTree::fileSortedChats(sorted, std::move(made));
        QCOMPARE(dumped(sorted), dumped(walked));
        // without it the chats are sorted there, and land in the same places
        QList<ChatRow> plain = chats;
        plain.removeAt(6);
        QList<TreeNodePtr> plainWalked = ChatTree::buildGroups(groups, QStringLiteral("未分组"), {});
        fileByWalk(plainWalked, plain);
        QList<TreeNodePtr> plainSorted = ChatTree::buildGroups(groups, QStringLiteral("未分组"), {});
        made = ChatTree::sortChats(plain, {}, ChatTree::indexGroups(plainSorted));
        QVERIFY(made.sorted);
        ChatTree::fileSortedChats(plainSorted, std::move(made));
        QCOMPARE(dumped(plainSorted), dumped(plainWalked));
        // what that is, spelled out
        const auto titles = [](const TreeNodeData *n) {
            QStringList out;
            for (const TreeNodePtr &child : n->children)
                out << child->title;
            return out;
        };
        QCOMPARE(titles(filed[0].get()), (QStringList{"a", "cut to 3", "tree id 5"}));
        QCOMPARE(titles(filed[1].get()), (QStringList{"g5", "d"}));
        const TreeNodeData *g5 = filed[1]->children[0].get();
        QCOMPARE(titles(g5), QStringList{"b"});
        QCOMPARE(g5->children[0]->level, 2);
        QCOMPARE(g5->children[0]->item->parentId, TreeId(5));
        QCOMPARE(titles(filed[2].get()), (QStringList{"c", ""}));
    }

    // Random group trees and chat lists, odd ids among them: the chats made apart and filed afterwards (also into a
    // tree that holds chats already, and with the makers' trailing controls) give the tree the walk gave.
    void filedAsTheWalkFiledThem()
    {
        for (quint32 seed = 1; seed <= 300; ++seed) {
            QRandomGenerator rng(seed);
            const auto pick = [&](std::initializer_list<qint64> ids) {
                return *(ids.begin() + rng.bounded(int(ids.size())));
            };
            Json groups = Json::array();
            const int groupCount = rng.bounded(6);
            for (int i = 0; i < groupCount; ++i)
                groups.push_back(group(pick({1, 2, 3, 4, 7}), pick({-1, -1, 1, 2, 3, 9}), "g"));
            QList<QList<ChatRow>> batches;
            for (int b = 0; b < 2; ++b) {
                QList<ChatRow> chats;
                const int chatCount = rng.bounded(12);
                for (int i = 0; i < chatCount; ++i)
                    chats << ChatRow{pick({1, 2, 3, 5, -1, 3 - ChatTree::kChatIdOffset, 7 - ChatTree::kChatIdOffset}),
                                     pick({-1, 1, 2, 3, 4, 7, 9, (qint64(1) << 32) + 2}),
                                     QString::number(rng.bounded(100))};
                batches << chats;
            }
            QList<TreeNodePtr> walked = ChatTree::buildGroups(groups, QStringLiteral("u"), {});
            QList<TreeNodePtr> filed = ChatTree::buildGroups(groups, QStringLiteral("u"), {});
            QList<TreeNodePtr> sorted = ChatTree::buildGroups(groups, QStringLiteral("u"), {});
            ChatTree::Builders builders;
            builders.chatMenu = [](TreeNodeData *n) {
                n->trailing = {[](TreeNodeData *) -> QWidget * { return nullptr; }};
            };
            for (const QList<ChatRow> &chats : batches) {
                fileByWalk(walked, chats);
                ChatTree::fileMadeChats(filed, ChatTree::makeChats(chats, builders));
                ChatTree::fileSortedChats(sorted, ChatTree::sortChats(chats, builders, ChatTree::indexGroups(sorted)));
            }
            QCOMPARE(dumped(filed), dumped(walked));
            QCOMPARE(dumped(sorted), dumped(walked));
            // every chat filed carries its menu's maker
            std::function<int(const QList<TreeNodePtr> &)> chatsWithoutMenu = [&](const QList<TreeNodePtr> &list) {
                int missing = 0;
                for (const TreeNodePtr &n : list)
                    missing += (n->item && !n->item->isGroup && n->trailing.size() != 1) + chatsWithoutMenu(n->children);
                return missing;
            };
            QCOMPARE(chatsWithoutMenu(filed), 0);
            QCOMPARE(chatsWithoutMenu(sorted), 0);
        }
    }
};

QTEST_GUILESS_MAIN(TestChatTree)
#include "tst_chat_tree.moc"
