#include "common/qx_spin_edit.h"

#include "common/qx_elided_label.h"
#include "state/root_state.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QStyleOptionToolButton>
#include <QStylePainter>
#include <QToolButton>
#include <cmath>

namespace {

// The number's field. Cut narrower than its number, it shows that it is cut: the number's start and "…" (a cut
// "2048" showing "20" would read as another number), unless the user is typing in it, who sees the field as usual.
class SpinField : public QLineEdit
{
public:
    using QLineEdit::QLineEdit;

    // Whether the number is wider than the field shows (inside the text margins and the 2 px QLineEdit keeps at
    // each side).
    bool isCut() const
    {
        return fontMetrics().horizontalAdvance(text()) >
               contentsRect().marginsRemoved(textMargins()).adjusted(2, 0, -2, 0).width();
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        if (hasFocus() || !isCut()) {
            QLineEdit::paintEvent(event);
            return;
        }
        // cut: the whole width inside the text margins, so that the first digit and "…" fit where they can
        QPainter painter(this);
        painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Text));
        const QRect area = contentsRect().marginsRemoved(textMargins());
        painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter, elideKeepingStart(fontMetrics(), text(), area.width()));
    }
};

// An arrow button whose arrow is drawn at the spinner's scale (the style draws a fixed 3x6 arrow whatever the
// button's size), in the look's text colour.
class SpinArrow : public QToolButton
{
public:
    SpinArrow(Qt::ArrowType arrow, QWidget *parent) : QToolButton(parent) { setArrowType(arrow); }
    void setScale(double scale)
    {
        m_scale = scale;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QStylePainter painter(this);
        QStyleOptionToolButton option;
        initStyleOption(&option);
        option.arrowType = Qt::NoArrow;
        option.features &= ~QStyleOptionToolButton::Arrow;
        option.text.clear();
        option.icon = QIcon();
        painter.drawComplexControl(QStyle::CC_ToolButton, option); // the panel under the pointer
        // 4 x 8 at scale 1, pointing the way it steps
        const double w = 4 * m_scale;
        const double h = 8 * m_scale;
        const QPointF c = QRectF(rect()).center();
        const double tip = arrowType() == Qt::LeftArrow ? -w / 2 : w / 2;
        const QPointF points[3] = {{c.x() + tip, c.y()}, {c.x() - tip, c.y() - h / 2}, {c.x() - tip, c.y() + h / 2}};
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        QColor color = qx_theme::theme().textColor;
        if (!isEnabled())
            color.setAlphaF(0.4);
        painter.setBrush(color);
        painter.drawPolygon(points, 3);
    }

private:
    double m_scale = 1.0;
};

} // namespace

SpinEdit::SpinEdit(double value_, double minimum_, double maximum_, int decimals_,
                   std::function<void(double)> onChanged_, double scale_, QWidget *parent)
    : QWidget(parent), value(value_), minimum(minimum_), maximum(maximum_), decimals(qMax(0, decimals_)),
      onChanged(std::move(onChanged_)), scale(scale_ > 0 ? scale_ : 1.0)
{
    setObjectName(QStringLiteral("SpinEdit"));
    auto *row = new QHBoxLayout(this);
    row->setSizeConstraint(QLayout::SetNoConstraint); // see minimumSizeHint
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto makeArrow = [&](Qt::ArrowType arrow, const char *name) {
        auto *b = new SpinArrow(arrow, this);
        b->setObjectName(QLatin1String(name));
        b->setAutoRaise(true);
        b->setCursor(Qt::PointingHandCursor);
        return b;
    };
    m_left = makeArrow(Qt::LeftArrow, "leftArrow");
    m_right = makeArrow(Qt::RightArrow, "rightArrow");
    m_field = new SpinField(this);
    m_field->setObjectName(QStringLiteral("spinField"));
    m_field->setFrame(false);
    m_field->setAlignment(Qt::AlignCenter);
    m_field->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    m_field->setStyleSheet(
        QStringLiteral("QLineEdit { background: transparent; color: %1; }").arg(qx_theme::theme().textColor.name()));
    auto *box = new QWidget(this);
    m_boxLayout = new QHBoxLayout(box);
    m_boxLayout->addWidget(m_field);
    row->addWidget(m_left);
    row->addWidget(box);
    row->addWidget(m_right);
    applyScale();
    // until it is laid out, it asks for room for the field's margins all round
    const int margin = qRound(8 * scale);
    m_boxLayout->setContentsMargins(margin, margin, margin, margin);
    m_field->setText(format(value));
    connect(m_left, &QToolButton::clicked, this, [this]() { stepBy(-1); });
    connect(m_right, &QToolButton::clicked, this, [this]() { stepBy(+1); });
    connect(m_field, &QLineEdit::textEdited, this, &SpinEdit::textEdited);
}

void SpinEdit::setScale(double newScale)
{
    const double wanted = newScale > 0 ? newScale : 1.0;
    if (wanted == scale)
        return;
    scale = wanted;
    applyScale();
    fitMargins();
}

void SpinEdit::applyScale()
{
    const int button = qRound(24 * scale);
    for (QToolButton *b : {m_left, m_right}) {
        b->setFixedSize(button, button);
        b->setIconSize(QSize(button, button));
        static_cast<SpinArrow *>(b)->setScale(scale);
    }
    QFont font = m_field->font();
    font.setPixelSize(qMax(1, qRound(12 * scale)));
    m_field->setFont(font);
    // 80 wide where there is room; in a narrower spinner the field gives way down to its widest number, so the
    // digits stay in view (QLineEdit keeps 2 px inside at each side and room for the cursor)
    m_field->setFixedHeight(button);
    m_field->setMaximumWidth(qRound(80 * scale));
    const QFontMetrics metrics(font);
    int widest = 0;
    for (double n : {minimum, maximum, value})
        widest = qMax(widest, metrics.horizontalAdvance(format(n)));
    m_digitsWidth = qMin(qRound(80 * scale), widest + 6);
    m_field->setMinimumWidth(m_digitsWidth);
    m_field->resize(qRound(80 * scale), button); // its full width until a layout gives it less
}

QSize SpinEdit::minimumSizeHint() const
{
    return {0, layout()->minimumSize().height()};
}

void SpinEdit::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    fitMargins();
}

void SpinEdit::fitMargins()
{
    // given less height than the field and its margins (a box of its owner with margins of its own), the margins
    // above and below give way first: the field keeps its height and stays centred
    const int margin = qRound(8 * scale);
    const int vertical = qBound(0, (height() - m_field->height()) / 2, margin);
    // given less width than the arrows, the field and its margins, the margins at the sides give way first; the
    // arrows go where the field would keep less than kLeastField·scale beside them, one rule for every spinner
    // whatever its number, so that spinners of the same width look alike; with less still the field is cut (its
    // number shown from its start), never its font, so that the digits stay readable
    const int button = qRound(24 * scale);
    const bool arrows = width() >= 2 * button + qRound(kLeastField * scale);
    if (m_left->isVisibleTo(this) != arrows) {
        m_left->setVisible(arrows);
        m_right->setVisible(arrows);
    }
    const int fieldRoom = qMax(0, width() - (arrows ? 2 * button : 0));
    m_field->setMinimumWidth(qMin(fieldRoom, m_digitsWidth));
    const bool cut = fieldRoom < m_digitsWidth;
    const Qt::Alignment alignment = cut ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignCenter;
    if (m_field->alignment() != alignment)
        m_field->setAlignment(alignment);
    showStart();
    const int room = fieldRoom - m_field->minimumWidth();
    const int side = qBound(0, room / 2, margin);
    const QMargins now = m_boxLayout->contentsMargins();
    if (now != QMargins(side, vertical, side, vertical))
        m_boxLayout->setContentsMargins(side, vertical, side, vertical);
}

void SpinEdit::showStart()
{
    // a field cut narrower than its number shows the number from its first digit (the sign and the leading digits
    // say most), unless the user is typing in it
    if (!m_field->hasFocus() && m_field->alignment().testFlag(Qt::AlignLeft) && m_field->cursorPosition() != 0)
        m_field->setCursorPosition(0);
}

double SpinEdit::step() const
{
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

void SpinEdit::setValue(double newValue)
{
    value = newValue;
    m_field->setText(format(value));
    showStart();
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
    if (direction > 0 ? !(n < maximum) : !(n > minimum))
        return;
    // Formatting rounds to the shown digits, so repeated steps do not gather binary fractions.
    const double next = format(n + direction * step()).toDouble();
    m_field->setText(format(next));
    showStart();
    if (onChanged)
        onChanged(next);
}

void SpinEdit::textEdited(const QString &)
{
    const double n = currentNumber();
    if (n < minimum)
        m_field->setText(format(minimum));
    else if (n > maximum)
        m_field->setText(format(maximum));
    if (onChanged)
        onChanged(currentNumber());
}
