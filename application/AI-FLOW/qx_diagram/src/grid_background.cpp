/*
 * Records offset and scale when the parameters notify, asks for an update, and leaves the drawing
 * to the next paint event, so several notifications between two paints cost one pass over the
 * dots. Painting uses the recorded values, not the live ones. A resize or a changed pixel ratio
 * also leads to a new picture.
 */
#include "grid_background.h"

#include <QDebug>
#include <QPaintEvent>
#include <QPainter>
#include <cmath>
#include <vector>

GridBackground::GridBackground(GridBackgroundParams &params, QWidget *parent)
    : QWidget(parent), m_params(params), m_paintedOffset(params.offset()), m_paintedScale(params.scale)
{
    // Qt no longer erases the widget before painting, so the picture has to cover every pixel; the
    // fill in paintGrid() does that.
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_sub = m_params.subscribe([this] { paramsChanged(); });
}

// The result lies from -2 up to, but excluding, 3 steps. With a step of 20 the period is 100:
// offset -30 gives -30 from fmod, 70 after the correction, and 30 as the start.
QPointF GridBackground::dotOrigin(QPointF offset, double scale, double squareSize)
{
    const double step = squareSize * scale;
    const double period = 5 * step;
    auto start = [&](double o) {
        double m = std::fmod(o, period);
        if (m < 0)
            m += period;
        return m - 2 * step;
    };
    return {start(offset.x()), start(offset.y())};
}

void GridBackground::paintGrid(QPainter &painter, QSizeF size, QPointF offset, double scale, double squareSize)
{
    painter.fillRect(QRectF(QPointF(0, 0), size), QColor::fromRgba(GridBackgroundParams::backgroundColor));
    const double step = squareSize * scale;
    // Written as a negation so that a NaN step returns here as well, with the background already
    // filled.
    if (!(step > 0.5))
        return; // too dense to tell dots apart (and a guard against a zero or broken zoom)
    const QPointF origin = dotOrigin(offset, scale, squareSize);
    constexpr double dot = 2.1;
    std::vector<QRectF> dots;
    for (double x = origin.x(); x < size.width(); x += step)
        for (double y = origin.y(); y < size.height(); y += step)
            dots.emplace_back(x - dot / 2, y - dot / 2, dot, dot);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgba(GridBackgroundParams::dotColor));
    painter.drawRects(dots.data(), int(dots.size()));
}

void GridBackground::paramsChanged()
{
    const QPointF offset = m_params.offset();
    qDebug().noquote() << QStringLiteral("shouldRepaint %1 %2 %3 %4")
                              .arg(m_paintedOffset.x())
                              .arg(offset.x())
                              .arg(m_paintedOffset.y())
                              .arg(offset.y());
    // A zoom that keeps the offset changes the spacing of the dots too, so the scale counts as a change.
    if (offset == m_paintedOffset && m_params.scale == m_paintedScale)
        return;
    m_paintedOffset = offset;
    m_paintedScale = m_params.scale;
    m_pictureValid = false;
    update();
}

void GridBackground::resizeEvent(QResizeEvent *)
{
    m_pictureValid = false;
}

void GridBackground::paintEvent(QPaintEvent *event)
{
    if (size().isEmpty())
        return;
    const qreal dpr = devicePixelRatioF();
    // The picture is measured in device pixels: a 400 x 300 widget at ratio 2 needs 800 x 600.
    if (!m_pictureValid || m_picture.size() != size() * dpr) {
        m_picture = QPixmap(size() * dpr);
        m_picture.setDevicePixelRatio(dpr);
        QPainter p(&m_picture);
        paintGrid(p, size(), m_paintedOffset, m_paintedScale, m_params.squareSize);
        m_pictureValid = true;
        ++m_painterRuns;
    }
    QPainter painter(this);
    const QRect r = event->rect();
    // The target is in widget units but the source in picture pixels, hence the factor: x 10 reads
    // from 20 at ratio 2.
    painter.drawPixmap(r, m_picture, QRectF(QPointF(r.topLeft()) * dpr, QSizeF(r.size()) * dpr).toRect());
}
