/*
 * Uploads files dropped on a zone into a knowledge base and lists that base's documents in a
 * table. The zone reduces a drop to local paths, sends the files in turn and hands the id each
 * upload returns to the page, which reloads the client's list of bases and then the documents of
 * that id into the table model. The first load, the refresh button and an upload share one loading
 * routine, where a running number lets the latest request win. The waiting is done in coroutines,
 * so a widget is checked for being alive before it is touched again after a wait.
 */
#include "AI-FLOW/af_qa_detail.h"

#include "client/qx_api.h"
#include "client/qx_api_upload.h"
#include "client/qx_json.h"
#include "common/qx_app_bar.h"
#include "common/qx_common.h"
#include "common/qx_elided_label.h"
#include "common/qx_font.h"
#include "common/qx_icon_button.h"
#include "common/qx_icons.h"
#include "common/qx_plain_text.h"
#include "common/qx_progress.h"
#include "common/qx_theme_style.h"
#include "shell/app_localizations.h"
#include "shell/theme_palette.h"
#include "state/root_state.h"

#include <QDateTime>
#include <QDebug>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMimeData>
#include <QMimeDatabase>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTableView>
#include <QUrl>
#include <QVBoxLayout>
#include <iterator>

namespace {
constexpr int kMaxContentWidth = 1280;
constexpr int kRadius = 24;
constexpr int kRingSize = 60;
constexpr int kIconSize = 60;
const QColor kBorderBlue(0x21, 0x96, 0xF3);
} // namespace

// ---- QX_QADragTarget ---------------------------------------------------------------------------------------------

QX_QADragTarget::QX_QADragTarget(const QString &qalibrary, Tovik_API *api, ResultHandler onResult, QWidget *parent)
    : QWidget(parent), m_qalibrary(qalibrary), m_api(api), m_onResult(std::move(onResult))
{
    setObjectName(QStringLiteral("QX_QADragTarget"));
    setFixedSize(kWidth, kHeight);
    setAcceptDrops(true);
    // The ring is centred once, here, and nothing moves it later; that holds because the zone's
    // size is fixed above.
    m_ring = new QX_ProgressRing(this, kRingSize);
    m_ring->move((kWidth - kRingSize) / 2, (kHeight - kRingSize) / 2);
    m_ring->hide();
    setToolTip(zhEn("拖动文件进来上传", "Drag and drop files here to upload"));
}

// Box and content use the same two theme colours the opposite way round, and hovering swaps them.
// Changing one function without the other could draw the icon and text in the colour of the box.
QColor QX_QADragTarget::boxColor() const
{
    const qx_theme_color &c = qx_theme::theme();
    return m_hovering ? c.progressColor : c.backgroundColor;
}

QColor QX_QADragTarget::contentColor() const
{
    const qx_theme_color &c = qx_theme::theme();
    return m_hovering ? c.backgroundColor : c.progressColor;
}

void QX_QADragTarget::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Drawn one pixel inside the widget, so that the border's antialiased line is not clipped at
    // the edges.
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    // During an upload the fill, icon and text are left out: only the border is painted and the
    // ring, a child widget, shows in the middle.
    if (!m_uploading) {
        QPainterPath path;
        path.addRoundedRect(box, kRadius, kRadius);
        p.fillPath(path, boxColor());
        const QPixmap icon = qxIconPixmap(QStringLiteral("upload"), contentColor(), kIconSize, devicePixelRatioF());
        const QFont font = qxPixelFont(14);
        const int textHeight = QFontMetrics(font).height();
        // Icon and text are centred as one block. With a zone 200 high and text 20 high, the icon
        // would start at (200 - 60 - 20) / 2 = 60 and the text at 120.
        const int top = (height() - kIconSize - textHeight) / 2;
        p.drawPixmap(QRectF((width() - kIconSize) / 2.0, top, kIconSize, kIconSize), icon, QRectF(icon.rect()));
        p.setFont(font);
        p.setPen(contentColor());
        p.drawText(QRect(0, top + kIconSize, width(), textHeight), Qt::AlignCenter,
                   zhEn("拖动文件进来上传", "Drag and drop files here to upload"));
    }
    // the dotted border: dashes of 5, gaps of 5
    QPen pen(kBorderBlue, 1);
    // Qt counts dash lengths in pen widths, so 5 means five pixels only while the pen is 1 wide.
    pen.setDashPattern({5, 5});
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(box, kRadius, kRadius);
}

void QX_QADragTarget::setHovering(bool hovering)
{
    if (m_uploading)
        return;
    m_hovering = hovering;
    update();
}

void QX_QADragTarget::setUploading(bool uploading)
{
    m_uploading = uploading;
    // Cleared directly, because setHovering returns early once m_uploading is set. Without this
    // the zone would come back in its hover colours after the upload.
    if (uploading)
        m_hovering = false;
    m_ring->setVisible(uploading);
    update();
}

void QX_QADragTarget::dragEnterEvent(QDragEnterEvent *event)
{
    // every kind of file is taken; the service decides whether it can process it
    if (!event->mimeData()->hasUrls()) {
        // Refusing the enter event means Qt sends no drop for this drag. A drag during an upload
        // is still accepted here; dropFiles is what turns it away.
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    setHovering(true);
}

void QX_QADragTarget::dragMoveEvent(QDragMoveEvent *event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
    update();
}

void QX_QADragTarget::dragLeaveEvent(QDragLeaveEvent *)
{
    setHovering(false);
}

void QX_QADragTarget::dropEvent(QDropEvent *event)
{
    // a drop ends the drag over the zone
    setHovering(false);
    // A mixed drop goes on with its local files. The event is ignored only when none is left or an
    // upload is already running.
    QStringList paths;
    for (const QUrl &url : event->mimeData()->urls()) {
        if (url.isLocalFile())
            paths << url.toLocalFile();
        else
            qInfo().noquote() << "onDragDone: not a local file, left out:" << url.scheme();
    }
    if (dropFiles(paths))
        event->acceptProposedAction();
    else
        event->ignore();
}

// True means that the upload has started, not that it succeeded; the outcome of each file reaches
// m_onResult later.
bool QX_QADragTarget::dropFiles(const QStringList &paths)
{
    if (m_uploading || paths.isEmpty())
        return false;
    // Set before uploadAll starts, so that a second drop is refused from this moment until the
    // last file is through.
    setUploading(true);
    qInfo().noquote() << "onDragDone:";
    uploadAll(paths);
    return true;
}

// Runs on after dropFiles has returned, which is why the paths are taken by value: the list must
// live as long as the coroutine.
QCoro::Task<> QX_QADragTarget::uploadAll(QStringList paths)
{
    QPointer<QX_QADragTarget> self(this);
    Tovik_API *api = m_api;
    const QString qalibrary = m_qalibrary;
    for (const QString &path : paths) {
        const QFileInfo info(path);
        qInfo().noquote() << "file:" << path << info.fileName() << info.lastModified().toString(Qt::ISODate)
                          << info.size() << QMimeDatabase().mimeTypeForFile(info).name();
        m_progress = 0;
        // For "/home/a/b.pdf" this gives "b.pdf". Without a slash lastIndexOf answers -1, the
        // start becomes 0 and the whole path is the name.
        m_ring->setValue(0);
        // the name is the last "/"-part of the path; the file is read from disk while it is sent
        const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
        // Progress may be reported after the page was closed, so the callback holds a guarded
        // pointer instead of this.
        const Tovik_API::UploadProgress onProgress = [self](double share) {
            if (!self)
                return;
            self->m_progress = share;
            self->m_ring->setValue(share);
        };
        const qint64 id = co_await createqaFromFile(api, qalibrary, name, onProgress, path);
        if (!self)
            co_return;
        // A failed upload does not end the loop: its negative id goes to the handler like any
        // other, and the next file follows. The next file also waits until the handler has
        // finished, so the reloads of two files do not overlap.
        if (m_onResult) {
            QCoro::Task<> handled = m_onResult(id);
            co_await handled;
            if (!self)
                co_return;
        }
    }
    // the ring stays for every file of the drop, so the files go strictly one after another
    setUploading(false);
    emit dropDone();
}

// ---- KnowledgeDocumentModel --------------------------------------------------------------------------------------

void KnowledgeDocumentModel::setDocuments(std::vector<KnowledgeDocument> documents)
{
    beginResetModel();
    // The old rows end up in the parameter and are freed when the function returns, after the
    // views have been told of the reset.
    std::swap(m_rows, documents);
    endResetModel();
}

int KnowledgeDocumentModel::rowCount(const QModelIndex &parent) const
{
    // A valid parent is a cell, and cells have no children: the model is a flat table.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int KnowledgeDocumentModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : KnowledgeDocument::kColumns;
}

// Only the row is checked here; the column goes on to the document as it is.
QString KnowledgeDocumentModel::cell(int row, int column) const
{
    if (row < 0 || row >= int(m_rows.size()))
        return {};
    return m_rows[size_t(row)].cell(column);
}

QVariant KnowledgeDocumentModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    if (role == Qt::DisplayRole)
        return cell(index.row(), index.column());
    // The tooltip gives the full text of a cell the table may have cut. It is escaped because Qt
    // would otherwise render a name that looks like markup as rich text.
    if (role == Qt::ToolTipRole)
        return qx::escapedToolTip(cell(index.row(), index.column()));
    return {};
}

QVariant KnowledgeDocumentModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    // These labels have to stay in step with the columns of KnowledgeDocument::cell and with
    // kColumns.
    switch (section) {
    case 0:
        return zhEn("文档名称", "Document Name");
    case 1:
        return zhEn("状态", "Status");
    case 2:
        return zhEn("字符数量", "Character Count");
    case 3:
        return zhEn("创建时间", "Creation Time");
    case 4:
        return zhEn("更新时间", "Update Time");
    default:
        return {};
    }
}

// ---- AIFlowQADetailHomepage --------------------------------------------------------------------------------------

AIFlowQADetailHomepage::AIFlowQADetailHomepage(Tovik_API *api, const KnowledgeBaseArgs &args, QWidget *parent)
    : QWidget(parent), m_api(api), m_args(args), m_qalibrary(args.title)
{
    setObjectName(QStringLiteral("AIFlowQADetailHomepage"));
    setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // the same title under both languages
    m_bar = new QX_AppBar(QStringLiteral("知识库-(") + m_qalibrary + QStringLiteral(")"), true, this);
    layout->addWidget(m_bar);

    auto *content = new QWidget(this);
    content->setObjectName(QStringLiteral("qaDetailContent"));
    // On a page 1600 wide the content stays 1280 wide and the rest is left empty.
    content->setMaximumWidth(kMaxContentWidth);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(24, 16, 24, 16);
    column->setSpacing(12);

    auto *header = new QHBoxLayout;
    // a name of any length is cut with "…" to the room left beside the refresh button: the page keeps its width
    m_name = new QX_ElidedLabel(m_qalibrary, content);
    m_name->setObjectName(QStringLiteral("baseName"));
    m_name->setFont(qxPixelFont(32, true));
    header->addWidget(m_name, 1);
    QPointer<AIFlowQADetailHomepage> self(this);
    auto *refreshButton = new QX_IconButton(
        48, 48, qxIcon(QStringLiteral("refresh"), qx_theme::theme().textColor, 24),
        [self]() {
            if (self)
                self->refresh();
        },
        content);
    refreshButton->setObjectName(QStringLiteral("refreshButton"));
    refreshButton->setToolTip(zhEn("刷新", "Refresh"));
    header->addWidget(refreshButton);
    column->addLayout(header);
    m_rule = new QWidget(content);
    m_rule->setFixedHeight(1);
    m_rule->setAutoFillBackground(true);
    column->addWidget(m_rule);

    // The lambda is no coroutine itself: it passes on the page's task, so its capture need not
    // outlive the call. The zone is a descendant of the page and checks itself before calling, so
    // the page still exists then.
    m_drop = new QX_QADragTarget(
        m_qalibrary, api, [self](qint64 id) -> QCoro::Task<> { return self->onUploadResult(id); }, content);
    column->addWidget(m_drop, 0, Qt::AlignLeft);

    m_model = new KnowledgeDocumentModel(this);
    m_table = new QTableView(content);
    m_table->setObjectName(QStringLiteral("documentTable"));
    // Installed before the resize modes, font and elide mode are set, since those belong to the
    // header object and would be lost with a replaced one.
    m_table->setHorizontalHeader(new QX_ElidedHeader(Qt::Horizontal, m_table)); // labels cut with "…"
    m_table->setModel(m_model);
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setWordWrap(false);
    m_table->setTextElideMode(Qt::ElideRight);
    m_table->verticalHeader()->hide();
    // the short columns (status, count, the two times) as wide as what they show, the name the rest: equal shares
    // cut the times ("09:3…") at a width of 768 while the name had room to spare. Only the rows in view are measured,
    // so a list of any length costs what one screen does.
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // Overrides the mode just set for all columns, so it has to come second. It also needs the
    // model in place, because a single section can be addressed only once it exists.
    m_table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_table->horizontalHeader()->setResizeContentsPrecision(0);
    m_table->horizontalHeader()->setTextElideMode(Qt::ElideRight);
    m_table->horizontalHeader()->setFont(qxPixelFont(14, true));
    m_table->setFont(qxPixelFont(14));
    m_table->setFrameShape(QFrame::NoFrame);
    column->addWidget(m_table, 1);

    layout->addWidget(content, 1);

    connect(&rootStore(), &RootStore::changed, this, &AIFlowQADetailHomepage::applyTheme);
    // The signal reports later changes only, so the first colouring is done by hand, after the
    // widgets it touches have been built.
    applyTheme();
    init();
}

void AIFlowQADetailHomepage::applyTheme()
{
    const qx_theme_color &c = qx_theme::theme();
    setPalette(appThemePalette());
    QPalette rule = m_rule->palette();
    rule.setColor(QPalette::Window, c.borderColor);
    m_rule->setPalette(rule);
    m_name->setStyleSheet(QStringLiteral("color: %1;").arg(c.textColor.name()));
    // Looked up by object name: if the name set in the constructor changes, the icon silently
    // keeps its old colour.
    if (auto *button = findChild<QX_IconButton *>(QStringLiteral("refreshButton")))
        button->setIcon(qxIcon(QStringLiteral("refresh"), c.textColor, 24));
    m_table->setStyleSheet(
        QStringLiteral("QTableView { background: %1; color: %2; gridline-color: %3; }"
                       "QHeaderView::section { background: %4; color: %2; border: none; "
                       "border-bottom: 1px solid %3; padding: 6px; }")
            .arg(c.backgroundColor.name(), c.textColor.name(), c.borderColor.name(), c.panelColor.name()));
    qx_style::applyScrollBars(m_table);
    update();
}

QCoro::Task<> AIFlowQADetailHomepage::init()
{
    // an existing base: its documents, once
    if (m_args.isnew || m_loaded)
        co_return;
    // Set before the load, so that refresh has an id to work with even if this load brings
    // nothing.
    m_currentId = m_args.id;
    QPointer<AIFlowQADetailHomepage> self(this);
    co_await loadDocuments(m_currentId);
    if (self)
        m_loaded = true;
}

QCoro::Task<> AIFlowQADetailHomepage::loadDocuments(qint64 id)
{
    QPointer<AIFlowQADetailHomepage> self(this);
    Tovik_API *api = m_api;
    // Each load takes the next number and only the newest may fill the table. If load 1 is still
    // waiting when an upload starts load 2, answer 1 finds 1 != 2 and is dropped; the loading flag
    // stays set until answer 2 arrives.
    const quint64 seq = ++m_documentsSeq;
    m_loadingDocuments = true;
    std::vector<KnowledgeDocument> documents = co_await api->getqafilelist(id);
    if (!self || seq != m_documentsSeq)
        co_return;
    m_loadingDocuments = false;
    // a failed request answers an empty list, which empties the table
    m_model->setDocuments(std::move(documents));
}

QCoro::Task<> AIFlowQADetailHomepage::refresh()
{
    // one request in flight: a second press before the answer sends nothing
    if (m_currentId < 0 || m_loadingDocuments)
        co_return;
    co_await loadDocuments(m_currentId);
}

QCoro::Task<> AIFlowQADetailHomepage::onUploadResult(qint64 id)
{
    if (id < 0) {
        // The message is not awaited, so the remaining files of the drop go on uploading while it
        // is open.
        ShowMessage(zhEn("错误", "Error"), zhEn("上传文件处理失败", "File processing failed after upload"), false, {},
                    this);
        co_return;
    }
    QPointer<AIFlowQADetailHomepage> self(this);
    Tovik_API *api = m_api;
    // the client's list learns of a base the upload has just made (a failed reload keeps it as it was)
    co_await api->getqalist();
    if (!self)
        co_return;
    // From here on a new base can be refreshed too. The load is called directly and not through
    // refresh, which would skip it while another one runs and leave the new document out of the
    // table.
    m_currentId = id;
    co_await loadDocuments(id);
}
