/*
 * Builds the form that edits one plugin's JSON record and the dialog that hosts it. The form works
 * on its own copy of the record: the switches, the method choice and the parameter lists write
 * into that copy as the user changes them, while the four text fields are read back only when
 * confirm() finds them all filled. Confirming emits the copy, which editAPIPlugin carries through
 * the dialog's result as JSON text and hands to the caller's callback; cancelling emits no record,
 * so the caller's data stays as it was. The publish state has no field of its own: both switches
 * are views of the record's "type" text and are set again from it after each change.
 */
#include "AI-FLOW/af_widget_plugin.h"

#include "common/qx_form_parts.h"
#include "common/qx_keyvalue.h"
#include "common/qx_overlay.h"
#include "common/qx_theme_style.h"
#include "shell/app_localizations.h"
#include "state/root_state.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {
constexpr int kBoxWidth = 300;
constexpr int kBoxMargin = 5;
constexpr int kDescriptionLines = 3;
constexpr int kDescriptionMargin = 2;
const QColor kErrorRed(0xFFD32F2F);

QString memberText(const Json &record, const char *key)
{
    return jStr(record, key);
}

// Starts hidden, so an unfilled message takes no room in the form's column until confirm() shows
// it.
QLabel *messageLabel(QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QStringLiteral("pluginFieldMessage"));
    label->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(kErrorRed.name()));
    label->hide();
    return label;
}

// A label followed by an on/off switch: a rounded track with a round knob, on in the kit switch's blue.
class LabelledSwitch : public QCheckBox
{
public:
    LabelledSwitch(const QString &text, QWidget *parent) : QCheckBox(text, parent)
    {
        // sizeHint() and paintEvent() both measure the text with this font, so it is set here once
        // rather than in a style sheet or in the painter, where the two could disagree about where
        // the track begins.
        QFont f = font();
        f.setPixelSize(14);
        setFont(f);
        setCursor(Qt::PointingHandCursor);
    }
    QSize sizeHint() const override
    {
        return {fontMetrics().horizontalAdvance(text()) + kGap + kTrack.width(), qMax(kTrack.height() + 4, 24)};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    // The track is painted outside the area where a plain check box expects its indicator, so the
    // whole rectangle takes the click, text and gap included.
    bool hitButton(const QPoint &pos) const override { return rect().contains(pos); }
    void paintEvent(QPaintEvent *) override
    {
        const qx_theme_color &c = qx_theme::theme();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const int textWidth = fontMetrics().horizontalAdvance(text());
        QColor textColor = c.textColor;
        if (!isEnabled())
            textColor.setAlphaF(0.45);
        p.setPen(textColor);
        p.drawText(QRect(0, 0, textWidth, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
        const QRectF track(textWidth + kGap, (height() - kTrack.height()) / 2.0, kTrack.width(), kTrack.height());
        // the kit switch's colours (QX_Switch), as every switch of the workspace
        QColor trackColor = isChecked() ? QColor(0x21, 0x96, 0xF3) : c.borderColor;
        if (!isEnabled())
            trackColor.setAlphaF(0.35);
        p.setPen(Qt::NoPen);
        p.setBrush(trackColor);
        p.drawRoundedRect(track, track.height() / 2, track.height() / 2);
        // The knob leaves 2 pixels on every side of the track. With a text 30 wide the track
        // starts at 38 and is 36 by 20, so the knob is 16 across and sits at x = 40 when off and
        // at 38 + 36 - 2 - 16 = 56 when on.
        const qreal knob = track.height() - 4;
        const qreal x = isChecked() ? track.right() - 2 - knob : track.left() + 2;
        p.setBrush(QColor(0xFFFFFFFF));
        p.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
    }

private:
    static constexpr int kGap = 8;
    static constexpr QSize kTrack{36, 20};
};

// The form's scroll area asks for the whole form's height, so that the dialog grows with the form (messages under
// the fields, longer parameter lists) as far as the window allows; only beyond that does the form scroll.
class FormScrollArea : public QScrollArea
{
public:
    using QScrollArea::QScrollArea;
    QSize sizeHint() const override
    {
        if (!widget())
            return QScrollArea::sizeHint();
        // The bar's width is added whether or not the bar shows, so the form keeps its full width
        // once it has to scroll; the sideways bar is off and could not reach a part that was cut.
        const int bar = verticalScrollBar()->sizeHint().width();
        return widget()->sizeHint() + QSize(bar + 2 * frameWidth(), 2 * frameWidth());
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // the form's layout changed: the dialog lays its panel out anew
        if (watched == widget() && event->type() == QEvent::LayoutRequest)
            updateGeometry();
        // QScrollArea installs itself as a filter on the widget it is given, which is why the
        // layout requests arrive here. The base class needs the same events to follow the form's
        // size, so each one is passed on.
        return QScrollArea::eventFilter(watched, event);
    }
};

QLabel *sectionLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setStyleSheet(QStringLiteral("color: %1; font-size: 14px;").arg(qx_theme::theme().textColor.name()));
    return label;
}
} // namespace

// A plugin that is not a JSON object is replaced by an empty one: the setters write members by
// name, which the JSON library refuses with an exception on an array or a plain value. The form
// then opens with the members absent.
Tovik_PluginEdit::Tovik_PluginEdit(const Json &plugin, QWidget *parent)
    : QWidget(parent), m_record(plugin.is_object() ? plugin : Json::object())
{
    setObjectName(QStringLiteral("Tovik_PluginEdit"));
    const qx_theme_color &c = qx_theme::theme();
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new FormScrollArea(this);
    scroll->setObjectName(QStringLiteral("pluginFormScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    qx_style::applyScrollArea(scroll);
    outer->addWidget(scroll, 1);
    auto *form = new QWidget;
    auto *column = new QVBoxLayout(form);
    column->setContentsMargins(0, 0, 8, 0);
    column->setSpacing(6);
    column->setAlignment(Qt::AlignTop | Qt::AlignLeft);

    // Each call also appends a message label to m_messages, and confirm() pairs labels with texts
    // by position: name, invocation name, description, address. A field added or moved here needs
    // the same change in confirm(). The typed text stays in the widget and does not reach m_record
    // before confirm().
    const auto addText = [&](const QString &label, const char *key, const char *name) {
        auto *field = new QX_CaptionedField(label, memberText(m_record, key), form);
        field->field()->setObjectName(QLatin1String(name));
        column->addWidget(field);
        m_messages << messageLabel(form);
        column->addWidget(m_messages.last());
        return field->field();
    };
    m_humanName = addText(zhEn("API插件名称", "API Plugin Name"), "name_of_human", "pluginHumanName");
    m_modelName = addText(zhEn("调用名称", "Invocation Name"), "name_of_model", "pluginModelName");

    // the description: up to three lines
    auto *descriptionBox = new QWidget(form);
    auto *descriptionLayout = new QVBoxLayout(descriptionBox);
    descriptionLayout->setContentsMargins(0, 0, 0, 0);
    descriptionLayout->setSpacing(2);
    auto *descriptionCaption = new QLabel(zhEn("API插件说明", "API Plugin Description"), descriptionBox);
    descriptionCaption->setObjectName(QStringLiteral("fieldCaption"));
    QColor captionColor = c.textColor;
    captionColor.setAlphaF(0.6);
    descriptionCaption->setStyleSheet(
        QStringLiteral("color: %1; font-size: 12px;").arg(captionColor.name(QColor::HexArgb)));
    descriptionLayout->addWidget(descriptionCaption);
    m_description = new QPlainTextEdit(memberText(m_record, "description"), descriptionBox);
    m_description->setObjectName(QStringLiteral("pluginDescription"));
    m_description->setStyleSheet(QStringLiteral("QPlainTextEdit { color: %1; background: transparent; border: none; "
                                                "border-bottom: 1px solid %2; font-size: 14px; }")
                                     .arg(c.textColor.name(), c.borderColor.name()));
    // three lines in view, wrapped (a long word or address breaks where it must: no sideways bar over the third
    // line); a longer text scrolls by the kit's bar
    m_description->document()->setDocumentMargin(kDescriptionMargin);
    m_description->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    m_description->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    qx_style::applyScrollBars(m_description);
    // The 14 pixels of the style sheet need not be in font() yet, so they are set on a copy for
    // measuring. With a line spacing of 17 the height comes to 3 * 18 + 2 * 2 + 1 = 59.
    QFont descriptionFont = m_description->font();
    descriptionFont.setPixelSize(14);
    // the lines, the document's margins above and below, the bottom border, and a pixel of rounding per line
    m_description->setFixedHeight(kDescriptionLines * (QFontMetrics(descriptionFont).lineSpacing() + 1) +
                                  2 * kDescriptionMargin + 1);
    descriptionLayout->addWidget(m_description);
    column->addWidget(descriptionBox);
    m_messages << messageLabel(form);
    column->addWidget(m_messages.last());
    column->addSpacing(8);

    // publication
    auto *switches = new QHBoxLayout;
    switches->setSpacing(16);
    m_publish = new LabelledSwitch(zhEn("发布", "Publish"), form);
    m_publish->setObjectName(QStringLiteral("pluginPublish"));
    m_makePublic = new LabelledSwitch(zhEn("公开", "Make Public"), form);
    m_makePublic->setObjectName(QStringLiteral("pluginMakePublic"));
    switches->addWidget(m_publish);
    switches->addWidget(m_makePublic);
    switches->addStretch(1);
    // clicked comes only from the user's action, not from setChecked(), so showSwitches() can set
    // both boxes without calling the setters again.
    connect(m_publish, &QCheckBox::clicked, this, [this](bool on) { setPublish(on); });
    connect(m_makePublic, &QCheckBox::clicked, this, [this](bool on) { setMakePublic(on); });
    column->addLayout(switches);
    column->addSpacing(8);

    m_url = addText(zhEn("API URL地址", "API URL Address"), "url", "pluginUrl");
    column->addSpacing(8);

    m_method = new QComboBox(form);
    m_method->setObjectName(QStringLiteral("pluginMethod"));
    m_method->addItems({QStringLiteral("GET"), QStringLiteral("POST")});
    // A method that is neither of the two, or is in lower case, gives -1: the box shows no choice
    // and the record keeps its text until the user picks one.
    m_method->setCurrentIndex(m_method->findText(memberText(m_record, "method")));
    connect(m_method, &QComboBox::activated, this, [this](int index) {
        if (index >= 0)
            m_record["method"] = m_method->itemText(index).toStdString();
    });
    column->addWidget(m_method);
    column->addSpacing(8);

    column->addWidget(buildParameterBox(m_boxes[0], zhEn("Header 设置", "Header Settings")));
    column->addSpacing(8);
    column->addWidget(buildParameterBox(m_boxes[1], zhEn("输入参数设置", "Input Parameter Settings")));
    column->addSpacing(8);
    column->addWidget(buildParameterBox(m_boxes[2], zhEn("返回参数设置", "Return Parameter Settings")));
    column->addSpacing(16);
    column->addStretch(1);
    // The form gets its layout before it is handed over, as QScrollArea requires for it to show.
    // The scroll area owns it from here, which is why it was made without a parent.
    scroll->setWidget(form);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    QPushButton *cancelButton = makeFormTextButton(zhEn("取消", "Cancel"), 14, this);
    cancelButton->setObjectName(QStringLiteral("pluginCancel"));
    QPushButton *confirmButton = makeFormTextButton(zhEn("确认", "Confirm"), 14, this);
    confirmButton->setObjectName(QStringLiteral("pluginConfirm"));
    for (QPushButton *b : {cancelButton, confirmButton}) {
        b->setMinimumHeight(32);
        buttons->addWidget(b);
    }
    connect(cancelButton, &QPushButton::clicked, this, &Tovik_PluginEdit::cancel);
    connect(confirmButton, &QPushButton::clicked, this, [this]() { confirm(); });
    // The buttons go in the outer layout, below the scroll area, so they stay in view however long
    // the form grows.
    outer->addLayout(buttons);
    // The boxes were created unchecked; this brings them in line with the record's type.
    showSwitches();
    setMinimumWidth(kBoxWidth + 40);
}

// Fills one parameter list from the record and frames it. The change callback keeps a pointer to
// box, so box must stay at the same address for as long as the list lives; a temporary or an
// element of a growing vector would not do.
QWidget *Tovik_PluginEdit::buildParameterBox(ParameterBox &box, const QString &label)
{
    // The member is tested first because reading a missing one with [] would add a null to the
    // record, which would then be saved with it.
    box.controller.value = decodeParameterList(m_record.contains(box.key) ? m_record[box.key] : Json());
    auto *section = new QWidget;
    auto *layout = new QVBoxLayout(section);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(sectionLabel(label, section));
    box.box = new QFrame(section);
    box.box->setObjectName(QStringLiteral("pluginParameterBox"));
    box.box->setProperty("member", QLatin1String(box.key));
    box.box->setStyleSheet(QStringLiteral("#pluginParameterBox { background: %1; border-radius: 8px; }")
                               .arg(qx_theme::theme().panelColor.name(QColor::HexArgb)));
    auto *inner = new QVBoxLayout(box.box);
    inner->setContentsMargins(kBoxMargin, kBoxMargin, kBoxMargin, kBoxMargin);
    ParameterBox *target = &box;
    box.list = new keyValueList(
        &box.controller,
        [this, target](keyValueListController *controller) {
            // a changed list is written back as compact JSON text; an untouched one keeps the text it came with
            m_record[target->key] = controller->value.dump();
            // The frame has a fixed size, so it must be measured again after each change or added
            // rows would be cut off.
            sizeParameterBox(*target);
        },
        1, box.box);
    inner->addWidget(box.list, 0, Qt::AlignTop);
    layout->addWidget(box.box);
    sizeParameterBox(box);
    return section;
}

// The height follows the number of records: 40 for an empty list, 20 * 3 + 40 = 100 for three. A
// value that is not an array counts as empty.
void Tovik_PluginEdit::sizeParameterBox(ParameterBox &box)
{
    const int records = box.controller.value.is_array() ? int(box.controller.value.size()) : 0;
    box.box->setFixedSize(kBoxWidth, 20 * records + 40);
}

// A shared plugin is published as well, so "SHARED" turns on both switches and "PUBLISHED" only
// this one.
bool Tovik_PluginEdit::publishOn() const
{
    const QString type = memberText(m_record, "type");
    return type == QLatin1String("PUBLISHED") || type == QLatin1String("SHARED");
}

bool Tovik_PluginEdit::makePublicOn() const
{
    return memberText(m_record, "type") == QLatin1String("SHARED");
}

// Switching off clears the type and so ends sharing too. Switching on again gives "PUBLISHED", not
// an earlier "SHARED".
void Tovik_PluginEdit::setPublish(bool on)
{
    m_record["type"] = on ? "PUBLISHED" : "";
    showSwitches();
}

void Tovik_PluginEdit::setMakePublic(bool on)
{
    // only a published plugin can be made public
    if (memberText(m_record, "type").isEmpty()) {
        // A click has already flipped the box by the time this runs, so the refused change is
        // undone by showing the record again.
        showSwitches();
        return;
    }
    // Switching off goes back one step, to published, and not to the empty type.
    m_record["type"] = on ? "SHARED" : "PUBLISHED";
    showSwitches();
}

void Tovik_PluginEdit::showSwitches()
{
    m_publish->setChecked(publishOn());
    m_makePublic->setChecked(makePublicOn());
    // The same test as in setMakePublic(), so the switch can be clicked exactly when a click would
    // be accepted.
    m_makePublic->setEnabled(!memberText(m_record, "type").isEmpty());
}

// One entry for each required field, in the order of m_messages, with an empty string where no
// message shows, so positions stay comparable. The test of isHidden() makes it work while the form
// itself is not on screen, when isVisible() is false for every label.
QStringList Tovik_PluginEdit::validationMessages() const
{
    QStringList out;
    for (const QLabel *label : m_messages)
        out << (label->isVisible() || !label->isHidden() ? label->text() : QString());
    return out;
}

// Returns false, with no signal and the record's four texts unchanged, when any required field is
// empty. The loop does not stop at the first one: every missing field gets its message and every
// filled one loses an old message.
bool Tovik_PluginEdit::confirm()
{
    const QString texts[4] = {m_humanName->text(), m_modelName->text(), m_description->toPlainText(), m_url->text()};
    const QString messages[4] = {
        zhEn("请输入API名称", "Please enter the API name"),
        zhEn("请输入API插件被调用时的名称", "Please enter the name when the API plugin is invoked"),
        zhEn("请输入插件说明", "Please enter a description of the plugin"),
        QStringLiteral("请输入") + zhEn("API URL地址", "API URL Address"),
    };
    bool valid = true;
    for (int i = 0; i < 4; ++i) {
        // required: any text, a space included
        const bool empty = texts[i].isEmpty();
        m_messages[i]->setText(empty ? messages[i] : QString());
        // Showing or hiding a label changes the form's layout, which FormScrollArea turns into a
        // new size for the dialog.
        m_messages[i]->setVisible(empty);
        valid = valid && !empty;
    }
    if (!valid)
        return false;
    // Written only after all four have passed, so the record never holds a mix of new and old
    // texts. Members that the form does not show are kept as they came.
    m_record["name_of_human"] = texts[0].toStdString();
    m_record["name_of_model"] = texts[1].toStdString();
    m_record["description"] = texts[2].toStdString();
    m_record["url"] = texts[3].toStdString();
    emit confirmed(m_record);
    return true;
}

void Tovik_PluginEdit::cancel()
{
    emit cancelled();
}

// The plugin and the callback are taken by value because the coroutine outlives the caller's
// statement while the dialog is open. onSaved runs only for a confirmed record and only if context
// still exists.
QCoro::Task<> editAPIPlugin(Json plugin, std::function<void(Json)> onSaved, QWidget *context)
{
    QPointer<QWidget> guard(context);
    // a tap outside does not close the editor
    auto *dialog =
        makeFormDialog(QStringLiteral("editAPIPlugin"), zhEn("编辑信息", "Edit Information"), context, false);
    auto *form = new Tovik_PluginEdit(plugin, dialog->panel());
    dialog->panelLayout()->addWidget(form, 1);
    QPointer<QX_OverlayDialog> overlay(dialog);
    // The record travels as JSON text since the dialog's result is a QVariant; it is parsed again
    // after the wait below.
    QObject::connect(form, &Tovik_PluginEdit::confirmed, dialog, [overlay](const Json &record) {
        if (overlay)
            overlay->closeWithResult(QString::fromStdString(record.dump()));
    });
    QObject::connect(form, &Tovik_PluginEdit::cancelled, dialog, [overlay]() {
        if (overlay)
            overlay->dismiss();
    });
    // Asks for 640 pixels but leaves 140 of the window free: a window 900 high gives 640, one 700
    // high gives 560.
    if (context && context->window())
        form->setMinimumHeight(qMin(640, context->window()->height() - 140));
    dialog->open();
    QCoro::Task<QVariant> closed = dialog->result();
    const QVariant result = co_await closed;
    // The wait may last as long as the user likes, so context is checked again before the
    // callback, which may use it. An invalid result carries no record and ends here without
    // saving.
    if (!guard || !result.isValid())
        co_return;
    const Json record = parseJsonText(result.toString());
    if (record.is_object() && onSaved)
        onSaved(record);
}
