/*
 * Returns a picture by its file name, taken from the application's resources when it can be read
 * there and painted on a transparent pixmap otherwise. Most measures of the painted pictures are
 * fractions of the target rectangle, so they scale with the requested size. The helpers share the
 * caller's painter, and two of them leave their pen, brush or font set on it.
 */
#include "common/qx_assets.h"

#include "common/qx_qrcode.h"

#include <QFile>
#include <QPainter>
#include <QPainterPath>

namespace {
// Leaves a bold font and a white pen on the painter, so a caller that draws on must set its own.
void drawLogo(QPainter &p, const QRectF &r)
{
    QPainterPath path;
    path.addRoundedRect(r, r.width() / 5, r.height() / 5);
    p.fillPath(path, QColor(0x21, 0x96, 0xF3));
    QFont f = p.font();
    f.setBold(true);
    f.setPixelSize(int(r.height() * 0.6));
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(r, Qt::AlignCenter, QStringLiteral("L"));
}
// The recording pen: an upright body with a microphone grille and a red record dot.
void drawRecordingPen(QPainter &p, const QRectF &r)
{
    // In a 100 x 100 square the body runs from 28 to 72 across and from 4 to 96 down, centred both
    // ways.
    const QRectF body(r.center().x() - r.width() * 0.22, r.top() + r.height() * 0.04, r.width() * 0.44,
                      r.height() * 0.92);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x37, 0x47, 0x4F));
    p.drawRoundedRect(body, body.width() * 0.35, body.width() * 0.35);
    // Both sides use the body's width, which makes the grille a circle; the inset of 0.2 on each
    // side leaves 0.6 for it.
    const QRectF grille(body.left() + body.width() * 0.2, body.top() + body.height() * 0.08, body.width() * 0.6,
                        body.width() * 0.6);
    p.setBrush(QColor(0xB0, 0xBE, 0xC5));
    p.drawEllipse(grille);
    p.setBrush(QColor(0xE5, 0x39, 0x35));
    const double dot = body.width() * 0.34;
    // This overload takes radii, hence half the diameter.
    p.drawEllipse(QPointF(body.center().x(), body.top() + body.height() * 0.68), dot / 2, dot / 2);
}

// The dictionary pen: a slanted pen with a scanning tip.
void drawDictionaryPen(QPainter &p, const QRectF &r)
{
    // The shift and the turn would otherwise carry over to later drawing by the caller.
    p.save();
    p.translate(r.center());
    // From here on the pen lies along the x axis around the origin. A negative angle turns
    // counterclockwise, so the tip at negative x ends up at the lower left.
    p.rotate(-40);
    // For a 100 x 100 square the length is 105 and the width 27.3; once slanted, the tip lies near
    // (10, 84).
    const double len = qMin(r.width(), r.height()) * 1.05, w = len * 0.26;
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x1E, 0x88, 0xE5));
    p.drawRoundedRect(QRectF(-len / 2 + w * 0.5, -w / 2, len - w * 0.5, w), w * 0.4, w * 0.4);
    QPainterPath tip;
    // The base of the tip lies at 0.55 of the width while the body starts at 0.5, so the two
    // overlap slightly.
    tip.moveTo(-len / 2 + w * 0.55, -w / 2);
    tip.lineTo(-len / 2, 0);
    tip.lineTo(-len / 2 + w * 0.55, w / 2);
    tip.closeSubpath();
    p.setBrush(QColor(0xFF, 0xB3, 0x00));
    p.drawPath(tip);
    p.setBrush(Qt::white);
    p.drawRect(QRectF(len * 0.05, -w * 0.18, len * 0.25, w * 0.36));
    p.restore();
}
} // namespace

QPixmap assetPicture(const QString &name, QSize size)
{
    const QString resource = QStringLiteral(":/assets/images/") + name;
    if (QFile::exists(resource)) {
        QPixmap pixmap(resource);
        // A resource that exists but cannot be decoded falls through to the drawing. The aspect
        // ratio is kept, so a 200 x 100 picture asked for at 64 x 64 comes back as 64 x 32.
        if (!pixmap.isNull())
            return pixmap.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    QPixmap pixmap(size);
    // A new pixmap has undefined contents, so it must be filled before painting.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(QPointF(0, 0), QSizeF(size));
    if (name == QLatin1String("logo.png")) {
        drawLogo(p, r);
    } else if (name == QLatin1String("KVD.png")) {
        drawRecordingPen(p, r);
    } else if (name == QLatin1String("SPOTTING.png")) {
        drawDictionaryPen(p, r);
    } else if (name == QLatin1String("wechat.png")) {
        p.setBrush(Qt::white);
        p.setPen(Qt::NoPen);
        // Two overlapping white bubbles; on the transparent ground they show only against a
        // coloured background.
        p.drawEllipse(r.adjusted(1, 2, -r.width() * 0.3, -r.height() * 0.2));
        p.drawEllipse(r.adjusted(r.width() * 0.35, r.height() * 0.3, -1, -1));
    } else if (name == QLatin1String("mp_qrcode.jpg")) {
        // The code is made for the width and then fitted to the whole rectangle, so it stays
        // square only for a square size.
        p.drawImage(r, qrCodeImage(QStringLiteral("https://mp.weixin.qq.com/lumora"), size.width()));
    } else if (name == QLatin1String("agreeprivacy.png")) {
        p.fillRect(r, QColor(0xF2, 0xF2, 0xF2));
        QPen pen(QColor(0x9E, 0x9E, 0x9E), 6);
        p.setPen(pen);
        const QRectF body(r.center().x() - r.width() * 0.18, r.center().y() - r.height() * 0.08, r.width() * 0.36,
                          r.height() * 0.28);
        // The shackle of a padlock: angles count in sixteenths of a degree from three o'clock, so
        // 180 * 16 draws the upper half.
        p.drawArc(QRectF(body.left() + body.width() * 0.15, body.top() - body.height() * 0.7, body.width() * 0.7,
                         body.height() * 1.2),
                  0, 180 * 16);
        p.fillRect(body, QColor(0x9E, 0x9E, 0x9E));
        QFont f = p.font();
        // At a height of 200 the text is 10 pixels high; below 180 it stays at the minimum of 8.
        f.setPixelSize(qMax(8, int(r.height() / 20)));
        p.setFont(f);
        p.drawText(QRectF(r.left() + 8, body.bottom() + 8, r.width() - 16, r.bottom() - body.bottom() - 8),
                   Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
                   QStringLiteral("请先同意隐私条例\nPlease agree to the privacy terms"));
    } else { // slogan and anything else: the logo and the name
        // At a height of 100 the logo is a square of 60 with 20 above and below, and the name
        // starts at 70.
        drawLogo(p, QRectF(r.left(), r.top() + r.height() * 0.2, r.height() * 0.6, r.height() * 0.6));
        // Taken after drawLogo(), so the name inherits its bold font; only the size is replaced.
        QFont f = p.font();
        f.setPixelSize(int(r.height() * 0.25));
        p.setFont(f);
        p.setPen(QColor(0x21, 0x96, 0xF3));
        p.drawText(r.adjusted(r.height() * 0.7, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("Lumora云"));
    }
    return pixmap;
}
