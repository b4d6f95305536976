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
// Makes one control at the end of a node's row.
using RowControlMaker = std::function<QWidget *(TreeNodeData *node)>;

// What a recording tree's node carries besides its place in the tree: a chat or group node carries none, so that a
// long chat list's nodes stay small.
struct RecordFields
{
    QString audioUrl;
    QString serverFile; // the recording's path on the service
    QString text;       // the transcript
    QString textUrl;    // the transcript's address
    QString textJson;   // the transcript with its times
    QString titleText;
    // the start of a transcript too long for a list to keep whole (its text stays null: the page that opens the
    // record reads it whole)
    QString textPreview;
    qint64 size = 0;
    QString devType;
};

// One node. The screens make the nodes, link parent and children and own them (through TreeNodePtr); the view and
// the controller only read them, except `expanded`. Nodes are not copied (they are shared through TreeNodePtr).
struct TreeNodeData
{
    TreeNodeData() = default;
    explicit TreeNodeData(const QString &title_, TreeId id_ = 0, int level_ = 0) : title(title_), id(id_), level(level_)
    {
    }
    TreeNodeData(const TreeNodeData &) = delete;
    TreeNodeData &operator=(const TreeNodeData &) = delete;

    QString title;
    std::optional<QX_NodeItem> item;
    TreeId id = 0;
    QList<TreeNodePtr> children;
    // Makers of the controls that the screen's row builder shows at the row's end (a row is rebuilt as it scrolls
    // into view, so the node keeps makers rather than widgets). Each is given the row's node, so that many nodes can
    // share one list (a long chat list's nodes all hold the same one).
    QList<RowControlMaker> trailing;
    TreeNodeData *parent = nullptr; // the node above, not owned; nullptr at top level
    int level = 0;
    bool checked = false;
    bool expanded = false;

    // The recording's fields, made on first use. A walk that only reads takes the node const (the overload below):
    // through a non-const node it would make empty fields for every folder it passes.
    RecordFields &record()
    {
        if (!m_record)
            m_record = std::make_unique<RecordFields>();
        return *m_record;
    }
    // The recording's fields; empty ones for a node that has none.
    const RecordFields &record() const
    {
        static const RecordFields none;
        return m_record ? *m_record : none;
    }
    bool hasRecord() const { return m_record != nullptr; }

    // Appends a child, linking its parent and level.
    TreeNodeData *addChild(const TreeNodePtr &child);

private:
    std::unique_ptr<RecordFields> m_record;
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
