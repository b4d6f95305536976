/*
 * Shows a popup with an arrow under an anchor widget, over a layer that covers the window.
 * showPopupMenu works out the placement, creates the layer and starts the opening run;
 * hidePopupMenu, also called by a press on the layer, starts the closing run and a timer that
 * removes the layer. While a run lasts the layer paints a scaled picture of the popup, and the
 * live widget appears only once opening has finished. CustomClipShadow draws the outline, masks
 * the content to it and prepares the shadow that the layer paints. g_popup and g_visible tie these
 * steps together, and the timer checks both before it removes anything.
 */
#include "common/qx_popupwindow.h"

#include "common/qx_shadow.h"
#include "state/root_state.h"

#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QVariantAnimation>

namespace {
// Also the height of the strip above the content: the popup is this much taller than its child,
// which starts below it.
constexpr double kArrowHeight = 10;
constexpr double kArrowHalfBase = 10;
constexpr double kRadius = 10;
constexpr double kEdge = 10;
constexpr int kAnimationMs = 300;
const QPointF kShadowOffset(0, 5);
constexpr int kShadowBlur = 10;

// The layer over the whole window that holds the popup and takes every tap beside it.
class PopupLayer : public QWidget
{
public:
    PopupLayer(QWidget *window, QWidget *content, const PopupPlacement &placement) : QWidget(window)
    {
        setObjectName(QStringLiteral("popupMenuLayer"));
        setAttribute(Qt::WA_NoSystemBackground);
        setGeometry(window->rect());
        // The width is fixed before sizeHint() is asked below, since the content's height may
        // depend on it.
        content->setFixedWidth(kPopupWidth);
        m_popup = new CustomClipShadow(PopupClipper(placement.arrowX), content, this);
        m_popup->setObjectName(QStringLiteral("popupMenu"));
        const QSize size = m_popup->sizeHint();
        m_popup->setGeometry(qRound(placement.left), qRound(placement.top), size.width(), size.height());
        m_animation = new QVariantAnimation(this);
        m_animation->setDuration(kAnimationMs);
        connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
            m_value = v.toDouble();
            update();
        });
        connect(m_animation, &QVariantAnimation::finished, this, [this]() {
            if (m_visible)
                m_popup->show(); // the live content takes over from the picture
            update();
        });
        // Hidden explicitly, so that show() on the layer does not bring the live popup up before
        // the opening run has ended.
        m_popup->hide();
        show();
        raise();
    }

    void animateTo(bool visible)
    {
        m_visible = visible;
        if (!visible) {
            // When closing starts during the opening run the popup is still hidden, and the
            // picture taken for opening is used again.
            if (m_popup->isVisible())
                m_snapshot = m_popup->grab();
            m_popup->hide();
        } else {
            // Shown only for the picture. show() also delivers the pending resize event, in which
            // the popup makes its mask and its shadow.
            m_popup->show();
            m_snapshot = m_popup->grab();
            m_popup->hide();
        }
        m_animation->stop();
        // Starts from the value now on screen, so that turning round in the middle of a run does
        // not jump.
        m_animation->setStartValue(m_value);
        m_animation->setEndValue(visible ? 1.0 : 0.0);
        // The time scales with the distance between m_value and the target: 0.5 gives 150 ms, and
        // 0 is raised to 1 ms.
        m_animation->setDuration(qMax(1, int(kAnimationMs * qAbs((visible ? 1.0 : 0.0) - m_value))));
        m_animation->start();
    }
    QWidget *popup() const { return m_popup; }
    double value() const { return m_value; }

protected:
    // A press inside the popup that no widget there accepts arrives here too, since Qt passes it
    // up to the parent, and closes the popup as well.
    void mousePressEvent(QMouseEvent *event) override
    {
        event->accept(); // the screen below receives no tap
        hidePopupMenu();
    }
    void paintEvent(QPaintEvent *) override
    {
        // the shadow lies on this layer, beside and below the popup, so the popup's own bounds do not cut it
        constexpr int margin = CustomClipShadow::kShadowMargin;
        const QPoint shadowAt = m_popup->geometry().topLeft() - QPoint(margin, margin);
        QPainter p(this);
        if (m_popup->isVisible()) {
            p.drawImage(shadowAt, m_popup->shadow());
            return;
        }
        if (m_snapshot.isNull() || m_value <= 0)
            return;
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const QPointF centre = QRectF(m_popup->geometry()).center();
        p.setOpacity(m_value);
        // Scales about the popup's centre: a point x lands at centre + value * (x - centre). With
        // the centre at 100 and a value of 0.5, 40 is drawn at 70.
        p.translate(centre);
        p.scale(m_value, m_value);
        p.translate(-centre);
        p.drawImage(shadowAt, m_popup->shadow());
        p.drawPixmap(m_popup->geometry().topLeft(), m_snapshot);
    }

private:
    CustomClipShadow *m_popup;
    QVariantAnimation *m_animation;
    QPixmap m_snapshot;
    double m_value = 0;
    bool m_visible = false;
};

// Weak, because the layer is a child of the window and is destroyed with it.
QPointer<PopupLayer> g_popup;
// Turns false as soon as closing starts, while the layer is still there for the rest of the run.
bool g_visible = false;
} // namespace

// Runs clockwise from the left foot of the arrow; the height includes the arrow's strip. For 200 x
// 110 with arrowX 100 it goes from (90, 10) over the tip (100, 0) to (110, 10), then round the
// body, whose corners span y 10 to 110. Both feet lie on the straight top edge only while arrowX
// is between 20 and the width less 20; it is not clamped here.
QPainterPath PopupClipper::getClip(const QSizeF &size) const
{
    const double w = size.width();
    const double h = size.height();
    const double a = arrowX;
    const double d = 2 * kRadius;
    QPainterPath path;
    path.moveTo(a - kArrowHalfBase, kArrowHeight);
    path.lineTo(a, 0);
    path.lineTo(a + kArrowHalfBase, kArrowHeight);
    path.lineTo(w - kRadius, kArrowHeight);
    path.arcTo(QRectF(w - d, kArrowHeight, d, d), 90, -90);
    path.lineTo(w, h - kRadius);
    path.arcTo(QRectF(w - d, h - d, d, d), 0, -90);
    path.lineTo(kRadius, h);
    path.arcTo(QRectF(0, h - d, d, d), 270, -90);
    path.lineTo(0, kArrowHeight + kRadius);
    path.arcTo(QRectF(0, kArrowHeight, d, d), 180, -90);
    path.closeSubpath();
    return path;
}

CustomClipShadow::CustomClipShadow(const PopupClipper &clipper_, QWidget *child, QWidget *parent)
    : QWidget(parent), clipper(clipper_), m_child(child)
{
    child->setParent(this);
    child->move(0, int(kArrowHeight));
    child->show();
}

QSize CustomClipShadow::sizeHint() const
{
    // A minimum height set on the content counts too, as sizeHint() alone need not include it.
    const QSize content = m_child->sizeHint().expandedTo(m_child->minimumSize());
    return QSize(kPopupWidth, content.height() + int(kArrowHeight));
}

QPainterPath CustomClipShadow::innerOutline() const
{
    // the outline one pixel inside the edge, which the edge line keeps free of content
    return clipper.getClip(QSizeF(width() - 2, height() - 2)).translated(1, 1);
}

void CustomClipShadow::resizeEvent(QResizeEvent *)
{
    m_child->setGeometry(0, int(kArrowHeight), width(), height() - int(kArrowHeight));
    // The mask is in the child's coordinates, hence the shift up by the arrow's height: the body's
    // top edge at 11 becomes 1, and the arrow falls above the child.
    m_child->setMask(QRegion(innerOutline().translated(0, -kArrowHeight).toFillPolygon().toPolygon()));
    // _ShadowPainter: the outline shifted by the shadow's offset, filled black at 50 %, blurred; the picture
    // reaches kShadowMargin beyond the popup on every side, so the blur fades out in full
    const QPainterPath outline = clipper.getClip(QSizeF(size()));
    QImage shadow(size() + QSize(2 * kShadowMargin, 2 * kShadowMargin), QImage::Format_ARGB32_Premultiplied);
    shadow.fill(Qt::transparent);
    QPainter sp(&shadow);
    sp.setRenderHint(QPainter::Antialiasing);
    // The margin added here is taken off again when the layer places the picture, so on screen
    // only the offset of 5 pixels down remains.
    sp.fillPath(outline.translated(kShadowOffset + QPointF(kShadowMargin, kShadowMargin)), QColor(0, 0, 0, 128));
    sp.end();
    m_shadow = qx_blurredAlpha(shadow, kShadowBlur);
}

void CustomClipShadow::paintEvent(QPaintEvent *)
{
    const qx_theme_color &c = qx_theme::theme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(clipper.getClip(QSizeF(size())), c.backgroundColor);
    // an edge in the border colour: on a dark page a black shadow does not show, the edge does
    p.setPen(QPen(c.borderColor, 1));
    // The half pixel puts a 1 pixel pen on whole pixels: at a width of 200 the line runs from 0.5
    // to 199.5 and covers 0 to 200, all inside the widget.
    p.drawPath(clipper.getClip(QSizeF(width() - 1, height() - 1)).translated(0.5, 0.5));
}

// Centres the popup under the anchor, then moves it to stay kEdge away from the window's sides.
// arrowX is measured from the final left, so the tip stays on the anchor's centre: a popup pushed
// 30 to the right has its arrow 30 further left. The right side is checked last and wins in a
// window too narrow for both.
PopupPlacement popupPlacement(const QRectF &anchor, double windowWidth)
{
    const double half = kPopupWidth / 2.0;
    double left = anchor.x() + anchor.width() / 2 - half;
    if (left < kEdge)
        left = kEdge;
    if (left + kPopupWidth > windowWidth - kEdge)
        left = windowWidth - kPopupWidth - kEdge;
    return PopupPlacement{left, anchor.y() + anchor.height(), anchor.x() + anchor.width() / 2 - left};
}

void showPopupMenu(QWidget *context, QWidget *anchor, QWidget *content)
{
    if (!anchor || !content)
        return;
    // The context must lie in the anchor's window, because mapTo() below needs an ancestor of the
    // anchor.
    QWidget *window = (context ? context : anchor)->window();
    if (g_popup) {
        // the old popup leaves at once; its layer would otherwise take the taps meant for the new one
        g_popup->hide();
        g_popup->deleteLater();
    }
    const QRect box(anchor->mapTo(window, QPoint(0, 0)), anchor->size());
    const PopupPlacement placement = popupPlacement(QRectF(box), window->width());
    g_popup = new PopupLayer(window, content, placement);
    g_visible = true;
    g_popup->animateTo(true);
}

void hidePopupMenu()
{
    if (!g_popup)
        return;
    g_visible = false;
    g_popup->animateTo(false);
    QPointer<PopupLayer> hiding = g_popup;
    QTimer::singleShot(kAnimationMs, [hiding]() {
        // In the meantime the layer may have been destroyed with its window or replaced by a newer
        // popup, so it is removed only if it is still the current one and still closing.
        if (hiding && hiding == g_popup && !g_visible) {
            hiding->hide();
            hiding->deleteLater();
            g_popup = nullptr;
        }
    });
}

QWidget *popupMenuLayer()
{
    return g_popup;
}

bool popupMenuVisible()
{
    // Both are needed: g_visible stays true when the window takes an open popup with it.
    return g_popup && g_visible;
}
