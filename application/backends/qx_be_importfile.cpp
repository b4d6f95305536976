/*
 * Builds a page that uploads CSV files to the server and shows the list of imports in a table. A
 * drop zone takes files by drag and drop or through a file picker, checks them, uploads them and
 * calls back to the page after each success. The page then asks for the list again and rebuilds
 * the table from the answer. Requests run as coroutines that no caller waits for, so the widget
 * may be gone when an answer comes: each one holds a QPointer to its widget and tests it after the
 * wait before touching any member.
 */
#include "backends/qx_be_importfile.h"

#include "backends/qx_be_console_rows.h"
#include "backends/qx_be_gridpage.h"
#include "client/qx_api.h"
#include "client/qx_api_upload.h"
#include "common/qx_app_bar.h"
#include "common/qx_be_table.h"
#include "common/qx_common.h"
#include "common/qx_elided_label.h"
#include "common/qx_file_picker.h"
#include "common/qx_font.h"
#include "common/qx_icon_button.h"
#include "common/qx_icons.h"
#include "common/qx_progress.h"
#include "common/qx_theme_style.h"
#include "shell/app_localizations.h"
#include "state/root_state.h"

#include <QDebug>
#include <QDragEnterEvent>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QMimeData>
#include <QMimeDatabase>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QStyle>
#include <QTableView>
#include <QVBoxLayout>

namespace {

// A device list is a CSV of a few thousand lines: far below this.
constexpr qint64 kMaxImportBytes = 20LL * 1024 * 1024;

// the columns whose texts are read whole: the status and the creation time
constexpr int kStatusColumn = 1;
// Both column numbers are positions in the columns array built in the page's constructor. Moving a
// column there means changing them here, or the fixed width goes to the wrong column.
constexpr int kTimeColumn = 5;
// a text longer than a status or a time (an odd reply) is cut rather than squeezing the other columns
constexpr int kMaxFittedWidth = 240;
// what a cell's style sheet adds to its text on the left
constexpr int kCellPadding = 6;

constexpr int kZoneWidth = 600;
constexpr int kZoneHeight = 100;
constexpr int kRadius = 24;
const QColor kZoneBlue(0x21, 0x96, 0xF3);

// Keeps just the entries that name a local file. A drag of web links alone therefore gives an
// empty list, as does a null mime object.
QStringList localPaths(const QMimeData *mime)
{
    QStringList paths;
    if (!mime)
        return paths;
    for (const QUrl &url : mime->urls())
        if (url.isLocalFile())
            paths << url.toLocalFile();
    return paths;
}

// What the page imports, and its one wording of a file of another kind, dropped or picked.
QStringList importFilters()
{
    // The drop and the picker both take their filters from here, so the two ways in accept the
    // same kind of file.
    return QX_FilePicker::kindFilters({QStringLiteral("csv")});
}

QX_FilePicker::Refusal importRefusal()
{
    return {zhEn("错误", "Error"),
            zhEn("目前只支持csv文件上传导入", "Currently only supports uploading CSV files for import")};
}

} // namespace

// ---- upload zone ----------------------------------------------------------------------------------------------------

QX_Import_DragTarget::QX_Import_DragTarget(Tovik_API *api, int odmid, const QString &devtype,
                                           std::function<void(QString)> onUploaded, QWidget *parent)
    : QWidget(parent), m_api(api), m_odmid(odmid), m_devtype(devtype), m_onUploaded(std::move(onUploaded))
{
    // The ring has to be made in the constructor, because resizeEvent and setBusy use it without a
    // null test.
    setObjectName(QStringLiteral("QX_Import_DragTarget"));
    setAcceptDrops(true);
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(kZoneHeight);
    setMaximumWidth(kZoneWidth);
    setMinimumWidth(200);
    m_ring = new QX_ProgressRing(this, 60);
    m_ring->setObjectName(QStringLiteral("uploadRing"));
    m_ring->hide();
    // paintEvent reads the theme colours each time it runs, so a repaint is enough to follow a
    // change of look.
    connect(&rootStore(), &RootStore::changed, this, [this]() { update(); });
}

void QX_Import_DragTarget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The ring does not sit in a layout, so it is centred by hand at each resize: in a zone of 600
    // x 100 it stands at x = 270, y = 20.
    m_ring->setGeometry((width() - 60) / 2, (height() - 60) / 2, 60, 60);
}

void QX_Import_DragTarget::paintEvent(QPaintEvent *)
{
    const qx_theme_color &c = qx_theme::theme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts the centre of the 1-pixel pen in the middle of a pixel, so the
    // outline stays inside the widget and its straight edges are not smeared over two pixels.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath outline;
    outline.addRoundedRect(box, kRadius, kRadius);
    // idle: the page's background with the icon and text in the chosen-entry colour; swapped while a drag is over
    const QColor back = m_dragOver && !m_busy ? c.progressColor : c.backgroundColor;
    const QColor fore = m_dragOver && !m_busy ? c.backgroundColor : c.progressColor;
    p.fillPath(outline, back);
    QPen dotted(kZoneBlue, 1);
    // Qt counts dash lengths in pen widths; with a pen 1 wide this is 5 pixels drawn and 5 left
    // open.
    dotted.setDashPattern({5, 5});
    p.setPen(dotted);
    p.drawPath(outline);
    if (m_busy)
        return; // the ring shows
    const QPixmap icon = qxIconPixmap(QStringLiteral("upload"), fore, 60, devicePixelRatioF());
    QFont f = qxPixelFont(24);
    const int textHeight = QFontMetrics(f).height();
    // Centres the icon and the text as one block. With a text height of 32 the block is 92 high
    // and starts at (100 - 92) / 2 = 4; a font higher than 40 would give a negative start, so it
    // is held at 0 and the icon stays whole.
    const int top = std::max(0, (height() - 60 - textHeight) / 2);
    p.drawPixmap(QRect((width() - 60) / 2, top, 60, 60), icon);
    p.setFont(f);
    p.setPen(fore);
    p.drawText(QRect(0, top + 60, width(), textHeight), Qt::AlignCenter,
               zhEn("拖动文件进来上传", "Drag and drop files here to upload"));
}

// Switches the zone between its idle picture and the ring. paintEvent leaves out the icon and text
// while m_busy is set, so the flag and the ring's visibility must change together.
void QX_Import_DragTarget::setBusy(bool busy)
{
    m_busy = busy;
    m_ring->setVisible(busy);
    update();
    emit stateChanged();
}

// Ignored while busy, so a drag passing over the zone during an upload neither repaints it nor
// emits stateChanged.
void QX_Import_DragTarget::setDragOver(bool over)
{
    if (m_busy)
        return;
    m_dragOver = over;
    update();
    emit stateChanged();
}

void QX_Import_DragTarget::dragEnterEvent(QDragEnterEvent *event)
{
    // Qt sends the later move and drop events only if the enter event was accepted. The test is
    // merely for URLs of some kind; which of them are local files is sorted out at the drop.
    if (!event->mimeData()->hasUrls())
        return;
    event->acceptProposedAction();
    setDragOver(true);
}

void QX_Import_DragTarget::dragMoveEvent(QDragMoveEvent *event)
{
    event->acceptProposedAction();
    update();
}

void QX_Import_DragTarget::dragLeaveEvent(QDragLeaveEvent *)
{
    setDragOver(false);
}

void QX_Import_DragTarget::dropEvent(QDropEvent *event)
{
    setDragOver(false);
    // The paths are copied out of the mime data before the coroutine starts, since that data
    // belongs to the drag and may be gone once this handler returns.
    const QStringList paths = localPaths(event->mimeData());
    event->acceptProposedAction();
    dropFiles(paths); // not awaited
}

void QX_Import_DragTarget::mouseReleaseEvent(QMouseEvent *event)
{
    // A press that began here but was let go outside the zone does not count as a click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        pickAndUpload(); // not awaited; also while busy
}

// Sends one file and tells whether it arrived. Name and path are taken by value because the
// coroutine outlives the caller's statement; references could dangle after the first wait. It does
// not touch the busy state, which is left to the callers.
QCoro::Task<bool> QX_Import_DragTarget::upload(QString name, QString path)
{
    QPointer<QX_Import_DragTarget> self(this);
    m_progress = 0;
    m_ring->setValue(0);
    // Progress can still be reported after the zone has been closed, so the callback holds a weak
    // pointer rather than `this`.
    Tovik_API::UploadProgress onProgress = [self](double fraction) {
        if (!self)
            return;
        self->m_progress = fraction;
        self->m_ring->setValue(fraction);
        self->update();
        emit self->stateChanged();
    };
    const QString devtype = m_devtype;
    const qint64 odmid = m_odmid;
    const nlohmann::ordered_json files = co_await importUploadFromFile(m_api, name, path, odmid, devtype, onProgress);
    if (!self)
        co_return false;
    // Only a non-empty JSON object counts as success. Anything else, such as null, an array or {},
    // shows the toast and leaves the page's list alone.
    if (!files.is_object() || files.empty()) {
        ShowFailureToast(zhEn("上传文件失败", "File upload failed"), this);
        co_return false;
    }
    // The page's callback reloads its list here, so with several files the list is asked for after
    // each uploaded one.
    if (m_onUploaded)
        m_onUploaded(name);
    co_return true;
}

// Uploads the files one after another, in the order of the drop. A drop that comes while the zone
// is busy is ignored as a whole.
QCoro::Task<> QX_Import_DragTarget::dropFiles(QStringList paths)
{
    if (m_busy)
        co_return;
    QPointer<QX_Import_DragTarget> self(this);
    setBusy(true);
    qInfo().noquote() << "onDragDone:";
    static const QMimeDatabase mimes;
    for (const QString &path : paths) {
        const QFileInfo info(path);
        const QString name = path.section(QLatin1Char('/'), -1);
        qInfo().noquote() << QStringLiteral("  %1 %2  %3  %4  %5")
                                 .arg(path, name, info.lastModified().toString(Qt::ISODate))
                                 .arg(info.size())
                                 .arg(mimes.mimeTypeForFile(info).name());
        // A file of another kind ends the whole drop, while one that uploadRefusal turns down is
        // just skipped. Dropping a.csv, b.txt and c.csv uploads the first, shows the refusal for
        // the second and never looks at the third.
        if (!isCsvFileName(name)) {
            setBusy(false);
            QX_FilePicker::refuseKind(this, importFilters(), importRefusal());
            co_return;
        }
        if (const QString refusal = QX_FilePicker::uploadRefusal(path, kMaxImportBytes); !refusal.isEmpty()) {
            qWarning().noquote() << "not uploaded:" << name << refusal;
            setBusy(false);
            ShowMessage(zhEn("错误", "Error"), refusal, false, nullptr, this);
            continue;
        }
        // a file that cannot be read uploads nothing: the upload fails with its toast and the drop goes on
        co_await upload(name, path);
        if (!self)
            co_return;
        setBusy(false);
    }
    // Needed when the loop had nothing to do: a drop without local files would otherwise leave the
    // ring showing and block later drops.
    if (m_busy)
        setBusy(false);
}

QCoro::Task<> QX_Import_DragTarget::pickAndUpload()
{
    QPointer<QX_Import_DragTarget> self(this);
    const QString title = zhEn("选择文件", "Select File");
    const QString path = co_await QX_FilePicker::openFile(this, title, importFilters(), QString(), importRefusal());
    // An empty path means there is nothing to upload, so the coroutine ends without a message.
    if (!self || path.isEmpty())
        co_return;
    if (const QString refusal = QX_FilePicker::uploadRefusal(path, kMaxImportBytes); !refusal.isEmpty()) {
        ShowMessage(zhEn("错误", "Error"), refusal, false, nullptr, this);
        co_return;
    }
    setBusy(true);
    const QString name = path.section(QLatin1Char('/'), -1);
    co_await upload(name, path);
    if (!self)
        co_return;
    setBusy(false);
}

// ---- page -----------------------------------------------------------------------------------------------------------

Tovik_Backend_ImportFile::Tovik_Backend_ImportFile(Tovik_API *api, int odmid, const QString &devtype, QWidget *parent)
    : QWidget(parent), m_api(api), m_odmid(odmid), m_devtype(devtype), m_list(nlohmann::ordered_json::array())
{
    setObjectName(QStringLiteral("Tovik_Backend_ImportFile"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(new QX_AppBar(zhEn("导入设备列表文件", "Import Device List File"), true, this));
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("importScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    qx_style::applyScrollBars(scroll); // the kit's thin bars in both looks
    outer->addWidget(scroll, 1);
    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("importBody"));
    scroll->setWidget(body);
    auto *layout = new QVBoxLayout(body);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(16);

    auto *header = new ConsoleHeader(zhEn("导入文件", "Import File"), false, body);
    QPointer<Tovik_Backend_ImportFile> self(this);
    // Made without a parent; addAction below hands it to the header, which then owns it.
    m_refresh = new QX_IconButton(48, 48, qxIcon(QStringLiteral("refresh"), qx_theme::theme().textColor, 24), [self]() {
        // one request in flight: a second press before the answer sends nothing
        if (self && !self->m_loading)
            self->init(); // not awaited
    });
    m_refresh->setObjectName(QStringLiteral("refreshButton"));
    header->addAction(m_refresh);
    layout->addWidget(header);

    m_zone = new QX_Import_DragTarget(
        m_api, m_odmid, m_devtype,
        [self](QString) {
            // Calls init without the m_loading test that the refresh button makes. A list request
            // already on its way may have been answered before this upload was stored, so a new
            // one must go out; init drops the older answer.
            if (self)
                self->init();
        },
        body);
    layout->addWidget(m_zone, 0, Qt::AlignLeft);

    // Each field is the key looked up in the records. The order counts too: status must stay at
    // index 1 and createtime at index 5, as the column constants say.
    const Json columns = Json::array(
        {Json{{"title", zhEn("文档名称", "Document Name").toStdString()}, {"field", "filename"}},
         Json{{"title", zhEn("状态", "Status").toStdString()}, {"field", "status"}},
         Json{{"title", zhEn("记录数量", "Number of Records").toStdString()}, {"field", "recordcount"}},
         Json{{"title", zhEn("导入成功数量", "Number of Successful Imports").toStdString()},
              {"field", "success_count"}},
         Json{{"title", zhEn("导入失败数量", "Number of Failed Imports").toStdString()}, {"field", "fail_count"}},
         Json{{"title", zhEn("创建时间", "Creation Time").toStdString()}, {"field", "createtime"}}});
    m_model = new TableRowsModel(buildTableColumns(columns), this);
    m_table = new QTableView(body);
    m_table->setObjectName(QStringLiteral("importTable"));
    // labels cut with "…", not merely clipped by the header's style sheet
    m_table->setHorizontalHeader(new QX_ElidedHeader(Qt::Horizontal, m_table));
    m_table->setModel(m_model);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    m_table->setWordWrap(false);
    m_table->verticalHeader()->hide();
    m_table->verticalHeader()->setDefaultSectionSize(40);
    // This form sets the mode of all sections, so it has to come before the two calls for single
    // columns. Those in turn need the model to be set already, because the sections do not exist
    // without it.
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    // the status and the creation time are read whole (fitColumn); the other columns share what is left (their
    // counts are short, their labels are cut with "…")
    m_table->horizontalHeader()->setSectionResizeMode(kStatusColumn, QHeaderView::Fixed);
    m_table->horizontalHeader()->setSectionResizeMode(kTimeColumn, QHeaderView::Fixed);
    m_table->horizontalHeader()->setTextElideMode(Qt::ElideRight);
    m_table->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_table->horizontalHeader()->setFixedHeight(40);
    // the labels' font is the header's own, so the cut is measured in the font they are drawn in
    m_table->horizontalHeader()->setFont(qxPixelFont(14, true));
    m_table->setMaximumWidth(1280);
    // Room for the 40-pixel header, three rows of 40 and the border at top and bottom, 162 in all,
    // so that an empty or short list still looks like a table.
    m_table->setMinimumHeight(40 + 3 * 40 + 2);
    m_table->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_table->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    layout->addWidget(m_table);

    auto *example = new QLabel(zhEn("文件格式示例", "File Format Example"), body);
    example->setObjectName(QStringLiteral("exampleCaption"));
    example->setFont(qxPixelFont(16, true));
    layout->addWidget(example);
    auto *picture = new QLabel(body);
    picture->setObjectName(QStringLiteral("examplePicture"));
    const QPixmap sample(QStringLiteral(":/assets/images/importsamples.png"));
    // If the picture resource is missing, the label stays empty rather than scaling a null pixmap.
    if (!sample.isNull())
        picture->setPixmap(sample.scaledToWidth(400, Qt::SmoothTransformation));
    picture->setFixedWidth(400);
    layout->addWidget(picture);
    layout->addStretch(1);
    m_labels = {header->titleLabel(), example};

    // restyle uses the refresh button, the labels and the table without null tests, so it runs
    // only after all of them exist. The same goes for init, which fills the model.
    restyle();
    connect(&rootStore(), &RootStore::changed, this, [this]() { restyle(); });
    init(); // not awaited
}

void Tovik_Backend_ImportFile::restyle()
{
    const qx_theme_color &c = qx_theme::theme();
    const bool dark = isDark();
    m_refresh->setIcon(qxIcon(QStringLiteral("refresh"), c.textColor, 24));
    for (QLabel *l : m_labels)
        l->setStyleSheet(QStringLiteral("color: %1;").arg(c.textColor.name()));
    const QColor head = dark ? QColor(0x26, 0x26, 0x2B) : QColor(0xF4, 0xF5, 0xF7);
    m_table->setStyleSheet(
        QStringLiteral("QTableView { background: %1; color: %2; gridline-color: %3; border: 1px solid %3; "
                       "font-size: 14px; } QTableView::item { padding-left: 6px; } "
                       "QHeaderView::section { background: %4; color: %2; border: none; border-right: 1px solid %3; "
                       "border-bottom: 1px solid %3; padding-left: 6px; }")
            .arg(c.backgroundColor.name(), c.textColor.name(), c.borderColor.name(), head.name()));
    qx_style::applyScrollBars(m_table);
    // The sheet names the body by its id so that the background applies to it alone and is not
    // inherited by the widgets inside.
    if (QWidget *body = findChild<QWidget *>(QStringLiteral("importBody")))
        body->setStyleSheet(QStringLiteral("QWidget#importBody { background: %1; }").arg(c.backgroundColor.name()));
}

// Makes the column as wide as its longest text, up to a limit, but never narrower than its header
// label needs. With a text of 130 pixels and a margin of 3 the width is 130 + 6 + 2 * 3 + 1 = 143.
// Records without the field, or with a value that is not a string, are passed over; with an empty
// list the label usually decides.
void Tovik_Backend_ImportFile::fitColumn(int column, const char *field)
{
    // the cells' font (the table's sheet: 14 px), the sheet's padding, the style's text margin on both sides and
    // the grid line
    const QFontMetrics metrics(qxPixelFont(14));
    const int margin = m_table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, m_table) + 1;
    int widest = 0;
    for (const auto &record : m_list)
        if (record.is_object() && record.contains(field) && record[field].is_string())
            widest = qMax(widest, metrics.horizontalAdvance(QString::fromStdString(record[field].get<std::string>())));
    const int width = qMin(widest + kCellPadding + 2 * margin + 1, kMaxFittedWidth);
    // The limit was applied before this step, so a header label wider than 240 still gets its full
    // width.
    m_table->horizontalHeader()->resizeSection(column,
                                               qMax(width, m_table->horizontalHeader()->sectionSizeHint(column)));
}

QCoro::Task<> Tovik_Backend_ImportFile::init()
{
    QPointer<Tovik_Backend_ImportFile> self(this);
    // Numbers the request so that only the newest answer is used. If load 1 is on its way when an
    // upload starts load 2, answer 1 finds m_loadSeq at 2 and returns; m_loading stays set until
    // answer 2 arrives, which keeps the refresh button quiet until then.
    const quint64 seq = ++m_loadSeq;
    m_loading = true;
    const qint64 odmid = m_odmid;
    const nlohmann::ordered_json list = co_await m_api->getimportfilelist(odmid);
    if (!self || seq != m_loadSeq)
        co_return;
    m_loading = false;
    // A reply that is not an array is shown as an empty list, so the rows of an earlier load do
    // not stay on.
    m_list = list.is_array() ? list : nlohmann::ordered_json::array();
    m_model->removeAll();
    m_model->append(m_list); // the records are maps keyed by the columns' fields
    // The widths are measured from m_list, so this must follow its assignment; it is done again at
    // each load because the texts may have changed.
    fitColumn(kStatusColumn, "status");
    fitColumn(kTimeColumn, "createtime");
    emit listLoaded();
}
