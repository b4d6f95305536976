/*
 * Builds the chat page: a sidebar tree of groups and chats beside a pane with the message list,
 * tool row and input box, laid side by side in a wide window and with the sidebar in a drawer in a
 * narrow one. Data comes from the API client: init() loads groups and then chats into nodes, a row
 * tap runs OnNodeClick() and loadchat(), and Buildchat() shows the records. The coroutines
 * overlap, so serial numbers decide which result still counts, and a QPointer tells whether the
 * page outlived a wait. State flags such as isLoading, isSending and isOrganizing are set first;
 * redrawSidebar(), Buildchat() and updateTools() then bring the widgets in line with them.
 */
#include "app/qx_chat.h"
#include "common/qx_theme_style.h"
#include "markdown_custom/mathjax_engine.h"

#include "shell/theme_palette.h"

#include "app/qx_chat_messages.h"
#include "app/qx_chat_tree.h"
#include "app/qx_chat_widgets.h"
#include "client/list_reply.h"
#include "client/qx_api.h"
#include "client/qx_json.h"
#include "common/qx_common.h"
#include "common/qx_drawer.h"
#include "common/qx_font.h"
#include "common/qx_icons.h"
#include "common/qx_link_button.h"
#include "common/qx_load_failure.h"
#include "common/qx_other.h"
#include "common/qx_progress.h"
#include "qx_widget/qx_treeview.h"
#include "shell/app_localizations.h"
#include "state/root_state.h"

#include <QCheckBox>
#include <QCoroTimer>
#include <QDebug>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTextBlock>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

using namespace ChatTree;

namespace {
// Used for the row widgets, for the tree view's row height and for the offset in scrollToNode();
// if these differed, scrolling to a chat would land on the wrong row.
constexpr int kRowHeight = 50;
constexpr int kSplitter = 5;
// Compared with the width of the whole window, not of the page's body: a window of 768 is wide,
// one of 767 uses the drawer.
constexpr int kWideFrom = 768;
// The sidebar's lower limit gives way on a tiny row: with 120 to share, both limits become 120 and
// the sidebar takes it all.
constexpr int kMinSidebar = 160;
// The pane's minimum is kept only after the sidebar's own: a row of 300 leaves a sidebar of 160
// and a pane of 140.
constexpr int kMinPane = 240;
} // namespace

// ---- construction ------------------------------------------------------------------------------------------------

std::vector<ChatModel> Tovik_Chat::modelTable()
{
    // Each row starts with the key that chooseModel() stores and redrawSidebar() looks up,
    // followed by the name on the button and in the menu. The menu lists the models in this order.
    // Names made with zhEn() are fixed when the table is built.
    return {
        {QStringLiteral("gpt3.5"), QStringLiteral("ChatGPT 3.5"), QStringLiteral("openai-35-logo.png")},
        {QStringLiteral("gpt4"), QStringLiteral("ChatGPT 4.0"), QStringLiteral("openai-4-logo.png")},
        {QStringLiteral("baidu"), zhEn("百度文心千帆", "Baidu Wenxin Qianfan"),
         QStringLiteral("wenxin-qianfan-turbo-logo.png")},
        {QStringLiteral("glm-3-turbo"), QStringLiteral("GLM-3-Turbo"), QStringLiteral("chatglm.png")},
        {QStringLiteral("glm-4"), QStringLiteral("GLM4"), QStringLiteral("chatglm.png")},
        {QStringLiteral("chatglm"), QStringLiteral("ChatGLM3-6b"), QStringLiteral("chatglm6b.png")},
        {QStringLiteral("qwen-long"), zhEn("通义千问-long", "Tonyi Qianwen-long"), QStringLiteral("qianwen-logo.png")},
        {QStringLiteral("qwen14b"), zhEn("通义千问-14B", "Tonyi Qianwen-14B"), QStringLiteral("qianwen-logo-14b.png")},
        {QStringLiteral("qwen72b"), zhEn("通义千问-72B", "Tonyi Qianwen-72B"), QStringLiteral("qianwen-logo-72b.png")},
        {QStringLiteral("baichuan"), zhEn("百川-7B", "Baichuan-7B"), QStringLiteral("baichuan.png")},
        {QStringLiteral("ali"), zhEn("通义千问PLUS", "Tonyi Qianwen PLUS"), QStringLiteral("qianwen-logo.png")},
        {QStringLiteral("qwen-max-longcontext"),
         zhEn("通义千问千亿大模型", "Tonyi Qianwen 100 Billion Parameter Model"), QStringLiteral("qianwen-logo.png")},
        {QStringLiteral("minimax"), QStringLiteral("MiniMax"), QStringLiteral("minimax.png")},
        {QStringLiteral("spark"), zhEn("讯飞星火", "iFLYTEK Spark"), QStringLiteral("spark-logo.png")},
        {QStringLiteral("hyllm"), zhEn("腾讯混元大模型", "Tencent Hunyuan Large Model"), QStringLiteral("hyllm.png")},
    };
}

// The order matters: the model table and tree controller come first because the builders and the
// first redraw use them, both halves of the body exist before the splitter and drawer, and
// applyTheme() needs all of these widgets. init() goes last, since a QCoro task runs at once up to
// its first suspension and redraws the sidebar on the way.
Tovik_Chat::Tovik_Chat(Tovik_API *api, QWidget *parent) : QWidget(parent), m_api(api)
{
    setObjectName(QStringLiteral("Tovik_Chat"));
    // the formula engine takes a second or two to start (on its own thread): started with the page, it is ready
    // when the first answer streams, whose formulas would otherwise show as their TeX source until then
    MathJaxEngine::instance().warmUp();
    models = modelTable();
    treeController = new QXTreeViewController(this);
    answerStream = new ChatAnswerStream(this);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // app bar
    m_appBar = new QWidget(this);
    m_appBar->setObjectName(QStringLiteral("chatAppBar"));
    m_appBar->setFixedHeight(48);
    m_appBar->setAutoFillBackground(true);
    auto *barLayout = new QHBoxLayout(m_appBar);
    barLayout->setContentsMargins(8, 0, 16, 0);
    m_drawerButton = new QToolButton(m_appBar);
    m_drawerButton->setObjectName(QStringLiteral("drawerButton"));
    m_drawerButton->setAutoRaise(true);
    m_drawerButton->setIconSize(QSize(24, 24));
    connect(m_drawerButton, &QToolButton::clicked, this, &Tovik_Chat::openDrawer);
    barLayout->addWidget(m_drawerButton);
    m_title = new QLabel(zhEn("智能聊天", "Intelligent Chat"), m_appBar);
    m_title->setObjectName(QStringLiteral("chatTitle"));
    barLayout->addWidget(m_title, 1);
    layout->addWidget(m_appBar);

    // body: sidebar, splitter and pane are placed by layoutBody()
    m_body = new QWidget(this);
    m_body->setObjectName(QStringLiteral("chatBody"));
    // The body has no layout manager, so its resize events are caught in eventFilter(), which has
    // layoutBody() place the children by hand.
    m_body->installEventFilter(this);
    layout->addWidget(m_body, 1);

    leftbar = BuildLeftbar();
    rightPane = BuildRight();
    m_splitter = new ChatSplitterBar(m_body, [this](double x) { dragSplitter(x); });

    // A child of the page rather than of the body, so that when layoutBody() gives it the page's
    // rectangle it covers the app bar too.
    m_drawer = new ChatDrawer(this, [this]() { closeDrawer(); });
    m_drawerPanel = static_cast<ChatDrawer *>(m_drawer)->panel();
    m_drawer->hide();

    // Widgets and rows take their colours when they are styled or built, so a change in the store
    // has to run the whole of applyTheme() again.
    connect(&rootStore(), &RootStore::changed, this, &Tovik_Chat::applyTheme);
    applyTheme();

    // started, not awaited: the page shows its placeholder meanwhile
    init();
    loadAvatar();
}

Tovik_Chat::~Tovik_Chat()
{
    // the stream may still hand lines on; they find no page, and its connection is given back at once
    ++m_sendSerial;
    if (m_stream)
        m_stream->cancel();
    if (m_dragTile)
        m_dragTile->releaseMouse();
}

// isVisible() is also false while the page itself is hidden, so this tells whether the drawer is
// on screen, not whether it was last opened.
bool Tovik_Chat::drawerOpen() const
{
    return m_drawer && m_drawer->isVisible();
}

// Fetches the user's picture once. With no address, a failed request or data that is no image,
// m_avatar stays null and buildchatitem() draws the person icon instead.
QCoro::Task<> Tovik_Chat::loadAvatar()
{
    // The page can be deleted while a coroutine is suspended, so members may be touched after a
    // co_await only if this pointer is still set. The other coroutines of the page keep the same
    // rule, and new awaits need the same test.
    QPointer<Tovik_Chat> self(this);
    const QString url = m_api ? m_api->avatarUrl : QString();
    if (url.isEmpty())
        co_return;
    const ApiReply reply = co_await m_api->httpGet(url);
    if (!self || !reply.transportOk())
        co_return;
    QPixmap pixmap;
    if (pixmap.loadFromData(reply.body)) {
        m_avatar = pixmap;
        // Question rows already built hold the fallback icon; they are built anew with the picture
        // without moving the reader's place.
        if (messageScroll)
            messageScroll->resetKeepingView();
    }
}

// ---- tree ------------------------------------------------------------------------------------------------------

TreeNodePtr Tovik_Chat::newnode(const QString &title, qint64 id, int level, TreeNodeData *parent, bool isChat) const
{
    return ChatTree::newnode(title, id, level, parent, isChat);
}

// Null when the tree has no such node, which the callers must test. The pointer refers into nodes,
// which init() empties and refills, so across a wait keep the id and look the node up again.
TreeNodeData *Tovik_Chat::getnode(TreeId id) const
{
    return ChatTree::getnode(nodes, id);
}

TreeNodeData *Tovik_Chat::getsubnode(TreeNodeData *node, TreeId id) const
{
    return ChatTree::getsubnode(node, id);
}

// Replaces nodes with the groups alone, dropping any chats filed there before, so the chats have
// to be filed again afterwards. The group rows get their menu through the builder callback.
void Tovik_Chat::updategroupdata()
{
    Builders builders;
    builders.groupMenu = [this](TreeNodeData *n) { getmenu(n); };
    nodes = buildGroups(m_api->groupList, zhEn("未分组聊天", "Ungrouped Chat"), builders);
}

// Sorts the client's chats into the groups on a worker and files the result into nodes. The caller
// passes the m_treeSerial of its own run, and the groups must already be in nodes, because the
// index is taken from them.
QCoro::Task<> Tovik_Chat::updatechatlist(int serial)
{
    QPointer<Tovik_Chat> self(this);
    Builders builders;
    // the chat rows' menu makers, one list that every node shares, given on the worker: they only hold the page's
    // address (the nodes are dropped unshown when the page goes meanwhile)
    builders.chatMenu = [controls = chatRowControls(this)](TreeNodeData *n) { n->trailing = controls; };
    // the client's list, shared (not copied): the worker reads this copy even when the client replaces its own
    const QList<ChatRow> rows = m_api->chatList;
    // the groups as they stand: the worker links the chats to them (a later start drops its result unfiled)
    const GroupIndex index = indexGroups(nodes);
    // The lambda captures its inputs by value, so the worker reads neither the page's members nor
    // the client's list, both of which may change while it runs.
    QCoro::Task<std::shared_ptr<SortedChats>> making =
        runInWorker<SortedChats>([rows, builders, index]() -> std::shared_ptr<SortedChats> {
            return std::make_shared<SortedChats>(sortChats(rows, builders, index));
        });
    const std::shared_ptr<SortedChats> made = co_await making;
    // The serial differs when init() was started again during the sorting; this result was linked
    // to the groups of the earlier tree and is dropped.
    if (!self || serial != m_treeSerial)
        co_return;
    fileSortedChats(nodes, std::move(*made));
}

// Loads the tree from scratch and opens the last used chat. Each run takes a new serial: if run 2
// starts while run 1 waits for the groups, run 1 wakes, finds 1 against 2 and stops before it
// changes the tree. If the groups fail, m_treeReady stays false and the placeholder stays up; if
// only the chats fail, the groups are still shown.
QCoro::Task<> Tovik_Chat::init()
{
    QPointer<Tovik_Chat> self(this);
    const int serial = ++m_treeSerial;
    nodes.clear();
    treeController->treeNodes.clear();
    m_treeReady = false;
    redrawSidebar();
    const bool groupsOk = co_await m_api->getgrouplist();
    // a later start owns the page's tree
    if (!self || !groupsOk || serial != m_treeSerial)
        co_return;
    qInfo().noquote() << "get group success";
    // Has to come before updatechatlist(), which files the chats under the groups found in nodes.
    updategroupdata();
    const bool chatsOk = co_await m_api->getchatlist();
    if (!self)
        co_return;
    if (chatsOk) {
        qInfo().noquote() << "get chatlist success";
        co_await updatechatlist(serial);
        if (!self)
            co_return;
    }
    // a later start owns the page's tree now
    if (serial != m_treeSerial)
        co_return;
    treeController->treeNodes = nodes;

    // Without a user record the last chat counts as 0. With last 0 and some chats, nothing is
    // opened; with last 57 in the tree, chat 57 is; with 57 no longer there, or with no chats at
    // all, a new chat is added and opened.
    const long long last = m_api->userRecord.is_object() ? jInt(m_api->userRecord, "last_chatid", 0) : 0;
    const bool noChats = m_api->chatList.isEmpty();
    if (last > 0 || noChats) {
        if (TreeNodeData *n = getnode(treeIdOfChat(last))) {
            // Not awaited: the call runs up to its first wait, which already sets currentId and
            // isLoading, and the sidebar can be shown while the records are still on their way.
            OnNodeClick(n);
        } else {
            // Relies on updategroupdata() having put the ungrouped group into the tree. The new
            // chat goes one level below it and carries the id -1 in place of a stored chat's.
            TreeNodeData *ungrouped = getnode(kUngroupedId);
            TreeNodePtr fresh = newnode(zhEn("新聊天", "New Chat"), -1, ungrouped->level + 1, ungrouped, true);
            ungrouped->children << fresh;
            OnNodeClick(fresh.get());
        }
    }
    if (!self)
        co_return;
    // Until this is set, redrawSidebar() keeps the placeholder in front, including in the redraw
    // that OnNodeClick() has just made.
    m_treeReady = true;
    redrawSidebar();
    updateTools();

    if (TreeNodeData *n = getnode(treeIdOfChat(last))) {
        treeController->expandToNode(n->parent);
        // Only the id is carried over the pause and the queued call, because the tree may be
        // rebuilt in between; scrollToNode() looks the node up again. The pause lets the event
        // loop handle the expansion before the scrolling.
        const TreeId id = n->id;
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        if (!self)
            co_return;
        QTimer::singleShot(0, this, [this, id]() { scrollToNode(id); });
    }
}

// Turns the node's place among the controller's rows into pixels: row 12 starts at 12 * 50 = 600.
// A node that has gone or has no row leaves the view where it is.
void Tovik_Chat::scrollToNode(TreeId treeId)
{
    TreeNodeData *n = getnode(treeId);
    if (!n)
        return;
    const int r = treeController->indexOfItem(n);
    if (r >= 0)
        treeController->ScrollTo(double(r) * kRowHeight);
}

// Selects a chat and loads its records. Null nodes and groups are ignored here, so callers can
// pass whatever row was tapped.
QCoro::Task<> Tovik_Chat::OnNodeClick(TreeNodeData *node)
{
    if (!node || !node->item || node->item->isGroup)
        co_return;
    if (node->id == currentId) {
        // a second tap reloads nothing, unless the chat could not be loaded: then it is the way to try again
        if (m_loadFailed && !isLoading)
            co_await reloadSelected();
        co_return;
    }
    QPointer<Tovik_Chat> self(this);
    // All state is set before the first wait, so the sidebar marks the new chat and the progress
    // ring shows at once, and a second tap on the same chat ends in the branch above instead of
    // loading it again.
    currentId = node->id;
    isLoading = true;
    m_loadFailed = false;
    redrawSidebar();
    Buildchat();
    co_await loadchat(currentId);
    if (!self)
        co_return;
    jumpToNewestSoon();
}

// Asks again for the selected chat, from the failure view's retry or a second tap. It does nothing
// with no chat selected (-1), and nothing during a load or a send, whose records it would replace.
// The old failure mark may stay meanwhile, because Buildchat() puts isLoading first.
QCoro::Task<> Tovik_Chat::reloadSelected()
{
    if (currentId == -1 || isLoading || isSending)
        co_return;
    QPointer<Tovik_Chat> self(this);
    isLoading = true;
    Buildchat();
    co_await loadchat(currentId);
    if (!self)
        co_return;
    jumpToNewestSoon();
}

// Position 0 is the newest end, as the list runs from new to old. The jump waits for the next turn
// of the event loop, after the rebuild that precedes it, and is skipped when the progress ring or
// failure view is in front.
void Tovik_Chat::jumpToNewestSoon()
{
    QTimer::singleShot(0, this, [self = QPointer<Tovik_Chat>(this)]() {
        if (self && self->messageScroll && self->messageScroll->isVisible())
            self->messageScroll->jumpTo(0);
    });
}

// Fetches one chat's records into the client's single message list. Loads can overlap and answer
// in any order, yet each successful one may write that list, so the answer to the latest request
// has to win whichever comes last.
QCoro::Task<> Tovik_Chat::loadchat(TreeId id)
{
    QPointer<Tovik_Chat> self(this);
    // Say chat A is asked for as 1 and B as 2. If B answers first, one load is still pending, so
    // B's records are kept in m_loadedRecords; when A then answers, 1 is not 2 and B's records are
    // put back. If A answers first, m_loadedSerial is not yet 2, nothing is restored, and B's
    // answer settles the list.
    const quint64 serial = ++m_loadSerial;
    ++m_pendingLoads;
    const Loaded loaded = co_await m_api->getchat(chatIdOfTree(id));
    const bool ok = loaded.ok;
    if (!self)
        co_return;
    // Counted down for every answer, also failed and outdated ones, before the serial is looked
    // at; otherwise the count would not return to 0 and loadsSettled() would not be emitted.
    --m_pendingLoads;
    if (serial == m_loadSerial) {
        // Marks the latest request as answered. An older answer may restore the kept records only
        // when this equals m_loadSerial.
        m_loadedSerial = serial;
        m_loadFailed = !ok;
        if (!ok) {
            // the records the client holds are another chat's: none are shown as this one's, the failure line is
            m_api->chatMessages = Json::array();
            if (m_loadFailure)
                m_loadFailure->setReason(QX_LoadFailure::reasonOf(loaded.failure));
        }
        // an older load may still answer and overwrite the client's list: keep this chat's records until then
        m_loadedRecords = m_pendingLoads > 0 ? m_api->chatMessages : Json();
        isLoading = false;
        showLoadedMessages();
    } else if (ok && m_loadedSerial == m_loadSerial && !m_loadedRecords.is_null()) {
        // an older load answered after a newer one was asked for: its records are not the selected chat's
        m_api->chatMessages = m_loadedRecords;
        // The kept copy is given up once no load is left that could overwrite the client's list.
        if (m_pendingLoads == 0)
            m_loadedRecords = Json();
    }
    // told last, so that a question waiting for the load goes into the list the load has settled
    if (m_pendingLoads == 0)
        emit loadsSettled();
}

// m_liveRecord is an index into the list that has just been replaced; it is cleared so that no
// loaded record is drawn as the one being streamed.
void Tovik_Chat::showLoadedMessages()
{
    isLoading = false;
    m_liveRecord = -1;
    Buildchat();
}

// A tap means different things by state: nothing while an answer is being sent, a tick while
// organizing, otherwise opening the chat. In the narrow layout the drawer closes for a chat only,
// so a group can be tapped without losing the tree.
void Tovik_Chat::onRowTap(TreeNodeData *node)
{
    if (!node || isSending)
        return;
    if (isOrganizing) {
        node->checked = !node->checked;
        redrawSidebar();
        return;
    }
    if (!m_wide && node->item && !node->item->isGroup)
        closeDrawer();
    OnNodeClick(node);
}

// The drop target is tested first, so during a drag even the selected chat shows the drag colour
// while the pointer is over it: green for a group, red for a chat.
QColor Tovik_Chat::ItemColor(const TreeNodeData *node) const
{
    if (isDragging && node->id == dropTargetId)
        return node->item && node->item->isGroup ? QColor(Qt::green) : QColor(Qt::red);
    if (node->id == currentId)
        return selectedRowColor();
    return qx_theme::theme().backgroundColor;
}

// Builds one row as a snapshot of the current state; selection, ticks, expansion and theme show up
// in it only when the row is built again, which is what redrawSidebar() asks for.
QWidget *Tovik_Chat::buildtree(TreeNodeData *node)
{
    const qx_theme_color &c = qx_theme::theme();
    auto *row = new ChatTreeRow(ItemColor(node), c.borderColor);
    row->setObjectName(QStringLiteral("chatTreeRow"));
    row->setProperty("treeId", node->id);
    row->setFixedHeight(kRowHeight);
    auto *layout = new QHBoxLayout(row);
    // Each level indents by 16 pixels, so a node of level 2 starts at 32.
    layout->setContentsMargins(node->level * 16, 0, 0, 1);
    layout->setSpacing(0);
    const bool isGroup = node->item && node->item->isGroup;
    if (isOrganizing && !isGroup) {
        auto *box = new QCheckBox(row);
        box->setObjectName(QStringLiteral("chatCheck"));
        box->setChecked(node->checked);
        // green where the app's boxes are blue; the rule names the tick again, or the box is a flat square
        box->setStyleSheet(QStringLiteral("QCheckBox::indicator:checked { border-color: #4caf50; background: #4caf50;"
                                          " image: url(:/qx_style/check.svg); }"));
        connect(box, &QCheckBox::clicked, this, [this, node](bool) {
            node->checked = !node->checked;
            // The redraw may replace this very row, so it is put off until the check box has
            // finished delivering its click.
            QTimer::singleShot(0, this, [this]() { redrawSidebar(); });
        });
        layout->addWidget(box);
    } else {
        layout->addSpacing(5);
    }
    auto *icon = new QLabel(row);
    icon->setFixedSize(24, 40);
    icon->setAlignment(Qt::AlignCenter);
    const QString iconName =
        !isGroup ? QStringLiteral("chat") : (node->expanded ? QStringLiteral("folder_open") : QStringLiteral("folder"));
    icon->setPixmap(qxIcon(iconName, c.menuIconColor, 16).pixmap(16, 16));
    layout->addWidget(icon);
    auto *title = new ChatElideLabel(node->title, row);
    title->setObjectName(QStringLiteral("rowTitle"));
    title->setContentsMargins(6, 0, 6, 0);
    title->setTextColor(node->id == currentId ? QColor(Qt::red) : c.textColor);
    layout->addWidget(title, 1);
    // The makers supply the controls at the row's right end. An empty maker, or one that returns
    // null, adds nothing; a widget it returns is handed to the row, which then owns it.
    for (const auto &make : node->trailing)
        if (QWidget *w = make ? make(node) : nullptr) {
            w->setParent(row);
            layout->addWidget(w);
        }
    layout->addSpacing(16);
    return row;
}

// Called by the tree view for each row it needs. The watcher filters the events of the surrounding
// context widget as well, so presses that land there are seen too.
QWidget *Tovik_Chat::builddragdropitem(QWidget *context, TreeNodeData *node)
{
    QWidget *row = buildtree(node);
    // a long press on the row starts dragging it
    auto *watch = new ChatLongPress(row, 500, [this, node](const QPoint &global, const QPoint &offset) {
        // Tested when the long press fires, not when the row is built, so a row made before a send
        // cannot start a drag during it.
        if (!isSending)
            startDrag(node, global, offset);
    });
    if (context)
        context->installEventFilter(watch);
    return row;
}

// Brings the whole sidebar in line with the page's state: the placeholder or the tree, the chosen
// model, the organize bar and the tree rows. Code that changes one of these calls it afterwards. A
// model key missing from the table leaves the button as it was.
void Tovik_Chat::redrawSidebar()
{
    if (!leftbar)
        return;
    auto *stack = static_cast<QStackedLayout *>(m_leftContent->parentWidget()->layout());
    stack->setCurrentWidget(m_treeReady ? m_leftContent : m_leftPlaceholder);
    const ChatModel *chosen = nullptr;
    for (const ChatModel &m : models)
        if (m.key == model)
            chosen = &m;
    if (chosen) {
        modelMenu->setText(chosen->name);
        modelMenu->setIcon(chatModelIcon(chosen->key, chosen->name));
    }
    // organize bar
    if (QWidget *bar = buildorgchat()) {
        auto *l = static_cast<QVBoxLayout *>(m_leftContent->layout());
        // The old bar's place is read before it is taken out, so that the new one goes back
        // between the model box and the tree.
        const int at = l->indexOf(m_orgBar);
        l->removeWidget(m_orgBar);
        m_orgBar->hide();
        // The click that led here may come from a button inside the old bar, so the bar is hidden
        // now and deleted only when control is back in the event loop.
        m_orgBar->deleteLater();
        m_orgBar = bar;
        l->insertWidget(at, bar);
    }
    m_leftBlocker->setVisible(isSending);
    // Raised each time because the stacked layout brings its current page to the front, which
    // would otherwise lie above the blocker and take the clicks.
    m_leftBlocker->raise();
    treeController->treeNodes = nodes;
    treeController->notifyListeners();
}

// Creates the sidebar once, with two stacked pages: the progress ring and the real content. The
// model name and the organize bar are filled in by redrawSidebar(), the colours by applyTheme().
QWidget *Tovik_Chat::BuildLeftbar()
{
    const qx_theme_color &c = qx_theme::theme();
    auto *bar = new QWidget(m_body);
    bar->setObjectName(QStringLiteral("chatSidebar"));
    bar->setAutoFillBackground(true);
    auto *stack = new QStackedLayout(bar);

    m_leftPlaceholder = new QWidget(bar);
    m_leftPlaceholder->setObjectName(QStringLiteral("sidebarPlaceholder"));
    auto *ph = new QVBoxLayout(m_leftPlaceholder);
    ph->addWidget(new QX_CircularProgress(m_leftPlaceholder, 80), 0, Qt::AlignCenter);
    stack->addWidget(m_leftPlaceholder);

    m_leftContent = new QWidget(bar);
    auto *l = new QVBoxLayout(m_leftContent);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);
    m_modelBox = new QWidget(m_leftContent);
    m_modelBox->setObjectName(QStringLiteral("modelBox"));
    m_modelBox->setFixedHeight(40);
    // 280 wide where the sidebar has the room, else as wide as the sidebar (260 at first), centred in the sidebar
    // and in the narrow layout's drawer alike
    m_modelBox->setMaximumWidth(280);
    auto *mb = new QHBoxLayout(m_modelBox);
    mb->setContentsMargins(0, 5, 0, 5);
    modelMenu = new ChatModelButton(m_modelBox);
    modelMenu->setObjectName(QStringLiteral("modelMenu"));
    modelMenu->setFixedSize(240, 30);
    connect(modelMenu, &QToolButton::clicked, this, [this]() {
        auto *menu = new QMenu(this);
        menu->setObjectName(QStringLiteral("modelChoice"));
        menu->setFont(qxPixelFont(14));
        setMenuIconSize(menu, 24);
        menu->setStyleSheet(QStringLiteral("QMenu::icon { padding-left: 8px; padding-right: 8px; }"));
        menu->setAttribute(Qt::WA_DeleteOnClose);
        for (const ChatModel &m : models) {
            QAction *a = menu->addAction(chatModelIcon(m.key, m.name), m.name);
            a->setData(m.key);
            // The key is copied into the handler, since the loop's reference to the table entry
            // ends with its pass while the menu stays open.
            connect(a, &QAction::triggered, this, [this, key = m.key]() { chooseModel(key); });
        }
        // Measured from the button's top: the button is 30 high, so the menu opens 20 pixels below
        // its lower edge.
        menu->popup(modelMenu->mapToGlobal(QPoint(0, 50)));
    });
    // the button between two equal gaps: the box asks for 280 and gives the gaps up first
    mb->addSpacerItem(new QSpacerItem(20, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    mb->addWidget(modelMenu, 0, Qt::AlignVCenter);
    mb->addSpacerItem(new QSpacerItem(20, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    l->addWidget(m_modelBox, 0, Qt::AlignHCenter);
    m_orgBar = new QWidget(m_leftContent);
    l->addWidget(m_orgBar);
    m_treeView =
        new QXTreeView([this](QWidget *context, TreeNodeData *n) { return builddragdropitem(context, n); },
                       treeController, [this](TreeNodeData *n) { onRowTap(n); }, QMargins(), {}, m_leftContent);
    m_treeView->setRowHeight(kRowHeight);
    l->addWidget(m_treeView, 1);
    l->addSpacing(2);
    stack->addWidget(m_leftContent);
    stack->setCurrentWidget(m_leftPlaceholder);

    // Outside the stacked layout, so nothing sizes it by itself: layoutBody() fits it to the
    // sidebar, and it is shown while an answer is being sent.
    m_leftBlocker = new ChatInputBlocker(bar);
    m_leftBlocker->hide();
    Q_UNUSED(c);
    return bar;
}

// Accepts only keys from the table; any other key leaves the current model in place.
void Tovik_Chat::chooseModel(const QString &key)
{
    for (const ChatModel &m : models)
        if (m.key == key) {
            model = key;
            redrawSidebar();
            return;
        }
}

// Returns a new bar without a parent, for redrawSidebar() to insert in the content layout, which
// takes it over. It offers creating and organizing in normal use, and choosing a group or
// cancelling while chats are being ticked.
QWidget *Tovik_Chat::buildorgchat()
{
    const qx_theme_color &c = qx_theme::theme();
    auto *bar = new ChatTreeRow(c.backgroundColor, QColor(Qt::gray));
    bar->setObjectName(QStringLiteral("organizeBar"));
    bar->setFixedHeight(45);
    auto *l = new QHBoxLayout(bar);
    // the buttons sit centred; where their words fill the row (English at the narrowest sidebar) they keep off its
    // edges
    l->setContentsMargins(8, 0, 8, 1);
    l->addStretch(1);
    auto button = [&](const QString &objectName, const QString &icon, const QString &text, auto onClick) {
        auto *b = new QToolButton(bar);
        b->setObjectName(objectName);
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        b->setAutoRaise(true);
        b->setIcon(qxIcon(icon, c.textColor, 18));
        b->setText(text);
        connect(b, &QToolButton::clicked, this, onClick);
        return b;
    };
    if (!isOrganizing) {
        l->addWidget(button(QStringLiteral("createGroup"), QStringLiteral("folder"), zhEn("新建分组", "Create Group"),
                            [this]() { newormodifysubgroup(nullptr, -1); }));
        l->addSpacing(16);
        l->addWidget(button(QStringLiteral("organizeChat"), QStringLiteral("check"), zhEn("组织聊天", "Organize Chat"),
                            [this]() { setOrganizing(true); }));
    } else {
        l->addWidget(button(QStringLiteral("selectGroup"), QStringLiteral("check"), zhEn("选择分组", "Select Group"),
                            [this]() { selectgroup(); }));
        l->addSpacing(20);
        l->addWidget(button(QStringLiteral("cancelOrganize"), QStringLiteral("close"), zhEn("取消", "Cancel"),
                            [this]() { setOrganizing(false); }));
    }
    l->addStretch(1);
    return bar;
}

void Tovik_Chat::setOrganizing(bool on)
{
    // The ticks are kept in the tree nodes, not in the rows, so they survive the redraws made
    // while organizing.
    isOrganizing = on;
    redrawSidebar();
}

// ---- conversation ------------------------------------------------------------------------------------------------

QWidget *Tovik_Chat::BuildRight()
{
    // The pane is a column of at most 1280: the message area, the tool row and the input row. The
    // message area stacks the progress ring, the list and the failure view, of which Buildchat()
    // chooses one.
    auto *pane = new QWidget(m_body);
    pane->setObjectName(QStringLiteral("chatPane"));
    auto *outer = new QHBoxLayout(pane);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *column = new QWidget(pane);
    column->setMaximumWidth(1280);
    outer->addWidget(column, 1);
    auto *l = new QVBoxLayout(column);
    l->setContentsMargins(0, 0, 0, 16);
    l->setSpacing(0);

    m_messageArea = new QWidget(column);
    m_messageArea->setObjectName(QStringLiteral("messageArea"));
    auto *stack = new QStackedLayout(m_messageArea);
    m_progress = new QWidget(m_messageArea);
    auto *pl = new QVBoxLayout(m_progress);
    pl->addWidget(new QX_CircularProgress(m_progress, 50), 0, Qt::AlignCenter);
    stack->addWidget(m_progress);
    // The list works by three callbacks: the number of rows, the widget of a row and its height.
    // Each record gives two rows, newest first, the answer before its question: with 3 records,
    // row 0 is the answer of record 2 and row 3 the question of record 1. buildchatitem() and
    // delmsg() rely on the same mapping.
    messageScroll = new ChatMessageList(
        [this]() { return m_api->chatMessages.is_array() ? int(m_api->chatMessages.size()) * 2 : 0; },
        [this](QWidget *context, int row) { return buildchatitem(context, row); },
        [this](int row, int width) {
            const int n = int(m_api->chatMessages.size());
            const Json &rec = m_api->chatMessages[size_t(n - 1 - row / 2)];
            const Json *text = jFind(rec, row % 2 ? "request" : "content");
            const size_t bytes = text && text->is_string() ? text->get_ref<const std::string &>().size() : 0;
            // The height is worked out from the text's length without building the row. At a width
            // of 840 a line holds (840 - 120) / 9 = 80 characters; 3200 bytes count as 1600
            // characters, so 21 lines, and an answer gets 90 + 420 = 510. The lower limit of 10
            // keeps the divisor positive when the width is below 120.
            const int perLine = qMax(10, (width - 120) / 9);
            const int lines = int(bytes / 2 / size_t(perLine)) + 1;
            return (row % 2 ? 60 : 90) + lines * 20;
        },
        m_messageArea);
    stack->addWidget(messageScroll);
    m_loadFailure = new QX_LoadFailure(m_messageArea);
    m_loadFailure->setObjectName(QStringLiteral("chatLoadFailure"));
    connect(m_loadFailure, &QX_LoadFailure::retry, this, [this]() { reloadSelected(); }); // not awaited
    stack->addWidget(m_loadFailure);
    stack->setCurrentWidget(messageScroll);
    m_messageBlocker = new ChatInputBlocker(m_messageArea);
    m_messageBlocker->hide();
    l->addWidget(m_messageArea, 1);

    // tool row: Stop while an answer streams, else the exports
    m_toolRow = new QWidget(column);
    m_toolRow->setObjectName(QStringLiteral("toolRow"));
    m_toolRow->setFixedHeight(40);
    auto *tl = new QHBoxLayout(m_toolRow);
    tl->setContentsMargins(16, 0, 16, 0);
    m_stopButton = new QToolButton(m_toolRow);
    m_stopButton->setObjectName(QStringLiteral("stopButton"));
    m_stopButton->setText(zhEn("停止", "Stop"));
    m_stopButton->setFixedSize(60, 32);
    connect(m_stopButton, &QToolButton::clicked, this, &Tovik_Chat::stop);
    tl->addWidget(m_stopButton);
    m_exportLinks = new QWidget(m_toolRow);
    auto *el = new QHBoxLayout(m_exportLinks);
    el->setContentsMargins(0, 0, 0, 0);
    el->setSpacing(0);
    auto link = [&](const QString &objectName, const QString &glyph, const QString &text, auto onClick) {
        // a link comes up where Stop was, under a pointer that clicked Stop: it lights only when the pointer moves
        auto *b = new QX_LinkButton(m_exportLinks);
        b->setObjectName(objectName);
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        b->setIconSize(QSize(16, 16));
        // Kept on the button so that applyTheme() can draw the icon again in the accent colour of
        // the theme in force.
        b->setProperty("glyph", glyph);
        b->setText(text);
        b->setCursor(Qt::PointingHandCursor);
        connect(b, &QToolButton::clicked, this, onClick);
        el->addWidget(b);
    };
    link(QStringLiteral("exportMarkdown"), QStringLiteral("M↓"), QStringLiteral(" 导出markdown   "),
         [this]() { ExportMD(); });
    link(QStringLiteral("exportPdf"), QStringLiteral("PDF"), QStringLiteral(" 导出PDF"), [this]() { ExportPDF(); });
    tl->addWidget(m_exportLinks);
    tl->addStretch(1);
    l->addWidget(m_toolRow);

    // input row
    m_inputRow = new QWidget(column);
    m_inputRow->setObjectName(QStringLiteral("inputRow"));
    auto *il = new QHBoxLayout(m_inputRow);
    il->setContentsMargins(16, 0, 16, 0);
    il->setSpacing(8);
    m_inputBox = new QFrame(m_inputRow);
    m_inputBox->setObjectName(QStringLiteral("inputBox"));
    auto *ib = new QVBoxLayout(m_inputBox);
    ib->setContentsMargins(4, 8, 4, 4);
    inputController = new ChatInputEdit(m_inputBox);
    inputController->setObjectName(QStringLiteral("chatInput"));
    inputController->document()->setDocumentMargin(2);
    inputController->setPlaceholderText(zhEn("请输入问题,Shift键+回车键换行，回车发送",
                                             "Please enter a question, Shift+Enter for new line, Enter to send"));
    connect(inputController, &ChatInputEdit::sendRequested, this, [this]() { sendmessage(); });
    connect(inputController, &QPlainTextEdit::textChanged, this, &Tovik_Chat::promptchange);
    ib->addWidget(inputController);
    il->addWidget(m_inputBox, 1);
    m_sendButton = new QToolButton(m_inputRow);
    m_sendButton->setObjectName(QStringLiteral("sendButton"));
    m_sendButton->setFixedSize(35, 35);
    m_sendButton->setIconSize(QSize(28, 28));
    connect(m_sendButton, &QToolButton::clicked, this, [this]() { sendmessage(); });
    il->addWidget(m_sendButton, 0, Qt::AlignBottom);
    m_inputBlocker = new ChatInputBlocker(m_inputRow);
    m_inputBlocker->hide();
    l->addWidget(m_inputRow);
    // Gives the empty box its first height; from then on each text change does so.
    promptchange();
    return pane;
}

// Shows the message area for the current state. Loading goes before failure, so a retry shows the
// ring at once; the failure view appears only while there are no records, so messages added after
// a failed load are visible.
void Tovik_Chat::Buildchat()
{
    if (!messageScroll)
        return;
    auto *stack = static_cast<QStackedLayout *>(m_messageArea->layout());
    const bool failed = m_loadFailed && (!m_api->chatMessages.is_array() || m_api->chatMessages.empty());
    QWidget *shown = isLoading ? m_progress : failed ? static_cast<QWidget *>(m_loadFailure) : messageScroll;
    stack->setCurrentWidget(shown);
    messageScroll->reset();
    updateTools();
}

// Switches the page between sending and idle: Stop takes the place of the export links, and the
// blockers cover the messages, the input and the sidebar. They are raised as well, since siblings
// added or raised later would lie above them.
void Tovik_Chat::updateTools()
{
    if (!m_stopButton)
        return;
    m_stopButton->setVisible(isSending);
    m_exportLinks->setVisible(!isSending);
    for (QWidget *blocker : {m_messageBlocker, m_inputBlocker, m_leftBlocker}) {
        blocker->setVisible(isSending);
        blocker->raise();
    }
}

// Builds the widget of one row from the client's records. With 5 records, rows 0 and 1 give index
// 4, rows 8 and 9 index 0. An index outside the list gives an empty widget, as the list may have
// changed since the row was asked for.
QWidget *Tovik_Chat::buildchatitem(QWidget *context, int row)
{
    const Json &records = m_api->chatMessages;
    const int n = records.is_array() ? int(records.size()) : 0;
    const int index = n - 1 - row / 2;
    if (index < 0 || index >= n)
        return new QWidget(context);
    // A reference into the client's list, good only during this call. Handlers that run later must
    // hold a copy of the text or the index, never this reference.
    const Json &rec = records[size_t(index)];
    const qx_theme_color &c = qx_theme::theme();
    const QString time = jStr(rec, "created_time");
    auto *item = new QWidget(context);
    auto *outer = new QHBoxLayout(item);
    outer->setContentsMargins(12, 8, 12, 8);
    outer->setSpacing(8);

    auto smallBold = [](QLabel *label, const QColor &color) {
        label->setFont(qxPixelFont(10, true));
        // the rows stand on the list's viewport, whose background role (Base) makes a label draw with the Text role
        label->setForegroundRole(QPalette::WindowText);
        QPalette p = label->palette();
        p.setColor(QPalette::WindowText, color);
        label->setPalette(p);
    };
    auto iconButton = [&](QWidget *parent, const QString &objectName, const QString &icon, QSize size) {
        auto *b = new QToolButton(parent);
        b->setObjectName(objectName);
        b->setAutoRaise(true);
        b->setIcon(qxIcon(icon, c.menuIconColor, 20));
        b->setIconSize(QSize(20, 20));
        b->setFixedSize(size);
        return b;
    };

    if (row % 2 == 1) {
        // the question, at the right, with the user's avatar
        item->setObjectName(QStringLiteral("requestRow"));
        outer->addStretch(1);
        auto *col = new QVBoxLayout;
        col->setSpacing(4);
        auto *timeLabel = new QLabel(time, item);
        timeLabel->setAlignment(Qt::AlignRight);
        smallBold(timeLabel, c.textColor);
        col->addWidget(timeLabel);
        auto *bubble = new QLabel(jStr(rec, "request"), item);
        bubble->setObjectName(QStringLiteral("requestText"));
        bubble->setTextFormat(Qt::PlainText);
        bubble->setWordWrap(true);
        bubble->setTextInteractionFlags(Qt::TextSelectableByMouse);
        bubble->setMargin(8);
        bubble->setStyleSheet(QStringLiteral("QLabel { background: %1; color: %2; border-radius: 5px; }")
                                  .arg(c.questionBubbleColor.name(QColor::HexArgb), c.textColor.name()));
        // the bubble hugs a short question and wraps a long one
        int widest = 0;
        for (const QString &line : jStr(rec, "request").split(QLatin1Char('\n')))
            widest = qMax(widest, bubble->fontMetrics().horizontalAdvance(line));
        // The widest line plus the margin of 8 on both sides and 4 to spare: a widest line of 100
        // pixels allows 120. Without the spare pixels a short question could wrap.
        bubble->setMaximumWidth(widest + 2 * 8 + 4);
        auto *bubbleRow = new QHBoxLayout;
        bubbleRow->addStretch(1);
        // The stretch of 100 against 1 gives the bubble nearly all the width up to its maximum;
        // what is left goes to the spacer and pushes the bubble to the right.
        bubbleRow->addWidget(bubble, 100);
        col->addLayout(bubbleRow);
        QToolButton *copy = iconButton(item, QStringLiteral("copyRequest"), QStringLiteral("copy"), QSize(36, 24));
        const QString request = jStr(rec, "request");
        connect(copy, &QToolButton::clicked, this, [this, request]() { copymsg(request, this); });
        col->addWidget(copy, 0, Qt::AlignRight);
        outer->addLayout(col, 10);
        auto *avatar = new QLabel(item);
        avatar->setFixedSize(32, 32);
        avatar->setScaledContents(true);
        avatar->setPixmap(m_avatar.isNull() ? qxIcon(QStringLiteral("person"), c.menuIconColor, 32).pixmap(32, 32)
                                            : m_avatar);
        outer->addWidget(avatar, 0, Qt::AlignTop);
        return item;
    }

    // the answer, at the left, led by the app's logo
    item->setObjectName(QStringLiteral("answerRow"));
    auto *logo = new QLabel(item);
    logo->setFixedSize(32, 32);
    logo->setPixmap(qxLogoPixmap(32));
    outer->addWidget(logo, 0, Qt::AlignTop);
    auto *col = new QVBoxLayout;
    col->setSpacing(8);
    auto *header = new QHBoxLayout;
    header->setSpacing(8);
    auto *timeLabel = new QLabel(time, item);
    timeLabel->setObjectName(QStringLiteral("answerTime"));
    smallBold(timeLabel, c.textColor);
    header->addWidget(timeLabel);
    const QString tmpl = jStr(rec, "prompt_template");
    if (!tmpl.isEmpty()) {
        auto *tag = new QLabel(QStringLiteral("【") + tmpl + QStringLiteral("】"), item);
        tag->setObjectName(QStringLiteral("templateTag"));
        smallBold(tag, Qt::red);
        header->addWidget(tag);
    }
    const QString modelKey = jStr(rec, "model");
    if (!modelKey.isEmpty()) {
        auto *m = new QLabel(modelKey, item);
        m->setObjectName(QStringLiteral("modelTag"));
        smallBold(m, QColor(0xFF4CAF50));
        header->addWidget(m);
    }
    header->addStretch(1);
    col->addLayout(header);

    auto *box = new QFrame(item);
    box->setObjectName(QStringLiteral("answerBox"));
    box->setStyleSheet(QStringLiteral("#answerBox { background: %1; border-radius: 5px; } QLabel { color: %2; }")
                           .arg(c.answerBubbleColor.name(QColor::HexArgb), c.textColor.name()));
    auto *bl = new QVBoxLayout(box);
    bl->setContentsMargins(8, 8, 8, 8);
    const QString content = jStr(rec, "content");
    // Only the record being streamed during a send is live. It shows a spinner while it has no
    // text, and then a view that follows answerStream; all other records are drawn from their
    // stored content.
    const bool live = index == m_liveRecord && isSending;
    if (live && content.isEmpty()) {
        auto *spinner = new QX_CircularProgress(box, 24);
        spinner->setObjectName(QStringLiteral("answerSpinner"));
        bl->addWidget(spinner, 0, Qt::AlignLeft);
    } else {
        auto *view = new ChatAnswerView(box);
        view->setObjectName(live ? QStringLiteral("liveAnswer") : QStringLiteral("answerView"));
        if (live)
            view->follow(answerStream);
        else
            view->setMarkdown(content);
        bl->addWidget(view);
    }
    col->addWidget(box);

    auto *footer = new QHBoxLayout;
    auto *note = new QLabel(zhEn("AI生成文字，真伪自行分辨", "AI-generated text, discern authenticity yourself"), item);
    note->setObjectName(QStringLiteral("aiNote"));
    smallBold(note, Qt::red);
    footer->addWidget(note);
    footer->addStretch(1);
    QToolButton *copy = iconButton(item, QStringLiteral("copyAnswer"), QStringLiteral("copy"), QSize(36, 24));
    // The text is read at the click, not when the row is built, so a copy also has what was
    // streamed in since. The index is tested because the list may have become shorter.
    connect(copy, &QToolButton::clicked, this, [this, index]() {
        if (index < int(m_api->chatMessages.size()))
            copymsg(jStr(m_api->chatMessages[size_t(index)], "content"), this);
    });
    footer->addWidget(copy);
    QToolButton *del = iconButton(item, QStringLiteral("deleteRecord"), QStringLiteral("delete"), QSize(24, 24));
    connect(del, &QToolButton::clicked, this, [this, index]() { delmsg(index); });
    footer->addWidget(del);
    col->addLayout(footer);
    outer->addLayout(col, 10);
    outer->addStretch(1);
    return item;
}

// Counts the lines as wrapped, with at least one per paragraph, as a block not laid out yet may
// report none. With a line spacing of 18 and the margin of 2, three lines need 54 + 4 + 14 = 72
// pixels; nine need 180, so the box stops at 160 and the scroll bar is allowed. The 12 matches the
// box's upper and lower margins, 8 and 4.
void Tovik_Chat::promptchange()
{
    if (!inputController)
        return;
    // the box grows with its lines, between 35 and 160 pixels
    int lines = 0;
    for (QTextBlock b = inputController->document()->begin(); b.isValid(); b = b.next())
        lines += qMax(1, b.layout() ? b.layout()->lineCount() : 1);
    const int wanted = lines * inputController->fontMetrics().lineSpacing() +
                       2 * int(inputController->document()->documentMargin()) + 12 + 2;
    const int h = qBound(35, wanted, 160);
    m_inputBox->setFixedHeight(h);
    inputController->setVerticalScrollBarPolicy(wanted > 160 ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
}

void Tovik_Chat::ExportMD()
{
    qInfo().noquote() << "Export Markdown";
    export_(QStringLiteral("/getmd"), QStringLiteral("download.md"));
}

void Tovik_Chat::ExportPDF()
{
    qInfo().noquote() << "Export PDF";
    export_(QStringLiteral("/getpdf"), QStringLiteral("download.pdf"));
}

void Tovik_Chat::export_(const QString &path, const QString &fileName)
{
    // The server knows the chat by its own id, so the tree's id is converted back. The token is
    // encoded because characters such as & or + would change the meaning of the query.
    const QString url = m_api->scheme + QStringLiteral("://") + m_api->host + path + QStringLiteral("?chatid=") +
                        QString::number(chatIdOfTree(currentId)) + QStringLiteral("&access_token=") +
                        Tovik_API::encodeComponent(m_api->accessToken);
    downloadFile(url, fileName); // not awaited: the save dialog and the transfer run on
}

// Deletes one exchange, on the server first and in the list only when that has worked, so a
// failure leaves the page as it was. Anything but the answer 1 in the dialog ends it without a
// change.
QCoro::Task<> Tovik_Chat::delmsg(int index)
{
    QPointer<Tovik_Chat> self(this);
    // `index` is the record's place in the message list, which later exchanges do not move (they are appended)
    const int n = int(m_api->chatMessages.size());
    if (index < 0 || index >= n || isSending)
        co_return;
    // Read before the dialog, because the index may be out of date by the time it is answered. A
    // record without an id gives -1 here but -2 in the search below, so two missing ids are never
    // taken for a match.
    const qint64 msgid = jInt(m_api->chatMessages[size_t(index)], "id", -1);
    const auto answer =
        co_await showMessageAsync(zhEn("确认", "Confirm"), zhEn("是否删除记录", "Delete record"), true, this);
    if (!self || !answer || *answer != 1)
        co_return;
    const bool ok = co_await m_api->delmsg(msgid);
    if (!self)
        co_return;
    if (!ok) {
        ShowFailureToast(zhEn("删除记录失败", "Failed to delete record"), this);
        co_return;
    }
    // the list may have changed meanwhile: remove the record by its id
    Json &records = m_api->chatMessages;
    const int before = int(records.size());
    int removed = -1;
    for (int i = 0; i < before; ++i)
        if (jInt(records[size_t(i)], "id", -2) == msgid) {
            removed = i;
            break;
        }
    if (removed < 0)
        co_return;
    // the view stays on the neighbour of the deleted exchange: the next one takes its place (its question where the
    // deleted question stood, or at the view's top when that was above it); without a next one, the newest end
    const QWidget *question = messageScroll->rowWidget((before - 1 - removed) * 2 + 1);
    // Measured before the reset, which may do away with the row's widget. A question above the
    // view's top, or not on screen, counts as 0.
    const int y = question && question->isVisible() ? qMax(0, question->y()) : 0;
    records.erase(records.begin() + removed);
    const int after = before - 1;
    messageScroll->reset();
    // With 5 records and record 1 removed, its question stood in row 7; 4 remain, the next record
    // now has index 1, and its question is row (4 - 1 - 1) * 2 + 1 = 5, shown at the old height.
    // When the newest, record 4, was removed, 4 is not below 4 and the list goes to its newest
    // end.
    if (removed < after)
        messageScroll->showRowAt((after - 1 - removed) * 2 + 1, y);
    else
        messageScroll->jumpTo(0);
    ShowToast(zhEn("删除记录成功", "Record deleted successfully"), this);
}

// ---- layout ------------------------------------------------------------------------------------------------------

void Tovik_Chat::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutBody();
}

bool Tovik_Chat::eventFilter(QObject *watched, QEvent *event)
{
    // The body can change size without the page doing so. The event is only watched, and still
    // goes on to the body.
    if (watched == m_body && event->type() == QEvent::Resize)
        layoutBody();
    return QWidget::eventFilter(watched, event);
}

// Places the sidebar, splitter and pane, and is called for every change of size and each splitter
// move. It returns early until both halves exist, since events can arrive during construction.
void Tovik_Chat::layoutBody()
{
    if (!m_body || !leftbar || !rightPane)
        return;
    const int width = m_body->width();
    const int height = m_body->height();
    const int windowWidth = window() ? window()->width() : width;
    const bool wide = windowWidth >= kWideFrom;
    // Runs on the first layout and whenever the width crosses the limit: the same sidebar widget
    // moves between the body and the drawer's panel, so the tree and its state are kept.
    if (wide != m_wide || !m_laidOut) {
        m_wide = wide;
        if (wide) {
            closeDrawer();
            leftbar->setParent(m_body);
        } else {
            leftbar->setParent(m_drawerPanel);
            m_drawerPanel->layout()->addWidget(leftbar);
        }
        // setParent() hides a widget, so the sidebar has to be shown again after the move.
        leftbar->show();
        m_drawerButton->setVisible(!wide);
        // Forces the widths to be worked out again below, even if the numbers happen to match
        // those of the earlier layout.
        m_laidOut = false;
    }
    if (wide) {
        // Skipped when the width is unchanged, so a division just set by dragSplitter() stands. A
        // body of 805 leaves 800 to share: the sidebar may take 160 to 560, and one of 260 leaves
        // the pane 540.
        if (!m_laidOut || width != rowWidth + kSplitter) {
            rowWidth = qMax(0, width - kSplitter);
            // The outer qMax keeps the upper limit from falling below the lower one on narrow
            // rows, which qBound() requires.
            const double maxLeft = qMax(qMin<double>(kMinSidebar, rowWidth), rowWidth - kMinPane);
            leftWidth = qBound(qMin<double>(kMinSidebar, rowWidth), leftWidth, maxLeft);
            rightWidth = rowWidth - leftWidth;
        }
        leftbar->setGeometry(0, 0, int(leftWidth), height);
        m_splitter->setGeometry(int(leftWidth), 0, kSplitter, height);
        m_splitter->show();
        rightPane->setGeometry(int(leftWidth) + kSplitter, 0, int(rightWidth), height);
    } else {
        // The drawer floats above the pane, so the pane has the full width. leftWidth is left
        // alone and serves again when the window becomes wide.
        rowWidth = width;
        rightWidth = width;
        m_splitter->hide();
        rightPane->setGeometry(0, 0, width, height);
        m_drawer->setGeometry(rect());
    }
    paneHeight = height;
    m_laidOut = true;
    // The 80 leaves room for what stands beside the box: margins of 16 on both sides, the gap of 8
    // and the button of 35 make 75. The outer qMax prevents a negative maximum in a very narrow
    // pane.
    m_inputBox->setMaximumWidth(int(qMax(0.0, qMin(rightWidth - 80, 1230.0))));
    // The blockers are in no layout, so each is fitted to its parent here; a size left from before
    // would leave part of the parent open to clicks.
    for (QWidget *blocker : {m_leftBlocker, m_messageBlocker, m_inputBlocker})
        blocker->setGeometry(blocker->parentWidget()->rect());
}

// Takes x as the wanted sidebar width and holds it within the limits: on a row of 800, 50 becomes
// 160 and 700 becomes 560. The pane gets the rest, so the sum stays rowWidth and layoutBody() does
// not work the widths out again.
void Tovik_Chat::dragSplitter(double x)
{
    if (!m_wide)
        return;
    // widths never go below a usable size, nor negative
    const double minLeft = qMin<double>(kMinSidebar, rowWidth);
    const double maxLeft = qMax(minLeft, rowWidth - kMinPane);
    leftWidth = qBound(minLeft, x, maxLeft);
    rightWidth = rowWidth - leftWidth;
    layoutBody();
}

void Tovik_Chat::openDrawer()
{
    if (m_wide || !m_drawer)
        return;
    static_cast<ChatDrawer *>(m_drawer)->open();
}

// Only hides the drawer; the sidebar stays in its panel until layoutBody() moves it. Calling this
// with the drawer already closed changes nothing.
void Tovik_Chat::closeDrawer()
{
    if (m_drawer)
        m_drawer->hide();
}

// Applies the current theme to the fixed widgets and has the tree and message rows built again,
// since those take their colours when built. It runs once from the constructor and again on each
// change of the store, so each step must bear being repeated.
void Tovik_Chat::applyTheme()
{
    const qx_theme_color &c = qx_theme::theme();
    // the page draws in the active palette also where the application's palette is not set
    setPalette(appThemePalette());
    setAutoFillBackground(true);
    QPalette bar = m_appBar->palette();
    bar.setColor(QPalette::Window, c.panelColor);
    bar.setColor(QPalette::WindowText, c.textColor);
    m_appBar->setPalette(bar);
    m_drawerButton->setIcon(chatMenuIcon(c.textColor));
    m_title->setFont(qxPixelFont(20));
    QPalette side = leftbar->palette();
    side.setColor(QPalette::Window, c.backgroundColor);
    leftbar->setPalette(side);
    m_modelBox->setStyleSheet(
        QStringLiteral("#modelBox { background: %1; border-radius: 5px; }").arg(c.selectorColor.name(QColor::HexArgb)));
    // The members are held by a base type; the casts here depend on BuildLeftbar() and the
    // constructor having created exactly these classes.
    static_cast<ChatModelButton *>(modelMenu)->setTextColor(c.textColor);
    static_cast<ChatSplitterBar *>(m_splitter)->setColor(c.splitterColor);
    m_stopButton->setStyleSheet(QStringLiteral("QToolButton { border: 1px solid %1; border-radius: 5px; color: %2; }")
                                    .arg(c.borderColor.name(), c.textColor.name()));
    for (auto *b : m_exportLinks->findChildren<QToolButton *>())
        b->setIcon(chatGlyphIcon(b->property("glyph").toString(), c.accentColor, 16));
    m_inputBox->setStyleSheet(QStringLiteral("#inputBox { border: 1px solid %1; border-radius: 5px; }"
                                             " QPlainTextEdit { background: transparent; color: %2; }")
                                  .arg(c.borderColor.name(), c.textColor.name()));
    qx_style::applyScrollBars(inputController);
    m_sendButton->setStyleSheet(
        QStringLiteral("QToolButton { background: %1; border-radius: 5px; }").arg(c.accentColor.name()));
    m_sendButton->setIcon(qxIcon(QStringLiteral("send"), Qt::white, 28));
    redrawSidebar();
    // the rows take the new look; the row at the view's top stays where it stood, though heights may change
    messageScroll->resetKeepingView();
    updateTools();
}
