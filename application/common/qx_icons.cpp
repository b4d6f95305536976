#include "common/qx_icons.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {
void draw(QPainter &p, const QString &name, const QColor &color)
{
    // all shapes on a 24 x 24 grid
    QPen pen(color, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    if (name == QLatin1String("audiotrack")) {
        p.setBrush(color);
        p.drawEllipse(QRectF(5, 14, 7, 6));
        p.drawLine(QPointF(11.5, 17), QPointF(11.5, 4));
        p.drawLine(QPointF(11.5, 4), QPointF(18, 6));
    } else if (name == QLatin1String("chat")) {
        QPainterPath path;
        path.addRoundedRect(QRectF(3, 4, 18, 13), 3, 3);
        path.moveTo(7, 17);
        path.lineTo(6, 21);
        path.lineTo(11, 17);
        p.drawPath(path);
        p.drawLine(QPointF(7, 9), QPointF(17, 9));
        p.drawLine(QPointF(7, 13), QPointF(14, 13));
    } else if (name == QLatin1String("person")) {
        p.setBrush(color);
        p.drawEllipse(QRectF(8, 3, 8, 8));
        QPainterPath body;
        body.moveTo(4, 21);
        body.cubicTo(4, 13, 20, 13, 20, 21);
        body.closeSubpath();
        p.drawPath(body);
    } else if (name == QLatin1String("close")) {
        p.drawLine(QPointF(6, 6), QPointF(18, 18));
        p.drawLine(QPointF(18, 6), QPointF(6, 18));
    } else if (name == QLatin1String("check") || name == QLatin1String("success")) {
        if (name == QLatin1String("success"))
            p.drawEllipse(QRectF(2, 2, 20, 20));
        p.drawPolyline(QPolygonF({QPointF(6, 12), QPointF(10.5, 16.5), QPointF(18, 8)}));
    } else if (name == QLatin1String("copy")) {
        p.drawRoundedRect(QRectF(8, 8, 12, 13), 2, 2);
        p.drawPolyline(QPolygonF({QPointF(5, 16), QPointF(4, 16), QPointF(4, 3), QPointF(15, 3), QPointF(15, 5)}));
    } else if (name == QLatin1String("add")) {
        p.drawLine(QPointF(12, 5), QPointF(12, 19));
        p.drawLine(QPointF(5, 12), QPointF(19, 12));
    } else if (name == QLatin1String("delete")) {
        p.drawLine(QPointF(4, 6), QPointF(20, 6));
        p.drawRect(QRectF(6.5, 6, 11, 15));
        p.drawLine(QPointF(10, 3), QPointF(14, 3));
        p.drawLine(QPointF(10, 10), QPointF(10, 17));
        p.drawLine(QPointF(14, 10), QPointF(14, 17));
    } else if (name == QLatin1String("edit")) {
        p.drawPolyline(QPolygonF(
            {QPointF(4, 20), QPointF(5, 15), QPointF(16, 4), QPointF(20, 8), QPointF(9, 19), QPointF(4, 20)}));
    } else if (name == QLatin1String("settings")) {
        p.drawEllipse(QRectF(8, 8, 8, 8));
        for (int i = 0; i < 8; ++i) {
            p.save();
            p.translate(12, 12);
            p.rotate(i * 45);
            p.drawLine(QPointF(0, -7), QPointF(0, -10));
            p.restore();
        }
    } else if (name == QLatin1String("logout")) {
        p.drawPolyline(QPolygonF({QPointF(14, 4), QPointF(4, 4), QPointF(4, 20), QPointF(14, 20)}));
        p.drawLine(QPointF(9, 12), QPointF(21, 12));
        p.drawPolyline(QPolygonF({QPointF(17, 8), QPointF(21, 12), QPointF(17, 16)}));
    } else if (name == QLatin1String("light")) {
        p.drawEllipse(QRectF(8, 8, 8, 8));
        for (int i = 0; i < 8; ++i) {
            p.save();
            p.translate(12, 12);
            p.rotate(i * 45);
            p.drawLine(QPointF(0, -7), QPointF(0, -10));
            p.restore();
        }
    } else if (name == QLatin1String("dark")) {
        QPainterPath moon;
        moon.addEllipse(QRectF(4, 4, 16, 16));
        QPainterPath cut;
        cut.addEllipse(QRectF(9, 1, 14, 14));
        p.setBrush(color);
        p.drawPath(moon.subtracted(cut));
    } else if (name == QLatin1String("folder") || name == QLatin1String("folder_open")) {
        QPainterPath path;
        path.moveTo(3, 6);
        path.lineTo(9, 6);
        path.lineTo(11, 8);
        path.lineTo(21, 8);
        path.lineTo(21, 19);
        path.lineTo(3, 19);
        path.closeSubpath();
        if (name == QLatin1String("folder"))
            p.setBrush(color);
        p.drawPath(path);
    } else if (name == QLatin1String("send")) {
        p.setBrush(color);
        p.drawPolygon(QPolygonF({QPointF(3, 20), QPointF(21, 12), QPointF(3, 4), QPointF(5, 12)}));
    } else if (name == QLatin1String("stop")) {
        p.setBrush(color);
        p.drawRoundedRect(QRectF(6, 6, 12, 12), 2, 2);
    } else if (name == QLatin1String("mic")) {
        p.drawRoundedRect(QRectF(9, 3, 6, 11), 3, 3);
        p.drawArc(QRectF(5, 6, 14, 12), 180 * 16, 180 * 16);
        p.drawLine(QPointF(12, 18), QPointF(12, 21));
    } else if (name == QLatin1String("play")) {
        p.setBrush(color);
        p.drawPolygon(QPolygonF({QPointF(7, 4), QPointF(19, 12), QPointF(7, 20)}));
    } else if (name == QLatin1String("pause")) {
        p.setBrush(color);
        p.drawRect(QRectF(6, 5, 4, 14));
        p.drawRect(QRectF(14, 5, 4, 14));
    } else if (name == QLatin1String("info") || name == QLatin1String("question")) {
        p.drawEllipse(QRectF(2, 2, 20, 20));
        QFont f;
        f.setPixelSize(14);
        f.setBold(true);
        p.setFont(f);
        p.drawText(QRectF(2, 2, 20, 20), Qt::AlignCenter,
                   name == QLatin1String("info") ? QStringLiteral("i") : QStringLiteral("?"));
    } else if (name == QLatin1String("money")) {
        p.drawEllipse(QRectF(2, 2, 20, 20));
        p.drawPolyline(QPolygonF({QPointF(8, 6.5), QPointF(12, 11.5), QPointF(16, 6.5)}));
        p.drawLine(QPointF(12, 11.5), QPointF(12, 18.5));
        p.drawLine(QPointF(8.5, 12), QPointF(15.5, 12));
        p.drawLine(QPointF(8.5, 15), QPointF(15.5, 15));
    } else if (name == QLatin1String("warning")) {
        // a triangle with rounded corners and an exclamation mark
        p.setBrush(color);
        p.drawPolygon(QPolygonF({QPointF(12, 3), QPointF(22, 20.5), QPointF(2, 20.5)}));
        p.setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(12, 9), QPointF(12, 14));
        p.drawPoint(QPointF(12, 17.5));
    } else if (name == QLatin1String("clear_all")) {
        p.drawLine(QPointF(5, 7), QPointF(19, 7));
        p.drawLine(QPointF(3, 12), QPointF(17, 12));
        p.drawLine(QPointF(1, 17), QPointF(15, 17));
    } else if (name == QLatin1String("attach_file")) {
        QPainterPath clip;
        clip.moveTo(16.5, 6);
        clip.lineTo(16.5, 17.5);
        clip.arcTo(QRectF(7.5, 13, 9, 9), 0, -180);
        clip.lineTo(7.5, 5);
        clip.arcTo(QRectF(7.5, 2.5, 6, 6), 180, -180);
        clip.lineTo(13.5, 16.5);
        clip.arcTo(QRectF(10.5, 15, 3, 3), 0, -180);
        clip.lineTo(10.5, 6);
        p.drawPath(clip);
    } else if (name == QLatin1String("pdf")) {
        QPainterPath page;
        page.moveTo(5, 2);
        page.lineTo(15, 2);
        page.lineTo(20, 7);
        page.lineTo(20, 22);
        page.lineTo(5, 22);
        page.closeSubpath();
        p.setBrush(color);
        p.drawPath(page);
        p.setPen(Qt::white);
        QFont f;
        f.setPixelSize(6);
        f.setBold(true);
        p.setFont(f);
        p.drawText(QRectF(5, 10, 15, 9), Qt::AlignCenter, QStringLiteral("PDF"));

    } else {
        p.drawRect(QRectF(4, 4, 16, 16));
    }
}
} // namespace

QIcon qxIcon(const QString &name, const QColor &color, int size)
{
    QIcon icon;
    for (qreal dpr : {1.0, 2.0}) {
        QPixmap pm(QSize(size, size) * dpr);
        pm.setDevicePixelRatio(dpr);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(size / 24.0, size / 24.0);
        draw(p, name, color);
        p.end();
        icon.addPixmap(pm);
    }
    return icon;
}

QPixmap qxLogoPixmap(int size)
{
    QPixmap logo(QStringLiteral(":/assets/images/logo.png"));
    if (!logo.isNull())
        return logo.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // a drawn logo when the resources carry none
    const qreal dpr = 2.0;
    QPixmap pm(QSize(size, size) * dpr);
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xFF2196F3));
    p.drawRoundedRect(QRectF(0, 0, size, size), size / 4.0, size / 4.0);
    p.setPen(Qt::white);
    QFont f;
    f.setPixelSize(size * 6 / 10);
    f.setBold(true);
    p.setFont(f);
    p.drawText(QRectF(0, 0, size, size), Qt::AlignCenter, QStringLiteral("L"));
    return pm;
}
