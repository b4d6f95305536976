#pragma once
// The tree view's data: nodes, the chat tree's node payload, and the controller's row look-ups. No widget includes:
// the look-ups are tested and reused without a window.
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class QWidget;

// What the controller needs of the list that shows it (the tree view implements it).
class QXTreeScrollTarget
{
public:
    virtual ~QXTreeScrollTarget() = default;
    virtual bool isOnScreen() const = 0;
    virtual double scrollOffset() const = 0;
    virtual void scrollToOffset(double offset) = 0;
};

// A node's id: 64 bits, since chat trees derive ids from the service's chat ids.
using TreeId = qint64;

// The payload of a chat-tree node.
struct QX_NodeItem
{
    QString name;
    TreeId parentId = -1;
    int level = 0;
    bool isGroup = false;
};

struct TreeNodeData;
using TreeNodePtr = std::shared_ptr<TreeNodeData>;

// One node. The screens make the nodes, link parent and children and own them (through TreeNodePtr); the view and
// the controller only read them, except `expanded`. Nodes are not copied (they are shared through TreeNodePtr).
struct TreeNodeData
{
    TreeNodeData() = default;
    explicit TreeNodeData(const QString &title_, TreeId id_ = 0, int level_ = 0) : title(title_), level(level_), id(id_)
    {
    }
    TreeNodeData(const TreeNodeData &) = delete;
    TreeNodeData &operator=(const TreeNodeData &) = delete;

    QString title;
    bool checked = false;
    std::optional<QX_NodeItem> item;
    bool expanded = false;
    int level = 0;
    TreeId id = 0;
    QList<TreeNodePtr> children;
    // Makers of the controls that the screen's row builder shows at the row's end (a row is rebuilt as it scrolls
    // into view, so the node keeps makers rather than widgets).
    QList<std::function<QWidget *()>> trailing;
    TreeNodeData *parent = nullptr; // the node above, not owned; nullptr at top level

    // recording trees
    QString audioUrl;
    QString serverFile;
    QString text;
    QString textUrl;
    QString textJson;
    QString titleText;
    // the start of a transcript too long for a list to keep whole (its text stays null: the page that opens the
    // record reads it whole)
    QString textPreview;
    qint64 size = 0;
    QString devType;
    // the same members under the names the recording pages use
    QString &filePath = serverFile;
    QString &transcriptText = text;
    QString &transcriptUrl = textUrl;
    QString &transcriptJson = textJson;
    QString &devtype = devType;

    // Appends a child, linking its parent and level.
    TreeNodeData *addChild(const TreeNodePtr &child);
};

// Tells the pages that show a node that its texts changed: a tree's fetch may fill a record (its transcript, its
// title) after a page that shows it has opened, and a page may retitle a record that a tree shows.
class TreeNodeEvents : public QObject
{
    Q_OBJECT
public:
    static TreeNodeEvents &instance();

signals:
    void nodeChanged(const TreeNodeData *node);
};

inline void notifyNodeChanged(const TreeNodeData *node)
{
    emit TreeNodeEvents::instance().nodeChanged(node);
}

// The result of one subtree walk.
struct NodeReturn
{
    int index = -1;               // the row after the subtree when the node was not in it, -1 when found
    TreeNodeData *node = nullptr; // nodeOfIndex: the node found
    int nodeIndex = 0;            // subindexOfItem: the found node's row
};

// The controller: the top-level nodes, row look-ups in both directions, expanding to a node and scrolling. Rows are
// the visible nodes numbered from 0, depth first through expanded nodes; nothing is cached, every look-up walks.
class QXTreeViewController : public QObject
{
    Q_OBJECT
public:
    explicit QXTreeViewController(QObject *parent = nullptr);

    QList<TreeNodePtr> treeNodes;
    QList<TreeNodePtr> &nodes = treeNodes;

    int numberOfVisibleChild() const;
    int numberOfchild(const TreeNodeData *node) const;
    // nullptr for a row beyond the visible rows.
    TreeNodeData *treeNodeOfIndex(int row) const;
    NodeReturn nodeOfIndex(const TreeNodeData *node, int firstChildRow, int row) const;
    int indexOfItem(const TreeNodeData *target) const;
    NodeReturn subindexOfItem(const TreeNodeData *node, const TreeNodeData *target, int firstChildRow) const;
    void expandToNode(TreeNodeData *node);
    // Jumps the attached view's list to the offset, clamped to its end; nothing when no view is on screen.
    void ScrollTo(double offset);
    // The list's scroll offset (0 without a view).
    double scrollOffset() const;

    // Tells the listeners (the view rebuilds).
    void notifyListeners() { emit changed(); }
    // The same once the event loop comes round: many rows' fetches landing together rebuild the view once.
    void notifyListenersSoon();

    // The list that shows this controller's nodes (the view attaches and detaches itself).
    void attach(QXTreeScrollTarget *view) { m_view = view; }
    void detach(QXTreeScrollTarget *view)
    {
        if (m_view == view)
            m_view = nullptr;
    }
    QXTreeScrollTarget *attachedView() const { return m_view; }

signals:
    void changed();

private:
    QXTreeScrollTarget *m_view = nullptr;
    bool m_notifyPending = false;
};
