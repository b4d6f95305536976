/*
 * Implements a draggable divider and a drawer that lies over its parent page. The divider only
 * reports positions while the left button is held; the owner's callback has to move the border.
 * The drawer follows its parent through an event filter, and each change of its own size lays out
 * the panel again. A press on the scrim only calls onClose, so hiding the drawer is left to the
 * owner.
 */
#include "common/qx_drawer.h"

#include "common/qx_web_cover.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

ChatSplitterBar::ChatSplitterBar(QWidget *parent, std::function<void(double)> onDrag)
    : QWidget(parent), m_onDrag(std::move(onDrag))
{
    setObjectName(QStringLiteral("chatSplitter"));
    setCursor(Qt::SplitHCursor);
}

void ChatSplitterBar::setColor(const QColor &color)
{
    m_color = color;
    update();
}

void ChatSplitterBar::paintEvent(QPaintEvent *)
{
    QPainter(this).fillRect(rect(), m_color);
}

void ChatSplitterBar::mousePressEvent(QMouseEvent *event)
{
    m_dragging = event->button() == Qt::LeftButton;
    event->accept();
}

void ChatSplitterBar::mouseMoveEvent(QMouseEvent *event)
{
    // The parent's coordinates are used because the bar itself may move during the drag, which
    // would shift its own.
    if (m_dragging && m_onDrag && parentWidget())
        m_onDrag(mapToParent(event->position().toPoint()).x());
    event->accept();
}

void ChatSplitterBar::mouseReleaseEvent(QMouseEvent *event)
{
    m_dragging = false;
    event->accept();
}

namespace {
// the scrim over the page beside the panel
const QColor kScrim(0, 0, 0, 0x8A);
} // namespace

ChatDrawer::ChatDrawer(QWidget *parent, std::function<void()> onClose) : QWidget(parent), m_onClose(std::move(onClose))
{
    setObjectName(QStringLiteral("chatDrawer"));
    m_panel = new QWidget(this);
    m_panel->setObjectName(QStringLiteral("chatDrawerPanel"));
    m_panel->setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(m_panel);
    layout->setContentsMargins(0, 0, 0, 0);
    if (parent)
        parent->installEventFilter(this);
    // a web page under the drawer stays live beside the panel, under the scrim
    qx_web_cover::letPageShowThrough(this, kScrim, [this]() { return QRegion(m_panel->geometry()); });
}

void ChatDrawer::open()
{
    if (parentWidget())
        setGeometry(parentWidget()->rect());
    show();
    raise();
}

bool ChatDrawer::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible())
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

void ChatDrawer::paintEvent(QPaintEvent *)
{
    QPainter(this).fillRect(rect(), kScrim);
}

void ChatDrawer::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    if (!m_panel->geometry().contains(event->position().toPoint()) && m_onClose)
        m_onClose();
}

void ChatDrawer::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The panel is 304 wide from a drawer width of 360 up. Below that it leaves 56 free: 320 gives
    // 264, and 40 gives 0 instead of a negative width.
    m_panel->setGeometry(0, 0, qMin(304, qMax(0, width() - 56)), height());
}
