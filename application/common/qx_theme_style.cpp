#include "common/qx_theme_style.h"

#include "state/root_state.h"

#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QLineEdit>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextEdit>

namespace {

// Set on a box that follows the kit's look (given once: a second call would connect twice).
constexpr char kStyled[] = "qxStyledCheckBox";

// The blue of ticked boxes and focused fields, the same in both themes.
const QColor kActive(0x21, 0x96, 0xF3);

QString hex(const QColor &c)
{
    return c.name(QColor::HexArgb);
}

// Runs `style` on the widget now and on every later theme change while the widget lives.
template <typename W, typename F> void followTheme(W *widget, F style)
{
    if (!widget)
        return;
    style(widget);
    QObject::connect(&rootStore(), &RootStore::changed, widget, [widget, style]() { style(widget); });
}

void setPlaceholderColour(QWidget *field)
{
    QPalette palette = field->palette();
    QColor placeholder = qx_theme::theme().textColor;
    placeholder.setAlphaF(0.45f);
    palette.setColor(QPalette::PlaceholderText, placeholder);
    palette.setColor(QPalette::Text, qx_theme::theme().textColor);
    field->setPalette(palette);
}

// Every check box gets the kit's look when it is first polished, unless its page gave it a style sheet of its own,
// so a page that forgets applyCheckBox still shows an unticked box with a visible border in dark.
class CheckBoxLook : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Polish)
            if (auto *box = qobject_cast<QCheckBox *>(watched);
                box && box->styleSheet().isEmpty() && !box->property(kStyled).toBool())
                qx_style::applyCheckBox(box);
        return QObject::eventFilter(watched, event);
    }
};

void installCheckBoxLook()
{
    static QPointer<CheckBoxLook> look;
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()) || look)
        return;
    look = new CheckBoxLook(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(look);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(installCheckBoxLook)

namespace qx_style {

QColor checkBoxBorder()
{
    // a mid grey: on white #757575, on #18181C #BDBDBD (the palette's border colours are too faint for a box)
    return isDark() ? QColor(0xBD, 0xBD, 0xBD) : QColor(0x75, 0x75, 0x75);
}

QString checkBox()
{
    const qx_theme_color &c = qx_theme::theme();
    QColor disabled = checkBoxBorder();
    disabled.setAlphaF(0.4f);
    return QStringLiteral("QCheckBox { color: %1; spacing: 8px; }"
                          "QCheckBox:disabled { color: %5; }"
                          "QCheckBox::indicator { width: 14px; height: 14px; border: 2px solid %2; border-radius: 3px;"
                          " background: transparent; }"
                          "QCheckBox::indicator:hover { border-color: %3; }"
                          "QCheckBox::indicator:checked { border-color: %3; background: %3;"
                          " image: url(:/qx_style/check.svg); }"
                          "QCheckBox::indicator:indeterminate { border-color: %3; background: %3;"
                          " image: url(:/qx_style/partial.svg); }"
                          "QCheckBox::indicator:disabled { border-color: %4; }"
                          "QCheckBox::indicator:checked:disabled { background: %4; }")
        .arg(hex(c.textColor), hex(checkBoxBorder()), hex(kActive), hex(disabled), hex(disabled));
}

QString lineEdit()
{
    const qx_theme_color &c = qx_theme::theme();
    const QColor back = isDark() ? c.panelColor : c.backgroundColor;
    QColor selection = kActive;
    selection.setAlphaF(0.45f);
    return QStringLiteral("QLineEdit, QTextEdit, QPlainTextEdit { background: %1; color: %2;"
                          " border: 1px solid %3; border-radius: 4px; padding: 4px 6px;"
                          " selection-background-color: %5; }"
                          "QLineEdit:focus, QTextEdit:focus, QPlainTextEdit:focus"
                          " { border-color: %4; }"
                          "QLineEdit:disabled, QTextEdit:disabled, QPlainTextEdit:disabled { color: %3; }")
        .arg(hex(back), hex(c.textColor), hex(c.borderColor), hex(kActive), hex(selection));
}

QString scrollArea()
{
    return QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"
                          "QScrollBar:vertical { background: transparent; width: 8px; margin: 0; }"
                          "QScrollBar::handle:vertical { background: %1; border-radius: 4px; min-height: 24px; }"
                          "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
                          "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }")
        .arg(hex(qx_theme::theme().borderColor));
}

void applyCheckBox(QCheckBox *box)
{
    if (!box || box->property(kStyled).toBool())
        return;
    box->setProperty(kStyled, true);
    followTheme(box, [](QCheckBox *b) { b->setStyleSheet(checkBox()); });
}

void applyField(QWidget *field)
{
    followTheme(field, [](QWidget *f) {
        f->setStyleSheet(lineEdit());
        setPlaceholderColour(f);
    });
}

void applyScrollArea(QWidget *area)
{
    followTheme(area, [](QWidget *a) { a->setStyleSheet(scrollArea()); });
}

} // namespace qx_style
