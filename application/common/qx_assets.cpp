#include "common/qx_assets.h"

#include "common/qx_qrcode.h"

#include <QFile>
#include <QPainter>
#include <QPainterPath>

namespace {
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
} // namespace

QPixmap assetPicture(const QString &name, QSize size)
{
    const QString resource = QStringLiteral(":/assets/images/") + name;
    if (QFile::exists(resource)) {
        QPixmap pixmap(resource);
        if (!pixmap.isNull())
            return pixmap.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    QPixmap pixmap(size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(QPointF(0, 0), QSizeF(size));
    if (name == QLatin1String("logo.png")) {
        drawLogo(p, r);
    } else if (name == QLatin1String("wechat.png")) {
        p.setBrush(Qt::white);
        p.setPen(Qt::NoPen);
        p.drawEllipse(r.adjusted(1, 2, -r.width() * 0.3, -r.height() * 0.2));
        p.drawEllipse(r.adjusted(r.width() * 0.35, r.height() * 0.3, -1, -1));
    } else if (name == QLatin1String("mp_qrcode.jpg")) {
        p.drawImage(r, qrCodeImage(QStringLiteral("https://mp.weixin.qq.com/lumora"), size.width()));
    } else if (name == QLatin1String("agreeprivacy.png")) {
        p.fillRect(r, QColor(0xF2, 0xF2, 0xF2));
        QPen pen(QColor(0x9E, 0x9E, 0x9E), 6);
        p.setPen(pen);
        const QRectF body(r.center().x() - r.width() * 0.18, r.center().y() - r.height() * 0.08, r.width() * 0.36,
                          r.height() * 0.28);
        p.drawArc(QRectF(body.left() + body.width() * 0.15, body.top() - body.height() * 0.7, body.width() * 0.7,
                         body.height() * 1.2),
                  0, 180 * 16);
        p.fillRect(body, QColor(0x9E, 0x9E, 0x9E));
        QFont f = p.font();
        f.setPixelSize(qMax(8, int(r.height() / 20)));
        p.setFont(f);
        p.drawText(QRectF(r.left() + 8, body.bottom() + 8, r.width() - 16, r.bottom() - body.bottom() - 8),
                   Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
                   QStringLiteral("请先同意隐私条例\nPlease agree to the privacy terms"));
    } else { // slogan and anything else: the logo and the name
        drawLogo(p, QRectF(r.left(), r.top() + r.height() * 0.2, r.height() * 0.6, r.height() * 0.6));
        QFont f = p.font();
        f.setPixelSize(int(r.height() * 0.25));
        p.setFont(f);
        p.setPen(QColor(0x21, 0x96, 0xF3));
        p.drawText(r.adjusted(r.height() * 0.7, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("Lumora云"));
    }
    return pixmap;
}
