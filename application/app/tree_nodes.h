#pragma once
// Small look-ups on the nodes of the recording trees. No widget includes.
#include "qx_widget/qx_tree_model.h"

// The shared pointer that owns a node (its entry among its parent's children); none for a top-level node.
inline TreeNodePtr sharedNode(const TreeNodeData *node)
{
    if (!node || !node->parent)
        return {};
    for (const TreeNodePtr &child : node->parent->children)
        if (child.get() == node)
            return child;
    return {};
}
