/*
 * Turns a tree of shared nodes into numbered rows and back. The look-ups in both directions take
 * the same depth-first walk and enter a node's children only when it is expanded, so a row number
 * goes stale once a node is expanded, collapsed, added or removed. Each top-level look-up hands a
 * subtree to a recursive helper and carries on from the row the helper returns. Listeners hear of
 * changes through changed(), at once or gathered into one later signal.
 */
#include "qx_widget/qx_tree_model.h"

#include <QTimer>

// The child must not be null. Only its own level is set, not the levels of nodes already below it,
// so a tree has to be built from the top down.
TreeNodeData *TreeNodeData::addChild(const TreeNodePtr &child)
{
    child->parent = this;
    child->level = level + 1;
    children << child;
    return child.get();
}

TreeNodeEvents &TreeNodeEvents::instance()
{
    static TreeNodeEvents events;
    return events;
}

QXTreeViewController::QXTreeViewController(QObject *parent) : QObject(parent) {}

void QXTreeViewController::notifyListenersSoon()
{
    if (m_notifyPending)
        return;
    m_notifyPending = true;
    QTimer::singleShot(0, this, [this]() {
        // Cleared before the signal goes out, so that a listener asking again during it gets a new
        // round.
        m_notifyPending = false;
        notifyListeners();
    });
}

int QXTreeViewController::numberOfchild(const TreeNodeData *node) const
{
    if (!node)
        return 0;
    int count = int(node->children.size());
    for (const auto &child : node->children)
        if (child && child->expanded)
            count += numberOfchild(child.get());
    return count;
}

int QXTreeViewController::numberOfVisibleChild() const
{
    int count = int(treeNodes.size());
    for (const auto &node : treeNodes)
        if (node && node->expanded)
            count += numberOfchild(node.get());
    return count;
}

// Example with firstChildRow 1 and row 3, where the first of two children is expanded over one
// leaf: that child is row 1, the leaf is row 2, the inner walk returns 3, and the second child
// matches.
NodeReturn QXTreeViewController::nodeOfIndex(const TreeNodeData *node, int firstChildRow, int row) const
{
    int counter = firstChildRow;
    for (const auto &child : node->children) {
        if (!child)
            continue;
        if (counter == row)
            return NodeReturn{-1, child.get(), 0};
        ++counter;
        if (child->expanded) {
            const NodeReturn inner = nodeOfIndex(child.get(), counter, row);
            if (inner.index == -1)
                return inner;
            counter = inner.index;
        }
    }
    return NodeReturn{counter, nullptr, 0};
}

TreeNodeData *QXTreeViewController::treeNodeOfIndex(int row) const
{
    int counter = 0;
    for (const auto &node : treeNodes) {
        if (!node)
            continue;
        if (counter == row)
            return node.get();
        ++counter;
        if (node->expanded) {
            const NodeReturn inner = nodeOfIndex(node.get(), counter, row);
            if (inner.index == -1)
                return inner.node;
            counter = inner.index;
        }
    }
    return nullptr;
}

NodeReturn QXTreeViewController::subindexOfItem(const TreeNodeData *node, const TreeNodeData *target,
                                                int firstChildRow) const
{
    int counter = firstChildRow;
    for (const auto &child : node->children) {
        if (!child)
            continue;
        // Matched by id, not by address: another node object with the same id finds the row too,
        // and of visible nodes sharing an id the first wins.
        if (child->id == target->id)
            return NodeReturn{-1, child.get(), counter};
        ++counter;
        if (child->expanded) {
            const NodeReturn inner = subindexOfItem(child.get(), target, counter);
            if (inner.index == -1)
                return inner;
            counter = inner.index;
        }
    }
    return NodeReturn{counter, nullptr, 0};
}

// A target below a collapsed node is not reached and gives -1, like one that is not in the tree.
int QXTreeViewController::indexOfItem(const TreeNodeData *target) const
{
    if (!target)
        return -1;
    int counter = 0;
    for (const auto &node : treeNodes) {
        if (!node)
            continue;
        if (node->id == target->id)
            return counter;
        ++counter;
        if (node->expanded) {
            const NodeReturn inner = subindexOfItem(node.get(), target, counter);
            if (inner.index == -1)
                return inner.nodeIndex;
            counter = inner.index;
        }
    }
    return -1;
}

void QXTreeViewController::expandToNode(TreeNodeData *node)
{
    // The climb relies on the parent links. The node itself is opened too, so its own children
    // become rows as well.
    for (TreeNodeData *n = node; n; n = n->parent)
        n->expanded = true;
    emit changed();
}

void QXTreeViewController::ScrollTo(double offset)
{
    if (!m_view || !m_view->isOnScreen())
        return;
    m_view->scrollToOffset(offset);
}

double QXTreeViewController::scrollOffset() const
{
    return m_view ? m_view->scrollOffset() : 0.0;
}
