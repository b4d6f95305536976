/*
 * Draws the dashboard's sales trend line and regional pie, and lets the user pick a point of the
 * line by pressing or dragging. setPoints keeps the full list in m_points but gives the series
 * only as many points as the width can show. A press runs selectAt, which stores an index into
 * m_points and the pointer's height; drawForeground paints the crosshair, dot and tooltip from
 * these two. setSlices replaces the whole pie. Theme colours are applied by restyle, which has to
 * run again after the theme changes.
 */
#include "backends/charts/qx_be_dashboard_charts.h"

#include "common/qx_font.h"
#include "shell/app_localizations.h"
#include "state/root_state.h"

#include <QDateTimeAxis>
#include <QGraphicsLayout>
#include <QLineSeries>
#include <QMouseEvent>
#include <QPieSeries>
#include <QPieSlice>
#include <QValueAxis>
#include <cmath>

namespace {

constexpr int kMostTicks = 5; // dates along the trend line's time axis

// Strips what both charts do without: with no background, legend or margins, the plot can use the
// whole widget and what lies behind it shows through.
void styleChart(QChart *chart)
{
    chart->setBackgroundVisible(false);
    chart->setPlotAreaBackgroundVisible(false);
    chart->legend()->hide();
    chart->setMargins(QMargins(0, 0, 0, 0));
    chart->setBackgroundRoundness(0);
    chart->layout()->setContentsMargins(0, 0, 0, 0);
    chart->setAnimationOptions(QChart::NoAnimation);
}

} // namespace

// Splits the list by index into one run per column and keeps at most four points of each. At 100
// columns, 400 points come back unchanged and 401 are thinned.
QList<QPointF> linePoints(const QList<QPointF> &points, int columns)
{
    constexpr int kPerColumn = 4;
    columns = std::max(columns, 1);
    if (points.size() <= qsizetype(columns) * kPerColumn)
        return points;
    // each run of points that falls to one column keeps its first, lowest, highest and last, in their order: the
    // line drawn through them covers the same pixels
    QList<QPointF> out;
    out.reserve(qsizetype(columns) * kPerColumn);
    const qsizetype n = points.size();
    for (int c = 0; c < columns; ++c) {
        // Integer division makes the runs meet without gap or overlap: 10 points in 2 columns give
        // the indexes 0 to 4 and 5 to 9.
        const qsizetype begin = n * c / columns;
        const qsizetype end = n * (c + 1) / columns;
        if (begin >= end)
            continue;
        qsizetype lowest = begin, highest = begin;
        for (qsizetype i = begin; i < end; ++i) {
            if (points[i].y() < points[lowest].y())
                lowest = i;
            if (points[i].y() > points[highest].y())
                highest = i;
        }
        // These four indexes never descend, so equal ones stand side by side and a look at the one
        // before is enough to drop repeats. A flat run from 5 to 9 gives 5, 5, 5, 9 and yields two
        // points.
        qsizetype kept[] = {begin, std::min(lowest, highest), std::max(lowest, highest), end - 1};
        for (int k = 0; k < 4; ++k)
            if (k == 0 || kept[k] != kept[k - 1])
                out.push_back(points[kept[k]]);
    }
    return out;
}

// ---- trend line -------------------------------------------------------------------------------------------------

DashboardLineChart::DashboardLineChart(int width, int height, QWidget *parent) : QChartView(parent)
{
    setObjectName(QStringLiteral("dashboardLineChart"));
    setFixedSize(width, height);
    setRenderHint(QPainter::Antialiasing);
    setStyleSheet(QStringLiteral("background: transparent;"));
    setFrameShape(QFrame::NoFrame);
    auto *chart = new QChart;
    styleChart(chart);
    m_series = new QLineSeries(chart);
    chart->addSeries(m_series);
    m_x = new QDateTimeAxis(chart);
    m_x->setFormat(QStringLiteral("MM-dd"));
    m_x->setTickCount(kMostTicks);
    m_y = new QValueAxis(chart);
    m_y->setLabelFormat(QStringLiteral("%d"));
    m_y->setTickCount(4);
    chart->addAxis(m_x, Qt::AlignBottom);
    chart->addAxis(m_y, Qt::AlignLeft);
    // An axis can be attached only after both it and the series have been added to the chart.
    m_series->attachAxis(m_x);
    m_series->attachAxis(m_y);
    setChart(chart);
    setMouseTracking(false);
    // Uses the series and both axes, so it has to come after they are made.
    restyle();
}

void DashboardLineChart::setPoints(const QList<TimeSeriesSales> &points)
{
    m_points = points;
    QList<QPointF> xy;
    xy.reserve(points.size());
    qint64 low = 0, high = 0, top = 0;
    for (const TimeSeriesSales &p : points) {
        const qint64 t = p.at;
        xy.push_back(QPointF(qreal(t), qreal(p.number)));
        // The first point seeds both ends of the range. Times are milliseconds since 1970, so a
        // starting 0 would otherwise remain the minimum.
        low = xy.size() == 1 ? t : std::min(low, t);
        high = xy.size() == 1 ? t : std::max(high, t);
        top = std::max(top, p.number);
    }
    // the line gets what its width can show; the tap still finds every point
    m_series->replace(linePoints(xy, width()));
    // the labels show days: a range shorter than two days is widened to a day on each side of its middle, and the
    // ticks stand at least a day apart, so that no date is labelled twice
    constexpr qint64 day = 24 * 60 * 60 * 1000;
    if (xy.isEmpty())
        low = high = QDateTime::currentDateTime().toMSecsSinceEpoch();
    if (high - low < 2 * day) {
        const qint64 middle = low + (high - low) / 2;
        low = middle - day;
        high = middle + day;
    }
    // The range is at least two days by now, which gives 3 to 5 ticks. Three days make 3 + 1 = 4
    // ticks, a day apart; ten days would make 11 and are held to 5.
    m_x->setTickCount(int(std::min<qint64>(kMostTicks, (high - low) / day + 1)));
    m_x->setRange(QDateTime::fromMSecsSinceEpoch(low), QDateTime::fromMSecsSinceEpoch(high));
    // a round top a little above the highest point
    const double raw = std::max<double>(1, double(top) * 1.15);
    // The top is rounded up to a half step of its power of ten. For a highest value of 100, raw is
    // 115 and the magnitude 100; 2.3 half steps become 3, so the axis ends at 150. With nothing
    // sold raw is held at 1, which keeps log10 finite and the range from being empty.
    const double magnitude = std::pow(10, std::floor(std::log10(raw)));
    const double roundTop = std::ceil(raw / magnitude * 2) / 2 * magnitude;
    m_y->setRange(0, roundTop);
    // The selection is an index, so it outlives new data only while the new list is long enough to
    // hold it.
    if (m_selected >= m_points.size())
        m_selected = -1;
    viewport()->update();
}

void DashboardLineChart::restyle()
{
    const qx_theme_color &c = qx_theme::theme();
    const bool dark = isDark();
    QPen line(dark ? QColor(0x69, 0xF0, 0xAE) : QColor(0x21, 0x96, 0xF3), 2);
    m_series->setPen(line);
    m_series->setPointsVisible(true);
    m_series->setMarkerSize(4);
    QColor grid = c.borderColor;
    grid.setAlpha(110);
    for (QAbstractAxis *axis : {static_cast<QAbstractAxis *>(m_x), static_cast<QAbstractAxis *>(m_y)}) {
        axis->setLabelsFont(qxPixelFont(10));
        axis->setLabelsColor(c.textColor);
        axis->setTitleFont(qxPixelFont(10));
        axis->setTitleBrush(c.textColor);
        axis->setLinePenColor(c.borderColor);
        axis->setGridLineColor(grid);
    }
    m_x->setTitleText(zhEn("时间", "Time"));
    m_y->setTitleText(zhEn("数量", "Quantity"));
    m_x->setGridLineVisible(false);
    viewport()->update();
}

QPointF DashboardLineChart::pointPosition(int index) const
{
    if (index < 0 || index >= m_points.size())
        return {};
    // Taken from the full list, so a point that linePoints left out of the drawn series still has
    // a position.
    const QPointF value(qreal(m_points[index].at), qreal(m_points[index].number));
    return chart()->mapToPosition(value, m_series);
}

void DashboardLineChart::selectAt(const QPoint &pos)
{
    if (m_points.isEmpty()) {
        m_selected = -1;
        return;
    }
    const QPointF scenePos = mapToScene(pos);
    // The x read back is a time in milliseconds, the unit of the points' own times, so the
    // distances below are differences in time.
    const qreal x = chart()->mapToValue(chart()->mapFromScene(scenePos), m_series).x();
    int best = 0;
    qreal bestDistance = -1;
    for (int i = 0; i < m_points.size(); ++i) {
        const qreal d = std::abs(qreal(m_points[i].at) - x);
        // A negative distance means nothing has been measured yet. On a tie the earlier point
        // stays, since only a strictly smaller distance replaces it.
        if (bestDistance < 0 || d < bestDistance) {
            best = i;
            bestDistance = d;
        }
    }
    m_selected = best;
    // Kept in chart coordinates, like plotArea() and the result of mapToPosition(), so that
    // drawForeground can combine them.
    m_pointerY = chart()->mapFromScene(scenePos).y();
    scene()->update();
    viewport()->update();
}

QString DashboardLineChart::tooltipText() const
{
    // The empty text also tells tooltipRect that there is no box to place.
    if (m_selected < 0 || m_selected >= m_points.size())
        return {};
    const TimeSeriesSales &p = m_points[m_selected];
    return p.date.toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char('\n') + QString::number(p.number);
}

QRectF DashboardLineChart::tooltipRect() const
{
    const QString text = tooltipText();
    if (text.isEmpty())
        return {};
    const QFontMetrics fm(qxPixelFont(11));
    const QStringList lines = text.split(QLatin1Char('\n'));
    int w = 0;
    for (const QString &l : lines)
        w = std::max(w, fm.horizontalAdvance(l));
    // The 12 and 8 are twice the 6 and 4 by which drawForeground insets the text, so the two
    // places must change together.
    const QSizeF size(w + 12, fm.height() * lines.size() + 8);
    // its bottom right at the top left of the point, 20 further left and up, following the pointer vertically
    const QPointF point = pointPosition(m_selected);
    QRectF box(QPointF(point.x() - 20 - size.width(), m_pointerY - 20 - size.height()), size);
    const QRectF bounds(0, 0, width(), height());
    // Near an edge the box is pushed back inside. With the point at x 30 and a box 72 wide, the
    // left side would be 30 - 20 - 72 = -62 and moves to 0.
    if (box.left() < bounds.left())
        box.moveLeft(bounds.left());
    if (box.top() < bounds.top())
        box.moveTop(bounds.top());
    if (box.bottom() > bounds.bottom())
        box.moveBottom(bounds.bottom());
    return box;
}

void DashboardLineChart::mousePressEvent(QMouseEvent *event)
{
    // Tells mouseMoveEvent to follow the drag. The event is not passed on to QChartView, so its
    // own press handling does not run.
    m_pressed = true;
    selectAt(event->position().toPoint());
    event->accept();
}

void DashboardLineChart::mouseMoveEvent(QMouseEvent *event)
{
    if (m_pressed)
        selectAt(event->position().toPoint());
    event->accept();
}

void DashboardLineChart::mouseReleaseEvent(QMouseEvent *event)
{
    // Ends the drag but leaves the selection, so the tooltip stays after the release.
    m_pressed = false;
    event->accept();
}

void DashboardLineChart::drawForeground(QPainter *painter, const QRectF &rect)
{
    QChartView::drawForeground(painter, rect);
    if (m_selected < 0 || m_selected >= m_points.size())
        return;
    const qx_theme_color &c = qx_theme::theme();
    const QRectF plot = chart()->plotArea();
    const QPointF point = pointPosition(m_selected);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QColor cross = c.textColor;
    cross.setAlpha(120);
    painter->setPen(QPen(cross, 1, Qt::DashLine));
    painter->drawLine(QPointF(point.x(), plot.top()), QPointF(point.x(), plot.bottom()));
    // The horizontal line follows the pointer, not the point's value, and is held inside the plot
    // when a drag leaves it.
    const qreal y = std::clamp(m_pointerY, plot.top(), plot.bottom());
    painter->drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
    painter->setPen(QPen(c.accentColor, 2));
    painter->setBrush(c.backgroundColor);
    painter->drawEllipse(point, 4, 4);
    const QRectF box = tooltipRect();
    QColor fill = isDark() ? QColor(0x30, 0x30, 0x36) : QColor(0x33, 0x33, 0x33);
    fill.setAlpha(230);
    painter->setPen(Qt::NoPen);
    painter->setBrush(fill);
    painter->drawRoundedRect(box, 4, 4);
    painter->setPen(Qt::white);
    painter->setFont(qxPixelFont(11));
    painter->drawText(box.adjusted(6, 4, -6, -4), Qt::AlignLeft | Qt::AlignVCenter, tooltipText());
    painter->restore();
}

// ---- regional pie -----------------------------------------------------------------------------------------------

DashboardPie::DashboardPie(QWidget *parent) : QChartView(parent)
{
    setObjectName(QStringLiteral("dashboardPie"));
    setRenderHint(QPainter::Antialiasing);
    setStyleSheet(QStringLiteral("background: transparent;"));
    setFrameShape(QFrame::NoFrame);
    auto *chart = new QChart;
    styleChart(chart);
    m_series = new QPieSeries(chart);
    m_series->setPieSize(0.92);
    chart->addSeries(m_series);
    setChart(chart);
}

QColor DashboardPie::colorOf(const QString &area)
{
    static const QList<QColor> palette{QColor(0x4E, 0x79, 0xA7), QColor(0xF2, 0x8E, 0x2B), QColor(0xE1, 0x57, 0x59),
                                       QColor(0x76, 0xB7, 0xB2), QColor(0x59, 0xA1, 0x4F), QColor(0xED, 0xC9, 0x48),
                                       QColor(0xB0, 0x7A, 0xA1), QColor(0xFF, 0x9D, 0xA7), QColor(0x9C, 0x75, 0x5F),
                                       QColor(0xBA, 0xB0, 0xAC)};
    // Areas stay in m_seen across calls of setSlices, so each keeps its colour when the data is
    // loaded again. The eleventh area has index 10, and 10 % 10 = 0 gives it the first colour once
    // more.
    int at = m_seen.indexOf(area);
    if (at < 0) {
        m_seen.push_back(area);
        at = m_seen.size() - 1;
    }
    return palette[at % palette.size()];
}

void DashboardPie::setSlices(const QList<AreaSlice> &slices)
{
    // Also deletes the old slices; append() below hands the new ones to the series.
    m_series->clear();
    // The total must be known before the slices are made, as it decides which labels show: of 200
    // sold, 5 is a share of 0.025 and goes without, 10 is 0.05 and has one. Negative amounts count
    // as zero both here and in the slice.
    double sum = 0;
    for (const AreaSlice &s : slices)
        sum += std::max(0.0, s.sold);
    for (const AreaSlice &s : slices) {
        // a label is drawn as rich text: the area's name (the service's text) escaped, the value on the next line
        const QString text = s.genre.toHtmlEscaped() + QStringLiteral("<br>") + QString::number(s.sold, 'g', 12);
        auto *slice = new QPieSlice(text, std::max(0.0, s.sold));
        slice->setBrush(colorOf(s.genre));
        slice->setPen(QPen(Qt::white, 1));
        QColor label(Qt::white);
        label.setAlpha(0xE6);
        slice->setLabelColor(label);
        slice->setLabelFont(qxPixelFont(10));
        slice->setLabelPosition(QPieSlice::LabelInsideHorizontal);
        // a sliver too thin for its label shows none
        slice->setLabelVisible(sum > 0 && s.sold / sum >= 0.03);
        m_series->append(slice);
    }
    // Replaces the white edges given above with the theme's, which works only once the slices are
    // in the series.
    restyle();
}

void DashboardPie::restyle()
{
    const QColor edge = isDark() ? QColor(0x18, 0x18, 0x1C) : QColor(Qt::white);
    for (QPieSlice *slice : m_series->slices())
        slice->setPen(QPen(edge, 1));
    viewport()->update();
}
