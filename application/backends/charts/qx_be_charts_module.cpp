// The module App_Charts: the dashboard's charts behind the table of qx_be_charts_module.h.
#include "backends/charts/qx_be_charts_module.h"

#include "backends/charts/qx_be_dashboard_charts.h"

namespace {

QWidget *createLineChart(int width, int height, QWidget *parent)
{
    return new DashboardLineChart(width, height, parent);
}

void setPoints(QWidget *lineChart, const QList<TimeSeriesSales> &points)
{
    // qobject_cast gives null for a null pointer or another widget type, so such a call does
    // nothing.
    if (auto *chart = qobject_cast<DashboardLineChart *>(lineChart))
        chart->setPoints(points);
}

QWidget *createPie(QWidget *parent)
{
    return new DashboardPie(parent);
}

void setSlices(QWidget *pie, const QList<AreaSlice> &slices)
{
    if (auto *chart = qobject_cast<DashboardPie *>(pie))
        chart->setSlices(slices);
}

void restyle(QWidget *chart)
{
    if (auto *line = qobject_cast<DashboardLineChart *>(chart))
        line->restyle();
    else if (auto *pie = qobject_cast<DashboardPie *>(chart))
        pie->restyle();
}

// Filled by position, so the functions must keep the order of the fields in QX_ChartsModule.
const QX_ChartsModule kModule{QX_CHARTS_MODULE_VERSION, createLineChart, setPoints, createPie, setSlices, restyle};

} // namespace

// C linkage keeps the exported name equal to QX_CHARTS_MODULE_ENTRY; the table it returns is
// static and not the caller's to free.
extern "C" Q_DECL_EXPORT const QX_ChartsModule *lumoraChartsModule()
{
    return &kModule;
}
