/*
 * Shows the console's dashboard: panels of figures, trend charts and a regional pie over a picture
 * that follows the canvas's height. The panel table comes first, build() makes the widgets from
 * it, and init() then loads the chosen dealer's summary, merges it on a worker and has setState()
 * write it into those widgets. A change of look or language builds the widgets again from the
 * summary already held, without a new request. A load number, raised by each init(), lets only the
 * newest load change the page. The charts come from a separate module, and plain empty widgets
 * take their place when it is missing.
 */
#include "backends/qx_be_dashboard.h"

#include "backends/charts/qx_be_charts_module.h"
#include "client/list_reply.h"
#include "client/qx_api.h"
#include "common/qx_font.h"
#include "common/qx_icons.h"
#include "common/qx_load_failure.h"
#include "common/qx_module_loader.h"
#include "common/qx_theme_style.h"
#include "shell/app_localizations.h"
#include "state/root_state.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// The charts' module, loaded with the first chart (and kept); null when it is missing.
const QX_ChartsModule *chartsModule()
{
    // A local static is set once, so a missing module is remembered as well and not looked for
    // again at each chart.
    static const QX_ChartsModule *module =
        qx_module::loadOrWarn<QX_ChartsModule>(QStringLiteral(LUMORA_CHARTS_MODULE), QX_CHARTS_MODULE_ENTRY,
                                               QX_CHARTS_MODULE_VERSION, "the dashboard's charts stay empty");
    return module;
}

// A trend chart of the given size with its points; an empty widget of that size without the module.
QWidget *newLineChart(int width, int height, const QList<TimeSeriesSales> &points, QWidget *parent)
{
    // The empty widget takes the chart's size, so that the panel's layout is the same with and
    // without the module.
    const QX_ChartsModule *charts = chartsModule();
    if (!charts) {
        auto *empty = new QWidget(parent);
        empty->setFixedSize(width, height);
        return empty;
    }
    QWidget *chart = charts->createLineChart(width, height, parent);
    charts->setPoints(chart, points);
    return chart;
}

// Sizes in pixels, shared by the minimum canvas size and layoutCanvas. The panel contents below
// use fixed sizes that fit kPanelWidth and kPanelHeight, so change them together.
constexpr int kMargin = 16;
constexpr int kTitleHeight = 34;
constexpr int kTitleGap = 30;
constexpr int kPanelWidth = 400;
constexpr int kPanelHeight = 240;
constexpr int kPanelTop = 16;
constexpr int kSideGap = 50;
constexpr int kRows = 3;
// where the panel rows start, and the smallest canvas that holds both columns and all rows
constexpr int kRowsTop = kMargin + kTitleHeight + kTitleGap;
// 2 * (16 + 50 + 400) = 932: at this width the left column ends at 466 and the right one starts
// there, so they touch without overlapping.
constexpr int kMinWidth = 2 * (kMargin + kSideGap + kPanelWidth);
// 80 + 3 * (16 + 240) + 16 = 864, where 80 is kRowsTop (16 + 34 + 30). A seventh panel in the
// table would need a higher kRows.
constexpr int kMinHeight = kRowsTop + kRows * (kPanelTop + kPanelHeight) + kMargin;

// A grid cell of a figures panel: the icon and the label, the figure below, and its share of the cross of lines
// between the four cells.
class FigureCell : public QWidget
{
public:
    // k counts the cells from 0, row by row: 0 and 1 on top, 2 and 3 below. The note in paintEvent
    // counts them from 1.
    FigureCell(int k, QWidget *parent) : QWidget(parent), m_k(k) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setPen(QPen(qx_theme::theme().borderColor, 1));
        const QRect r = rect();
        // getBorder: cell 1 right and bottom, cell 2 bottom, cell 3 right, cell 4 none
        if (m_k == 0 || m_k == 2)
            p.drawLine(r.topRight(), r.bottomRight());
        // The lower line belongs to the top cells only; with the right-hand lines of the left
        // cells it makes a cross with no outer frame.
        if (m_k == 0 || m_k == 1)
            p.drawLine(r.bottomLeft(), r.bottomRight());
    }

private:
    int m_k;
};

} // namespace

// The background picture and the panels, laid out for the canvas's size.
class DashboardCanvas : public QWidget
{
public:
    // The page is kept as a plain pointer for the layout calls and is not the Qt parent; the
    // scroll area takes ownership in setWidget.
    explicit DashboardCanvas(Tovik_Backend_Dashboard *page) : QWidget(), m_page(page)
    {
        setObjectName(QStringLiteral("dashboardCanvas"));
        // The scroll area resizes its widget with the window but not below this minimum; in a
        // smaller window it scrolls instead.
        setMinimumSize(kMinWidth, kMinHeight);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const bool dark = isDark();
        // Painted first because the picture is fitted by height alone: on a wide canvas, strips at
        // both sides stay uncovered.
        p.fillRect(rect(), dark ? Qt::black : Qt::white);
        const QPixmap &picture = dark ? darkPicture() : lightPicture();
        if (!picture.isNull() && height() > 0) {
            // scaled to the full height, centred
            const QSizeF size(picture.width() * qreal(height()) / picture.height(), height());
            // The left edge may be negative: a picture of 1600 x 800 on a canvas of 1200 x 1000
            // becomes 2000 x 1000 and starts at -400, so 400 is cut off on each side.
            const QRectF target(QPointF((width() - size.width()) / 2, 0), size);
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.drawPixmap(target, picture, QRectF(picture.rect()));
        }
    }
    // The panels have no Qt layout of their own, so each new size of the canvas places them again
    // through the page.
    void resizeEvent(QResizeEvent *) override { m_page->layoutCanvas(width(), height()); }

private:
    static const QPixmap &lightPicture()
    {
        // Loaded at the first paint in this look and then kept, so switching looks does not read
        // the file again.
        static const QPixmap pic(QStringLiteral(":/assets/images/dashboard.jpg"));
        return pic;
    }
    static const QPixmap &darkPicture()
    {
        static const QPixmap pic(QStringLiteral(":/assets/images/dashboard_dark.jpg"));
        return pic;
    }
    Tovik_Backend_Dashboard *m_page;
};

// ---- panel box --------------------------------------------------------------------------------------------------

DashboardPanelBox::DashboardPanelBox(const QString &title, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("dashboardPanel"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(4);
    m_title = new QLabel(title, this);
    m_title->setObjectName(QStringLiteral("panelTitle"));
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setFont(qxPixelFont(18));
    layout->addWidget(m_title);
    // A child outside the layout, so that it can cover the whole box; resizeEvent gives it its
    // size.
    m_corners = new CornerOverlay(this);
    // the title's colour follows the look: set when it changes, never while painting (a style sheet set in a paint
    // repaints the panel, which set it again: the page never stopped painting)
    const auto colourTitle = [this]() {
        m_title->setStyleSheet(
            QStringLiteral("color: %1; background: transparent;").arg(qx_theme::theme().textColor.name()));
    };
    colourTitle();
    // With the box as context, the connection ends when the box is deleted, which build() does to
    // its boxes each time it runs.
    connect(&rootStore(), &RootStore::changed, this, colourTitle);
}

void DashboardPanelBox::setTitle(const QString &title)
{
    m_title->setText(title);
}

QString DashboardPanelBox::title() const
{
    return m_title->text();
}

// Takes over the widget and deletes the one before it, so a caller must not keep a pointer to the
// old content. Null leaves the box with its title only.
void DashboardPanelBox::setContent(QWidget *content)
{
    delete m_content;
    m_content = content;
    // The cast holds because the constructor sets a QVBoxLayout; another kind of layout there
    // would need a change here.
    if (content)
        static_cast<QVBoxLayout *>(layout())->addWidget(content, 1, Qt::AlignHCenter | Qt::AlignTop);
    // A widget added later can lie above its siblings, so the corner marks are brought to the
    // front again.
    m_corners->raise();
}

void DashboardPanelBox::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const qx_theme_color &c = qx_theme::theme();
    QColor fill = isDark() ? QColor(Qt::black) : QColor(Qt::white);
    // 0x88 is 136 of 255, a little over half opaque: the background picture shows through the
    // panel.
    fill.setAlpha(0x88);
    p.fillRect(rect(), fill);
    p.setPen(QPen(c.borderColor, 1));
    // Moved in by half a pixel so that the 1 wide line fills whole pixels: in a box 400 wide it
    // runs from 0.5 to 399.5.
    p.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

void DashboardPanelBox::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_corners->setGeometry(rect());
    m_corners->raise();
}

CornerOverlay::CornerOverlay(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("CornerOverlay"));
    // The overlay lies over the whole panel; without this it would take the mouse events meant for
    // the content below it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
}

void CornerOverlay::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    QPen pen(QColor(0x21, 0x96, 0xF3), 2);
    // A square cap reaches half the pen's width past the end of a line, so the two strokes of a
    // corner meet with no notch.
    pen.setCapStyle(Qt::SquareCap);
    p.setPen(pen);
    const qreal l = 1, t = 1, r = width() - 1, b = height() - 1;
    const qreal len = 20;
    p.drawLine(QPointF(l, t), QPointF(l + len, t));
    p.drawLine(QPointF(l, t), QPointF(l, t + len));
    p.drawLine(QPointF(r, t), QPointF(r - len, t));
    p.drawLine(QPointF(r, t), QPointF(r, t + len));
    p.drawLine(QPointF(l, b), QPointF(l + len, b));
    p.drawLine(QPointF(l, b), QPointF(l, b - len));
    p.drawLine(QPointF(r, b), QPointF(r - len, b));
    p.drawLine(QPointF(r, b), QPointF(r, b - len));
}

// ---- page -------------------------------------------------------------------------------------------------------

Tovik_Backend_Dashboard::Tovik_Backend_Dashboard(Tovik_API *api, QWidget *parent) : QWidget(parent), m_api(api)
{
    setObjectName(QStringLiteral("Tovik_Backend_Dashboard"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("dashboardScroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_canvas = new DashboardCanvas(this);
    // The canvas can be resized from here on, before the title and the boxes exist; layoutCanvas
    // returns early in that case.
    m_scroll->setWidget(m_canvas);
    layout->addWidget(m_scroll);
    // The order matters: build() reads the panel table filled here, and init() needs the labels,
    // charts and failure notice that build() makes.
    didChangeDependencies();
    build();
    storeSlot();
    connect(&rootStore(), &RootStore::changed, this, [this]() { build(); }); // icons and charts in the new look
    init();                                                                  // not awaited
}

QWidget *Tovik_Backend_Dashboard::canvas() const
{
    return m_canvas;
}

void Tovik_Backend_Dashboard::storeSlot()
{
    // the drop-down may call this after the page has gone: then it does nothing
    QPointer<Tovik_Backend_Dashboard> self(this);
    // The API has one slot for this callback and an assignment replaces what was in it, which is
    // why the page stores its own again in setState() and showEvent().
    m_api->onODMChange = [self]() {
        if (self)
            self->onODMChange();
    };
}

// Runs as a coroutine on the page: after each wait the page may be gone or a newer load may have
// started, so both are checked before a member is touched. With loads 4 and 5 under way, the reply
// to 4 finds m_loadSeq at 5 and is dropped.
QCoro::Task<> Tovik_Backend_Dashboard::init()
{
    QPointer<Tovik_Backend_Dashboard> self(this);
    const quint64 seq = ++m_loadSeq;
    Tovik_API *api = m_api;
    const qint64 dealer = api->selectedOdmId; // the request asks for this dealer's figures
    if (m_summaryDealer != dealer) {
        // another dealer: its figures and charts start empty, so that no chart goes on drawing the last dealer's
        // series while this one's reply is on its way (or when it fails)
        m_summary = ConsoleSummary();
        m_summaryDealer = dealer;
    }
    // Set before the request goes out, so that the page shows dashes and hides an earlier failure
    // while it waits, also on a retry.
    m_loadState = LoadState::Loading;
    setState();
    QCoro::Task<ObjectReply> loading = api->getallsummary();
    ObjectReply loaded = co_await loading;
    // Shared and read-only, so that the worker can read the reply without a copy of it. A reply
    // that did not arrive becomes a null Json, which the test below treats as a failure.
    auto items = std::make_shared<const Json>(loaded.reply ? std::move(*loaded.reply) : Json());
    if (!self || seq != m_loadSeq) // the page has gone, or a later load (another dealer) answers for it
        co_return;
    if (items->is_null()) {
        // no figure is shown as 0: the page says that they could not be loaded
        m_loadState = LoadState::Failed;
        m_failure->setReason(QX_LoadFailure::reasonOf(loaded.failure));
    } else {
        // merged on a worker (years of daily points take a while to read), into a copy of the figures as they stand;
        // another dealer's reply starts from the start values (set above): an item it lacks, or sends as null, must
        // not leave the last dealer's figure under this one's name
        const QString other = zhEn("其他", "Other");
        // The worker changes this copy only; the page can go on reading m_summary, for instance in
        // a rebuild, while the merge runs.
        ConsoleSummary base = m_summary;
        QCoro::Task<std::shared_ptr<ConsoleSummary>> merging =
            runInWorker<ConsoleSummary>([summary = std::move(base), items, other]() mutable {
                summary.merge(*items, other);
                return std::make_shared<ConsoleSummary>(std::move(summary));
            });
        const std::shared_ptr<ConsoleSummary> merged = co_await merging;
        // Checked a second time because the dealer can change during the merge as well; without it
        // the older figures would replace the newer ones.
        if (!self || seq != m_loadSeq)
            co_return;
        m_loadState = LoadState::Loaded;
        // Stored before setState(), which reads the figures and series from m_summary.
        m_summary = std::move(*merged);
        m_summaryDealer = dealer;
    }
    setState();
    // Sent after a failed load too, so a listener must not take it as a sign that there are
    // figures. A load overtaken by a newer one sends nothing.
    emit summaryLoaded();
}

void Tovik_Backend_Dashboard::onODMChange()
{
    // Not awaited. A load still under way is not cancelled; the new load number makes its reply
    // count for nothing.
    init();
}

// Fills the table behind the panels. The type chooses the branch in getPlotData, the field names
// the value in the summary, and the position in the list decides the place on the page: even
// entries left, odd ones right. The texts are translated here, so a language change has to run
// this again before build().
void Tovik_Backend_Dashboard::didChangeDependencies()
{
    const QString amount = zhEn("订单总额", "Total Order Amount");
    m_panels = {
        {zhEn("设备数据统计", "Device Data Statistics"),
         QStringLiteral("grid"),
         {{zhEn("总设备数", "Total Devices"), QStringLiteral("alldevices")},
          {zhEn("上月激活设备数", "Activated Devices Last Month"), QStringLiteral("prevmonthdevices")},
          {zhEn("本月激活设备数", "Activated Devices This Month"), QStringLiteral("currentmonthdevices")},
          {zhEn("当前在线设备数", "Currently Online Devices"), QStringLiteral("currentonlinedevices")}}},
        {zhEn("用户统计", "User Statistics"),
         QStringLiteral("grid"),
         {{zhEn("总用户数", "Total Users"), QStringLiteral("allusers")},
          {zhEn("上月增加用户数", "New Users Last Month"), QStringLiteral("prevmonthusers")},
          {zhEn("本月增加用户数", "New Users This Month"), QStringLiteral("currentmonthusers")},
          {zhEn("今天增加用户数", "New Users Today"), QStringLiteral("todayusers")}}},
        {zhEn("设备激活趋势", "Device Activation Trend"),
         QStringLiteral("line"),
         {{QStringLiteral("lines"), QStringLiteral("activatedevicedata")}}},
        {zhEn("用户增长趋势", "User Growth Trend"),
         QStringLiteral("line"),
         {{QStringLiteral("lines"), QStringLiteral("usersdata")}}},
        {zhEn("订单统计", "Order Statistics"),
         QStringLiteral("grid"),
         {{amount, QStringLiteral("allamount")},
          {QStringLiteral("上月") + amount, QStringLiteral("prevmonthamount")},
          {QStringLiteral("本月") + amount, QStringLiteral("currentmonthamount")},
          {QStringLiteral("今日") + amount, QStringLiteral("todayamount")}}},
        {zhEn("活跃用户", "Active Users"),
         QStringLiteral("updown"),
         {{QStringLiteral("今天") + zhEn("活跃用户", "Active Users") + QStringLiteral("数"),
           QStringLiteral("activeuser")},
          {QStringLiteral("活跃") + zhEn("用户增长趋势", "User Growth Trend"), QStringLiteral("activeuserdata")}}},
    };
}

// Makes the content of one panel and enters its figure labels in m_figures and its charts in
// m_lines, through which setState() later updates them without a rebuild. A type with no branch
// here gives an empty widget.
QWidget *Tovik_Backend_Dashboard::getPlotData(int index, QWidget *parent)
{
    const DashboardPanel &panel = m_panels[index];
    const qx_theme_color &c = qx_theme::theme();
    auto *content = new QWidget(parent);
    content->setObjectName(QStringLiteral("panelContent"));
    if (panel.type == QLatin1String("grid")) {
        auto *grid = new QGridLayout(content);
        grid->setContentsMargins(0, 0, 0, 0);
        grid->setSpacing(0);
        for (int k = 0; k < 4 && k < panel.content.size(); ++k) {
            auto *cell = new FigureCell(k, content);
            // Two cells side by side take 376 of the 384 that the panel's 8 margins leave of its
            // 400.
            cell->setFixedSize(188, 90); // twice as wide as high
            auto *column = new QVBoxLayout(cell);
            column->setContentsMargins(10, 6, 10, 6);
            column->setSpacing(2);
            auto *head = new QHBoxLayout;
            head->setSpacing(6);
            auto *icon = new QLabel(cell);
            icon->setPixmap(
                qxIconPixmap(QStringLiteral("line_axis"), QColor(0xF4, 0x43, 0x36), 30, devicePixelRatioF()));
            icon->setFixedSize(30, 30);
            auto *label = new QLabel(panel.content[k].name, cell);
            label->setObjectName(QStringLiteral("figureLabel"));
            label->setFont(qxPixelFont(13));
            label->setWordWrap(true);
            label->setStyleSheet(QStringLiteral("color: %1;").arg(c.textColor.name()));
            head->addWidget(icon, 0, Qt::AlignVCenter);
            head->addWidget(label, 1);
            column->addLayout(head);
            auto *value = new QLabel(m_summary.numberText(panel.content[k].field), cell);
            value->setObjectName(QStringLiteral("figureValue"));
            value->setFont(qxPixelFont(22, true));
            value->setAlignment(Qt::AlignCenter);
            value->setStyleSheet(QStringLiteral("color: %1;").arg(c.textColor.name()));
            column->addWidget(value, 1);
            // The field is the key, so it may stand for one figure only: a second label with the
            // same field would replace this one, which would then miss the updates.
            m_figures.insert(panel.content[k].field, value);
            // k = 2 goes to row 1, column 0, in line with the lines that FigureCell draws for that
            // k.
            grid->addWidget(cell, k / 2, k % 2);
        }
    } else if (panel.type == QLatin1String("line") && !panel.content.isEmpty()) {
        auto *column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 0, 0);
        // 384 is the panel's width of 400 less its two margins of 8.
        QWidget *chart = newLineChart(384, 180, m_summary.series(panel.content[0].field), content);
        // Tells setState() which series to read again for this chart; a chart without it would be
        // asked for the series of an empty name.
        chart->setProperty("field", panel.content[0].field);
        m_lines.push_back(chart);
        column->addWidget(chart);
    } else if (panel.type == QLatin1String("updown") && panel.content.size() >= 2) {
        auto *column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        auto *row = new QHBoxLayout;
        row->setSpacing(6);
        row->addStretch(1);
        auto *icon = new QLabel(content);
        icon->setPixmap(qxIconPixmap(QStringLiteral("account_box"), c.textColor, 24, devicePixelRatioF()));
        auto *label = new QLabel(panel.content[0].name + QLatin1Char(':'), content);
        label->setObjectName(QStringLiteral("figureLabel"));
        label->setFont(qxPixelFont(14));
        label->setStyleSheet(QStringLiteral("color: %1;").arg(c.textColor.name()));
        auto *value = new QLabel(m_summary.numberText(panel.content[0].field), content);
        value->setObjectName(QStringLiteral("figureValue"));
        value->setFont(qxPixelFont(18, true));
        value->setStyleSheet(QStringLiteral("color: %1;").arg(c.textColor.name()));
        m_figures.insert(panel.content[0].field, value);
        row->addWidget(icon);
        row->addWidget(label);
        row->addWidget(value);
        row->addStretch(1);
        column->addLayout(row);
        column->addSpacing(8);
        auto *second = new QLabel(panel.content[1].name, content);
        second->setObjectName(QStringLiteral("figureLabel"));
        second->setFont(qxPixelFont(13));
        second->setAlignment(Qt::AlignCenter);
        second->setStyleSheet(QStringLiteral("color: %1;").arg(c.textColor.name()));
        column->addWidget(second);
        // Lower than the chart of a line panel (140 instead of 180), because the figure's row and
        // the second caption stand above it.
        QWidget *chart = newLineChart(384, 140, m_summary.series(panel.content[1].field), content);
        chart->setProperty("field", panel.content[1].field);
        m_lines.push_back(chart);
        column->addWidget(chart);
    }
    return content;
}

// Deletes the boxes and makes them anew from the panel table and m_summary, so it can run at any
// time after the table is filled. The title and the failure notice are made once and kept.
void Tovik_Backend_Dashboard::build()
{
    // The boxes own the labels and charts, so m_lines and m_figures hold dangling pointers from
    // here until they are cleared just below.
    qDeleteAll(m_boxes);
    m_boxes.clear();
    m_lines.clear();
    m_figures.clear();
    delete m_regional;
    m_regional = nullptr;
    // The pie was a child of the regional box and has gone with it.
    m_pie = nullptr;
    if (!m_title) {
        m_title = new QLabel(m_canvas);
        m_title->setObjectName(QStringLiteral("dashboardTitle"));
        m_title->setAlignment(Qt::AlignCenter);
        m_title->setFont(qxPixelFont(24, true));
    }
    m_title->setText(zhEn("后台运营数据展示", "Backstage Operation Data Display"));
    if (!m_failure) {
        m_failure = new QX_LoadFailure(m_canvas);
        m_failure->hide();
        connect(m_failure, &QX_LoadFailure::retry, this, [this]() { init(); }); // not awaited
    }
    for (int i = 0; i < m_panels.size(); ++i) {
        auto *box = new DashboardPanelBox(m_panels[i].name, m_canvas);
        box->setContent(getPlotData(i, box));
        // A child added to a parent already on show stays hidden until it is shown itself, which
        // is the case in a rebuild.
        box->show();
        m_boxes.push_back(box);
    }
    m_regional = new DashboardPanelBox(zhEn("区域分布", "Regional Distribution"), m_canvas);
    m_regional->setObjectName(QStringLiteral("regionalBox"));
    const QX_ChartsModule *charts = chartsModule();
    // Without the module a plain widget stands in, so that m_pie can be sized in layoutCanvas
    // without a null check.
    m_pie = charts ? charts->createPie(m_regional) : new QWidget(m_regional);
    if (charts)
        charts->setSlices(m_pie, m_summary.areadata());
    m_regional->setContent(m_pie);
    m_regional->show();
    restyle();
    // The new boxes have no place yet, and a rebuild does not resize the canvas, so no resize
    // event would place them.
    layoutCanvas(m_canvas->width(), m_canvas->height());
}

// Brings the widgets that exist in line with the load state and the summary, without making new
// ones. init() calls it at the start of a load and again at its end.
void Tovik_Backend_Dashboard::setState()
{
    // figures not (yet) loaded show a dash, never a 0 that reads as real data
    const bool loaded = m_loadState == LoadState::Loaded;
    for (auto it = m_figures.cbegin(); it != m_figures.cend(); ++it)
        it.value()->setText(loaded ? m_summary.numberText(it.key()) : QStringLiteral("—"));
    if (m_failure) {
        // the failure stands on the page's picture in place of the panels, which have no figures to show
        const bool failed = m_loadState == LoadState::Failed;
        m_failure->setVisible(failed);
        m_failure->raise();
        for (QWidget *box : m_boxes)
            box->setVisible(!failed);
        // The regional box is not in m_boxes; layoutCanvas decides whether it shows, from the load
        // state and the room.
        if (m_canvas)
            layoutCanvas(m_canvas->width(), m_canvas->height());
    }
    if (const QX_ChartsModule *charts = chartsModule()) {
        // Also done while loading: after a change of dealer the summary has been emptied, so the
        // last dealer's lines and slices go at once.
        for (QWidget *chart : m_lines)
            charts->setPoints(chart, m_summary.series(chart->property("field").toString()));
        charts->setSlices(m_pie, m_summary.areadata());
    }
    storeSlot();
}

// Gives the text as it stands on the page, so a dash while loading; "" for a field that has no
// label.
QString Tovik_Backend_Dashboard::shownFigure(const QString &field) const
{
    QLabel *label = m_figures.value(field);
    return label ? label->text() : QString();
}

// Places everything on the canvas by hand. It runs on a resize, after build() and from setState(),
// so its results must depend only on the size and the load state.
void Tovik_Backend_Dashboard::layoutCanvas(int width, int height)
{
    // build() makes the title before it calls this, so no title means that the canvas was resized
    // before the first build and there is nothing to place.
    if (!m_title)
        return;
    m_title->setGeometry(kMargin, kMargin, std::max(0, width - 2 * kMargin), kTitleHeight);
    if (m_failure)
        m_failure->setGeometry(0, kRowsTop, width, std::max(0, height - kRowsTop)); // over the panels
    for (int i = 0; i < m_boxes.size(); ++i) {
        const int row = i / 2;
        // The rows start at y = 96, 352 and 608; the last one ends at 848, and the margin of 16
        // makes up the minimum height of 864.
        const int y = kRowsTop + row * (kPanelTop + kPanelHeight) + kPanelTop;
        // The left column stands at x = 66; the right one keeps to the right edge, at 934 on a
        // canvas 1400 wide.
        const int x = i % 2 == 0 ? kMargin + kSideGap : width - kMargin - kSideGap - kPanelWidth;
        m_boxes[i]->setGeometry(x, y, kPanelWidth, kPanelHeight);
    }
    // the regional box between the two columns (34 on each side), 0.8 as high as wide, in the page's centre; no
    // room (a page narrower than 1000) gives no box, and it is kept below the title row
    double boxWidth = std::max(0, width - 1000);
    // kRowsTop is taken off twice, above and below, because the box is centred: a height of 900
    // leaves 740.
    const double roomHigh = std::max(0, height - 2 * kRowsTop);
    // On a wide, low canvas the height sets the size: 2200 x 864 allows a width of 1200, but its
    // height of 960 exceeds the 704 there is, so the width falls to about 880.
    if (boxWidth * 0.8 > roomHigh)
        boxWidth = roomHigh / 0.8;
    const int w = int(boxWidth);
    const int h = int(boxWidth * 0.8);
    // Both the room and the load state count here: a resize after a failed load must not bring the
    // box back over the notice.
    m_regional->setVisible(w > 0 && h > 0 && m_loadState != LoadState::Failed);
    if (w > 0 && h > 0) {
        // On a canvas of 1400 x 900 the box is 400 x 320 at (500, 298). It starts 34 to the right
        // of the left column's end at 466, and half of kPanelTop moves it 8 down from the exact
        // middle.
        m_regional->setGeometry((width - w) / 2, (height - h) / 2 + kPanelTop / 2, w, h);
        // 16 is the box's two side margins; the 50 leaves room for its title, the spacing and the
        // margins above and below.
        m_pie->setFixedSize(std::max(0, w - 16), std::max(0, h - 50));
    }
}

// Applies the colours of the current look to what exists, without touching figures or places.
void Tovik_Backend_Dashboard::restyle()
{
    const qx_theme_color &c = qx_theme::theme();
    m_title->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(c.textColor.name()));
    m_scroll->setStyleSheet(qx_style::scrollArea()); // transparent
    qx_style::applyScrollBars(m_scroll);
    // Found by object name, so a new label follows the look here only if it has one of these two
    // names.
    for (QLabel *label : m_canvas->findChildren<QLabel *>(QStringLiteral("figureLabel")))
        label->setStyleSheet(QStringLiteral("color: %1;").arg(c.textColor.name()));
    for (QLabel *label : m_canvas->findChildren<QLabel *>(QStringLiteral("figureValue")))
        label->setStyleSheet(QStringLiteral("color: %1;").arg(c.textColor.name()));
    if (const QX_ChartsModule *charts = chartsModule()) {
        for (QWidget *chart : m_lines)
            charts->restyle(chart);
        if (m_pie)
            charts->restyle(m_pie);
    }
    // The canvas picks its picture and fill colour while painting, so a repaint is all it needs.
    m_canvas->update();
}

void Tovik_Backend_Dashboard::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange) {
        // The table comes first, since build() takes the panel names and labels from it. The
        // figures are kept, and no new request is made.
        didChangeDependencies();
        build();
    }
    QWidget::changeEvent(event);
}

void Tovik_Backend_Dashboard::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Another page may have put its own callback into the API's one slot while this page was
    // hidden; a dealer change must reach the page on show.
    storeSlot();
}
