// qx_other: the number spinner and the icon button.
#include "common/qx_other.h"
#include "state/root_state.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>
#include <cmath>

// A negative count of decimals becomes 0 and a scale that is not positive becomes 1. The starting
// value is shown without a call to onChanged.
SpinEdit::SpinEdit(double value_, double minimum_, double maximum_, int decimals_,
                   std::function<void(double)> onChanged_, double scale_, QWidget *parent)
    : QWidget(parent), value(value_), minimum(minimum_), maximum(maximum_), decimals(qMax(0, decimals_)),
      onChanged(std::move(onChanged_)), scale(scale_ > 0 ? scale_ : 1.0)
{
    setObjectName(QStringLiteral("SpinEdit"));
    // Every size follows the scale: 1.5 gives 36 px arrows, 12 px margins, a field 120 px wide and
    // an 18 px font.
    const int button = qRound(24 * scale);
    const int margin = qRound(8 * scale);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto makeArrow = [&](Qt::ArrowType arrow, const char *name) {
        auto *b = new QToolButton(this);
        b->setObjectName(QLatin1String(name));
        b->setArrowType(arrow);
        b->setAutoRaise(true);
        b->setFixedSize(button, button);
        b->setIconSize(QSize(button, button));
        b->setCursor(Qt::PointingHandCursor);
        return b;
    };
    m_left = makeArrow(Qt::LeftArrow, "leftArrow");
    m_right = makeArrow(Qt::RightArrow, "rightArrow");
    m_field = new QLineEdit(this);
    m_field->setObjectName(QStringLiteral("spinField"));
    m_field->setFrame(false);
    m_field->setAlignment(Qt::AlignCenter);
    m_field->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    QFont font = m_field->font();
    // A pixel size must be above 0, and a tiny scale would round it down to 0.
    font.setPixelSize(qMax(1, qRound(12 * scale)));
    m_field->setFont(font);
    m_field->setFixedSize(qRound(80 * scale), button);
    m_field->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; color: %1; }")
                               .arg(qx_theme::theme().textColor.name()));
    auto *box = new QWidget(this);
    auto *boxLayout = new QHBoxLayout(box);
    boxLayout->setContentsMargins(margin, margin, margin, margin);
    boxLayout->addWidget(m_field);
    row->addWidget(m_left);
    row->addWidget(box);
    row->addWidget(m_right);
    m_field->setText(format(value));
    connect(m_left, &QToolButton::clicked, this, [this]() { stepBy(-1); });
    connect(m_right, &QToolButton::clicked, this, [this]() { stepBy(+1); });
    // textEdited fires for the user's typing but not for setText(), so the slot can rewrite the
    // field without calling itself, and setValue() stays silent.
    connect(m_field, &QLineEdit::textEdited, this, &SpinEdit::textEdited);
}

double SpinEdit::step() const
{
    // One unit of the last shown digit: 2 decimals step by 0.01, 0 decimals by 1.
    return std::pow(10.0, -decimals);
}

QString SpinEdit::format(double number) const
{
    return QString::number(number, 'f', decimals);
}

QString SpinEdit::text() const
{
    return m_field->text();
}

// The programmatic way in: it replaces both the shown text and the fallback number that
// currentNumber() uses, without telling onChanged.
void SpinEdit::setValue(double newValue)
{
    value = newValue;
    m_field->setText(format(value));
}

double SpinEdit::currentNumber() const
{
    bool ok = false;
    const double n = m_field->text().trimmed().toDouble(&ok);
    return ok && std::isfinite(n) ? n : value;
}

void SpinEdit::stepBy(int direction)
{
    const double n = currentNumber();
    // At the bound the arrow does nothing and onChanged is not called.
    if (direction > 0 ? !(n < maximum) : !(n > minimum))
        return;
    // Formatting rounds to the shown digits, so repeated steps do not gather binary fractions.
    const double next = format(n + direction * step()).toDouble();
    // The number reported is read back from its own text, so it equals what is shown: with 1
    // decimal, 0.2 + 0.1 is both shown and reported as 0.3.
    m_field->setText(format(next));
    if (onChanged)
        onChanged(next);
}

// Bounds are applied at each keystroke: with a maximum of 100, typing a fourth digit to make 1000
// turns the field into 100.
void SpinEdit::textEdited(const QString &)
{
    const double n = currentNumber();
    if (n < minimum)
        m_field->setText(format(minimum));
    else if (n > maximum)
        m_field->setText(format(maximum));
    // The field is read again because it may just have been rewritten; the handler then gets the
    // bound, not the number typed.
    if (onChanged)
        onChanged(currentNumber());
}

// Without a handler the widget is a plain picture: no hand cursor, no hover or press feedback, and
// its mouse clicks are left to the parent.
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
    // The feedback is a centred circle as wide as the shorter side, stronger while pressed. A 48 x
    // 32 button gets a 32 px circle starting at x = 8.
    if (onTap && (m_pressed || m_hover)) {
        QColor feedback = qx_theme::theme().textColor;
        feedback.setAlpha(m_pressed ? 40 : 18);
        p.setPen(Qt::NoPen);
        p.setBrush(feedback);
        const int d = qMin(width(), height());
        p.drawEllipse(QRect(0, 0, d, d).translated((width() - d) / 2, (height() - d) / 2));
    }
    // The icon is drawn at 24 px at most and shrinks with a smaller button: 20 x 40 gives a 20 px
    // icon.
    const int side = qMin(24, qMin(width(), height()));
    const QRect target((width() - side) / 2, (height() - side) / 2, side, side);
    m_icon.paint(&p, target, Qt::AlignCenter, isEnabled() ? QIcon::Normal : QIcon::Disabled);
}

void QX_IconButton::mousePressEvent(QMouseEvent *event)
{
    // An ignored press travels on to the parent widget, so a row behind the button can still react
    // to it.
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
    // A release counts only after a press this button accepted.
    if (!onTap || !m_pressed) {
        event->ignore();
        return;
    }
    // The pressed state is cleared and the event accepted before the handler runs, as no member
    // may be touched after it.
    m_pressed = false;
    update();
    event->accept();
    // Letting go outside the button cancels the tap.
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
