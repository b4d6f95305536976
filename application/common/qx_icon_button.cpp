/*
 * Paints an icon centred in a fixed box and turns a left press and release inside it into one call
 * of onTap. The mouse handlers only record pressed and hover state and ask for a repaint;
 * paintEvent reads that state to choose the feedback disc. An empty onTap switches off both the
 * feedback and the event handling.
 */
#include "common/qx_icon_button.h"

#include "state/root_state.h"

#include <QMouseEvent>
#include <QPainter>

QX_IconButton::QX_IconButton(double width, double height, const QIcon &icon, std::function<void()> onTap_,
                             QWidget *parent)
    : QWidget(parent), onTap(std::move(onTap_)), m_icon(icon)
{
    setObjectName(QStringLiteral("QX_IconButton"));
    setFixedSize(qRound(width), qRound(height));
    if (onTap)
        setCursor(Qt::PointingHandCursor);
}

void QX_IconButton::setIcon(const QIcon &icon)
{
    m_icon = icon;
    update();
}

void QX_IconButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (onTap && (m_pressed || m_hover)) {
        QColor feedback = qx_theme::theme().textColor;
        // Pressed wins over hover: alpha 40 against 18 out of 255, so the disc is a faint tint of
        // the text colour.
        feedback.setAlpha(m_pressed ? 40 : 18);
        p.setPen(Qt::NoPen);
        p.setBrush(feedback);
        const int d = qMin(width(), height());
        p.drawEllipse(QRect(0, 0, d, d).translated((width() - d) / 2, (height() - d) / 2));
    }
    // the icon at the size it was made for (its smallest rendering), never larger than the box
    int side = qMin(width(), height());
    const QList<QSize> sizes = m_icon.availableSizes();
    if (!sizes.isEmpty()) {
        int natural = sizes.first().width();
        for (const QSize &s : sizes)
            natural = qMin(natural, s.width());
        // Pixmaps 24 and 48 wide in a 40 x 32 box give side 24, painted at (8, 4).
        side = qMin(side, natural);
    }
    const QRect target((width() - side) / 2, (height() - side) / 2, side, side);
    m_icon.paint(&p, target, Qt::AlignCenter, isEnabled() ? QIcon::Normal : QIcon::Disabled);
}

void QX_IconButton::mousePressEvent(QMouseEvent *event)
{
    if (!onTap || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    m_pressed = true;
    update();
    event->accept();
}

void QX_IconButton::mouseReleaseEvent(QMouseEvent *event)
{
    if (!onTap || !m_pressed) {
        event->ignore();
        return;
    }
    m_pressed = false;
    update();
    event->accept();
    // Qt sends the release to the widget that got the press, so dragging off before letting go
    // cancels the tap.
    if (rect().contains(event->position().toPoint())) {
        auto tap = onTap; // the handler may delete this button
        tap();
    }
}

void QX_IconButton::enterEvent(QEnterEvent *)
{
    m_hover = true;
    update();
}

void QX_IconButton::leaveEvent(QEvent *)
{
    m_hover = false;
    update();
}
