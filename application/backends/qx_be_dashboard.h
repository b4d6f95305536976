#pragma once
// The console's home page: figures, trends and the regional pie of the dealer chosen in the app bar, on a
// background picture: six framed panels in two columns and the regional chart between them. It loads when it is
// made and again on every dealer change (through the client's onODMChange slot).
#include "backends/qx_be_dashboard_data.h"

#include <QCoroTask>
#include <QWidget>
#include <optional>

class Tovik_API;
class QLabel;
class QScrollArea;
class DashboardCanvas;
class DashboardPanelBox;

// One panel of the page: a title, a type ("grid", "line" or "updown") and its labelled fields.
struct DashboardPanel
{
    struct Entry
    {
        QString name;
        QString field;
    };
    QString name;
    QString type;
    QList<Entry> content;
};

class Tovik_Backend_Dashboard : public QWidget
{
    Q_OBJECT
public:
    explicit Tovik_Backend_Dashboard(Tovik_API *api, QWidget *parent = nullptr);

    // Loads the summary of the chosen dealer and merges it (started, not awaited, when the page is made).
    QCoro::Task<> init();
    // Reloads; what the dealer drop-down calls through the client.
    void onODMChange();

    const ConsoleSummary &summary() const { return m_summary; }
    class QX_LoadFailure *loadFailure() const { return m_failure; }
    const QList<DashboardPanel> &panels() const { return m_panels; }
    // The six panel boxes in order, the regional box, and the charts (for tests and screenshots). The charts come
    // from the module App_Charts (a DashboardPie and DashboardLineCharts); where it is missing their places hold
    // empty widgets.
    QList<DashboardPanelBox *> panelBoxes() const { return m_boxes; }
    DashboardPanelBox *regionalBox() const { return m_regional; }
    QWidget *pie() const { return m_pie; }
    // The trend charts: panel 3, panel 4 and the lower chart of panel 6.
    QList<QWidget *> lineCharts() const { return m_lines; }
    // The text shown for a figure of a grid or updown panel.
    QString shownFigure(const QString &field) const;
    // The canvas the page draws on (inside a scroll area when the window is small).
    QWidget *canvas() const;

signals:
    // A reply has been merged and drawn (also when it changed nothing).
    void summaryLoaded();

protected:
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    friend class DashboardCanvas;
    void didChangeDependencies();
    void build();
    void setState();
    void restyle();
    void storeSlot();
    QWidget *getPlotData(int index, QWidget *parent);
    void layoutCanvas(int width, int height);

    Tovik_API *m_api;
    ConsoleSummary m_summary;
    std::optional<qint64> m_summaryDealer; // the dealer whose reply m_summary holds; none before the first one
    QList<DashboardPanel> m_panels;
    quint64 m_loadSeq = 0;
    QScrollArea *m_scroll;
    DashboardCanvas *m_canvas;
    QLabel *m_title = nullptr;
    enum class LoadState { Loading, Loaded, Failed };
    LoadState m_loadState = LoadState::Loading;
    class QX_LoadFailure *m_failure = nullptr; // under the title when the figures could not be loaded
    QList<DashboardPanelBox *> m_boxes;
    DashboardPanelBox *m_regional = nullptr;
    QWidget *m_pie = nullptr;
    QList<QWidget *> m_lines;
    QMap<QString, QLabel *> m_figures;
};

// A framed panel: a half-transparent fill, a thin border, the title and the content, and the blue corner marks.
class DashboardPanelBox : public QWidget
{
    Q_OBJECT
public:
    DashboardPanelBox(const QString &title, QWidget *parent);
    void setTitle(const QString &title);
    QString title() const;
    void setContent(QWidget *content);
    QWidget *content() const { return m_content; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QLabel *m_title;
    QWidget *m_content = nullptr;
    QWidget *m_corners;
};

// The corner marks over a panel: at each corner two blue lines 20 long running inward along the edges.
class CornerOverlay : public QWidget
{
    Q_OBJECT
public:
    explicit CornerOverlay(QWidget *parent);

protected:
    void paintEvent(QPaintEvent *event) override;
};
