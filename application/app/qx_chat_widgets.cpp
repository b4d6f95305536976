/*
 * Paints the small controls of a chat tree, turns held presses and pointer moves into callbacks,
 * and draws the icons at run time. A drag has two halves that share no state: ChatLongPress
 * filters a row's events and reports a held press, and ChatDragTile then reports moves and the
 * release. The text widgets store a colour that stays invalid until it is set, and paint with the
 * palette's colour until then. The icon functions draw into transparent pixmaps; chatModelIcon
 * also keeps its results.
 */
#include "app/qx_chat_widgets.h"

#include <QMenu>
#include <QProxyStyle>

#include "state/root_state.h"

#include <QEvent>
#include <QHash>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

// ---- rows and labels -----------------------------------------------------------------------------------------------

QColor selectedRowColor()
{
    return isDark() ? QColor(0xFF3A3A40) : QColor(0xFFEEEEEE);
}

ChatTreeRow::ChatTreeRow(const QColor &background, const QColor &line, QWidget *parent)
    : QWidget(parent), m_background(background), m_line(line)
{
}

void ChatTreeRow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), m_background);
    // Drawn after the background, which would otherwise cover it. In a row 40 pixels high the line
    // lies at y = 39.
    p.fillRect(QRect(0, height() - 1, width(), 1), m_line);
}

ChatElideLabel::ChatElideLabel(const QString &text, QWidget *parent) : QWidget(parent), m_text(text)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void ChatElideLabel::setTextColor(const QColor &color)
{
    m_color = color;
    update();
}

QSize ChatElideLabel::sizeHint() const
{
    // Asks for the width of the uncut text, so a layout with enough room shows it whole.
    const QMargins m = contentsMargins();
    return QSize(fontMetrics().horizontalAdvance(m_text) + m.left() + m.right(),
                 fontMetrics().height() + m.top() + m.bottom());
}

QSize ChatElideLabel::minimumSizeHint() const
{
    // The zero width lets a layout squeeze the label below its text, which paintEvent then cuts.
    // The height is kept, so the line is not clipped vertically.
    return QSize(0, sizeHint().height());
}

void ChatElideLabel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setPen(m_color.isValid() ? m_color : palette().color(QPalette::WindowText));
    const QRect r = contentsRect();
    p.drawText(r, Qt::AlignVCenter | Qt::AlignLeft, fontMetrics().elidedText(m_text, Qt::ElideRight, r.width()));
}

ChatModelButton::ChatModelButton(QWidget *parent) : QToolButton(parent)
{
    setIconSize(QSize(24, 24));
    setCursor(Qt::PointingHandCursor);
}

void ChatModelButton::setTextColor(const QColor &color)
{
    m_color = color;
    update();
}

// Centres icon, gap and name as one block. At width 200 with a 100-pixel name, room is 200 - 24 -
// 8 = 168, the block is 132 wide and starts at x = 34. A 300-pixel name is held to 168, so the
// block fills the width from x = 0. The height leaves out the bottom line's pixel.
QRect ChatModelButton::contentRect() const
{
    constexpr int gap = 8;
    const int iconSide = iconSize().width();
    const int room = qMax(0, width() - iconSide - gap);
    const int textWidth = qMin(room, fontMetrics().horizontalAdvance(text()));
    const int whole = iconSide + gap + textWidth;
    return QRect((width() - whole) / 2, 0, whole, height() - 1);
}

void ChatModelButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The base class's painting is not called, so hover and press feedback is drawn here: a
    // translucent grey, stronger while the button is down.
    if (underMouse() || isDown())
        p.fillRect(rect(), QColor(128, 128, 128, isDown() ? 60 : 30));
    p.fillRect(QRect(0, height() - 1, width(), 1), QColor(Qt::gray));
    const QRect r = contentRect();
    const int iconSide = iconSize().width();
    icon().paint(&p, QRect(r.left(), r.top() + (r.height() - iconSide) / 2, iconSide, iconSide));
    // The 8 has to stay equal to the gap in contentRect(); otherwise the width left for the name
    // no longer matches the one measured there.
    const QRect textRect(r.left() + iconSide + 8, r.top(), r.width() - iconSide - 8, r.height());
    p.setPen(m_color.isValid() ? m_color : palette().color(QPalette::ButtonText));
    p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
               fontMetrics().elidedText(text(), Qt::ElideRight, textRect.width()));
}

// ---- dragging ------------------------------------------------------------------------------------------------------

ChatLongPress::ChatLongPress(QWidget *owner, int ms, std::function<void(const QPoint &, const QPoint &)> onLongPress)
    : QObject(owner), m_timer(new QTimer(this)), m_onLongPress(std::move(onLongPress))
{
    // One press gives at most one report. The constructor installs no filter, so
    // installEventFilter has to be called on the row with this object.
    m_timer->setSingleShot(true);
    m_timer->setInterval(ms);
    connect(m_timer, &QTimer::timeout, this, [this]() {
        if (m_onLongPress)
            m_onLongPress(m_pressGlobal, m_pressLocal);
    });
}

bool ChatLongPress::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *e = static_cast<QMouseEvent *>(event);
        if (e->button() == Qt::LeftButton) {
            // The global point measures later movement even if the row itself moves; the local one
            // is the offset handed to the callback.
            m_pressGlobal = e->globalPosition().toPoint();
            m_pressLocal = e->position().toPoint();
            m_watched = qobject_cast<QWidget *>(watched);
            // Starting a running timer restarts it, so a new press gets its full waiting time.
            m_timer->start();
        }
        break;
    }
    case QEvent::MouseMove: {
        auto *e = static_cast<QMouseEvent *>(event);
        // Measured from the press, not from the last move, so slow drifting adds up. 6 right and 6
        // down make 12 and the wait goes on; 7 and 6 make 13 and end it.
        if (m_timer->isActive() && (e->globalPosition().toPoint() - m_pressGlobal).manhattanLength() > 12)
            m_timer->stop();
        break;
    }
    case QEvent::MouseButtonRelease:
    // Without this the timer could still fire for a row hidden during the press.
    case QEvent::Hide:
        m_timer->stop();
        break;
    default:
        break;
    }
    // The base returns false, so the row still receives its events and ordinary clicks keep
    // working.
    return QObject::eventFilter(watched, event);
}

ChatDragTile::ChatDragTile(const QString &title, QWidget *parent, std::function<void(const QPoint &)> onMove,
                           std::function<void(const QPoint &)> onRelease)
    : QLabel(title, parent), m_onMove(std::move(onMove)), m_onRelease(std::move(onRelease))
{
    setObjectName(QStringLiteral("chatDragTile"));
    setFixedSize(240, 50);
    setContentsMargins(12, 0, 12, 0);
    setStyleSheet(QStringLiteral("QLabel { background: rgba(33,150,243,200); color: white; border-radius: 4px; }"));
    // Moves arrive even when no button was pressed on the tile itself.
    setMouseTracking(true);
}

void ChatDragTile::mouseMoveEvent(QMouseEvent *event)
{
    // Subtracting grabOffset keeps the grabbed point under the pointer: with the pointer at (150,
    // 90) in the parent and an offset of (20, 10), the tile goes to (130, 80). The callback runs
    // afterwards and finds the tile already moved.
    const QPoint global = event->globalPosition().toPoint();
    if (parentWidget())
        move(parentWidget()->mapFromGlobal(global) - grabOffset);
    if (m_onMove)
        m_onMove(global);
    event->accept();
}

void ChatDragTile::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    if (m_onRelease)
        m_onRelease(event->globalPosition().toPoint());
}

ChatInputBlocker::ChatInputBlocker(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("inputBlocker"));
    setAttribute(Qt::WA_NoSystemBackground);
}

bool ChatInputBlocker::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
        // Accepting and returning true keeps the event from passing on to the parent. Other
        // events, such as painting and keys, take the normal path.
        event->accept();
        return true;
    default:
        return QWidget::event(event);
    }
}

// ---- icons ---------------------------------------------------------------------------------------------------------

QIcon chatModelIcon(const QString &key, const QString &name)
{
    // Looked up by key alone: a later call with the same key and another name gets the first badge
    // back.
    static QHash<QString, QIcon> cache;
    if (auto it = cache.constFind(key); it != cache.constEnd())
        return it.value();
    QPixmap pm(48, 48);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // The hue follows from the key, so a model keeps its colour. The remainder stays within 0 to
    // 359, as fromHsv requires; a hash of 1000 gives 280.
    const QColor color = QColor::fromHsv(int(qHash(key) % 360), 150, 200);
    p.setBrush(color);
    p.setPen(Qt::NoPen);
    p.drawEllipse(QRect(2, 2, 44, 44));
    p.setPen(Qt::white);
    QFont f;
    f.setPixelSize(24);
    f.setBold(true);
    p.setFont(f);
    p.drawText(QRect(0, 0, 48, 48), Qt::AlignCenter, name.left(1).toUpper());
    p.end();
    return cache[key] = QIcon(pm);
}

QIcon chatMenuIcon(const QColor &color)
{
    QPixmap pm(48, 48);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    for (int i = 0; i < 3; ++i)
        p.fillRect(QRect(8, 12 + i * 10, 32, 4), color);
    return QIcon(pm);
}

QIcon chatGlyphIcon(const QString &glyph, const QColor &color, int size)
{
    QPixmap pm(size * 2, size * 2);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(color, 2));
    p.drawRoundedRect(QRectF(1, 1, size * 2 - 2, size * 2 - 2), 4, 4);
    QFont f;
    // Longer glyphs get a smaller font to fit the frame: at size 24 the pixmap is 48 wide, and
    // three letters are drawn at 16 pixels instead of 24.
    f.setPixelSize(glyph.size() > 2 ? size * 2 / 3 : size);
    f.setBold(true);
    p.setFont(f);
    p.drawText(QRect(0, 0, size * 2, size * 2), Qt::AlignCenter, glyph);
    return QIcon(pm);
}

QIcon chatMoreIcon(const QColor &color)
{
    QPixmap pm(40, 40);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(color);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 3; ++i)
        p.drawEllipse(QPointF(20, 9 + i * 11), 3.5, 3.5);
    return QIcon(pm);
}

namespace {
class MenuIconStyle : public QProxyStyle
{
public:
    explicit MenuIconStyle(int size) : m_size(size) {}
    int pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const override
    {
        if (metric == PM_SmallIconSize)
            return m_size;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }

private:
    int m_size;
};
} // namespace

void setMenuIconSize(QMenu *menu, int size)
{
    // setStyle does not take ownership, so the parent set below is what frees the style. A second
    // call on the same menu leaves the earlier style alive until the menu goes.
    auto *style = new MenuIconStyle(size);
    style->setParent(menu); // goes with the menu
    menu->setStyle(style);
}
