#pragma once
// A circular, indeterminate progress indicator in the palette's progress colour.
#include <QWidget>

class QX_CircularProgress : public QWidget
{
    Q_OBJECT
public:
    explicit QX_CircularProgress(QWidget *parent = nullptr, int diameter = 36);
    QSize sizeHint() const override { return QSize(m_diameter, m_diameter); }

protected:
    void paintEvent(QPaintEvent *) override;
    void timerEvent(QTimerEvent *) override;
    void showEvent(QShowEvent *) override;
    void hideEvent(QHideEvent *) override;

private:
    int m_diameter;
    int m_angle = 0;
    int m_timer = 0;
};
