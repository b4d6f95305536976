#include "app/qx_new_filelist.h"

#include "app/qx_chat_widgets.h"
#include "app/qx_devices.h"
#include "app/qx_kvd_audio.h"
#include "app/qx_spotting_files.h"
#include "app/recording_list_parts.h"
#include "app/transcript_fetch.h"
#include "app/tree_nodes.h"
#include "client/qx_api.h"
#include "client/qx_json.h"
#include "common/qx_assets.h"
#include "common/qx_common.h"
#include "common/qx_font.h"
#include "common/qx_icons.h"
#include "common/qx_load_failure.h"
#include "common/qx_other.h"
#include "common/qx_progress.h"
#include "qx_widget/qx_treeview.h"
#include "shell/app_localizations.h"
#include "shell/navigator.h"
#include "state/root_state.h"

#include <QCheckBox>
#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <algorithm>
#include <vector>

namespace {
// A transcript longer than this is not kept whole by the list (only the start its row shows is read): rows of hours
// of speech each would hold megabytes for a line of text.
constexpr qint64 kKeepWholeBytes = 256 * 1024;
constexpr qsizetype kPreviewChars = 300; // what a row keeps of such a transcript (its first line shows less)
// The entries of a page filed into the tree at once: a longer page is filed a slice at a time as the list is
// scrolled to its end, so that a page of any length costs a node only for what has come near the view.
constexpr qsizetype kSliceEntries = 500;
constexpr int kLeafCardHeight = 85;
constexpr int kFolderCardHeight = 40;
constexpr double kCardGap = 2.5; // above and below a card
constexpr int kRightMargin = 15;

bool isLeaf(const TreeNodeData *node)
{
    return !node->record().audioUrl.isEmpty();
}

// A row of the tree: a card with corner radius 10, indented by the node's level.
class RecordingRow : public QWidget
{
public:
    RecordingRow(int indent, QWidget *parent) : QWidget(parent), m_indent(indent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents, false);
    }
    QRectF card() const
    {
        return QRectF(m_indent, kCardGap, qMax(0, width() - m_indent - kRightMargin), height() - 2 * kCardGap);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const qx_theme_color &t = qx_theme::theme();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(t.borderColor, 1));
        p.setBrush(t.panelColor);
        p.drawRoundedRect(card().adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    }

private:
    int m_indent;
};

} // namespace

Tovik_FileList::Tovik_FileList(Tovik_API *api, const QString &, const QString &devtype, QWidget *parent)
    : QWidget(parent), m_api(api), m_devtype(devtype)
{
    setObjectName(QStringLiteral("Tovik_FileList"));
    // initState: the tree controller, then the first load
    m_treeController = new QXTreeViewController(this);
    build();
    connect(&rootStore(), &RootStore::changed, this, &Tovik_FileList::applyTheme);
    init();
}

Tovik_FileList::~Tovik_FileList() = default;

void Tovik_FileList::build()
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 2);
    column->setSpacing(0);
    m_devices = new Tovik_Devices(m_api, this);
    m_devices->setFixedHeight(100);
    column->addWidget(m_devices);
    m_operator = new QWidget(this);
    m_operator->setObjectName(QStringLiteral("operatorRow"));
    m_operator->setFixedHeight(40);
    new QHBoxLayout(m_operator);
    column->addWidget(m_operator);
    buildoperator();
    column->addWidget(BuildLeftbar(), 1);
}

QWidget *Tovik_FileList::BuildLeftbar()
{
    auto *area = new QWidget(this);
    m_treeArea = new QStackedLayout(area);
    QPointer<Tovik_FileList> self(this);
    m_treeView = new QXTreeView([this](QWidget *context, TreeNodeData *node) { return buildaudioitem(context, node); },
                                m_treeController, [this](TreeNodeData *node) { onTap(node); }, QMargins(),
                                [self]() -> QCoro::Task<> {
                                    if (self)
                                        co_await self->getlastdata();
                                },
                                area);
    m_treeView->setRowHeights([](const TreeNodeData *node) {
        return int(node->level == 1 ? kFolderCardHeight + 2 * kCardGap : kLeafCardHeight + 2 * kCardGap);
    });
    m_treeArea->addWidget(m_treeView);
    auto *waiting = new QWidget(area);
    auto *waitingLayout = new QVBoxLayout(waiting);
    auto *spinner = new QX_CircularProgress(waiting, 80);
    spinner->setObjectName(QStringLiteral("treeLoading"));
    waitingLayout->addWidget(spinner, 0, Qt::AlignCenter);
    m_treeArea->addWidget(waiting);
    m_failure = new QX_LoadFailure(area);
    connect(m_failure, &QX_LoadFailure::retry, this, [this]() { loadaudiodata(); }); // not awaited
    m_treeArea->addWidget(m_failure);
    m_treeArea->setCurrentIndex(m_loading ? 1 : 0);
    return area;
}

void Tovik_FileList::buildoperator()
{
    RecordingOperatorRow texts;
    texts.title = QStringLiteral("我的文件");
    texts.selectText = zhEn("选择音频", "Select Audio");
    texts.deleteText = zhEn("删除音频", "Delete Audio");
    texts.refresh = [this]() { init(); };
    texts.setSelectMode = [this](bool on) { setSelectMode(on); };
    texts.deleteChecked = [this]() { batchdelfile(); };
    buildRecordingOperatorRow(m_operator, texts, m_selectMode, this);
}

void Tovik_FileList::applyTheme()
{
    buildoperator();
    m_treeController->notifyListeners();
}

void Tovik_FileList::setSelectMode(bool on)
{
    m_selectMode = on;
    buildoperator();
    m_treeController->notifyListeners();
}

void Tovik_FileList::showNodes()
{
    m_treeController->treeNodes = m_tree.nodes;
    m_treeController->notifyListeners();
}

void Tovik_FileList::init()
{
    loadaudiodata(); // not awaited
}

QCoro::Task<> Tovik_FileList::loadaudiodata()
{
    QPointer<Tovik_FileList> self(this);
    const int generation = ++m_generation;
    m_loading = true;
    m_fetchingMore = false; // a further page of the replaced load is not filed
    m_tree.clear();
    m_pending = {};
    m_pendingAt = 0;
    m_fetching.clear();
    m_textFailed.clear();
    m_previewed.clear();
    m_textFetches.clear();
    showNodes();
    m_treeArea->setCurrentIndex(1);
    const QString allDevices;
    const QString fromTheStart;
    const Loaded outcome = co_await m_api->getfilelist(allDevices, fromTheStart, 100, this);
    const bool ok = outcome.ok;
    if (!self || generation != m_generation)
        co_return;
    if (ok)
        co_await adddevappfile(generation);
    if (!self || generation != m_generation)
        co_return;
    m_loading = false;
    if (!ok) {
        // the failure where the list would be, with a retry; an empty list the service sent shows as empty
        m_failure->setReason(QX_LoadFailure::reasonOf(outcome.failure));
        m_treeArea->setCurrentWidget(m_failure);
        emit loaded();
        co_return;
    }
    m_treeArea->setCurrentIndex(0);
    showNodes();
    emit loaded();
}

QCoro::Task<> Tovik_FileList::adddevappfile(int generation)
{
    // the client's list, held (not copied): the next request replaces the client's, and a long page is filed a slice
    // at a time as the list is scrolled to its end
    m_pending = m_api->fileList;
    m_pendingAt = 0;
    co_await fileSlice(generation);
}

bool Tovik_FileList::morePending() const
{
    return m_pendingAt < m_pending.size();
}

QCoro::Task<> Tovik_FileList::fileSlice(int generation)
{
    QPointer<Tovik_FileList> self(this);
    // a slice ends before a recording once it holds kSliceEntries entries, so that a recording's companions (which
    // follow it in the list's order) are filed with it; at twice that it ends anyway
    std::vector<RecordingTree::TitleFetch> titles;
    const qsizetype first = m_pendingAt;
    while (m_pendingAt < m_pending.size()) {
        const ServiceFile &entry = m_pending.at(m_pendingAt);
        const qsizetype filed = m_pendingAt - first;
        if (filed >= 2 * kSliceEntries || (filed >= kSliceEntries && recording::isRecordingEntry(entry.file())))
            break;
        if (std::optional<RecordingTree::TitleFetch> title = m_tree.addEntry(entry))
            titles.push_back(*title);
        ++m_pendingAt;
    }
    if (!morePending())
        m_pending = {};
    // the title files are fetched side by side, a few at a time (each fetch ends by the receive time-out at worst)
    constexpr int kTitlesAtOnce = 6;
    for (size_t start = 0; start < titles.size(); start += kTitlesAtOnce) {
        const size_t end = std::min(titles.size(), start + kTitlesAtOnce);
        std::vector<QCoro::Task<QString>> fetches;
        for (size_t i = start; i < end; ++i)
            fetches.push_back(GetTextContent(titles[i].url));
        for (size_t i = start; i < end; ++i) {
            const QString text = co_await fetches[i - start];
            if (!self || generation != m_generation)
                co_return;
            // a failed fetch stores an empty text: the row's first line stays empty and is not fetched again
            titles[i].leaf->record().titleText = text.isNull() ? QString(QLatin1String("")) : text;
        }
    }
}

QCoro::Task<> Tovik_FileList::getlastdata()
{
    QPointer<Tovik_FileList> self(this);
    // one further slice or page at a time: a second press while one is on its way would file the same rows twice
    if (m_fetchingMore)
        co_return;
    const int generation = m_generation;
    if (morePending()) {
        // the rest of a long page first, with no request
        m_fetchingMore = true;
        co_await fileSlice(generation);
        if (!self || generation != m_generation)
            co_return;
        m_fetchingMore = false;
        showNodes();
        co_return;
    }
    TreeNodeData *last = m_tree.lastNode();
    if (!last || last->level == 1)
        co_return;
    m_fetchingMore = true;
    const QString startfile = std::as_const(*last).record().serverFile;
    const QString allDevices;
    const Loaded outcome = co_await m_api->getfilelist(allDevices, startfile, 100, this);
    const bool ok = outcome.ok;
    if (!self || generation != m_generation)
        co_return;
    if (ok)
        co_await adddevappfile(generation);
    if (!self || generation != m_generation)
        co_return;
    m_fetchingMore = false;
    showNodes();
}

int Tovik_FileList::transcriptsRead() const
{
    int read = int(m_textFailed.size() + m_previewed.size());
    for (TreeNodeData *leaf : m_tree.leaves())
        read += std::as_const(*leaf).record().text.isNull() ? 0 : 1;
    return read;
}

void Tovik_FileList::getNodeText(TreeNodePtr node)
{
    if (!node || !node->record().text.isNull() || node->record().textUrl.isEmpty() || m_fetching.contains(node->id) ||
        m_previewed.contains(node->id))
        return;
    m_fetching.insert(node->id);
    m_textFetches.add(this, [this, node]() { return readNodeText(node); });
}

QCoro::Task<> Tovik_FileList::readNodeText(TreeNodePtr node)
{
    QPointer<Tovik_FileList> self(this);
    const int id = node->id;
    const QString url = node->record().textUrl;
    transcript::Fetched fetched =
        co_await transcript::fetchTranscript(url, isChinese(), kKeepWholeBytes, kPreviewChars);
    if (!self)
        co_return;
    // a failed fetch stays marked (not fetched again until the list reloads) and leaves the transcript unread: the
    // recording page then fetches it itself and shows the failure with a retry
    if (!fetched.reading) {
        m_textFailed.insert(id);
        co_return;
    }
    m_fetching.remove(id);
    if (!node->record().text.isNull())
        co_return; // filled meanwhile (the recording page read it)
    const transcript::Reading &reading = *fetched.reading;
    if (fetched.preview) {
        // hours of speech: the row keeps the start it shows and the device type; the page reads the rest when opened
        m_previewed.insert(id);
        node->record().textPreview = reading.text.left(kPreviewChars);
        if (node->record().devType.isEmpty())
            node->record().devType = reading.devtype;
    } else {
        RecordingTree::applyTranscript(node.get(), reading);
    }
    notifyNodeChanged(node.get());
    m_treeController->notifyListenersSoon(); // rows landing together redraw once
}

QWidget *Tovik_FileList::buildaudioitem(QWidget *context, TreeNodeData *node)
{
    const qx_theme_color &t = qx_theme::theme();
    const bool leaf = isLeaf(node);
    QString pictureType = QStringLiteral("KVD");
    QString deviceName;
    if (leaf) {
        const QString owner = node->record().serverFile.section(QLatin1Char('/'), 0, 0);
        if (owner == QLatin1String("APP")) {
            deviceName = QStringLiteral("APP");
        } else {
            deviceName = owner;
            const QByteArray ownerBytes = owner.toUtf8();
            for (const DeviceRow &device : std::as_const(m_api->devices)) {
                if (QByteArrayView(device.texts).first(device.idEnd) != ownerBytes)
                    continue;
                deviceName = device.name();
                pictureType = device.devtype();
                if (node->record().devType.isEmpty())
                    node->record().devType = pictureType;
                break;
            }
        }
        getNodeText(sharedNode(node)); // queued; redraws when it fills the node
    }

    const int indent = node->level * 16;
    auto *row = new RecordingRow(indent, context);
    row->setObjectName(leaf ? QStringLiteral("recordingRow") : QStringLiteral("dayRow"));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(indent + 8, int(kCardGap) + 4, kRightMargin + 4, int(kCardGap) + 4);
    layout->setSpacing(0);
    if (m_selectMode && leaf) {
        layout->addWidget(recordingCheck(row, node, m_treeController, QStringLiteral("recordingCheck")));
        layout->addSpacing(6);
    } else {
        layout->addSpacing(5);
    }
    if (!leaf) {
        auto *folder = new QLabel(row);
        folder->setObjectName(QStringLiteral("folderIcon"));
        folder->setPixmap(
            qxIcon(node->expanded ? QStringLiteral("folder_open") : QStringLiteral("folder"), t.textColor, 16)
                .pixmap(16, 16));
        layout->addWidget(folder);
        layout->addSpacing(8);
    }

    auto *texts = new QVBoxLayout;
    texts->setSpacing(0);
    const RecordFields &record = std::as_const(*node).record(); // read only: a folder stays without a record
    const QString first = !record.titleText.isNull()     ? record.titleText
                          : !record.text.isNull()        ? record.text
                          : !record.textPreview.isNull() ? record.textPreview
                                                         : node->title;
    auto *firstLine = new ChatElideLabel(first.simplified(), row);
    firstLine->setObjectName(QStringLiteral("firstLine"));
    firstLine->setFont(qxPixelFont(14, true));
    firstLine->setTextColor(t.textColor);
    texts->addStretch(1);
    texts->addWidget(firstLine);
    if (leaf) {
        const QString day = node->parent ? node->parent->title : QString();
        auto *second = new ChatElideLabel(day + QLatin1Char(' ') + node->title, row);
        second->setObjectName(QStringLiteral("secondLine"));
        second->setFont(qxPixelFont(10));
        second->setTextColor(t.textColor);
        texts->addSpacing(2);
        texts->addWidget(second);
        texts->addSpacing(10);
        auto *deviceRow = new QHBoxLayout;
        deviceRow->setSpacing(4);
        auto *picture = new QLabel(row);
        picture->setObjectName(QStringLiteral("devicePicture"));
        const QString shownType = node->record().devType.isEmpty() ? pictureType : node->record().devType;
        picture->setProperty("devtype", shownType);
        picture->setPixmap(assetPicture(shownType + QStringLiteral(".png"), QSize(14, 14)));
        picture->setFixedWidth(14);
        auto *name = new QLabel(QStringLiteral("#") + deviceName, row);
        name->setObjectName(QStringLiteral("deviceName"));
        name->setFont(qxPixelFont(10));
        name->setStyleSheet(QStringLiteral("color: #1E88E5;"));
        deviceRow->addWidget(picture);
        deviceRow->addWidget(name);
        deviceRow->addStretch(1);
        texts->addLayout(deviceRow);
    }
    texts->addStretch(1);
    layout->addLayout(texts, 1);
    for (const auto &make : node->trailing)
        if (QWidget *w = make ? make(node) : nullptr) {
            w->setParent(row);
            layout->addWidget(w);
        }
    layout->addSpacing(16);
    return row;
}

void Tovik_FileList::onTap(TreeNodeData *node)
{
    if (!node || !isLeaf(node))
        return;
    // an "APP" recording takes its device type from its transcript: when that could not be fetched, it opens as a
    // recording, whose page fetches the transcript again and shows the failure with a retry
    if (node->record().devType.isEmpty() && m_textFailed.contains(node->id))
        node->record().devType = QStringLiteral("KVD");
    if (node->record().devType.isEmpty())
        return;                 // its transcript is still on its way
    openLeaf(sharedNode(node)); // not awaited
}

QCoro::Task<> Tovik_FileList::openLeaf(TreeNodePtr leaf)
{
    Navigator *navigator = Navigator::of(this);
    if (!leaf || !navigator)
        co_return;
    QPointer<Tovik_FileList> self(this);
    QWidget *page = nullptr;
    if (leaf->record().devType == QLatin1String("KVD"))
        page = new Tovik_KVD_AudioPlayer(m_api, QStringLiteral("APP"), leaf);
    else if (leaf->record().devType == QLatin1String("SPOTTING"))
        page = new Tovik_Spotting_study_history(leaf, m_devtype);
    if (!page)
        co_return;
    m_opened = page;
    co_await navigator->push(page);
    if (!self)
        co_return;
    // the page may have written a title or a transcript into the leaf
    m_treeController->notifyListeners();
}

QCoro::Task<> Tovik_FileList::batchdelfile()
{
    QPointer<Tovik_FileList> self(this);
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
