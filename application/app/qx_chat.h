#pragma once
// The chat tab: a sidebar with the model choice, the organize bar and the tree of chat groups and chats, beside the
// conversation of the selected chat (send, streamed answer, stop, copy, delete, export). Below 768 logical pixels
// the sidebar lives in a drawer. The group and chat menus and the organizing of chats are in qx_chat_menus.cpp,
// sending and the streamed answer in qx_chat_answer.cpp.
#include "qx_widget/qx_tree_model.h"

#include <QCoroTask>
#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <utility>
#include <vector>

using Json = nlohmann::ordered_json;

class StreamHandle;
using StreamHandlePtr = std::shared_ptr<StreamHandle>;
class ChatAnswerStream;
class ChatInputEdit;
class ChatMessageList;
class QLabel;
class QTimer;
class QToolButton;
class QXTreeView;
class QX_LoadFailure;
class QX_OverlayDialog;
class Tovik_API;

// One entry of the model table.
struct ChatModel
{
    QString key;
    QString name;
    QString icon;
};

class Tovik_Chat : public QWidget
{
    Q_OBJECT
public:
    explicit Tovik_Chat(Tovik_API *api, QWidget *parent = nullptr);
    ~Tovik_Chat() override;

    // The model table in its order, names in the active language.
    static std::vector<ChatModel> modelTable();

    // ---- read access for tests and benchmarks -------------------------------------------------------------
    const QList<TreeNodePtr> &treeNodes() const { return nodes; }
    QXTreeViewController *controller() const { return treeController; }
    QXTreeView *treeView() const { return m_treeView; }
    TreeNodeData *node(TreeId treeId) const { return getnode(treeId); }
    TreeId selectedId() const { return currentId; }
    QString chosenModel() const { return model; }
    bool loading() const { return isLoading; }
    // The failure line shown in the message area when the selected chat could not be loaded.
    QX_LoadFailure *loadFailure() const { return m_loadFailure; }
    bool loadFailed() const { return m_loadFailed; }
    bool sending() const { return isSending; }
    bool organizing() const { return isOrganizing; }
    bool dragging() const { return isDragging; }
    TreeId dropTarget() const { return dropTargetId; }
    bool wideLayout() const { return m_wide; }
    double sidebarWidth() const { return leftWidth; }
    double paneWidth() const { return rightWidth; }
    bool treeLoaded() const { return m_treeReady; }
    QWidget *sidebar() const { return leftbar; }
    QWidget *pane() const { return rightPane; }
    ChatInputEdit *input() const { return inputController; }
    ChatMessageList *messageList() const { return messageScroll; }
    QToolButton *modelButton() const { return modelMenu; }
    bool drawerOpen() const;
    int lastRespId() const { return respid; }

    // ---- actions as the user starts them (tests and the demo drive them) -------------------------------------
    QCoro::Task<> init();
    QCoro::Task<> OnNodeClick(TreeNodeData *node);
    // A tap on a tree row (after the tree view has toggled `expanded`).
    void onRowTap(TreeNodeData *node);
    QCoro::Task<> sendmessage();
    // The local half of sending: the record with the question and an empty answer, and the sending state.
    void beginAnswer(const QString &question);
    // Hands a line of the answer being read to the page, as the stream does.
    void receiveLine(const QString &line);
    void stop();
    // How long a stopped answer may go without a line before it is let go (10 s; tests shorten it).
    void setStopGraceMs(int ms) { m_stopGraceMs = ms; }
    void chooseModel(const QString &key);
    void openDrawer();
    void closeDrawer();
    void setOrganizing(bool on);
    // Drag and drop: the steps a long press, the pointer and the release go through.
    void startDrag(TreeNodeData *node, const QPoint &globalPos = {}, const QPoint &grabOffset = {});
    void dragEnter(TreeNodeData *target);
    QCoro::Task<> dragEnd(TreeNodeData *target);
    // The splitter, as dragging it to x (within the page area) does.
    void dragSplitter(double x);
    // Shows the messages the client holds for the selected chat (what a finished load does).
    void showLoadedMessages();

    // Menus (qx_chat_menus.cpp).
    void onGroupMenu(TreeNodeData *node, const QString &value);
    void onChatMenu(TreeNodeData *node, const QString &value);
    QCoro::Task<> newormodifysubgroup(TreeNodeData *parent, TreeId groupId);
    QCoro::Task<> delgroup(TreeNodeData *node);
    QCoro::Task<> editchat(TreeNodeData *node);
    QCoro::Task<> delchat(TreeNodeData *node);
    void newchat(TreeNodeData *group);
    QCoro::Task<> selectgroup();
    QCoro::Task<> movemultichattogroup(TreeNodeData *copy);
    QCoro::Task<> delmsg(int index);
    void ExportMD();
    void ExportPDF();

signals:
    // No load of a chat is under way any more.
    void loadsSettled();

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // ---- tree (Part of the sidebar) -------------------------------------------------------------------------
    TreeNodePtr newnode(const QString &title, qint64 id, int level, TreeNodeData *parent, bool isChat) const;
    TreeNodeData *getnode(TreeId id) const;
    TreeNodeData *getsubnode(TreeNodeData *node, TreeId id) const;
    void updategroupdata();
    // Files the client's chat list beneath the groups; the nodes are made on a worker thread. Nothing is filed when
    // the page has started over since the start `serial` (m_treeSerial).
    QCoro::Task<> updatechatlist(int serial);
    QCoro::Task<> loadchat(TreeId id);
    // Loads the selected chat again (its failure line's retry, a tap on it after a failure).
    QCoro::Task<> reloadSelected();
    void jumpToNewestSoon();
    QWidget *BuildLeftbar();
    QWidget *buildtree(TreeNodeData *node);
    QColor ItemColor(const TreeNodeData *node) const;
    QWidget *builddragdropitem(QWidget *context, TreeNodeData *node);
    QWidget *buildorgchat();
    void redrawSidebar();
    void scrollToNode(TreeId treeId);
    void placeNewChatNode(TreeNodeData *group);

    // ---- menus (qx_chat_menus.cpp) -------------------------------------------------------------------------
    void getmenu(TreeNodeData *node);
    // The makers of a chat row's controls (its menu), one list that every chat node shares; they only note the
    // page's address, so the list may be given to the nodes on a worker thread.
    static QList<RowControlMaker> chatRowControls(Tovik_Chat *page);
    QToolButton *makeMenuButton(TreeNodeData *node, bool groupMenu);
    // Asks to delete the node, deletes it on the service and reports the outcome: the node when it is gone.
    QCoro::Task<TreeNodePtr> confirmDelete(TreeNodeData *node, QString what,
                                           std::function<QCoro::Task<bool>(qint64)> request, qint64 serviceId);

    // ---- conversation ---------------------------------------------------------------------------------------
    QWidget *BuildRight();
    void Buildchat();
    QWidget *buildchatitem(QWidget *context, int row);
    void updateTools();
    void promptchange();
    // the streamed answer (qx_chat_answer.cpp)
    void handleLine(const QString &line, quint64 serial);
    void onAnswerEnd(const Json &line, bool stopped);
    void onAnswerError(const Json &line);
    void onStreamGone(quint64 serial);
    void export_(const QString &path, const QString &fileName);
    void applyTheme();
    QCoro::Task<> loadAvatar();

    // ---- layout ---------------------------------------------------------------------------------------------
    void layoutBody();

    Tovik_API *m_api;

    // state of the page (names as the chat page's state has them)
    QList<TreeNodePtr> nodes;
    QXTreeViewController *treeController = nullptr;
    TreeId currentId = -1;
    QString model = QStringLiteral("ali");
    std::vector<ChatModel> models;
    QToolButton *modelMenu = nullptr;
    bool isLoading = false;
    bool isSending = false;
    bool isOrganizing = false;
    bool isDragging = false;
    TreeId dropTargetId = -1;
    double leftWidth = 260;
    double rowWidth = 0;
    double rightWidth = 0;
    double paneHeight = 0;
    QWidget *leftbar = nullptr;
    QWidget *rightPane = nullptr;
    int respid = 0;
    ChatAnswerStream *answerStream = nullptr;
    ChatInputEdit *inputController = nullptr;
    ChatMessageList *messageScroll = nullptr;

    // widgets
    QWidget *m_appBar = nullptr;
    QToolButton *m_drawerButton = nullptr;
    QLabel *m_title = nullptr;
    QWidget *m_body = nullptr;
    QWidget *m_splitter = nullptr;
    QWidget *m_drawer = nullptr;      // scrim and panel of the narrow layout
    QWidget *m_drawerPanel = nullptr; // holds the sidebar while narrow
    QWidget *m_leftPlaceholder = nullptr;
    QWidget *m_leftContent = nullptr;
    QWidget *m_modelBox = nullptr;
    QWidget *m_orgBar = nullptr;
    QXTreeView *m_treeView = nullptr;
    QWidget *m_leftBlocker = nullptr;
    QWidget *m_messageArea = nullptr;
    QWidget *m_progress = nullptr;
    QX_LoadFailure *m_loadFailure = nullptr;
    QWidget *m_messageBlocker = nullptr;
    QWidget *m_toolRow = nullptr;
    QToolButton *m_stopButton = nullptr;
    QWidget *m_exportLinks = nullptr;
    QWidget *m_inputRow = nullptr;
    QWidget *m_inputBox = nullptr;
    QWidget *m_inputBlocker = nullptr;
    QToolButton *m_sendButton = nullptr;
    QWidget *m_dragTile = nullptr;
    QPixmap m_avatar;

    bool m_wide = true;
    bool m_laidOut = false;
    bool m_treeReady = false;
    int m_treeSerial = 0; // counts the starts of init(): a tree a later start replaced takes no chats
    bool m_splitterDrag = false;
    quint64 m_loadSerial = 0;   // the load asked for last
    quint64 m_loadedSerial = 0; // the load whose records are shown
    int m_pendingLoads = 0;
    bool m_loadFailed = false; // the selected chat's last load failed: its records are unknown
    quint64 m_sendSerial = 0;  // the send whose lines are read
    StreamHandlePtr m_stream;  // the answer being read: aborted on leaving the page, and when a stopped one never ends
    bool m_stopped = false;    // Stop pressed in the send now read
    int m_stopGraceMs = 10000; // a stopped answer with no line for this long is let go
    QTimer *m_stopGrace = nullptr; // runs from Stop, started again by every line that comes after
    int m_liveRecord = -1;         // index in the client's records of the answer streaming in, -1 for none
    int m_sendRecord = -1;         // index of the record of the answer being read
    TreeId m_sendTreeId = -1;      // the chat the answer being read belongs to
    Json m_loadedRecords;          // the selected chat's records while an older load may still overwrite them
    int m_lineCount = 0;
    TreeNodeData *m_draggedNode = nullptr;
    TreeNodePtr m_draggedKeep;
    QPoint m_grabOffset;
};
