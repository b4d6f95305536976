#include "common/qx_progress.h"

#include "state/root_state.h"

#include <QPainter>

QX_CircularProgress::QX_CircularProgress(QWidget *parent, int diameter) : QWidget(parent), m_diameter(diameter)
{
    setFixedSize(diameter, diameter);
}

void QX_CircularProgress::showEvent(QShowEvent *)
{
    if (!m_timer)
        m_timer = startTimer(30);
}

void QX_CircularProgress::hideEvent(QHideEvent *)
{
    if (m_timer)
        killTimer(m_timer);
    m_timer = 0;
}

void QX_CircularProgress::timerEvent(QTimerEvent *)
{
    m_angle = (m_angle + 12) % 360;
    update();
}

void QX_CircularProgress::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int pen = qMax(2, m_diameter / 12);
    p.setPen(QPen(qx_theme::theme().progressColor, pen, Qt::SolidLine, Qt::RoundCap));
    const QRectF r = QRectF(rect()).adjusted(pen, pen, -pen, -pen);
    p.drawArc(r, -m_angle * 16, 270 * 16);
}
