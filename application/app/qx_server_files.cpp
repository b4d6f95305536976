#include "app/qx_server_files.h"

#include "app/qx_chat_widgets.h"
#include "app/qx_playaudio.h"
#include "app/recording_list_parts.h"
#include "app/tree_nodes.h"
#include "client/list_reply.h"
#include "client/qx_api.h"
#include "common/qx_app_bar.h"
#include "common/qx_common.h"
#include "common/qx_font.h"
#include "common/qx_icons.h"
#include "common/qx_load_failure.h"
#include "common/qx_other.h"
#include "common/qx_progress.h"
#include "common/qx_theme_style.h"
#include "qx_widget/qx_treeview.h"
#include "shell/app_localizations.h"
#include "shell/navigator.h"
#include "state/root_state.h"

#include <QCheckBox>
#include <QCoroTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QStackedLayout>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
constexpr int kPageSize = 100;
constexpr int kRowHeight = 50;
// A page's entries filed into the tree at a time: a page of any length costs nodes only for what has come near the
// view.
constexpr qsizetype kSliceEntries = 500;

bool isRecord(const TreeNodeData *node)
{
    return !node->record().audioUrl.isEmpty();
}

// A row with a thin line beneath.
class StudyRow : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(QRect(0, height() - 1, width(), 1), qx_theme::theme().borderColor);
    }
};

} // namespace

Tovik_ServerFile::Tovik_ServerFile(Tovik_API *api, const QString &devid, const QString &devtype, const QString &name,
                                   QWidget *parent)
    : QWidget(parent), m_api(api), m_devid(devid), m_devtype(devtype), m_name(name)
{
    setObjectName(QStringLiteral("Tovik_ServerFile"));
    m_treeController = new QXTreeViewController(this);
    build();
    connect(&rootStore(), &RootStore::changed, this, &Tovik_ServerFile::applyTheme);
    loadaudiodata(); // not awaited
}

Tovik_ServerFile::~Tovik_ServerFile() = default;

void Tovik_ServerFile::build()
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_bar = new QX_AppBar(zhEn("学习历史", "Study History"), true, this);
    column->addWidget(m_bar);

    auto *body = new QWidget(this);
    m_stack = new QStackedLayout(body);
    auto *shown = new QWidget(body);
    auto *shownColumn = new QVBoxLayout(shown);
    shownColumn->setContentsMargins(0, 0, 0, 0);
    shownColumn->setSpacing(0);
    m_operator = new QWidget(shown);
    m_operator->setObjectName(QStringLiteral("operatorRow"));
    m_operator->setFixedHeight(45);
    new QHBoxLayout(m_operator);
    shownColumn->addWidget(m_operator);
    auto *line = new QWidget(shown);
    line->setObjectName(QStringLiteral("operatorLine"));
    line->setFixedHeight(1);
    line->setAttribute(Qt::WA_StyledBackground);
    shownColumn->addWidget(line);
    m_treeView = new QXTreeView([this](QWidget *context, TreeNodeData *node) { return buildaudioitem(context, node); },
                                m_treeController, [this](TreeNodeData *node) { onTap(node); }, QMargins(),
                                [self = QPointer<Tovik_ServerFile>(this)]() -> QCoro::Task<> {
                                    if (self)
                                        co_await self->fileNextSlice();
                                },
                                shown);
    m_treeView->setRowHeight(kRowHeight);
    m_treeView->setFrameShape(QFrame::NoFrame);
    shownColumn->addWidget(m_treeView, 1);
    m_more = new QPushButton(zhEn("拉取更多数据", "Fetch more data"), shown);
    m_more->setObjectName(QStringLiteral("fetchMoreButton"));
    m_more->setCursor(Qt::PointingHandCursor);
    m_more->setFont(qxPixelFont(14));
    m_more->setVisible(false);
    connect(m_more, &QPushButton::clicked, this, [this]() { getlastdata(); });
    auto *moreRow = new QHBoxLayout;
    moreRow->setContentsMargins(0, 6, 0, 8);
    moreRow->addStretch(1);
    moreRow->addWidget(m_more);
    moreRow->addStretch(1);
    shownColumn->addLayout(moreRow);
    m_stack->addWidget(shown);

    auto *waiting = new QWidget(body);
    auto *waitingLayout = new QVBoxLayout(waiting);
    auto *spinner = new QX_CircularProgress(waiting, 80);
    spinner->setObjectName(QStringLiteral("historyLoading"));
    spinner->setFixedSize(80, 80);
    waitingLayout->addWidget(spinner, 0, Qt::AlignCenter);
    m_stack->addWidget(waiting);
    m_failure = new QX_LoadFailure(body);
    connect(m_failure, &QX_LoadFailure::retry, this, [this]() { loadaudiodata(); }); // not awaited
    m_stack->addWidget(m_failure);
    m_stack->setCurrentIndex(1);
    column->addWidget(body, 1);
    applyTheme();
}

void Tovik_ServerFile::applyTheme()
{
    const qx_theme_color &t = qx_theme::theme();
    if (auto *line = findChild<QWidget *>(QStringLiteral("operatorLine")))
        line->setStyleSheet(QStringLiteral("background: %1;").arg(t.borderColor.name()));
    m_more->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: 1px solid %2; border-radius: 6px; "
                                         "padding: 6px 18px; background: transparent; }"
                                         "QPushButton:hover { background: %3; }")
                              .arg(t.textColor.name(), t.borderColor.name(), t.panelColor.name()));
    buildoperator();
    m_treeController->notifyListeners();
}

void Tovik_ServerFile::buildoperator()
{
    RecordingOperatorRow texts;
    texts.selectText = zhEn("选择内容", "Select Content");
    texts.deleteText = zhEn("删除内容", "Delete Content");
    texts.cancelIcon = QStringLiteral("cancel");
    texts.refresh = [this]() { loadaudiodata(); };
    texts.setSelectMode = [this](bool on) { setSelectMode(on); };
    texts.deleteChecked = [this]() { batchdelfile(); };
    buildRecordingOperatorRow(m_operator, texts, m_selectMode, this);
}

void Tovik_ServerFile::setSelectMode(bool on)
{
    m_selectMode = on;
    buildoperator();
    m_treeController->notifyListeners();
}

void Tovik_ServerFile::showNodes()
{
    m_treeController->treeNodes = m_tree.pen ? QList<TreeNodePtr>{m_tree.pen} : QList<TreeNodePtr>{};
    m_treeController->notifyListeners();
    m_more->setVisible(m_hasMore || morePending());
}

void Tovik_ServerFile::attachMenus(const QPointer<Tovik_ServerFile> &self, const QList<TreeNodePtr> &leaves)
{
    for (const TreeNodePtr &leaf : leaves) {
        std::weak_ptr<TreeNodeData> weak(leaf);
        leaf->trailing << [self, weak](TreeNodeData *) -> QWidget * {
            auto *button = new QToolButton;
            button->setObjectName(QStringLiteral("rowMenuButton"));
            button->setAutoRaise(true);
            button->setIcon(qxIcon(QStringLiteral("more_vert"), qx_theme::theme().textColor, 20));
            button->setPopupMode(QToolButton::InstantPopup);
            button->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; }"));
            auto *menu = new QMenu(button);
            menu->setObjectName(QStringLiteral("rowMenu"));
            QAction *remove = menu->addAction(qxIcon(QStringLiteral("delete"), qx_theme::theme().textColor, 18),
                                              zhEn("删除内容", "Delete Content"));
            remove->setObjectName(QStringLiteral("deleteRecordAction"));
            QObject::connect(remove, &QAction::triggered, button, [self, weak]() {
                if (TreeNodePtr node = weak.lock(); node && self)
                    self->deleteRecord(node);
            });
            button->setMenu(menu);
            return button;
        };
    }
}

QCoro::Task<> Tovik_ServerFile::loadaudiodata()
{
    QPointer<Tovik_ServerFile> self(this);
    const int generation = ++m_generation;
    m_loading = true;
    m_fetchingMore = false; // a further page of the replaced load is not filed
    m_fetching.clear();
    m_textFetches.clear();
    m_pending = {};
    m_pendingAt = 0;
    m_tree.reset(m_name);
    m_treeController->treeNodes.clear();
    m_treeController->notifyListeners();
    m_stack->setCurrentIndex(1);
    const QString devid = m_devid;
    const QString start;
    const Loaded outcome = co_await m_api->getfilelist(devid, start, kPageSize, this);
    const bool ok = outcome.ok;
    if (!self || generation != m_generation)
        co_return;
    if (ok) {
        m_hasMore = m_api->fileList.size() >= kPageSize;
        const bool filed = co_await fileEntries(generation, nullptr);
        if (!filed)
            co_return;
    }
    m_loading = false;
    if (ok) {
        m_stack->setCurrentIndex(0);
    } else {
        // the reason and a retry where the tree would be; an empty history the service sent shows as empty
        m_hasMore = false;
        m_failure->setReason(QX_LoadFailure::reasonOf(outcome.failure));
        m_stack->setCurrentWidget(m_failure);
    }
    showNodes();
    emit loaded();
}

QCoro::Task<bool> Tovik_ServerFile::fileEntries(int generation, const TreeNodeData *lastFile)
{
    // the client's list, shared (not copied): held even when the next request replaces it
    m_pending = m_api->fileList;
    m_pendingAt = 0;
    m_sliceAt = m_tree.pageStart(lastFile);
    return fileSlice(generation);
}

QCoro::Task<bool> Tovik_ServerFile::fileSlice(int generation)
{
    QPointer<Tovik_ServerFile> self(this);
    const QList<ServiceFile> entries = m_pending.mid(m_pendingAt, kSliceEntries);
    m_pendingAt += entries.size();
    const StudyTree::PageStart start = m_sliceAt;
    const QString devid = m_devid;
    QCoro::Task<std::shared_ptr<StudyTree::Page>> making =
        runInWorker<StudyTree::Page>([self, devid, entries, start]() -> std::shared_ptr<StudyTree::Page> {
            auto page = std::make_shared<StudyTree::Page>(StudyTree::makePage(devid, entries, start));
            attachMenus(self, page->made);
            return page;
        });
    const std::shared_ptr<StudyTree::Page> page = co_await making;
    if (!self || generation != m_generation)
        co_return false;
    // the next slice continues the day of this one's last file, as the rest of one page would
    m_sliceAt.dayKey = page->lastDayKey;
    m_tree.filePage(std::move(*page));
    m_sliceAt.continuing = m_tree.pen && !m_tree.pen->children.isEmpty();
    m_sliceAt.daysBefore = m_tree.pen ? m_tree.pen->children.size() : 0;
    if (!morePending())
        m_pending = {};
    co_return true;
}

QCoro::Task<> Tovik_ServerFile::fileNextSlice()
{
    // one slice at a time: a second call while one is being made would file the same entries twice
    if (m_loading || m_fetchingMore || !morePending())
        co_return;
    QPointer<Tovik_ServerFile> self(this);
    m_fetchingMore = true;
    const int generation = m_generation;
    const bool filed = co_await fileSlice(generation);
    if (!self || !filed)
        co_return;
    m_fetchingMore = false;
    showNodes();
    emit loaded();
}

QCoro::Task<> Tovik_ServerFile::getlastdata()
{
    // the rest of a long page first, with no request
    if (morePending()) {
        co_await fileNextSlice();
        co_return;
    }
    QPointer<Tovik_ServerFile> self(this);
    TreeNodeData *last = m_tree.getlastnode();
    // the page continues after the last record (the last day may end in a folder without records)
    if (last && !isRecord(last))
        last = m_tree.lastRecord();
    // one further page at a time: a second press while one is on its way would file the same page twice
    if (!last || m_fetchingMore)
        co_return;
    m_fetchingMore = true;
    const int generation = m_generation;
    const QString devid = m_devid;
    const QString startfile = last->record().serverFile;
    const Loaded outcome = co_await m_api->getfilelist(devid, startfile, kPageSize, this);
    if (!self || generation != m_generation)
        co_return;
    if (!outcome) {
        m_fetchingMore = false;
        // the records shown stay; the button stays for another try
        ShowFailureToast(zhEn("加载失败：", "Loading failed: ") + QX_LoadFailure::reasonOf(outcome.failure), this);
        co_return;
    }
    m_hasMore = m_api->fileList.size() >= kPageSize;
    // find the record again: the tree may have changed while the page was on its way
    TreeNodeData *lastFile = nullptr;
    for (TreeNodeData *record : m_tree.records())
        if (std::as_const(*record).record().serverFile == startfile)
            lastFile = record;
    // a replaced load has let go of the page already
    const bool filed = co_await fileEntries(generation, lastFile);
    if (!filed)
        co_return;
    // the page is in the tree: a further press continues after it
    m_fetchingMore = false;
    showNodes();
    emit loaded();
    TreeNodeData *newLast = m_tree.getlastnode();
    if (!newLast)
        co_return;
    m_treeController->expandToNode(newLast->parent ? newLast->parent : newLast);
    m_treeController->notifyListeners();
    // the node is known by its id from here on: a Refresh or a delete during the pause frees it
    const auto lastId = newLast->id;
    co_await QCoro::sleepFor(std::chrono::milliseconds(1));
    if (!self)
        co_return;
    // after the next frame: the rows of the new page are laid out
    QTimer::singleShot(0, this, [this, id = lastId]() {
        for (TreeNodeData *record : m_tree.records())
            if (record->id == id) {
                const int row = m_treeController->indexOfItem(record);
                if (row >= 0)
                    m_treeController->ScrollTo((row + 1) * 60.0);
            }
    });
}

void Tovik_ServerFile::getNodeText(TreeNodePtr node)
{
    if (!node || !node->record().text.isEmpty() || node->record().textUrl.isEmpty() || m_fetching.contains(node->id))
        return;
    m_fetching.insert(node->id);
    m_textFetches.add(this, [this, node]() { return readNodeText(node); });
}

QCoro::Task<> Tovik_ServerFile::readNodeText(TreeNodePtr node)
{
    QPointer<Tovik_ServerFile> self(this);
    const int id = node->id;
    const QString url = node->record().textUrl;
    // only the head of the file: a title needs a few KB, and a hostile service may send a file of any length
    const std::optional<TextHead> head = co_await fetchTextHead(url, StudyTree::kStudyHeadBytes);
    if (!self)
        co_return;
    m_fetching.remove(id);
    // a text that is not a study record leaves the time title; the next build of the row tries again
    if (!head || !StudyTree::applyStudyHead(node.get(), head->bytes)) {
        if (head && !head->whole)
            qWarning().noquote() << "study file: no texts in its first" << StudyTree::kStudyHeadBytes << "bytes";
        co_return;
    }
    notifyNodeChanged(node.get());
    m_treeController->notifyListenersSoon(); // rows landing together redraw once
}

QWidget *Tovik_ServerFile::buildaudioitem(QWidget *context, TreeNodeData *node)
{
    const qx_theme_color &t = qx_theme::theme();
    const bool record = isRecord(node);
    if (record)
        getNodeText(sharedNode(node)); // queued; redraws when it fills the node

    auto *row = new StudyRow(context);
    row->setObjectName(record ? QStringLiteral("recordRow") : QStringLiteral("folderRow"));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(node->level * 16 + 8, 0, 8, 1);
    layout->setSpacing(0);
    if (m_selectMode && record)
        layout->addWidget(recordingCheck(row, node, m_treeController, QStringLiteral("recordCheck")));
    layout->addSpacing(6);
    const QString icon = record           ? QStringLiteral("note")
                         : node->expanded ? QStringLiteral("folder_open")
                                          : QStringLiteral("folder");
    auto *iconLabel = new QLabel(row);
    iconLabel->setObjectName(QStringLiteral("rowIcon"));
    iconLabel->setProperty("icon", icon);
    iconLabel->setPixmap(qxIconPixmap(icon, record ? t.accentColor : t.menuIconColor, 20, row->devicePixelRatioF()));
    layout->addWidget(iconLabel);
    layout->addSpacing(10);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addStretch(1);
    auto *title = new ChatElideLabel(node->title.simplified(), row);
    title->setObjectName(QStringLiteral("rowTitle"));
    title->setFont(qxPixelFont(14, node->level < 2));
    title->setTextColor(t.textColor);
    texts->addWidget(title);
    if (const QString &text = std::as_const(*node).record().text; !text.isEmpty()) { // a folder has no record
        auto *second = new ChatElideLabel(text.simplified(), row);
        second->setObjectName(QStringLiteral("rowTranslation"));
        second->setFont(qxPixelFont(12));
        second->setTextColor(qx_style::midGrey()); // grey in both looks (the icon colour is green in the dark one)
        texts->addWidget(second);
    }
    texts->addStretch(1);
    layout->addLayout(texts, 1);
    for (const auto &make : node->trailing)
        if (QWidget *w = make ? make(node) : nullptr) {
            w->setParent(row);
            layout->addWidget(w);
        }
    return row;
}

void Tovik_ServerFile::onTap(TreeNodeData *node)
{
    if (!node || !isRecord(node))
        return;
    openRecord(sharedNode(node)); // not awaited
}

QCoro::Task<> Tovik_ServerFile::openRecord(TreeNodePtr leaf)
{
    Navigator *navigator = Navigator::of(this);
    if (!leaf || !navigator)
        co_return;
    QPointer<Tovik_ServerFile> self(this);
    auto *page = new Tovik_AudioPlayer(m_api, QStringLiteral("SPOTTING"), leaf);
    m_opened = page;
    co_await navigator->push(page);
    if (!self)
        co_return;
    m_treeController->notifyListeners();
}

QCoro::Task<> Tovik_ServerFile::deleteRecord(TreeNodePtr leaf)
{
    if (!leaf)
        co_return;
    QPointer<Tovik_ServerFile> self(this);
    // only Confirm deletes: a tap outside the box is no answer
    const QString question = QStringLiteral("是否") + zhEn("确认", "Confirm") + zhEn("删除内容", "Delete Content");
    const std::function<QStringList()> one = [leaf]() { return QStringList{leaf->record().serverFile}; };
    QCoro::Task<std::optional<QStringList>> deleting = askAndDeleteFiles(m_api, this, question, one);
    const std::optional<QStringList> paths = co_await deleting;
    if (!self || !paths)
        co_return;
    // by its path in the tree of now: a Refresh while the request was out has freed the day folder it was in
    m_tree.removeFiles(*paths);
    showNodes();
}

QCoro::Task<> Tovik_ServerFile::batchdelfile()
{
    QPointer<Tovik_ServerFile> self(this);
    const QString question = deleteCheckedQuestion();
    const std::function<QStringList()> checked = [this]() { return m_tree.getcheckedfile(); };
    QCoro::Task<std::optional<QStringList>> deleting = askAndDeleteFiles(m_api, this, question, checked);
    const std::optional<QStringList> paths = co_await deleting;
    if (!self || !paths)
        co_return;
    m_tree.removeFiles(*paths);
    m_selectMode = false;
    buildoperator();
    showNodes();
}
