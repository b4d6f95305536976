#include "common/qx_link_button.h"

#include <QEvent>
#include <QStyleOptionToolButton>
#include <QStylePainter>

QX_LinkButton::QX_LinkButton(QWidget *parent) : QToolButton(parent)
{
    setAutoRaise(true);
    // a pointer that moves over the link is reported even with no button held, which is what lights it
    setMouseTracking(true);
}

bool QX_LinkButton::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::Enter:
    case QEvent::Leave:
    case QEvent::Hide:
        // an entry reported when the link came up under the pointer comes with no move: wait for one
        m_pointerMoved = false;
        break;
    case QEvent::MouseMove:
    case QEvent::MouseButtonPress:
        if (!m_pointerMoved) {
            m_pointerMoved = true;
            update();
        }
        break;
    default:
        break;
    }
    return QToolButton::event(event);
}

void QX_LinkButton::paintEvent(QPaintEvent *)
{
    QStylePainter p(this);
    QStyleOptionToolButton option;
    initStyleOption(&option);
    if (!m_pointerMoved)
        option.state &= ~QStyle::State_MouseOver;
    p.drawComplexControl(QStyle::CC_ToolButton, option);
}
