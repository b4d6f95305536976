/*
 * Supplies the pieces that forms in overlay dialogs are put together from: a framed read-only
 * text, a captioned input, flat text buttons and helpers for layouts. makeFormDialog puts the
 * title into the panel first; the caller adds its fields, then addFormButtonRow and addFormButton,
 * because the panel shows things in the order they are added. The text box reads the theme at each
 * paint, while the captioned field and the dialog title fix its colours in their style sheets when
 * they are made.
 */
#include "common/qx_form_parts.h"

#include "common/qx_overlay.h"
#include "common/qx_plain_text.h"
#include "state/root_state.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QVBoxLayout>

namespace {
const QColor kButtonBlue(0xFF2196F3);

// A push button centres its text, so a text wider than the button lost both its ends.
class ElidingTextButton : public QPushButton
{
public:
    using QPushButton::QPushButton;

protected:
    // Shortens the text only in the style option, so text() still returns the full words and the
    // style draws the rest of the button as usual.
    void paintEvent(QPaintEvent *) override
    {
        QStylePainter painter(this);
        QStyleOptionButton option;
        initStyleOption(&option);
        const int room = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this).width();
        if (fontMetrics().horizontalAdvance(option.text) > room)
            option.text = fontMetrics().elidedText(option.text, Qt::ElideRight, room);
        painter.drawControl(QStyle::CE_PushButton, option);
    }
};
} // namespace

QX_TextBox::QX_TextBox(const QString &text, int pixelSize, int padding, QWidget *parent)
    : QWidget(parent), m_text(text), m_padding(padding)
{
    QFont f = font();
    // QFont rejects a pixel size of 0 or less, so the size is held at 1 or more.
    f.setPixelSize(qMax(1, pixelSize));
    setFont(f);
    qx::setPlainToolTip(this, text);
}

void QX_TextBox::setText(const QString &text)
{
    m_text = text;
    qx::setPlainToolTip(this, text);
    update();
}

// The + 2 is the one-pixel frame on both sides. With a text 80 wide and a padding of 4 this gives
// 90, and paintEvent takes the same 10 off again, leaving exactly 80 for the text.
QSize QX_TextBox::sizeHint() const
{
    const QFontMetrics fm(font());
    return {fm.horizontalAdvance(m_text) + 2 * m_padding + 2, fm.height() + 2 * m_padding + 2};
}

// The width may shrink to frame and padding, as the text is elided, but the height always keeps a
// full line.
QSize QX_TextBox::minimumSizeHint() const
{
    return {2 * m_padding + 2, QFontMetrics(font()).height() + 2 * m_padding + 2};
}

void QX_TextBox::paintEvent(QPaintEvent *)
{
    const qx_theme_color &c = qx_theme::theme();
    QPainter p(this);
    p.setPen(QPen(c.borderColor, 1));
    // Moved in by half a pixel so that the one-pixel pen lies on whole pixels inside the widget.
    p.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    const QRect inner = rect().adjusted(m_padding + 1, 0, -m_padding - 1, 0);
    p.setPen(c.textColor);
    p.setFont(font());
    // simplified() turns line breaks and runs of spaces into single spaces, so a text of several
    // lines still fits the one line drawn.
    const QString shown = QFontMetrics(font()).elidedText(m_text.simplified(), Qt::ElideRight, inner.width());
    p.drawText(inner, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, shown);
}

QX_CaptionedField::QX_CaptionedField(const QString &caption, const QString &text, QWidget *parent) : QWidget(parent)
{
    const qx_theme_color &c = qx_theme::theme();
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    m_caption = new QLabel(caption, this);
    m_caption->setObjectName(QStringLiteral("fieldCaption"));
    QColor captionColor = c.textColor;
    captionColor.setAlphaF(0.6);
    // HexArgb keeps the alpha set above; plain name() would drop it and give the full text colour.
    m_caption->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(captionColor.name(QColor::HexArgb)));
    m_field = new QLineEdit(text, this);
    // A text longer than the field then shows its beginning instead of its end.
    m_field->setCursorPosition(0);
    m_field->setStyleSheet(QStringLiteral("QLineEdit { color: %1; background: transparent; border: none; "
                                          "border-bottom: 1px solid %2; padding: 4px 0; font-size: 14px; }"
                                          "QLineEdit:focus { border-bottom: 2px solid %3; }")
                               .arg(c.textColor.name(), c.borderColor.name(), kButtonBlue.name()));
    layout->addWidget(m_caption);
    layout->addWidget(m_field);
}

QX_OverlayDialog *makeFormDialog(const QString &objectName, const QString &title, QWidget *context, bool dismissible)
{
    auto *dialog = new QX_OverlayDialog(context, dismissible);
    dialog->setObjectName(objectName);
    auto *titleLabel = new QLabel(title, dialog->panel());
    titleLabel->setObjectName(QStringLiteral("messageTitle"));
    titleLabel->setStyleSheet(
        QStringLiteral("font-weight: bold; font-size: 16px; color: %1;").arg(qx_theme::theme().textColor.name()));
    dialog->panelLayout()->addWidget(titleLabel);
    return dialog;
}

QHBoxLayout *addFormButtonRow(QX_OverlayDialog *dialog)
{
    auto *row = new QHBoxLayout;
    // The stretch comes first and takes the spare width, so buttons added later gather at the
    // right, in the order of the calls.
    row->addStretch(1);
    dialog->panelLayout()->addLayout(row);
    return row;
}

QPushButton *makeFormTextButton(const QString &text, int pixelSize, QWidget *parent)
{
    auto *button = new ElidingTextButton(text, parent);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    setFormTextButtonSize(button, pixelSize);
    return button;
}

// Replaces the button's whole style sheet, including the padding that addFormButton appends. An
// unchanged size leaves the sheet alone, which spares the button a needless restyling when this is
// called repeatedly.
void setFormTextButtonSize(QPushButton *button, int pixelSize)
{
    const QString sheet = QStringLiteral("QPushButton { color: %1; border: none; padding: 0 8px; font-size: %2px; }"
                                         "QPushButton:hover { text-decoration: underline; }")
                              .arg(kButtonBlue.name())
                              .arg(qMax(1, pixelSize));
    if (button->styleSheet() != sheet)
        button->setStyleSheet(sheet);
}

QPushButton *addFormButton(QX_OverlayDialog *dialog, QHBoxLayout *row, const QString &text)
{
    QPushButton *button = makeFormTextButton(text, 14, dialog->panel());
    // Of two rules with the same selector the later one wins, so this padding replaces the 0 8px
    // while colour and font size stay.
    button->setStyleSheet(button->styleSheet() + QStringLiteral("QPushButton { padding: 6px 14px; }"));
    row->addWidget(button);
    return button;
}

QWidget *centredCell(QWidget *content, QWidget *parent)
{
    auto *cell = new QWidget(parent);
    auto *layout = new QHBoxLayout(cell);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content, 0, Qt::AlignCenter);
    // Copied once, so the content's minimum width must be set before this call.
    cell->setMinimumWidth(content->minimumWidth());
    return cell;
}

void clearLayoutLater(QLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            // Detaching takes the widget out of its parent and off the screen at once, while
            // deleteLater keeps the object alive until control is back in the event loop, so a
            // button's own click handler may clear the layout it sits in.
            w->setParent(nullptr);
            w->deleteLater();
        }
        // takeAt gave up ownership of the item; deleting it does not delete the widget.
        delete item;
    }
}
