#include "common/qx_elided_label.h"

#include "common/qx_plain_text.h"

#include <QEvent>
#include <QFontMetrics>

namespace {
QString measurable(const QString &text)
{
    QString head = text.left(QX_ElidedLabel::kShownCharacters);
    // a line break would make a second line: the label shows one
    head.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return head;
}
} // namespace

QString elideKeepingStart(const QFontMetrics &metrics, const QString &text, int width)
{
    const QString shown = metrics.elidedText(text, Qt::ElideRight, width);
    if (shown != QStringLiteral("…") || text.size() < 2)
        return shown;
    const QString head = text.left(text.at(0).isHighSurrogate() ? 2 : 1) + QChar(0x2026);
    return head.size() <= text.size() && metrics.horizontalAdvance(head) <= width ? head : shown;
}

QX_ElidedLabel::QX_ElidedLabel(const QString &text, QWidget *parent, Qt::TextElideMode mode)
    : QLabel(parent), m_mode(mode)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setFullText(text);
}

void QX_ElidedLabel::setFullText(const QString &text)
{
    m_full = text;
    // the tool tip repeats a cut text, within reason
    qx::setPlainToolTip(this, text.size() <= kShownCharacters ? text : QString());
    updateGeometry();
    updateShown();
}

void QX_ElidedLabel::setMaximumHintWidth(int width)
{
    m_maxHintWidth = width;
    updateGeometry();
}

QSize QX_ElidedLabel::sizeHint() const
{
    const QFontMetrics fm(font());
    const QMargins m = contentsMargins();
    const int textWidth = fm.horizontalAdvance(measurable(m_full)) + 2 * margin();
    return {qMin(textWidth, m_maxHintWidth) + m.left() + m.right(), fm.height() + 2 * margin() + m.top() + m.bottom()};
}

QSize QX_ElidedLabel::minimumSizeHint() const
{
    const QFontMetrics fm(font());
    const QMargins m = contentsMargins();
    return {qMin(sizeHint().width(), fm.horizontalAdvance(QStringLiteral("…")) * 3 + m.left() + m.right()),
            sizeHint().height()};
}

void QX_ElidedLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    updateShown();
}

void QX_ElidedLabel::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        updateGeometry();
        updateShown();
    }
}

void QX_ElidedLabel::updateShown()
{
    // cut to the width of the moment (a label not laid out yet has its default width): every later resize cuts the
    // whole text again
    const QFontMetrics fm(font());
    const int width = qMax(0, contentsRect().width() - 2 * margin());
    const QString text = measurable(m_full);
    QLabel::setText(m_mode == Qt::ElideRight ? elideKeepingStart(fm, text, width) : fm.elidedText(text, m_mode, width));
}

QX_ElidedHeader::QX_ElidedHeader(Qt::Orientation orientation, QWidget *parent) : QHeaderView(orientation, parent)
{
    setTextElideMode(Qt::ElideRight);
}

void QX_ElidedHeader::initStyleOptionForIndex(QStyleOptionHeader *option, int logicalIndex) const
{
    QHeaderView::initStyleOptionForIndex(option, logicalIndex);
    // the header sets the section's rectangle only after this: measure the label's room in a copy that has it
    QStyleOptionHeader section = *option;
    section.rect = orientation() == Qt::Horizontal ? QRect(0, 0, sectionSize(logicalIndex), height())
                                                   : QRect(0, 0, width(), sectionSize(logicalIndex));
    const int room = style()->subElementRect(QStyle::SE_HeaderLabel, &section, this).width();
    if (room > 0 && option->fontMetrics.horizontalAdvance(option->text) > room)
        option->text = option->fontMetrics.elidedText(option->text, textElideMode(), room);
}
