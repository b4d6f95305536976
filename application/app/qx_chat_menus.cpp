// The chat page's group and chat menus, and organizing chats: the organize mode's batch move with its group picker,
// and drag and drop of single rows onto groups. Every change asks the service first and edits the tree in memory
// when it agrees.
#include "app/qx_chat.h"

#include "app/qx_chat_tree.h"
#include "app/qx_chat_widgets.h"
#include "client/qx_api.h"
#include "common/qx_common.h"
#include "common/qx_font.h"
#include "common/qx_icons.h"
#include "common/qx_overlay.h"
#include "qx_widget/qx_treeview.h"
#include "shell/app_localizations.h"
#include "state/root_state.h"

#include <QCoroFuture>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPromise>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

using namespace ChatTree;

namespace {
// The one-line input dialog, awaited: the text on Confirm, nothing on Cancel or a tap outside.
QCoro::Task<std::optional<QString>> askText(const QString &title, const QString &initial, QWidget *context)
{
    // QPromise can be moved but not copied, while finish is copied into two callbacks, so the
    // promise sits behind a shared pointer. The done flag is shared for the same reason: every
    // copy of finish has to see the same state.
    auto promise = std::make_shared<QPromise<std::optional<QString>>>();
    promise->start();
    auto done = std::make_shared<bool>(false);
    auto finish = [promise, done](std::optional<QString> value) {
        // Both the dialog's own callback and its finished signal can end the wait. The first
        // outcome counts and a later one is dropped, so the promise gets one result and is
        // finished once.
        if (*done)
            return;
        *done = true;
        promise->addResult(value);
        promise->finish();
    };
    InputMessage(
        title, initial, [finish](bool ok, QString text) { finish(ok ? std::optional(text) : std::nullopt); }, context);
    // InputMessage hands back no dialog here, so the newest open one is taken as the dialog it has
    // just put up. This has to run straight after that call, before another dialog can open on
    // top.
    const QList<QX_OverlayDialog *> open = QX_OverlayDialog::openDialogs();
    if (!open.isEmpty())
        QObject::connect(open.last(), &QX_OverlayDialog::finished, open.last(),
                         [finish](const QVariant &, bool dismissed) {
                             // Only a dismissal is answered here. Closing through a button already
                             // reaches finish through the callback given to InputMessage.
                             if (dismissed)
                                 finish(std::nullopt);
                         });
    QFuture<std::optional<QString>> future = promise->future();
    // The coroutine is suspended until finish runs, so the result() call after it finds its value
    // ready and does not block the event loop.
    co_await future;
    co_return future.result();
}

// Builds the question for a confirm box: with 删除分组 and a group titled Work it gives 是否删除分组“Work”.
QString quoted(const QString &what, const QString &title)
{
    return QStringLiteral("是否") + what + QStringLiteral("“") + title + QStringLiteral("”");
}
} // namespace

// ---- menus -------------------------------------------------------------------------------------------------------

QToolButton *Tovik_Chat::makeMenuButton(TreeNodeData *node, bool groupMenu)
{
    auto *button = new QToolButton;
    button->setObjectName(groupMenu ? QStringLiteral("groupMenu") : QStringLiteral("chatMenu"));
    button->setAutoRaise(true);
    button->setIcon(chatMoreIcon(QColor(0xFF777777)));
    button->setIconSize(QSize(20, 20));
    // The id is copied while the node is known to exist. The click handler may run much later,
    // when the raw node pointer can no longer be trusted to mean the same row.
    const TreeId id = node->id;
    connect(button, &QToolButton::clicked, this, [this, button, node, groupMenu, id]() {
        // The raw pointer is first looked up in the current tree, and only the owning pointer
        // found there is read. The id check covers a reloaded tree in which a different node
        // happens to sit at the old address.
        TreeNodePtr keep = owner(nodes, node);
        if (!keep || keep->id != id)
            return;
        auto *menu = new QMenu(this);
        menu->setObjectName(groupMenu ? QStringLiteral("groupMenuList") : QStringLiteral("chatMenuList"));
        // Each click builds a new menu, so a closed one must free itself or they would pile up as
        // children of the page until it goes.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        // the label's size is the menu's font, so the menu measures its entries with it (a size set in the style
        // sheet alone is not measured, and the entries' last characters were cut)
        menu->setFont(qxPixelFont(14));
        // the item's padding moves its label only: the icon takes its own, or it touches the menu's edge
        menu->setStyleSheet(QStringLiteral(
            "QMenu::item { min-height: 48px; padding: 0 16px 0 8px; } QMenu::icon { padding-left: 16px; }"));
        const QColor ic = qx_theme::theme().textColor;
        struct Entry
        {
            QString value, label, icon;
        };
        const QList<Entry> entries =
            groupMenu
                ? QList<Entry>{{QStringLiteral("addgroup"), zhEn("添加分组", "Add Group"), QStringLiteral("folder")},
                               {QStringLiteral("editgroup"), zhEn("修改分组", "Modify Group"), QStringLiteral("edit")},
                               {QStringLiteral("delgroup"), zhEn("删除分组", "Delete Group"), QStringLiteral("delete")},
                               {QStringLiteral("newchat"), zhEn("新建聊天", "Create Chat"), QStringLiteral("add")}}
                : QList<Entry>{{QStringLiteral("editchat"), zhEn("修改聊天", "Modify Chat"), QStringLiteral("edit")},
                               {QStringLiteral("delchat"), zhEn("删除聊天", "Delete Chat"), QStringLiteral("delete")}};
        for (const Entry &e : entries) {
            QAction *a = menu->addAction(qxIcon(e.icon, ic, 16), e.label);
            a->setData(e.value);
            // The action holds the owning pointer, not the raw one, so the node outlives a tree
            // reload that happens while the menu is open. The handlers still check that it belongs
            // to the tree before they change anything.
            connect(a, &QAction::triggered, this, [this, keep, groupMenu, value = e.value]() {
                if (groupMenu)
                    onGroupMenu(keep.get(), value);
                else
                    onChatMenu(keep.get(), value);
            });
        }
        // popup returns at once instead of waiting for a choice, which is why the actions capture
        // by value everything they need. The menu opens at the button's lower left corner.
        menu->popup(button->mapToGlobal(QPoint(0, button->height())));
    });
    return button;
}

// Replaces the row's trailing controls with a single maker for the group menu button. The maker
// gets the row's node when it is called, so nothing is built here. A group created in memory needs
// this call too, or its row would have no menu.
void Tovik_Chat::getmenu(TreeNodeData *node)
{
    node->trailing = {[this](TreeNodeData *row) -> QWidget * { return makeMenuButton(row, true); }};
}

QList<RowControlMaker> Tovik_Chat::chatRowControls(Tovik_Chat *page)
{
    return {[page](TreeNodeData *row) -> QWidget * { return page->makeMenuButton(row, false); }};
}

// Maps the value stored in a menu action to its operation. The coroutines started here are not
// awaited: a QCoro task begins running when called and carries on after its task object is
// dropped, so each one reports its own errors and guards against the page going away.
void Tovik_Chat::onGroupMenu(TreeNodeData *node, const QString &value)
{
    if (!node)
        return;
    // An id of -1 asks for a new group below this node. The edit case passes the node's parent and
    // its own id instead, and for a top-level group that parent is null.
    if (value == QLatin1String("addgroup"))
        newormodifysubgroup(node, -1);
    else if (value == QLatin1String("editgroup"))
        newormodifysubgroup(node->parent, node->id);
    else if (value == QLatin1String("delgroup"))
        delgroup(node);
    else if (value == QLatin1String("newchat"))
        newchat(node);
}

void Tovik_Chat::onChatMenu(TreeNodeData *node, const QString &value)
{
    if (!node)
        return;
    if (value == QLatin1String("delchat"))
        delchat(node);
    else if (value == QLatin1String("editchat"))
        editchat(node);
}

// Puts the New Chat node under the given group, which must not be null. It neither redraws nor
// selects: callers do both afterwards, looking the node up by kNewChatId.
void Tovik_Chat::placeNewChatNode(TreeNodeData *group)
{
    // the tree holds at most one New Chat node: an existing one moves
    TreeNodePtr fresh;
    if (TreeNodeData *existing = getnode(kNewChatId)) {
        // The owning pointer is taken before the detach. Once the tree lets go of the node, this
        // may be all that keeps it alive until it is added to the new group.
        fresh = owner(nodes, existing);
        detach(nodes, existing);
        existing->level = group->level + 1;
        existing->parent = group;
        // The level and parent are kept both in the node and in its item, so both are changed
        // together. Under a group at level 1 the node and its item get level 2.
        if (existing->item) {
            existing->item->parentId = group->id;
            existing->item->level = existing->level;
        }
    } else {
        fresh = newnode(zhEn("新聊天", "New Chat"), -1, group->level + 1, group, true);
    }
    if (!fresh)
        return;
    treeController->expandToNode(fresh.get());
    group->children << fresh;
}

void Tovik_Chat::newchat(TreeNodeData *group)
{
    // Only a group can take the new chat. A null node, one without an item, or a chat row ends the
    // call with nothing changed.
    if (!group || !group->item || !group->item->isGroup)
        return;
    placeNewChatNode(group);
    redrawSidebar();
    OnNodeClick(getnode(kNewChatId));
}

// Creates a group when groupId is negative and renames an existing one otherwise. It asks for the
// name, sends it to the service and, once that succeeds, repeats the change in the tree.
// Cancelling the dialog sends nothing.
QCoro::Task<> Tovik_Chat::newormodifysubgroup(TreeNodeData *parent, TreeId groupId)
{
    // The page can be destroyed while the coroutine waits for the user or the service. The guarded
    // pointer turns null then, so it is tested after every co_await before any member is touched.
    QPointer<Tovik_Chat> self(this);
    TreeNodePtr keepParent = parent ? owner(nodes, parent) : TreeNodePtr();
    if (parent && !keepParent)
        co_return;
    QString initial = zhEn("新分组", "New Group");
    if (groupId >= 0)
        if (TreeNodeData *g = getnode(groupId))
            initial = g->title;
    // Copied before the first wait, because after it only the id can be used to find the parent
    // again. -1 tells the service that the group has no parent.
    const TreeId parentId = parent ? parent->id : -1;
    const std::optional<QString> text = co_await askText(zhEn("输入分组名称", "Enter Group Name"), initial, this);
    if (!self || !text)
        co_return;
    const qint64 n = co_await m_api->addormodifygroup(groupId, parentId, *text);
    if (!self)
        co_return;
    // A negative answer means failure. Otherwise, for a new group, the answer is the id under
    // which its node is added below.
    if (n < 0) {
        ShowMessage(zhEn("错误", "Error"), zhEn("操作分组失败", "Group operation failed"), false, {}, this);
        co_return;
    }
    // the tree may have been loaded again meanwhile: the parent is looked up anew, never read through the old node
    if (parentId >= 0) {
        parent = getnode(parentId);
        if (!parent) {
            // The service has made the change but the parent is no longer in the tree, so there is
            // nowhere to put it. Loading the tree again brings both sides back in line.
            init();
            co_return;
        }
    }
    if (parent)
        treeController->expandToNode(parent);
    if (groupId < 0) {
        TreeNodePtr node = newnode(*text, n, parent ? parent->level + 1 : 0, parent, false);
        getmenu(node.get());
        if (parent)
            parent->children << node;
        else
            nodes << node; // after the ungrouped node until the tree is loaded again
    } else if (TreeNodeData *g = getnode(groupId)) {
        // The title is held by the node and the name by its item, and both have to change or they
        // would disagree.
        g->title = *text;
        if (g->item)
            g->item->name = *text;
    }
    redrawSidebar();
}

// The shared part of deleting a group or a chat: ask, send the request, report the outcome. It
// returns the owning pointer when the service has deleted the entry, and null when the node is not
// in the tree, the user declines, the page is gone or the request fails. It does not touch the
// tree: that is left to the caller.
QCoro::Task<TreeNodePtr> Tovik_Chat::confirmDelete(TreeNodeData *node, QString what,
                                                   std::function<QCoro::Task<bool>(qint64)> request, qint64 serviceId)
{
    QPointer<Tovik_Chat> self(this);
    TreeNodePtr keep = owner(nodes, node);
    if (!keep)
        co_return TreeNodePtr();
    const auto answer = co_await showMessageAsync(zhEn("确认", "Confirm"), quoted(what, keep->title), true, this);
    // No answer counts as a refusal, and so does any value other than 1.
    if (!self || !answer || *answer != 1)
        co_return TreeNodePtr();
    const bool ok = co_await request(serviceId);
    if (!self)
        co_return TreeNodePtr();
    if (!ok) {
        ShowFailureToast(zhEn("删除失败", "Failed to delete"), this);
        co_return TreeNodePtr();
    }
    ShowToast(zhEn("删除成功", "Successfully deleted"), this);
    // Returning the owning pointer lets the caller read the node's parent and children even if the
    // tree has been replaced during the waits.
    co_return keep;
}

QCoro::Task<> Tovik_Chat::delgroup(TreeNodeData *node)
{
    QPointer<Tovik_Chat> self(this);
    if (!node)
        co_return;
    // (named values only: GCC 12 destroys a lambda turned into a std::function inside an awaited call twice)
    const std::function<QCoro::Task<bool>(qint64)> request = [api = m_api](qint64 id) { return api->delgroup(id); };
    const QString what = zhEn("删除分组", "Delete Group");
    // A group goes to the service under its tree id as it is, while delchat has to convert the id
    // with chatIdOfTree first.
    const TreeId id = node->id;
    const TreeNodePtr keep = co_await confirmDelete(node, what, request, id);
    if (!self || !keep)
        co_return;
    if (!owner(nodes, keep.get())) {
        init(); // the tree was loaded again meanwhile
        co_return;
    }
    const bool hadChildren = !keep->children.isEmpty();
    detach(nodes, keep.get());
    if (hadChildren)
        init(); // what became of its chats and subgroups is the service's to say
    else
        redrawSidebar();
}

QCoro::Task<> Tovik_Chat::editchat(TreeNodeData *node)
{
    QPointer<Tovik_Chat> self(this);
    TreeNodePtr keep = owner(nodes, node);
    if (!keep)
        co_return;
    const std::optional<QString> text = co_await askText(zhEn("修改聊天标题", "Modify Chat Title"), keep->title, this);
    if (!self || !text)
        co_return;
    // Tree ids and the service's chat ids are different numbers, so the id is converted before it
    // is sent.
    const bool ok = co_await m_api->renmaechat(chatIdOfTree(keep->id), *text);
    if (!self)
        co_return;
    if (!ok) {
        ShowFailureToast(zhEn("修改聊天标题", "Modify Chat Title") + QStringLiteral("失败"), this);
        co_return;
    }
    keep->title = *text;
    if (keep->item)
        keep->item->name = *text;
    redrawSidebar();
}

// Deletes the chat after a confirmation and then selects another row, so that the page does not
// stay on a chat that is gone.
QCoro::Task<> Tovik_Chat::delchat(TreeNodeData *node)
{
    QPointer<Tovik_Chat> self(this);
    if (!node)
        co_return;
    // (named values only: GCC 12 destroys a lambda turned into a std::function inside an awaited call twice)
    const std::function<QCoro::Task<bool>(qint64)> request = [api = m_api](qint64 id) { return api->delchat(id); };
    const QString what = zhEn("删除聊天", "Delete Chat");
    const qint64 chatId = chatIdOfTree(node->id);
    const TreeNodePtr keep = co_await confirmDelete(node, what, request, chatId);
    if (!self || !keep)
        co_return;
    // the tree may have been loaded again meanwhile: then the node and its parent are no longer the tree's
    if (!owner(nodes, keep.get())) {
        init();
        co_return;
    }
    // Taken before the detach, as the steps after it need the group the chat stood in. A chat
    // without a parent is just removed, and no other row is clicked.
    TreeNodeData *parent = keep->parent;
    detach(nodes, keep.get());
    if (parent) {
        if (!parent->children.isEmpty()) {
            OnNodeClick(parent->children.first().get());
        } else {
            // The deleted chat was the group's last child, so the New Chat node is placed there to
            // give the page something to select.
            placeNewChatNode(parent);
            OnNodeClick(getnode(kNewChatId));
        }
    }
    redrawSidebar();
}

// ---- organizing: batch move -----------------------------------------------------------------------------------------

QCoro::Task<> Tovik_Chat::selectgroup()
{
    QPointer<Tovik_Chat> self(this);
    const qx_theme_color &c = qx_theme::theme();
    // the picker's own tree of copies, dropped with the dialog
    auto copies = std::make_shared<QList<TreeNodePtr>>(copyGroups(nodes));
    // The extra pointer level is deliberate: the row builder and the tap handler share one
    // selection, so a tap that stores a new node is seen by the rows when they are next built. It
    // starts out null, meaning nothing is chosen.
    auto chosen = std::make_shared<TreeNodePtr>();
    auto *controller = new QXTreeViewController;
    controller->treeNodes = *copies;

    auto *dialog = new QX_OverlayDialog(this, true);
    dialog->setObjectName(QStringLiteral("selectGroupDialog"));
    // The controller was created without a parent. Giving it to the dialog ties its life to the
    // view that uses it.
    controller->setParent(dialog);
    auto *title = new QLabel(zhEn("选择分组", "Select Group"), dialog->panel());
    title->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 16px;"));
    dialog->panelLayout()->addWidget(title);
    auto *view = new QXTreeView(
        [chosen, c](QWidget *context, TreeNodeData *n) -> QWidget * {
            const bool isChosen = *chosen && chosen->get() == n;
            auto *row = new ChatTreeRow(isChosen ? selectedRowColor() : c.backgroundColor, Qt::transparent, context);
            row->setObjectName(QStringLiteral("pickerRow"));
            row->setProperty("treeId", n->id);
            auto *l = new QHBoxLayout(row);
            // The indent grows by 10 pixels a level: a group at level 0 starts at 10, one at level
            // 2 at 30.
            l->setContentsMargins(10 * (n->level + 1), 0, 0, 0);
            l->setSpacing(8);
            auto *icon = new QLabel(row);
            icon->setPixmap(qxIcon(QStringLiteral("folder_open"), c.menuIconColor, 20).pixmap(20, 20));
            l->addWidget(icon);
            auto *label = new ChatElideLabel(n->title, row);
            label->setTextColor(c.textColor);
            l->addWidget(label, 1);
            return row;
        },
        controller,
        [chosen, copies, controller](TreeNodeData *n) {
            // The tap delivers a raw pointer, but the selection must own its node. The top-level
            // copies are compared directly, and deeper ones are searched by id and accepted only
            // if the very same node is found.
            for (const TreeNodePtr &top : *copies) {
                if (top.get() == n) {
                    *chosen = top;
                    break;
                }
                if (TreeNodeData *found = ChatTree::getsubnode(top.get(), n->id); found == n) {
                    *chosen = owner(*copies, n);
                    break;
                }
            }
            // Makes the view build its rows again, which moves the highlight to the node just
            // chosen.
            controller->notifyListeners();
        },
        QMargins(), {}, dialog->panel());
    view->setObjectName(QStringLiteral("groupPicker"));
    view->setFixedSize(320, 600);
    dialog->panelLayout()->addWidget(view);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *confirm = new QPushButton(zhEn("确定", "Confirm"), dialog->panel());
    confirm->setObjectName(QStringLiteral("pickerConfirm"));
    auto *cancel = new QPushButton(zhEn("取消", "Cancel"), dialog->panel());
    cancel->setObjectName(QStringLiteral("pickerCancel"));
    buttons->addWidget(confirm);
    buttons->addWidget(cancel);
    dialog->panelLayout()->addLayout(buttons);
    connect(confirm, &QPushButton::clicked, dialog, [dialog]() { dialog->closeWithResult(1); });
    connect(cancel, &QPushButton::clicked, dialog, [dialog]() { dialog->closeWithResult(0); });
    dialog->open();
    const QVariant result = co_await dialog->result();
    // An invalid result means the dialog ended without either button. That and Cancel both leave
    // the organize mode and the ticked chats as they were.
    if (!self || !result.isValid() || result.toInt() != 1)
        co_return;
    if (!*chosen) {
        ShowMessage(zhEn("信息", "Information"), zhEn("必须选择一个分组", "Must select a group"), false, {}, this);
        co_return;
    }
    TreeNodePtr pick = *chosen;
    co_await movemultichattogroup(pick.get());
}

// Takes a node from the picker's copied tree and uses only its id, to find the real group in the
// page's tree. The checked chats are then moved there with one request for the whole list.
QCoro::Task<> Tovik_Chat::movemultichattogroup(TreeNodeData *copy)
{
    QPointer<Tovik_Chat> self(this);
    if (!copy)
        co_return;
    TreeNodePtr target = owner(nodes, getnode(copy->id));
    if (!target)
        co_return;
    // The list is fixed before the request, so the rows moved afterwards are exactly the ones the
    // service was told about, even if ticks change during the wait.
    const QList<TreeId> ids = getcheckedchat(nodes);
    if (ids.isEmpty()) {
        ShowMessage(zhEn("信息", "Information"), zhEn("没有选择任何聊天！", "No chat selected!"), false, {}, this);
        co_return;
    }
    const bool ok = co_await m_api->addchatlisttogroup(chatListText(ids), target->id);
    if (!self)
        co_return;
    if (!ok) {
        ShowMessage(zhEn("信息", "Information"), zhEn("批量组织聊天失败", "Failed to organize chats in batches"), false,
                    {}, this);
        co_return;
    }
    for (TreeId id : ids) {
        // Each chat is looked up again by id, since the tree may have changed during the wait. One
        // that is no longer there is skipped.
        TreeNodeData *n = getnode(id);
        if (!n)
            continue;
        n->checked = false;
        if (moveUnder(nodes, n, target.get()) && n->item)
            n->item->level = n->level;
    }
    // Reached only on success. After a failed request the mode and the ticks stay, so the user can
    // try again without choosing the chats once more.
    isOrganizing = false;
    redrawSidebar();
}

// ---- organizing: drag and drop ------------------------------------------------------------------------------------

void Tovik_Chat::startDrag(TreeNodeData *node, const QPoint &globalPos, const QPoint &grabOffset)
{
    // No drag starts while the page is sending.
    if (isSending || !node)
        return;
    // The owning pointer keeps the dragged node alive until the drop, even if the tree is loaded
    // again in between. m_draggedNode is the plain pointer to the same node, and dragEnd clears
    // both.
    m_draggedKeep = owner(nodes, node);
    if (!m_draggedKeep)
        return;
    m_draggedNode = node;
    isDragging = true;
    dropTargetId = -1;
    if (m_dragTile)
        m_dragTile->deleteLater();
    auto nodeAt = [this](const QPoint &global) -> TreeNodeData * {
        QWidget *vp = m_treeView->viewport();
        const QPoint p = vp->mapFromGlobal(global);
        // Outside the list there is no target, so letting go there ends the drag without a move.
        if (!vp->rect().contains(p))
            return nullptr;
        // All rows have the same height, so the row follows from the position in the scrolled
        // content. With rows of 40, a scroll offset of 100 and the pointer at 50, 150 / 40 gives
        // row 3.
        const int row = int((p.y() + treeController->scrollOffset()) / m_treeView->rowHeight());
        return treeController->treeNodeOfIndex(row);
    };
    auto *tile = new ChatDragTile(
        node->title, this,
        [this, nodeAt](const QPoint &global) {
            TreeNodeData *t = nodeAt(global);
            // The sidebar is redrawn only when the pointer reaches another row, not at every mouse
            // move within the same one.
            if (t && t->id != dropTargetId)
                dragEnter(t);
        },
        [this, nodeAt](const QPoint &global) {
            TreeNodeData *t = nodeAt(global);
            if (m_dragTile) {
                m_dragTile->releaseMouse();
                m_dragTile->hide();
                // This runs inside a callback the tile itself owns, so deleting the tile directly
                // would destroy the code being executed. With the member cleared here, dragEnd
                // finds no tile and skips its own cleanup.
                m_dragTile->deleteLater();
                m_dragTile = nullptr;
            }
            dragEnd(t);
        });
    tile->grabOffset = grabOffset;
    // Subtracting the grab offset keeps the pointer on the spot where the row was picked up: at
    // (200, 300) with an offset of (20, 10) the tile's corner goes to (180, 290).
    tile->move(mapFromGlobal(globalPos) - grabOffset);
    tile->show();
    tile->raise();
    // Qt lets only a visible widget grab the mouse, so this comes after show. From here the tile
    // gets the moves and the release wherever the pointer goes.
    tile->grabMouse();
    m_dragTile = tile;
    redrawSidebar();
}

void Tovik_Chat::dragEnter(TreeNodeData *target)
{
    if (!isDragging || !target)
        return;
    dropTargetId = target->id;
    redrawSidebar();
}

// Ends the drag and, if the target accepts it, moves the row. A null target is allowed and simply
// ends the drag.
QCoro::Task<> Tovik_Chat::dragEnd(TreeNodeData *target)
{
    QPointer<Tovik_Chat> self(this);
    // The local pointer takes over the node before the members are cleared. The drag state is
    // reset before any check or wait, so every early return leaves the page ready for the next
    // drag.
    TreeNodePtr dragged = m_draggedKeep;
    m_draggedKeep.reset();
    m_draggedNode = nullptr;
    isDragging = false;
    dropTargetId = -1;
    if (m_dragTile) {
        m_dragTile->releaseMouse();
        m_dragTile->hide();
        m_dragTile->deleteLater();
        m_dragTile = nullptr;
    }
    redrawSidebar();
    // refused drops (onto a chat, the own group, itself, below itself, the ungrouped node) send nothing
    if (!dragged || !target || !acceptsDrop(dragged.get(), target))
        co_return;
    TreeNodePtr keepTarget = owner(nodes, target);
    if (!keepTarget)
        co_return;
    // Chats and groups are moved by different service calls, and only a group brings a subtree
    // with it.
    const bool isGroup = dragged->item && dragged->item->isGroup;
    if (!isGroup) {
        const bool ok = co_await m_api->addchattogroup(chatIdOfTree(dragged->id), keepTarget->id);
        // On failure the row stays where it was, as nothing in the tree has changed yet.
        if (!self || !ok)
            co_return;
        if (!moveUnder(nodes, dragged.get(), keepTarget.get()))
            co_return;
    } else {
        // Moving a group is an edit that keeps its id and title and names a new parent.
        const qint64 n = co_await m_api->addormodifygroup(dragged->id, keepTarget->id, dragged->title);
        if (!self || n < 0)
            co_return;
        // the tree may have changed while the service answered: keep it a tree
        if (isInSubtree(dragged.get(), keepTarget.get()) || !moveUnder(nodes, dragged.get(), keepTarget.get()))
            co_return;
        // Needed for groups only: the rows below the moved one changed their depth along with it.
        updategrouplevel(dragged.get());
    }
    // Opens the target group so that the moved row can be seen in its new place.
    treeController->expandToNode(keepTarget.get());
    redrawSidebar();
}
