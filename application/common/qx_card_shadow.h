#pragma once
// The soft drop shadow under a card (the workspace's cards, the bot cards, the dealer pages' cards): the picture
// QGraphicsDropShadowEffect draws, made once for a kind of card, a size and a screen density and then drawn from a
// cache, where the Qt effect renders the card into a picture and blurs it at every paint of every card. A long list
// of cards paints dozens of them at once, and the blur was the larger part of that.
//
// The shadow is made from the first card of a kind and size that is painted, so the cards that share one must have
// one outline: cards of a kind are widgets of one class and object name whose outline (the part that is not
// transparent) depends on their size only, not on their content or the light or dark look.
#include <QColor>
#include <QGraphicsEffect>
#include <QPointF>

class QX_CardShadow : public QGraphicsEffect
{
    Q_OBJECT
public:
    // Puts a shadow under `card` (which owns it) as QGraphicsDropShadowEffect draws it with this blur radius, offset
    // and colour.
    QX_CardShadow(QWidget *card, qreal blurRadius, QPointF offset, const QColor &color);

    // The grey shadow of the workspace's and the dealer pages' cards: blur 3, offset (3, 3), (128, 128, 128, 160).
    static QX_CardShadow *addGrey(QWidget *card);

    qreal blurRadius() const { return m_blurRadius; }
    QPointF offset() const { return m_offset; }
    QColor color() const { return m_color; }

    QRectF boundingRectFor(const QRectF &rect) const override;

protected:
    void draw(QPainter *painter) override;

private:
    QPixmap makeShadow(const QPixmap &card, const QRect &bounds) const;

    QWidget *m_card;
    qreal m_blurRadius;
    QPointF m_offset;
    QColor m_color;
};
