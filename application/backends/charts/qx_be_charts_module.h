#pragma once
// The console dashboard's charts (Qt Charts, and the OpenGL libraries it brings) are the module App_Charts, which
// the dashboard loads when it builds its first chart, so that a run that never opens the console maps none of them.
// The module answers one entry point with a table of the functions the dashboard calls (all on the GUI thread);
// nothing else of it is linked into the application. The charts are widgets: the dashboard lays them out as such.
#include "backends/qx_be_dashboard_data.h"

class QWidget;

#define QX_CHARTS_MODULE_VERSION 1
#define QX_CHARTS_MODULE_ENTRY "lumoraChartsModule"

struct QX_ChartsModule
{
    int version; // QX_CHARTS_MODULE_VERSION of the build that made the module
    // A trend line over dates (DashboardLineChart) of the given size.
    QWidget *(*createLineChart)(int width, int height, QWidget *parent);
    void (*setPoints)(QWidget *lineChart, const QList<TimeSeriesSales> &points);
    // The regional pie (DashboardPie).
    QWidget *(*createPie)(QWidget *parent);
    void (*setSlices)(QWidget *pie, const QList<AreaSlice> &slices);
    // Takes the theme's colours again (a trend line or the pie).
    void (*restyle)(QWidget *chart);
};

using QX_ChartsModuleEntry = const QX_ChartsModule *(*)();
