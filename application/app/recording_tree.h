#pragma once
// The recordings tree: a day folder for every calendar day with recordings, and under it one leaf per recording, made
// from pages of service file entries ({"file", "url", "size"}). Companion files (transcript, title) find their
// recording through an index by stem; day folders are found through an index by day. No widget includes: tested
// and reused without a window.
#include "app/recording_names.h"
#include "app/transcript_text.h"
#include "client/qx_api.h"
#include "qx_widget/qx_tree_model.h"

#include <QHash>
#include <QStringList>

class RecordingTree
{
public:
    // Day folders in order of creation: the root list of the tree.
    QList<TreeNodePtr> nodes;
    // The last id given to a node; ids are never reused while the tree lives, not even by clear().
    int lastTreeId = 0;

    // A title companion whose text is still to be fetched into the leaf's titleText.
    struct TitleFetch
    {
        TreeNodePtr leaf;
        QString url;
    };

    // Files one service entry into the tree: skipped owners and unreadable entries are left out; a recording adds a
    // leaf; a transcript sets its recording's transcriptUrl; a title is handed back to be fetched. A companion whose
    // recording is not in the tree is dropped, but its day folder is made as for any entry.
    std::optional<TitleFetch> addEntry(const ServiceFile &entry);
    // The same for a row as the service sends it (a `file` that is no text is left out).
    std::optional<TitleFetch> addEntry(const Json &entry);

    // Empties the tree (the ids go on counting).
    void clear();

    // The day folder whose title is the day text, or nullptr.
    TreeNodeData *getdaynode(const QString &day) const;
    // The first leaf, searching the day folders and their leaves in order, whose path before its first "." equals the
    // given path's; nullptr when there is none.
    TreeNodeData *getnode(const QString &path) const;
    // The node that ends the tree: the last day folder, then the last child while there is one (nullptr for none).
    TreeNodeData *lastNode() const;

    // The paths of the checked leaves, day folders in order, their children in order (folders searched through).
    QStringList getcheckedfile() const;
    // Removes the leaves whose paths are listed from every day folder; day folders stay, also when emptied.
    void removeFiles(const QStringList &paths);

    // Every leaf in tree order.
    QList<TreeNodeData *> leaves() const;

    // Fills a leaf's transcript members from a transcript as received: the shown text, the paragraph list (split when
    // it applies) and, when still unset, the device type.
    static void applyTranscript(TreeNodeData *leaf, const transcript::Reading &reading);

private:
    TreeNodePtr newNode(const QString &title);
    void indexLeaf(const TreeNodePtr &leaf);
    void rebuildLeafIndex();

    QHash<QString, TreeNodeData *> m_days; // day text -> folder
    QHash<QString, TreeNodePtr> m_stems;   // path stem -> first leaf in tree order
};
