#include "common/qx_card_shadow.h"

#include <QGraphicsDropShadowEffect>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QPainter>
#include <QPixmapCache>
#include <QWidget>
#include <QtMath>

QX_CardShadow::QX_CardShadow(QWidget *card, qreal blurRadius, QPointF offset, const QColor &color)
    : QGraphicsEffect(card), m_card(card), m_blurRadius(blurRadius), m_offset(offset), m_color(color)
{
    card->setGraphicsEffect(this);
}

QX_CardShadow *QX_CardShadow::addGrey(QWidget *card)
{
    return new QX_CardShadow(card, 3, QPointF(3, 3), QColor(128, 128, 128, 160));
}

QRectF QX_CardShadow::boundingRectFor(const QRectF &rect) const
{
    // the card and its shadow, which reaches the blur radius beyond the card's outline moved by the offset
    return rect.united(rect.translated(m_offset).adjusted(-m_blurRadius, -m_blurRadius, m_blurRadius, m_blurRadius));
}

void QX_CardShadow::draw(QPainter *painter)
{
    const QRectF source = sourceBoundingRect(Qt::LogicalCoordinates);
    if (source.isEmpty()) {
        drawSource(painter);
        return;
    }
    // where the shadow's picture lies against the card's top left corner
    const QRect bounds = boundingRectFor(QRectF(QPointF(0, 0), source.size())).toAlignedRect();
    const qreal dpr = painter->device() ? painter->device()->devicePixelRatio() : 1.0;
    const QString key = QStringLiteral("qx_card_shadow:%1/%2:%3x%4@%5:%6,%7,%8,%9")
                            .arg(QLatin1String(m_card->metaObject()->className()), m_card->objectName())
                            .arg(source.width())
                            .arg(source.height())
                            .arg(dpr)
                            .arg(m_blurRadius)
                            .arg(m_offset.x())
                            .arg(m_offset.y())
                            .arg(m_color.rgba());
    QPixmap shadow;
    if (!QPixmapCache::find(key, &shadow)) {
        // the first card of its kind and size that is painted gives the outline
        const QPixmap card = sourcePixmap(Qt::LogicalCoordinates, nullptr, QGraphicsEffect::NoPad);
        if (!card.isNull()) {
            shadow = makeShadow(card, bounds);
            QPixmapCache::insert(key, shadow);
        }
    }
    if (!shadow.isNull())
        painter->drawPixmap(source.topLeft() + QPointF(bounds.topLeft()), shadow);
    drawSource(painter);
}

QPixmap QX_CardShadow::makeShadow(const QPixmap &card, const QRect &bounds) const
{
    // Qt's own drop shadow, over a picture of the card, with the shadow moved far enough to the right to stand apart
    // from the card: cut out, it is the shadow alone. The blur reads nothing but the card's outline and empty space
    // beside it, so the distance changes nothing; it is even because a wide blur halves the picture by pairs of pixels.
    const QSizeF size = card.deviceIndependentSize();
    const int apart = 2 * qCeil((size.width() + 2 * m_blurRadius + qAbs(m_offset.x()) + 4) / 2);
    QGraphicsScene scene;
    auto *item = new QGraphicsPixmapItem(card);
    auto *blur = new QGraphicsDropShadowEffect;
    blur->setBlurRadius(m_blurRadius);
    blur->setOffset(m_offset + QPointF(apart, 0));
    blur->setColor(m_color);
    item->setGraphicsEffect(blur);
    scene.addItem(item);
    // the whole of it, card and shadow, is drawn: what lies outside the picture drawn on would be left out of the blur
    const QRect whole = blur->boundingRectFor(QRectF(QPointF(0, 0), size)).toAlignedRect();
    const qreal dpr = card.devicePixelRatio();
    QImage picture(whole.size() * dpr, QImage::Format_ARGB32_Premultiplied);
    picture.setDevicePixelRatio(dpr);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    scene.render(&painter, QRectF(QPointF(0, 0), whole.size()), whole, Qt::IgnoreAspectRatio);
    painter.end();
    const QRect cut = bounds.translated(apart - whole.left(), -whole.top());
    QImage shadow = picture.copy(QRect(cut.topLeft() * dpr, cut.size() * dpr));
    shadow.setDevicePixelRatio(dpr);
    return QPixmap::fromImage(std::move(shadow));
}
