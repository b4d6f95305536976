/*
 * Lets the user pick one flow from the catalogue in api->deviceFlows and hands it back as JSON.
 * init() loads the catalogue if there is none, and rebuild() shows a spinner, a failure with a
 * retry, or a lazy grid filled on demand by makeCategory() and makeCell(). A tap reaches select(),
 * which stores a pair of indices; selectedFlowMap() resolves them, and choose() passes the flow on
 * as text, both by signal and as the result of the enclosing overlay. showSheet() wraps the picker
 * in a bottom sheet and awaits that result. Cells and callbacks hold indices rather than
 * references, because the catalogue can be replaced under them.
 */
#include "app/qx_select_flow.h"

#include "client/qx_api.h"
#include "common/qx_common.h"
#include "common/qx_font.h"
#include "common/qx_icons.h"
#include "common/qx_lazy_area.h"
#include "common/qx_load_failure.h"
#include "common/qx_network_image.h"
#include "common/qx_overlay.h"
#include "common/qx_plain_text.h"
#include "common/qx_progress.h"
#include "common/qx_theme_style.h"
#include "shell/app_localizations.h"
#include "state/root_state.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {
constexpr int kCellWidth = 100;
// Of the 180, the tile takes 100 and the check box 22, which leaves 58 for the title and the gaps
// between them.
constexpr int kCellHeight = 180;
constexpr int kTile = 100;
const QColor kRed(0xF4, 0x43, 0x36);

// The 100 x 100 tile of a flow: its picture cropped to fill, inside a rounded border (red when selected). A picture
// that does not load leaves the tile empty.
class FlowTile : public QWidget
{
public:
    // The picture loads in the background and the tile repaints when it arrives. A missing client,
    // a malformed address or a scheme other than http and https starts no request.
    FlowTile(QNetworkAccessManager *http, const QString &url, QWidget *parent) : QWidget(parent)
    {
        setFixedSize(kTile, kTile);
        setCursor(Qt::PointingHandCursor);
        const QUrl address(url);
        if (!http || !address.isValid() ||
            (address.scheme() != QLatin1String("http") && address.scheme() != QLatin1String("https")))
            return;
        QPointer<FlowTile> self(this);
        QNetworkReply *reply = http->get(QNetworkRequest(address));
        reply->setParent(this); // a tile that goes away takes its download with it
        connect(reply, &QNetworkReply::finished, reply, [self, reply]() {
            // The reply is still emitting the signal that runs this code, so it cannot be deleted
            // directly. The call stands before the early return so that a failed download is
            // released too.
            reply->deleteLater();
            if (!self || reply->error() != QNetworkReply::NoError)
                return;
            QImage image;
            // No format is passed, so it is detected from the data itself. Data that cannot be
            // decoded leaves m_image null.
            if (image.loadFromData(reply->readAll())) {
                self->m_image = image;
                self->update();
            }
        });
    }
    // Setting this does not repaint the tile; whoever changes it later has to call update(), as
    // select() does.
    bool selected = false;
    bool hasPicture() const { return !m_image.isNull(); }
    std::function<void()> onTap;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The inset of 1 leaves room for the border: a pen 2 wide is centred on the path and would
        // lose its outer half at the widget's edge.
        const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
        QPainterPath clip;
        clip.addRoundedRect(box, 8, 8);
        if (!m_image.isNull()) {
            // The clip is dropped again by restore() before the border is drawn, as it would cut
            // off the outer half of that line.
            p.save();
            p.setClipPath(clip);
            // A 200 x 100 picture already covers the 100 x 100 tile and keeps its size. It is
            // drawn at x = (100 - 200) / 2 = -50, so the middle half of it shows.
            const QImage scaled = m_image.scaled(size(), Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
            p.drawImage(QPointF((width() - scaled.width()) / 2.0, (height() - scaled.height()) / 2.0), scaled);
            p.restore();
        }
        p.setPen(QPen(selected ? kRed : qx_theme::theme().borderColor, selected ? 2 : 1));
        p.setBrush(Qt::NoBrush);
        p.drawPath(clip);
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // Qt sends the release to the widget that got the press, even when the pointer has moved
        // away, so the test against rect() lets the user cancel a tap by sliding off the tile.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onTap)
            onTap();
    }

private:
    QImage m_image;
};

// The round check box under a flow: ticked and red when selected.
class RoundCheck : public QWidget
{
public:
    explicit RoundCheck(QWidget *parent) : QWidget(parent)
    {
        setFixedSize(22, 22);
        setCursor(Qt::PointingHandCursor);
    }
    bool checked = false;
    std::function<void()> onTap;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF circle = QRectF(rect()).adjusted(2, 2, -2, -2);
        if (checked) {
            p.setPen(Qt::NoPen);
            p.setBrush(kRed);
            p.drawEllipse(circle);
            p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            const QPointF c = circle.center();
            // The tick is given as offsets from the centre at (11, 11): it runs from (6.5, 11)
            // down to (9.5, 14.5) and up to (15.5, 7.5).
            p.drawPolyline(QList<QPointF>{c + QPointF(-4.5, 0), c + QPointF(-1.5, 3.5), c + QPointF(4.5, -3.5)});
        } else {
            p.setPen(QPen(qx_theme::theme().borderColor, 1.5));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(circle);
        }
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && onTap)
            onTap();
    }
};
} // namespace

// Two areas share the middle of the picker: m_list holds the spinner or the failure, m_categories
// the flows, and rebuild() shows one and hides the other. Both areas and the button must exist
// before rebuild() runs.
Tovik_Select_Flow::Tovik_Select_Flow(Tovik_API *api, QWidget *parent) : QWidget(parent), m_api(api)
{
    setObjectName(QStringLiteral("Tovik_Select_Flow"));
    m_http = makePlainHttpClient(this);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_list = new QScrollArea(this);
    m_list->setObjectName(QStringLiteral("flowList"));
    m_list->setWidgetResizable(true);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    column->addWidget(m_list);
    m_categories = new QX_LazyGrid(this);
    m_categories->setObjectName(QStringLiteral("flowCategories"));
    m_categories->hide();
    column->addWidget(m_categories);
    column->addStretch(1);
    auto *bottom = new QHBoxLayout;
    bottom->setContentsMargins(16, 16, 16, 16);
    m_button = new QPushButton(zhEn("文案总结", "Document Summary"), this);
    m_button->setObjectName(QStringLiteral("chooseFlow"));
    m_button->setFixedHeight(48);
    m_button->setFont(qxPixelFont(16, true));
    m_button->setCursor(Qt::PointingHandCursor);
    connect(m_button, &QPushButton::clicked, this, &Tovik_Select_Flow::choose);
    bottom->addWidget(m_button);
    column->addLayout(bottom);
    applyTheme();
    rebuild();
    init(); // not awaited
}

QCoro::Task<> Tovik_Select_Flow::init()
{
    // Without an api object the picker also stops here, with an empty grid and a disabled button.
    if (!m_api || (m_api->deviceFlows.is_array() && !m_api->deviceFlows.empty()))
        co_return; // a catalogue in the cache is used as it is
    if (m_loading)
        co_return; // one load at a time
    QPointer<Tovik_Select_Flow> self(this);
    m_loading = true;
    m_failed.clear();
    rebuild();
    const QString kvd = QStringLiteral("KVD");
    const Loaded loaded = co_await m_api->getDeviceFlow(kvd);
    if (!self)
        co_return;
    m_loading = false;
    // m_failed is both the flag and the text: an empty string means no failure, and rebuild()
    // tests it that way.
    m_failed = loaded ? QString() : QX_LoadFailure::reasonOf(loaded.failure);
    rebuild();
}

void Tovik_Select_Flow::applyTheme()
{
    const qx_theme_color &t = qx_theme::theme();
    m_list->setStyleSheet(qx_style::scrollArea());
    qx_style::applyScrollBars(m_list);
    m_button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: "
                                           "8px; } QPushButton:pressed { background: %2; }")
                                .arg(kRed.name(), kRed.darker(120).name()));
    Q_UNUSED(t);
}

void Tovik_Select_Flow::rebuild()
{
    if (m_loading || !m_failed.isEmpty()) {
        // the wait, or why the catalogue could not be loaded with a retry, where the flows would be
        QWidget *shown = nullptr;
        if (m_loading) {
            shown = new QWidget;
            auto *box = new QVBoxLayout(shown);
            auto *spinner = new QX_CircularProgress(shown, 48);
            spinner->setObjectName(QStringLiteral("flowsSpinner"));
            box->addWidget(spinner, 0, Qt::AlignCenter);
        } else {
            auto *failure = new QX_LoadFailure;
            failure->setReason(m_failed);
            // init() clears m_failed and rebuilds before it waits, so the spinner takes the place
            // of this widget right away.
            connect(failure, &QX_LoadFailure::retry, this, [this]() { init(); }); // not awaited
            shown = failure;
        }
        // Zero items and an empty factory leave the grid with nothing to build while there is no
        // catalogue to show.
        m_categories->setItems(0, {});
        m_categories->hide();
        m_list->show();
        // The scroll area becomes the owner of the widget, which was created without a parent.
        m_list->setWidget(shown); // the old content is deleted
        shown->setAutoFillBackground(false);
        m_button->setEnabled(false);
        return;
    }
    m_list->hide();
    m_categories->show();
    // a category is made when it comes near the view, and a flow's cell when it comes near the view of its row
    const int count = m_api && m_api->deviceFlows.is_array() ? int(m_api->deviceFlows.size()) : 0;
    const int nameHeight = QFontMetrics(qxPixelFont(15, true)).height();
    // The card height repeats the layout in makeCategory(): the name, a line of 1, a row of
    // kCellHeight + 16 and two gaps of 6. With a name 20 high that is 20 + 1 + 196 + 12 = 229. The
    // grid needs the size before a card exists, so a change to that layout has to be made here as
    // well.
    m_categories->setGeometryOfCards(QSize(0, nameHeight + 1 + kCellHeight + 16 + 2 * 6), 6, QMargins(16, 8, 16, 8));
    QPointer<Tovik_Select_Flow> self(this);
    // The grid can call this factory long after rebuild() has returned, hence the guarded pointer.
    m_categories->setItems(count, [self](int c) { return self ? self->makeCategory(c) : nullptr; });
    // The stored indices outlive a rebuild; the button is enabled if they still lead to a flow in
    // the present catalogue.
    m_button->setEnabled(selectedFlowMap().has_value());
}

// The flows of a category of the catalogue (nullptr when there is no such category).
static const Json *categoryFlows(Tovik_API *api, int category)
{
    // The pointer returned leads into the catalogue itself and is good just until that is
    // replaced, so callers use it at once and do not keep it.
    if (!api || !api->deviceFlows.is_array() || category < 0 || size_t(category) >= api->deviceFlows.size())
        return nullptr;
    const Json *flows = jFind(api->deviceFlows[size_t(category)], "flows");
    return flows && flows->is_array() ? flows : nullptr;
}

QWidget *Tovik_Select_Flow::makeCategory(int c)
{
    // The bounds are tested here because the call comes later than setItems(), when the catalogue
    // may hold fewer categories than were counted.
    if (!m_api || !m_api->deviceFlows.is_array() || size_t(c) >= m_api->deviceFlows.size())
        return nullptr;
    const qx_theme_color &t = qx_theme::theme();
    const Json &category = m_api->deviceFlows[size_t(c)];
    auto *block = new QWidget;
    block->setObjectName(QStringLiteral("flowCategory"));
    auto *column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto *name = qx::plainLabel(jStr(category, "name"), block);
    name->setObjectName(QStringLiteral("categoryName"));
    name->setFont(qxPixelFont(15, true));
    name->setStyleSheet(QStringLiteral("color: %1;").arg(t.textColor.name()));
    column->addWidget(name);
    auto *line = new QFrame(block);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: %1;").arg(t.borderColor.name()));
    column->addWidget(line);
    auto *row = new QX_LazyRow(block);
    row->setObjectName(QStringLiteral("flowRow"));
    row->setFixedHeight(kCellHeight + 16);
    row->setGaps(0, 16);
    const Json *flows = categoryFlows(m_api, c);
    // A category whose flows are absent or not an array still gets its block, with the name and an
    // empty row, so that positions in the grid stay equal to positions in the catalogue.
    const size_t count = flows ? flows->size() : 0;
    QPointer<Tovik_Select_Flow> self(this);
    // The row receives one width for each flow, so it knows the sizes before a cell is made.
    row->setItems(std::vector<int>(count, kCellWidth),
                  [self, c](int f) { return self ? self->makeCell(c, f) : nullptr; });
    column->addWidget(row);
    column->addStretch(1);
    return block;
}

QWidget *Tovik_Select_Flow::makeCell(int c, int f)
{
    const Json *flows = categoryFlows(m_api, c);
    if (!flows || size_t(f) >= flows->size())
        return nullptr;
    const qx_theme_color &t = qx_theme::theme();
    const Json &flow = (*flows)[size_t(f)];
    const bool selected = c == m_selectedCategory && f == m_selectedFlow;
    auto *cell = new QWidget;
    cell->setObjectName(QStringLiteral("flowCell"));
    cell->setProperty("flow", jStr(flow, "flow"));
    // select() finds the chosen cell by this pair of category and flow positions. The flow's id
    // would not do, since the same flow may stand in several categories and more than one cell
    // would be marked.
    cell->setProperty("place", QPoint(c, f));
    cell->setFixedSize(kCellWidth, kCellHeight);
    auto *cellColumn = new QVBoxLayout(cell);
    cellColumn->setContentsMargins(0, 0, 0, 0);
    cellColumn->setSpacing(4);
    // The id is percent-encoded so that a slash or a space in it stays within the file name: "a/b"
    // becomes "a%2Fb.png".
    const QString picture = m_api->scheme + QStringLiteral("://") + m_api->host + QStringLiteral("/img/") +
                            QString::fromLatin1(QUrl::toPercentEncoding(jStr(flow, "flow"))) + QStringLiteral(".png");
    auto *tile = new FlowTile(m_http, picture, cell);
    tile->setObjectName(QStringLiteral("flowTile"));
    tile->selected = selected;
    auto *title = qx::plainLabel(jStr(flow, "title"), cell);
    title->setObjectName(QStringLiteral("flowTitle"));
    title->setFont(qxPixelFont(13));
    title->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    title->setWordWrap(true);
    title->setStyleSheet(QStringLiteral("color: %1;").arg(t.textColor.name()));
    auto *check = new RoundCheck(cell);
    check->setObjectName(QStringLiteral("flowCheck"));
    check->checked = selected;
    QPointer<Tovik_Select_Flow> self(this);
    // The tile and the check box share this callback, so a tap on either selects the flow. It
    // passes positions and goes through a guarded pointer, as the cell may outlast the picker's
    // own state during teardown.
    auto pick = [self, c, f]() {
        if (self)
            self->select(c, f);
    };
    tile->onTap = pick;
    check->onTap = pick;
    cellColumn->addWidget(tile);
    cellColumn->addWidget(title);
    cellColumn->addWidget(check, 0, Qt::AlignHCenter);
    cellColumn->addStretch(1);
    return cell;
}

void Tovik_Select_Flow::select(int category, int flow)
{
    m_selectedCategory = category;
    m_selectedFlow = flow;
    // redraw the marks of the cells built without reloading the pictures (a cell built later reads the selection)
    for (QWidget *cell : m_categories->findChildren<QWidget *>(QStringLiteral("flowCell"))) {
        const bool selected = cell->property("place").toPoint() == QPoint(category, flow);
        // The cast relies on the object names that makeCell() gives: "flowTile" belongs to a
        // FlowTile and "flowCheck" to a RoundCheck. Neither class has the Q_OBJECT macro, so
        // qobject_cast is not available for them. Giving one of these names to another kind of
        // widget in the cell would break the cast.
        if (auto *tile = static_cast<FlowTile *>(cell->findChild<QWidget *>(QStringLiteral("flowTile")))) {
            tile->selected = selected;
            tile->update();
        }
        if (auto *check = static_cast<RoundCheck *>(cell->findChild<QWidget *>(QStringLiteral("flowCheck")))) {
            check->checked = selected;
            check->update();
        }
    }
    // The button stays disabled if the entry picked is not an object, because selectedFlowMap()
    // then returns nothing.
    m_button->setEnabled(selectedFlowMap().has_value());
}

// Turns the stored indices into a flow, checked on each call against the catalogue as it is now. A
// negative index counts as no selection. The result is a copy, so it stays valid if the catalogue
// is replaced afterwards.
std::optional<Json> Tovik_Select_Flow::selectedFlowMap() const
{
    if (!m_api || !m_api->deviceFlows.is_array() || m_selectedCategory < 0 ||
        size_t(m_selectedCategory) >= m_api->deviceFlows.size())
        return std::nullopt;
    const Json *flows = jFind(m_api->deviceFlows[size_t(m_selectedCategory)], "flows");
    if (!flows || !flows->is_array() || m_selectedFlow < 0 || size_t(m_selectedFlow) >= flows->size() ||
        !(*flows)[size_t(m_selectedFlow)].is_object())
        return std::nullopt;
    return (*flows)[size_t(m_selectedFlow)];
}

void Tovik_Select_Flow::choose()
{
    const std::optional<Json> flow = selectedFlowMap();
    if (!flow)
        return;
    // The flow travels as JSON text because the overlay's result is a QVariant; showSheet() parses
    // it back into an object.
    const QString text = QString::fromStdString(flow->dump());
    emit chosen(text);
    // close the sheet that holds the picker
    for (QWidget *w = parentWidget(); w; w = w->parentWidget())
        if (auto *sheet = qobject_cast<QX_OverlayDialog *>(w)) {
            // The search goes up the parents and stops at the nearest overlay. When the picker
            // sits in an ordinary page there is none, and the signal alone carries the choice.
            sheet->closeWithResult(text);
            break;
        }
}

void Tovik_Select_Flow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // the list takes the height less 128; the bottom 80 hold the button
    m_list->setFixedHeight(qMax(0, height() - 128));
    // Both areas get the same height because rebuild() shows them in turn at the same place. At a
    // height of 600 that is 472; the button with its margins takes 16 + 48 + 16 = 80, and the
    // remaining 48 go to the stretch. Below 128 the qMax keeps the height at 0.
    m_categories->setFixedHeight(qMax(0, height() - 128));
}

// Opens the picker in a bottom sheet and completes when the sheet has closed. The result is the
// chosen flow, or an empty object if there was no choice, so a caller tells the two apart by
// testing for empty.
QCoro::Task<Json> Tovik_Select_Flow::showSheet(Tovik_API *api, QWidget *context)
{
    const qx_theme_color &t = qx_theme::theme();
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("flowSheet"));
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 8, 0, 0);
    column->setSpacing(0);
    auto *titleRow = new QHBoxLayout;
    titleRow->setContentsMargins(16, 0, 8, 0);
    auto *title = new QLabel(zhEn("文案总结", "Document Summary"), content);
    title->setObjectName(QStringLiteral("sheetTitle"));
    title->setFont(qxPixelFont(20, true));
    title->setStyleSheet(QStringLiteral("color: %1;").arg(t.textColor.name()));
    auto *close = new QToolButton(content);
    close->setObjectName(QStringLiteral("sheetClose"));
    close->setIcon(qxIcon(QStringLiteral("close"), t.textColor, 24));
    close->setIconSize(QSize(24, 24));
    close->setAutoRaise(true);
    close->setCursor(Qt::PointingHandCursor);
    titleRow->addWidget(title, 1);
    titleRow->addWidget(close);
    column->addLayout(titleRow);
    column->addWidget(new Tovik_Select_Flow(api, content), 1);
    QX_OverlayDialog *sheet = showBottomSheet(content, context, 0.85);
    // The invalid QVariant turns into an empty string below, which is how a close without a choice
    // is recognised.
    QObject::connect(close, &QToolButton::clicked, sheet,
                     [sheet]() { sheet->closeWithResult(QVariant()); }); // closed without a choice
    // After this wait the code uses just the returned value, not the widgets or the theme
    // reference from above, since the sheet and its content may be gone by then.
    const QVariant result = co_await sheet->result();
    const QString text = result.toString();
    if (text.isEmpty())
        co_return Json::object();
    const Json flow = parseJsonText(text);
    // Text that does not parse to an object is treated like no choice, so the caller receives an
    // object in either case.
    co_return flow.is_object() ? flow : Json::object();
}
