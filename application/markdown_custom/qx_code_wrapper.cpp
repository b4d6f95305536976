/*
 * Lays a copy button over a code view and drives its icon. The button is a plain widget whose
 * painting and clicks are handled in the wrapper's event filter; a left click leads to copy(),
 * which fills the clipboard, switches to the check mark and schedules the way back. setIcon()
 * moves the current icon to m_previous and starts the fade, whose ticks repaint the button with
 * both icons blended.
 */
#include "markdown_custom/qx_code_wrapper.h"

#include "common/qx_icons.h"
#include "state/root_state.h"

#include <QApplication>
#include <QClipboard>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace {
constexpr int kIconSize = 20;
constexpr int kInset = 16;
quint64 nextKey()
{
    // One counter serves all wrappers. It is raised before it is returned, so the first key is 1
    // and differs from the 0 of a default SwitchIcon.
    static quint64 key = 0;
    return ++key;
}
} // namespace

CodeWrapperWidget::CodeWrapperWidget(QWidget *codeView, const QString &code, QWidget *parent)
    : QWidget(parent), m_codeView(codeView), m_code(code), m_button(new QWidget(this)),
      m_fade(new QVariantAnimation(this))
{
    // growing taller (a streamed code block) draws only the new part
    setAttribute(Qt::WA_StaticContents);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The layout makes the code view a child of the wrapper. The button stays out of the layout,
    // so it floats above the view and placeButton() has to position it.
    layout->addWidget(m_codeView);
    m_button->setObjectName(QStringLiteral("copyButton"));
    m_button->setFixedSize(kIconSize + 8, kIconSize + 8);
    m_button->setCursor(Qt::PointingHandCursor);
    m_button->setToolTip(QStringLiteral("Copy"));
    m_button->installEventFilter(this);
    m_button->raise();
    // Both icons start equal and the fade is idle, so the first paint shows the copy icon at full
    // strength.
    _switchWidget = {false, nextKey()};
    m_previous = _switchWidget;
    m_fade->setDuration(200);
    m_fade->setStartValue(0.0);
    m_fade->setEndValue(1.0);
    connect(m_fade, &QVariantAnimation::valueChanged, m_button, qOverload<>(&QWidget::update));
}

bool CodeWrapperWidget::hasHeightForWidth() const
{
    return m_codeView->hasHeightForWidth();
}

int CodeWrapperWidget::heightForWidth(int width) const
{
    return m_codeView->hasHeightForWidth() ? m_codeView->heightForWidth(width) : m_codeView->sizeHint().height();
}

QSize CodeWrapperWidget::sizeHint() const
{
    return m_codeView->sizeHint();
}

void CodeWrapperWidget::copy()
{
    QGuiApplication::clipboard()->setText(m_code, QClipboard::Clipboard);
    setIcon(true);
    // With this as context, Qt drops the call when the wrapper is deleted within the 2 seconds.
    QTimer::singleShot(2000, Qt::PreciseTimer, this, [this] { setIcon(false); });
}

void CodeWrapperWidget::setIcon(bool checkMark)
{
    m_previous = _switchWidget;
    _switchWidget = {checkMark, nextKey()};
    if (!isVisible()) {
        // off screen: nothing to draw
        m_fade->stop();
        return;
    }
    // start() does nothing on a running animation, so without the stop a change during a fade
    // would not begin at 0.
    m_fade->stop();
    m_fade->start();
}

void CodeWrapperWidget::placeButton()
{
    // For a width of 400 the button starts at 400 - 16 - 28 + 4 = 360. The icon sits 4 pixels
    // inside it and ends at 384, which keeps 16 pixels to the right edge; the top works out the
    // same way.
    m_button->move(width() - kInset - m_button->width() + 4, kInset - 4);
    m_button->raise();
}

void CodeWrapperWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeButton();
}

void CodeWrapperWidget::paintButton(QWidget *button)
{
    QPainter p(button);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor color = isDark() ? QColor(0xc9, 0xd1, 0xd9) : QColor(0x57, 0x60, 0x6a);
    const QRect r((button->width() - kIconSize) / 2, (button->height() - kIconSize) / 2, kIconSize, kIconSize);
    // An idle or stopped fade counts as finished, which leaves only the current icon. While
    // running, t = 0.25 draws the previous icon at 0.75 and the new one at 0.25.
    const qreal t = m_fade->state() == QAbstractAnimation::Running ? m_fade->currentValue().toReal() : 1.0;
    auto draw = [&](const SwitchIcon &icon, qreal opacity) {
        if (opacity <= 0)
            return;
        p.setOpacity(opacity);
        const QColor c = icon.checkMark ? QColor(0x1a, 0x7f, 0x37) : color;
        qxIcon(icon.checkMark ? QStringLiteral("check") : QStringLiteral("copy"), c, kIconSize)
            .paint(&p, r);
    };
    draw(m_previous, 1.0 - t);
    draw(_switchWidget, t);
}

bool CodeWrapperWidget::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_button) {
        if (event->type() == QEvent::Paint) {
            paintButton(m_button);
            return true;
        }
        if (event->type() == QEvent::MouseButtonRelease) {
            auto *me = static_cast<QMouseEvent *>(event);
            // The button that was pressed also gets the release when the pointer has left it, so
            // the position is tested: dragging off before letting go cancels the copy.
            if (me->button() == Qt::LeftButton && m_button->rect().contains(me->position().toPoint()))
                copy();
            return true;
        }
        // Swallowed so that the press does not travel on to the parent widgets.
        if (event->type() == QEvent::MouseButtonPress)
            return true;
    }
    return QWidget::eventFilter(watched, event);
}
