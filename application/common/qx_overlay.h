#pragma once
// An in-window modal overlay: dims the window and shows a centred panel. A tap outside the panel closes it without
// a result when dismissible. Results are delivered through finished() or awaited with result().
#include <QCoroTask>
#include <QFrame>
#include <QMargins>
#include <QPointer>
#include <QVariant>

class QVBoxLayout;

class QX_OverlayDialog : public QWidget
{
    Q_OBJECT
public:
    QX_OverlayDialog(QWidget *context, bool dismissible);
    ~QX_OverlayDialog() override;

    // Where the panel sits: centred (a dialog) or along the window's bottom edge, taking a share of the window's
    // height (a bottom sheet).
    enum class Placement { Center, Bottom };
    void setPlacement(Placement placement, double heightFactor = 0.85);
    Placement placement() const { return m_placement; }

    QFrame *panel() const { return m_panel; }
    QVBoxLayout *panelLayout() const { return m_layout; }
    bool dismissible() const { return m_dismissible; }

    void open();
    // Closes with a result (accepted) or, for a tap outside, without one.
    void closeWithResult(const QVariant &result);
    void dismiss();
    // Completes with the result, or with an invalid QVariant when dismissed.
    QCoro::Task<QVariant> result();

    // The overlays open right now (newest last); tests use it.
    static QList<QX_OverlayDialog *> openDialogs();

    // The most a centred panel's content may take in a window of that size: the panel keeps kWindowEdge from the
    // window's edges and its content kPanelMargins inside it. A form sized to more would be laid out past the
    // panel's inner margin.
    static constexpr int kWindowEdge = 16;
    static constexpr QMargins kPanelMargins{24, 20, 24, 16};
    static QSize contentRoom(QSize window);

signals:
    void finished(const QVariant &result, bool dismissed);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void finishWith(const QVariant &result, bool dismissed);
    void layoutPanel();

    QFrame *m_panel;
    QVBoxLayout *m_layout;
    bool m_dismissible;
    bool m_done = false;
    Placement m_placement = Placement::Center;
    double m_heightFactor = 0.85;
};
