/*
 * Paints a fixed-size two-state button by hand, leaving clicks and the checked state to
 * QAbstractButton.
 */
#include "common/qx_switch.h"

#include "state/root_state.h"

#include <QPainter>

QX_Switch::QX_Switch(bool on, QWidget *parent) : QAbstractButton(parent)
{
    setCheckable(true);
    setChecked(on);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(sizeHint());
}

QSize QX_Switch::sizeHint() const
{
    return {40, 22};
}

void QX_Switch::paintEvent(QPaintEvent *)
{
    const qx_theme_color &c = qx_theme::theme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
    const qreal radius = track.height() / 2;
    QColor fill = isChecked() ? QColor(0x21, 0x96, 0xF3) : c.borderColor;
    if (!isEnabled())
        fill.setAlphaF(0.4);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(track, radius, radius);
    // The knob keeps 2 px from the track's edge. At 40 x 22 the track is 38 x 20 and the knob 16
    // wide, its left edge at 3 when off and 21 when on.
    const qreal d = track.height() - 4;
    const qreal x = isChecked() ? track.right() - 2 - d : track.left() + 2;
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(x, track.top() + 2, d, d));
}
