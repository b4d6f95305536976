#pragma once
// The dashboard's charts: a trend line over dates with a pointer selection (tooltip and crosshair at the point
// nearest the pointer along the time axis), and the regional pie.
#include "backends/qx_be_dashboard_data.h"

#include <QChartView>

class QLineSeries;
class QDateTimeAxis;
class QValueAxis;
class QPieSeries;

// The points of a line `columns` pixels wide as drawn: up to four per column (a column's first, lowest, highest and
// last point, in order); a line of no more than that many points unchanged.
QList<QPointF> linePoints(const QList<QPointF> &points, int columns);

class DashboardLineChart : public QChartView
{
    Q_OBJECT
public:
    DashboardLineChart(int width, int height, QWidget *parent = nullptr);
    void setPoints(const QList<TimeSeriesSales> &points);
    const QList<TimeSeriesSales> &points() const { return m_points; }
    QLineSeries *series() const { return m_series; }
    QDateTimeAxis *timeAxis() const { return m_x; }
    QValueAxis *valueAxis() const { return m_y; }
    void restyle();

    // The selection ("touchMove"): the point nearest to x along the time axis, chosen at a widget position; -1 when
    // nothing is chosen.
    void selectAt(const QPoint &pos);
    int selectedIndex() const { return m_selected; }
    // The tooltip's text and box for the selection, in the widget (empty when nothing is chosen).
    QString tooltipText() const;
    QRectF tooltipRect() const;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void drawForeground(QPainter *painter, const QRectF &rect) override;

private:
    QPointF pointPosition(int index) const;

    QList<TimeSeriesSales> m_points;
    QLineSeries *m_series;
    QDateTimeAxis *m_x;
    QValueAxis *m_y;
    int m_selected = -1;
    qreal m_pointerY = 0;
    bool m_pressed = false;
};

class DashboardPie : public QChartView
{
    Q_OBJECT
public:
    explicit DashboardPie(QWidget *parent = nullptr);
    void setSlices(const QList<AreaSlice> &slices);
    QPieSeries *series() const { return m_series; }
    void restyle();
    // The colour of an area: the ten-colour palette in order of first appearance.
    QColor colorOf(const QString &area);

private:
    QPieSeries *m_series;
    QStringList m_seen;
};
