/*
 * Builds, places and shows a toast from its constructor, so creating the object is enough to put
 * it on screen. A toast enters a shared list before it is placed, and place() reads that list to
 * stack a top-right toast under the visible ones of the same parent. In the timed form an
 * animation shrinks the fraction that paintEvent() draws as the bar, while a separate timer calls
 * close(). Closing also deletes the toast, and closed() goes out once, from closeEvent() or else
 * from the destructor.
 */
#include "common/qx_toast.h"
#include "common/qx_plain_text.h"

#include "common/qx_icons.h"
#include "common/qx_progress.h"
#include "state/root_state.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPropertyAnimation>
#include <QTimer>
#include <QVariantAnimation>

namespace {
constexpr int kMargin = 16;
constexpr int kGap = 8;
constexpr int kSlideMs = 600;
const QColor kBarColor(0xFF01CB67);
const QColor kFailureColor(0xFFF44336);

// Toasts in order of creation, held by weak pointers: the list owns none of them, so readers check
// an entry for null first.
QList<QPointer<QX_Toast>> &registry()
{
    static QList<QPointer<QX_Toast>> list;
    return list;
}
} // namespace

QX_Toast::QX_Toast(const QString &text, QWidget *context, const Options &options)
    : QFrame(context ? context->window() : nullptr), m_options(options)
{
    setObjectName(QStringLiteral("QX_Toast"));
    setAttribute(Qt::WA_DeleteOnClose);
    // The timed form lets clicks through to what lies beneath; the persistent form takes them.
    setAttribute(Qt::WA_TransparentForMouseEvents, options.kind == Kind::Success);
    if (!parentWidget())
        setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint);
    const auto &c = qx_theme::theme();
    // an edge in the border colour besides the shadow: on a dark page the shadow alone does not show
    setStyleSheet(QStringLiteral("#QX_Toast { background: %1; border: 1px solid %3; border-radius: 8px; }"
                                 " QLabel { color: %2; }")
                      .arg(c.backgroundColor.name(QColor::HexArgb), c.textColor.name(QColor::HexArgb),
                           c.borderColor.name(QColor::HexArgb)));
    auto *shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(16);
    shadow->setOffset(0, 3);
    shadow->setColor(QColor(0, 0, 0, 80));
    setGraphicsEffect(shadow);

    auto *row = new QHBoxLayout(this);
    // The timed form's deeper bottom margin leaves room for the bar, which is drawn from 10 to 6
    // px above the lower edge.
    row->setContentsMargins(16, 12, 16, options.kind == Kind::Success ? 16 : 12);
    row->setSpacing(options.spacing);
    if (options.spinner)
        row->addWidget(new QX_CircularProgress(this, 20));
    if (!options.iconName.isEmpty()) {
        auto *icon = new QLabel(this);
        // Failure wins over the icon's name: a failed toast with the "success" icon is still red.
        const QColor iconColor = options.failure                                ? kFailureColor
                                 : options.iconName == QLatin1String("success") ? kBarColor
                                                                                : c.textColor;
        icon->setPixmap(qxIcon(options.iconName, iconColor, 22).pixmap(22, 22));
        row->addWidget(icon);
    }
    m_label = qx::plainLabel(text, this);
    m_label->setObjectName(QStringLiteral("toastText"));
    m_label->setWordWrap(true);
    m_label->setMaximumWidth(360);
    row->addWidget(m_label, 1);
    setMinimumWidth(220);
    // The size must be settled before place(), which works from width() and height().
    adjustSize();

    registry() << this;
    place(true);
    show();
    raise();

    if (options.kind == Kind::Success) {
        m_countdown = new QVariantAnimation(this);
        m_countdown->setStartValue(1.0);
        m_countdown->setEndValue(0.0);
        m_countdown->setDuration(options.durationMs);
        connect(m_countdown, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
            m_remaining = v.toDouble();
            update();
        });
        m_countdown->start();
        // The close does not hang on the animation: a timer ends the toast even where animations are throttled.
        QTimer::singleShot(options.durationMs, this, [this]() { close(); });
    }
}

QX_Toast::~QX_Toast()
{
    // QPointer is cleared only in the base destructors, so this toast's entry still matches here.
    registry().removeAll(this);
    registry().removeAll(QPointer<QX_Toast>());
    // Still unsignalled when the toast is deleted without a close, for example along with its
    // parent.
    if (!m_closedSignalled)
        emit closed();
}

QColor QX_Toast::barColor(bool failure)
{
    return failure ? kFailureColor : kBarColor;
}

QString QX_Toast::text() const
{
    return m_label->text();
}

QList<QX_Toast *> QX_Toast::openToasts()
{
    QList<QX_Toast *> out;
    for (const auto &t : registry())
        if (t && t->isVisible())
            out << t.data();
    return out;
}

void QX_Toast::place(bool animate)
{
    QWidget *host = parentWidget();
    // Without a parent the area is the toast plus a margin on each side, so a top-right toast
    // lands at (16, 16).
    const QRect area = host ? host->rect() : QRect(QPoint(0, 0), size() + QSize(2 * kMargin, 2 * kMargin));
    if (m_options.position == Position::Center) {
        move(area.center() - rect().center());
        return;
    }
    // Below the toasts already shown at the top right.
    int top = kMargin;
    // bottom() is the last pixel row inside the box: a 48 px toast resting at 16 gives 63, so the
    // next one starts at 63 + 1 + 8 = 72.
    for (const auto &t : registry())
        if (t && t != this && t->parentWidget() == host && t->m_options.position == Position::TopRight &&
            t->isVisible())
            top = qMax(top, t->geometry().bottom() + 1 + kGap);
    const QPoint target(area.right() + 1 - kMargin - width(), top);
    if (!animate) {
        move(target);
        return;
    }
    // Put above the top edge before the constructor calls show(), so the toast does not flash at
    // another place first.
    move(target.x(), -height());
    auto *slide = new QPropertyAnimation(this, "pos", this);
    slide->setDuration(kSlideMs);
    slide->setStartValue(QPoint(target.x(), -height()));
    slide->setEndValue(target);
    slide->setEasingCurve(QEasingCurve::OutCubic);
    slide->start(QAbstractAnimation::DeleteWhenStopped);
}

void QX_Toast::paintEvent(QPaintEvent *event)
{
    QFrame::paintEvent(event);
    if (m_options.kind != Kind::Success)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF track(16, height() - 10, width() - 32, 4);
    p.setPen(Qt::NoPen);
    // the track a shade off the toast's ground, in either look
    const QColor ground = qx_theme::theme().backgroundColor;
    p.setBrush(ground.lightness() > 128 ? QColor(0xFFF3F3F3) : ground.lighter(180));
    p.drawRoundedRect(track, 2, 2);
    p.setBrush(barColor(m_options.failure));
    // On a toast 232 px wide the track is 200 px, so the bar is 100 px at half time.
    p.drawRoundedRect(QRectF(track.topLeft(), QSizeF(track.width() * m_remaining, track.height())), 2, 2);
}

void QX_Toast::closeEvent(QCloseEvent *event)
{
    QFrame::closeEvent(event);
    if (!m_closedSignalled) {
        m_closedSignalled = true;
        emit closed();
    }
}
