/*
 * Draws a spinning arc and a ring that fills with a fraction, both in the theme's progress colour.
 * The spinner keeps an angle, which it derives from the shared clock's frame number between show
 * and hide. The ring keeps a clamped fraction, which its setter, its percentage text and its
 * painting share. Painting only reads this state.
 */
#include "common/qx_progress.h"

#include "common/qx_frame_clock.h"

#include "state/root_state.h"

#include <QPainter>
#include <cmath>

QX_CircularProgress::QX_CircularProgress(QWidget *parent, int diameter) : QWidget(parent), m_diameter(diameter)
{
    setFixedSize(diameter, diameter);
}

void QX_CircularProgress::showEvent(QShowEvent *)
{
    // one turn in 0.9 s, drawn 15 times a second (27 degrees a step): a waiting page wakes and repaints its spinner
    // 15 times a second, and all spinners on screen turn in the same frames
    QX_FrameClock &clock = QX_FrameClock::instance();
    clock.hold(
        this,
        [this] {
            // Taken from the running frame number instead of adding steps, so a missed step does
            // not put the spinner out of phase: frame 4 gives 4 * 400 / 60 = 26, frame 54 gives
            // 360, which wraps to 0.
            const int angle =
                int(QX_FrameClock::instance().frame() * kDegreesPerSecond / QX_FrameClock::kFramesPerSecond % 360);
            if (angle != m_angle) {
                m_angle = angle;
                update();
            }
        },
        kFramesPerStep);
}

void QX_CircularProgress::hideEvent(QHideEvent *)
{
    // Ends the hold taken in showEvent, whose callback captures this widget.
    QX_FrameClock::instance().release(this);
}

void QX_CircularProgress::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int pen = qMax(2, m_diameter / 12);
    p.setPen(QPen(qx_theme::theme().progressColor, pen, Qt::SolidLine, Qt::RoundCap));
    const QRectF r = QRectF(rect()).adjusted(pen, pen, -pen, -pen);
    // Qt counts arc angles in sixteenths of a degree, counter-clockwise, so the minus sign makes
    // the arc turn clockwise.
    p.drawArc(r, -m_angle * 16, 270 * 16);
}

QX_ProgressRing::QX_ProgressRing(QWidget *parent, int diameter) : QWidget(parent), m_diameter(diameter)
{
    setObjectName(QStringLiteral("progressRing"));
    setFixedSize(diameter, diameter);
}

void QX_ProgressRing::setValue(double value)
{
    if (!(value >= 0)) // also NaN
        value = 0;
    value = qMin(value, 1.0);
    if (value == m_value)
        return;
    m_value = value;
    update();
    // Emitted last, so that a slot reading value() or text() gets the new fraction.
    emit valueChanged(m_value);
}

QString QX_ProgressRing::text() const
{
    // a small epsilon keeps 0.29 * 100 = 28.999… at 29
    return QStringLiteral("%1%").arg(int(std::floor(m_value * 100 + 1e-9)));
}

void QX_ProgressRing::setTextVisible(bool visible)
{
    m_textVisible = visible;
    update();
}

void QX_ProgressRing::paintEvent(QPaintEvent *)
{
    const auto &c = qx_theme::theme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int side = qMin(width(), height());
    const qreal pen = qMax(2, side / 12);
    const QRectF r = QRectF((width() - side) / 2.0, (height() - side) / 2.0, side, side)
                         .adjusted(pen / 2, pen / 2, -pen / 2, -pen / 2);
    QColor track = c.progressColor;
    track.setAlphaF(0.2);
    p.setPen(QPen(track, pen));
    p.drawEllipse(r);
    if (m_value > 0) {
        p.setPen(QPen(c.progressColor, pen, Qt::SolidLine, m_value < 1 ? Qt::RoundCap : Qt::FlatCap));
        // Starts at the top; the negative span runs clockwise: 0.25 gives -1440, a quarter turn.
        p.drawArc(r, 90 * 16, -qRound(m_value * 360 * 16));
    }
    if (m_textVisible) {
        QFont f = font();
        f.setPixelSize(qMax(8, side / 4));
        f.setBold(true);
        p.setFont(f);
        p.setPen(c.textColor);
        p.drawText(rect(), Qt::AlignCenter, text());
    }
}
