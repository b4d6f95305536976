/*
 * Keeps a charge level within 0..1 and paints it as a battery with a percentage on top: setLevel
 * stores the value and asks for a repaint, and paintEvent hands it to BatteryPainter before
 * drawing the text.
 */
#include "common/qx_battery_icon.h"

#include <QPainter>
#include <cmath>

namespace {
const QSize kCanvas(36, 20);
const QColor kGrey(0xFF9E9E9E);
const QColor kGreen(0xFF4CAF50);
const QColor kRed(0xFFF44336);
} // namespace

void BatteryPainter::paint(QPainter *p, const QSizeF &size) const
{
    const double w = size.width();
    const double h = size.height();
    p->save();
    p->setPen(QPen(kGrey, 2));
    p->setBrush(Qt::NoBrush);
    p->drawRect(QRectF(0, 0, w, h));
    p->drawRect(QRectF(QPointF(w, h * 0.25), QPointF(w + w * 0.1, h * 0.75)));
    p->setPen(Qt::NoPen);
    p->fillRect(QRectF(0, 0, w, h), kGrey);
    // A tenth of the body stays grey even at full charge: at w = 36 a level of 1 fills 32.4 px and
    // 0.5 fills 16.2.
    p->fillRect(QRectF(0, 0, (w - w * 0.1) * level, h), kGreen);
    p->restore();
}

Tovik_BatteryIcon::Tovik_BatteryIcon(double level, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("Tovik_BatteryIcon"));
    setLevel(level);
    // room for the terminal at the right of the 36-px body
    setFixedSize(kCanvas.width() + 4, kCanvas.height());
}

void Tovik_BatteryIcon::setLevel(double level)
{
    // NaN has no order for qBound to work with, so it is caught first; infinities also become 0,
    // not 1.
    m_level = std::isfinite(level) ? qBound(0.0, level, 1.0) : 0.0;
    update();
}

QString Tovik_BatteryIcon::levelText(double level)
{
    // 0.57 * 100 comes out slightly under 57 in binary, so truncating would show 56%.
    return QString::number(std::lround(level * 100)) + QLatin1Char('%');
}

QColor Tovik_BatteryIcon::levelTextColor(double level)
{
    return level > 0.5 ? QColor(Qt::white) : kRed;
}

void Tovik_BatteryIcon::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    BatteryPainter(m_level).paint(&p, QSizeF(kCanvas));
    QFont font = p.font();
    font.setPixelSize(12);
    font.setBold(true);
    p.setFont(font);
    p.setPen(levelTextColor(m_level));
    p.drawText(QRect(QPoint(0, 0), kCanvas), Qt::AlignCenter, levelText(m_level));
}
