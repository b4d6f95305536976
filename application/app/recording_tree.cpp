/*
 * Sorts listed service files into day folders by the date in their names and ties companion files
 * to a recording through the path stem they share. An entry passes the owner check, then the name
 * parse, then gets its day folder, and after that its kind decides what happens. The folder list
 * owns the tree, while the day index holds plain pointers into it and the stem index shares
 * ownership of leaves, so both have to change together with the list. A companion is matched
 * against recordings filed before it, so the order of entries matters.
 */
#include "app/recording_tree.h"

#include "client/qx_json.h"

#include <QSet>

namespace {
// A node counts as a recording when its audioUrl is not empty; any other node is descended into
// and its own check mark is ignored.
void collectChecked(const TreeNodeData *folder, QStringList &out)
{
    for (const TreeNodePtr &node : folder->children) {
        const TreeNodeData &child = *node;
        if (child.record().audioUrl.isEmpty())
            collectChecked(&child, out);
        else if (child.checked)
            out << child.record().serverFile;
    }
}
} // namespace

TreeNodePtr RecordingTree::newNode(const QString &title)
{
    auto node = std::make_shared<TreeNodeData>(title, ++lastTreeId);
    return node;
}

void RecordingTree::clear()
{
    nodes.clear();
    // The index holds bare pointers to folders that nodes owned, so keeping it filled would let
    // getdaynode return destroyed folders.
    m_days.clear();
    m_stems.clear();
}

TreeNodeData *RecordingTree::getdaynode(const QString &day) const
{
    return m_days.value(day);
}

TreeNodeData *RecordingTree::getnode(const QString &path) const
{
    return m_stems.value(recording::pathStem(path)).get();
}

void RecordingTree::indexLeaf(const TreeNodePtr &leaf)
{
    // a leaf of the same stem already indexed stands earlier in the search order: its day folder is the same
    // (the day comes from the stem) and leaves are only appended
    const QString stem = recording::pathStem(std::as_const(*leaf).record().serverFile);
    if (!m_stems.contains(stem))
        m_stems.insert(stem, leaf);
}

void RecordingTree::rebuildLeafIndex()
{
    // The walk follows tree order because indexLeaf keeps the first leaf it meets for a stem.
    // After a removal, a later leaf of the same stem can take over.
    m_stems.clear();
    for (const TreeNodePtr &folder : nodes)
        for (const TreeNodePtr &leaf : folder->children)
            indexLeaf(leaf);
}

std::optional<RecordingTree::TitleFetch> RecordingTree::addEntry(const Json &entry)
{
    const Json *file = jFind(entry, "file");
    if (!file || !file->is_string())
        return std::nullopt;
    return addEntry(ServiceFile::fromRow(entry));
}

std::optional<RecordingTree::TitleFetch> RecordingTree::addEntry(const ServiceFile &entry)
{
    const QString path = entry.file();
    if (recording::isSkippedOwner(path.section(QLatin1Char('/'), 0, 0)))
        return std::nullopt;
    const std::optional<recording::RecordingName> name = recording::parseRecordingPath(path);
    if (!name)
        return std::nullopt;
    const QString url = entry.urlText();
    const qint64 size = entry.size;

    const QString day = name->day();
    TreeNodeData *folder = getdaynode(day);
    if (!folder) {
        TreeNodePtr node = newNode(day);
        node->level = 1;
        // The new folder is not in the list yet: the third sees 2 and starts open, the fourth sees
        // 3 and starts closed.
        node->expanded = nodes.size() < 3;
        nodes << node;
        m_days.insert(day, node.get());
        folder = node.get();
    }

    switch (name->kind) {
    case recording::FileKind::Recording: {
        TreeNodePtr leaf = newNode(recording::leafTitle(*name, size));
        leaf->expanded = true;
        leaf->record().audioUrl = url;
        leaf->record().serverFile = path;
        leaf->record().size = size;
        // A json recording serves as its own transcript, so its text address is set without
        // waiting for a companion.
        if (name->extension == QLatin1String("json"))
            leaf->record().textUrl = url;
        folder->addChild(leaf);
        indexLeaf(leaf);
        break;
    }
    case recording::FileKind::Transcript:
        if (TreeNodeData *leaf = getnode(path))
            leaf->record().textUrl = url;
        break;
    case recording::FileKind::Title:
        // The shared pointer travels with the fetch, so the leaf stays alive even if the tree
        // drops it before the text arrives.
        if (const TreeNodePtr leaf = m_stems.value(recording::pathStem(path)))
            return TitleFetch{leaf, url};
        break;
    case recording::FileKind::Other:
        break;
    }
    return std::nullopt;
}

TreeNodeData *RecordingTree::lastNode() const
{
    if (nodes.isEmpty())
        return nullptr;
    TreeNodeData *node = nodes.last().get();
    while (!node->children.isEmpty())
        node = node->children.last().get();
    return node;
}

QStringList RecordingTree::getcheckedfile() const
{
    QStringList out;
    for (const TreeNodePtr &folder : nodes)
        collectChecked(folder.get(), out);
    return out;
}

void RecordingTree::removeFiles(const QStringList &paths)
{
    const QSet<QString> gone(paths.begin(), paths.end());
    for (const TreeNodePtr &folder : nodes)
        folder->children.removeIf(
            [&](const TreeNodePtr &leaf) { return gone.contains(std::as_const(*leaf).record().serverFile); });
    // The stem index would otherwise keep the removed leaves alive and still hand them out through
    // getnode.
    rebuildLeafIndex();
}

QList<TreeNodeData *> RecordingTree::leaves() const
{
    QList<TreeNodeData *> out;
    for (const TreeNodePtr &folder : nodes)
        for (const TreeNodePtr &leaf : folder->children)
            out << leaf.get();
    return out;
}

void RecordingTree::applyTranscript(TreeNodeData *leaf, const transcript::Reading &reading)
{
    // The text is replaced each time, but an earlier textJson stays when the reading brings no
    // paragraph list.
    leaf->record().text = reading.text;
    if (reading.json)
        leaf->record().textJson = *reading.json;
    if (leaf->record().devType.isEmpty())
        leaf->record().devType = reading.devtype;
}
