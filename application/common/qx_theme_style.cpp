#include "common/qx_theme_style.h"

#include "state/root_state.h"

#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QLineEdit>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollBar>
#include <QTextEdit>

namespace {

// Set on a check box or drop-down that follows the kit's look (given once: a second call would connect twice).
constexpr char kStyled[] = "qxKitLook";
// The drop-down's flavour and zoom, read at every restyle.
constexpr char kBare[] = "qxKitBare";
constexpr char kScale[] = "qxKitScale";
// A bar's width when it is not the kit's 8 px (a bar in something drawn at a zoom).
constexpr char kThickness[] = "qxKitBarThickness";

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

// Every check box and drop-down gets the kit's look when it is first polished, unless its page gave it a style sheet
// of its own, so a page that forgets applyCheckBox or applyComboBox still shows an unticked box with a visible border
// and a drop-down without the light frame of the platform style in dark.
class KitLook : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Polish && watched->isWidgetType()) {
            auto *widget = static_cast<QWidget *>(watched);
            // a kit drop-down's popup list, made when it first opens: a long list scrolls by the kit's bar
            if (widget->inherits("QComboBoxPrivateContainer") && widget->parentWidget() &&
                widget->parentWidget()->property(kStyled).toBool()) {
                if (auto *combo = qobject_cast<QComboBox *>(widget->parentWidget()))
                    qx_style::applyScrollBars(combo->view());
            }
            if (widget->styleSheet().isEmpty() && !widget->property(kStyled).toBool()) {
                if (auto *box = qobject_cast<QCheckBox *>(widget))
                    qx_style::applyCheckBox(box);
                else if (auto *combo = qobject_cast<QComboBox *>(widget))
                    qx_style::applyComboBox(combo);
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

void installKitLook()
{
    static QPointer<KitLook> look;
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()) || look)
        return;
    look = new KitLook(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(look);
}

// The drop-down arrow of the present theme: the check box's grey, faded while disabled.
QString arrowImage(bool disabled)
{
    return QStringLiteral(":/qx_style/arrow_%1%2.svg")
        .arg(isDark() ? QStringLiteral("dark") : QStringLiteral("light"),
             disabled ? QStringLiteral("_off") : QString());
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(installKitLook)

namespace qx_style {

QColor midGrey()
{
    return isDark() ? QColor(0xBD, 0xBD, 0xBD) : QColor(0x75, 0x75, 0x75);
}

QColor checkBoxBorder()
{
    // the palette's border colours are too faint for a box
    return midGrey();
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

QString comboBox(bool bare, double scale)
{
    const int area = qMax(4, qRound(20 * scale));
    const int arrow = qMax(3, qRound(12 * scale));
    const qx_theme_color &c = qx_theme::theme();
    const QColor back = isDark() ? c.panelColor : c.backgroundColor;
    QColor selection = kActive;
    selection.setAlphaF(0.45f);
    // the box: bare on its own box, or framed as a field
    const QString box =
        bare ? QStringLiteral("QComboBox { background: transparent; color: %1; border: none; padding: 0 %2px; }")
                   .arg(hex(c.textColor))
                   .arg(qMax(0, qRound(2 * scale)))
             : QStringLiteral("QComboBox { background: %1; color: %2; border: 1px solid %3; border-radius: 4px;"
                              " padding: 4px 6px; }"
                              "QComboBox:focus, QComboBox:on { border-color: %4; }")
                   .arg(hex(back), hex(c.textColor), hex(c.borderColor), hex(kActive));
    // the arrow in a drop-down area of its own at the right, and the popup list in the field's colours
    return box + QStringLiteral("QComboBox:disabled { color: %3; }"
                                "QComboBox::drop-down { subcontrol-origin: padding; subcontrol-position: center right;"
                                " width: %7px; border: none; background: transparent; }"
                                "QComboBox::down-arrow { image: url(%5); width: %8px; height: %8px; }"
                                "QComboBox::down-arrow:disabled { image: url(%6); }"
                                "QComboBox QAbstractItemView { background: %1; color: %2; border: 1px solid %3;"
                                " selection-background-color: %4; selection-color: %2; outline: 0; }")
                     .arg(hex(back), hex(c.textColor), hex(c.borderColor), hex(selection), arrowImage(false),
                          arrowImage(true), QString::number(area), QString::number(arrow));
}

QString scrollBars(int thickness)
{
    const int t = qMax(1, thickness);
    return QStringLiteral(
               "QScrollBar:vertical { background: transparent; width: %2px; margin: 0; }"
               "QScrollBar::handle:vertical { background: %1; border-radius: %3px; min-height: %4px; }"
               "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
               "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }"
               "QScrollBar:horizontal { background: transparent; height: %2px; margin: 0; }"
               "QScrollBar::handle:horizontal { background: %1; border-radius: %3px; min-width: %4px; }"
               "QScrollBar::add-line:horizontal, QScrollBar::sub-line:horizontal { width: 0; }"
               "QScrollBar::add-page:horizontal, QScrollBar::sub-page:horizontal { background: transparent; }")
        .arg(hex(qx_theme::theme().borderColor))
        .arg(t)
        .arg(t / 2)
        .arg(3 * t);
}

QString scrollArea()
{
    return QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }");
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
    applyScrollBars(qobject_cast<QAbstractScrollArea *>(field)); // a long text scrolls by the kit's bar
}

void applyComboBox(QComboBox *box, bool bare)
{
    if (!box || box->property(kStyled).toBool())
        return;
    box->setProperty(kStyled, true);
    box->setProperty(kBare, bare);
    followTheme(box, [](QComboBox *b) {
        const QVariant scale = b->property(kScale);
        b->setStyleSheet(comboBox(b->property(kBare).toBool(), scale.isValid() ? scale.toDouble() : 1.0));
    });
}

void setComboBoxScale(QComboBox *box, double scale)
{
    if (!box || scale <= 0)
        return;
    const QVariant now = box->property(kScale);
    if (now.isValid() ? now.toDouble() == scale : scale == 1.0)
        return;
    box->setProperty(kScale, scale);
    if (box->property(kStyled).toBool())
        box->setStyleSheet(comboBox(box->property(kBare).toBool(), scale));
}

void applyScrollArea(QWidget *area)
{
    if (!area)
        return;
    area->setStyleSheet(scrollArea()); // the same in either look
    applyScrollBars(qobject_cast<QAbstractScrollArea *>(area));
}

void applyScrollBar(QWidget *bar, int thickness)
{
    if (!bar)
        return;
    if (bar->property(kStyled).toBool()) {
        setScrollBarThickness(bar, thickness);
        return;
    }
    bar->setProperty(kStyled, true);
    bar->setProperty(kThickness, thickness);
    followTheme(bar, [](QWidget *b) { b->setStyleSheet(scrollBars(b->property(kThickness).toInt())); });
}

void applyScrollBars(QAbstractScrollArea *view, int thickness)
{
    if (!view)
        return;
    applyScrollBar(view->verticalScrollBar(), thickness);
    applyScrollBar(view->horizontalScrollBar(), thickness);
}

void setScrollBarThickness(QWidget *bar, int thickness)
{
    if (!bar || bar->property(kThickness).toInt() == thickness)
        return;
    bar->setProperty(kThickness, thickness);
    if (bar->property(kStyled).toBool())
        bar->setStyleSheet(scrollBars(thickness));
}

} // namespace qx_style
