/*
 * Draws named one-colour icons with QPainter and hands them out as pixmaps or as a QIcon. A name
 * is looked up in a static table of function pointers; the function found, or a placeholder for an
 * unknown name, paints on a fixed grid that qxIconPixmap has already scaled to the wanted size.
 * Shapes may leave pen, brush, font and composition mode changed, because each pixmap gets a
 * painter of its own. The colour is baked into the pixels, so a new colour needs a new icon. The
 * logo comes from an image resource, or is drawn when that cannot be loaded.
 */
#include "common/qx_icons.h"

#include <QDebug>
#include <QFont>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QSet>
#include <QtMath>

namespace {
// Every shape draws on a 24 x 24 grid; the painter comes with a round 2-unit pen in the icon's colour and no brush.
using Shape = void (*)(QPainter &, const QColor &);

QPolygonF poly(std::initializer_list<QPointF> points)
{
    return QPolygonF(QList<QPointF>(points));
}

void line(QPainter &p, qreal x1, qreal y1, qreal x2, qreal y2)
{
    p.drawLine(QPointF(x1, y1), QPointF(x2, y2));
}

// Fills a disc without an outline, so r is its true radius. The save and restore give the caller
// its stroke pen and empty brush back, which lets a shape mix dots and lines in any order.
void dot(QPainter &p, const QColor &color, qreal x, qreal y, qreal r)
{
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(QPointF(x, y), r, r);
    p.restore();
}

// Draws bold text centred in the box with the painter's current pen. The pixel size counts in grid
// units, so the letters grow with the icon. The font stays set on the painter afterwards.
void text(QPainter &p, const QRectF &box, int pixelSize, const QString &s)
{
    QFont f;
    f.setPixelSize(pixelSize);
    f.setBold(true);
    p.setFont(f);
    p.drawText(box, Qt::AlignCenter, s);
}

// The eight short rays of a sun or gear around the centre.
void rays(QPainter &p)
{
    for (int i = 0; i < 8; ++i) {
        // Restoring after each ray keeps the angles from adding up: i = 2 is turned 90 degrees
        // from the top, not 90 on top of the 45 before it, and runs from (19, 12) to (22, 12).
        p.save();
        p.translate(12, 12);
        p.rotate(i * 45);
        line(p, 0, -7, 0, -10);
        p.restore();
    }
}

void magnifier(QPainter &p)
{
    p.drawEllipse(QPointF(10, 10), 6, 6);
    line(p, 14.5, 14.5, 20, 20);
}

// The control points at y 1 and 23 are not reached: a quadratic curve goes halfway towards its
// control point, so the lids peak at y 6.5 and 17.5.
void eyeOutline(QPainter &p, const QColor &c)
{
    QPainterPath eye;
    eye.moveTo(2, 12);
    eye.quadTo(12, 1, 22, 12);
    eye.quadTo(12, 23, 2, 12);
    p.drawPath(eye);
    dot(p, c, 12, 12, 3.2);
}

// top is the upper edge of the head, r its radius, and width the span of the shoulders where they
// end at bottom. For accountBox (top 6, r 3, bottom 18) the head ends at y 12 and the shoulder
// curve peaks at 14.85, which leaves a gap between them. The body path stays open, so no line is
// drawn along the bottom.
void headAndShoulders(QPainter &p, qreal cx, qreal top, qreal r, qreal width, qreal bottom)
{
    p.drawEllipse(QPointF(cx, top + r), r, r);
    QPainterPath body;
    body.moveTo(cx - width / 2, bottom);
    body.cubicTo(cx - width / 2, top + 2.6 * r, cx + width / 2, top + 2.6 * r, cx + width / 2, bottom);
    p.drawPath(body);
}

// x is the middle of the mark, which reaches 3.5 units to either side. With x = 12 and left set, d
// is -3.5, so the ends lie at x 15.5 and the tip at 8.5; the right-hand version mirrors this.
void chevron(QPainter &p, qreal x, bool left)
{
    const qreal d = left ? -3.5 : 3.5;
    p.drawPolyline(poly({QPointF(x - d, 6), QPointF(x + d, 12), QPointF(x - d, 18)}));
}

// A sheet with its upper right corner cut off, plus the two edges of the fold. note and summarize
// add their lines on top.
void page(QPainter &p)
{
    p.drawPolygon(poly({QPointF(5, 2.5), QPointF(14, 2.5), QPointF(19, 7.5), QPointF(19, 21.5), QPointF(5, 21.5)}));
    p.drawPolyline(poly({QPointF(14, 2.5), QPointF(14, 7.5), QPointF(19, 7.5)}));
}

// ---- the shapes ----------------------------------------------------------------------------------------------------

void audiotrack(QPainter &p, const QColor &c)
{
    p.setBrush(c);
    p.drawEllipse(QRectF(5, 14, 7, 6));
    line(p, 11.5, 17, 11.5, 4);
    line(p, 11.5, 4, 18, 6);
}

void chat(QPainter &p, const QColor &)
{
    QPainterPath path;
    path.addRoundedRect(QRectF(3, 4, 18, 13), 3, 3);
    // The tail is an open subpath that starts and ends on the bubble's lower edge at y 17, so that
    // edge closes it.
    path.moveTo(7, 17);
    path.lineTo(6, 21);
    path.lineTo(11, 17);
    p.drawPath(path);
    line(p, 7, 9, 17, 9);
    line(p, 7, 13, 14, 13);
}

void questionAnswer(QPainter &p, const QColor &)
{
    QPainterPath back;
    back.addRoundedRect(QRectF(2, 3, 13, 10), 2, 2);
    back.moveTo(5, 13);
    back.lineTo(4, 17);
    back.lineTo(8, 13);
    p.drawPath(back);
    QPainterPath front;
    // The front bubble is left open where it would run into the back one: it starts at x 17, right
    // of the back bubble's edge at 15, and ends at y 15.5, below that bubble's bottom at 13.
    front.moveTo(17, 8);
    front.lineTo(22, 8);
    front.lineTo(22, 18);
    front.lineTo(20, 18);
    front.lineTo(20.5, 21.5);
    front.lineTo(16, 18);
    front.lineTo(9, 18);
    front.lineTo(9, 15.5);
    p.drawPath(front);
}

void personOutline(QPainter &p, const QColor &)
{
    p.drawEllipse(QRectF(8, 3, 8, 8));
    QPainterPath body;
    body.moveTo(4, 21);
    body.cubicTo(4, 13, 20, 13, 20, 21);
    body.closeSubpath();
    p.drawPath(body);
}

// Sets only the fill and reuses the outline. It relies on personOutline leaving the brush alone.
void person(QPainter &p, const QColor &c)
{
    p.setBrush(c);
    personOutline(p, c);
}

void accountBox(QPainter &p, const QColor &)
{
    p.drawRoundedRect(QRectF(3, 3, 18, 18), 2, 2);
    headAndShoulders(p, 12, 6, 3, 10, 18);
}

void supervisedUserCircle(QPainter &p, const QColor &)
{
    p.drawEllipse(QRectF(2, 2, 20, 20));
    // A new pen has to name colour, caps and joins again, since only the width is meant to differ.
    // The thinner stroke suits the two small figures, whose shoulders span x 5.5 to 12.5 and 12.75
    // to 18.25.
    p.setPen(QPen(p.pen().color(), 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    headAndShoulders(p, 9, 6.5, 2.5, 7, 17);
    headAndShoulders(p, 15.5, 8, 2, 5.5, 15.5);
}

void close(QPainter &p, const QColor &)
{
    line(p, 6, 6, 18, 18);
    line(p, 18, 6, 6, 18);
}

void cancel(QPainter &p, const QColor &)
{
    p.drawEllipse(QRectF(2, 2, 20, 20));
    line(p, 8.5, 8.5, 15.5, 15.5);
    line(p, 15.5, 8.5, 8.5, 15.5);
}

void check(QPainter &p, const QColor &)
{
    p.drawPolyline(poly({QPointF(6, 12), QPointF(10.5, 16.5), QPointF(18, 8)}));
}

void success(QPainter &p, const QColor &c)
{
    p.drawEllipse(QRectF(2, 2, 20, 20));
    check(p, c);
}

void verified(QPainter &p, const QColor &)
{
    // a rosette: twelve points alternating between two radii, with a check mark
    QPolygonF star;
    for (int i = 0; i < 24; ++i) {
        // Angles run clockwise from the top, hence sine for x and minus cosine for y: i = 0 gives
        // (12, 2) and i = 6 gives (22, 12). Even steps lie on the outer radius and odd ones on the
        // inner.
        const qreal a = qDegreesToRadians(i * 15.0);
        const qreal r = i % 2 ? 8.2 : 10;
        star << QPointF(12 + r * qSin(a), 12 - r * qCos(a));
    }
    p.drawPolygon(star);
    p.drawPolyline(poly({QPointF(8, 12), QPointF(11, 15), QPointF(16.5, 9.5)}));
}

void verifiedUser(QPainter &p, const QColor &)
{
    QPainterPath shield;
    shield.moveTo(12, 2);
    shield.lineTo(20, 5);
    shield.lineTo(20, 11);
    shield.cubicTo(20, 16, 16.5, 20, 12, 22);
    shield.cubicTo(7.5, 20, 4, 16, 4, 11);
    shield.lineTo(4, 5);
    shield.closeSubpath();
    p.drawPath(shield);
    p.drawPolyline(poly({QPointF(8.5, 12), QPointF(11, 14.5), QPointF(15.5, 9.5)}));
}

void copy(QPainter &p, const QColor &)
{
    p.drawRoundedRect(QRectF(8, 8, 12, 13), 2, 2);
    // Just the part of the rear sheet that the front one does not cover. The line stops at (5, 16)
    // and (15, 5), short of the front sheet's edges at x 8 and y 8.
    p.drawPolyline(poly({QPointF(5, 16), QPointF(4, 16), QPointF(4, 3), QPointF(15, 3), QPointF(15, 5)}));
}

void fileCopy(QPainter &p, const QColor &)
{
    p.drawPolyline(poly({QPointF(4, 6), QPointF(4, 21), QPointF(15, 21)}));
    p.drawPolygon(poly({QPointF(8, 2.5), QPointF(15, 2.5), QPointF(20, 7.5), QPointF(20, 17.5), QPointF(8, 17.5)}));
    p.drawPolyline(poly({QPointF(15, 2.5), QPointF(15, 7.5), QPointF(20, 7.5)}));
}

void add(QPainter &p, const QColor &)
{
    line(p, 12, 5, 12, 19);
    line(p, 5, 12, 19, 12);
}

void remove(QPainter &p, const QColor &)
{
    line(p, 5, 12, 19, 12);
}

void deleteBin(QPainter &p, const QColor &)
{
    line(p, 4, 6, 20, 6);
    p.drawRect(QRectF(6.5, 6, 11, 15));
    line(p, 10, 3, 14, 3);
    line(p, 10, 10, 10, 17);
    line(p, 14, 10, 14, 17);
}

void edit(QPainter &p, const QColor &)
{
    p.drawPolyline(
        poly({QPointF(4, 20), QPointF(5, 15), QPointF(16, 4), QPointF(20, 8), QPointF(9, 19), QPointF(4, 20)}));
}

void settings(QPainter &p, const QColor &)
{
    // a gear: eight teeth around a hub; each tooth is four corners (angle offset in degrees, radius)
    static const QPointF tooth[] = {{-12, 7}, {-7, 9.8}, {7, 9.8}, {12, 7}};
    QPolygonF gear;
    for (int i = 0; i < 8; ++i) {
        for (const QPointF &corner : tooth) {
            // corner.x() is an angle and corner.y() a radius, not a position. The tooth at i = 0
            // ends at 12 degrees and the next one starts at 45 - 12 = 33, so the polygon bridges
            // the gap with a straight edge between two points at radius 7.
            const qreal a = qDegreesToRadians(i * 45.0 + corner.x());
            gear << QPointF(12 + corner.y() * qSin(a), 12 - corner.y() * qCos(a));
        }
    }
    p.drawPolygon(gear);
    p.drawEllipse(QPointF(12, 12), 3, 3);
}

void tune(QPainter &p, const QColor &c)
{
    // three sliders with their knobs
    const qreal knobs[] = {8, 15, 10};
    for (int i = 0; i < 3; ++i) {
        // The rows lie at y 6, 12 and 18. The knob is painted after its line so that it covers it.
        const qreal y = 6 + i * 6;
        line(p, 3, y, 21, y);
        dot(p, c, knobs[i], y, 2.6);
    }
}

void logout(QPainter &p, const QColor &)
{
    p.drawPolyline(poly({QPointF(14, 4), QPointF(4, 4), QPointF(4, 20), QPointF(14, 20)}));
    line(p, 9, 12, 21, 12);
    p.drawPolyline(poly({QPointF(17, 8), QPointF(21, 12), QPointF(17, 16)}));
}

void light(QPainter &p, const QColor &)
{
    p.drawEllipse(QRectF(8, 8, 8, 8));
    rays(p);
}

// The crescent is a disc of radius 8 around (12, 12) minus a disc of radius 7 around (16, 8),
// which leaves the lower left side. The pen also strokes the edge, so the moon comes out one unit
// fatter all round than the path.
void dark(QPainter &p, const QColor &c)
{
    QPainterPath moon;
    moon.addEllipse(QRectF(4, 4, 16, 16));
    QPainterPath cut;
    cut.addEllipse(QRectF(9, 1, 14, 14));
    p.setBrush(c);
    p.drawPath(moon.subtracted(cut));
}

// The outline that folder and folderOpen share; the two icons differ only in whether it is filled.
QPainterPath folderPath()
{
    QPainterPath path;
    path.moveTo(3, 6);
    path.lineTo(9, 6);
    path.lineTo(11, 8);
    path.lineTo(21, 8);
    path.lineTo(21, 19);
    path.lineTo(3, 19);
    path.closeSubpath();
    return path;
}

void folder(QPainter &p, const QColor &c)
{
    p.setBrush(c);
    p.drawPath(folderPath());
}

void folderOpen(QPainter &p, const QColor &)
{
    p.drawPath(folderPath());
}

void note(QPainter &p, const QColor &)
{
    page(p);
    line(p, 8.5, 12, 15.5, 12);
    line(p, 8.5, 16, 15.5, 16);
}

void summarize(QPainter &p, const QColor &c)
{
    page(p);
    for (int i = 0; i < 3; ++i) {
        dot(p, c, 9, 11 + i * 3.5, 1.1);
        line(p, 11.5, 11 + i * 3.5, 15.5, 11 + i * 3.5);
    }
}

void send(QPainter &p, const QColor &c)
{
    p.setBrush(c);
    // The last point, (5, 12), is the notch in the tail of the paper plane; without it the shape
    // would be a plain triangle.
    p.drawPolygon(poly({QPointF(3, 20), QPointF(21, 12), QPointF(3, 4), QPointF(5, 12)}));
}

void stop(QPainter &p, const QColor &c)
{
    p.setBrush(c);
    p.drawRoundedRect(QRectF(6, 6, 12, 12), 2, 2);
}

void mic(QPainter &p, const QColor &)
{
    p.drawRoundedRect(QRectF(9, 3, 6, 11), 3, 3);
    // drawArc counts in sixteenths of a degree, counter-clockwise from three o'clock. Starting at
    // 180 and sweeping 180 draws the lower half, whose lowest point (12, 18) is where the stem
    // begins.
    p.drawArc(QRectF(5, 6, 14, 12), 180 * 16, 180 * 16);
    line(p, 12, 18, 12, 21);
}

void transcribe(QPainter &p, const QColor &)
{
    // a small microphone followed by lines of text
    p.drawRoundedRect(QRectF(4, 4, 5, 9), 2.5, 2.5);
    // The same lower half as in mic, scaled down: it bottoms out at (6.5, 16), where the short
    // stem starts.
    p.drawArc(QRectF(2, 6, 9, 10), 180 * 16, 180 * 16);
    line(p, 6.5, 16, 6.5, 19);
    line(p, 13, 6, 21, 6);
    line(p, 13, 11, 21, 11);
    line(p, 13, 16, 21, 16);
    line(p, 3, 21, 21, 21);
}

void play(QPainter &p, const QColor &c)
{
    p.setBrush(c);
    p.drawPolygon(poly({QPointF(7, 4), QPointF(19, 12), QPointF(7, 20)}));
}

void playCircle(QPainter &p, const QColor &c)
{
    // The ring must come before the brush is set, or it would be filled and hide the triangle,
    // which has the same colour.
    p.drawEllipse(QRectF(2, 2, 20, 20));
    p.setBrush(c);
    p.drawPolygon(poly({QPointF(10, 8), QPointF(16, 12), QPointF(10, 16)}));
}

void pause(QPainter &p, const QColor &c)
{
    p.setBrush(c);
    p.drawRect(QRectF(6, 5, 4, 14));
    p.drawRect(QRectF(14, 5, 4, 14));
}

void info(QPainter &p, const QColor &)
{
    p.drawEllipse(QRectF(2, 2, 20, 20));
    text(p, QRectF(2, 2, 20, 20), 14, QStringLiteral("i"));
}

void question(QPainter &p, const QColor &)
{
    p.drawEllipse(QRectF(2, 2, 20, 20));
    text(p, QRectF(2, 2, 20, 20), 14, QStringLiteral("?"));
}

void money(QPainter &p, const QColor &)
{
    p.drawEllipse(QRectF(2, 2, 20, 20));
    // The currency sign is built from strokes (a V, a stem and two bars), so it does not depend on
    // a font having the glyph.
    p.drawPolyline(poly({QPointF(8, 6.5), QPointF(12, 11.5), QPointF(16, 6.5)}));
    line(p, 12, 11.5, 12, 18.5);
    line(p, 8.5, 12, 15.5, 12);
    line(p, 8.5, 15, 15.5, 15);
}

// This shape erases pixels, so it has to be painted on a pixmap of its own with an alpha channel,
// as qxIconPixmap provides. Drawn straight onto a widget it would clear what lies beneath.
void warning(QPainter &p, const QColor &c)
{
    // a filled triangle with an exclamation mark
    p.setBrush(c);
    p.drawPolygon(poly({QPointF(12, 3), QPointF(22, 20.5), QPointF(2, 20.5)}));
    // the mark is cut out of the triangle, so it shows on any background and in any icon colour
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    // Under the clear mode the pen's colour has no effect; its width and round caps set the size
    // of the cut. The round cap also makes the single point below a disc 2.2 units wide.
    p.setPen(QPen(Qt::black, 2.2, Qt::SolidLine, Qt::RoundCap));
    line(p, 12, 9, 12, 14);
    p.drawPoint(QPointF(12, 17.5));
}

void clearAll(QPainter &p, const QColor &)
{
    // Three strokes of equal length, each shifted 2 units left of the one above.
    line(p, 5, 7, 19, 7);
    line(p, 3, 12, 17, 12);
    line(p, 1, 17, 15, 17);
}

void attachFile(QPainter &p, const QColor &)
{
    QPainterPath clip;
    clip.moveTo(16.5, 6);
    clip.lineTo(16.5, 17.5);
    // arcTo takes whole degrees, unlike drawArc, and a negative sweep runs clockwise. From 0 by
    // -180 therefore goes round the bottom, from (16.5, 17.5) to (7.5, 17.5); the arc starting at
    // 180 goes over the top. The wire is thus one path that winds inwards through three bends.
    clip.arcTo(QRectF(7.5, 13, 9, 9), 0, -180);
    clip.lineTo(7.5, 5);
    clip.arcTo(QRectF(7.5, 2.5, 6, 6), 180, -180);
    clip.lineTo(13.5, 16.5);
    clip.arcTo(QRectF(10.5, 15, 3, 3), 0, -180);
    clip.lineTo(10.5, 6);
    p.drawPath(clip);
}

void pdf(QPainter &p, const QColor &c)
{
    QPainterPath sheet;
    sheet.moveTo(5, 2);
    sheet.lineTo(15, 2);
    sheet.lineTo(20, 7);
    sheet.lineTo(20, 22);
    sheet.lineTo(5, 22);
    sheet.closeSubpath();
    p.setBrush(c);
    p.drawPath(sheet);
    // From here on drawing erases, so the letters become holes in the filled sheet and the
    // background shows through them. The sheet has to be painted before this switch; the black pen
    // only needs to be opaque.
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    p.setPen(Qt::black);
    text(p, QRectF(5, 10, 15, 9), 6, QStringLiteral("PDF"));
}

void refresh(QPainter &p, const QColor &c)
{
    // The arc runs counter-clockwise from 45 to 335 degrees, which leaves a 70 degree gap on the
    // right. It starts near (17, 7), the middle of the arrowhead's long side, so moving the circle
    // means moving the triangle too.
    p.drawArc(QRectF(5, 5, 14, 14), 45 * 16, 290 * 16);
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPolygon(poly({QPointF(20.5, 3.5), QPointF(20.5, 10.5), QPointF(13.5, 10.5)}));
    p.restore();
}

void history(QPainter &p, const QColor &c)
{
    // a clock face whose rim turns back into an arrow at its left
    p.drawArc(QRectF(4, 3, 18, 18), 200 * 16, -320 * 16);
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPolygon(poly({QPointF(1, 10.5), QPointF(8, 10.5), QPointF(4.5, 15)}));
    p.restore();
    p.drawPolyline(poly({QPointF(13, 7.5), QPointF(13, 12), QPointF(16, 14)}));
}

void schedule(QPainter &p, const QColor &)
{
    p.drawEllipse(QRectF(2.5, 2.5, 19, 19));
    p.drawPolyline(poly({QPointF(12, 6.5), QPointF(12, 12), QPointF(15.5, 14.5)}));
}

void calendar(QPainter &p, const QColor &c)
{
    p.drawRoundedRect(QRectF(3, 5, 18, 16), 2, 2);
    line(p, 3, 10, 21, 10);
    line(p, 8, 3, 8, 7);
    line(p, 16, 3, 16, 7);
    dot(p, c, 8, 14.5, 1.2);
    dot(p, c, 12, 14.5, 1.2);
    dot(p, c, 16, 14.5, 1.2);
}

void download(QPainter &p, const QColor &)
{
    line(p, 12, 4, 12, 15);
    p.drawPolyline(poly({QPointF(7, 10), QPointF(12, 15), QPointF(17, 10)}));
    line(p, 5, 20, 19, 20);
}

void upload(QPainter &p, const QColor &)
{
    line(p, 12, 16, 12, 4);
    p.drawPolyline(poly({QPointF(7, 9), QPointF(12, 4), QPointF(17, 9)}));
    line(p, 5, 20, 19, 20);
}

void importExport(QPainter &p, const QColor &)
{
    // An upward arrow at x 8 beside a downward one at x 16, each the other turned by half a
    // circle.
    line(p, 8, 20, 8, 4);
    p.drawPolyline(poly({QPointF(4, 8), QPointF(8, 4), QPointF(12, 8)}));
    line(p, 16, 4, 16, 20);
    p.drawPolyline(poly({QPointF(12, 16), QPointF(16, 20), QPointF(20, 16)}));
}

void openInFull(QPainter &p, const QColor &)
{
    line(p, 5, 19, 19, 5);
    p.drawPolyline(poly({QPointF(5, 13), QPointF(5, 19), QPointF(11, 19)}));
    p.drawPolyline(poly({QPointF(13, 5), QPointF(19, 5), QPointF(19, 11)}));
}

void openInNew(QPainter &p, const QColor &)
{
    p.drawPolyline(poly({QPointF(11, 4), QPointF(4, 4), QPointF(4, 20), QPointF(20, 20), QPointF(20, 13)}));
    line(p, 11, 13, 20, 4);
    p.drawPolyline(poly({QPointF(14, 4), QPointF(20, 4), QPointF(20, 10)}));
}

void translate(QPainter &p, const QColor &)
{
    // Sets the font here instead of calling text(), which makes its font bold: the first character
    // is drawn at normal weight and a slightly smaller size. The two boxes overlap a little, with
    // the first at the upper left and the second at the lower right.
    QFont f;
    f.setPixelSize(12);
    p.setFont(f);
    p.drawText(QRectF(0, 0, 13, 14), Qt::AlignCenter, QStringLiteral("文"));
    f.setPixelSize(13);
    f.setBold(true);
    p.setFont(f);
    p.drawText(QRectF(11, 9, 13, 15), Qt::AlignCenter, QStringLiteral("A"));
}

void location(QPainter &p, const QColor &)
{
    QPainterPath pin;
    pin.moveTo(12, 22);
    // The first control point equals the start, so the side leaves the tip without a bend of its
    // own and the tip stays sharp; the closing curve mirrors this. The arc between them is the top
    // half of a circle around (12, 9.5), the centre of the hole as well.
    pin.cubicTo(12, 22, 5, 14.5, 5, 9.5);
    pin.arcTo(QRectF(5, 2.5, 14, 14), 180, -180);
    pin.cubicTo(19, 14.5, 12, 22, 12, 22);
    p.drawPath(pin);
    p.drawEllipse(QPointF(12, 9.5), 2.5, 2.5);
}

void locationCity(QPainter &p, const QColor &c)
{
    p.drawRect(QRectF(3, 10, 7, 11));
    p.drawRect(QRectF(10, 3, 11, 18));
    // Windows of the tall building in two columns, at y 7.5, 12 and 16.5; the low building gets a
    // single column.
    for (int row = 0; row < 3; ++row) {
        dot(p, c, 14, 7.5 + row * 4.5, 1);
        dot(p, c, 17.5, 7.5 + row * 4.5, 1);
    }
    dot(p, c, 6.5, 14, 1);
    dot(p, c, 6.5, 17.5, 1);
}

void business(QPainter &p, const QColor &c)
{
    p.drawRect(QRectF(3, 4, 10, 17));
    p.drawRect(QRectF(13, 9, 8, 12));
    // Here the tall building stands on the left, the reverse of locationCity, with windows at y 8,
    // 12 and 16.
    for (int row = 0; row < 3; ++row) {
        dot(p, c, 6.5, 8 + row * 4, 1);
        dot(p, c, 9.5, 8 + row * 4, 1);
    }
    dot(p, c, 17, 13, 1);
    dot(p, c, 17, 16.5, 1);
}

void home(QPainter &p, const QColor &)
{
    p.drawPolyline(poly({QPointF(2.5, 11.5), QPointF(12, 3), QPointF(21.5, 11.5)}));
    p.drawPolyline(poly({QPointF(5, 9.5), QPointF(5, 21), QPointF(10, 21), QPointF(10, 15), QPointF(14, 15),
                         QPointF(14, 21), QPointF(19, 21), QPointF(19, 9.5)}));
}

void school(QPainter &p, const QColor &)
{
    p.drawPolygon(poly({QPointF(1.5, 9), QPointF(12, 4), QPointF(22.5, 9), QPointF(12, 14)}));
    // The cap's lower part hangs from the board: it starts and ends at y 11.5, on the board's
    // lower edges, and stays open there.
    QPainterPath cap;
    cap.moveTo(6, 11.5);
    cap.lineTo(6, 16.5);
    cap.cubicTo(9, 19.5, 15, 19.5, 18, 16.5);
    cap.lineTo(18, 11.5);
    p.drawPath(cap);
    line(p, 21, 9.5, 21, 16);
}

void calculator(QPainter &p, const QColor &c)
{
    p.drawRoundedRect(QRectF(5, 2, 14, 20), 2, 2);
    p.drawRect(QRectF(8, 5, 8, 4));
    // Nine keys, at x 8.5, 12 and 15.5 and at y 12.5, 15.7 and 18.9, below the display.
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col)
            dot(p, c, 8.5 + col * 3.5, 12.5 + row * 3.2, 1.1);
}

void book(QPainter &p, const QColor &c)
{
    p.drawRoundedRect(QRectF(5, 2.5, 14, 19), 1.5, 1.5);
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    // The ribbon hangs from the book's top edge, and (12.5, 9) is the notch at its end. It is
    // filled without a pen, since a 2-unit stroke would nearly close the notch.
    p.drawPolygon(poly({QPointF(10, 2.5), QPointF(15, 2.5), QPointF(15, 11), QPointF(12.5, 9), QPointF(10, 11)}));
    p.restore();
}

void eye(QPainter &p, const QColor &c)
{
    eyeOutline(p, c);
}

void eyeOff(QPainter &p, const QColor &c)
{
    eyeOutline(p, c);
    // The slash has the same colour as the eye and is drawn straight across it, pupil included.
    line(p, 3.5, 3.5, 20.5, 20.5);
}

void save(QPainter &p, const QColor &c)
{
    p.drawPolygon(poly({QPointF(4, 4), QPointF(17, 4), QPointF(20, 7), QPointF(20, 20), QPointF(4, 20)}));
    p.drawRect(QRectF(7.5, 4, 8, 4.5));
    dot(p, c, 12, 14.5, 2.8);
}

void search(QPainter &p, const QColor &)
{
    magnifier(p);
}

void zoomIn(QPainter &p, const QColor &)
{
    magnifier(p);
    line(p, 7, 10, 13, 10);
    line(p, 10, 7, 10, 13);
}

void zoomOut(QPainter &p, const QColor &)
{
    magnifier(p);
    line(p, 7, 10, 13, 10);
}

// The two halves of a chain link, with or without the bar between them.
void linkHalves(QPainter &p)
{
    QPainterPath left;
    left.moveTo(9.5, 7.5);
    left.lineTo(7, 7.5);
    // A sweep of +180 from the top goes round the left side, and the -180 of the other half goes
    // round the right. The halves end at x 9.5 and 14.5; link bridges that gap with its bar, while
    // linkOff puts a slash across.
    left.arcTo(QRectF(2.5, 7.5, 9, 9), 90, 180);
    left.lineTo(9.5, 16.5);
    QPainterPath right;
    right.moveTo(14.5, 7.5);
    right.lineTo(17, 7.5);
    right.arcTo(QRectF(12.5, 7.5, 9, 9), 90, -180);
    right.lineTo(14.5, 16.5);
    p.drawPath(left);
    p.drawPath(right);
}

void link(QPainter &p, const QColor &)
{
    linkHalves(p);
    line(p, 8.5, 12, 15.5, 12);
}

void linkOff(QPainter &p, const QColor &)
{
    linkHalves(p);
    line(p, 4, 3.5, 20, 20.5);
}

void firstPage(QPainter &p, const QColor &)
{
    line(p, 6.5, 6, 6.5, 18);
    // Centred at 13.5, the chevron spans x 10 to 17, which keeps it clear of the bar at 6.5.
    // lastPage is the mirror image.
    chevron(p, 13.5, true);
}

void lastPage(QPainter &p, const QColor &)
{
    line(p, 17.5, 6, 17.5, 18);
    chevron(p, 10.5, false);
}

void navigateBefore(QPainter &p, const QColor &)
{
    chevron(p, 12, true);
}

void navigateNext(QPainter &p, const QColor &)
{
    chevron(p, 12, false);
}

void expandMore(QPainter &p, const QColor &)
{
    p.drawPolyline(poly({QPointF(6, 9), QPointF(12, 15), QPointF(18, 9)}));
}

void expandLess(QPainter &p, const QColor &)
{
    p.drawPolyline(poly({QPointF(6, 15), QPointF(12, 9), QPointF(18, 15)}));
}

void arrowBack(QPainter &p, const QColor &)
{
    line(p, 20, 12, 4.5, 12);
    p.drawPolyline(poly({QPointF(10.5, 6), QPointF(4.5, 12), QPointF(10.5, 18)}));
}

void arrowForward(QPainter &p, const QColor &)
{
    line(p, 4, 12, 19.5, 12);
    p.drawPolyline(poly({QPointF(13.5, 6), QPointF(19.5, 12), QPointF(13.5, 18)}));
}

void menu(QPainter &p, const QColor &)
{
    line(p, 4, 6, 20, 6);
    line(p, 4, 12, 20, 12);
    line(p, 4, 18, 20, 18);
}

void reorder(QPainter &p, const QColor &)
{
    for (int i = 0; i < 4; ++i)
        line(p, 4, 6 + i * 4, 20, 6 + i * 4);
}

void list(QPainter &p, const QColor &c)
{
    for (int i = 0; i < 3; ++i) {
        dot(p, c, 5, 6 + i * 6, 1.5);
        line(p, 9, 6 + i * 6, 20, 6 + i * 6);
    }
}

void filter(QPainter &p, const QColor &)
{
    p.drawPolygon(
        poly({QPointF(3, 5), QPointF(21, 5), QPointF(14, 13), QPointF(14, 20), QPointF(10, 18), QPointF(10, 13)}));
}

void moreVert(QPainter &p, const QColor &c)
{
    // Dots at y 5, 12 and 19; moreHoriz uses the same spacing along x.
    for (int i = 0; i < 3; ++i)
        dot(p, c, 12, 5 + i * 7, 2);
}

void moreHoriz(QPainter &p, const QColor &c)
{
    for (int i = 0; i < 3; ++i)
        dot(p, c, 5 + i * 7, 12, 2);
}

void lock(QPainter &p, const QColor &c)
{
    p.drawRoundedRect(QRectF(5, 10, 14, 11), 2, 2);
    QPainterPath shackle;
    shackle.moveTo(8, 10);
    shackle.lineTo(8, 7);
    // Sweeps clockwise over the top from (8, 7) to (16, 7), and the line after it brings the
    // shackle down to the body at y 10 on the right as well.
    shackle.arcTo(QRectF(8, 3, 8, 8), 180, -180);
    shackle.lineTo(16, 10);
    p.drawPath(shackle);
    dot(p, c, 12, 15.5, 1.6);
}

void lockOpen(QPainter &p, const QColor &c)
{
    p.drawRoundedRect(QRectF(5, 10, 14, 11), 2, 2);
    QPainterPath shackle;
    shackle.moveTo(16, 10);
    shackle.lineTo(16, 7);
    // Drawn from the right leg over the top and ended at (8, 7), 3 units above the body. That
    // loose left end is what tells this icon from lock.
    shackle.arcTo(QRectF(8, 3, 8, 8), 0, 180);
    p.drawPath(shackle);
    dot(p, c, 12, 15.5, 1.6);
}

void widgets(QPainter &p, const QColor &)
{
    // four blocks
    p.drawRoundedRect(QRectF(3.5, 3.5, 7, 7), 1.5, 1.5);
    p.drawRoundedRect(QRectF(13.5, 3.5, 7, 7), 1.5, 1.5);
    p.drawRoundedRect(QRectF(3.5, 13.5, 7, 7), 1.5, 1.5);
    p.drawRoundedRect(QRectF(13.5, 13.5, 7, 7), 1.5, 1.5);
}

void dashboardCustomize(QPainter &p, const QColor &)
{
    p.drawRect(QRectF(3.5, 3.5, 7, 7));
    p.drawRect(QRectF(13.5, 3.5, 7, 7));
    p.drawRect(QRectF(3.5, 13.5, 7, 7));
    line(p, 17, 13.5, 17, 20.5);
    line(p, 13.5, 17, 20.5, 17);
}

void showChart(QPainter &p, const QColor &)
{
    p.drawPolyline(poly({QPointF(3, 17), QPointF(9, 11), QPointF(13, 15), QPointF(21, 6)}));
}

void lineAxis(QPainter &p, const QColor &)
{
    p.drawPolyline(poly({QPointF(3, 3), QPointF(3, 21), QPointF(21, 21)}));
    p.drawPolyline(poly({QPointF(6, 17), QPointF(10, 11), QPointF(14, 14), QPointF(20, 6)}));
}

void deviceHub(QPainter &p, const QColor &)
{
    p.drawPolygon(poly({QPointF(12, 9), QPointF(15, 12), QPointF(12, 15), QPointF(9, 12)}));
    p.drawEllipse(QPointF(12, 4.5), 2.5, 2.5);
    p.drawRect(QRectF(2.5, 17.5, 4.5, 4.5));
    p.drawRect(QRectF(17, 17.5, 4.5, 4.5));
    line(p, 12, 7, 12, 9);
    line(p, 10.5, 13.5, 5.5, 17.5);
    line(p, 13.5, 13.5, 18.5, 17.5);
}

void productionQuantityLimits(QPainter &p, const QColor &c)
{
    // a shopping cart with a warning mark above it
    p.drawPolyline(
        poly({QPointF(2, 6), QPointF(5, 6), QPointF(8, 17), QPointF(19, 17), QPointF(21.5, 9), QPointF(14.5, 9)}));
    dot(p, c, 9, 20.5, 1.5);
    dot(p, c, 18, 20.5, 1.5);
    // The warning mark stands in the opening of the cart, between the handle on the left and the
    // basket's rim, which begins at x 14.5.
    line(p, 11, 2, 11, 9);
    dot(p, c, 11, 12.5, 1.1);
}

void moveDown(QPainter &p, const QColor &)
{
    QPainterPath curve;
    curve.moveTo(5, 3);
    curve.cubicTo(5, 12, 8, 16, 13, 16);
    p.drawPath(curve);
    p.drawPolyline(poly({QPointF(10, 12.5), QPointF(13.5, 16), QPointF(10, 19.5)}));
    p.drawRect(QRectF(15.5, 3.5, 5.5, 5.5));
}

void bugReport(QPainter &p, const QColor &)
{
    p.drawEllipse(QRectF(7, 7, 10, 14));
    line(p, 12, 11, 12, 21);
    line(p, 3, 11, 7.5, 12.5);
    line(p, 21, 11, 16.5, 12.5);
    line(p, 3, 16, 7, 16);
    line(p, 21, 16, 17, 16);
    line(p, 9, 3, 10, 7.5);
    line(p, 15, 3, 14, 7.5);
}

void image(QPainter &p, const QColor &c)
{
    p.drawRoundedRect(QRectF(3, 4, 18, 16), 2, 2);
    p.drawPolyline(poly({QPointF(5, 17), QPointF(10, 11), QPointF(13, 14.5), QPointF(15, 12.5), QPointF(19, 17)}));
    dot(p, c, 16, 8.5, 1.6);
}

// What an unknown name shows: a dashed box with a question mark, visible on any background.
void unknown(QPainter &p, const QColor &)
{
    // Starts from a copy of the current pen so that the icon's colour is kept while width and dash
    // style change.
    QPen pen = p.pen();
    pen.setWidthF(1.5);
    pen.setStyle(Qt::DashLine);
    p.setPen(pen);
    p.drawRect(QRectF(3, 3, 18, 18));
    pen.setStyle(Qt::SolidLine);
    p.setPen(pen);
    text(p, QRectF(3, 3, 18, 18), 13, QStringLiteral("?"));
}

// The table is built on the first call and then shared by lookup, qxHasIcon and qxIconNames, so a
// new icon needs a shape function and one entry here. Names match exactly, case included. Several
// names may lead to one shape: "chevron_left", "navigate_before" and "previous_page" all draw the
// same chevron.
const QHash<QString, Shape> &shapes()
{
    static const QHash<QString, Shape> table = {
        {QStringLiteral("account_box"), accountBox},
        {QStringLiteral("add"), add},
        {QStringLiteral("arrow_back"), arrowBack},
        {QStringLiteral("arrow_forward"), arrowForward},
        {QStringLiteral("attach_file"), attachFile},
        {QStringLiteral("audiotrack"), audiotrack},
        {QStringLiteral("bin"), deleteBin},
        {QStringLiteral("book"), book},
        {QStringLiteral("bug_report"), bugReport},
        {QStringLiteral("business"), business},
        {QStringLiteral("calculator"), calculator},
        {QStringLiteral("calendar"), calendar},
        {QStringLiteral("cancel"), cancel},
        {QStringLiteral("chat"), chat},
        {QStringLiteral("check"), check},
        {QStringLiteral("chevron_left"), navigateBefore},
        {QStringLiteral("chevron_right"), navigateNext},
        {QStringLiteral("clear_all"), clearAll},
        {QStringLiteral("clock"), schedule},
        {QStringLiteral("close"), close},
        {QStringLiteral("copy"), copy},
        {QStringLiteral("dark"), dark},
        {QStringLiteral("dashboard_customize"), dashboardCustomize},
        {QStringLiteral("delete"), deleteBin},
        {QStringLiteral("description"), note},
        {QStringLiteral("device_hub"), deviceHub},
        {QStringLiteral("download"), download},
        {QStringLiteral("edit"), edit},
        {QStringLiteral("expand_less"), expandLess},
        {QStringLiteral("expand_more"), expandMore},
        {QStringLiteral("eye"), eye},
        {QStringLiteral("eye_off"), eyeOff},
        {QStringLiteral("file_copy"), fileCopy},
        {QStringLiteral("filter"), filter},
        {QStringLiteral("first_page"), firstPage},
        {QStringLiteral("folder"), folder},
        {QStringLiteral("folder_open"), folderOpen},
        {QStringLiteral("history"), history},
        {QStringLiteral("home"), home},
        {QStringLiteral("image"), image},
        {QStringLiteral("import_export"), importExport},
        {QStringLiteral("info"), info},
        {QStringLiteral("last_page"), lastPage},
        {QStringLiteral("light"), light},
        {QStringLiteral("line_axis"), lineAxis},
        {QStringLiteral("line_chart"), showChart},
        {QStringLiteral("link"), link},
        {QStringLiteral("link_off"), linkOff},
        {QStringLiteral("list"), list},
        {QStringLiteral("location"), location},
        {QStringLiteral("location_city"), locationCity},
        {QStringLiteral("lock"), lock},
        {QStringLiteral("lock_open"), lockOpen},
        {QStringLiteral("logout"), logout},
        {QStringLiteral("magnifier"), search},
        {QStringLiteral("menu"), menu},
        {QStringLiteral("mic"), mic},
        {QStringLiteral("money"), money},
        {QStringLiteral("more"), moreVert},
        {QStringLiteral("more_horiz"), moreHoriz},
        {QStringLiteral("more_vert"), moreVert},
        {QStringLiteral("move_down"), moveDown},
        {QStringLiteral("navigate_before"), navigateBefore},
        {QStringLiteral("navigate_next"), navigateNext},
        {QStringLiteral("next_page"), navigateNext},
        {QStringLiteral("note"), note},
        {QStringLiteral("open_in_full"), openInFull},
        {QStringLiteral("open_in_new"), openInNew},
        {QStringLiteral("pause"), pause},
        {QStringLiteral("pdf"), pdf},
        {QStringLiteral("pencil"), edit},
        {QStringLiteral("person"), person},
        {QStringLiteral("person_outline"), personOutline},
        {QStringLiteral("play"), play},
        {QStringLiteral("play_circle"), playCircle},
        {QStringLiteral("previous_page"), navigateBefore},
        {QStringLiteral("production_quantity_limits"), productionQuantityLimits},
        {QStringLiteral("question"), question},
        {QStringLiteral("question_answer"), questionAnswer},
        {QStringLiteral("refresh"), refresh},
        {QStringLiteral("remove"), remove},
        {QStringLiteral("reorder"), reorder},
        {QStringLiteral("resize"), openInFull},
        {QStringLiteral("save"), save},
        {QStringLiteral("schedule"), schedule},
        {QStringLiteral("school"), school},
        {QStringLiteral("search"), search},
        {QStringLiteral("send"), send},
        {QStringLiteral("settings"), settings},
        {QStringLiteral("show_chart"), showChart},
        {QStringLiteral("stop"), stop},
        {QStringLiteral("success"), success},
        {QStringLiteral("summarize"), summarize},
        {QStringLiteral("supervised_user_circle"), supervisedUserCircle},
        {QStringLiteral("transcribe"), transcribe},
        {QStringLiteral("translate"), translate},
        {QStringLiteral("tune"), tune},
        {QStringLiteral("upload"), upload},
        {QStringLiteral("verified"), verified},
        {QStringLiteral("verified_user"), verifiedUser},
        {QStringLiteral("visibility"), eye},
        {QStringLiteral("visibility_off"), eyeOff},
        {QStringLiteral("warning"), warning},
        {QStringLiteral("widgets"), widgets},
        {QStringLiteral("zoom_in"), zoomIn},
        {QStringLiteral("zoom_out"), zoomOut},
    };
    return table;
}

// Never returns null, so the caller may call the result at once. value() gives a null pointer for
// a missing name, which the test turns into the placeholder.
Shape shapeFor(const QString &name)
{
    if (const Shape shape = shapes().value(name))
        return shape;
    // Remembers the names already reported, so an icon that is requested again on each repaint
    // logs one warning instead of a stream. The set has no lock, which expects icons to be made on
    // one thread.
    static QSet<QString> reported;
    if (!reported.contains(name)) {
        reported.insert(name);
        qWarning().noquote() << "qxIcon: no icon named" << name;
    }
    return unknown;
}
} // namespace

QPixmap qxIconPixmap(const QString &name, const QColor &color, int size, qreal devicePixelRatio)
{
    size = qMax(1, size);
    QPixmap pm(QSize(size, size) * devicePixelRatio);
    // Has to be set before the painter is opened, because the painter takes its logical
    // coordinates from it.
    pm.setDevicePixelRatio(devicePixelRatio);
    // A new pixmap's content is undefined. The transparent fill also gives it the alpha channel
    // that the shapes with cut-out marks need.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.scale(size / 24.0, size / 24.0);
    p.setPen(QPen(color, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    // The pen and brush set above are what the shapes count on: outline shapes pass no brush
    // themselves and would be filled if one were left set here.
    shapeFor(name)(p, color);
    p.end();
    return pm;
}

QIcon qxIcon(const QString &name, const QColor &color, int size)
{
    QIcon icon;
    // Two renderings let QIcon pick a sharp one for normal and high-density screens: size 24
    // yields pixmaps of 24 and 48 real pixels. Adding a smaller one would change what
    // QX_IconButton takes as the icon's natural size.
    for (qreal dpr : {1.0, 2.0})
        icon.addPixmap(qxIconPixmap(name, color, size, dpr));
    return icon;
}

// Lets a caller test a name without the warning and the placeholder that a lookup through shapeFor
// would bring.
bool qxHasIcon(const QString &name)
{
    return shapes().contains(name);
}

QStringList qxIconNames()
{
    QStringList names = shapes().keys();
    // A QHash returns its keys in no fixed order, so sorting makes the list the same on each run.
    // Aliases are listed as names of their own.
    names.sort();
    return names;
}

QPixmap qxLogoPixmap(int size)
{
    // The resource is loaded and scaled on each call. Its proportions are kept, so an image that
    // is not square fills size on its longer side and is smaller on the other.
    QPixmap logo(QStringLiteral(":/assets/images/logo.png"));
    if (!logo.isNull())
        return logo.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // a drawn logo when the resources carry none
    const qreal dpr = 2.0;
    // The drawn logo has twice the pixels for high-density screens: size 40 gives 80 x 80 real
    // pixels, still laid out as 40 x 40 because of the ratio set next.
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
    // The letter takes six tenths of the tile in whole-number arithmetic, so 40 gives 24;
    // multiplying first keeps the division from rounding to zero.
    f.setPixelSize(size * 6 / 10);
    f.setBold(true);
    p.setFont(f);
    p.drawText(QRectF(0, 0, size, size), Qt::AlignCenter, QStringLiteral("L"));
    return pm;
}
