#pragma once
// An in-window modal overlay: dims the window and shows a centred panel. A tap outside the panel closes it without
// a result when dismissible. Results are delivered through finished() or awaited with result().
#include <QCoroTask>
#include <QFrame>
#include <QPointer>
#include <QVariant>

class QVBoxLayout;

class QX_OverlayDialog : public QWidget
{
    Q_OBJECT
public:
    QX_OverlayDialog(QWidget *context, bool dismissible);
    ~QX_OverlayDialog() override;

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

signals:
    void finished(const QVariant &result, bool dismissed);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void finishWith(const QVariant &result, bool dismissed);

    QFrame *m_panel;
    QVBoxLayout *m_layout;
    bool m_dismissible;
    bool m_done = false;
};
